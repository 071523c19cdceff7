// The region pair views: one connection of fixed weight between two given regions A and B (numbers
// a and b) over the template seen from above, in the six-area view's frame. Nothing in the program
// calls them.
//
//   PairSViewBARayCasting       a tube of radius 5 from A's centre to B's, a ball of radius 7 at
//                               each end, and a legend panel with a ball at b's slot and one at
//                               a's. The tube is shaded after the balls with the plain tube
//                               shader, as the region connection views shade theirs; it has no
//                               arrowhead.
//   InputPairSViewBARayCasting  a cool tube of radius 4 with an arrowhead at its middle pointing at
//                               A, a ball of radius 20 at A and one of 12 at B, and a key 30 columns
//                               right of the brain that repeats the two balls without the tube.
//
// Ball B, and its legend ball or key ball, carry the labels and so the colours of region a + 1, not
// of b: the views have always drawn them so.
//
// Both tubes are walked with integer offsets around each axis sample rounded half away from zero:
// all sleeves (beyond the radius), then all cores (within it); voxels exactly at the radius get
// neither. The balls are laid over the tube.
#include "frame/qz_3dreconstruct.h"

#include "core/arrowheads.h"
#include "core/integer_tube_walk.h"
#include "core/legend_panel.h"
#include "core/rasterise.h"
#include "slice_networks/six_area_frame.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Object = QZ_3DReconstruct;

// Ball B's colours are those of record a + 1 of the 120-record colour table.
constexpr int kHighestPairRegion = 118;

struct PairGlyphs {
    int tubeRadius;
    int ballA, ballB;
    bool arrowAtMiddle;  // an arrowhead at half the tube pointing back at A
};

// The two region numbers: 1..118, so that ball B's colour record a + 1 exists.
std::string PairProblem(int a, int b) {
    for (const int region : {a, b})
        if (region < 1 || region > kHighestPairRegion)
            return "The region number " + std::to_string(region) + " of the pair lies outside 1 to " +
                   std::to_string(kHighestPairRegion) + ".";
    return {};
}

// Lays the tube A -> B (when the centres differ), its arrowhead, and the two balls.
void LayPair(const VolumeView& view, IntPoint3 a, IntPoint3 b, int regionA, const PairGlyphs& glyphs) {
    const std::vector<TubeSample> samples = TubeSamples(a, b);
    const int r = glyphs.tubeRadius;
    const float radius = static_cast<float>(r);
    for (const TubeSample& s : samples)
        ForEachIntegerOffset(view, s.point, r, [&](int x, int y, int z, float d) {
            if (!(d > radius)) return;
            view.labels[view.Index(x, y, z)] = kTubeSleeve;
            view.Touch(x, y, z);
        });
    for (const TubeSample& s : samples)
        ForEachIntegerOffset(view, s.point, r, [&](int x, int y, int z, float d) {
            if (d < radius) WriteTubeCore(view, x, y, z, d, r);
        });
    if (glyphs.arrowAtMiddle && !samples.empty()) {
        // The window from half the tube to 4 voxels beyond: its first sample is the tip, its last
        // the base, so the barbs open toward B and the arrow points at A.
        const int dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
        POINT3F first, last;
        if (ArrowHeadEnds(samples, length, 0.5, first, last)) DrawArrowHeadXY(view, r, last, first);
    }
    DrawRegionBall(view, a, glyphs.ballA, regionA, false);
    DrawRegionBall(view, b, glyphs.ballB, regionA + 1, false);
}

// The frame of both views: the two numbers checked, then the centres of the sheet that holds the
// higher of them. Empty (one message) when something does not fit.
std::optional<SixAreaFrame> PreparePairFrame(Object& object, int a, int b, const nifti_image* templateImage,
                                             const nifti_image* labels) {
    if (const std::string problem = PairProblem(a, b); !problem.empty()) {
        object.ShowMessage(problem);
        return std::nullopt;
    }
    return PrepareSixAreaFrame(object, templateImage, labels, std::max(a, b));
}

// Lays the pair (or the one ball whose region has a centre) and casts the balls, then the tube
// shaded by `tubeShader`, over the template.
void DrawPair(Object& object, const SixAreaFrame& frame, int a, int b, const PairGlyphs& glyphs,
              FrameTubeShader tubeShader) {
    const std::optional<IntPoint3> A = frame.Centre(a), B = frame.Centre(b);
    const VolumeView view = frame.volumes->View();
    if (A && B)
        LayPair(view, *A, *B, a, glyphs);
    else if (A)
        DrawRegionBall(view, *A, glyphs.ballA, a, false);
    else if (B)
        DrawRegionBall(view, *B, glyphs.ballB, a + 1, false);
    CastFrameBalls(object, frame);
    CastFrameTubes(object, frame, tubeShader);
}

}  // namespace

int QZ_3DReconstruct::PairSViewBARayCasting(int a, int b, unsigned char /*slice*/, int /*n*/,
                                            const nifti_image* templateImage, const nifti_image* labels,
                                            std::span<const float> /*matrix*/, int& side) {
    const std::optional<SixAreaFrame> found = PreparePairFrame(*this, a, b, templateImage, labels);
    if (!found) return 0;
    const SixAreaFrame& frame = *found;
    LegendPanel& legend = Scratch().RegionLegendPanel(std::max(a, b), kShallowLegendPanel);
    side = frame.side;

    DrawPair(*this, frame, a, b, PairGlyphs{5, 7, 7, false}, &Object::ShadeConnCell);

    // The legend: region a + 1's ball at b's slot, then region a's at a's slot.
    legend.LayBallAt(b, a + 1, 10, false);
    legend.LayBallAt(a, a, 10, false);
    legend.Cast(*this, pImage, frame.side, frame.side, frame.nx + 30);

    FinishSixAreaFrame(*this, frame, templateImage);
    return 1;
}

int QZ_3DReconstruct::InputPairSViewBARayCasting(int a, int b, unsigned char /*slice*/, int /*n*/,
                                                 const nifti_image* templateImage, const nifti_image* labels,
                                                 std::span<const float> /*matrix*/, int& side) {
    const std::optional<SixAreaFrame> found = PreparePairFrame(*this, a, b, templateImage, labels);
    if (!found) return 0;
    const SixAreaFrame& frame = *found;
    side = frame.side;

    // Weight 2.0: tube radius (int)(2 x 2.0 + 0.5) = 4.
    DrawPair(*this, frame, a, b, PairGlyphs{4, 20, 12, true}, &Object::ShadeNegativeCell);
    // The key: the balls once more beside the brain (cells of the tube alone give no colour).
    CastFrameBalls(*this, frame, frame.nx + 30);

    FinishSixAreaFrame(*this, frame, templateImage);
    return 1;
}
