// The local network views (nodes on a fixed grid, hand-worked positions) and the Brodmann legend
// (balls in the colours of the data root's colour table); every picture is written to PNG.
#include "prepared_data_root.h"
#include "test_support.h"
#include "view_pictures.h"

#include "local_networks/local_network_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include "missing_test_data.h"

namespace {

const RGBACOLOR kBackground{0.914f, 0.875f, 0.886f, 1.0f};

TEST(LocalNetworkLayout, SizesAndGridPositionsByHand) {
    struct Case {
        int n, volumeSide, imageSide;
    };
    for (const Case& c : {Case{0, 120, 216}, Case{84, 295, 531}, Case{116, 315, 567}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(LocalNetworkVolumeSide(c.n), c.volumeSide);
        EXPECT_EQ(LocalNetworkImageSide(c.n), c.imageSide);
    }
    // n = 84: the first layer holds 7 rows of 7 (x = 20, 60, ..., 260), the second 7 rows of 5
    // (x = 40, 100, ..., 280), and the last node (entry 84) opens the third layer.
    const std::vector<IntPoint3> grid = LocalNetworkGrid(295, 85);
    ASSERT_EQ(grid.size(), 85u);
    auto expect = [&](int entry, int x, int y, int z) {
        EXPECT_EQ(grid[static_cast<size_t>(entry)].x, x) << entry;
        EXPECT_EQ(grid[static_cast<size_t>(entry)].y, y) << entry;
        EXPECT_EQ(grid[static_cast<size_t>(entry)].z, z) << entry;
    };
    expect(0, 20, 20, 20);
    expect(1, 60, 20, 20);    // node 0
    expect(48, 260, 260, 20);
    expect(49, 40, 20, 60);
    expect(53, 280, 20, 60);
    expect(54, 40, 60, 60);
    expect(84, 60, 20, 100);  // node 83
}

TEST(LocalNetworkLayout, GridHoldsEveryNodeBelow390AndFromThereOnOnlyFor427To461) {
    for (int n = 0; n <= 700; ++n) {
        const bool placesAll = static_cast<int>(LocalNetworkGrid(LocalNetworkVolumeSide(n), n + 1).size()) == n + 1;
        const bool expected = n < 390 || (n >= 427 && n <= 461);
        ASSERT_EQ(placesAll, expected) << n;
    }
}

class LocalViews : public ::testing::Test {
protected:
    void SetUp() override { object.SetMessageSink(&messages); }
    QZ_3DReconstruct object;
    RecordingMessages messages;
};

TEST_F(LocalViews, NoNodesGiveABlackPictureOrALightSquare) {
    int side = 0;
    ASSERT_EQ(object.LocalNetSupView({}, 0, side), 1);
    EXPECT_EQ(side, 216);
    for (int i = 0; i < side * side; ++i) ASSERT_TRUE(SameColour(object.pImage[i], RGBACOLOR{})) << i;

    ASSERT_EQ(object.MixedLocalSuperiorViewRayCasting({}, 0, side), 1);
    EXPECT_EQ(side, 216);
    WritePicturePng(object, object.pImage, side, side, "MixedLocalSuperiorViewRayCasting_0");
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const RGBACOLOR expected = x < 118 && y < 118 ? kBackground : RGBACOLOR{};
            ASSERT_TRUE(SameColour(object.pImage[y * side + x], expected)) << x << ", " << y;
        }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(LocalViews, NodesSitOnTheGridAndLinesShowRedOverTheBalls) {
    const int n = 84;
    std::vector<float> m(n * n, 0.0f);
    m[0 * n + 1] = 0.5f;   // node 0 (60, 20, 20) to node 1 (100, 20, 20)
    m[0 * n + 83] = 2.0f;  // node 0 to node 83 (60, 20, 100), straight up: under node 83's ball
    int side = 0;
    ASSERT_EQ(object.LocalNetSupView(m, n, side), 1);
    EXPECT_EQ(side, 531);
    WritePicturePng(object, object.pImage, side, side, "LocalNetSupView_84");
    const RGBACOLOR red{1.0f, 0.0f, 0.0f, 1.0f};
    // Between the balls of nodes 0 and 1 (x 69..91) the line; under node 83's ball, the line too.
    for (int x = 69; x <= 91; ++x) EXPECT_TRUE(SameColour(object.pImage[20 * side + x], red)) << x;
    EXPECT_TRUE(SameColour(object.pImage[20 * side + 60], red));
    // Node 2's ball (140, 20): the fixed red-brown, no green; grid entry 0 (20, 20) has no node.
    EXPECT_TRUE(ShowsFixedBall(object.pImage[20 * side + 140]));
    EXPECT_FALSE(SameColour(object.pImage[20 * side + 140], red));
    EXPECT_TRUE(SameColour(object.pImage[20 * side + 20], RGBACOLOR{}));
    // Nothing beyond the (D - 2)-square corner.
    EXPECT_TRUE(SameColour(object.pImage[400 * side + 400], RGBACOLOR{}));

    ASSERT_EQ(object.LocalNetSupView(std::vector<float>(116 * 116, 0.0f), 116, side), 1);
    EXPECT_EQ(side, 567);
}

TEST_F(LocalViews, TypedLinesTakeTheirColoursAndOtherValuesNone) {
    const int n = 84;
    std::vector<float> m(n * n, 0.0f);
    // Node pairs of one grid row each: nodes 7k and 7k + 1 sit at (60, y) and (100, y),
    // y = 20 + 40 k.
    const float values[5] = {1.0f, 2.0f, 3.0f, 4.0f, 2.5f};
    for (int k = 0; k < 5; ++k) m[static_cast<size_t>(7 * k * n + 7 * k + 1)] = values[k];
    int side = 0;
    ASSERT_EQ(object.MixedLocalSuperiorViewRayCasting(m, n, side), 1);
    WritePicturePng(object, object.pImage, side, side, "MixedLocalSuperiorViewRayCasting_84");
    const RGBACOLOR expected[5] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}, kBackground};
    for (int k = 0; k < 5; ++k)
        EXPECT_TRUE(SameColour(object.pImage[(20 + 40 * k) * side + 80], expected[k])) << k;
    // A ball keeps its colour, every other pixel of the corner is opaque light background.
    EXPECT_TRUE(ShowsFixedBall(object.pImage[20 * side + 60]));
    EXPECT_EQ(object.pImage[20 * side + 60].a, 1.0f);
    EXPECT_TRUE(SameColour(object.pImage[40 * side + 40], kBackground));
    EXPECT_TRUE(SameColour(object.pImage[300 * side + 300], RGBACOLOR{}));
}

