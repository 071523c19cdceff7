// The zoomed network view: its layout rules on hand-chosen positions, the layout of ten Brodmann
// regions on the data root's workbook against the numpy reference, the pictures through the
// dispatcher and the exports (each written to PNG), the slab of work volumes against the whole
// 60-slice volume, the merge, and the inputs it refuses.
#include "network_view_fixture.h"

#include "slice_networks/zoomed_network_layout.h"
#include "slice_networks/zoomed_network_view.h"
#include "velmoran_common/data_root.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ---- the layout on hand-chosen positions ----

struct HandLayout {
    int n = 0;
    std::vector<BACOORdPAR> positions;  // element r for region r
    std::vector<float> slice;           // n x n

    explicit HandLayout(int regions) : n(regions), positions(static_cast<size_t>(regions) + 1), slice(static_cast<size_t>(regions) * regions) {}
    // Region r takes part (node value v) from workbook position (x, y, z).
    void Region(int r, int x, int y, int z = 50, float v = 1.0f) {
        positions[static_cast<size_t>(r)] = BACOORdPAR{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)};
        slice[static_cast<size_t>(r - 1) * n] = v;
    }
    // A connection above 0 from region p to region q.
    void Link(int p, int q, float w = 1.0f) { slice[static_cast<size_t>(p - 1) * n + (q - 1)] = w; }
    ZoomedLayout LayOut() { return LayOutZoomedNetwork(positions.data(), n, slice.data()); }
};

TEST(ZoomedLayout, ColumnsAndRowsFollowTheWorkbookOrdersWithWiderGapsAfterALink) {
    // Regions 4, 6 and 9 at workbook x 5, 9, 7 and y 3, 1, 2: x order 4, 9, 6; y order 6, 9, 4.
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> links;
        int x4, x9, x6, width;
        int y6, y9, y4, height;
    } cases[] = {
        {"no connections", {}, 20, 50, 80, 110, 20, 50, 80, 100},
        // The first two in x order linked: the large step between them; in y order 4 and 9 are
        // neighbours the other way round, so y stays.
        {"4 -> 9", {{4, 9}}, 20, 100, 130, 160, 20, 50, 80, 100},
        // Only the later to the earlier in x order: the gap stays small there; in y order 9 comes
        // before 4, so that gap widens.
        {"9 -> 4", {{9, 4}}, 20, 50, 80, 110, 20, 50, 130, 150},
        // 9 -> 6 widens the x gap (9 before 6), 6 -> 9 the y gap (6 before 9).
        {"6 -> 9 and 9 -> 6", {{6, 9}, {9, 6}}, 20, 50, 130, 160, 20, 100, 130, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HandLayout hand(10);
        hand.Region(4, 5, 3), hand.Region(6, 9, 1), hand.Region(9, 7, 2);
        for (const auto& [p, q] : c.links) hand.Link(p, q);
        const ZoomedLayout layout = hand.LayOut();
        EXPECT_EQ(layout.regions, (std::vector<int>{4, 6, 9}));
        EXPECT_EQ(hand.positions[4].x, c.x4);
        EXPECT_EQ(hand.positions[9].x, c.x9);
        EXPECT_EQ(hand.positions[6].x, c.x6);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(hand.positions[6].y, c.y6);
        EXPECT_EQ(hand.positions[9].y, c.y9);
        EXPECT_EQ(hand.positions[4].y, c.y4);
        EXPECT_EQ(layout.height, c.height);
        for (int r : {4, 6, 9}) EXPECT_EQ(hand.positions[static_cast<size_t>(r)].z, 30);
        // Regions left out keep their workbook positions.
        EXPECT_EQ(hand.positions[5].x, 0);
    }
}

