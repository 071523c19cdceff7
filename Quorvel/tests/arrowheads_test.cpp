#include "core/arrowheads.h"
#include "frame/qz_3dreconstruct.h"
#include "literal_sweeps.h"

#include <gtest/gtest.h>

#include <random>

namespace {

size_t At(const RenderVolumes& v, int x, int y, int z) {
    return static_cast<size_t>(x + v.Nx() * (y + v.Ny() * z));
}

int CountLabel(const RenderVolumes& v, int16_t label) {
    int n = 0;
    const size_t size = static_cast<size_t>(v.Nx()) * v.Ny() * v.Nz();
    for (size_t i = 0; i < size; ++i) n += v.Labels()[i] == label;
    return n;
}

}  // namespace

TEST(Arrowheads, BarbsLeaveTheTipBackwardsAt45Degrees) {
    // u = (-50, 0): the barbs end near (43, 33) and (43, 67), 24 * 0.7071 = 16.97 in each axis,
    // truncated to steps of 16; the second barb (+45 degrees) comes first.
    BarbStep steps[2];
    ArrowBarbSteps({10, 50, 7}, {60, 50, 7}, true, 24.0f, steps);
    EXPECT_EQ(steps[0].dx, -16);
    EXPECT_EQ(steps[0].dy, -16);
    EXPECT_EQ(steps[0].dz, 0);
    EXPECT_EQ(steps[1].dx, -16);
    EXPECT_EQ(steps[1].dy, 16);
    EXPECT_EQ(steps[1].dz, 0);
    // The same head in the y-z plane: u = (-50, 0) in (y, z); there the first barb is the +45 degree
    // one, (c uy - s uz, c uz + s uy) = (-35.4, -35.4), and the second, drawn first, ends at +16 in z.
    ArrowBarbSteps({7, 10, 50}, {7, 60, 50}, false, 24.0f, steps);
    EXPECT_EQ(steps[0].dy, -16);
    EXPECT_EQ(steps[0].dz, 16);
    EXPECT_EQ(steps[1].dy, -16);
    EXPECT_EQ(steps[1].dz, -16);
    EXPECT_EQ(steps[1].dx, 0);
}

TEST(Arrowheads, XYHeadWritesTubeCoreAlongBothBarbsWithThicknessCappedAt4) {
    RenderVolumes v(80, 80, 20);
    DrawArrowHeadXY(v.View(), 7, {10, 50, 10}, {60, 50, 10});
    for (auto [x, y] : {std::pair{60, 50}, {44, 34}, {44, 66}, {52, 42}}) {
        SCOPED_TRACE(x * 100 + y);
        EXPECT_EQ(v.Labels()[At(v, x, y, 10)], 1);
        EXPECT_EQ(v.Radius()[At(v, x, y, 10)], 4);
        EXPECT_NEAR(v.Distance()[At(v, x, y, 10)], 0.0f, 1e-5f);  // on a barb's axis
    }
    EXPECT_EQ(v.Labels()[At(v, 52, 50, 10)], 0);  // between the barbs
    // Above the tip: voxel 14 is reached by the offsets from about 3.5 on (below T = 4), voxel 15 only
    // from 4.5. The lattice value next to 3.5 lies just below it after 75 float steps of 0.1, so the
    // nearest offset reaching voxel 14 is 3.6.
    EXPECT_EQ(v.Labels()[At(v, 60, 50, 14)], 1);
    EXPECT_NEAR(v.Distance()[At(v, 60, 50, 14)], 3.6f, 1e-5f);
    EXPECT_EQ(v.Labels()[At(v, 60, 50, 15)], 0);
    EXPECT_EQ(CountLabel(v, 20), 0);  // no sleeve
}

TEST(Arrowheads, CoincidingBaseAndTipDrawNothing) {
    RenderVolumes v(20, 20, 20);
    DrawArrowHeadXY(v.View(), 3, {5, 5, 5}, {5, 5, 5});
    DrawArrowHeadYZ(v.View(), 3, {5, 5, 5}, {5, 5, 5});
    DrawSmallArrowHeadXY(v.View(), 3, {5, 5, 5}, {5, 5, 5});
    EXPECT_TRUE(v.Touched().Empty());
}

