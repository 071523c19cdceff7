/*
 * Reads a series image and a region table once and reduces them to the per-region figures that the
 * connectivity code works from. The image and the table are checked first, then voxel lists become
 * flat offsets, and the volumes are summed in parallel. The sums are kept undivided, so that means
 * with different divisors can be made from them without reading voxels again. Refusals come back
 * as a status, which a separate function turns into a message.
 */
#include "connectivity/region_series.h"

#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/tavelon_records.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>

namespace tavelon {

// The returned function keeps both pointers without owning them, so io and image must outlive it.
// A null io gives an empty function, which ComputeRegionSums takes as a request for no
// coordinates.
VoxelToWorld ImageVoxelToWorld(KVQ_NIFTI_IO* io, const nifti_image* image) {
    if (!io) return nullptr;
    return [io, image](int x, int y, int z, float& fx, float& fy, float& fz) {
        io->NiftiCoordijkToXyz(image, x, y, z, fx, fy, fz);
    };
}

RegionSeriesStatus CheckSeriesImage(const nifti_image* image, int timePoints) {
    if (!image || !image->data || image->nx <= 0 || image->ny <= 0 || image->nz <= 0)
        return RegionSeriesStatus::NoImageData;
    if (image->datatype != DT_INT16_CODE && image->datatype != DT_FLOAT32_CODE)
        return RegionSeriesStatus::UnsupportedDatatype;
    if (timePoints < kMinCorrelationTimePoints) return RegionSeriesStatus::SeriesTooShort;
    // The image's own volume count bounds what may be read: the voxel block is nvox values, and
    // nt may be 0 in a 3D record, so both must hold timePoints whole volumes.
    const int64_t volume = static_cast<int64_t>(image->nx) * image->ny * image->nz;
    // A record with nt = 0 counts as one volume, which is still below the minimum length required
    // above.
    const int64_t volumes = std::max<int64_t>(image->nt, 1);
    // A 64 x 64 x 30 grid has 122880 voxels, so 200 volumes need nvox to be at least 24576000.
    if (volumes < timePoints || static_cast<int64_t>(image->nvox) < volume * timePoints)
        return RegionSeriesStatus::TooFewVolumes;
    return RegionSeriesStatus::Ok;
}

// The image is dereferenced without a null test, so CheckSeriesImage must have accepted it first.
// The summing loops index the data without bounds tests and rely on this check having passed.
RegionSeriesStatus CheckRegionSlots(const nifti_image* image, const BAMASKPAR* firstSlot, int regionCount) {
    if (!firstSlot || regionCount <= 0) return RegionSeriesStatus::BadRegionTable;
    for (int r = 0; r < regionCount; ++r) {
        const BAMASKPAR& slot = firstSlot[r];
        // A region with no voxels is valid even without a list; a positive count needs one.
        if (slot.nVoxels < 0 || (slot.nVoxels > 0 && !slot.pstVoxels)) return RegionSeriesStatus::BadRegionTable;
        for (int v = 0; v < slot.nVoxels; ++v) {
            const BACOORdPAR& c = slot.pstVoxels[v];
            if (c.x < 0 || c.y < 0 || c.z < 0 || c.x >= image->nx || c.y >= image->ny || c.z >= image->nz)
                return RegionSeriesStatus::VoxelOutsideGrid;
        }
    }
    return RegionSeriesStatus::Ok;
}

namespace {

// Sums each region's voxels volume by volume. Volumes are the parallel unit: each writes its own
// column of the sums, and every sum adds its voxels in voxel-list order, so the result does not
// depend on the number of threads. A scaled series adds each voxel's value, stored x slope +
// intercept rounded to float, as the float32 series of the same values would hold it.
template <typename Voxel, bool Scaled>
void SumVolumes(const Voxel* data, int64_t volume, const std::vector<int64_t>& offsets,
                const std::vector<size_t>& regionStart, VoxelScaling scaling, RegionSums& sums) {
    const int n = sums.regionCount;
    const int timePoints = sums.timePoints;
    // Threads share the sums without locking because each volume t writes only its own element of
    // each region's row.
    ParallelFor(timePoints, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) {
            const Voxel* block = data + t * volume;
            for (int r = 0; r < n; ++r) {
                double sum = 0.0;
                for (size_t v = regionStart[r]; v < regionStart[r + 1]; ++v) {
                    // The choice is made at compile time, so the inner voxel loop carries no test
                    // for scaling.
                    if constexpr (Scaled)
                        sum += static_cast<float>(static_cast<double>(block[offsets[v]]) * scaling.slope +
                                                  scaling.intercept);
                    else
                        sum += static_cast<double>(block[offsets[v]]);
                }
                sums.seriesSums[static_cast<size_t>(r) * timePoints + t] = sum;
            }
        }
    }, 1);
}