TEST(ZoomedLayout, TheExchangeSortIsNotStable) {
    // Regions a = 3, b = 5, c = 7 in list order with x 2, 2 and 1 end in x order c, b, a.
    std::vector<int> list = {3, 5, 7};
    std::vector<BACOORdPAR> positions(8);
    positions[3].x = 2, positions[5].x = 2, positions[7].x = 1;
    ExchangeSortByAxis(list, positions.data(), 0);
    EXPECT_EQ(list, (std::vector<int>{7, 5, 3}));

    HandLayout hand(8);
    hand.Region(3, 2, 1), hand.Region(5, 2, 2), hand.Region(7, 1, 3);
    hand.LayOut();
    EXPECT_EQ(hand.positions[7].x, 20);
    EXPECT_EQ(hand.positions[5].x, 50);
    EXPECT_EQ(hand.positions[3].x, 80);
}

TEST(ZoomedLayout, TheGapBeforeRegionOneIsAlwaysLarge) {
    // Entry (p, 0) is p's node value, above 0 for every laid-out region.
    HandLayout hand(4);
    hand.Region(1, 9, 9), hand.Region(2, 1, 1);
    const ZoomedLayout layout = hand.LayOut();
    EXPECT_EQ(hand.positions[2].x, 20);
    EXPECT_EQ(hand.positions[1].x, 100);
    EXPECT_EQ(layout.width, 130);
    EXPECT_EQ(hand.positions[1].y, 100);
    EXPECT_EQ(layout.height, 120);
}

TEST(ZoomedLayout, StepsShrinkWithTheNumberOfRegions) {
    // count regions 2..count + 1 at x = y = r, one link from the first to the second: the last x
    // is 20 + (count - 2) small + large.
    const struct {
        int count, small, large;
    } cases[] = {{1, 30, 80}, {20, 30, 80}, {21, 20, 50}, {35, 20, 50}, {36, 10, 20}, {100, 10, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(ZoomedStepsFor(c.count).small, c.small);
        EXPECT_EQ(ZoomedStepsFor(c.count).large, c.large);
        HandLayout hand(c.count + 1);
        for (int r = 2; r <= c.count + 1; ++r) hand.Region(r, r, r);
        if (c.count >= 2) hand.Link(2, 3);
        const ZoomedLayout layout = hand.LayOut();
        ASSERT_EQ(static_cast<int>(layout.regions.size()), c.count);
        const int last = c.count == 1 ? 20 : 20 + (c.count - 2) * c.small + c.large;
        EXPECT_EQ(layout.width, last + 30);
        EXPECT_EQ(layout.height, last + 20);
    }
    // No region with a node value above 0: nothing laid out, nothing written.
    HandLayout none(5);
    none.positions[3] = BACOORdPAR{7, 8, 9};
    none.Link(3, 4);
    const ZoomedLayout empty = none.LayOut();
    EXPECT_TRUE(empty.regions.empty());
    EXPECT_EQ(none.positions[3].x, 7);
}

TEST(ZoomedLayout, MergeReplacesBrightPixelsAndBlendsFaintOnes) {
    // The tube pixel (0.3, 0, 0, 0.8) is copied, then blended with the black ball layer: about
    // (0.29999, 0, 0, 0.79999). (0.2, 0.2, 0.2, 0.5) is blended twice. A ball pixel of 0.05 in any
    // channel replaces what the tubes left; a pixel with neither stays black.
    const RGBACOLOR edges[] = {{0.3f, 0, 0, 0.8f}, {0.2f, 0.2f, 0.2f, 0.5f}, {0.3f, 0, 0, 0.8f}, {}};
    const RGBACOLOR nodes[] = {{}, {}, {0.0f, 0.06f, 0.0f, 0.4f}, {}};
    RGBACOLOR image[4] = {};
    MergeZoomedLayers(image, edges, nodes, 4);
    EXPECT_NEAR(image[0].r, 0.3 * 0.3 / 0.30001, 1e-6);
    EXPECT_NEAR(image[0].r, 0.29999, 1e-5);
    EXPECT_EQ(image[0].g, 0.0f);
    EXPECT_NEAR(image[0].a, 0.79999, 1e-5);
    EXPECT_NEAR(image[1].r, 0.19998, 1e-5);
    EXPECT_NEAR(image[1].b, 0.19998, 1e-5);
    EXPECT_NEAR(image[1].a, 0.49998, 1e-5);
    EXPECT_TRUE(SameColour(image[2], nodes[2]));
    EXPECT_TRUE(SameColour(image[3], RGBACOLOR{}));
}

// ---- on the data root ----

constexpr int kZoomBA = 84;
constexpr int kZoomAAL = 116;

class ZoomedNetworkView : public NetworkViewTest {
protected:
    int Dispatch(int mode, unsigned char flag, int n, const std::vector<float>& stack, const nifti_image* l = nullptr) {
        const int drawn = facade.BAEConnRayCasting3D(0, flag, n, kOpacityFile, templ.get(), l ? l : labels.get(), stack,
                                                     &dc, mode);
        width = Object().nImageWidth, height = Object().nImageHeight;
        return drawn;
    }
    // The laid-out positions the numpy reference gives for the slice: region -> (x, y, z), and the
    // picture's size under region 0.
    std::map<int, BACOORdPAR> ReferenceLayout(const std::vector<float>& slice, int n, const char* sheet) {
        const TempFolder folder("zoom_reference");
        const std::string file = (folder.Path() / "slice.f32").string();
        {
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(slice.data()), static_cast<std::streamsize>(n) * n * 4);
        }
        const std::string workbook = DataRootPath("D:\\ZQV\\ExcelTemplate\\BACoord.xlsx").string();
        std::map<int, BACOORdPAR> laid;
        for (const std::string& line :
             RunNetworkViewReference("zoom '" + workbook + "' " + sheet + " '" + file + "' " + std::to_string(n))) {
            int r = 0, x = 0, y = 0, z = 0;
            if (std::sscanf(line.c_str(), "size %d %d", &x, &y) == 2)
                laid[0] = BACOORdPAR{static_cast<int16_t>(x), static_cast<int16_t>(y), 0};
            else if (std::sscanf(line.c_str(), "%d %d %d %d", &r, &x, &y, &z) == 4)
                laid[r] = BACOORdPAR{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)};
        }
        return laid;
    }
};

