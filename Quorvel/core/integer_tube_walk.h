#pragma once
// The integer-offset walk some tubes are drawn with: each sample of the tube's axis is rounded to a
// voxel, halves away from zero, and the voxels at integer offsets -R..R on each axis around it are
// visited with their single-precision distance from it. Voxels outside the grid are skipped.

#include "quorvel/image_records.h"
#include "render_volumes.h"

#include <algorithm>
#include <climits>
#include <cmath>

// A coordinate rounded to the nearest integer, halves away from zero: (int)(p + 0.5) above 0,
// otherwise (int)(p - 0.5).
inline int RoundHalfAway(float p) { return p > 0.0f ? static_cast<int>(p + 0.5) : static_cast<int>(p - 0.5); }

// Calls fn(x, y, z, d) for every integer offset (ox, oy, oz) in -radius..radius (oz outermost, then
// oy, then ox) around the rounded sample whose voxel lies in the view's grid and in slices
// zBegin <= z < zEnd, with d = sqrtf(ox^2 + oy^2 + oz^2).
template <class Fn>
void ForEachIntegerOffset(const VolumeView& view, const POINT3F& sample, int radius, Fn&& fn, int zBegin = 0,
                          int zEnd = INT_MAX) {
    const int cx = RoundHalfAway(sample.x), cy = RoundHalfAway(sample.y), cz = RoundHalfAway(sample.z);
    const int ozFirst = std::max(-radius, std::max(zBegin, 0) - cz);
    const int ozLast = std::min(radius, std::min(zEnd, view.nz) - 1 - cz);
    for (int oz = ozFirst; oz <= ozLast; ++oz)
        for (int oy = -radius; oy <= radius; ++oy)
            for (int ox = -radius; ox <= radius; ++ox) {
                const int x = cx + ox, y = cy + oy, z = cz + oz;
                if (!view.Inside(x, y, z)) continue;
                fn(x, y, z, std::sqrt(static_cast<float>(ox * ox + oy * oy + oz * oz)));
            }
}
