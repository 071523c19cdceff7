/*
 * Turns one seed region's row of weights into labelled tubes, arrowheads and balls in a shared
 * volume, and blends the picture cast from it with the template. A row of the member table, looked
 * up by name, steers each step: its sign selects the weights, its window and barb rule shape the
 * arrowheads, and its merge rule governs the blending. The scene has to be laid before it is cast,
 * and the merge works on the finished picture. Scene and legend apply the same sign and place
 * tests, so they agree on the regions shown.
 */
#include "seed_connections/region_connection_scene.h"

#include "core/arrowheads.h"
#include "core/rasterise.h"
#include "frame/qz_3dreconstruct.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Object = QZ_3DReconstruct;
using Side = ConnectionSide;
constexpr LinkSign kPos = LinkSign::Positive;
constexpr LinkSign kNeg = LinkSign::Negative;
// Output views: the arrowhead's base at 65 % of the tube, its tip 4 voxels further from the seed.
// Input views: the tip at half the tube, the barbs opening towards the partner.
constexpr double kOutputWindow = 0.65, kInputWindow = 0.5;

// Rows are found by name alone, so their order is free. RenderRegionConnections dereferences the
// lookup's result directly, so every name passed through REGION_CONNECTION_VIEW needs a row here.
const RegionConnectionMember kMembers[] = {
    // From above and below (barbs in the x-y plane).
    {"BAEConnSupViewPos", Side::Above, kPos, kOutputWindow, true, BarbRule::UpToTwelve, &Object::ShadeConnCell,
     TemplateMerge::DarkChannel},
    {"BAEConnSupViewNeg", Side::Above, kNeg, kOutputWindow, true, BarbRule::NoThreshold, &Object::ShadeNegativeCell,
     TemplateMerge::AllDark},
    {"InputBAEConnSupViewPos", Side::Above, kPos, kInputWindow, false, BarbRule::TubeRule, &Object::ShadeConnCell,
     TemplateMerge::DarkChannel},
    {"InputBAEConnSupViewNeg", Side::Above, kNeg, kInputWindow, false, BarbRule::TubeRule,
     &Object::ShadeNegativeCell, TemplateMerge::AllDark},
    {"BAEConnInfViewPos", Side::Below, kPos, kOutputWindow, true, BarbRule::UpToTwelve, &Object::ShadeConnCell,
     TemplateMerge::DarkChannel},
    {"BAEConnInfViewNeg", Side::Below, kNeg, kOutputWindow, true, BarbRule::NoThreshold, &Object::ShadeNegativeCell,
     TemplateMerge::AllDark},
    {"InputBAEConnInfViewPos", Side::Below, kPos, kInputWindow, false, BarbRule::TubeRule, &Object::ShadeConnCell,
     TemplateMerge::DarkChannel},
    {"InputBAEConnInfViewNeg", Side::Below, kNeg, kInputWindow, false, BarbRule::TubeRule,
     &Object::ShadeNegativeCell, TemplateMerge::AllDark},
    // From the sides (barbs in the y-z plane; the output views have no threshold at 12).
    {"BAEConnHighXViewPos", Side::HighX, kPos, kOutputWindow, true, BarbRule::NoThreshold, &Object::ShadeConnCell,
     TemplateMerge::DarkChannel},
    {"BAEConnHighXViewNeg", Side::HighX, kNeg, kOutputWindow, true, BarbRule::NoThreshold,
     &Object::ShadeNegativeCell, TemplateMerge::AllDark},
    {"InputBAEConnHighXViewPos", Side::HighX, kPos, kInputWindow, false, BarbRule::TubeRule, &Object::ShadeConnCell,
     TemplateMerge::DarkChannel},
    {"InputBAEConnHighXViewNeg", Side::HighX, kNeg, kInputWindow, false, BarbRule::TubeRule,
     &Object::ShadeNegativeCell, TemplateMerge::AllDark},
    {"BAEConnLowXViewPos", Side::LowX, kPos, kOutputWindow, true, BarbRule::NoThreshold, &Object::ShadeConnCell,
     TemplateMerge::DarkChannel},
    {"BAEConnLowXViewNeg", Side::LowX, kNeg, kOutputWindow, true, BarbRule::NoThreshold, &Object::ShadeNegativeCell,
     TemplateMerge::AllDark},
    {"InputBAEConnLowXViewPos", Side::LowX, kPos, kInputWindow, false, BarbRule::TubeRule, &Object::ShadeConnCell,
     TemplateMerge::DarkChannel},
    {"InputBAEConnLowXViewNeg", Side::LowX, kNeg, kInputWindow, false, BarbRule::TubeRule,
     &Object::ShadeNegativeCell, TemplateMerge::AllDark},
};

