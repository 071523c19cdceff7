// The activation reports: clusters, point values, area halves and voxel counts of a statistic image
// read against a region atlas (see parvane/activation_report.h).

#include "parvane/activation_report.h"

#include "grid_sampling.h"
#include "format/nifti_coordinates.h"
#include "format/nifti_scaling.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/region_names.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace parvane {
namespace {

enum class Side { Positive, Negative };
enum class Naming { AreaNumber, RegionIndex };

// The first volume of the statistic image as floats with the scaling applied, and its grid.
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

bool HasScalarVoxels(const nifti_image* image) {
    return image != nullptr && image->data != nullptr && IsScalarDatatype(image->datatype) && image->nx > 0 &&
           image->ny > 0 && image->nz > 0;
}

bool LoadStat(const nifti_image* image, StatVolume& volume) {
    if (!HasScalarVoxels(image)) return false;
    volume.nx = image->nx;
    volume.ny = std::max(1, image->ny);
    volume.nz = std::max(1, image->nz);
    if (volume.Count() > image->nvox) return false;
    volume.toWorld = VoxelToWorld(*image);
    volume.values.resize(size_t(volume.Count()));
    const double slope = NiftiScaleSlope(image), intercept = NiftiScaleIntercept(image);
    ParallelFor(volume.Count(), [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v)
            volume.values[size_t(v)] = float(StoredVoxel(image->data, image->datatype, v) * slope + intercept);
    });
    return true;
}

int64_t RoundHalfAway(double value) { return std::llround(value); }

// Reads region labels of the atlas at points of the statistic grid or of the world.
class AtlasLookup {
public:
    AtlasLookup(const nifti_image* atlas, const StatVolume& stat) : m_atlas(atlas) {
        if (!HasScalarVoxels(atlas)) return;
        Affine worldToAtlas;
        if (!InvertAffine(VoxelToWorld(*atlas), worldToAtlas)) return;
        m_worldToAtlas = worldToAtlas;
        m_statToAtlas = ComposeAffines(worldToAtlas, stat.toWorld);
        m_slope = NiftiScaleSlope(atlas);
        m_intercept = NiftiScaleIntercept(atlas);
        m_valid = true;
    }

    int AtStatVoxel(const StatVolume& stat, int64_t index) const {
        if (!m_valid) return 0;
        const double i = double(index % stat.nx), j = double((index / stat.nx) % stat.ny),
                     k = double(index / (stat.nx * stat.ny));
        return AtAtlasPoint(m_statToAtlas, i, j, k);
    }

    int AtWorld(double x, double y, double z) const {
        if (!m_valid) return 0;
        return AtAtlasPoint(m_worldToAtlas, x, y, z);
    }

private:
    int AtAtlasPoint(const Affine& map, double a, double b, double c) const {
        int64_t ijk[3];
        const int64_t n[3] = {m_atlas->nx, std::max(1, m_atlas->ny), std::max(1, m_atlas->nz)};
        for (int r = 0; r < 3; ++r) {
            ijk[r] = RoundHalfAway(map[r][0] * a + map[r][1] * b + map[r][2] * c + map[r][3]);
            if (ijk[r] < 0 || ijk[r] >= n[r]) return 0;
        }
        const int64_t index = ijk[0] + n[0] * (ijk[1] + n[1] * ijk[2]);
        return int(RoundHalfAway(StoredVoxel(m_atlas->data, m_atlas->datatype, index) * m_slope + m_intercept));
    }

    const nifti_image* m_atlas;
    bool m_valid = false;
    Affine m_worldToAtlas{}, m_statToAtlas{};
    double m_slope = 1, m_intercept = 0;
};

// Voxels beyond the threshold on one side; NaN is never beyond.
std::vector<uint8_t> BeyondMask(const StatVolume& stat, float threshold, Side side) {
    std::vector<uint8_t> mask(size_t(stat.Count()), 0);
    ParallelFor(stat.Count(), [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v) {
            const float value = stat.values[size_t(v)];
            mask[size_t(v)] = side == Side::Positive ? value >= threshold : value <= -threshold;
        }
    });
    return mask;
}

