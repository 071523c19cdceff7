// The whole-network views on the data root's files: the AAL network seen from above (warm and cool
// tubes, input arrows) with its legend panel, the activation display's table laid out as one slice
// against numpy's layout of it, and the region-centre workbook's sheets against openpyxl. Every
// picture is written to PNG.
#include "network_view_fixture.h"

#include "slice_networks/zoomed_network_layout.h"
#include "velmoran_common/data_root.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kAAL = 116;

class WholeNetworkViews : public NetworkViewTest {
protected:
    WholeNetworkViews() : NetworkViewTest(kAALLabels) {}
    // The workbook's AAL centres, as the views read them.
    std::vector<BACOORdPAR> Centres(int regions) {
        const BACOORdPAR* read = Object().ReadRegionCentres(regions);
        if (!read) return {};
        return std::vector<BACOORdPAR>(read, read + regions + 1);
    }
    // The legend ball's pixel of region k: column nx + 30 + 30 ((k - 1) mod 8 + 1), row 30 ((k - 1) div 8 + 1).
    static int LegendColumn(int k) { return 181 + 30 + 30 * ((k - 1) % 8 + 1); }
    static int LegendRow(int k) { return 30 * ((k - 1) / 8 + 1); }
};

// The AAL stack of the checks: node values for regions 5, 60, 100 and 116, links 5 -> 60 -> 100.
// Region 100's centre lies 86 voxels below region 60's, one voxel apart seen from above: the
// higher-numbered region's ball owns the pixels where both lie.
std::vector<float> AALStack() {
    std::vector<float> stack(static_cast<size_t>(kAAL) * kAAL, 0.0f);
    auto at = [&](int region, int column) -> float& { return stack[static_cast<size_t>(region - 1) * kAAL + column]; };
    at(5, 0) = 2.0f;     // ball radius 6
    at(60, 0) = 3.0f;    // 9
    at(100, 0) = 1.0f;   // 3
    at(116, 0) = 4.0f;   // 12
    at(5, 59) = 1.5f;    // 5 -> 60, tube radius 3
    at(60, 99) = 2.4f;   // 60 -> 100, tube radius 3
    return stack;
}

// The activation display's table of the AAL regions (118 square) with activation `value` for the
// listed regions and nothing else: only balls, no tubes.
std::vector<float> ActivationOnlyTable(const std::vector<int>& regions, float value) {
    const int m = kAAL + 2;
    std::vector<float> table(static_cast<size_t>(m) * m, 0.0f);
    for (int k = 1; k <= kAAL; ++k) table[static_cast<size_t>(k - 1) * m + m - 1] = static_cast<float>(k);
    for (const int k : regions) table[static_cast<size_t>(k - 1) * m + m - 2] = value;
    return table;
}

}  // namespace

