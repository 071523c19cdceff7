// The six-area view, the two region pair views and the AAL legend on the data root's files: what
// each shows where, what it ignores, and the inputs it refuses. Every picture is written to PNG.
#include "network_view_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kPairBA = 84;
constexpr int kPairNx = 181, kPairNy = 217;
constexpr int kSide = 765;

class FrameViews : public NetworkViewTest {
protected:
    FrameViews() { width = height = kSide; }
    // Loads the opacity volume the way the program does: a dispatcher call.
    void LoadOpacity() {
        std::vector<float> stack(static_cast<size_t>(kPairBA) * kPairBA, 0.0f);
        stack[0] = 1.0f;
        ASSERT_EQ(facade.BAEConnRayCasting3D(1, 0, kPairBA, kOpacityFile, templ.get(), labels.get(), stack, &dc, 10), 1);
    }
    BACOORdPAR Centre(int region, int regions = kPairBA) {
        const BACOORdPAR* c = Object().ReadRegionCentres(regions);
        return c ? c[region] : BACOORdPAR{};
    }
    // The legend panel's ball of region k (eight to a row, 30 apart, from column nx + 30).
    static int PanelColumn(int k) { return kPairNx + 30 + 30 * ((k - 1) % 8 + 1); }
    static int PanelRow(int k) { return 30 * ((k - 1) / 8 + 1); }
};

std::vector<float> SeedRow(int seed, std::initializer_list<std::pair<int, float>> entries, int slices = 1) {
    std::vector<float> stack(static_cast<size_t>(slices) * kPairBA * kPairBA, 0.0f);
    for (const auto& [k, w] : entries)
        stack[static_cast<size_t>(slices - 1) * kPairBA * kPairBA + static_cast<size_t>(seed - 1) * kPairBA + (k - 1)] = w;
    return stack;
}