// Ten Brodmann regions with node values, links among them (one from a region left out, one to a
// region left out), radii from 1 to 9.
std::vector<float> TenRegions() {
    std::vector<float> stack(static_cast<size_t>(kZoomBA) * kZoomBA, 0.0f);
    auto at = [&](int r, int c) -> float& { return stack[static_cast<size_t>(r - 1) * kZoomBA + c]; };
    const int regions[] = {3, 9, 12, 20, 33, 41, 50, 61, 64, 77};
    const float values[] = {2.0f, 1.0f, 3.0f, 0.3f, 1.5f, 2.5f, 1.2f, 2.2f, 0.9f, 1.7f};
    for (int i = 0; i < 10; ++i) at(regions[i], 0) = values[i];
    at(3, 8) = 1.0f;    // 3 -> 9, radius 2
    at(12, 49) = 2.4f;  // 12 -> 50, radius 3
    at(61, 2) = 0.4f;   // 61 -> 3, radius 1
    at(77, 40) = 3.6f;  // 77 -> 41, radius 5
    at(41, 63) = 0.7f;  // 41 -> 64, radius 2
    at(20, 69) = 5.0f;  // 20 -> 70: region 70 is left out, no tube
    at(70, 11) = 5.0f;  // 70 -> 12 from a region left out: no tube
    return stack;
}

TEST_F(ZoomedNetworkView, TenBrodmannRegionsAreLaidOutAsNumpyLaysThemOut) {
    const std::vector<float> stack = TenRegions();
    std::map<int, BACOORdPAR> expected = ReferenceLayout(stack, kZoomBA, "BA");
    ASSERT_EQ(expected.size(), 11u) << "the numpy reference did not run";
    BACOORdPAR* positions = Object().ReadRegionCentres(kZoomBA);
    ASSERT_NE(positions, nullptr);
    const ZoomedLayout layout = LayOutZoomedNetwork(positions, kZoomBA, stack.data());
    EXPECT_EQ(layout.width, expected[0].x);
    EXPECT_EQ(layout.height, expected[0].y);
    ASSERT_EQ(layout.regions.size(), 10u);
    for (int r : layout.regions) {
        SCOPED_TRACE(r);
        EXPECT_EQ(positions[r].x, expected[r].x);
        EXPECT_EQ(positions[r].y, expected[r].y);
        EXPECT_EQ(positions[r].z, expected[r].z);
    }
}