TEST_F(WholeNetworkViews, AALNetworkFromAboveWarmAndCool) {
    const std::vector<float> stack = AALStack();
    const std::vector<BACOORdPAR> centre = Centres(kAAL);
    ASSERT_EQ(centre.size(), static_cast<size_t>(kAAL + 1));
    std::vector<RGBACOLOR> warm;
    for (const int mode : {9, 11}) {
        const std::string name = mode == 9 ? "OutputSupViewEfConNet_AAL" : "OutputAsySViewEfConNet_AAL";
        SCOPED_TRACE(name);
        ASSERT_EQ(facade.BAEConnRayCasting3D(0, 0, kAAL, kOpacityFile, templ.get(), labels.get(), stack, &dc, mode), 1);
        Save(name);
        EXPECT_TRUE(messages.messages.empty());
        EXPECT_EQ(Object().nImageWidth, 765);
        EXPECT_EQ(Object().nImageHeight, 765);
        ASSERT_FALSE(dc.bitmaps.empty());
        EXPECT_EQ(PACKED(dc.bitmaps.back().info, biWidth), 765);
        EXPECT_EQ(PACKED(dc.bitmaps.back().info, biHeight), 765);

        // Each ball over its centre's pixel in its record's hue (region 60's five pixels aside, off
        // region 100's ball), and its legend ball at its place: region 116 at column 331, row 450.
        for (const int k : {5, 60, 100, 116}) {
            SCOPED_TRACE(k);
            const int aside = k == 60 ? -5 : 0;
            EXPECT_TRUE(ShowsHueOf(At(centre[k].x + aside, centre[k].y), Inner(k)));
            EXPECT_TRUE(ShowsHueOf(At(LegendColumn(k), LegendRow(k)), Inner(k)));
        }
        EXPECT_EQ(LegendColumn(116), 331);
        EXPECT_EQ(LegendRow(116), 450);
        // No legend ball for a region without a node value (region 1), nothing beside the panel.
        EXPECT_TRUE(SameColour(At(LegendColumn(1), LegendRow(1)), RGBACOLOR{}));
        EXPECT_TRUE(SameColour(At(700, 700), RGBACOLOR{}));

        // A pixel of the tube 5 -> 60's axis, 30 % of the way: off both balls and before the
        // arrowhead, warm in the warm view and cool in the cool one.
        const double t = 0.3;
        const int x = static_cast<int>(std::lround(centre[5].x + t * (centre[60].x - centre[5].x)));
        const int y = static_cast<int>(std::lround(centre[5].y + t * (centre[60].y - centre[5].y)));
        const RGBACOLOR& tube = At(x, y);
        if (mode == 9)
            EXPECT_GT(tube.r, tube.b + 0.1f) << tube.r << " " << tube.g << " " << tube.b;
        else
            EXPECT_GT(tube.b, tube.r + 0.1f) << tube.r << " " << tube.g << " " << tube.b;

        if (mode == 9) {
            warm = Picture();
            continue;
        }
        // Only the tubes' colours differ: the balls and the legend panel are the same.
        const std::vector<RGBACOLOR> cool = Picture();
        for (const int k : {5, 60, 100, 116}) {
            const size_t ball = static_cast<size_t>(centre[k].y) * 765 + centre[k].x;
            const size_t legend = static_cast<size_t>(LegendRow(k)) * 765 + LegendColumn(k);
            EXPECT_TRUE(SameColour(cool[ball], warm[ball])) << k;
            EXPECT_TRUE(SameColour(cool[legend], warm[legend])) << k;
        }
    }
}

TEST_F(WholeNetworkViews, AALNetworkWithInputArrows) {
    const std::vector<float> stack = AALStack();
    const std::vector<BACOORdPAR> centre = Centres(kAAL);
    ASSERT_EQ(centre.size(), static_cast<size_t>(kAAL + 1));
    ASSERT_EQ(facade.InputBAEConRCasting3D(0, 0, kAAL, kOpacityFile, templ.get(), labels.get(), stack, &dc, 9), 1);
    Save("InputSupViewEfConNet_AAL");
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(Object().nImageWidth, 765);
    EXPECT_EQ(Object().nImageHeight, 765);
    // Region 100's own ball (last drawn over region 60's layer); every drawn region's legend ball of
    // radius 10 at its place, region 116's at column 331, row 450.
    EXPECT_TRUE(ShowsHueOf(At(centre[100].x, centre[100].y), Inner(100)));
    for (const int k : {5, 60, 100, 116}) EXPECT_TRUE(ShowsHueOf(At(LegendColumn(k), LegendRow(k)), Inner(k))) << k;
    EXPECT_TRUE(SameColour(At(LegendColumn(1), LegendRow(1)), RGBACOLOR{}));
    // Radius 10: the panel's pixel 11 to the right of the centre is black, 8 to the right is not.
    EXPECT_TRUE(SameColour(At(LegendColumn(116) + 11, LegendRow(116)), RGBACOLOR{}));
    EXPECT_FALSE(SameColour(At(LegendColumn(116) + 8, LegendRow(116)), RGBACOLOR{}));
}

