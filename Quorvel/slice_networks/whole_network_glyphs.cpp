/*
 * Writes the tubes, arrowheads and balls for one row of a network matrix into the scene's work
 * volumes, which the callers then cast into images. Each entry point starts from cleared volumes,
 * so a layer must be cast before the next one is laid. Later writes cover earlier ones: tubes go
 * first, then arrowheads, and balls last. In the tube loops column k of a row stands for region k
 * + 1, and column 0 gives no tube.
 */
#include "slice_networks/whole_network_glyphs.h"

#include "core/arrowheads.h"
#include "core/integer_tube_walk.h"
#include "core/rasterise.h"
#include "core/thread_budget.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One connection of a region layer: from the region's centre to its partner's, radius
// (int)(w + 0.5) (at most 255, the radius byte), with the samples of its axis.
struct LayerTube {
    IntPoint3 from, to;
    int radius = 0;
    float length = 0.0f;
    std::vector<TubeSample> samples;
};

LayerTube MakeLayerTube(IntPoint3 from, IntPoint3 to, float weight) {
    LayerTube tube;
    tube.from = from, tube.to = to;
    // The cap applies before the cast, so a huge weight cannot overflow the int. A weight of 2.4
    // gives 2, 2.5 gives 3 and 0.3 gives 0.
    tube.radius = static_cast<int>(std::min(weight + 0.5, 255.0));
    const int dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    tube.length = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
    tube.samples = TubeSamples(from, to);
    return tube;
}

// A layer's balls: the region's own ball and its partners' balls over it.
struct LayerBall {
    IntPoint3 centre;
    int radius = 0;
    int region = 0;
};

// Lays an incoming region layer into the cleared volumes: all sleeves, all cores, the arrowheads
// (window from 50 % of the way to 4 voxels beyond, tip at its first sample, the barbs opening toward
// the partner), then the balls.
void LayIncomingGlyphs(NetworkScene& scene, const std::vector<LayerTube>& tubes,
                       const std::vector<LayerBall>& balls) {
    const VolumeView view = scene.ClearedVolumes().View();
    // The walks on all cores, each thread on a slab of slices of its own: every voxel sees the
    // same writes in the same order as on one thread, and no two threads record one slice.
    int64_t work = 0;
    for (const LayerTube& tube : tubes) {
        const int64_t side = 2 * static_cast<int64_t>(tube.radius) + 1;
        work += static_cast<int64_t>(tube.samples.size()) * side * side * side;
    }
    // There are never more threads than slices, and the slab size is rounded up so that the slabs
    // cover the whole depth: 181 slices on 4 threads give 184 / 4 = 46, so slabs of 46, 46, 46 and
    // 43.
    const int threads = std::min(ThreadsForWork(work), std::max(view.nz, 1));
    const int64_t slab = (view.nz + threads - 1) / threads;
    ParallelFor(view.nz, [&](int64_t begin, int64_t end) {
        const int zBegin = static_cast<int>(begin), zEnd = static_cast<int>(end);
        // Within a slab the sleeves of all tubes come before any core, so no tube's sleeve can
        // cover another's core. A tube of radius 0 has only the offset at distance 0, which passes
        // neither test, and leaves no voxels here.
        for (const LayerTube& tube : tubes) {
            const float r = static_cast<float>(tube.radius);
            for (const TubeSample& s : tube.samples)
                ForEachIntegerOffset(view, s.point, tube.radius, [&](int x, int y, int z, float d) {
                    if (!(d > r)) return;
                    view.labels[view.Index(x, y, z)] = kTubeSleeve;
                    view.Touch(x, y, z);
                }, zBegin, zEnd);
        }
        for (const LayerTube& tube : tubes) {
            const float r = static_cast<float>(tube.radius);
            for (const TubeSample& s : tube.samples)
                ForEachIntegerOffset(view, s.point, tube.radius, [&](int x, int y, int z, float d) {
                    if (d < r) WriteTubeCore(view, x, y, z, d, tube.radius);
                }, zBegin, zEnd);
        }
    }, slab, nullptr, threads);
    for (const LayerTube& tube : tubes) {
        POINT3F first, last;
        // A window with fewer than two samples gives no direction: no arrowhead.
        if (!ArrowHeadEnds(tube.samples, tube.length, 0.5, first, last)) continue;
        // The ends go in swapped compared with the outgoing routines: the window's last sample is
        // the base and its first the tip, which turns the head back toward region m.
        DrawArrowHeadXY(view, tube.radius, last, first);
    }
    for (const LayerBall& ball : balls) DrawRegionBall(view, ball.centre, ball.radius, ball.region, false);
}

}  // namespace

void LayOutgoingTubes(NetworkScene& scene, int region) {
    // Clearing comes before the centre test, so a region without a centre leaves empty volumes and
    // not the previous region's tubes.
    const VolumeView view = scene.ClearedVolumes().View();
    if (!scene.HasCentre(region)) return;
    std::vector<TubeRequest> tubes;
    for (int k = 1; k < scene.Regions(); ++k) {
        const float w = scene.Entry(region - 1, k);
        // The negated test also drops a NaN entry, which w <= 0 would let through.
        if (!(w > 0.0f) || !scene.HasCentre(k + 1)) continue;
        tubes.push_back(TubeRequest{scene.Centre(region), scene.Centre(k + 1), WholeNetworkTubeRadius(w)});
    }
    DrawTubes(view, tubes, TubeBoundary::RadiusInCore);
    for (const TubeRequest& tube : tubes) {
        const std::vector<TubeSample> samples = TubeSamples(tube.from, tube.to);
        const int dx = tube.to.x - tube.from.x, dy = tube.to.y - tube.from.y, dz = tube.to.z - tube.from.z;
        const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
        POINT3F base, tip;
        if (ArrowHeadEnds(samples, length, 0.65, base, tip)) DrawArrowHeadXY(view, tube.radius, base, tip);
    }
}

