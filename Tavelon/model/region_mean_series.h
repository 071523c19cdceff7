#pragma once
// The regions' mean series of a float32 4D series, read in one pass on all cores: each volume is
// prepared in place and then averaged over each region's voxels while it is still in the cache.
// A region's mean of volume t is the sum of its voxel values in the order of its voxel list, in
// double, divided by (voxel count + 1e-8); a region without voxels has the series 0.

#include "model/series_preparation.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavelon {

// The voxels of regions 0 .. n - 1 as offsets into one volume, each region in its list's order.
class RegionVoxelOffsets {
public:
    // Returns an empty text, or what is wrong: a negative count, a missing list, a voxel off the grid.
    std::string Build(const BAMASKPAR* tables, int n, int nx, int ny, int nz);
    int Regions() const { return static_cast<int>(m_first.size()) - 1; }
    const int64_t* Voxels(int region) const { return m_offsets.data() + m_first[region]; }
    int64_t Count(int region) const { return static_cast<int64_t>(m_first[region + 1] - m_first[region]); }

private:
    std::vector<int64_t> m_offsets;
    std::vector<size_t> m_first{0};
};

// A float32 series whose header scales its numbers (stored x scl_slope + scl_inter) gets its values
// in place of the stored numbers and no scaling: it reads the same values after, and the passes
// below, which take the float numbers as they are, take the values. Any other image is left alone.
void PutScaledFloatValuesInPlace(nifti_image& image);

// Prepares every value of the nt volumes in place (unless the preparation changes nothing) and
// writes levels[t * n + r], the mean of region r in volume t. Returns true when a value took the
// preparation's careful path.
bool PrepareAndAverage(float* data, int64_t volumeSize, int nt, const SeriesPreparation& preparation,
                               const RegionVoxelOffsets& regions, std::vector<double>& levels);

// increments[t * n + r] = (sum over r's voxels, in list order, of the value in volume t + 1
// minus the value in volume t, in double) / (voxel count + 1e-8), t = 0 .. nt - 2.
void AverageIncrements(const float* data, int64_t volumeSize, int nt, const RegionVoxelOffsets& regions,
                       std::vector<double>& increments);

}  // namespace tavelon
