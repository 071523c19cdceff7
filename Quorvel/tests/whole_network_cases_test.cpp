// The whole-network views' rules on a small scene of their own: a 64 x 60 x 40 template with a
// region-centre workbook whose centres are chosen by hand (a data root of the test's own, with the
// prepared data root's region colours). The glyph sizes, the tubes and arrowheads against their
// literal loops, which matrix of the stack is drawn, which region owns a shared pixel, what draws
// nothing, and the inputs every entry point refuses.
#include "network_view_fixture.h"
#include "literal_sweeps.h"
#include "missing_test_data.h"

#include "core/integer_tube_walk.h"
#include "core/legend_panel.h"
#include "frame/qz_3dreconstruct.h"
#include "lumbrid/region_coord_sheet.h"
#include "lumbrid/xlsx_writer.h"
#include "slice_networks/whole_network_glyphs.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "velmoran_common/data_root.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kCaseNx = 64, kCaseNy = 60, kCaseNz = 40;
constexpr int kCaseRegions = 84;  // the workbook's "BA" sheet

// The hand-chosen centres; every other region of the sheet is (0, 0, 0), which draws nothing.
const std::vector<std::pair<int, IntPoint3>> kCentres = {
    {2, {16, 20, 20}},  // regions 2 and 3 are 20 voxels apart: balls of radius 12 overlap at x = 24..28
    {3, {36, 20, 20}},
    {4, {30, 44, 22}},
    {5, {18, 20, 20}},  // 2 voxels from region 2
};

float& At(std::vector<float>& stack, int slice, int row, int column) {
    return stack[static_cast<size_t>(slice) * kCaseRegions * kCaseRegions + static_cast<size_t>(row) * kCaseRegions + column];
}

class WholeNetworkCases : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        const std::filesystem::path prepared = UsePreparedDataRoot(why);
        if (prepared.empty()) SKIP_FOR_MISSING_DATA(why);
        root = scratch.Path();
        std::filesystem::create_directories(root / "ZQV" / "BrainRegionColors");
        std::filesystem::copy_file(prepared / "ZQV" / "BrainRegionColors" / "BrainRegionColors.dat",
                                   root / "ZQV" / "BrainRegionColors" / "BrainRegionColors.dat");
        std::vector<RegionCentre> rows;
        for (int k = 1; k <= kCaseRegions; ++k) rows.push_back({k, BACOORdPAR{0, 0, 0}, "area"});
        for (const auto& [k, c] : kCentres)
            rows[static_cast<size_t>(k - 1)].centre =
                BACOORdPAR{static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), static_cast<int16_t>(c.z)};
        std::filesystem::create_directories(root / "ZQV" / "ExcelTemplate");
        WriteWorkbook(root / "ZQV" / "ExcelTemplate" / "BACoord.xlsx", {MakeRegionCoordSheet(kBrodmannCoordSheet, rows)});
        ::setenv("VELMORAN_DATA_ROOT", root.c_str(), 1);

        templ = MakeLabelImage(kCaseNx, kCaseNy, kCaseNz);
        labels = MakeLabelImage(kCaseNx, kCaseNy, kCaseNz);
        std::vector<unsigned char> opacity(static_cast<size_t>(kCaseNx) * kCaseNy * kCaseNz, 0);
        auto* grey = static_cast<unsigned char*>(templ->data);
        for (int z = 4; z < kCaseNz - 4; ++z)
            for (int y = 4; y < kCaseNy - 4; ++y)
                for (int x = 4; x < kCaseNx - 4; ++x) {
                    const size_t v = static_cast<size_t>(x + kCaseNx * (y + kCaseNy * z));
                    grey[v] = static_cast<unsigned char>(60 + x);
                    opacity[v] = 6;
                }
        opacityFile = (root / "opacity.dat").string();
        WriteBytes(opacityFile, opacity);
        facade.SetMessageSink(&messages);
        stack.assign(static_cast<size_t>(kCaseRegions) * kCaseRegions, 0.0f);
    }
    void TearDown() override {
        FreeNiftiImage(templ);
        FreeNiftiImage(labels);
        std::string why;
        UsePreparedDataRoot(why);  // the other tests' data root again
    }
    QZ_3DReconstruct& Object() { return *facade.Implementation(); }
    int Render(int mode, unsigned char flag, const std::vector<float>& matrix, int n = kCaseRegions) {
        return facade.BAEConnRayCasting3D(0, flag, n, opacityFile, templ, labels, matrix, &dc, mode);
    }
    std::vector<RGBACOLOR> Picture() {
        const RGBACOLOR* p = Object().pImage;
        return std::vector<RGBACOLOR>(p, p + static_cast<size_t>(Object().nImageWidth) * Object().nImageHeight);
    }
    static bool Same(const RGBACOLOR& a, const RGBACOLOR& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    }
    static int Differences(const std::vector<RGBACOLOR>& a, const std::vector<RGBACOLOR>& b) {
        if (a.size() != b.size()) return -1;
        int differ = 0;
        for (size_t i = 0; i < a.size(); ++i) differ += Same(a[i], b[i]) ? 0 : 1;
        return differ;
    }
    // The scene of the stack's first slice, on the small grid.
    std::optional<NetworkScene> Scene() {
        return NetworkScene::Prepare(Object(), 0, kCaseRegions, templ, labels, stack, false);
    }

    TempFolder scratch{"whole_network_cases"};
    std::filesystem::path root;
    std::string opacityFile;
    nifti_image* templ = nullptr;
    nifti_image* labels = nullptr;
    KVQ_3DReconstruct facade;
    RecordingMessages messages;
    RecordingDeviceContext dc;
    std::vector<float> stack;
};

