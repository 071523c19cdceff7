// The area reports of a statistic image (see parvane/activation_report.h): the voxels beyond a
// threshold in the two halves of one Brodmann area.

#include "parvane/activation_report.h"

#include "statistic_volume.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/region_names.h"

#include <cstdint>
#include <vector>

namespace parvane {

using namespace activation;

namespace {

// Left (odd) and right (even) region of an area; false when the area is unknown.
bool AreaHalves(int areaOrRegion, Naming naming, int& left, int& right) {
    // Stays 0 for a region index outside 1 to kBrodmannRegionCount, which the check below turns
    // into false.
    int order = 0;
    if (naming == Naming::AreaNumber) {
        order = BrodmannOrderOfArea(areaOrRegion);
    } else if (areaOrRegion >= 1 && areaOrRegion <= kBrodmannRegionCount) {
        // Both halves of an area give the same order through integer division: regions 5 and 6
        // both give 3, hence left 5 and right 6.
        order = (areaOrRegion + 1) / 2;
    }
    if (order < 1) return false;
    left = 2 * order - 1;
    right = 2 * order;
    return true;
}

// Marks the voxels beyond the threshold, finds their atlas regions in parallel, then gathers each
// half's extremes in one sequential pass. Returns 0 only when the statistic image cannot be
// loaded.
int AreaReport(const nifti_image* statImage, const nifti_image* atlasImage, float threshold, int area, Side side,
               Naming naming, CLUSTEINFOPAR& out) {
    out = CLUSTEINFOPAR{};
    StatVolume stat;
    if (!LoadStat(statImage, stat)) return 0;
    int left = 0, right = 0;
    // An unknown area counts as a valid question with an empty answer: the result is 1 and the
    // record stays zeroed.
    if (!AreaHalves(area, naming, left, right)) return 1;
    const std::vector<uint8_t> mask = BeyondMask(stat, threshold, side);
    const AtlasLookup atlas(atlasImage, stat);
    // Voxels not beyond the threshold keep 0, which matches neither half because left is at least
    // 1. Each parallel block writes only its own elements, so no lock is needed.
    std::vector<int32_t> regionOfVoxel(mask.size(), 0);
    ParallelFor(stat.Count(), [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v)
            if (mask[size_t(v)]) regionOfVoxel[size_t(v)] = atlas.AtStatVoxel(stat, v);
    });
    Extremes leftHalf, rightHalf;
    // Kept sequential because both accumulators are shared by all voxels.
    for (int64_t v = 0; v < stat.Count(); ++v) {
        if (regionOfVoxel[size_t(v)] == right) rightHalf.Add(stat.values[size_t(v)], v);
        else if (regionOfVoxel[size_t(v)] == left) leftHalf.Add(stat.values[size_t(v)], v);
    }
    // The fields without "Left" in their names belong to the right half. An empty half is skipped,
    // since it has no peak voxel to convert, and its fields stay 0.
    if (rightHalf.count > 0) {
        out.fPeakValue = rightHalf.peak;
        stat.World(rightHalf.peakIndex, out.fPeakX, out.fPeakY, out.fPeakZ);
        out.fMinValue = rightHalf.minimum;
        stat.World(rightHalf.minimumIndex, out.fMinX, out.fMinY, out.fMinZ);
        out.fSum = float(rightHalf.sum);
        out.nVoxels = int(rightHalf.count);
    }
    // The left half reports peak, sum and count, but no minimum.
    if (leftHalf.count > 0) {
        out.fLeftPeakValue = leftHalf.peak;
        stat.World(leftHalf.peakIndex, out.fLeftPeakX, out.fLeftPeakY, out.fLeftPeakZ);
        out.fLeftSum = float(leftHalf.sum);
        out.nLeftVoxels = int(leftHalf.count);
    }
    return 1;
}

}  // namespace

int ObtainBACluster(const nifti_image* stat, const nifti_image* atlas, float threshold, int area,
                    CLUSTEINFOPAR& out) {
    return AreaReport(stat, atlas, threshold, area, Side::Positive, Naming::AreaNumber, out);
}
int ObtainNegBACluster(const nifti_image* stat, const nifti_image* atlas, float threshold, int area,
                       CLUSTEINFOPAR& out) {
    return AreaReport(stat, atlas, threshold, area, Side::Negative, Naming::AreaNumber, out);
}
int ObtainBAClusterNew(const nifti_image* stat, const nifti_image* atlas, float threshold, int region,
                       CLUSTEINFOPAR& out) {
    // Here region is an index, not an area number. Either index of a pair gives the same report,
    // as both halves are always filled in.
    return AreaReport(stat, atlas, threshold, region, Side::Positive, Naming::RegionIndex, out);
}
int ObtainNegBAClusterNew(const nifti_image* stat, const nifti_image* atlas, float threshold, int region,
                          CLUSTEINFOPAR& out) {
    return AreaReport(stat, atlas, threshold, region, Side::Negative, Naming::RegionIndex, out);
}

}  // namespace parvane