TEST_F(WholeNetworkViews, ActivationTableIsDrawnAsTheSliceNumpyLaysOut) {
    // The activation display's table of the 116 AAL regions (118 square): signed weights, the
    // synchronous ones positive and the asynchronous ones negative, activations in column 116,
    // region numbers in column 117.
    const int m = kAAL + 2;
    std::vector<float> table(static_cast<size_t>(m) * m, 0.0f);
    auto at = [&](int region, int column) -> float& { return table[static_cast<size_t>(region - 1) * m + column]; };
    for (int k = 1; k <= kAAL; ++k) at(k, m - 1) = static_cast<float>(k);
    at(5, m - 2) = 1.5f, at(60, m - 2) = 2.0f, at(100, m - 2) = 0.8f, at(30, m - 2) = -3.0f;
    at(5, 59) = 1.2f, at(60, 99) = 2.0f, at(100, 4) = -1.4f, at(30, 59) = -2.2f, at(5, 0) = 3.0f;

    const TempFolder scratch("network_relay");
    const std::filesystem::path& folder = scratch.Path();
    const std::string tableFile = (folder / "table.f32").string();
    {
        std::ofstream out(tableFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size() * 4));
    }
    for (const unsigned char flag : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(flag));
        const std::string sliceFile = (folder / ("slice" + std::to_string(flag) + ".f32")).string();
        RunNetworkViewReference("relay '" + tableFile + "' " + std::to_string(m) + " " + std::to_string(flag) + " '" +
                                sliceFile + "'");
        std::vector<float> slice(static_cast<size_t>(kAAL) * kAAL);
        std::ifstream in(sliceFile, std::ios::binary);
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(slice.data()), static_cast<std::streamsize>(slice.size() * 4)))
            << "the numpy reference did not run";

        THREEDPAR settings;
        settings.flag = flag, settings.n = m, settings.mode = 11;
        COLORBARPAR* bar = nullptr;
        ASSERT_EQ(facade.BRECRayCasting3D(&settings, kOpacityFile, templ.get(), labels.get(), table, &dc, &bar), 1);
        EXPECT_EQ(bar, nullptr);
        Save("BRECRayCasting3D_mode11_flag" + std::to_string(flag));
        const std::vector<RGBACOLOR> dispatched = Picture();
        int side = 0;
        ASSERT_EQ(facade.OutputAsySViewEfConNet(0, kAAL, templ.get(), labels.get(), slice, side), 1);
        EXPECT_EQ(side, 765);
        const std::vector<RGBACOLOR> direct = Picture();
        ASSERT_EQ(direct.size(), dispatched.size());
        size_t differ = 0;
        for (size_t i = 0; i < direct.size(); ++i) differ += SameColour(direct[i], dispatched[i]) ? 0 : 1;
        EXPECT_EQ(differ, 0u);
        // Region 30's activation is negative: no ball, no legend ball.
        EXPECT_TRUE(SameColour(At(LegendColumn(30), LegendRow(30)), RGBACOLOR{}));
        EXPECT_TRUE(ShowsHueOf(At(LegendColumn(60), LegendRow(60)), Inner(60)));
    }
    // Flag 0 draws the synchronous links, flag 1 the asynchronous ones: different pictures.
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(WholeNetworkViews, ALaterBallsCubeLeavesAnEarlierBallRound) {
    // Regions 7 (workbook centre 56, 158) and 71 (78, 136), both at the largest radius, 15: seen
    // from above their balls lie 31 pixels apart, just clear of each other, but the corner of
    // region 71's cube (63..93 x 121..151) lies 9.9 pixels from region 7's centre, well inside its
    // ball. Region 71 is drawn later. Pixel (64, 150) lies 11.3 from region 7's centre and 19.8 from
    // region 71's. Both views that lay one region's glyphs over the last region's: the activation
    // display's view 11 (the activations in the table) and the input-arrow view (the node values of
    // the stack, one layer per region).
    const std::vector<BACOORdPAR> centre = Centres(kAAL);
    ASSERT_EQ(centre.size(), static_cast<size_t>(kAAL + 1));
    ASSERT_EQ(centre[7].x, 56);
    ASSERT_EQ(centre[7].y, 158);
    ASSERT_EQ(centre[71].x, 78);
    ASSERT_EQ(centre[71].y, 136);
    const struct {
        const char* view;
        std::function<int(const std::vector<int>& regions)> draw;
    } cases[] = {
        {"activation display, view 11",
         [&](const std::vector<int>& regions) {
             THREEDPAR settings;
             settings.flag = 0, settings.n = kAAL + 2, settings.mode = 11;
             COLORBARPAR* bar = nullptr;
             return facade.BRECRayCasting3D(&settings, kOpacityFile, templ.get(), labels.get(),
                                            ActivationOnlyTable(regions, 5.5f), &dc, &bar);
         }},
        {"input arrows",
         [&](const std::vector<int>& regions) {
             std::vector<float> stack(static_cast<size_t>(kAAL) * kAAL, 0.0f);
             for (const int k : regions) stack[static_cast<size_t>(k - 1) * kAAL] = 5.5f;
             return facade.InputBAEConRCasting3D(0, 0, kAAL, kOpacityFile, templ.get(), labels.get(), stack, &dc, 9);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        ASSERT_EQ(c.draw({7}), 1);
        const std::vector<RGBACOLOR> alone = Picture();
        ASSERT_EQ(c.draw({7, 71}), 1);
        Save(std::string("two_balls_") + (c.view[0] == 'a' ? "view11" : "input_arrows"));
        EXPECT_TRUE(ShowsHueOf(At(64, 150), Inner(7)));
        EXPECT_TRUE(ShowsHueOf(At(78, 136), Inner(71)));
        // Beyond region 71's ball (17 pixels from its centre, its rim included) the brain view is as
        // region 7's ball alone leaves it: neither that ball nor the template shows the later cube.
        int differ = 0, compared = 0;
        for (int y = 0; y < 217; ++y)
            for (int x = 0; x < 181; ++x) {
                if (std::hypot(x - 78, y - 136) <= 17.0) continue;
                ++compared;
                if (!SameColour(At(x, y), alone[static_cast<size_t>(y) * 765 + x])) ++differ;
            }
        EXPECT_EQ(differ, 0) << "of " << compared;
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(WholeNetworkViews, EveryBallStaysRoundAmongManyOfTheLargestRadius) {
    // The first 40 AAL regions with an activation in the thousands, as a study's file holds: 40
    // balls of radius 15, crowded in the brain view (11) and 10 pixels apart in the zoomed views
    // (12, 13, from 36 regions on), drawn in region order. A pixel within 11 of a ball's centre and
    // farther than 18 from every later ball's centre lies inside that ball and outside every later
    // ball: it shows its hue.
    constexpr int kDrawn = 40;
    std::vector<int> drawn;
    for (int k = 1; k <= kDrawn; ++k) drawn.push_back(k);
    const std::vector<float> table = ActivationOnlyTable(drawn, 3471.0f);
    const std::vector<BACOORdPAR> workbook = Centres(kAAL);
    ASSERT_EQ(workbook.size(), static_cast<size_t>(kAAL + 1));
    for (const int mode : {11, 12, 13}) {
        SCOPED_TRACE(mode);
        THREEDPAR settings;
        settings.flag = 0, settings.n = kAAL + 2, settings.mode = mode;
        COLORBARPAR* bar = nullptr;
        ASSERT_EQ(facade.BRECRayCasting3D(&settings, kOpacityFile, templ.get(), labels.get(), table, &dc, &bar), 1);
        Save("BRECRayCasting3D_mode" + std::to_string(mode) + "_every_region");
        // The zoomed views lay the regions out afresh: every node value above 0, no connection.
        std::vector<BACOORdPAR> centre = workbook;
        if (mode != 11) {
            std::vector<float> slice(static_cast<size_t>(kAAL) * kAAL, 0.0f);
            for (int k = 1; k <= kDrawn; ++k) slice[static_cast<size_t>(k - 1) * kAAL] = 3471.0f;
            const ZoomedLayout layout = LayOutZoomedNetwork(centre.data(), kAAL, slice.data());
            ASSERT_EQ(layout.regions.size(), static_cast<size_t>(kDrawn));
            ASSERT_EQ(Object().nImageWidth, layout.width);
            ASSERT_EQ(Object().nImageHeight, layout.height);
        }
        int checked = 0, cut = 0;
        for (int k = 1; k <= kDrawn; ++k) {
            const int cx = centre[k].x, cy = centre[k].y;
            for (int y = cy - 11; y <= cy + 11; ++y)
                for (int x = cx - 11; x <= cx + 11; ++x) {
                    if (std::hypot(x - cx, y - cy) > 11.0) continue;
                    bool covered = false;
                    for (int later = k + 1; later <= kDrawn && !covered; ++later)
                        covered = std::hypot(x - centre[later].x, y - centre[later].y) <= 18.0;
                    if (covered) continue;
                    ++checked;
                    if (!ShowsHueOf(At(x, y), Inner(k))) ++cut;
                }
        }
        EXPECT_GT(checked, 500);
        EXPECT_EQ(cut, 0) << "of " << checked;
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(WholeNetworkViews, WorkbookReadsGiveOpenpyxlsCentresAfterACallerWroteIntoThem) {
    const std::string workbook = DataRootPath("D:\\ZQV\\ExcelTemplate\\BACoord.xlsx").string();
    for (const auto& [regions, sheet] : {std::pair<int, const char*>{84, "BA"}, {kAAL, "AAL"}}) {
        SCOPED_TRACE(sheet);
        std::vector<BACOORdPAR> expected(static_cast<size_t>(regions) + 1);
        int rows = 0;
        for (const std::string& line : RunNetworkViewReference("centres '" + workbook + "' " + sheet)) {
            int k = 0, x = 0, y = 0, z = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %d", &k, &x, &y, &z), 4) << line;
            ASSERT_TRUE(k >= 1 && k <= regions) << k;
            expected[static_cast<size_t>(k)] = BACOORdPAR{static_cast<int16_t>(x), static_cast<int16_t>(y),
                                                          static_cast<int16_t>(z)};
            ++rows;
        }
        ASSERT_EQ(rows, regions) << "the openpyxl reference did not run";
        BACOORdPAR* first = Object().ReadRegionCentres(regions);
        ASSERT_NE(first, nullptr);
        for (int k = 1; k <= regions; ++k) first[k] = BACOORdPAR{-1, -2, -3};  // as the zoomed views do
        for (int read = 0; read < 2; ++read) {
            const BACOORdPAR* again = Object().ReadRegionCentres(regions);
            ASSERT_NE(again, nullptr);
            for (int k = 1; k <= regions; ++k) {
                EXPECT_EQ(again[k].x, expected[static_cast<size_t>(k)].x) << k;
                EXPECT_EQ(again[k].y, expected[static_cast<size_t>(k)].y) << k;
                EXPECT_EQ(again[k].z, expected[static_cast<size_t>(k)].z) << k;
            }
        }
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(WholeNetworkViews, ActivationsInTheThousandsDrawTheBallsOfTheLargestRadius) {
    // A study's activation file holds values in the thousands. Every ball is capped at radius 15,
    // which (int)(3 v) reaches at v = 5: a table whose activations lie in the thousands must draw
    // exactly what the same table with activations of 5 to 6 draws, in every network view of it.
    const int m = kAAL + 2;
    auto table = [&](std::initializer_list<float> activations) {
        std::vector<float> t(static_cast<size_t>(m) * m, 0.0f);
        auto at = [&](int region, int column) -> float& { return t[static_cast<size_t>(region - 1) * m + column]; };
        for (int k = 1; k <= kAAL; ++k) at(k, m - 1) = static_cast<float>(k);
        const int regions[] = {5, 60, 100, 116};
        size_t i = 0;
        for (const float a : activations) at(regions[i++], m - 2) = a;
        at(5, 59) = 1.2f, at(60, 99) = 2.0f, at(116, 4) = 0.6f;
        return t;
    };
    const std::vector<float> large = table({3471.0f, 2954.0f, 1200.0f, 5.5f});
    const std::vector<float> capped = table({5.0f, 5.2f, 6.0f, 5.9f});
    for (const int mode : {11, 12, 13}) {
        SCOPED_TRACE(mode);
        std::vector<RGBACOLOR> pictures[2];
        int sizes[2][2] = {};
        for (int which = 0; which < 2; ++which) {
            THREEDPAR settings;
            settings.flag = 0, settings.n = m, settings.mode = mode;
            COLORBARPAR* bar = nullptr;
            ASSERT_EQ(facade.BRECRayCasting3D(&settings, kOpacityFile, templ.get(), labels.get(),
                                              which == 0 ? large : capped, &dc, &bar),
                      1);
            sizes[which][0] = Object().nImageWidth, sizes[which][1] = Object().nImageHeight;
            pictures[which] = Picture();
            if (which == 0) Save("BRECRayCasting3D_mode" + std::to_string(mode) + "_activations_in_thousands");
        }
        EXPECT_EQ(sizes[0][0], sizes[1][0]);
        EXPECT_EQ(sizes[0][1], sizes[1][1]);
        EXPECT_TRUE(Same(pictures[0], pictures[1]));
    }
    // The whole-brain view keeps the brain in sight: far from every ball the lifted template shows.
    THREEDPAR settings;
    settings.flag = 0, settings.n = m, settings.mode = 11;
    COLORBARPAR* bar = nullptr;
    ASSERT_EQ(facade.BRECRayCasting3D(&settings, kOpacityFile, templ.get(), labels.get(), large, &dc, &bar), 1);
    const RGBACOLOR& middle = At(90, 108);
    EXPECT_GT(middle.r, 0.53f);
    EXPECT_FLOAT_EQ(middle.r - 0.53f, middle.g - 0.51f);
    EXPECT_TRUE(messages.messages.empty());
}