TEST(Arrowheads, FastXYHeadEqualsTheLiteralSweep) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-4.0f, 44.0f);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        RenderVolumes fast(40, 40, 12), literal(40, 40, 12);
        // A tube first, so barb voxels inside it keep its radius.
        DrawTube(fast.View(), {3, 20, 6}, {36, 22, 6}, 3);
        DrawTube(literal.View(), {3, 20, 6}, {36, 22, 6}, 3);
        const POINT3F base{coordinate(random), coordinate(random), 6.0f};
        const POINT3F tip{coordinate(random), coordinate(random), 5.6f};
        const int thickness = 1 + static_cast<int>(random() % 5);
        DrawArrowHeadXY(fast.View(), thickness, base, tip);
        LiteralArrowHeadXY(literal.View(), thickness, base, tip);
        const size_t n = 40 * 40 * 12;
        int differences = 0;
        for (size_t i = 0; i < n; ++i)
            differences += fast.Labels()[i] != literal.Labels()[i] || fast.Radius()[i] != literal.Radius()[i] ||
                           fast.Distance()[i] != literal.Distance()[i];
        EXPECT_EQ(differences, 0);
    }
}

TEST(Arrowheads, BarbInsideATubeKeepsTheTubeRadiusAndTheSmallerDistance) {
    RenderVolumes v(80, 80, 20);
    DrawTube(v.View(), {10, 50, 10}, {70, 50, 10}, 6);
    const size_t probe = At(v, 56, 46, 10);  // on the second barb's axis, 4 voxels off the tube's axis
    ASSERT_EQ(v.Radius()[probe], 6);
    // The tube reaches voxel y = 46 from offsets of about -3.5 on.
    EXPECT_NEAR(v.Distance()[probe], 3.5f, 1e-5f);
    DrawArrowHeadXY(v.View(), 7, {10, 50, 10}, {60, 50, 10});
    EXPECT_EQ(v.Radius()[probe], 6);
    EXPECT_NEAR(v.Distance()[probe], 0.0f, 1e-5f);
}

TEST(Arrowheads, YZHeadUsesIntegerOffsetsAroundRoundedCentres) {
    RenderVolumes v(20, 80, 80);
    DrawArrowHeadYZ(v.View(), 7, {9, 10, 50}, {9, 60, 50});
    EXPECT_EQ(v.Labels()[At(v, 9, 60, 50)], 1);
    EXPECT_EQ(v.Radius()[At(v, 9, 60, 50)], 4);
    EXPECT_EQ(v.Labels()[At(v, 9, 44, 34)], 1);  // the barb end tip + (0, -16, -16)
    EXPECT_EQ(v.Labels()[At(v, 9, 44, 66)], 1);
    EXPECT_EQ(v.Labels()[At(v, 13, 60, 50)], 0);  // d = 4 is not below 4
    EXPECT_EQ(v.Labels()[At(v, 12, 60, 50)], 1);
    EXPECT_FLOAT_EQ(v.Distance()[At(v, 12, 60, 50)], 3.0f);  // every sample lies in the plane x = 9
}

TEST(Arrowheads, SmallHeadHasUncappedThicknessLabel10AndNoRadius) {
    RenderVolumes v(60, 60, 30);
    DrawSmallArrowHeadXY(v.View(), 7, {0, 30, 15}, {40, 30, 15});
    EXPECT_EQ(v.Labels()[At(v, 40, 30, 15)], 10);
    EXPECT_EQ(v.Labels()[At(v, 40, 30, 21)], 10);  // 6 above the tip: d = 6 < 7
    EXPECT_EQ(v.Labels()[At(v, 40, 30, 22)], 0);
    // Distances are overwritten, not kept at the minimum: the last visit is the first barb's sample
    // t = 3/L at (37.88, 32.12) -> (38, 32), offset (2, -2, 6).
    EXPECT_FLOAT_EQ(v.Distance()[At(v, 40, 30, 21)], std::sqrt(44.0f));
    EXPECT_EQ(v.Labels()[At(v, 32, 22, 15)], 10);  // barb end: 12 * 0.7071 = 8.49 -> step (-8, -8)
    for (size_t i = 0; i < 60u * 60 * 30; ++i) ASSERT_EQ(v.Radius()[i], 0);
}

TEST(Arrowheads, HeadAtTheBorderStaysInsideTheVolumes) {
    QZ_3DReconstruct object;
    RenderVolumes v(10, 10, 10);
    const BACOORdPAR dims{10, 10, 10};
    const POINT3F base{9, 9, 0}, tip{1, 1, 0};
    VolumeView view = v.View();
    EXPECT_EQ(object.DrawArrowHeadXY(view.radius, view.distance, view.labels, 4, &dims, &base, &tip), 1);
    EXPECT_EQ(object.DrawArrowHeadYZ(view.radius, view.distance, view.labels, 4, &dims, &base, &tip), 1);
    EXPECT_EQ(object.DrawSmallArrowHeadXY(view.distance, view.labels, 4, &dims, &base, &tip), 1);
    EXPECT_EQ(v.Labels()[1 + 10 * 1], 10);  // written, and nothing past the volume (checked by the sanitizer run)
}
