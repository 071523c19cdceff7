/*
 * Turns a statistic image into a scaled float grid and answers questions about it: which voxels
 * pass a threshold, how they cluster, and which atlas region a point falls in. LoadStat fills the
 * StatVolume the rest reads, and LabelComponents groups a mask such as BeyondMask makes.
 * AtlasLookup prepares its matrices once, so a lookup costs one matrix product and one voxel read.
 * Voxel indices run with x fastest throughout.
 */
#include "statistic_volume.h"

#include "analysis/grid_sampling.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/region_names.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>

namespace parvane::activation {

bool HasScalarVoxels(const nifti_image* image) {
    return image != nullptr && image->data != nullptr && IsScalarDatatype(image->datatype) && image->nx > 0 &&
           image->ny > 0 && image->nz > 0;
}

bool LoadStat(const nifti_image* image, StatVolume& volume) {
    if (!HasScalarVoxels(image)) return false;
    volume.nx = image->nx;
    volume.ny = std::max(1, image->ny);
    volume.nz = std::max(1, image->nz);
    // Fewer stored voxels than the grid claims would make the loop below read past the data. More
    // are fine: a 4D series passes, and only its first Count() voxels are read.
    if (volume.Count() > image->nvox) return false;
    volume.toWorld = VoxelToWorld(*image);
    volume.values.resize(size_t(volume.Count()));
    const VoxelScaling scaling = ScalingOf(*image);
    const double slope = scaling.slope, intercept = scaling.intercept;
    ParallelFor(volume.Count(), [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v)
            volume.values[size_t(v)] = float(StoredVoxel(image->data, image->datatype, v) * slope + intercept);
    });
    return true;
}

// Keeps the atlas pointer, not a copy, so the atlas must outlive the lookup. An early return
// leaves m_valid false, and both lookups then give 0 without touching the atlas.
AtlasLookup::AtlasLookup(const nifti_image* atlas, const StatVolume& stat) : m_atlas(atlas) {
    if (!HasScalarVoxels(atlas)) return;
    Affine worldToAtlas;
    if (!InvertAffine(VoxelToWorld(*atlas), worldToAtlas)) return;
    m_worldToAtlas = worldToAtlas;
    m_statToAtlas = ComposeAffines(worldToAtlas, stat.toWorld);
    const VoxelScaling scaling = ScalingOf(*atlas);
    m_slope = scaling.slope;
    m_intercept = scaling.intercept;
    m_valid = true;
}

// `stat` must have the grid given to the constructor, since m_statToAtlas was built from it.
int AtlasLookup::AtStatVoxel(const StatVolume& stat, int64_t index) const {
    if (!m_valid) return 0;
    // Undoes StatVolume::Index: with nx = 4 and ny = 3, index 17 gives i = 1, j = 1, k = 1.
    const double i = double(index % stat.nx), j = double((index / stat.nx) % stat.ny),
                 k = double(index / (stat.nx * stat.ny));
    return AtAtlasPoint(m_statToAtlas, i, j, k);
}

int AtlasLookup::AtWorld(double x, double y, double z) const {
    if (!m_valid) return 0;
    return AtAtlasPoint(m_worldToAtlas, x, y, z);
}

int AtlasLookup::AtAtlasPoint(const Affine& map, double a, double b, double c) const {
    int64_t ijk[3];
    const int64_t n[3] = {m_atlas->nx, std::max(1, m_atlas->ny), std::max(1, m_atlas->nz)};
    for (int r = 0; r < 3; ++r) {
        // Rounding comes before the range check, so -0.4 still lands in voxel 0 while -0.5 becomes
        // -1 and is outside.
        ijk[r] = RoundHalfAway(map[r][0] * a + map[r][1] * b + map[r][2] * c + map[r][3]);
        if (ijk[r] < 0 || ijk[r] >= n[r]) return 0;
    }
    const int64_t index = ijk[0] + n[0] * (ijk[1] + n[1] * ijk[2]);
    return int(RoundHalfAway(StoredVoxel(m_atlas->data, m_atlas->datatype, index) * m_slope + m_intercept));
}

std::vector<uint8_t> BeyondMask(const StatVolume& stat, float threshold, Side side) {
    std::vector<uint8_t> mask(size_t(stat.Count()), 0);
    ParallelFor(stat.Count(), [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v) {
            const float value = stat.values[size_t(v)];
            // The threshold is a magnitude for both sides: 3 selects 3 and above, or -3 and below.
            // One byte per voxel lets the parallel ranges write without sharing an element.
            mask[size_t(v)] = side == Side::Positive ? value >= threshold : value <= -threshold;
        }
    });
    return mask;
}

int LabelComponents(const StatVolume& stat, const std::vector<uint8_t>& mask, std::vector<int32_t>& labels,
                    std::vector<int64_t>& sizes) {
    labels.assign(mask.size(), 0);
    // A placeholder for label 0 keeps sizes indexed by label; it stays 0 and does not count the
    // background.
    sizes.assign(1, 0);
    std::vector<int64_t> queue;
    int count = 0;
    for (int64_t start = 0; start < stat.Count(); ++start) {
        if (!mask[size_t(start)] || labels[size_t(start)] != 0) continue;
        ++count;
        labels[size_t(start)] = count;
        queue.assign(1, start);
        // The queue grows while it is walked, so the loop goes by position and copies each entry;
        // push_back may move the storage.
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
                        // Labelling on entry to the queue, not on leaving it, keeps a voxel from
                        // being queued twice by two neighbours. The final queue length is
                        // therefore the component's size.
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

}  // namespace parvane::activation