TEST_F(ZoomedNetworkView, BallsSitAtTheirLaidOutPixelsAndLinkedRegionsShareATube) {
    const std::vector<float> stack = TenRegions();
    std::map<int, BACOORdPAR> laid = ReferenceLayout(stack, kZoomBA, "BA");
    ASSERT_EQ(laid.size(), 11u) << "the numpy reference did not run";
    std::vector<RGBACOLOR> warm;
    for (const int mode : {12, 13}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Dispatch(mode, 0, kZoomBA, stack), 1);
        Save(mode == 12 ? "OutputZoominSViewEfCNet_BA" : "OutputZoominAsySViewEfCNet_BA");
        EXPECT_TRUE(messages.messages.empty());
        EXPECT_EQ(width, laid[0].x);
        EXPECT_EQ(height, laid[0].y);
        ASSERT_FALSE(dc.bitmaps.empty());
        EXPECT_EQ(PACKED(dc.bitmaps.back().info, biWidth), width);
        EXPECT_EQ(PACKED(dc.bitmaps.back().info, biHeight), height);
        // The picture's width is the view's size GetImageInfo reports.
        int viewSize = 0, imageHeight = 0;
        facade.GetImageInfo(viewSize, imageHeight);
        EXPECT_EQ(viewSize, width);
        EXPECT_EQ(imageHeight, height);

        // Every ball over its laid-out pixel in its record's hue (region 20's radius is 0: a single
        // surface voxel, which the region shader leaves out).
        for (const auto& [r, p] : laid) {
            if (r == 0 || r == 20) continue;
            EXPECT_TRUE(ShowsHueOf(At(p.x, p.y), Inner(r))) << r;
        }
        // A tube pixel 30 % of the way from region 77 to 41, off both balls: warm or cool.
        const double t = 0.3;
        const int x = static_cast<int>(std::lround(laid[77].x + t * (laid[41].x - laid[77].x)));
        const int y = static_cast<int>(std::lround(laid[77].y + t * (laid[41].y - laid[77].y)));
        const RGBACOLOR& tube = At(x, y);
        if (mode == 12)
            EXPECT_GT(tube.r, tube.b + 0.1f) << tube.r << " " << tube.g << " " << tube.b;
        else
            EXPECT_GT(tube.b, tube.r + 0.1f) << tube.r << " " << tube.g << " " << tube.b;
        // Far from every glyph the picture is black.
        EXPECT_TRUE(SameColour(At(width - 2, 1), RGBACOLOR{}));

        if (mode == 12) {
            warm = Copy(Object().pImage);
            continue;
        }
        // The cool view's balls are the warm view's.
        for (const auto& [r, p] : laid) {
            if (r == 0) continue;
            const size_t i = static_cast<size_t>(p.y) * width + p.x;
            EXPECT_TRUE(SameColour(Object().pImage[i], warm[i])) << r;
        }
    }
}

