#include "rasterise.h"

#include "offset_sweep.h"
#include "thread_budget.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

template <class Fn>
void ForEachBallOffset(int radius, Fn&& fn) {
    for (int dz = -radius; dz <= radius; ++dz)
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
                fn(dx, dy, dz, d);
            }
}

}  // namespace

void DrawFixedBall(const VolumeView& view, IntPoint3 c, int radius, bool wholeCubeDistance) {
    if (radius < 0) return;
    const float r = static_cast<float>(radius);
    const bool withDistance = wholeCubeDistance && view.distance;
    ForEachBallOffset(radius, [&](int dx, int dy, int dz, float d) {
        const int x = c.x + dx, y = c.y + dy, z = c.z + dz;
        if (!view.Inside(x, y, z)) return;
        const int64_t i = view.Index(x, y, z);
        view.labels[i] = d < r ? kBallInside : (d > r ? kBallCube : kBallSurface);
        if (withDistance) view.distance[i] = d;
        view.Touch(x, y, z);
    });
}

void DrawRegionBall(const VolumeView& view, IntPoint3 c, int radius, int region, bool wholeCube) {
    if (radius < 0) return;
    const float r = static_cast<float>(radius);
    const int16_t base = static_cast<int16_t>(3 * region);
    const uint8_t radiusByte = static_cast<uint8_t>(2 * radius);
    ForEachBallOffset(radius, [&](int dx, int dy, int dz, float d) {
        const int x = c.x + dx, y = c.y + dy, z = c.z + dz;
        if (!view.Inside(x, y, z)) return;
        const int64_t i = view.Index(x, y, z);
        view.labels[i] = static_cast<int16_t>(base + (d < r ? 0 : (d > r ? 1 : 2)));
        if (d < r || wholeCube) {
            if (view.distance) view.distance[i] = d;
            if (view.radius) view.radius[i] = radiusByte;
        }
        view.Touch(x, y, z);
    });
}

void DrawLine(const VolumeView& view, IntPoint3 p0, IntPoint3 p1, int16_t label) {
    const float dx = static_cast<float>(p1.x - p0.x), dy = static_cast<float>(p1.y - p0.y),
                dz = static_cast<float>(p1.z - p0.z);
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float step = static_cast<float>(1.0 / (length + 0.0001));
    for (float t = 0.0f; t <= 1.0f; t += step) {
        const int x = static_cast<int>(p0.x + t * dx + 0.5);
        const int y = static_cast<int>(p0.y + t * dy + 0.5);
        const int z = static_cast<int>(p0.z + t * dz + 0.5);
        if (!view.Inside(x, y, z)) continue;
        view.labels[view.Index(x, y, z)] = label;
        view.Touch(x, y, z);
    }
}

std::vector<TubeSample> TubeSamples(IntPoint3 p0, IntPoint3 p1) {
    std::vector<TubeSample> samples;
    const int ix = p1.x - p0.x, iy = p1.y - p0.y, iz = p1.z - p0.z;
    const float length = std::sqrt(static_cast<float>(ix * ix + iy * iy + iz * iz));
    if (!(length > 0.0f)) return samples;
    const float step = 1.0f / length;
    samples.reserve(static_cast<size_t>(length) + 2);
    for (float t = 0.0f; t <= 1.0f; t += step) {
        TubeSample s;
        s.t = t;
        s.point.x = static_cast<float>(p0.x) + t * static_cast<float>(ix);
        s.point.y = static_cast<float>(p0.y) + t * static_cast<float>(iy);
        s.point.z = static_cast<float>(p0.z) + t * static_cast<float>(iz);
        samples.push_back(s);
    }
    return samples;
}

