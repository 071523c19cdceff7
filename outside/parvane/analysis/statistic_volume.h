#pragma once
// The statistic volume the activation reports read (parvane/activation_report.h): the first volume
// of a statistic image as floats with its scaling applied and its grid, and what the cluster, point
// and area reports share over it: the voxels beyond a threshold on one side, their 26-connected
// components, the atlas region at a statistic voxel or a world point, and the extremes of a voxel set.

#include "format/nifti_coordinates.h"
#include "velmoran_common/nifti_image.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace parvane::activation {

enum class Side { Positive, Negative };           // >= threshold, or <= -threshold
enum class Naming { AreaNumber, RegionIndex };    // the plain reports, or the "New" ones

struct StatVolume {
    int64_t nx = 0, ny = 0, nz = 0;
    std::vector<float> values;
    Affine toWorld{};

    int64_t Count() const { return nx * ny * nz; }
    int64_t Index(int64_t i, int64_t j, int64_t k) const { return i + nx * (j + ny * k); }
    void World(int64_t index, float& x, float& y, float& z) const {
        const double i = double(index % nx), j = double((index / nx) % ny), k = double(index / (nx * ny));
        x = float(toWorld[0][0] * i + toWorld[0][1] * j + toWorld[0][2] * k + toWorld[0][3]);
        y = float(toWorld[1][0] * i + toWorld[1][1] * j + toWorld[1][2] * k + toWorld[1][3]);
        z = float(toWorld[2][0] * i + toWorld[2][1] * j + toWorld[2][2] * k + toWorld[2][3]);
    }
};

// True for an image with voxels of a type that holds one real number each and a grid of at least one
// voxel on each axis.
bool HasScalarVoxels(const nifti_image* image);

// Reads the first volume of `image` into `volume`; false (volume untouched) for a missing or
// voxel-less image, a datatype that is not one real number per voxel, or a grid beyond nvox.
bool LoadStat(const nifti_image* image, StatVolume& volume);

inline int64_t RoundHalfAway(double value) { return std::llround(value); }

// Reads region labels of the atlas at points of the statistic grid or of the world: the nearest atlas
// voxel (halves away from zero), 0 outside the atlas or for an atlas without usable voxels or grid.
class AtlasLookup {
public:
    AtlasLookup(const nifti_image* atlas, const StatVolume& stat);
    int AtStatVoxel(const StatVolume& stat, int64_t index) const;
    int AtWorld(double x, double y, double z) const;

private:
    int AtAtlasPoint(const Affine& map, double a, double b, double c) const;

    const nifti_image* m_atlas;
    bool m_valid = false;
    Affine m_worldToAtlas{}, m_statToAtlas{};
    double m_slope = 1, m_intercept = 0;
};

// Voxels beyond the threshold on one side; NaN is never beyond.
std::vector<uint8_t> BeyondMask(const StatVolume& stat, float threshold, Side side);

// 26-connected components of the mask: labels 1..count in order of each component's first voxel in
// storage order, 0 outside the mask. `sizes[l]` is the voxel count of label l.
int LabelComponents(const StatVolume& stat, const std::vector<uint8_t>& mask, std::vector<int32_t>& labels,
                    std::vector<int64_t>& sizes);

// The region as the report names it: the region index itself, or its Brodmann area number.
int NamedRegion(int region, Naming naming);

// Peak (largest |value|, first in storage order on ties), minimum, sum and count of a voxel set.
struct Extremes {
    float peak = 0, minimum = 0;
    int64_t peakIndex = -1, minimumIndex = -1;
    double sum = 0;
    int64_t count = 0;

    void Add(float value, int64_t index) {
        if (peakIndex < 0 || std::fabs(value) > std::fabs(peak)) { peak = value; peakIndex = index; }
        if (minimumIndex < 0 || value < minimum) { minimum = value; minimumIndex = index; }
        sum += value;
        ++count;
    }
};

}  // namespace parvane::activation