// 26-connected components of the mask: labels 1..count in order of each component's first voxel in
// storage order, 0 outside the mask. `sizes[l]` is the voxel count of label l.
int LabelComponents(const StatVolume& stat, const std::vector<uint8_t>& mask, std::vector<int32_t>& labels,
                    std::vector<int64_t>& sizes) {
    labels.assign(mask.size(), 0);
    sizes.assign(1, 0);
    std::vector<int64_t> queue;
    int count = 0;
    for (int64_t start = 0; start < stat.Count(); ++start) {
        if (!mask[size_t(start)] || labels[size_t(start)] != 0) continue;
        ++count;
        labels[size_t(start)] = count;
        queue.assign(1, start);
        for (size_t head = 0; head < queue.size(); ++head) {
            const int64_t v = queue[head];
            const int64_t i = v % stat.nx, j = (v / stat.nx) % stat.ny, k = v / (stat.nx * stat.ny);
            for (int64_t dk = -1; dk <= 1; ++dk) {
                const int64_t kk = k + dk;
                if (kk < 0 || kk >= stat.nz) continue;
                for (int64_t dj = -1; dj <= 1; ++dj) {
                    const int64_t jj = j + dj;
                    if (jj < 0 || jj >= stat.ny) continue;
                    for (int64_t di = -1; di <= 1; ++di) {
                        const int64_t ii = i + di;
                        if (ii < 0 || ii >= stat.nx) continue;
                        const int64_t w = stat.Index(ii, jj, kk);
                        if (mask[size_t(w)] && labels[size_t(w)] == 0) {
                            labels[size_t(w)] = count;
                            queue.push_back(w);
                        }
                    }
                }
            }
        }
        sizes.push_back(int64_t(queue.size()));
    }
    return count;
}

int NamedRegion(int region, Naming naming) {
    if (naming == Naming::RegionIndex) return region;
    return BrodmannAreaOfRegion(region);
}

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

int ClusterReport(const nifti_image* statImage, const nifti_image* atlasImage, float threshold, int clusterSize,
                  Side side, Naming naming, ACTIVINFOPAR& info, std::vector<CLUSTEINFOPAR>& clusters,
                  int& clusterCount) {
    info = ACTIVINFOPAR{threshold, clusterSize, 0, 0, 0};
    clusters.assign(1, CLUSTEINFOPAR{});
    clusterCount = 0;
    StatVolume stat;
    if (!LoadStat(statImage, stat)) return 0;
    const std::vector<uint8_t> mask = BeyondMask(stat, threshold, side);
    std::vector<int32_t> labels;
    std::vector<int64_t> sizes;
    const int components = LabelComponents(stat, mask, labels, sizes);
    const int64_t minimumSize = std::max(1, clusterSize);

    // Regions of the voxels that lie in kept clusters, looked up in parallel.
    const AtlasLookup atlas(atlasImage, stat);
    std::vector<int32_t> regionOfVoxel(labels.size(), 0);
    ParallelFor(stat.Count(), [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v) {
            const int32_t label = labels[size_t(v)];
            if (label != 0 && sizes[size_t(label)] >= minimumSize)
                regionOfVoxel[size_t(v)] = NamedRegion(atlas.AtStatVoxel(stat, v), naming);
        }
    });

    std::vector<Extremes> extremes(size_t(components) + 1);
    std::vector<std::map<int, int64_t>> regionVoxels(size_t(components) + 1);
    int64_t beyond = 0;
    for (int64_t v = 0; v < stat.Count(); ++v) {
        const int32_t label = labels[size_t(v)];
        if (label == 0) continue;
        ++beyond;
        if (sizes[size_t(label)] < minimumSize) continue;
        extremes[size_t(label)].Add(stat.values[size_t(v)], v);
        if (regionOfVoxel[size_t(v)] != 0) ++regionVoxels[size_t(label)][regionOfVoxel[size_t(v)]];
    }

    std::vector<int> kept;
    for (int label = 1; label <= components; ++label)
        if (sizes[size_t(label)] >= minimumSize) kept.push_back(label);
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
        record.nPeakRegion = regionOfVoxel[size_t(e.peakIndex)];
        FillRegionList(regionVoxels[size_t(label)], record);
        clusters.push_back(record);
    }
    clusterCount = int(kept.size());
    info.nVoxelsBeyond = int(beyond);
    info.nComponents = components;
    info.nClusters = clusterCount;
    return 1;
}

// Continuous voxel position of a world point on the statistic grid; false for a singular transform.
bool WorldToStatVoxel(const StatVolume& stat, double x, double y, double z, double c[3]) {
    Affine inverse;
    if (!InvertAffine(stat.toWorld, inverse)) return false;
    for (int r = 0; r < 3; ++r) c[r] = inverse[r][0] * x + inverse[r][1] * y + inverse[r][2] * z + inverse[r][3];
    return true;
}