TEST_F(FrameViews, SixAreasStandAtTheirCentresAndTheLegendShowsTheSeedsPartners) {
    // Seed 30's row: partners 3, 50 and 84 above 0; 7 exactly 0 and 20 below 0 draw nothing.
    const std::vector<float> stack = SeedRow(30, {{3, 1.0f}, {50, 0.2f}, {84, 4.0f}, {7, 0.0f}, {20, -1.0f}});
    ASSERT_EQ(facade.BAEConnRayCasting3D(30, 0, kPairBA, kOpacityFile, templ.get(), labels.get(), stack, &dc, 10), 1);
    Save("SytheticSViewBARayCasting_seed30");
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(Object().nImageWidth, kSide);
    EXPECT_EQ(Object().nImageHeight, kSide);
    ASSERT_FALSE(dc.bitmaps.empty());
    EXPECT_EQ(PACKED(dc.bitmaps.back().info, biWidth), kSide);

    for (const int area : {61, 64, 24, 83, 9, 12}) {
        const BACOORdPAR c = Centre(area);
        EXPECT_TRUE(ShowsHueOf(At(c.x, c.y), Inner(area))) << area;
    }
    for (const int k : {3, 50, 84, 30}) EXPECT_TRUE(ShowsHueOf(At(PanelColumn(k), PanelRow(k)), Inner(k))) << k;
    for (const int k : {7, 20, 1}) EXPECT_TRUE(SameColour(At(PanelColumn(k), PanelRow(k)), RGBACOLOR{})) << k;
    // Radius 10: 11 columns right of a legend centre is black, 8 is not.
    EXPECT_TRUE(SameColour(At(PanelColumn(84) + 11, PanelRow(84)), RGBACOLOR{}));
    EXPECT_FALSE(SameColour(At(PanelColumn(84) + 8, PanelRow(84)), RGBACOLOR{}));
    // The strip spans columns 211..609; nothing lies beyond it.
    EXPECT_EQ(PanelColumn(1) - 30, 211);
    EXPECT_TRUE(SameColour(At(700, 100), RGBACOLOR{}));
    EXPECT_TRUE(SameColour(At(100, 700), RGBACOLOR{}));

    // Whatever the matrix and the seed, the brain view is the same; flag 1 reads the second slice
    // (offset n^2) and draws what flag 0 draws of that slice alone.
    const std::vector<RGBACOLOR> first = Picture();
    const std::vector<float> second = SeedRow(30, {{3, 1.0f}, {50, 0.2f}, {84, 4.0f}, {7, 0.0f}, {20, -1.0f}}, 2);
    ASSERT_EQ(facade.BAEConnRayCasting3D(30, 1, kPairBA, kOpacityFile, templ.get(), labels.get(), second, &dc, 10), 1);
    const std::vector<RGBACOLOR> flagOne = Picture();
    for (size_t i = 0; i < first.size(); ++i) ASSERT_TRUE(SameColour(first[i], flagOne[i])) << i;
    ASSERT_EQ(facade.BAEConnRayCasting3D(5, 0, kPairBA, kOpacityFile, templ.get(), labels.get(), second, &dc, 10), 1);
    Save("SytheticSViewBARayCasting_seed5_own_ball_only");
    int legendDiffers = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const size_t i = static_cast<size_t>(y) * kSide + x;
            if (x < kPairNx && y < kPairNy) ASSERT_TRUE(SameColour(first[i], At(x, y))) << x << "," << y;
            else legendDiffers += SameColour(first[i], At(x, y)) ? 0 : 1;
        }
    EXPECT_GT(legendDiffers, 0);
    // Seed 5's first-slice row is empty: only its own ball.
    EXPECT_TRUE(ShowsHueOf(At(PanelColumn(5), PanelRow(5)), Inner(5)));
    EXPECT_TRUE(SameColour(At(PanelColumn(84), PanelRow(84)), RGBACOLOR{}));

    // The export draws the same picture into the object without a bitmap.
    const std::vector<RGBACOLOR> dispatched = Picture();
    const size_t drawn = dc.bitmaps.size();
    int side = 0;
    ASSERT_EQ(facade.SytheticSViewBARayCasting(5, 0, kPairBA, templ.get(), labels.get(), second, side), 1);
    EXPECT_EQ(side, kSide);
    EXPECT_EQ(dc.bitmaps.size(), drawn);
    const std::vector<RGBACOLOR> exported = Picture();
    for (size_t i = 0; i < exported.size(); ++i) ASSERT_TRUE(SameColour(exported[i], dispatched[i])) << i;
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(FrameViews, PairViewShowsItsTubeAndBallBInRegionAPlusOnesColours) {
    LoadOpacity();
    const int a = 10, b = 41;
    const BACOORdPAR A = Centre(a), B = Centre(b);
    std::vector<RGBACOLOR> first;
    for (const int n : {kPairBA, 7}) {
        int side = 0;
        const std::vector<float> matrix(static_cast<size_t>(n), 3.0f);
        ASSERT_EQ(Object().PairSViewBARayCasting(a, b, static_cast<unsigned char>(n % 2), n, templ.get(), labels.get(),
                                                 matrix, side),
                  1);
        EXPECT_EQ(side, kSide);
        if (n != kPairBA) {
            // Any slice, n or matrix: the same picture.
            const std::vector<RGBACOLOR> again = Picture();
            for (size_t i = 0; i < again.size(); ++i) ASSERT_TRUE(SameColour(again[i], first[i])) << i;
            continue;
        }
        first = Picture();
        Save("PairSViewBARayCasting_10_41");
    }
    EXPECT_TRUE(ShowsHueOf(At(A.x, A.y), Inner(a)));
    EXPECT_TRUE(ShowsHueOf(At(B.x, B.y), Inner(a + 1)));
    EXPECT_FALSE(ShowsHueOf(At(B.x, B.y), Inner(b)));
    // The tube half way between the balls, shaded warm.
    const RGBACOLOR& tube = At((A.x + B.x) / 2, (A.y + B.y) / 2);
    EXPECT_GT(tube.r, tube.b + 0.1f) << tube.r << " " << tube.g << " " << tube.b;
    // The legend: region a + 1's ball at b's slot, region a's at a's.
    EXPECT_TRUE(ShowsHueOf(At(PanelColumn(b), PanelRow(b)), Inner(a + 1)));
    EXPECT_TRUE(ShowsHueOf(At(PanelColumn(a), PanelRow(a)), Inner(a)));

    // a = b: no tube; ball B, of the same radius, covers ball A; at a's slot region a's ball, laid
    // last.
    int side = 0;
    ASSERT_EQ(Object().PairSViewBARayCasting(a, a, 0, kPairBA, templ.get(), labels.get(), {}, side), 1);
    Save("PairSViewBARayCasting_10_10");
    EXPECT_TRUE(ShowsHueOf(At(A.x, A.y), Inner(a + 1)));
    EXPECT_TRUE(ShowsHueOf(At(PanelColumn(a), PanelRow(a)), Inner(a)));
    // Everywhere in the brain view off the ball's cube the template shows: no tube.
    int shown = 0;
    for (int y = 0; y < kPairNy; ++y)
        for (int x = 0; x < kPairNx; ++x) {
            if (std::abs(x - A.x) <= 8 && std::abs(y - A.y) <= 8) continue;
            const int64_t i = static_cast<int64_t>(y) * kSide + x;
            ASSERT_TRUE(SameColour(Object().pImage[i], Object().pTemplateLayer[i])) << x << "," << y;
            shown += Object().pTemplateLayer[i].r > 0.5f ? 1 : 0;
        }
    EXPECT_GT(shown, 10000);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(FrameViews, PairArrowViewHasACoolTubeAndAKeyOfTheTwoBalls) {
    LoadOpacity();
    const int a = 10, b = 41;
    const BACOORdPAR A = Centre(a), B = Centre(b);
    int side = 0;
    ASSERT_EQ(Object().InputPairSViewBARayCasting(a, b, 0, kPairBA, templ.get(), labels.get(), {}, side), 1);
    Save("InputPairSViewBARayCasting_10_41");
    EXPECT_EQ(side, kSide);
    EXPECT_TRUE(ShowsHueOf(At(A.x, A.y), Inner(a)));
    EXPECT_TRUE(ShowsHueOf(At(B.x, B.y), Inner(a + 1)));
    // Ball A has radius 20: 16 voxels aside is still ball, where ball B (12) would not reach.
    EXPECT_TRUE(ShowsHueOf(At(A.x, A.y + 16), Inner(a)));
    // A cool tube a quarter of the way from B toward A, before the arrowhead at the middle.
    const int tx = B.x + (A.x - B.x) / 4, ty = B.y + (A.y - B.y) / 4;
    const RGBACOLOR& tube = At(tx, ty);
    EXPECT_GT(tube.b, tube.r + 0.05f) << tube.r << " " << tube.g << " " << tube.b;
    // The key at column offset nx + 30: the two balls in the same rows, no tube.
    EXPECT_TRUE(ShowsHueOf(At(kPairNx + 30 + A.x, A.y), Inner(a)));
    EXPECT_TRUE(ShowsHueOf(At(kPairNx + 30 + B.x, B.y), Inner(a + 1)));
    EXPECT_TRUE(SameColour(At(kPairNx + 30 + tx, ty), RGBACOLOR{}));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(FrameViews, AALLegendDrawsEveryRegionInAStripOfItsOwn) {
    std::vector<RGBACOLOR> first;
    for (const int seed : {116, 0, 300}) {
        int w = 0, h = 0;
        const std::vector<float> matrix(static_cast<size_t>(seed % 7 + 1), 1.0f);
        ASSERT_EQ(Object().AALLegendView(seed, static_cast<unsigned char>(seed % 3), seed, templ.get(), nullptr, matrix,
                                         w, h),
                  1);
        width = w, height = h;
        EXPECT_EQ(w, 647);
        EXPECT_EQ(h, 500);
        EXPECT_EQ(Object().nViewSize, kPairNy);
        if (seed != 116) {
            // Any seed (one outside 1..116 redraws nothing), n, slice and matrix: the same picture.
            const std::vector<RGBACOLOR> again = Picture();
            for (size_t i = 0; i < again.size(); ++i) ASSERT_TRUE(SameColour(again[i], first[i])) << i;
            continue;
        }
        first = Picture();
        Save("AALLegendView");
    }
    // Region r at (M + 30 + 30 ((r - 1) mod 10 + 1), 40 ((r - 1) div 10 + 1)): region 116 at row 480.
    const int M = kPairNy;
    for (const int r : {1, 10, 71, 116})
        EXPECT_TRUE(ShowsHueOf(At(M + 30 + 30 * ((r - 1) % 10 + 1), 40 * ((r - 1) / 10 + 1)), Inner(r))) << r;
    // The brain's columns, column M + 429 and the last row stay black.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < M + 30; ++x) ASSERT_TRUE(SameColour(At(x, y), RGBACOLOR{})) << x << "," << y;
        ASSERT_TRUE(SameColour(At(M + 429, y), RGBACOLOR{})) << y;
    }
    for (int x = 0; x < width; ++x) ASSERT_TRUE(SameColour(At(x, height - 1), RGBACOLOR{})) << x;
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(FrameViews, RefusedInputsShowOneMessageAndLeaveThePictureAlone) {
    // A fresh object has loaded no opacity volume: the export and the pair views refuse.
    {
        KVQ_3DReconstruct fresh;
        RecordingMessages freshMessages;
        fresh.SetMessageSink(&freshMessages);
        const std::vector<float> stack = SeedRow(3, {{4, 1.0f}});
        int side = -1;
        EXPECT_EQ(fresh.SytheticSViewBARayCasting(3, 0, kPairBA, templ.get(), labels.get(), stack, side), 0);
        EXPECT_EQ(fresh.Implementation()->PairSViewBARayCasting(3, 4, 0, kPairBA, templ.get(), labels.get(), {}, side), 0);
        EXPECT_EQ(fresh.Implementation()->InputPairSViewBARayCasting(3, 4, 0, kPairBA, templ.get(), labels.get(), {}, side),
                  0);
        EXPECT_EQ(side, -1);
        EXPECT_EQ(freshMessages.messages.size(), 3u);
        EXPECT_EQ(fresh.Implementation()->pImage, nullptr);
    }
    const std::vector<float> stack = SeedRow(3, {{4, 1.0f}});
    nifti_image* offGrid = MakeLabelImage(kPairNx, kPairNy, 180);
    auto mode10 = [&](int seed, unsigned char flag, int n, const nifti_image* l) {
        return facade.BAEConnRayCasting3D(seed, flag, n, kOpacityFile, templ.get(), l, stack, &dc, 10);
    };
    auto pair = [&](int a, int b, const nifti_image* l = nullptr) {
        int side = 0;
        return Object().PairSViewBARayCasting(a, b, 0, kPairBA, templ.get(), l ? l : labels.get(), {}, side);
    };
    auto arrowPair = [&](int a, int b) {
        int side = 0;
        return Object().InputPairSViewBARayCasting(a, b, 0, kPairBA, templ.get(), labels.get(), {}, side);
    };
    const RefusedCall cases[] = {
        {"six areas, seed 0", [&] { return mode10(0, 0, kPairBA, labels.get()); }},
        {"six areas, seed 85 of 84", [&] { return mode10(85, 0, kPairBA, labels.get()); }},
        {"six areas, 120 regions", [&] { return mode10(3, 0, 120, labels.get()); }},
        {"six areas, slice 1 of a one-slice stack", [&] { return mode10(3, 1, kPairBA, labels.get()); }},
        {"six areas, labels off the template's grid", [&] { return mode10(3, 0, kPairBA, offGrid); }},
        {"pair, region 0", [&] { return pair(0, 4); }},
        {"pair, region 119", [&] { return pair(3, 119); }},
        {"pair, region 117 beyond the AAL sheet", [&] { return pair(117, 4); }},
        {"pair, labels off the template's grid", [&] { return pair(3, 4, offGrid); }},
        {"arrow pair, region -2", [&] { return arrowPair(-2, 4); }},
        {"arrow pair, region 118 beyond the AAL sheet", [&] { return arrowPair(3, 118); }},
        {"AAL legend without a template",
         [&] {
             int w = 0, h = 0;
             return Object().AALLegendView(1, 0, 116, nullptr, nullptr, {}, w, h);
         }},
    };
    ASSERT_EQ(mode10(3, 0, kPairBA, labels.get()), 1);
    ExpectRefusalsLeavePictureAlone(facade, messages, dc, [&] { return Picture(); }, cases);
    FreeNiftiImage(offGrid);
}

}  // namespace
