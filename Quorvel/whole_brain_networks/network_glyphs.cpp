/*
 * Reads links and node values from the table and turns them into tube and ball sizes, then lays
 * one region's links into the caller's work volumes. A first pass gathers the row's links and
 * draws their tubes together; a second adds arrowheads, so no tube of the row is drawn over a
 * head.
 */
#include "whole_brain_networks/network_glyphs.h"

#include "core/arrowheads.h"

#include <algorithm>
#include <cmath>

// Zero and NaN fail both comparisons, so such an entry is a link for neither sign.
bool HasSign(float weight, LinkSign sign) { return sign == LinkSign::Positive ? weight > 0.0f : weight < 0.0f; }

int LinkTubeRadius(float weight, LinkSign sign) {
    // In double, as the sum of a float and the constant 1.5 is: a weight just below 0.5 stays below 2.
    const double r = sign == LinkSign::Positive ? weight + 1.5 : 1.5 - weight;
    // Capping before the cast keeps a huge weight from overflowing int; 2.4 gives 3.9, hence
    // radius 3.
    return static_cast<int>(std::min(r, 255.0));
}

int NodeBallRadius(float value, int largest) {
    const float v = std::fabs(value);
    if (!(v > 0.0f)) return -1;  // 0, or not a number
    // A value of 0.3 gives radius 0, which is still a ball, unlike -1.
    return static_cast<int>(std::min(2.0f * v, static_cast<float>(largest)));
}

int LayConnectionTubes(const VolumeView& view, int row, LinkSign sign, const RegionPlaces& places,
                       std::span<const float> table, int n, ArrowPlane plane) {
    const int from = row + 1;
    if (!places.Has(from)) return 0;
    std::vector<TubeRequest> tubes;
    const float* weights = table.data() + static_cast<size_t>(row) * static_cast<size_t>(n);
    // Column j stands for region j + 1; the row's last two columns are never read, and n below 3
    // gives no links.
    for (int j = 0; j <= n - 3; ++j) {
        const float w = weights[j];
        if (!HasSign(w, sign) || !places.Has(j + 1)) continue;
        tubes.push_back(TubeRequest{places.At(from), places.At(j + 1), LinkTubeRadius(w, sign)});
    }
    DrawTubes(view, tubes, TubeBoundary::RadiusInCore);
    for (const TubeRequest& tube : tubes) {
        const std::vector<TubeSample> samples = TubeSamples(tube.from, tube.to);
        const int dx = tube.to.x - tube.from.x, dy = tube.to.y - tube.from.y, dz = tube.to.z - tube.from.z;
        const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
        POINT3F base, tip;
        if (!ArrowHeadEnds(samples, length, 0.65, base, tip)) continue;
        if (plane == ArrowPlane::XY)
            DrawArrowHeadXY(view, tube.radius, base, tip);
        else
            DrawArrowHeadYZ(view, tube.radius, base, tip);
    }
    return static_cast<int>(tubes.size());
}