float Trilinear(const StatVolume& stat, const double c[3]) {
    const int64_t n[3] = {stat.nx, stat.ny, stat.nz};
    int64_t base[3];
    double fraction[3];
    for (int a = 0; a < 3; ++a) {
        if (!(c[a] >= 0.0 && c[a] <= double(n[a] - 1))) return 0.0f;
        base[a] = std::min<int64_t>(int64_t(std::floor(c[a])), std::max<int64_t>(n[a] - 2, 0));
        fraction[a] = c[a] - double(base[a]);
    }
    double value = 0;
    for (int corner = 0; corner < 8; ++corner) {
        double weight = 1;
        int64_t at[3];
        for (int a = 0; a < 3; ++a) {
            const int step = (corner >> a) & 1;
            weight *= step ? fraction[a] : 1.0 - fraction[a];
            at[a] = base[a] + step;
        }
        if (weight == 0.0) continue;
        value += weight * stat.values[size_t(stat.Index(at[0], at[1], at[2]))];
    }
    return float(value);
}

int PointReport(const nifti_image* statImage, const nifti_image* atlasImage, float x, float y, float z,
                float threshold, Side side, Naming naming, PointValues& out) {
    out = PointValues{};
    StatVolume stat;
    if (!LoadStat(statImage, stat)) return 0;
    const AtlasLookup atlas(atlasImage, stat);
    out.region = NamedRegion(atlas.AtWorld(x, y, z), naming);
    double c[3];
    if (!WorldToStatVoxel(stat, x, y, z, c)) return 1;
    out.voxel = Trilinear(stat, c);
    const int64_t i = RoundHalfAway(c[0]), j = RoundHalfAway(c[1]), k = RoundHalfAway(c[2]);
    if (i < 0 || j < 0 || k < 0 || i >= stat.nx || j >= stat.ny || k >= stat.nz) return 1;
    const int64_t seed = stat.Index(i, j, k);
    out.pixel = stat.values[size_t(seed)];
    const std::vector<uint8_t> mask = BeyondMask(stat, threshold, side);
    if (!mask[size_t(seed)]) return 1;

    // The component that holds the point's voxel.
    std::vector<uint8_t> seen(mask.size(), 0);
    std::vector<int64_t> queue{seed};
    seen[size_t(seed)] = 1;
    Extremes e;
    for (size_t head = 0; head < queue.size(); ++head) {
        const int64_t v = queue[head];
        e.Add(stat.values[size_t(v)], v);
        const int64_t vi = v % stat.nx, vj = (v / stat.nx) % stat.ny, vk = v / (stat.nx * stat.ny);
        for (int64_t dk = -1; dk <= 1; ++dk)
            for (int64_t dj = -1; dj <= 1; ++dj)
                for (int64_t di = -1; di <= 1; ++di) {
                    const int64_t ii = vi + di, jj = vj + dj, kk = vk + dk;
                    if (ii < 0 || jj < 0 || kk < 0 || ii >= stat.nx || jj >= stat.ny || kk >= stat.nz) continue;
                    const int64_t w = stat.Index(ii, jj, kk);
                    if (mask[size_t(w)] && !seen[size_t(w)]) {
                        seen[size_t(w)] = 1;
                        queue.push_back(w);
                    }
                }
    }
    // Visiting order differs from storage order: settle peak ties on the first voxel in storage order.
    std::sort(queue.begin(), queue.end());
    Extremes ordered;
    for (const int64_t v : queue) ordered.Add(stat.values[size_t(v)], v);
    out.clusterSize = int(ordered.count);
    out.peakValue = ordered.peak;
    stat.World(ordered.peakIndex, out.peakX, out.peakY, out.peakZ);
    return 1;
}

// Left (odd) and right (even) region of an area; false when the area is unknown.
bool AreaHalves(int areaOrRegion, Naming naming, int& left, int& right) {
    int order = 0;
    if (naming == Naming::AreaNumber) {
        order = BrodmannOrderOfArea(areaOrRegion);
    } else if (areaOrRegion >= 1 && areaOrRegion <= kBrodmannRegionCount) {
        order = (areaOrRegion + 1) / 2;
    }
    if (order < 1) return false;
    left = 2 * order - 1;
    right = 2 * order;
    return true;
}