TEST_F(ZoomedNetworkView, TheSlabOfWorkVolumesCastsWhatTheWholeVolumeCasts) {
    // Radii up to 9 (a slab of 20 slices of the 60): every image of the call is the same, bit for
    // bit, as with work volumes of the picture volume's whole depth.
    const std::vector<float> stack = TenRegions();
    for (const bool cool : {false, true}) {
        SCOPED_TRACE(cool ? "cool" : "warm");
        int w = 0, h = 0;
        ASSERT_EQ(RenderZoomedNetwork(Object(), 0, kZoomBA, stack, w, h, cool, ZoominDepth::WholeVolume), 1);
        width = w, height = h;
        const std::vector<RGBACOLOR> image = Copy(Object().pImage), edges = Copy(Object().pEdgeAccum),
                                     nodes = Copy(Object().pNodeAccum), edgeLayer = Copy(Object().pEdgeLayer),
                                     nodeLayer = Copy(Object().pNodeLayer);
        ASSERT_EQ(RenderZoomedNetwork(Object(), 0, kZoomBA, stack, w, h, cool, ZoominDepth::GlyphSlab), 1);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        auto differences = [&](const std::vector<RGBACOLOR>& a, const RGBACOLOR* b) {
            int differ = 0;
            for (size_t i = 0; i < a.size(); ++i) differ += SameColour(a[i], b[i]) ? 0 : 1;
            return differ;
        };
        EXPECT_EQ(differences(image, Object().pImage), 0);
        EXPECT_EQ(differences(edges, Object().pEdgeAccum), 0);
        EXPECT_EQ(differences(nodes, Object().pNodeAccum), 0);
        EXPECT_EQ(differences(edgeLayer, Object().pEdgeLayer), 0);
        EXPECT_EQ(differences(nodeLayer, Object().pNodeLayer), 0);
        int lit = 0;
        for (const RGBACOLOR& p : image) lit += p.r > 0.0f ? 1 : 0;
        EXPECT_GT(lit, 1000);
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(ZoomedNetworkView, TubesWithAnEndLeftOutDrawNothing) {
    const std::vector<float> stack = TenRegions();
    std::vector<float> without = stack;
    without[static_cast<size_t>(20 - 1) * kZoomBA + 69] = 0.0f;
    without[static_cast<size_t>(70 - 1) * kZoomBA + 11] = 0.0f;
    ASSERT_EQ(Dispatch(12, 0, kZoomBA, without), 1);
    const std::vector<RGBACOLOR> plain = Copy(Object().pImage);
    ASSERT_EQ(Dispatch(12, 0, kZoomBA, stack), 1);
    const std::vector<RGBACOLOR> with = Copy(Object().pImage);
    ASSERT_EQ(plain.size(), with.size());
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_TRUE(SameColour(plain[i], with[i])) << i;
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(ZoomedNetworkView, AHundredAALRegionsAreLaidOutAndDrawn) {
    // More regions than the view's selection list of 85 ever held.
    ImagePtr aal = ReadDataRootImage(kAALLabels);
    ASSERT_TRUE(aal);
    std::vector<float> stack(static_cast<size_t>(kZoomAAL) * kZoomAAL, 0.0f);
    auto at = [&](int r, int c) -> float& { return stack[static_cast<size_t>(r - 1) * kZoomAAL + c]; };
    for (int r = 1; r <= 100; ++r) at(r, 0) = 1.4f + 0.02f * static_cast<float>(r % 50);  // radii 4 to 7
    for (int r = 1; r < 100; r += 3) at(r, (r * 7) % 100) = 0.3f + 0.1f * static_cast<float>(r % 20);
    std::map<int, BACOORdPAR> laid = ReferenceLayout(stack, kZoomAAL, "AAL");
    ASSERT_EQ(laid.size(), 101u) << "the numpy reference did not run";
    ASSERT_EQ(Dispatch(13, 1, kZoomAAL, [&] {
                  std::vector<float> two(2 * stack.size(), 0.0f);  // flag 1: the second slice
                  std::copy(stack.begin(), stack.end(), two.begin() + static_cast<std::ptrdiff_t>(stack.size()));
                  return two;
              }(), aal.get()),
              1);
    Save("OutputZoominAsySViewEfCNet_AAL100");
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(width, laid[0].x);
    EXPECT_EQ(height, laid[0].y);
    for (int r = 1; r <= 100; ++r) EXPECT_TRUE(ShowsHueOf(At(laid[r].x, laid[r].y), Inner(r))) << r;
}

TEST_F(ZoomedNetworkView, TheExportsBuildNoBitmapAndLeaveTheViewSize) {
    const std::vector<float> stack = TenRegions();
    ASSERT_EQ(Dispatch(12, 0, kZoomBA, stack), 1);
    const std::vector<RGBACOLOR> dispatched = Copy(Object().pImage);
    const int dispatchedWidth = width, dispatchedHeight = height;
    // A fresh object: the exports need no opacity volume, and neither image is read.
    KVQ_3DReconstruct fresh;
    RecordingMessages freshMessages;
    fresh.SetMessageSink(&freshMessages);
    int w = -1, h = -1;
    ASSERT_EQ(fresh.OutputZoominSViewEfCNet(0, kZoomBA, nullptr, nullptr, stack, w, h), 1);
    EXPECT_EQ(w, dispatchedWidth);
    EXPECT_EQ(h, dispatchedHeight);
    int viewSize = -1, imageHeight = -1;
    fresh.GetImageInfo(viewSize, imageHeight);
    EXPECT_EQ(viewSize, 0);
    EXPECT_EQ(imageHeight, 0);
    RecordingDeviceContext none;
    EXPECT_EQ(fresh.DrawDIB(&none, 0, 0), 0);  // no bitmap was built
    const RGBACOLOR* p = fresh.Implementation()->pImage;
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < dispatched.size(); ++i) ASSERT_TRUE(SameColour(p[i], dispatched[i])) << i;
    EXPECT_EQ(fresh.OutputZoominAsySViewEfCNet(0, kZoomBA, nullptr, nullptr, stack, w, h), 1);
    EXPECT_TRUE(freshMessages.messages.empty());
}

TEST_F(ZoomedNetworkView, RefusedInputsShowOneMessageAndLeaveThePictureAlone) {
    const std::vector<float> stack = TenRegions();
    const std::vector<float> empty(stack.size(), 0.0f);
    std::vector<float> linksOnly = stack;
    for (int r = 1; r <= kZoomBA; ++r) linksOnly[static_cast<size_t>(r - 1) * kZoomBA] = -1.0f;
    std::vector<float> aalStack(static_cast<size_t>(117) * 117, 0.0f);
    aalStack[0] = 1.0f;
    nifti_image* offGrid = MakeLabelImage(181, 217, 180);
    THREEDPAR tooSmall;
    tooSmall.flag = 0, tooSmall.n = 2, tooSmall.mode = 12;
    const std::vector<float> activation(static_cast<size_t>(86) * 86, 0.0f);
    THREEDPAR noActivation = tooSmall;
    noActivation.n = 86, noActivation.mode = 13;
    const RefusedCall cases[] = {
        {"no regions", [&] { return Dispatch(12, 0, 0, stack); }},
        {"120 regions", [&] { return Dispatch(13, 0, 120, stack); }},
        {"slice 1 of a one-slice stack", [&] { return Dispatch(12, 1, kZoomBA, stack); }},
        {"labels off the template's grid", [&] { return Dispatch(12, 0, kZoomBA, stack, offGrid); }},
        {"no node value above 0", [&] { return Dispatch(12, 0, kZoomBA, empty); }},
        {"links but no node value above 0", [&] { return Dispatch(13, 0, kZoomBA, linksOnly); }},
        {"117 regions, more than the AAL sheet holds", [&] { return Dispatch(12, 0, 117, aalStack); }},
        {"activation table of side 2",
         [&] { return facade.BRECRayCasting3D(&tooSmall, kOpacityFile, templ.get(), labels.get(), activation, &dc, nullptr); }},
        {"activation table without an activation above 0",
         [&] {
             return facade.BRECRayCasting3D(&noActivation, kOpacityFile, templ.get(), labels.get(), activation, &dc,
                                            nullptr);
         }},
        {"export, no node value above 0",
         [&] {
             int w = 0, h = 0;
             return facade.OutputZoominSViewEfCNet(0, kZoomBA, nullptr, nullptr, empty, w, h);
         }},
        {"export, a short stack",
         [&] {
             int w = 0, h = 0;
             return facade.OutputZoominAsySViewEfCNet(0, kZoomBA, nullptr, nullptr,
                                                      std::span<const float>(stack).first(stack.size() - 1), w, h);
         }},
    };
    ASSERT_EQ(Dispatch(12, 0, kZoomBA, stack), 1);
    // A refused Dispatch still sets the fixture's picture size from the object: read the picture
    // at the size rendered here.
    auto rendered = [&, w0 = width, h0 = height] {
        width = w0, height = h0;
        return Copy(Object().pImage);
    };
    ExpectRefusalsLeavePictureAlone(facade, messages, dc, rendered, cases);
    FreeNiftiImage(offGrid);
}

}  // namespace