// Three volumes of the small grid, all zero, with the view the literal loops write through.
struct LiteralVolumes {
    std::vector<int16_t> labels = std::vector<int16_t>(static_cast<size_t>(kCaseNx) * kCaseNy * kCaseNz);
    std::vector<float> distance = std::vector<float>(labels.size());
    std::vector<uint8_t> radius = std::vector<uint8_t>(labels.size());
    VolumeView View() { return VolumeView{labels.data(), distance.data(), radius.data(), kCaseNx, kCaseNy, kCaseNz, nullptr}; }
};

// Voxels where the scene's volumes differ from the literal ones.
int VolumeDifferences(const RenderVolumes& volumes, const LiteralVolumes& literal) {
    int differ = 0;
    for (size_t i = 0; i < literal.labels.size(); ++i)
        if (volumes.Labels()[i] != literal.labels[i] || volumes.Radius()[i] != literal.radius[i] ||
            volumes.Distance()[i] != literal.distance[i])
            ++differ;
    return differ;
}

// The samples of the axis from a to b (t = 0, 1/L, ... <= 1 in single precision) whose t lies in
// [(f L)(1/L), (f L + 4)(1/L)].
std::vector<POINT3F> WindowSamples(IntPoint3 a, IntPoint3 b, double f) {
    const int dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const float L = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
    const float s = 1.0f / L;
    std::vector<POINT3F> window;
    for (float t = 0.0f; t <= 1.0f; t += s)
        if (t >= f * L * s && t <= (f * L + 4.0) * s) window.push_back({a.x + t * dx, a.y + t * dy, a.z + t * dz});
    return window;
}

IntPoint3 CentreOf(int region) {
    for (const auto& [k, c] : kCentres)
        if (k == region) return c;
    return {};
}

}  // namespace

