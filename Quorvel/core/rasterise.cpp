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

// A tube ready to sweep: its samples, the slices its offset cubes can reach and its core square.
struct PreparedTube {
    std::vector<TubeSample> samples;
    int radius = 0;
    uint8_t radiusByte = 0;
    float coreSquare = 0.0f;
    int zFirst = 0, zLast = -1;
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
        PreparedTube tube;
        tube.samples = TubeSamples(wanted.from, wanted.to);
        if (tube.samples.empty()) continue;
        tube.radius = wanted.radius;
        tube.radiusByte = static_cast<uint8_t>(wanted.radius);
        tube.coreSquare = CoreSquare(wanted.radius, boundary);
        // The slices the sweeps can reach: an offset cube spans 2R, and (int)(v + 0.5) adds at
        // most one slice on either side.
        float zMin = tube.samples.front().point.z, zMax = zMin;
        for (const TubeSample& s : tube.samples) zMin = std::min(zMin, s.point.z), zMax = std::max(zMax, s.point.z);
        tube.zFirst = std::max(0, static_cast<int>(std::floor(zMin)) - wanted.radius - 1);
        tube.zLast = std::min(view.nz - 1, static_cast<int>(std::ceil(zMax)) + wanted.radius + 1);
        if (tube.zFirst > tube.zLast) continue;
        zFirst = std::min(zFirst, tube.zFirst), zLast = std::max(zLast, tube.zLast);
        const int64_t side = 2 * static_cast<int64_t>(wanted.radius) + 2;
        work += static_cast<int64_t>(tube.samples.size()) * side * side * side;
        prepared.push_back(std::move(tube));
    }
    if (prepared.empty()) return;
    // Each thread sweeps one slab of slices, so no two threads write one voxel (nor one slice's
    // record of written voxels). Within its slab a thread runs the sleeves of all tubes, then the
    // cores of all tubes, each over its samples in order, so every voxel sees the same writes in
    // the same order as on one thread.
    const int slices = zLast - zFirst + 1;
    const int threads = std::min(ThreadsForWork(work), slices);
    const int64_t slab = (slices + threads - 1) / threads;
    ParallelFor(
        slices,
        [&](int64_t begin, int64_t end) {
            const int zBegin = zFirst + static_cast<int>(begin), zEnd = zFirst + static_cast<int>(end);
            // Each row records only its lowest and highest written voxel: the written runs are
            // the same as from recording every voxel.
            auto touchRow = [&](int x0, int lo, int hi, int y, int z) {
                if (lo > hi) return;  // nothing written in this row
                view.Touch(x0 + lo, y, z);
                view.Touch(x0 + hi, y, z);
            };
            for (int pass = 0; pass < 2; ++pass) {
                for (const PreparedTube& tube : prepared) {
                    if (tube.zLast < zBegin || tube.zFirst >= zEnd) continue;
                    OffsetSweep sweep(tube.radius);
                    const float r = static_cast<float>(tube.radius);
                    const float coreSquare = tube.coreSquare;
                    for (const TubeSample& s : tube.samples) {
                        // A sample reaches slices within R + 1 of its centre.
                        if (s.point.z + r + 1.0f < static_cast<float>(zBegin) ||
                            s.point.z - r - 1.0f > static_cast<float>(zEnd - 1))
                            continue;
                        if (pass == 0) {
                            // The sleeve: a voxel that some offset reaches outside the core gets
                            // 20. Every voxel of the offset cube gets it here: one whose every
                            // offset lies inside the core has its smallest distance inside too,
                            // so the core pass writes 1 over it, and it ends as the literal sweep
                            // leaves it (its row's written run is the same as well).
                            sweep.ForEachRowInSlices(
                                s.point.x, s.point.y, s.point.z, view, zBegin, zEnd,
                                [&](int y, int z, int x0, int count, const float*, const float*, float, float, float,
                                    float) {
                                    std::fill_n(view.labels + view.Index(x0, y, z), count, kTubeSleeve);
                                    touchRow(x0, 0, count - 1, y, z);
                                });
                            continue;
                        }
                        // The core: some offset reaching the voxel lies inside it.
                        sweep.ForEachRowInSlices(
                            s.point.x, s.point.y, s.point.z, view, zBegin, zEnd,
                            [&](int y, int z, int x0, int count, const float* xMinSq, const float*, float yMinSq,
                                float, float zMinSq, float) {
                                // The row's distances are at least its y and z parts.
                                if (!(yMinSq + zMinSq <= coreSquare)) return;
                                const int64_t start = view.Index(x0, y, z);
                                int16_t* labels = view.labels + start;
                                float* distance = view.distance + start;
                                uint8_t* radius = view.radius + start;
                                const float yz = yMinSq;
                                // The core voxels of the row form one run: the smallest squares
                                // fall towards the offset nearest 0 and rise beyond it.
                                int lo = 0, hi = count - 1;
                                while (lo <= hi && !((xMinSq[lo] + yz) + zMinSq <= coreSquare)) ++lo;
                                while (hi >= lo && !((xMinSq[hi] + yz) + zMinSq <= coreSquare)) --hi;
                                for (int i = lo; i <= hi; ++i) {
                                    const float square = (xMinSq[i] + yz) + zMinSq;
                                    if (!(square <= coreSquare)) continue;
                                    const float dMin = std::sqrt(square);
                                    // The first tube to reach a voxel gives it its radius; later
                                    // ones keep the smaller distance.
                                    const bool fresh = radius[i] == 0;
                                    distance[i] = fresh ? dMin : std::min(distance[i], dMin);
                                    radius[i] = fresh ? tube.radiusByte : radius[i];
                                    labels[i] = kTubeCore;
                                }
                                touchRow(x0, lo, hi, y, z);
                            });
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