TEST_F(LocalViews, TypedViewDrawsEachBallAloneOnTheLightBackground) {
    // Node 1 sits at (60, 20) (grid entry 2), its ball of radius 8 inside the cube 52..68 x 12..28.
    // Every pixel of the corner shows the background, a line or a ball: none is the dark outside of
    // a ball's cube, which would draw a square around the ball.
    const int n = 84;
    const std::vector<float> m(n * n, 0.0f);
    int side = 0;
    ASSERT_EQ(object.MixedLocalSuperiorViewRayCasting(m, n, side), 1);
    WritePicturePng(object, object.pImage, side, side, "MixedLocalSuperiorViewRayCasting_balls");
    const int corner = LocalNetworkVolumeSide(n) - 2;
    int balls = 0;
    for (int y = 0; y < corner; ++y)
        for (int x = 0; x < corner; ++x) {
            const RGBACOLOR& p = object.pImage[y * side + x];
            if (SameColour(p, kBackground)) continue;
            // A ball pixel, its rim included: red from the ball's inside or edge cells. The outside
            // of its cube alone gives (0, 0, 0.04): no red at all.
            ASSERT_TRUE(p.r > 0.0f && p.g == 0.0f) << x << ", " << y << ": " << p.r << " " << p.g << " " << p.b;
            ++balls;
        }
    EXPECT_GT(balls, 0);
    // The cube's corner pixel, 8 voxels from the centre on both axes, is background; the centre
    // is the ball's.
    EXPECT_TRUE(SameColour(object.pImage[(20 + 8) * side + 60 + 8], kBackground));
    EXPECT_TRUE(ShowsFixedBall(object.pImage[20 * side + 60]));
}

TEST_F(LocalViews, ShortTableOrNegativeCountIsRefused) {
    int side = -1;
    const std::vector<float> shortTable(10, 1.0f);
    EXPECT_EQ(object.LocalNetSupView(shortTable, 4, side), 0);
    EXPECT_EQ(object.MixedLocalSuperiorViewRayCasting({}, -1, side), 0);
    EXPECT_EQ(side, -1);
    EXPECT_EQ(messages.messages.size(), 2u);
    EXPECT_EQ(object.pImage, nullptr);
}

double Hue(double r, double g, double b) {
    const double high = std::max({r, g, b}), low = std::min({r, g, b}), range = high - low;
    if (range <= 0) return 0;
    double h = high == r ? (g - b) / range : high == g ? 2 + (b - r) / range : 4 + (r - g) / range;
    return std::fmod(h / 6 + 1, 1.0);
}

TEST(LegendView, EachBallInTheHueOfItsRegionColour) {
    std::string why;
    if (UsePreparedDataRoot(why).empty()) SKIP_FOR_MISSING_DATA(why);
    QZ_3DReconstruct object;
    RecordingMessages messages;
    object.SetMessageSink(&messages);
    int side = 0;
    ASSERT_EQ(object.BALegendView(side), 1);
    EXPECT_EQ(side, 400);
    EXPECT_TRUE(messages.messages.empty());
    WritePicturePng(object, object.pImage, side, side, "BALegendView");
    for (int k = 1; k <= 84; ++k) {
        const int x = 30 * ((k - 1) % 8 + 1), y = 30 * ((k - 1) / 8 + 1);
        const RGBACOLOR& p = object.pImage[y * side + x];
        const RGBACOLOR& inner = object.pRegionColors[k].fInnColor;
        const double dh = std::fabs(Hue(p.r, p.g, p.b) - Hue(inner.r, inner.g, inner.b));
        EXPECT_LT(std::min(dh, 1 - dh), 0.01) << "region " << k;
        EXPECT_GT(p.a, 0.0f);
    }
    // Region 84 at (120, 330); the slots after it in that row stay empty.
    EXPECT_TRUE(SameColour(object.pImage[330 * side + 150], RGBACOLOR{}));
    // Column 399 and row 399 are never cast; between the balls all is black and transparent.
    for (int i = 0; i < side; ++i) {
        EXPECT_TRUE(SameColour(object.pImage[i * side + 399], RGBACOLOR{})) << i;
        EXPECT_TRUE(SameColour(object.pImage[399 * side + i], RGBACOLOR{})) << i;
    }
    EXPECT_TRUE(SameColour(object.pImage[45 * side + 45], RGBACOLOR{}));
}

}  // namespace