int AreaReport(const nifti_image* statImage, const nifti_image* atlasImage, float threshold, int area, Side side,
               Naming naming, CLUSTEINFOPAR& out) {
    out = CLUSTEINFOPAR{};
    StatVolume stat;
    if (!LoadStat(statImage, stat)) return 0;
    int left = 0, right = 0;
    if (!AreaHalves(area, naming, left, right)) return 1;
    const std::vector<uint8_t> mask = BeyondMask(stat, threshold, side);
    const AtlasLookup atlas(atlasImage, stat);
    std::vector<int32_t> regionOfVoxel(mask.size(), 0);
    ParallelFor(stat.Count(), [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v)
            if (mask[size_t(v)]) regionOfVoxel[size_t(v)] = atlas.AtStatVoxel(stat, v);
    });
    Extremes leftHalf, rightHalf;
    for (int64_t v = 0; v < stat.Count(); ++v) {
        if (regionOfVoxel[size_t(v)] == right) rightHalf.Add(stat.values[size_t(v)], v);
        else if (regionOfVoxel[size_t(v)] == left) leftHalf.Add(stat.values[size_t(v)], v);
    }
    if (rightHalf.count > 0) {
        out.fPeakValue = rightHalf.peak;
        stat.World(rightHalf.peakIndex, out.fPeakX, out.fPeakY, out.fPeakZ);
        out.fMinValue = rightHalf.minimum;
        stat.World(rightHalf.minimumIndex, out.fMinX, out.fMinY, out.fMinZ);
        out.fSum = float(rightHalf.sum);
        out.nVoxels = int(rightHalf.count);
    }
    if (leftHalf.count > 0) {
        out.fLeftPeakValue = leftHalf.peak;
        stat.World(leftHalf.peakIndex, out.fLeftPeakX, out.fLeftPeakY, out.fLeftPeakZ);
        out.fLeftSum = float(leftHalf.sum);
        out.nLeftVoxels = int(leftHalf.count);
    }
    return 1;
}

int FalseVoxels(const StatVolume& stat, float threshold, int clusterSize, Side side) {
    const std::vector<uint8_t> mask = BeyondMask(stat, threshold, side);
    std::vector<int32_t> labels;
    std::vector<int64_t> sizes;
    LabelComponents(stat, mask, labels, sizes);
    int64_t count = 0;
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

int ObtainValue(const nifti_image* stat, const nifti_image* atlas, float x, float y, float z, float threshold,
                PointValues& out) {
    return PointReport(stat, atlas, x, y, z, threshold, Side::Positive, Naming::AreaNumber, out);
}
int ObtainNegValue(const nifti_image* stat, const nifti_image* atlas, float x, float y, float z,
                   float threshold, PointValues& out) {
    return PointReport(stat, atlas, x, y, z, threshold, Side::Negative, Naming::AreaNumber, out);
}
int ObtainValueNew(const nifti_image* stat, const nifti_image* atlas, float x, float y, float z,
                   float threshold, PointValues& out) {
    return PointReport(stat, atlas, x, y, z, threshold, Side::Positive, Naming::RegionIndex, out);
}
int ObtainNegValueNew(const nifti_image* stat, const nifti_image* atlas, float x, float y, float z,
                      float threshold, PointValues& out) {
    return PointReport(stat, atlas, x, y, z, threshold, Side::Negative, Naming::RegionIndex, out);
}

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
    return AreaReport(stat, atlas, threshold, region, Side::Positive, Naming::RegionIndex, out);
}
int ObtainNegBAClusterNew(const nifti_image* stat, const nifti_image* atlas, float threshold, int region,
                          CLUSTEINFOPAR& out) {
    return AreaReport(stat, atlas, threshold, region, Side::Negative, Naming::RegionIndex, out);
}

int OutputNumberVoxel(const nifti_image* image, int& negative, int& positive) {
    negative = positive = 0;
    StatVolume stat;
    if (!LoadStat(image, stat)) return 0;
    for (const float value : stat.values) {
        if (value < 0) ++negative;
        else if (value > 0) ++positive;
    }
    return 1;
}

int OutputVoxNumActivated(const nifti_image* image, float threshold, int clusterSize, int& positive,
                          int& negative) {
    positive = negative = 0;
    StatVolume stat;
    if (!LoadStat(image, stat)) return 0;
    positive = FalseVoxels(stat, threshold, clusterSize, Side::Positive);
    negative = FalseVoxels(stat, threshold, clusterSize, Side::Negative);
    return 1;
}

}  // namespace parvane
