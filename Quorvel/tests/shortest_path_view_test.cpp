// The shortest-path diagram: its layout against a numpy reference on the data root's AAL labels
// (read with nibabel), balls and tubes where the layout puts them, the short step without an
// arrowhead, and every refused input. Every picture is written to PNG.
#include "prepared_data_root.h"
#include "test_support.h"
#include "view_pictures.h"

#include "quorvel/kvq_3dreconstruct.h"
#include "velmoran_common/data_root.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

namespace {

constexpr const char* kAALLabels = "D:\\ZQV\\RenderTemplate\\AALMNI2multi181217181Mask.nii";
constexpr int kAALRegions = 116;

bool IsBlack(const RGBACOLOR& p) { return p.r == 0.0f && p.g == 0.0f && p.b == 0.0f; }
bool Warm(const RGBACOLOR& p) { return p.r > p.b + 0.05f; }
bool Cool(const RGBACOLOR& p) { return p.b > p.r + 0.05f; }

// The n x (n + 2) table of the path dialog: connections, then each region's activation.
struct PathTable {
    int n;
    std::vector<float> values;
    explicit PathTable(int regions) : n(regions), values(static_cast<size_t>(regions) * (regions + 2), 0.0f) {
        for (int i = 0; i < n; ++i) values[static_cast<size_t>(i) * (n + 2) + n + 1] = static_cast<float>(i + 1);
    }
    void Connect(int from, int to, float w) { values[static_cast<size_t>(from) * (n + 2) + to] = w; }
    void Activate(int k, float v) { values[static_cast<size_t>(k) * (n + 2) + n] = v; }
};

// Runs the checked-in numpy reference of the layout; one (x, y, z) per region index.
std::vector<BACOORdPAR> ReferenceLayout(const std::string& labelFile, int n, const std::vector<int>& path) {
    std::string command = std::string(VELMORAN_PYTHON) + " '" + VELMORAN_TEST_DATA +
                          "/quorvel/path_layout_reference.py' '" + labelFile + "' " + std::to_string(n);
    for (int k : path) command += " " + std::to_string(k);
    std::vector<BACOORdPAR> layout;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return layout;
    int x, y, z;
    while (std::fscanf(pipe, "%d %d %d", &x, &y, &z) == 3)
        layout.push_back(BACOORdPAR{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)});
    if (::pclose(pipe) != 0) layout.clear();
    return layout;
}

class ShortestPathView : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (UsePreparedDataRoot(why).empty()) GTEST_SKIP() << why;
        labels = ReadDataRootImage(kAALLabels);
        ASSERT_TRUE(labels);
        facade.SetMessageSink(&messages);
    }
    QZ_3DReconstruct& Object() { return *facade.Implementation(); }
    const RGBACOLOR& At(int x, int y) const { return facade.Implementation()->pImage[y * width + x]; }

    KVQ_3DReconstruct facade;
    RecordingMessages messages;
    ImagePtr labels;
    BACOORdPAR* nodes = nullptr;
    int width = 0, height = 0;
};

TEST_F(ShortestPathView, ThreeRegionsLaidOutAsTheNumpyReferenceWithBallsAndTubes) {
    // Regions 3 and 40 active, 77 deactivated; a positive and a negative step.
    const std::vector<int> path = {2, 39, 76};
    PathTable table(kAALRegions);
    table.Connect(2, 39, 0.8f);
    table.Connect(39, 76, -0.5f);
    table.Activate(2, 0.9f);
    table.Activate(39, 0.4f);
    table.Activate(76, -0.7f);
    ASSERT_EQ(facade.ShortestPath3D(2, 76, kAALRegions, labels.get(), path, table.values, &nodes, width, height), 1);
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(width, 281);
    EXPECT_EQ(height, 317);
    ASSERT_EQ(nodes, Object().pRegionAnchors);
    WritePicturePng(Object(), Object().pImage, width, height, "ShortestPath3D_AAL_three_regions");

    const std::vector<BACOORdPAR> reference =
        ReferenceLayout(DataRootPath(kAALLabels).string(), kAALRegions, path);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kAALRegions)) << "the numpy reference did not run";
    for (int k = 0; k < kAALRegions; ++k) {
        EXPECT_EQ(nodes[k].x, reference[static_cast<size_t>(k)].x) << "region index " << k;
        EXPECT_EQ(nodes[k].y, reference[static_cast<size_t>(k)].y) << "region index " << k;
        EXPECT_EQ(nodes[k].z, reference[static_cast<size_t>(k)].z) << "region index " << k;
    }

    // Each ball at its laid-out pixel, warm for a positive and cool for a negative activation.
    EXPECT_TRUE(Warm(At(nodes[2].x, nodes[2].y)));
    EXPECT_TRUE(Warm(At(nodes[39].x, nodes[39].y)));
    EXPECT_TRUE(Cool(At(nodes[76].x, nodes[76].y)));
    // Halfway along each step, outside the balls, its tube: warm for the positive connection, cool
    // for the negative one.
    auto halfway = [&](int a, int b) {
        return At((nodes[a].x + nodes[b].x) / 2, (nodes[a].y + nodes[b].y) / 2);
    };
    EXPECT_TRUE(Warm(halfway(2, 39)));
    EXPECT_TRUE(Cool(halfway(39, 76)));
    // The stored bitmap is the picture.
    ASSERT_NE(Object().pBmpInfoHeader, nullptr);
    EXPECT_EQ(PACKED(*Object().pBmpInfoHeader, biWidth), 281);
    EXPECT_EQ(PACKED(*Object().pBmpInfoHeader, biHeight), 317);
}