namespace {

// The largest squared distance whose root still counts as core: sqrtf is correctly rounded and so
// monotone, so "d is core" is "d^2 <= this square" and a sweep compares squares without a root.
float CoreSquare(int radius, TubeBoundary boundary) {
    const float r = static_cast<float>(radius);
    float square = r * r;
    if (boundary == TubeBoundary::RadiusInCore) {
        while (std::sqrt(std::nextafter(square, INFINITY)) <= r) square = std::nextafter(square, INFINITY);
        return square;
    }
    if (radius <= 0) return -1.0f;  // d < 0 never holds
    while (square > 0.0f && std::sqrt(square) >= r) square = std::nextafter(square, 0.0f);
    return square;
}

// The voxels i of one row of an offset cube (xMinSq[i] + yMinSq) + zMinSq <= coreSquare, the
// association of the sweep's squared distances: one run lo..hi (empty when lo > hi), since the
// smallest squares of the row fall towards the offset nearest 0 and rise beyond it.
struct CoreRun {
    int lo = 0, hi = -1;
};
CoreRun RowCoreRun(const float* xMinSq, int count, float yMinSq, float zMinSq, float coreSquare) {
    // The row's distances are at least its y and z parts.
    if (!(yMinSq + zMinSq <= coreSquare)) return CoreRun{count, count - 1};
    int lo = 0, hi = count - 1;
    while (lo <= hi && !((xMinSq[lo] + yMinSq) + zMinSq <= coreSquare)) ++lo;
    while (hi >= lo && !((xMinSq[hi] + yMinSq) + zMinSq <= coreSquare)) --hi;
    if (lo > hi) return CoreRun{count, count - 1};
    return CoreRun{lo, hi};
}

// A tube ready to sweep: what the offset cube around each of its axis samples reaches (in sample
// order, samples reaching nothing left out), the slices those reach and its core square.
struct PreparedTube {
    std::vector<OffsetSweep::Reach> reaches;
    uint8_t radiusByte = 0;
    float coreSquare = 0.0f;
    int zFirst = INT_MAX, zLast = INT_MIN;
};

}  // namespace

