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

void DrawTube(const VolumeView& view, IntPoint3 p0, IntPoint3 p1, int radius) {
    const std::vector<TubeSample> samples = TubeSamples(p0, p1);
    if (samples.empty() || radius < 0 || view.nz <= 0) return;
    const float r = static_cast<float>(radius);
    const uint8_t radiusByte = static_cast<uint8_t>(radius);
    // sqrtf is correctly rounded and so monotone: sqrtf(s) <= R exactly when s is at most the
    // largest float whose root is still R. Comparing squares saves a root per voxel.
    float withinSquare = r * r;
    while (std::sqrt(std::nextafter(withinSquare, INFINITY)) <= r) withinSquare = std::nextafter(withinSquare, INFINITY);
    // The slices the sweeps can reach: an offset cube spans 2R, and (int)(v + 0.5) adds at most
    // one slice on either side.
    float zMin = samples.front().point.z, zMax = zMin;
    for (const TubeSample& s : samples) zMin = std::min(zMin, s.point.z), zMax = std::max(zMax, s.point.z);
    const int zFirst = std::max(0, static_cast<int>(std::floor(zMin)) - radius - 1);
    const int zLast = std::min(view.nz - 1, static_cast<int>(std::ceil(zMax)) + radius + 1);
    if (zFirst > zLast) return;
    // Each thread sweeps one slab of slices, so no two threads write one voxel (nor one slice's
    // record of written voxels). Within its slab a thread runs both sweeps over all samples in
    // order, so every voxel sees the same writes in the same order as in one sweep after the other
    // on one thread.
    const int slices = zLast - zFirst + 1;
    const int64_t side = 2 * static_cast<int64_t>(radius) + 2;
    const int threads = std::min(ThreadsForWork(static_cast<int64_t>(samples.size()) * side * side * side), slices);
    const int64_t slab = (slices + threads - 1) / threads;
    ParallelFor(
        slices,
        [&](int64_t begin, int64_t end) {
            const int zBegin = zFirst + static_cast<int>(begin), zEnd = zFirst + static_cast<int>(end);
            OffsetSweep sweep(radius);
            // A sample reaches slices within R + 1 of its centre.
            auto reaches = [&](const TubeSample& s) {
                return s.point.z + r + 1.0f >= static_cast<float>(zBegin) &&
                       s.point.z - r - 1.0f <= static_cast<float>(zEnd - 1);
            };
            // Each row records only its lowest and highest written voxel: the written runs are
            // the same as from recording every voxel.
            auto touchRow = [&](int x0, int lo, int hi, int y, int z) {
                if (lo > hi) return;  // nothing written in this row
                view.Touch(x0 + lo, y, z);
                view.Touch(x0 + hi, y, z);
            };
            // First sweep: the sleeve, d > R for some offset (squared: above the largest square
            // whose root is R).
            for (const TubeSample& s : samples) {
                if (!reaches(s)) continue;
                sweep.ForEachRowInSlices(
                    s.point.x, s.point.y, s.point.z, view, zBegin, zEnd,
                    [&](int y, int z, int x0, int count, const float*, const float* xMaxSq, float, float yMaxSq, float,
                        float zMaxSq) {
                        int16_t* row = view.labels + view.Index(x0, y, z);
                        int lo = INT_MAX, hi = INT_MIN;
                        for (int i = 0; i < count; ++i) {
                            if (!((xMaxSq[i] + yMaxSq) + zMaxSq > withinSquare)) continue;
                            row[i] = kTubeSleeve;
                            lo = std::min(lo, i), hi = std::max(hi, i);
                        }
                        touchRow(x0, lo, hi, y, z);
                    });
            }
            // Second sweep: the core, after the whole sleeve: d <= R for some offset.
            for (const TubeSample& s : samples) {
                if (!reaches(s)) continue;
                sweep.ForEachRowInSlices(
                    s.point.x, s.point.y, s.point.z, view, zBegin, zEnd,
                    [&](int y, int z, int x0, int count, const float* xMinSq, const float*, float yMinSq, float,
                        float zMinSq, float) {
                        const int64_t start = view.Index(x0, y, z);
                        int lo = INT_MAX, hi = INT_MIN;
                        for (int i = 0; i < count; ++i) {
                            const float square = (xMinSq[i] + yMinSq) + zMinSq;
                            if (!(square <= withinSquare)) continue;
                            const float dMin = std::sqrt(square);
                            const int64_t v = start + i;
                            if (view.radius[v] == 0) {
                                view.distance[v] = dMin;
                                view.radius[v] = radiusByte;
                            } else {
                                view.distance[v] = std::min(view.distance[v], dMin);
                            }
                            view.labels[v] = kTubeCore;
                            lo = std::min(lo, i), hi = std::max(hi, i);
                        }
                        touchRow(x0, lo, hi, y, z);
                    });
            }
        },
        slab, nullptr, threads);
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