TEST_F(WholeNetworkCases, GlyphSizesFollowTheirEntries) {
    // Tube radius (int)(w + 1.5), capped at the radius byte; ball radius (int)(3 v), capped at 15 in
    // the brain views and their legend panel (the panel itself holds 30).
    const struct {
        float w;
        int tube;
    } tubes[] = {{0.2f, 1}, {0.5f, 2}, {2.4f, 3}, {1000.0f, 255}};
    for (const auto& c : tubes) EXPECT_EQ(WholeNetworkTubeRadius(c.w), c.tube) << c.w;
    const struct {
        float v;
        int largest, ball;
    } balls[] = {{2.0f, kLargestNetworkBall, 6},      {0.3f, kLargestNetworkBall, 0},
                 {5.0f, kLargestNetworkBall, 15},     {5.4f, kLargestNetworkBall, 15},
                 {3471.0f, kLargestNetworkBall, 15}, {50.0f, 30, 30},
                 {2.0f, 30, 6}};
    EXPECT_EQ(kLargestNetworkBall, 15);
    for (const auto& c : balls) EXPECT_EQ(WholeNetworkBallRadius(c.v, c.largest), c.ball) << c.v;

    // The legend panel: 400 rows for the 84 Brodmann regions, 500 for the 116 AAL ones; the grid goes
    // on past region 88; a ball of radius 30 fills its cube in the 80-deep panel.
    EXPECT_EQ(LegendPanel::HeightFor(84), 400);
    EXPECT_EQ(LegendPanel::HeightFor(116), 500);
    LegendPanel panel;
    panel.Reset(116, kDeepLegendPanel);
    EXPECT_EQ(panel.Height(), 500);
    const IntPoint3 last = panel.Slot(116), past = panel.Slot(89);
    EXPECT_EQ(last.x, 120);
    EXPECT_EQ(last.y, 450);
    EXPECT_EQ(last.z, 30);
    EXPECT_EQ(past.x, 30);
    EXPECT_EQ(past.y, 360);
    panel.LayBall(116, WholeNetworkBallRadius(50.0f, panel.LargestRadius()), true);
    const RenderVolumes& v = panel.Volumes();
    auto index = [&](int x, int y, int z) { return x + 400 * (y + 500 * z); };
    EXPECT_EQ(v.Radius()[index(120, 450, 30)], 60);
    EXPECT_EQ(v.Labels()[index(150, 450, 30)], 3 * 116 + 2);  // exactly at the radius
    EXPECT_EQ(v.Labels()[index(120, 450, 0)], 3 * 116 + 2);   // the panel's floor
    EXPECT_EQ(v.Labels()[index(150, 480, 30)], 3 * 116 + 1);  // the cube's corner, outside the ball
    EXPECT_EQ(v.Labels()[index(151, 450, 30)], 0);
}

TEST_F(WholeNetworkCases, OutgoingTubesAreTheLiteralSweepsWithArrowsAt65Percent) {
    At(stack, 0, 1, 2) = 0.5f;   // region 2 -> 3: radius 2
    At(stack, 0, 1, 3) = 0.2f;   // region 2 -> 4: radius 1
    At(stack, 0, 1, 4) = 0.2f;   // region 2 -> 5, two voxels away: radius 1, no arrowhead
    At(stack, 0, 1, 6) = 3.0f;   // region 2 -> 7, which has no centre: nothing
    At(stack, 0, 1, 7) = -2.0f;  // negative: nothing
    std::optional<NetworkScene> scene = Scene();
    ASSERT_TRUE(scene) << (messages.messages.empty() ? "" : messages.messages[0].text);
    LayOutgoingTubes(*scene, 2);

    LiteralVolumes literal;
    const std::vector<TubeRequest> tubes = {
        {CentreOf(2), CentreOf(3), 2}, {CentreOf(2), CentreOf(4), 1}, {CentreOf(2), CentreOf(5), 1}};
    LiteralTubes(literal.View(), tubes, TubeBoundary::RadiusInCore);
    for (const TubeRequest& t : tubes) {
        const std::vector<POINT3F> window = WindowSamples(t.from, t.to, 0.65);
        // Two voxels apart the window [0.65, 2.65] holds the one sample t = 1: no direction.
        if (t.to.x == 18) {
            EXPECT_EQ(window.size(), 1u);
        }
        if (window.size() >= 2) LiteralArrowHeadXY(literal.View(), t.radius, window.front(), window.back());
    }
    EXPECT_EQ(VolumeDifferences(scene->Volumes(), literal), 0);
}

