#include "arrowheads.h"

#include "offset_sweep.h"
#include "rasterise.h"

#include <algorithm>
#include <cmath>

namespace {

// 45 degrees as the renderers spell it, cosine and sine in single precision (both 0.70710677).
const float kAngle = 0.7853981f;

// Rounds half away from zero.
int RoundAway(float v) { return v > 0.0f ? static_cast<int>(v + 0.5) : static_cast<int>(v - 0.5); }

// Samples t = 0, 1/L, ... while t <= 1 of the barb from the tip along `step`; fn(cx, cy, cz).
template <class Fn>
void ForEachBarbSample(const POINT3F& tip, const BarbStep& step, Fn&& fn) {
    const float length = std::sqrt(static_cast<float>(step.dx * step.dx + step.dy * step.dy + step.dz * step.dz));
    if (!(length > 0.0f)) return;
    const float dt = 1.0f / length;
    for (float t = 0.0f; t <= 1.0f; t += dt)
        fn(tip.x + t * static_cast<float>(step.dx), tip.y + t * static_cast<float>(step.dy),
           tip.z + t * static_cast<float>(step.dz));
}


// Integer offsets -T..T (z outermost) with d = sqrtf(k^2 + j^2 + i^2) < T around the rounded centre.
template <class Fn>
void ForEachIntegerOffset(const VolumeView& view, float cx, float cy, float cz, int thickness, Fn&& fn) {
    const int x0 = RoundAway(cx), y0 = RoundAway(cy), z0 = RoundAway(cz);
    const float t = static_cast<float>(thickness);
    for (int i = -thickness; i <= thickness; ++i)
        for (int j = -thickness; j <= thickness; ++j)
            for (int k = -thickness; k <= thickness; ++k) {
                const float d = std::sqrt(static_cast<float>(k * k + j * j + i * i));
                if (!(d < t)) continue;
                const int x = x0 + k, y = y0 + j, z = z0 + i;
                if (view.Inside(x, y, z)) fn(x, y, z, d);
            }
}

}  // namespace

void ArrowBarbSteps(const POINT3F& base, const POINT3F& tip, bool planeXY, float length, BarbStep steps[2]) {
    const float c = std::cos(kAngle), s = std::sin(kAngle);
    // u points back from the tip; (u1, u2) are its two in-plane components.
    const float u1 = planeXY ? base.x - tip.x : base.y - tip.y;
    const float u2 = planeXY ? base.y - tip.y : base.z - tip.z;
    float first[2], second[2];
    if (planeXY) {
        first[0] = c * u1 + s * u2, first[1] = c * u2 - s * u1;   // turned by -45 degrees
        second[0] = c * u1 - s * u2, second[1] = c * u2 + s * u1;  // turned by +45 degrees
    } else {
        first[0] = c * u1 - s * u2, first[1] = c * u2 + s * u1;   // +45 degrees
        second[0] = c * u1 + s * u2, second[1] = c * u2 - s * u1;  // -45 degrees
    }
    const float* barbs[2] = {second, first};  // the second barb is drawn first
    for (int b = 0; b < 2; ++b) {
        const float* p = barbs[b];
        const float norm = std::sqrt(p[0] * p[0] + p[1] * p[1]);
        const float e1 = static_cast<float>(length * p[0] / (norm + 0.00001));
        const float e2 = static_cast<float>(length * p[1] / (norm + 0.00001));
        // The end is tip + e; the step is the truncated difference end - tip.
        const float end1 = (planeXY ? tip.x : tip.y) + e1;
        const float end2 = (planeXY ? tip.y : tip.z) + e2;
        const int d1 = static_cast<int>(end1 - (planeXY ? tip.x : tip.y));
        const int d2 = static_cast<int>(end2 - (planeXY ? tip.y : tip.z));
        steps[b] = planeXY ? BarbStep{d1, d2, 0} : BarbStep{0, d1, d2};
    }
}

void DrawArrowHeadXY(const VolumeView& view, int thickness, const POINT3F& base, const POINT3F& tip) {
    const int t = std::min(thickness, 4);
    if (t <= 0) return;
    BarbStep steps[2];
    ArrowBarbSteps(base, tip, true, 24.0f, steps);
    OffsetSweep sweep(t);
    // d < T exactly when d^2 is at most the largest float whose correctly rounded root is still
    // below T: the sweep compares squares and takes a root only for the voxels it writes.
    const float limit = static_cast<float>(t);
    float below = limit * limit;
    while (below > 0.0f && std::sqrt(below) >= limit) below = std::nextafter(below, 0.0f);
    for (const BarbStep& step : steps)
        ForEachBarbSample(tip, step, [&](float cx, float cy, float cz) {
            sweep.ForEachRowInSlices(cx, cy, cz, view, 0, view.nz,
                                     [&](int y, int z, int x0, int count, const float* xMinSq, const float*,
                                         float yMinSq, float, float zMinSq, float) {
                                         // The association of ForEachVoxel's dMin; the voxels
                                         // written form one run of the row.
                                         auto square = [&](int i) { return (xMinSq[i] + yMinSq) + zMinSq; };
                                         int lo = 0, hi = count - 1;
                                         while (lo <= hi && !(square(lo) <= below)) ++lo;
                                         while (hi >= lo && !(square(hi) <= below)) --hi;
                                         if (lo > hi) return;
                                         for (int i = lo; i <= hi; ++i)
                                             if (square(i) <= below)
                                                 WriteTubeCoreUnrecorded(view, x0 + i, y, z, std::sqrt(square(i)), t);
                                         view.Touch(x0 + lo, y, z);
                                         view.Touch(x0 + hi, y, z);
                                     });
        });
}

void DrawArrowHeadYZ(const VolumeView& view, int thickness, const POINT3F& base, const POINT3F& tip) {
    const int t = std::min(thickness, 4);
    if (t <= 0) return;
    BarbStep steps[2];
    ArrowBarbSteps(base, tip, false, 24.0f, steps);
    for (const BarbStep& step : steps)
        ForEachBarbSample(tip, step, [&](float cx, float cy, float cz) {
            ForEachIntegerOffset(view, cx, cy, cz, t,
                                 [&](int x, int y, int z, float d) { WriteTubeCore(view, x, y, z, d, t); });
        });
}

void DrawSmallArrowHeadXY(const VolumeView& view, int thickness, const POINT3F& base, const POINT3F& tip) {
    if (thickness <= 0) return;
    BarbStep steps[2];
    ArrowBarbSteps(base, tip, true, 12.0f, steps);
    for (const BarbStep& step : steps)
        ForEachBarbSample(tip, step, [&](float cx, float cy, float cz) {
            ForEachIntegerOffset(view, cx, cy, cz, thickness, [&](int x, int y, int z, float d) {
                const int64_t i = view.Index(x, y, z);
                view.distance[i] = d;
                view.labels[i] = kSmallArrowHead;
                view.Touch(x, y, z);
            });
        });
}