void DrawTubes(const VolumeView& view, std::span<const TubeRequest> tubes, TubeBoundary boundary) {
    if (view.nz <= 0) return;
    std::vector<PreparedTube> prepared;
    prepared.reserve(tubes.size());
    int zFirst = INT_MAX, zLast = INT_MIN;
    int64_t work = 0;
    for (const TubeRequest& wanted : tubes) {
        if (wanted.radius < 0) continue;
        const std::vector<TubeSample> samples = TubeSamples(wanted.from, wanted.to);
        if (samples.empty()) continue;
        PreparedTube tube;
        tube.radiusByte = static_cast<uint8_t>(wanted.radius);
        tube.coreSquare = CoreSquare(wanted.radius, boundary);
        const OffsetSweep sweep(wanted.radius);
        tube.reaches.reserve(samples.size());
        for (const TubeSample& s : samples) {
            OffsetSweep::Reach reach = sweep.ReachOf(s.point.x, s.point.y, s.point.z, view);
            if (reach.Empty()) continue;
            const OffsetSweep::Axis& az = reach.axis[2];
            tube.zFirst = std::min(tube.zFirst, az.first), tube.zLast = std::max(tube.zLast, az.first + az.count - 1);
            work += static_cast<int64_t>(reach.axis[0].count) * reach.axis[1].count * az.count;
            tube.reaches.push_back(std::move(reach));
        }
        if (tube.reaches.empty()) continue;
        zFirst = std::min(zFirst, tube.zFirst), zLast = std::max(zLast, tube.zLast);
        prepared.push_back(std::move(tube));
    }
    if (prepared.empty()) return;
    // Each thread sweeps one slab of slices, so no two threads write one voxel (nor one slice's
    // record of written voxels). A thread takes its slices one at a time and, within a slice, runs
    // the sleeves of all tubes, then the cores of all tubes, each over its samples in order: every
    // voxel sees the same writes in the same order as on one thread and as sample after sample over
    // the whole grid, while the slice stays in the cache across the samples (a wide tube's samples
    // each reach the whole grid).
    const int slices = zLast - zFirst + 1;
    const int threads = std::min(ThreadsForWork(work), slices);
    const int64_t slab = (slices + threads - 1) / threads;
    ParallelFor(
        slices,
        [&](int64_t begin, int64_t end) {
            // Each row records only its lowest and highest written voxel: the written runs are
            // the same as from recording every voxel.
            auto touchRow = [&](int x0, int lo, int hi, int y, int z) {
                if (lo > hi) return;  // nothing written in this row
                view.Touch(x0 + lo, y, z);
                view.Touch(x0 + hi, y, z);
            };
            // The sleeve of one row of one sample's cube: a voxel that some offset reaches outside
            // the core gets 20. Every voxel outside this sample's core run gets it here; one whose
            // every offset lies inside the core has its smallest distance inside too, so it lies in
            // the core run. A voxel of the core run is left alone: the core pass of this same
            // sample writes 1 over it whatever the sleeves wrote, so it ends as the literal sweep
            // leaves it (and its row's written run is the same as well). A wide tube, whose core
            // covers most of its cube, so writes each voxel once.
            auto sleeveRow = [&](const PreparedTube& tube, int y, int z, int x0, int count, const float* xMinSq,
                                 float yMinSq, float zMinSq) {
                const CoreRun core = RowCoreRun(xMinSq, count, yMinSq, zMinSq, tube.coreSquare);
                int16_t* labels = view.labels + view.Index(x0, y, z);
                std::fill(labels, labels + core.lo, kTubeSleeve);
                std::fill(labels + core.hi + 1, labels + count, kTubeSleeve);
                touchRow(x0, 0, count - 1, y, z);
            };
            // The core of one row: some offset reaching the voxel lies inside it.
            auto coreRow = [&](const PreparedTube& tube, int y, int z, int x0, int count, const float* xMinSq,
                               float yMinSq, float zMinSq) {
                const CoreRun core = RowCoreRun(xMinSq, count, yMinSq, zMinSq, tube.coreSquare);
                if (core.lo > core.hi) return;
                const int64_t start = view.Index(x0, y, z);
                int16_t* labels = view.labels + start;
                float* distance = view.distance + start;
                uint8_t* radius = view.radius + start;
                // Every voxel of the run is core: no test inside the loop. The first tube to reach
                // a voxel gives it its radius; later ones keep the smaller distance. (Both stored
                // values are read whichever is kept and selected without a branch, so the loop
                // runs on vector lanes.)
                const uint8_t radiusByte = tube.radiusByte;
                for (int i = core.lo; i <= core.hi; ++i) {
                    const float dMin = std::sqrt((xMinSq[i] + yMinSq) + zMinSq);
                    const uint8_t stored = radius[i];
                    const float storedDistance = distance[i];
                    const float kept = stored == 0 ? dMin : storedDistance;
                    distance[i] = dMin < kept ? dMin : kept;
                    radius[i] = stored == 0 ? radiusByte : stored;
                    labels[i] = kTubeCore;
                }
                touchRow(x0, core.lo, core.hi, y, z);
            };
            for (int z = zFirst + static_cast<int>(begin); z < zFirst + static_cast<int>(end); ++z)
                for (int pass = 0; pass < 2; ++pass)
                    for (const PreparedTube& tube : prepared) {
                        if (z < tube.zFirst || z > tube.zLast) continue;
                        for (const OffsetSweep::Reach& reach : tube.reaches) {
                            const OffsetSweep::Axis& az = reach.axis[2];
                            const int k = z - az.first;
                            if (k < 0 || k >= az.count) continue;
                            const OffsetSweep::Axis& ax = reach.axis[0];
                            const OffsetSweep::Axis& ay = reach.axis[1];
                            for (int j = 0; j < ay.count; ++j) {
                                if (pass == 0)
                                    sleeveRow(tube, ay.first + j, z, ax.first, ax.count, ax.minSq.data(),
                                              ay.minSq[static_cast<size_t>(j)], az.minSq[static_cast<size_t>(k)]);
                                else
                                    coreRow(tube, ay.first + j, z, ax.first, ax.count, ax.minSq.data(),
                                            ay.minSq[static_cast<size_t>(j)], az.minSq[static_cast<size_t>(k)]);
                            }
                        }
                    }
        },
        slab, nullptr, threads);
}

void DrawTube(const VolumeView& view, IntPoint3 p0, IntPoint3 p1, int radius) {
    const TubeRequest tube{p0, p1, radius};
    DrawTubes(view, std::span<const TubeRequest>(&tube, 1), TubeBoundary::RadiusInCore);
}

bool ArrowWindowEnds(const std::vector<TubeSample>& samples, float tFrom, float tTo, POINT3F& base, POINT3F& tip) {
    bool found = false;
    for (const TubeSample& s : samples) {
        if (s.t < tFrom || s.t > tTo) continue;
        if (!found) base = s.point;
        tip = s.point;
        found = true;
    }
    return found;
}

bool ArrowHeadEnds(const std::vector<TubeSample>& samples, float length, double fraction, POINT3F& base,
                   POINT3F& tip) {
    if (!(length > 0.0f)) return false;
    const double step = 1.0f / length;
    const double tFrom = length * fraction * step, tTo = (length * fraction + 4) * step;
    int inWindow = 0;
    POINT3F first, last;
    for (const TubeSample& s : samples) {
        if (s.t < tFrom || s.t > tTo) continue;
        if (inWindow++ == 0) first = s.point;
        last = s.point;
    }
    if (inWindow < 2) return false;
    base = first, tip = last;
    return true;
}
