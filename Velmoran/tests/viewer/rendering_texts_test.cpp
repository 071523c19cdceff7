// The texts the view writes over renderings and where they go, worked by hand from the layout
// rules: number rows beside a region legend, colour-bar values, the shortest path, and the region
// labels of the region-value slice.
#include "viewer/RenderingTexts.h"

#include <gtest/gtest.h>

namespace {

std::vector<BACOORdPAR> Coords(int n) {
    std::vector<BACOORdPAR> coords(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) coords[i] = {static_cast<int16_t>(10 + i), static_cast<int16_t>(100 + i), 0};
    return coords;
}

std::vector<REGIONLABELPAR> Labels(int n) { return std::vector<REGIONLABELPAR>(static_cast<size_t>(n) + 1); }

}  // namespace

TEST(RegionNumberRows, RowCountFollowsTheRegionCount) {
    const struct {
        int regions;
        size_t rows;
    } cases[] = {{84, 9}, {86, 9}, {90, 9}, {83, 0}, {91, 0}, {100, 0}, {116, 12}, {120, 12}, {121, 0}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(RegionNumberRows(c.regions, 217, 317).size(), c.rows) << c.regions;
}

TEST(RegionNumberRows, RowKStandsFortyPixelsAboveTheOneBelowIt) {
    const std::vector<PlacedText> rows = RegionNumberRows(116, 217, 600);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0], (PlacedText{267, 570, QStringLiteral("1      2      3      4     5     6      7     8     9     10")}));
    EXPECT_EQ(rows[8], (PlacedText{267, 250, QStringLiteral("81   82    83    84    85   86   87    88   89    90")}));
    EXPECT_EQ(rows[11], (PlacedText{267, 130, QStringLiteral("111 112  113  114  115 116 117  118 119  120")}));
}

TEST(RegionNumberRows, EveryRowLiesInsideAPictureTooLowForFortyPixelSteps) {
    // The seed view's picture is M + 100 = 317 high for the 181 x 217 x 181 template: nine rows 40
    // apart would reach 30 + 320 pixels up, twelve 30 + 440.
    const int textHeight = 20;
    for (const int regions : {84, 86, 90, 116, 118, 120}) {
        for (const int height : {317, 200}) {
            SCOPED_TRACE(::testing::Message() << regions << " regions, height " << height);
            const std::vector<PlacedText> rows = RegionNumberRows(regions, 217, height);
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows[0].y, height - 30);
            for (size_t k = 0; k < rows.size(); ++k) {
                EXPECT_GE(rows[k].y, 0) << k;
                EXPECT_LE(rows[k].y + textHeight, height) << k;
                // Evenly spaced from the bottom row up, each row above the one before.
                if (k == 0) continue;
                EXPECT_EQ(rows[k - 1].y - rows[k].y, rows[0].y - rows[1].y) << k;
                EXPECT_GT(rows[k - 1].y, rows[k].y) << k;
            }
        }
    }
}

TEST(ColorBarTexts, BothValuesInFixedNotationAtTheirPoints) {
    COLORBARPAR bar;
    bar.maxValue = 3.25f;
    bar.minValue = -0.5f;
    bar.maxLabelX = 221, bar.maxLabelY = 2;
    bar.minLabelX = 257, bar.minLabelY = 302;
    const std::vector<PlacedText> texts = ColorBarTexts(bar);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], (PlacedText{257, 302, QStringLiteral("-0.500000")}));
    EXPECT_EQ(texts[1], (PlacedText{221, 2, QStringLiteral("3.250000")}));
}

TEST(ShortestPathTexts, BrodmannPathNamesAreasWithTheirSide) {
    const std::vector<BACOORdPAR> coords = Coords(84);
    const std::vector<int> nodes = {2, 5};  // regions 3 and 6: area A(2) = 10 left, A(3) = 11 right
    const ShortestPathTexts texts = ShortestPathViewTexts(coords, nodes, 300, 200, 1.5f);
    ASSERT_EQ(texts.lines.size(), 3u);
    EXPECT_EQ(texts.lines[0], (PlacedText{20, 220, QStringLiteral("The length of shortest path:  1.500000")}));
    EXPECT_EQ(texts.lines[1], (PlacedText{20, 260, QStringLiteral("BA10L--->")}));
    EXPECT_EQ(texts.lines[2], (PlacedText{20 + 5 * (9 + 4), 260, QStringLiteral("BA11R")}));
    // Labels right-aligned 6 pixels a character at the node on the second picture (x + width).
    ASSERT_EQ(texts.nodeLabels.size(), 2u);
    EXPECT_EQ(texts.nodeLabels[0], (PlacedText{300 + 12 - 30, 200 - 1 - 102, QStringLiteral("BA10L")}));
    EXPECT_EQ(texts.nodeLabels[1], (PlacedText{300 + 15 - 30, 200 - 1 - 105, QStringLiteral("BA11R")}));
}