template <typename Voxel>
void SumVolumes(const Voxel* data, int64_t volume, const std::vector<int64_t>& offsets,
                const std::vector<size_t>& regionStart, VoxelScaling scaling, RegionSums& sums) {
    // Unscaled data takes the plain loop, which skips the multiplication and the rounding to
    // float.
    if (IsUnscaled(scaling))
        SumVolumes<Voxel, false>(data, volume, offsets, regionStart, scaling, sums);
    else
        SumVolumes<Voxel, true>(data, volume, offsets, regionStart, scaling, sums);
}

}  // namespace

RegionSeriesStatus ComputeRegionSums(const nifti_image* image, const BAMASKPAR* firstSlot, int regionCount,
                                     int timePoints, const VoxelToWorld& toWorld, RegionSums& sums) {
    // Clearing comes before the checks, so a refused call cannot leave sums from an earlier one.
    sums = RegionSums{};
    RegionSeriesStatus status = CheckSeriesImage(image, timePoints);
    // The order matters: the slot check reads the grid size from an image that the first check has
    // found usable.
    if (status == RegionSeriesStatus::Ok) status = CheckRegionSlots(image, firstSlot, regionCount);
    if (status != RegionSeriesStatus::Ok) return status;

    sums.regionCount = regionCount;
    sums.timePoints = timePoints;
    sums.voxelCounts.resize(regionCount);
    sums.seriesSums.assign(static_cast<size_t>(regionCount) * timePoints, 0.0);
    sums.coordinateSums.assign(3 * static_cast<size_t>(regionCount), 0.0);

    // Voxel offsets within one volume, all regions back to back.
    const int64_t nx = image->nx, nxy = static_cast<int64_t>(image->nx) * image->ny;
    // Running totals mark where each region's offsets begin. Voxel counts 3, 0 and 2 give 0, 3, 3,
    // 5; region r owns the range from entry r up to entry r + 1, which is empty for the second
    // region.
    std::vector<size_t> regionStart(regionCount + 1, 0);
    for (int r = 0; r < regionCount; ++r) regionStart[r + 1] = regionStart[r] + firstSlot[r].nVoxels;
    std::vector<int64_t> offsets(regionStart[regionCount]);
    for (int r = 0; r < regionCount; ++r) {
        const BAMASKPAR& slot = firstSlot[r];
        sums.voxelCounts[r] = slot.nVoxels;
        double* centroid = &sums.coordinateSums[3 * static_cast<size_t>(r)];
        for (int v = 0; v < slot.nVoxels; ++v) {
            const BACOORdPAR& c = slot.pstVoxels[v];
            // x runs fastest, then y, then z. On a 64 x 64 plane, voxel (10, 2, 1) lies at 10 + 64
            // * 2 + 4096 * 1 = 4234.
            offsets[regionStart[r] + v] = c.x + nx * c.y + nxy * c.z;
            if (toWorld) {
                float fx = 0.0f, fy = 0.0f, fz = 0.0f;
                toWorld(c.x, c.y, c.z, fx, fy, fz);
                // These are sums, not yet a centroid; MakeRegionMeans divides them by the voxel
                // count plus its offset.
                centroid[0] += fx;
                centroid[1] += fy;
                centroid[2] += fz;
            }
        }
    }

    const int64_t volume = nxy * image->nz;
    const VoxelScaling scaling = ScalingOf(*image);
    // CheckSeriesImage lets only two datatypes through, so the other branch must be int16.
    if (image->datatype == DT_FLOAT32_CODE)
        SumVolumes(static_cast<const float*>(image->data), volume, offsets, regionStart, scaling, sums);
    else
        SumVolumes(static_cast<const int16_t*>(image->data), volume, offsets, regionStart, scaling, sums);
    // A value that is not finite makes its region's sums so; the region is then taken as empty, the
    // same way by every member, rather than a NaN going on into some members and a 0 into others.
    for (int r = 0; r < regionCount; ++r) {
        double* series = sums.seriesSums.data() + static_cast<size_t>(r) * timePoints;
        // One NaN or infinite voxel spoils the sum of its volume, so testing the sums is enough
        // and the voxels need no second pass.
        if (std::all_of(series, series + timePoints, [](double v) { return std::isfinite(v); })) continue;
        // The whole series is cleared, even if one volume was affected. The voxel count and
        // coordinate sums stay, so the region keeps its centroid.
        std::fill(series, series + timePoints, 0.0);
        ++sums.nonFiniteRegions;
    }
    return RegionSeriesStatus::Ok;
}