// trunc(2 a + 0.5), or trunc(2 (a / 10) + 0.5) for the large weights, in double as the constants
// are; capped at 255 before the conversion, so no weight overflows it.
int HalfRounded(double twice) { return static_cast<int>(std::min(twice + 0.5, 255.0)); }

}  // namespace

// The result points into the static table: it stays valid for the whole run and is not the
// caller's to free.
const RegionConnectionMember* FindRegionConnectionMember(const char* name) {
    for (const RegionConnectionMember& member : kMembers)
        if (std::strcmp(member.name, name) == 0) return &member;
    return nullptr;
}

// Expects a magnitude, not a signed weight. The cap of 255 matters only on the divided branch,
// from 1272.5 on, since the other branch ends at 24.
int ConnectionTubeRadius(float magnitude) {
    return magnitude < 12.0f ? HalfRounded(2.0 * magnitude) : HalfRounded(2.0 * (magnitude / 10.0));
}

int ConnectionBarbThickness(float magnitude, BarbRule rule) {
    switch (rule) {
    case BarbRule::TubeRule: return ConnectionTubeRadius(magnitude);
    case BarbRule::UpToTwelve:
        return magnitude <= 12.0f ? HalfRounded(2.0 * magnitude) : HalfRounded(2.0 * (magnitude / 10.0));
    // A magnitude of 30 asks for 60 here, where the other two rules ask for 6.
    case BarbRule::NoThreshold: return HalfRounded(2.0 * magnitude);
    }
    return 0;
}

