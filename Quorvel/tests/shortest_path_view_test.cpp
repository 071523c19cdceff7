// The shortest-path diagram: its layout against a numpy reference on the data root's AAL labels
// (read with nibabel), balls and tubes where the layout puts them, the short step without an
// arrowhead, and every refused input. Every picture is written to PNG.
#include "prepared_data_root.h"
#include "test_support.h"
#include "view_pictures.h"

#include "core/arrowheads.h"
#include "core/rasterise.h"
#include "core/ray_casting.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "velmoran_common/data_root.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include "missing_test_data.h"
#include "shell_quoted.h"

namespace {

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
    std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                          ShellQuoted(VELMORAN_TEST_DATA "/quorvel/path_layout_reference.py") + " " +
                          ShellQuoted(labelFile) + " " + std::to_string(n);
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
        if (UsePreparedDataRoot(why).empty()) SKIP_FOR_MISSING_DATA(why);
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

// The picture as the steps read literally from the laid-out anchors: every step and every ball in
// fresh zeroed volumes, each cast cell by cell over its box.
std::vector<RGBACOLOR> LiteralPathPicture(const QZ_3DReconstruct& object, const BACOORdPAR* anchors, int n,
                                          const std::vector<int>& path, const std::vector<float>& table, int W, int H,
                                          int D) {
    std::vector<RGBACOLOR> image(static_cast<size_t>(W) * H), edges(image.size());
    using Shader = void (QZ_3DReconstruct::*)(const uint8_t*, const float*, const int16_t*, int, int, const int*,
                                              float*, int*) const;
    auto castBox = [&](RenderVolumes& v, const BACOORdPAR& a, const BACOORdPAR& b, int margin, Shader shader,
                       std::vector<RGBACOLOR>& layer) {
        const int lo[3] = {std::max(0, std::min(a.x, b.x) - margin), std::max(0, std::min(a.y, b.y) - margin),
                           std::max(0, std::min(a.z, b.z) - margin)};
        const int hi[3] = {std::min(W - 1, std::max(a.x, b.x) + margin), std::min(H - 1, std::max(a.y, b.y) + margin),
                           std::min(D - 1, std::max(a.z, b.z) + margin)};
        for (int y = lo[1]; y <= hi[1] - 2; ++y)
            for (int x = lo[0]; x <= hi[0] - 2; ++x) {
                RGBACOLOR& p = layer[static_cast<size_t>(y) * W + x];
                for (int z = hi[2] - 2; z >= lo[2]; --z) {
                    if (p.a >= 1.0f) break;
                    const int cell[3] = {x, y, z};
                    float colour[4];
                    int skip = 0;
                    (object.*shader)(v.Radius(), v.Distance(), v.Labels(), W, H, cell, colour, &skip);
                    if (!skip) CompositeSample(p, colour);
                }
            }
    };
    auto point = [](const BACOORdPAR& p) { return IntPoint3{p.x, p.y, p.z}; };
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const int a = path[i], b = path[i + 1];
        const float w = table[static_cast<size_t>((n + 2) * a + b)];
        if (w == 0.0f) continue;
        const int r = static_cast<int>(std::fabs(w) * 10 + 2);
        RenderVolumes v(W, H, D);
        DrawTube(v.View(), point(anchors[a]), point(anchors[b]), r);
        const std::vector<TubeSample> samples = TubeSamples(point(anchors[a]), point(anchors[b]));
        const float L = std::sqrt(static_cast<float>((anchors[b].x - anchors[a].x) * (anchors[b].x - anchors[a].x) +
                                                     (anchors[b].y - anchors[a].y) * (anchors[b].y - anchors[a].y) +
                                                     (anchors[b].z - anchors[a].z) * (anchors[b].z - anchors[a].z)));
        std::vector<POINT3F> window;
        for (const TubeSample& s : samples)
            if (s.t >= L * 0.65 * (1 / L) && s.t <= (L * 0.65 + 4) * (1 / L)) window.push_back(s.point);
        if (window.size() >= 2) DrawArrowHeadXY(v.View(), r, window.front(), window.back());
        castBox(v, anchors[a], anchors[b], r + 22,
                w > 0 ? &QZ_3DReconstruct::ShadePositiveCell : &QZ_3DReconstruct::ShadeNegativeCell, edges);
    }
    for (int k : path) {
        const float value = table[static_cast<size_t>((n + 2) * k + n)];
        if (value == 0.0f) continue;
        const int r = static_cast<int>(std::fabs(value) * 15 + 4);
        RenderVolumes v(W, H, D);
        DrawRegionBall(v.View(), point(anchors[k]), r, k + 1);
        castBox(v, anchors[k], anchors[k], r + 10,
                value > 0 ? &QZ_3DReconstruct::ShadePathPositiveCell : &QZ_3DReconstruct::ShadePathNegativeCell, image);
    }
    auto blend = [](float p, float e) { return static_cast<float>((p * p + e * e) / (p + e + 0.00001)); };
    for (size_t i = 0; i < image.size(); ++i) {
        RGBACOLOR& p = image[i];
        const RGBACOLOR& e = edges[i];
        if (p.r < 0.005f && p.g < 0.005f && p.b < 0.005f)
            p = RGBACOLOR{blend(p.r, e.r), blend(p.g, e.g), blend(p.b, e.b), blend(p.a, e.a)};
    }
    return image;
}

// Four regions whose steps cross one another's boxes and balls: the shared volumes, zeroed by the
// runs each glyph wrote (its arrowhead's barbs included), give the picture of fresh volumes.
TEST_F(ShortestPathView, SharedVolumesGiveThePictureOfFreshVolumesPerGlyph) {
    ImagePtr small(MakeLabelImage(90, 80, 40));
    FillLabelCube(small.get(), 5, 5, 10, 4, 1);
    FillLabelCube(small.get(), 60, 12, 20, 4, 2);
    FillLabelCube(small.get(), 30, 60, 25, 4, 3);
    FillLabelCube(small.get(), 70, 70, 5, 4, 4);
    PathTable table(4);
    const std::vector<int> path = {0, 1, 2, 3};
    table.Connect(0, 1, 0.9f);
    table.Connect(1, 2, -0.6f);
    table.Connect(2, 3, 1.0f);
    table.Activate(0, 0.3f);
    table.Activate(1, -1.0f);
    table.Activate(3, 0.8f);  // region 2 inactive: its tubes show
    ASSERT_EQ(facade.ShortestPath3D(0, 3, 4, small.get(), path, table.values, &nodes, width, height), 1);
    WritePicturePng(Object(), Object().pImage, width, height, "ShortestPath3D_four_regions");
    const std::vector<RGBACOLOR> literal = LiteralPathPicture(Object(), nodes, 4, path, table.values, width, height, 40);
    int differences = 0;
    for (int i = 0; i < width * height; ++i) differences += !SameColour(Object().pImage[i], literal[static_cast<size_t>(i)]);
    EXPECT_EQ(differences, 0);
    EXPECT_TRUE(messages.messages.empty());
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