TEST_F(WholeNetworkCases, IncomingLayerIsTheIntegerWalkWithArrowsPointingBackAtMidTube) {
    At(stack, 0, 2, 1) = 1.6f;  // region 3 with region 2: radius 2, ball 4 at region 2
    At(stack, 0, 2, 3) = 0.7f;  // region 3 with region 4: radius 1, ball 2 at region 4
    std::optional<NetworkScene> scene = Scene();
    ASSERT_TRUE(scene);
    LayIncomingLayer(*scene, 3, 1);

    // The layer as its loops define it.
    LiteralVolumes literal;
    const VolumeView v = literal.View();
    struct Tube {
        IntPoint3 to;
        int rho;
    };
    const Tube tubes[] = {{CentreOf(2), 2}, {CentreOf(4), 1}};
    const IntPoint3 own = CentreOf(3);
    auto walk = [&](const Tube& t, auto&& fn) {
        const int dx = t.to.x - own.x, dy = t.to.y - own.y, dz = t.to.z - own.z;
        const float L = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
        for (float s = 0.0f; s <= 1.0f; s += 1.0f / L) {
            const POINT3F p{own.x + s * dx, own.y + s * dy, own.z + s * dz};
            const int cx = RoundHalfAway(p.x), cy = RoundHalfAway(p.y), cz = RoundHalfAway(p.z);
            for (int a = -t.rho; a <= t.rho; ++a)
                for (int b = -t.rho; b <= t.rho; ++b)
                    for (int e = -t.rho; e <= t.rho; ++e)
                        fn(cx + e, cy + b, cz + a, std::sqrt(static_cast<float>(a * a + b * b + e * e)));
        }
    };
    for (const Tube& t : tubes)
        walk(t, [&](int x, int y, int z, float d) {
            if (d > t.rho) v.labels[v.Index(x, y, z)] = 20;
        });
    for (const Tube& t : tubes)
        walk(t, [&](int x, int y, int z, float d) {
            if (d < t.rho) LiteralWriteCore(v, x, y, z, d, t.rho);
        });
    for (const Tube& t : tubes) {
        const std::vector<POINT3F> window = WindowSamples(own, t.to, 0.5);
        if (window.size() >= 2) LiteralArrowHeadXY(v, t.rho, window.back(), window.front());
    }
    DrawRegionBall(v, own, 4, 3);           // its first entry above 0, 1.6
    DrawRegionBall(v, CentreOf(2), 4, 2);   // (int)(3 x 1.6)
    DrawRegionBall(v, CentreOf(4), 2, 4);   // (int)(3 x 0.7)
    EXPECT_EQ(VolumeDifferences(scene->Volumes(), literal), 0);

    // The tube to region 2 runs along -x from x = 36 to 16 at y = 20; its arrowhead's tip is the
    // middle, x = 26, and its barbs open toward region 2, so the one below the tube (y < 16, clear
    // of the balls of radius 4 and of the tube to region 4, which runs toward +y) lies at x <= 26.
    int barbs = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < kCaseNx; ++x) {
            if (scene->Volumes().Labels()[x + kCaseNx * (y + kCaseNy * 20)] != kTubeCore) continue;
            ++barbs;
            EXPECT_LE(x, 26) << "barb voxel (" << x << ", " << y << ") on region 3's side of the middle";
        }
    EXPECT_GT(barbs, 10);
}