std::string RegionSeriesRefusal(RegionSeriesStatus status, int timePoints) {
    const std::string none = "; no connectivity was computed.";
    // Without a default label a compiler can warn when a new status has no message; the return
    // after the switch covers values outside the enumeration.
    switch (status) {
    case RegionSeriesStatus::Ok: return {};
    case RegionSeriesStatus::UnsupportedDatatype: return "The series is neither int16 nor float32" + none;
    case RegionSeriesStatus::TooFewVolumes:
        return "The series holds fewer volumes than the " + std::to_string(timePoints) + " asked for" + none;
    case RegionSeriesStatus::SeriesTooShort:
        return "A series of " + Counted(timePoints, "volume") + " is too short for a correlation (" +
               std::to_string(kMinCorrelationTimePoints) + " at least)" +
               none;
    case RegionSeriesStatus::NoImageData: return "No series image or voxel data was given" + none;
    case RegionSeriesStatus::BadRegionTable:
        return "The region table is missing, holds fewer regions than asked for, or is damaged" + none;
    case RegionSeriesStatus::VoxelOutsideGrid:
        return "The region table lists voxels outside the series' grid: the labels lie on another grid" + none;
    }
    return "The series or the region table cannot be read" + none;
}

std::string NonFiniteRegionsNotice(int regions) {
    return std::to_string(regions) + (regions == 1 ? " region holds" : " regions hold") +
           " values that are not finite numbers; such a region was treated as an empty one.";
}

// Callers choose the row or column offset and get a full set of derived values for it. All
// statistics are taken from the rounded float series, not from the double sums, so they agree with
// the values that are stored.
RegionMeans MakeRegionMeans(const RegionSums& sums, double divisorOffset) {
    RegionMeans means;
    const int n = sums.regionCount;
    const int timePoints = sums.timePoints;
    means.regionCount = n;
    means.timePoints = timePoints;
    means.values.resize(static_cast<size_t>(n) * timePoints);
    means.valueSums.assign(n, 0.0);
    means.squareSums.assign(n, 0.0);
    means.varies.assign(n, 0);
    means.changeSigns.resize(static_cast<size_t>(n) * std::max(timePoints - 1, 0));
    means.centroids.resize(3 * static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        // The offset keeps the divisor above zero for an empty region, whose sums of 0 then give 0
        // / 1e-7 = 0 rather than NaN.
        const double divisor = sums.voxelCounts[r] + divisorOffset;
        float* series = means.values.data() + static_cast<size_t>(r) * timePoints;
        const double* sum = sums.seriesSums.data() + static_cast<size_t>(r) * timePoints;
        for (int t = 0; t < timePoints; ++t) {
            series[t] = static_cast<float>(sum[t] / divisor);
            means.valueSums[r] += series[t];
            // The float is widened before multiplying, so the square is formed in double
            // precision.
            means.squareSums[r] += static_cast<double>(series[t]) * series[t];
            // Once set, the flag stays set; a region whose values all equal the first, such as an
            // empty one, keeps 0.
            means.varies[r] |= series[t] != series[0];
        }
        // There is one change fewer than there are time points, so rows are timePoints - 1 apart.
        // The series 2.0, 2.5, 2.5, 1.0 gives the signs 1, 0, -1.
        int8_t* changes = means.changeSigns.data() + static_cast<size_t>(r) * (timePoints - 1);
        for (int k = 0; k + 1 < timePoints; ++k)  // a float difference is 0 exactly when the values are equal
            changes[k] = static_cast<int8_t>((series[k + 1] > series[k]) - (series[k + 1] < series[k]));
        // The centroid uses the same offset divisor as the series, so row and column centroids of
        // one region can differ very slightly.
        for (int a = 0; a < 3; ++a) means.centroids[3 * r + a] = sums.coordinateSums[3 * r + a] / divisor;
    }
    return means;
}

}  // namespace tavelon
