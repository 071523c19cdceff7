#pragma once
// The literal sub-voxel sweeps, written as the plain loops they are defined by: every 0.1-step offset
// of the cube around every sample. Slow ((20 R + 1)^3 offsets per sample); the tests use them as the
// reference the fast sweeps must equal on small cases.

#include "core/arrowheads.h"
#include "core/rasterise.h"

#include <algorithm>
#include <cmath>
#include <span>

inline void LiteralWriteCore(const VolumeView& v, int x, int y, int z, float d, int radius) {
    if (!v.Inside(x, y, z)) return;
    const int64_t i = v.Index(x, y, z);
    if (v.radius[i] == 0) {
        v.distance[i] = d;
        v.radius[i] = static_cast<uint8_t>(radius);
    } else {
        v.distance[i] = std::min(v.distance[i], d);
    }
    v.labels[i] = 1;
}

// Visits every offset of the 0.1-step cube around (px, py, pz): fn(x, y, z, d).
template <class Fn>
void LiteralOffsetCube(float px, float py, float pz, int radius, Fn&& fn) {
    const float r = static_cast<float>(radius);
    for (float oz = -r; oz <= r; oz += 0.1)
        for (float oy = -r; oy <= r; oy += 0.1)
            for (float ox = -r; ox <= r; ox += 0.1) {
                const float d = std::sqrt(ox * ox + oy * oy + oz * oz);
                fn(static_cast<int>(px + ox + 0.5), static_cast<int>(py + oy + 0.5), static_cast<int>(pz + oz + 0.5),
                   d);
            }
}

inline void LiteralTube(const VolumeView& v, IntPoint3 p0, IntPoint3 p1, int radius) {
    const int dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
    const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
    if (!(length > 0.0f)) return;
    const float r = static_cast<float>(radius);
    for (int sweep = 0; sweep < 2; ++sweep)
        for (float t = 0.0f; t <= 1.0f; t += 1.0f / length) {
            const float px = p0.x + t * dx, py = p0.y + t * dy, pz = p0.z + t * dz;
            LiteralOffsetCube(px, py, pz, radius, [&](int x, int y, int z, float d) {
                if (sweep == 0 && d > r && v.Inside(x, y, z)) v.labels[v.Index(x, y, z)] = 20;
                if (sweep == 1 && d <= r) LiteralWriteCore(v, x, y, z, d, radius);
            });
        }
}

// Several tubes as their definition lays them: the sleeves of all tubes first, then all cores, with
// the radius in the core (d > R sleeve, d <= R core) or in the sleeve (d >= R sleeve, d < R core).
inline void LiteralTubes(const VolumeView& v, std::span<const TubeRequest> tubes, TubeBoundary boundary) {
    for (int sweep = 0; sweep < 2; ++sweep)
        for (const TubeRequest& tube : tubes) {
            const IntPoint3 p0 = tube.from, p1 = tube.to;
            const int dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
            const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
            if (!(length > 0.0f)) continue;
            const float r = static_cast<float>(tube.radius);
            for (float t = 0.0f; t <= 1.0f; t += 1.0f / length) {
                const float px = p0.x + t * dx, py = p0.y + t * dy, pz = p0.z + t * dz;
                LiteralOffsetCube(px, py, pz, tube.radius, [&](int x, int y, int z, float d) {
                    const bool core = boundary == TubeBoundary::RadiusInCore ? d <= r : d < r;
                    if (sweep == 0 && !core && v.Inside(x, y, z)) v.labels[v.Index(x, y, z)] = 20;
                    if (sweep == 1 && core) LiteralWriteCore(v, x, y, z, d, tube.radius);
                });
            }
        }
}

inline void LiteralArrowHeadXY(const VolumeView& v, int thickness, const POINT3F& base, const POINT3F& tip) {
    const int t = std::min(thickness, 4);
    const float tf = static_cast<float>(t);
    BarbStep steps[2];
    ArrowBarbSteps(base, tip, true, 24.0f, steps);
    for (const BarbStep& s : steps) {
        const float length = std::sqrt(static_cast<float>(s.dx * s.dx + s.dy * s.dy));
        if (!(length > 0.0f)) continue;
        for (float u = 0.0f; u <= 1.0f; u += 1.0f / length)
            LiteralOffsetCube(tip.x + u * s.dx, tip.y + u * s.dy, tip.z, t, [&](int x, int y, int z, float d) {
                if (d < tf) LiteralWriteCore(v, x, y, z, d, t);
            });
    }
}