TEST_F(ShortestPathView, NoRegionGivesABlackPictureAndOneRegionOneBallWithoutATube) {
    PathTable table(kAALRegions);
    table.Activate(40, 1.0f);
    ASSERT_EQ(facade.ShortestPath3D(0, 0, kAALRegions, labels.get(), std::span<const int>(), table.values, &nodes,
                                    width, height), 1);
    EXPECT_EQ(width, 281);
    for (int i = 0; i < width * height; ++i) ASSERT_TRUE(IsBlack(Object().pImage[i])) << i;
    // The anchors are the regions' last voxels all the same.
    const std::vector<BACOORdPAR> reference = ReferenceLayout(DataRootPath(kAALLabels).string(), kAALRegions, {});
    ASSERT_EQ(reference.size(), static_cast<size_t>(kAALRegions));
    EXPECT_EQ(nodes[50].x, reference[50].x);
    EXPECT_EQ(nodes[50].z, reference[50].z);

    const int one[] = {40};
    ASSERT_EQ(facade.ShortestPath3D(40, 40, kAALRegions, labels.get(), one, table.values, &nodes, width, height), 1);
    WritePicturePng(Object(), Object().pImage, width, height, "ShortestPath3D_one_region");
    // A ball of radius 19: its centre lit, every bright pixel within it, and only the faint shell of
    // the cube around it beyond.
    const int cx = nodes[40].x, cy = nodes[40].y;
    EXPECT_TRUE(Warm(At(cx, cy)));
    int bright = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const RGBACOLOR& p = At(x, y);
            if (IsBlack(p)) continue;
            ASSERT_LE(std::max(std::abs(x - cx), std::abs(y - cy)), 20) << x << ", " << y;
            if (p.r + p.g + p.b < 0.05f) continue;
            ++bright;
            ASSERT_LE(std::hypot(x - cx, y - cy), 20.0) << x << ", " << y;
        }
    EXPECT_GT(bright, 900);  // about pi 19^2
    EXPECT_TRUE(messages.messages.empty());
}

// A label image of two regions whose last voxels end up 2 pixels apart after the layout, so the
// step between them is shorter than its arrowhead window: a tube, and no arrowhead (whose barbs
// would reach 24 pixels from the tip).
TEST_F(ShortestPathView, AStepTooShortForItsArrowWindowDrawsNoArrowhead) {
    ImagePtr small(MakeLabelImage(40, 40, 20));
    auto* v = static_cast<uint8_t*>(small->data);
    v[6 + 40 * (30 + 40 * 10)] = 1;  // region index 0 ends at (6, 30, 10): laid out at (18, 30)
    v[6 + 40 * (31 + 40 * 10)] = 2;  // region index 1 ends at (6, 31, 10): laid out at (20, 31)
    PathTable table(2);
    table.Connect(0, 1, 1.0f);
    const int path[] = {0, 1};
    ASSERT_EQ(facade.ShortestPath3D(0, 1, 2, small.get(), path, table.values, &nodes, width, height), 1);
    ASSERT_EQ(nodes[0].x, 18);
    ASSERT_EQ(nodes[0].y, 30);
    ASSERT_EQ(nodes[1].x, 20);
    ASSERT_EQ(nodes[1].y, 31);
    WriteZoomedPng(Object(), Object().pImage, width, 0, 0, 60, 60, 4, "ShortestPath3D_short_step");
    int lit = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (IsBlack(At(x, y))) continue;
            ++lit;
            // The tube's radius is 12; its square sleeve reaches 12 sqrt(2) across, and a voxel more.
            // A barb would reach 24 pixels from the tip.
            const double d = DistanceToSegment({double(x), double(y)}, {18, 30}, {20, 31});
            ASSERT_LE(d, 18.5) << x << ", " << y;
        }
    EXPECT_GT(lit, 100);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(ShortestPathView, ALongStepCarriesItsArrowheadBeyondTheTube) {
    // Two regions more than 100 apart on both axes, so the layout leaves them where they are.
    ImagePtr small(MakeLabelImage(130, 130, 20));
    auto* v = static_cast<uint8_t*>(small->data);
    v[10 + 130 * (10 + 130 * 10)] = 1;
    v[115 + 130 * (115 + 130 * 10)] = 2;
    PathTable table(2);
    table.Connect(0, 1, 0.2f);  // radius 4
    const int path[] = {0, 1};
    ASSERT_EQ(facade.ShortestPath3D(0, 1, 2, small.get(), path, table.values, &nodes, width, height), 1);
    ASSERT_EQ(nodes[0].x, 10);
    ASSERT_EQ(nodes[0].y, 10);
    ASSERT_EQ(nodes[1].x, 115);
    ASSERT_EQ(nodes[1].y, 115);
    WritePicturePng(Object(), Object().pImage, width, height, "ShortestPath3D_arrowhead");
    // The tip is the last sample at most 4 voxels beyond 65 % of the step: sample 100 of the
    // 148.5-voxel diagonal, near (80.7, 80.7). The barbs run back from it along -x and -y for 24
    // pixels: lit 16 pixels along them, 11 pixels off the tube's axis, and dark at the mirrored
    // points ahead of the tip.
    EXPECT_TRUE(Warm(At(65, 81)));
    EXPECT_TRUE(Warm(At(81, 65)));
    EXPECT_TRUE(IsBlack(At(97, 81)));
    EXPECT_TRUE(IsBlack(At(81, 97)));
    EXPECT_TRUE(IsBlack(At(50, 66)));  // the same distance off the axis, further back
    EXPECT_TRUE(Warm(At(40, 40)));     // the tube
}