VoxelBox LayRegionConnections(const VolumeView& view, const RegionConnectionMember& member, int seed,
                              std::span<const float> weights, const RegionPlaces& places) {
    const int n = static_cast<int>(weights.size());
    // Weights count from 0 and regions from 1, hence j + 1. Tubes and partner balls share this
    // test, but tubes also need a place for the seed; without one, partners still get their balls.
    auto drawn = [&](int j) { return HasSign(weights[static_cast<size_t>(j)], member.sign) && places.Has(j + 1); };

    // Tubes: every sleeve, then every core. The seed's own entry has coinciding ends and lays none.
    struct Connection {
        TubeRequest tube;
        // Kept beside the tube because the barb rule may differ from the radius rule: a magnitude
        // of 12 gives radius 2, yet UpToTwelve asks for 24.
        float magnitude;
    };
    std::vector<Connection> connections;
    if (places.Has(seed))
        for (int j = 0; j < n; ++j)
            if (drawn(j)) {
                const float magnitude = std::fabs(weights[static_cast<size_t>(j)]);
                connections.push_back(
                    {TubeRequest{places.At(seed), places.At(j + 1), ConnectionTubeRadius(magnitude)}, magnitude});
            }
    std::vector<TubeRequest> tubes;
    tubes.reserve(connections.size());
    for (const Connection& c : connections) tubes.push_back(c.tube);
    // All tubes go in one call, so that no later sleeve is laid over an earlier core.
    DrawTubes(view, tubes, TubeBoundary::RadiusInSleeve);

    // Arrowheads, in ascending region number.
    for (const Connection& c : connections) {
        const std::vector<TubeSample> samples = TubeSamples(c.tube.from, c.tube.to);
        const int dx = c.tube.to.x - c.tube.from.x, dy = c.tube.to.y - c.tube.from.y,
                  dz = c.tube.to.z - c.tube.from.z;
        const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
        POINT3F first, last;
        // Only the arrowhead is skipped; its tube is already in the volume.
        if (!ArrowHeadEnds(samples, length, member.windowStart, first, last)) continue;
        // On a tube 100 voxels long, an output window runs from about 65 to 69 with the tip near
        // 69; an input window runs from about 50 to 54 with the tip near 50.
        const POINT3F& base = member.tipAtWindowEnd ? first : last;
        const POINT3F& tip = member.tipAtWindowEnd ? last : first;
        const int thickness = ConnectionBarbThickness(c.magnitude, member.barbs);
        // The barbs lie in the plane across the viewing rays, so the arrowhead is seen flat rather
        // than edge-on.
        if (member.side == ConnectionSide::Above || member.side == ConnectionSide::Below)
            DrawArrowHeadXY(view, thickness, base, tip);
        else
            DrawArrowHeadYZ(view, thickness, base, tip);
    }

    // Balls last: each relabels its whole cube, the seed's first, a later partner's over an
    // earlier one's.
    VoxelBox cubes;
    auto ball = [&](int region, int radius) {
        const IntPoint3 c = places.At(region);
        DrawRegionBall(view, c, radius, region);
        VoxelBox cube;
        // Clamped to the grid, since the box later bounds the cells visited: a centre at x = 5
        // with radius 15 gives 0 to 20.
        cube.lo[0] = std::max(c.x - radius, 0), cube.hi[0] = std::min(c.x + radius, view.nx - 1);
        cube.lo[1] = std::max(c.y - radius, 0), cube.hi[1] = std::min(c.y + radius, view.ny - 1);
        cube.lo[2] = std::max(c.z - radius, 0), cube.hi[2] = std::min(c.z + radius, view.nz - 1);
        cubes.AddBox(cube);
    };
    if (places.Has(seed)) ball(seed, kSeedBallRadius);
    // The seed's own entry is left out, or a weight there would lay a smaller partner ball over
    // the seed's.
    for (int j = 0; j < n; ++j)
        if (j != seed - 1 && drawn(j)) ball(j + 1, kPartnerBallRadius);
    return cubes;
}

std::vector<int> LegendRegions(const RegionConnectionMember& member, int seed, std::span<const float> weights,
                               const RegionPlaces& places) {
    std::vector<int> regions;
    for (size_t j = 0; j < weights.size(); ++j) {
        const int region = static_cast<int>(j) + 1;
        if (HasSign(weights[j], member.sign) && places.Has(region)) regions.push_back(region);
    }
    // A seed whose own entry carries the sign is listed twice: seed 3 with matching weights at
    // regions 1 and 3 gives 1, 3, 3.
    if (places.Has(seed)) regions.push_back(seed);
    return regions;
}

// Works in place and touches only the brain view's columns and rows, so the legend to the right
// keeps its pixels. Alpha is left as it was under both rules.
void MergeSceneWithTemplate(RGBACOLOR* image, const RGBACOLOR* templ, int width, int columns, int rows,
                            TemplateMerge merge) {
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            // The stride is the full picture width, not the number of columns.
            const int64_t i = static_cast<int64_t>(y) * width + x;
            RGBACOLOR& p = image[i];
            const RGBACOLOR& t = templ[i];
            // The threshold is the double 0.1, as the constants enter.
            if (merge == TemplateMerge::DarkChannel) {
                // One dark channel is enough, so a fully painted warm pixel is dimmed too: (1,
                // 0.5, 0) over a template of 0.4 becomes (0.5, 0.45, 0.4).
                if (!(p.r < 0.1 || p.g < 0.1 || p.b < 0.1)) continue;
                p.r = static_cast<float>(0.1 * p.r + t.r);
                p.g = static_cast<float>(0.1 * p.g + t.g);
                p.b = static_cast<float>(0.1 * p.b + t.b);
            } else {
                // A cool pixel such as (0, 0.5, 1) has bright channels and stays unchanged.
                if (!(p.r < 0.1 && p.g < 0.1 && p.b < 0.1)) continue;
                p.r += t.r, p.g += t.g, p.b += t.b;
            }
        }
}