void LayNodeBall(NetworkScene& scene, int region, int column) {
    const VolumeView view = scene.ClearedVolumes().View();
    // The entry is read before the centre is tested, so region must already lie in 1 to n and
    // column in 0 to n - 1.
    const float v = scene.Entry(region - 1, column);
    if (!(v > 0.0f) || !scene.HasCentre(region)) return;
    DrawRegionBall(view, scene.Centre(region), WholeNetworkBallRadius(v, kLargestNetworkBall), region, true);
}

void LayIncomingLayer(NetworkScene& scene, int m, int firstColumn) {
    std::vector<LayerTube> tubes;
    std::vector<LayerBall> balls;
    // Without a centre both lists stay empty, but LayIncomingGlyphs still runs, since it is what
    // clears the volumes.
    if (scene.HasCentre(m)) {
        for (int k = 1; k < scene.Regions(); ++k) {
            const float w = scene.Entry(m - 1, k);
            if (!(w > 0.0f) || !scene.HasCentre(k + 1)) continue;
            tubes.push_back(MakeLayerTube(scene.Centre(m), scene.Centre(k + 1), w));
        }
        balls.push_back({scene.Centre(m), WholeNetworkBallRadius(scene.Entry(m - 1, firstColumn), kLargestNetworkBall), m});
        for (int k = 1; k < scene.Regions(); ++k) {
            const float w = scene.Entry(m - 1, k);
            if (!(w > 0.0f) || !scene.HasCentre(k + 1)) continue;
            balls.push_back({scene.Centre(k + 1), WholeNetworkBallRadius(w, kLargestNetworkBall), k + 1});
        }
    }
    LayIncomingGlyphs(scene, tubes, balls);
}

void LayOutgoingLayerAsy(NetworkScene& scene, int m, int firstColumn) {
    const VolumeView view = scene.ClearedVolumes().View();
    if (!scene.HasCentre(m)) return;
    const int n = scene.Regions();
    std::vector<LayerTube> tubes;
    for (int k = 1; k < n; ++k) {
        const float w = scene.Entry(m - 1, k);
        if (!(w > 0.0f) || !scene.HasCentre(k + 1)) continue;
        LayerTube tube = MakeLayerTube(scene.Centre(m), scene.Centre(k + 1), w);
        // Both guards protect the step below: radius 0 makes it 0, so t would never advance, and
        // length 0, as for region m's own column, makes its divisor 0.
        if (tube.radius == 0 || !(tube.length > 0.0f)) continue;
        const float r = static_cast<float>(tube.radius);
        std::vector<float> offsets;
        // This gives about 20 r + 1 offsets per axis, so the nested loops below grow with the cube
        // of the radius: about 61 values per axis for radius 3.
        for (float v = -r; v <= r; v += 0.1) offsets.push_back(v);
        // The step is a fraction of the axis: radius 3 on a length of 60 gives 6 / 60 = 0.1,
        // samples 6 voxels apart.
        const float step = static_cast<float>(2 * tube.radius) / tube.length;
        const int dx = tube.to.x - tube.from.x, dy = tube.to.y - tube.from.y, dz = tube.to.z - tube.from.z;
        for (float t = 0.0f; t <= 1.0f; t += step) {
            const int sx = RoundHalfAway(static_cast<float>(tube.from.x) + t * static_cast<float>(dx));
            const int sy = RoundHalfAway(static_cast<float>(tube.from.y) + t * static_cast<float>(dy));
            const int sz = RoundHalfAway(static_cast<float>(tube.from.z) + t * static_cast<float>(dz));
            for (const float a : offsets)
                for (const float b : offsets)
                    for (const float e : offsets) {
                        // The cast truncates, so around sx = 10 an offset of -0.3 gives 9.7 and
                        // lands in voxel 9, while 0.9 gives 10.9 and stays in voxel 10; many
                        // offsets share one voxel.
                        const int x = static_cast<int>(static_cast<float>(sx) + e);
                        const int y = static_cast<int>(static_cast<float>(sy) + b);
                        const int z = static_cast<int>(static_cast<float>(sz) + a);
                        if (!view.Inside(x, y, z)) continue;
                        const float d = std::sqrt(a * a + b * b + e * e);
                        WriteTubeCore(view, x, y, z, d, tube.radius);
                        if (d > r) view.labels[view.Index(x, y, z)] = kTubeSleeve;
                    }
        }
        tubes.push_back(std::move(tube));
    }
    for (const LayerTube& tube : tubes) {
        POINT3F first, last;
        if (ArrowHeadEnds(tube.samples, tube.length, 0.65, first, last)) DrawArrowHeadXY(view, tube.radius, first, last);
    }
    DrawRegionBall(view, scene.Centre(m), WholeNetworkBallRadius(scene.Entry(m - 1, firstColumn), kLargestNetworkBall),
                   m, false);
    // The bound keeps firstColumn + k inside the row: with n = 5 and firstColumn = 2 only k = 1
    // and 2 run. Region m itself (k == m - 1) already has its ball.
    for (int k = 1; firstColumn + k < n; ++k) {
        const float w = scene.Entry(m - 1, firstColumn + k);
        if (k == m - 1 || !(w > 0.0f) || !scene.HasCentre(k + 1)) continue;
        DrawRegionBall(view, scene.Centre(k + 1), WholeNetworkBallRadius(w, kLargestNetworkBall), k + 1, false);
    }
}