TEST_F(WholeNetworkCases, TheHigherNumberedRegionOwnsASharedPixel) {
    At(stack, 0, 1, 0) = 4.0f;  // region 2: ball radius 12 at x = 16
    At(stack, 0, 2, 0) = 4.0f;  // region 3: ball radius 12 at x = 36; both cover x = 24..28
    ASSERT_EQ(Render(9, 0, stack), 1);
    const RGBACOLOR shared = Object().pNodeAccum[20 * kCaseNx + 26];
    ASSERT_EQ(Object().RenderEfConNode(3, 0, 0, kCaseRegions, templ, labels, stack), 1);
    const RGBACOLOR three = Object().pNodeLayer[20 * kCaseNx + 26];
    ASSERT_EQ(Object().RenderEfConNode(2, 0, 0, kCaseRegions, templ, labels, stack), 1);
    const RGBACOLOR two = Object().pNodeLayer[20 * kCaseNx + 26];
    EXPECT_GT(three.r + three.g + three.b, 0.0f);
    EXPECT_GT(two.r + two.g + two.b, 0.0f);
    EXPECT_FALSE(Same(two, three));
    EXPECT_TRUE(Same(shared, three));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(WholeNetworkCases, SliceOneIsTheSecondMatrixOfTheStack) {
    std::vector<float> matrix(stack.size(), 0.0f);
    At(matrix, 0, 1, 0) = 2.0f;
    At(matrix, 0, 1, 2) = 1.0f;
    At(matrix, 0, 3, 1) = 0.8f;
    std::vector<float> twoSlices(2 * stack.size(), 0.0f);
    std::copy(matrix.begin(), matrix.end(), twoSlices.begin() + static_cast<std::ptrdiff_t>(stack.size()));
    for (const int mode : {9, 11}) {
        ASSERT_EQ(Render(mode, 0, matrix), 1);
        const std::vector<RGBACOLOR> first = Picture();
        ASSERT_EQ(Render(mode, 1, twoSlices), 1);
        EXPECT_EQ(Differences(Picture(), first), 0) << "mode " << mode;
        ASSERT_EQ(Render(mode, 0, twoSlices), 1);  // the first slice is empty
        EXPECT_GT(Differences(Picture(), first), 0) << "mode " << mode;
    }
    ASSERT_EQ(facade.InputBAEConRCasting3D(0, 0, kCaseRegions, opacityFile, templ, labels, matrix, &dc, 9), 1);
    const std::vector<RGBACOLOR> first = Picture();
    ASSERT_EQ(facade.InputBAEConRCasting3D(0, 1, kCaseRegions, opacityFile, templ, labels, twoSlices, &dc, 9), 1);
    EXPECT_EQ(Differences(Picture(), first), 0);
}

TEST_F(WholeNetworkCases, RegionsWithoutCentresAndEntriesThatAreNoNumbersDrawNothing) {
    At(stack, 0, 1, 0) = 2.0f;
    At(stack, 0, 1, 2) = 1.0f;
    std::vector<float> more = stack;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    At(more, 0, 6, 0) = 3.0f;   // region 7 has no centre: no ball, no tube
    At(more, 0, 6, 1) = 2.0f;
    At(more, 0, 1, 6) = 2.0f;   // nor a tube to it
    At(more, 0, 2, 0) = nan;    // no ball
    At(more, 0, 2, 3) = nan;    // no tube
    for (const int mode : {9, 11}) {
        ASSERT_EQ(Render(mode, 0, stack), 1);
        const std::vector<RGBACOLOR> plain = Picture();
        ASSERT_EQ(Render(mode, 0, more), 1);
        const std::vector<RGBACOLOR> with = Picture();
        const int S = Object().nImageWidth;
        int brainDiffers = 0, legendDiffers = 0;
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x) {
                if (Same(plain[static_cast<size_t>(y * S + x)], with[static_cast<size_t>(y * S + x)])) continue;
                (x < kCaseNx && y < kCaseNy ? brainDiffers : legendDiffers) += 1;
            }
        EXPECT_EQ(brainDiffers, 0) << "mode " << mode;
        EXPECT_GT(legendDiffers, 0) << "region 7's value still has its legend ball";
    }
    ASSERT_EQ(facade.InputBAEConRCasting3D(0, 0, kCaseRegions, opacityFile, templ, labels, stack, &dc, 9), 1);
    const std::vector<RGBACOLOR> plain = Picture();
    ASSERT_EQ(facade.InputBAEConRCasting3D(0, 0, kCaseRegions, opacityFile, templ, labels, more, &dc, 9), 1);
    const std::vector<RGBACOLOR> with = Picture();
    const int S = Object().nImageWidth;
    for (int y = 0; y < kCaseNy; ++y)
        for (int x = 0; x < kCaseNx; ++x)
            ASSERT_TRUE(Same(plain[static_cast<size_t>(y * S + x)], with[static_cast<size_t>(y * S + x)])) << x << "," << y;
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(WholeNetworkCases, RefusedInputsShowOneMessageAndLeaveThePictureAlone) {
    At(stack, 0, 1, 0) = 2.0f;
    At(stack, 0, 1, 2) = 1.0f;
    nifti_image* offGrid = MakeLabelImage(kCaseNx, kCaseNy, kCaseNz - 1);
    const std::vector<float> shortTable(stack.begin(), stack.end() - 1);
    std::vector<float> activation(static_cast<size_t>(86) * 86, 0.0f);
    const std::string missing = (root / "no_such_opacity.dat").string();
    THREEDPAR tooSmall;
    tooSmall.flag = 0, tooSmall.n = 2, tooSmall.mode = 11;
    THREEDPAR tooLarge = tooSmall;
    tooLarge.n = 122;
    THREEDPAR shortActivation = tooSmall;
    shortActivation.n = 86;
    const std::vector<float> shortActivationTable(activation.begin(), activation.begin() + 86 * 84 - 1);

    const RefusedCall cases[] = {
        {"no regions", [&] { return Render(9, 0, stack, 0); }},
        {"120 regions", [&] { return Render(11, 0, stack, 120); }},
        {"a short table", [&] { return Render(9, 0, shortTable); }},
        {"slice 1 of a one-slice stack", [&] { return Render(11, 1, stack); }},
        {"labels off the template's grid",
         [&] { return facade.BAEConnRayCasting3D(0, 0, kCaseRegions, opacityFile, templ, offGrid, stack, &dc, 9); }},
        {"no opacity volume",
         [&] { return facade.BAEConnRayCasting3D(0, 0, kCaseRegions, missing, templ, labels, stack, &dc, 11); }},
        {"input view, a short table",
         [&] { return facade.InputBAEConRCasting3D(0, 0, kCaseRegions, opacityFile, templ, labels, shortTable, &dc, 9); }},
        {"input view, slice 1 of a one-slice stack",
         [&] { return facade.InputBAEConRCasting3D(0, 1, kCaseRegions, opacityFile, templ, labels, stack, &dc, 9); }},
        {"activation table of side 2",
         [&] { return facade.BRECRayCasting3D(&tooSmall, opacityFile, templ, labels, activation, &dc, nullptr); }},
        {"activation table of side 122",
         [&] { return facade.BRECRayCasting3D(&tooLarge, opacityFile, templ, labels, activation, &dc, nullptr); }},
        {"a short activation table",
         [&] {
             return facade.BRECRayCasting3D(&shortActivation, opacityFile, templ, labels, shortActivationTable, &dc,
                                            nullptr);
         }},
        {"edge layer of region 85",
         [&] { return Object().RenderEfConEdges(85, 0, kCaseRegions, templ, labels, stack); }},
        {"node layer of column 84",
         [&] { return Object().RenderEfConNode(2, 84, 0, kCaseRegions, templ, labels, stack); }},
        {"input layer of region 0",
         [&] {
             int side = 0;
             return Object().RenderInputEfConRegion(0, 1, 0, kCaseRegions, templ, labels, stack, side);
         }},
    };
    ASSERT_EQ(Render(9, 0, stack), 1);
    ExpectRefusalsLeavePictureAlone(facade, messages, dc, [&] { return Picture(); }, cases);
    FreeNiftiImage(offGrid);

    // The exports on a fresh object: no opacity volume has been loaded.
    KVQ_3DReconstruct fresh;
    RecordingMessages freshMessages;
    fresh.SetMessageSink(&freshMessages);
    int side = -1;
    EXPECT_EQ(fresh.OutputSupViewEfConNet(0, kCaseRegions, templ, labels, stack, side), 0);
    EXPECT_EQ(fresh.OutputAsySViewEfConNet(0, kCaseRegions, templ, labels, stack, side), 0);
    EXPECT_EQ(fresh.InputSupViewEfConNet(0, kCaseRegions, templ, labels, stack, side), 0);
    EXPECT_EQ(side, -1);
    EXPECT_EQ(freshMessages.messages.size(), 3u);
    EXPECT_EQ(fresh.Implementation()->pImage, nullptr);
}

TEST_F(WholeNetworkCases, UncalledRegionRenderersReadOnlyTheirOwnRow) {
    // The outgoing region renderer: region 2's tube to region 3 and, from column 2 on, the
    // targets' balls: entry (row 1, column 2 + 2) sizes the ball at region 3 (k = 2).
    At(stack, 0, 1, 2) = 1.0f;  // tube 2 -> 3, radius 2
    At(stack, 0, 1, 4) = 1.0f;  // column 2 + 2: a ball of radius 3 at region 3; also a tube 2 -> 5
    At(stack, 0, 1, 0) = 2.0f;  // region 2's ball from column 0
    for (const bool cool : {false, true}) {
        SCOPED_TRACE(cool ? "Asy" : "warm");
        const int drawn = cool ? Object().RenderOutputEfConRegionAsy(2, 0, 0, kCaseRegions, templ, labels, stack)
                               : Object().RenderOutputEfConRegion(2, 0, 0, kCaseRegions, templ, labels, stack);
        ASSERT_EQ(drawn, 1);
        const RGBACOLOR& tube = Object().pEdgeLayer[20 * kCaseNx + 26];
        EXPECT_GT(cool ? tube.b - tube.r : tube.r - tube.b, 0.05f) << tube.r << " " << tube.b;
        ASSERT_EQ(Object().RenderOutputEfConRegion(2, 2, 0, kCaseRegions, templ, labels, stack), 1);
        const RGBACOLOR& target = Object().pNodeLayer[20 * kCaseNx + 36];
        EXPECT_GT(target.r + target.g + target.b, 0.0f) << "the ball at region 3";
    }
    // The last row of a stack of exactly one slice, from a column near its end: the entries past
    // the row are not read (the sanitizer run checks it), and nothing is refused.
    std::vector<float> exact(static_cast<size_t>(kCaseRegions) * kCaseRegions, 0.5f);
    EXPECT_EQ(Object().RenderOutputEfConRegion(kCaseRegions, 80, 0, kCaseRegions, templ, labels, exact), 1);
    int side = 0;
    EXPECT_EQ(Object().RenderOutputEfConLayerAsy(kCaseRegions, 80, 0, kCaseRegions, templ, labels, exact, side), 1);
    EXPECT_EQ(side, static_cast<int>(std::sqrt(static_cast<float>(kCaseNx * kCaseNx + kCaseNy * kCaseNy + kCaseNz * kCaseNz)) + 430.0));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(WholeNetworkCases, OutgoingCoolLayerPointsAtItsTarget) {
    At(stack, 0, 2, 1) = 1.6f;  // region 3 with region 2: radius 2, along -x from x = 36 to 16
    At(stack, 0, 2, 5) = 0.3f;  // region 3 with region 6, radius 0: no tube (its walk would never move)
    std::optional<NetworkScene> scene = Scene();
    ASSERT_TRUE(scene);
    LayOutgoingLayerAsy(*scene, 3, 1);
    const int16_t* labels3 = scene->Volumes().Labels();
    auto label = [&](int x, int y, int z) { return labels3[x + kCaseNx * (y + kCaseNy * z)]; };
    // The arrowhead's window runs from 65 % of the way (x = 23) to 4 voxels on (x = 19), its tip at
    // the last sample: the barbs open back toward region 3, so the one below the tube (y < 16, off
    // the balls) lies at x >= 17.
    int barbs = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < kCaseNx; ++x) {
            if (label(x, y, 20) != kTubeCore) continue;
            ++barbs;
            EXPECT_GE(x, 17) << "barb voxel (" << x << ", " << y << ") beyond the tip";
        }
    EXPECT_GT(barbs, 10);
    // Tube voxels stay within reach of the axis: radius 2 plus the truncation's extra voxel (here,
    // between the arrowhead's barbs and region 3's ball).
    for (int z = 0; z < kCaseNz; ++z)
        for (int y = 16; y < 25; ++y)
            for (int x = 29; x < 32; ++x) {
                const int16_t l = label(x, y, z);
                if (l != kTubeCore && l != kTubeSleeve) continue;
                EXPECT_LE(std::hypot(y - 20.0, z - 20.0), 3.0) << x << "," << y << "," << z;
            }
    // The balls: region 3's own from its first entry (radius (int)(3 x 1.6) = 4); the partners' from
    // the entries one column on (firstColumn + k): column 1 + 4 = 5 (0.3) sizes region 5's, radius
    // 0, one voxel on its surface; region 2's entry is column 1 + 1, which is 0: no ball, the tube's
    // end. Region 4 is no partner.
    EXPECT_EQ(label(36, 20, 20), 3 * 3);
    EXPECT_EQ(label(18, 20, 20), 3 * 5 + 2);
    EXPECT_EQ(label(16, 20, 20), kTubeCore);
    EXPECT_EQ(label(30, 44, 22), 0);
}
