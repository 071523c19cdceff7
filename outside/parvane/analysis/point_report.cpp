// The point reports of a statistic image (see parvane/activation_report.h): the values at one world
// point, the atlas region there and the cluster that holds its voxel.

#include "parvane/activation_report.h"

#include "statistic_volume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace parvane {

using namespace activation;

namespace {

// Continuous voxel position of a world point on the statistic grid; false for a singular transform.
bool WorldToStatVoxel(const StatVolume& stat, double x, double y, double z, double c[3]) {
    Affine inverse;
    if (!InvertAffine(stat.toWorld, inverse)) return false;
    for (int r = 0; r < 3; ++r) c[r] = inverse[r][0] * x + inverse[r][1] * y + inverse[r][2] * z + inverse[r][3];
    return true;
}

// Blends the eight voxels around c, each weighted by its closeness along the three axes. A
// position beyond the outermost voxel centres gives 0 and is not extrapolated.
float Trilinear(const StatVolume& stat, const double c[3]) {
    const int64_t n[3] = {stat.nx, stat.ny, stat.nz};
    int64_t base[3];
    double fraction[3];
    for (int a = 0; a < 3; ++a) {
        // Written as a negated range test so that a NaN coordinate also returns 0 before it
        // reaches the cast to an integer.
        if (!(c[a] >= 0.0 && c[a] <= double(n[a] - 1))) return 0.0f;
        // The base stops one short of the last voxel so that base + 1 stays on the grid: with n =
        // 10 and c = 9.0 the base is 8 and the fraction 1. An axis of one voxel gets base 0 and
        // fraction 0.
        base[a] = std::min<int64_t>(int64_t(std::floor(c[a])), std::max<int64_t>(n[a] - 2, 0));
        fraction[a] = c[a] - double(base[a]);
    }
    double value = 0;
    for (int corner = 0; corner < 8; ++corner) {
        double weight = 1;
        int64_t at[3];
        for (int a = 0; a < 3; ++a) {
            // Bit a of the corner number picks the upper neighbour on axis a; corner 5 (binary
            // 101) steps along x and z.
            const int step = (corner >> a) & 1;
            weight *= step ? fraction[a] : 1.0 - fraction[a];
            at[a] = base[a] + step;
        }
        // Must come before the read: on an axis of one voxel the upper neighbour lies off the
        // grid, and its weight is 0. It also keeps a NaN in an unweighted voxel out of the sum.
        if (weight == 0.0) continue;
        value += weight * stat.values[size_t(stat.Index(at[0], at[1], at[2]))];
    }
    return float(value);
}

// Returns 0 only when the statistic image fails to load. Each later early exit returns 1 and
// leaves the fields not yet reached as PointValues{} set them.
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
    // The nearest voxel can exist where the interpolation gave 0: c[0] = -0.3 rounds to voxel 0,
    // so out.pixel is read although out.voxel is 0.
    const int64_t i = RoundHalfAway(c[0]), j = RoundHalfAway(c[1]), k = RoundHalfAway(c[2]);
    if (i < 0 || j < 0 || k < 0 || i >= stat.nx || j >= stat.ny || k >= stat.nz) return 1;
    const int64_t seed = stat.Index(i, j, k);
    out.pixel = stat.values[size_t(seed)];
    const std::vector<uint8_t> mask = BeyondMask(stat, threshold, side);
    if (!mask[size_t(seed)]) return 1;

    // The component that holds the point's voxel.
    std::vector<uint8_t> seen(mask.size(), 0);
    // Serves as worklist and member list at once: entries are never removed, and head is an index
    // because push_back may reallocate.
    std::vector<int64_t> queue{seed};
    seen[size_t(seed)] = 1;
    Extremes e;
    for (size_t head = 0; head < queue.size(); ++head) {
        const int64_t v = queue[head];
        e.Add(stat.values[size_t(v)], v);
        // Undoes the x-fastest index: with nx = 4 and ny = 3, v = 17 gives (1, 1, 1).
        const int64_t vi = v % stat.nx, vj = (v / stat.nx) % stat.ny, vk = v / (stat.nx * stat.ny);
        // Voxels touching by a face, edge or corner are joined, 26 neighbours in all.
        for (int64_t dk = -1; dk <= 1; ++dk)
            for (int64_t dj = -1; dj <= 1; ++dj)
                for (int64_t di = -1; di <= 1; ++di) {
                    const int64_t ii = vi + di, jj = vj + dj, kk = vk + dk;
                    if (ii < 0 || jj < 0 || kk < 0 || ii >= stat.nx || jj >= stat.ny || kk >= stat.nz) continue;
                    const int64_t w = stat.Index(ii, jj, kk);
                    if (mask[size_t(w)] && !seen[size_t(w)]) {
                        // Marked when queued, not when visited, so a voxel reached from several
                        // neighbours is counted once in the cluster size.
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

}  // namespace

int ObtainValue(const nifti_image* stat, const nifti_image* atlas, float x, float y, float z, float threshold,
                PointValues& out) {
    return PointReport(stat, atlas, x, y, z, threshold, Side::Positive, Naming::AreaNumber, out);
}
int ObtainNegValue(const nifti_image* stat, const nifti_image* atlas, float x, float y, float z,
                   float threshold, PointValues& out) {
    // The threshold is passed on unchanged; only the side differs from ObtainValue.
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

}  // namespace parvane
