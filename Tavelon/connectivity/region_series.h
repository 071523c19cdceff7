#pragma once
// Region mean series and centroids of one fMRI series: the shared input of every region-pair
// connectivity matrix and of the region power values.
//
// The series is read once: the voxel sums of every region and volume, and the sums of the voxel
// world coordinates, are gathered in a single pass (volumes on all cores). Every region pair then
// works from those sums instead of walking the voxel lists again.
//
// Two mean series are made from the same sums because the connectivity methods divide a row (source)
// region by its voxel count + 1e-7 and a column (target) region by its voxel count + 1e-9; the values
// are held as float, so the two can differ in the last bit.

#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class KVQ_NIFTI_IO;

namespace tavelon {

// Voxel indexes to world millimetres under the series image's own transform.
using VoxelToWorld = std::function<void(int x, int y, int z, float& fx, float& fy, float& fz)>;

// The world coordinates that the NIfTI layer gives for the voxels of `image`.
VoxelToWorld ImageVoxelToWorld(KVQ_NIFTI_IO* io, const nifti_image* image);

// Why a series or a region table cannot be read. Every value but Ok means nothing was computed.
enum class RegionSeriesStatus {
    Ok,
    UnsupportedDatatype,  // only signed 16-bit (4) and 32-bit float (16) series are processed
    TooFewVolumes,        // the image holds fewer volumes than the series length asked for
    SeriesTooShort,       // fewer than 3 time points: no correlation t statistic can be formed
    NoImageData,          // null image or voxel block, or an empty grid
    BadRegionTable,       // null table, no regions, a negative voxel count or a missing voxel list
    VoxelOutsideGrid,     // a listed voxel lies outside the image grid
};

// The shared divisor offsets of the row and the column regions.
inline constexpr double kRowDivisorOffset = 1e-7;
inline constexpr double kColumnDivisorOffset = 1e-9;

// The message that says why nothing was computed, for every status but Ok.
std::string RegionSeriesRefusal(RegionSeriesStatus status, int timePoints);

// The message that says how many regions held a value that is not a finite number (NaN or infinite
// in a float32 series). Every member treats such a region as an empty one: its series is 0.
std::string NonFiniteRegionsNotice(int regions);

// Checks that `image` is a signed 16-bit or float32 series holding at least `timePoints` volumes.
RegionSeriesStatus CheckSeriesImage(const nifti_image* image, int timePoints);

// Checks the `regionCount` consecutive slots starting at `firstSlot` against the image grid.
RegionSeriesStatus CheckRegionSlots(const nifti_image* image, const BAMASKPAR* firstSlot, int regionCount);

// Per-region sums of one series, read once.
struct RegionSums {
    int regionCount = 0;
    int timePoints = 0;
    std::vector<int> voxelCounts;       // per region
    std::vector<double> seriesSums;     // region r, volume t at r * timePoints + t
    std::vector<double> coordinateSums; // region r: x, y, z world-coordinate sums at 3 r .. 3 r + 2
    int nonFiniteRegions = 0;           // regions whose sums were set to 0 (a value not finite)
};

// Reads the voxel sums of the regions in `firstSlot[0 .. regionCount - 1]` over volumes
// 0 .. timePoints - 1, and their world-coordinate sums through `toWorld` (may be null: centroids 0).
// The sums are of the voxels' values, stored x scl_slope + scl_inter by the image's scaling.
// The image and table are checked first (see the two checks above); on any other status than Ok
// `sums` is left empty. A region holding a value that is not finite gets the series 0, as an empty
// region, and is counted in nonFiniteRegions.
RegionSeriesStatus ComputeRegionSums(const nifti_image* image, const BAMASKPAR* firstSlot, int regionCount,
                                     int timePoints, const VoxelToWorld& toWorld, RegionSums& sums);

// Region mean series at one divisor (voxel count + offset), with what the pair statistics reuse.
struct RegionMeans {
    int regionCount = 0;
    int timePoints = 0;
    std::vector<float> values;         // region r, time t at r * timePoints + t
    std::vector<double> valueSums;     // per region, sum of the float values in double
    std::vector<double> squareSums;    // per region, sum of the squared float values in double
    std::vector<uint8_t> varies;       // per region, 1 when not every value equals the first
    std::vector<int8_t> changeSigns;   // region r, step k at r * (timePoints - 1) + k: sign of v[k+1] - v[k]
    std::vector<double> centroids;     // region r: x, y, z at 3 r .. 3 r + 2 (millimetres)

    const float* Series(int region) const { return values.data() + static_cast<size_t>(region) * timePoints; }
    const int8_t* Changes(int region) const {
        return changeSigns.data() + static_cast<size_t>(region) * (timePoints - 1);
    }
    const double* Centroid(int region) const { return centroids.data() + 3 * static_cast<size_t>(region); }
};

// Mean series and centroids: sums / (voxel count + divisorOffset), series values rounded to float.
// A region without voxels has the series 0 and the centroid (0, 0, 0).
RegionMeans MakeRegionMeans(const RegionSums& sums, double divisorOffset);

}  // namespace tavelon
