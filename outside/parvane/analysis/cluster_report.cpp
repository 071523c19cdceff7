// The cluster reports and the voxel counts of a statistic image (see parvane/activation_report.h):
// clusters beyond a threshold with their peaks and regions, and the voxels that lie in no cluster.

#include "parvane/activation_report.h"

#include "statistic_volume.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace parvane {

using namespace activation;

namespace {

// Turns the voxel counts per region into the record's list, largest first. The map iterates in
// ascending region order and the sort is stable, so ties keep the lower region first: counts {4:
// 10, 7: 25, 9: 10} are listed as 7, 4, 9.
void FillRegionList(const std::map<int, int64_t>& regionVoxels, CLUSTEINFOPAR& record) {
    std::vector<std::pair<int, int64_t>> regions(regionVoxels.begin(), regionVoxels.end());
    std::stable_sort(regions.begin(), regions.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // The record holds 49 entries: a longer list keeps its largest ones.
    const int listed = int(std::min<size_t>(regions.size(), CLUSTEINFOPAR::kMaxListedRegions));
    record.nRegionCount = listed;
    for (int r = 0; r < listed; ++r) {
        record.nRegions[r] = regions[size_t(r)].first;
        record.nRegionVoxels[r] = int(regions[size_t(r)].second);
    }
}

// Labels the connected components beyond the threshold, drops those smaller than clusterSize, and
// describes the rest in order of size. The outputs are reset before loading, so a return of 0
// leaves empty results with the threshold and cluster size filled in.
int ClusterReport(const nifti_image* statImage, const nifti_image* atlasImage, float threshold, int clusterSize,
                  Side side, Naming naming, ACTIVINFOPAR& info, std::vector<CLUSTEINFOPAR>& clusters,
                  int& clusterCount) {
    info = ACTIVINFOPAR{threshold, clusterSize, 0, 0, 0};
    // Entry 0 is an empty placeholder: the reported clusters sit at 1 to clusterCount, and the
    // vector holds one more element than the count.
    clusters.assign(1, CLUSTEINFOPAR{});
    clusterCount = 0;
    StatVolume stat;
    if (!LoadStat(statImage, stat)) return 0;
    const std::vector<uint8_t> mask = BeyondMask(stat, threshold, side);
    std::vector<int32_t> labels;
    std::vector<int64_t> sizes;
    const int components = LabelComponents(stat, mask, labels, sizes);
    // A cluster size of zero or less acts as 1, which keeps every component.
    const int64_t minimumSize = std::max(1, clusterSize);

    // Regions of the voxels that lie in kept clusters, looked up in parallel.
    const AtlasLookup atlas(atlasImage, stat);
    // Remains 0 for voxels outside kept clusters, which spares their atlas lookup. Each block
    // writes only its own elements.
    std::vector<int32_t> regionOfVoxel(labels.size(), 0);
    ParallelFor(stat.Count(), [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v) {
            const int32_t label = labels[size_t(v)];
            if (label != 0 && sizes[size_t(label)] >= minimumSize)
                regionOfVoxel[size_t(v)] = NamedRegion(atlas.AtStatVoxel(stat, v), naming);
        }
    });

    // One extra element lets labels, which start at 1, be used directly as indices; element 0
    // stays unused.
    std::vector<Extremes> extremes(size_t(components) + 1);
    std::vector<std::map<int, int64_t>> regionVoxels(size_t(components) + 1);
    int64_t beyond = 0;
    for (int64_t v = 0; v < stat.Count(); ++v) {
        const int32_t label = labels[size_t(v)];
        if (label == 0) continue;
        // Counted before the size test, so nVoxelsBeyond includes the voxels of components that
        // are too small to report.
        ++beyond;
        if (sizes[size_t(label)] < minimumSize) continue;
        extremes[size_t(label)].Add(stat.values[size_t(v)], v);
        // Voxels without a named region are left out of the list, so a record's region counts can
        // add up to less than nVoxels.
        if (regionOfVoxel[size_t(v)] != 0) ++regionVoxels[size_t(label)][regionOfVoxel[size_t(v)]];
    }

    std::vector<int> kept;
    for (int label = 1; label <= components; ++label)
        if (sizes[size_t(label)] >= minimumSize) kept.push_back(label);
    // Larger clusters come first, and equal sizes are ordered by the peak's magnitude, since peaks
    // on the negative side are below zero. Sizes 40, 120, 40 with peaks 5.1, 3.9, 6.2 give the
    // order 2, 3, 1.
    std::stable_sort(kept.begin(), kept.end(), [&](int a, int b) {
        if (sizes[size_t(a)] != sizes[size_t(b)]) return sizes[size_t(a)] > sizes[size_t(b)];
        return std::fabs(extremes[size_t(a)].peak) > std::fabs(extremes[size_t(b)].peak);
    });

    for (const int label : kept) {
        const Extremes& e = extremes[size_t(label)];
        CLUSTEINFOPAR record{};
        record.fPeakValue = e.peak;
        stat.World(e.peakIndex, record.fPeakX, record.fPeakY, record.fPeakZ);
        record.fMinValue = e.minimum;
        stat.World(e.minimumIndex, record.fMinX, record.fMinY, record.fMinZ);
        record.fSum = float(e.sum);
        record.nVoxels = int(e.count);
        // The peak voxel belongs to a kept cluster, so its region has been looked up; 0 here means
        // the atlas names none.
        record.nPeakRegion = regionOfVoxel[size_t(e.peakIndex)];
        FillRegionList(regionVoxels[size_t(label)], record);
        clusters.push_back(record);
    }
    clusterCount = int(kept.size());
    info.nVoxelsBeyond = int(beyond);
    // All components are counted here, while nClusters holds just those that met the size limit.
    info.nComponents = components;
    info.nClusters = clusterCount;
    return 1;
}

// Counts the voxels that pass the threshold but sit in components below the size limit. Component
// sizes 3, 12 and 50 with a clusterSize of 10 give 3; a clusterSize of 1 or less gives 0.
int FalseVoxels(const StatVolume& stat, float threshold, int clusterSize, Side side) {
    const std::vector<uint8_t> mask = BeyondMask(stat, threshold, side);
    std::vector<int32_t> labels;
    std::vector<int64_t> sizes;
    LabelComponents(stat, mask, labels, sizes);
    int64_t count = 0;
    // Starts at 1 because label 0 stands for the voxels that are not beyond the threshold.
    for (size_t label = 1; label < sizes.size(); ++label)
        if (sizes[label] < std::max(1, clusterSize)) count += sizes[label];
    return int(count);
}

}  // namespace