TEST_F(ShortestPathView, RefusedInputsDrawNothingAndSayWhy) {
    PathTable table(kAALRegions);
    table.Activate(5, 0.5f);
    const int good[] = {5};
    ASSERT_EQ(facade.ShortestPath3D(5, 5, kAALRegions, labels.get(), good, table.values, &nodes, width, height), 1);
    const RGBACOLOR* image = Object().pImage;
    const BACOORdPAR* anchors = Object().pRegionAnchors;
    const std::vector<unsigned char> bitmap(Object().pDIBBits, Object().pDIBBits + 3 * 281 * 317);

    ImagePtr wide(MakeLabelImage(20, 20, 20));
    wide->datatype = DT_INT16_CODE;
    wide->nbyper = 2;
    PathTable outOfRange(kAALRegions);
    outOfRange.Activate(5, 1.5f);
    PathTable badStep(kAALRegions);
    badStep.Connect(5, 6, -2.0f);
    const std::vector<float> shortTable(static_cast<size_t>(kAALRegions) * (kAALRegions + 2) - 1, 0.0f);
    const int beyond[] = {5, kAALRegions};
    const int negative[] = {-1};
    const int step[] = {5, 6};
    struct Case {
        const char* name;
        std::function<int()> call;
    };
    BACOORdPAR* out = nullptr;
    int w = 0, h = 0;
    const Case cases[] = {
        {"entry n", [&] { return facade.ShortestPath3D(0, 0, kAALRegions, labels.get(), beyond, table.values, &out, w, h); }},
        {"entry -1", [&] { return facade.ShortestPath3D(0, 0, kAALRegions, labels.get(), negative, table.values, &out, w, h); }},
        {"short table", [&] { return facade.ShortestPath3D(0, 0, kAALRegions, labels.get(), good, shortTable, &out, w, h); }},
        {"no table", [&] { return facade.ShortestPath3D(0, 0, kAALRegions, labels.get(), good, {}, &out, w, h); }},
        {"int16 labels", [&] { return facade.ShortestPath3D(0, 0, kAALRegions, wide.get(), good, table.values, &out, w, h); }},
        {"no labels", [&] { return facade.ShortestPath3D(0, 0, kAALRegions, nullptr, good, table.values, &out, w, h); }},
        {"no regions", [&] { return facade.ShortestPath3D(0, 0, 0, labels.get(), {}, table.values, &out, w, h); }},
        {"activation 1.5", [&] { return facade.ShortestPath3D(0, 0, kAALRegions, labels.get(), good, outOfRange.values, &out, w, h); }},
        {"connection -2", [&] { return facade.ShortestPath3D(0, 0, kAALRegions, labels.get(), step, badStep.values, &out, w, h); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.messages.clear();
        EXPECT_EQ(c.call(), 0);
        ASSERT_EQ(messages.messages.size(), 1u);
        EXPECT_FALSE(messages.messages[0].text.empty());
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(Object().pImage, image);
        EXPECT_EQ(Object().pRegionAnchors, anchors);
        EXPECT_TRUE(std::equal(bitmap.begin(), bitmap.end(), Object().pDIBBits));
    }
    std::printf("e.g. \"%s\"\n", messages.messages[0].text.c_str());
}

// The path replaces the anchor table with n entries; a later view that seeks anchors for more
// regions grows it instead of writing past it.
TEST_F(ShortestPathView, ALaterAnchorSearchForMoreRegionsGrowsTheTable) {
    PathTable table(3);
    const int path[] = {0, 2};
    ASSERT_EQ(facade.ShortestPath3D(0, 2, 3, labels.get(), path, table.values, &nodes, width, height), 1);
    EXPECT_EQ(Object().RegionAnchorCount(), 3);
    ASSERT_NE(Object().FindRegionAnchors(labels.get(), 118), nullptr);
    EXPECT_EQ(Object().RegionAnchorCount(), 119);
    EXPECT_TRUE(Object().RegionAnchorFound(116));
}

}  // namespace