TEST(ShortestPathTexts, AalPathNumbersRegionsAndLongPathsAreInfinite) {
    const std::vector<BACOORdPAR> coords = Coords(116);
    const std::vector<int> nodes = {0, 1};
    const ShortestPathTexts texts = ShortestPathViewTexts(coords, nodes, 300, 200, 12000.0f);
    ASSERT_EQ(texts.lines.size(), 3u);
    EXPECT_EQ(texts.lines[0].text, QStringLiteral("The length of shortest path:  infinity"));
    EXPECT_EQ(texts.lines[1], (PlacedText{20, 260, QStringLiteral("AAL1--->")}));
    EXPECT_EQ(texts.lines[2], (PlacedText{20 + 5 * (8 + 4), 260, QStringLiteral("AAL2")}));
    EXPECT_EQ(ShortestPathViewTexts(coords, nodes, 300, 200, 9900.0f).lines[0].text,
              QStringLiteral("The length of shortest path:  9900.000000"));
}

TEST(ShortestPathTexts, NodesOutsideTheRegionTableGetNoLabel) {
    const std::vector<BACOORdPAR> coords = Coords(84);
    const std::vector<int> nodes = {3, 84, -1, 83};
    const ShortestPathTexts texts = ShortestPathViewTexts(coords, nodes, 300, 200, 2.0f);
    EXPECT_EQ(texts.lines.size(), 5u);
    ASSERT_EQ(texts.nodeLabels.size(), 2u);
    EXPECT_EQ(texts.nodeLabels[0].text, QStringLiteral("BA10R"));
    EXPECT_EQ(texts.nodeLabels[1].text, QStringLiteral("BA9R"));
}

TEST(SpreadRegionLabels, CrowdedLabelsMoveAlongTheirWiderAxis) {
    const struct {
        int16_t x2, y2;
        int16_t expectX, expectY;
    } cases[] = {
        {110, 53, 125, 53},  // 10 apart across, 3 down: 15 further across
        {90, 53, 75, 53},    // the same on the left
        {103, 60, 103, 75},  // 3 across, 10 down: 15 further down
        {103, 40, 103, 25},  // the same below
        {126, 50, 126, 50},  // 26 apart: not crowded
        {100, 50, 100, 25},  // on top of each other: pushed the whole box (down in the label's y)
    };
    for (const auto& c : cases) {
        std::vector<REGIONLABELPAR> labels = Labels(3);
        labels[1] = {5, 100, 50};
        labels[2] = {6, c.x2, c.y2};
        labels[3] = {0, 100, 50};  // no number: neither moves nor pushes
        SpreadRegionLabels(labels);
        EXPECT_EQ(labels[2].x, c.expectX) << c.x2 << "," << c.y2;
        EXPECT_EQ(labels[2].y, c.expectY) << c.x2 << "," << c.y2;
        EXPECT_EQ(labels[1].x, 100);
        EXPECT_EQ(labels[3].x, 100);
        EXPECT_EQ(labels[3].y, 50);
    }
}

TEST(RegionSliceLabelTexts, BrodmannLabelsCarryTheirSideAndWrapInTheList) {
    std::vector<REGIONLABELPAR> labels = Labels(84);
    labels[3] = {10, 30, 40};  // odd: left, 5 pixels further left
    labels[4] = {10, 60, 40};  // even: right
    labels[8] = {13, 90, 70};
    const int W = 200, H = 150;
    // Clip width 480: columns while 60c + 20 < 80, so one column a row.
    const std::vector<PlacedText> texts = RegionSliceLabelTexts(labels, W, H, 480);
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], (PlacedText{W + 15 + 30, H + 20 - 40, QStringLiteral("10L")}));
    EXPECT_EQ(texts[1], (PlacedText{W + 20 + 60, H + 20 - 40, QStringLiteral("10R")}));
    EXPECT_EQ(texts[2], (PlacedText{W + 20 + 90, H + 20 - 70, QStringLiteral("13R")}));
    EXPECT_EQ(texts[3], (PlacedText{20, 60 + H, QStringLiteral("10L")}));
    EXPECT_EQ(texts[4], (PlacedText{20, 120 + H, QStringLiteral("10R")}));
    EXPECT_EQ(texts[5], (PlacedText{20, 180 + H, QStringLiteral("13R")}));
}

TEST(RegionSliceLabelTexts, AalLabelsAreBareNumbersInRowsOfTheClipWidth) {
    std::vector<REGIONLABELPAR> labels = Labels(116);
    labels[1] = {1, 5, 5};
    labels[2] = {2, 50, 5};
    labels[3] = {3, 95, 5};
    // Clip width 540: columns 0 and 1 fit (20, 80 < 140), the third wraps.
    const std::vector<PlacedText> texts = RegionSliceLabelTexts(labels, 100, 100, 540);
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], (PlacedText{100 + 15 + 5, 115, QStringLiteral("1")}));
    EXPECT_EQ(texts[1], (PlacedText{100 + 20 + 50, 115, QStringLiteral("2")}));
    EXPECT_EQ(texts[3], (PlacedText{20, 160, QStringLiteral("1")}));
    EXPECT_EQ(texts[4], (PlacedText{80, 160, QStringLiteral("2")}));
    EXPECT_EQ(texts[5], (PlacedText{20, 220, QStringLiteral("3")}));
}