int ActivationShowingBuf(const nifti_image* stat, const nifti_image* atlas, float threshold, int clusterSize,
                         ACTIVINFOPAR& info, std::vector<CLUSTEINFOPAR>& clusters, int& clusterCount) {
    return ClusterReport(stat, atlas, threshold, clusterSize, Side::Positive, Naming::AreaNumber, info, clusters,
                         clusterCount);
}
int NegActivationShowingBuf(const nifti_image* stat, const nifti_image* atlas, float threshold, int clusterSize,
                            ACTIVINFOPAR& info, std::vector<CLUSTEINFOPAR>& clusters, int& clusterCount) {
    return ClusterReport(stat, atlas, threshold, clusterSize, Side::Negative, Naming::AreaNumber, info, clusters,
                         clusterCount);
}
// Same report as ActivationShowingBuf, but regions are given as region indices instead of area
// numbers.
int ActivationShowingBufNew(const nifti_image* stat, const nifti_image* atlas, float threshold, int clusterSize,
                            ACTIVINFOPAR& info, std::vector<CLUSTEINFOPAR>& clusters, int& clusterCount) {
    return ClusterReport(stat, atlas, threshold, clusterSize, Side::Positive, Naming::RegionIndex, info, clusters,
                         clusterCount);
}
int NegActivationShowingBufNew(const nifti_image* stat, const nifti_image* atlas, float threshold,
                               int clusterSize, ACTIVINFOPAR& info, std::vector<CLUSTEINFOPAR>& clusters,
                               int& clusterCount) {
    return ClusterReport(stat, atlas, threshold, clusterSize, Side::Negative, Naming::RegionIndex, info, clusters,
                         clusterCount);
}

int OutputNumberVoxel(const nifti_image* image, int& negative, int& positive) {
    negative = positive = 0;
    StatVolume stat;
    if (!LoadStat(image, stat)) return 0;
    // Zeros count on neither side, and nor does NaN, as both comparisons fail for it.
    for (const float value : stat.values) {
        if (value < 0) ++negative;
        else if (value > 0) ++positive;
    }
    return 1;
}

int OutputVoxNumActivated(const nifti_image* image, float threshold, int clusterSize, int& positive,
                          int& negative) {
    // The outputs are voxels in undersized clusters, not those in reported ones. Their order is
    // positive then negative, the reverse of OutputNumberVoxel, and as both are int references a
    // swap would compile.
    positive = negative = 0;
    StatVolume stat;
    if (!LoadStat(image, stat)) return 0;
    // Both sides share the one loaded volume, but each is masked and labelled separately.
    positive = FalseVoxels(stat, threshold, clusterSize, Side::Positive);
    negative = FalseVoxels(stat, threshold, clusterSize, Side::Negative);
    return 1;
}

}  // namespace parvane