namespace {

// A font of 8 x 16 pixel characters.
QSize EightBySixteen(const QString& text) { return QSize(8 * static_cast<int>(text.size()), 16); }

bool Cover(const PlacedText& a, const PlacedText& b) {
    return QRect(QPoint(a.x, a.y), EightBySixteen(a.text)).intersects(QRect(QPoint(b.x, b.y), EightBySixteen(b.text)));
}

::testing::AssertionResult NoneCoversAnother(const std::vector<PlacedText>& labels) {
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j)
            if (Cover(labels[i], labels[j]))
                return ::testing::AssertionFailure() << labels[i].text.toStdString() << " at (" << labels[i].x << ", "
                                                     << labels[i].y << ") covers " << labels[j].text.toStdString()
                                                     << " at (" << labels[j].x << ", " << labels[j].y << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(KeepLabelsApart, LabelsThatCoverOneAnotherMoveDownAndTheOthersKeepTheirPoints) {
    std::vector<PlacedText> labels = {
        {100, 100, QStringLiteral("BA10L")},  // first: stays
        {104, 105, QStringLiteral("BA11R")},  // covers the first: moves to row 116
        {300, 100, QStringLiteral("BA9L")},   // covers nothing: stays
        {100, 110, QStringLiteral("BA17R")},  // covers the first two: below both
        {90, 140, QStringLiteral("BA18L")},   // covers BA17R once that has moved to row 132
    };
    KeepLabelsApart(labels, EightBySixteen);
    EXPECT_TRUE(NoneCoversAnother(labels));
    EXPECT_EQ(labels[0], (PlacedText{100, 100, QStringLiteral("BA10L")}));
    EXPECT_EQ(labels[1], (PlacedText{104, 116, QStringLiteral("BA11R")}));
    EXPECT_EQ(labels[2], (PlacedText{300, 100, QStringLiteral("BA9L")}));
    EXPECT_EQ(labels[3], (PlacedText{100, 132, QStringLiteral("BA17R")}));
    EXPECT_EQ(labels[4], (PlacedText{90, 148, QStringLiteral("BA18L")}));
    // Labels that share one point end in a column, one below the other.
    std::vector<PlacedText> stacked(6, PlacedText{50, 50, QStringLiteral("AAL100")});
    KeepLabelsApart(stacked, EightBySixteen);
    EXPECT_TRUE(NoneCoversAnother(stacked));
    for (size_t k = 0; k < stacked.size(); ++k) EXPECT_EQ(stacked[k].y, 50 + 16 * static_cast<int>(k)) << k;
}

TEST(KeepLabelsApart, ShortestPathAndSliceLabelsOfNearbyRegionsStandApart) {
    // Path nodes laid out at the same and at nearby positions.
    std::vector<BACOORdPAR> coords = Coords(84);
    coords[3] = {120, 80, 0}, coords[7] = {120, 80, 0}, coords[9] = {124, 76, 0}, coords[20] = {300, 40, 0};
    const std::vector<int> nodes = {3, 7, 9, 20};
    const ShortestPathTexts texts = ShortestPathViewTexts(coords, nodes, 300, 200, 2.0f, EightBySixteen);
    ASSERT_EQ(texts.nodeLabels.size(), 4u);
    EXPECT_TRUE(NoneCoversAnother(texts.nodeLabels));
    // The first label and one far from the others stand where the layout puts them.
    const ShortestPathTexts fixed = ShortestPathViewTexts(coords, nodes, 300, 200, 2.0f);
    EXPECT_EQ(texts.nodeLabels[0], fixed.nodeLabels[0]);
    EXPECT_EQ(texts.nodeLabels[3], fixed.nodeLabels[3]);

    // Slice labels the spreading leaves crowded: three regions within a few pixels.
    std::vector<REGIONLABELPAR> labels = Labels(84);
    const int at[][3] = {{1, 40, 40}, {2, 44, 42}, {3, 42, 46}, {4, 48, 44}, {40, 120, 90}};
    for (const auto& a : at) labels[a[0]] = REGIONLABELPAR{static_cast<int16_t>(a[0]), static_cast<int16_t>(a[1]),
                                                           static_cast<int16_t>(a[2])};
    SpreadRegionLabels(labels);
    const std::vector<PlacedText> slice = RegionSliceLabelTexts(labels, 181, 217, 1000, EightBySixteen);
    const std::vector<PlacedText> onPicture(slice.begin(), slice.begin() + 5);
    EXPECT_TRUE(NoneCoversAnother(onPicture));
    // The list below the pictures is the same with or without the measure.
    const std::vector<PlacedText> plain = RegionSliceLabelTexts(labels, 181, 217, 1000);
    ASSERT_EQ(plain.size(), slice.size());
    for (size_t k = 5; k < slice.size(); ++k) EXPECT_EQ(slice[k], plain[k]) << k;
}
