// The Brodmann-area network views on the data root the tool prepares from the real MNI atlases: the
// template, the opacity volume, the colour table and the region centres of BACoord.xlsx. Where a
// line lands is checked against the straight segment between the two centres, projected as each
// view's pixel mapping says, so a wrong or unmirrored mapping shows; every picture is written to PNG.
#include "network_view_fixture.h"

#include "frame/render_checks.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int kRegions = 84;

struct Centre {
    int x, y, z;
};

// Pixel (column, row) of voxel (x, y, z) in each view, for a 181 x 217 x 181 template.
using Projection = std::function<PicturePoint(double x, double y, double z)>;
const int kNx = 181, kNy = 217;
const Projection kFromAbove = [](double x, double y, double) { return PicturePoint{x, y}; };
const Projection kFromLowX = [](double, double y, double z) { return PicturePoint{kNy - 1 - y, z}; };
const Projection kFromHighX = [](double, double y, double z) { return PicturePoint{y, z}; };
const Projection kFromHighY = [](double x, double, double z) { return PicturePoint{kNx - 1 - x, z}; };
const Projection kFromLowY = [](double x, double, double z) { return PicturePoint{x, z}; };

class BrodmannViews : public NetworkViewTest {
protected:
    void SetUp() override {
        NetworkViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(templ->nx, kNx);
        ASSERT_EQ(templ->ny, kNy);
        ASSERT_NE(Object().LoadRawVolume(kOpacityFile, GridVoxels(templ.get())), nullptr);
        const BACOORdPAR* read = Object().ReadRegionCentres(kRegions);
        ASSERT_NE(read, nullptr);
        for (int k = 0; k <= kRegions; ++k) centres.push_back({read[k].x, read[k].y, read[k].z});
    }

    // A matrix whose every entry is `fill`.
    static std::vector<float> Matrix(float fill) { return std::vector<float>(kRegions * kRegions, fill); }
    static void Connect(std::vector<float>& m, int from, int to, float value) {
        m[static_cast<size_t>((from - 1) * kRegions + (to - 1))] = value;
    }

    // Every pixel of `colour` lies within 1.5 pixels of the projected segment between regions a and
    // b, and wherever the segment runs outside every region's ball cube a pixel of that colour (or,
    // where lines cross, of `crossing` lines) lies within 1.5 pixels of it.
    void ExpectLineAlong(const std::vector<Pixel>& pixels, int a, int b, const Projection& project,
                         const std::vector<Pixel>& crossing = {}) {
        const Centre& ca = centres[static_cast<size_t>(a)];
        const Centre& cb = centres[static_cast<size_t>(b)];
        const PicturePoint pa = project(ca.x, ca.y, ca.z), pb = project(cb.x, cb.y, cb.z);
        ASSERT_FALSE(pixels.empty()) << "no line pixel between regions " << a << " and " << b;
        for (const Pixel& p : pixels)
            ASSERT_LE(DistanceToSegment({double(p.x), double(p.y)}, pa, pb), 1.5) << p.x << ", " << p.y;
        int checked = 0;
        for (int step = 0; step <= 200; ++step) {
            const double t = step / 200.0;
            const double x = ca.x + t * (cb.x - ca.x), y = ca.y + t * (cb.y - ca.y), z = ca.z + t * (cb.z - ca.z);
            bool inCube = false;
            for (int k = 1; k <= kRegions; ++k) {
                const Centre& c = centres[static_cast<size_t>(k)];
                inCube |= std::fabs(x - c.x) <= 9 && std::fabs(y - c.y) <= 9 && std::fabs(z - c.z) <= 9;
            }
            if (inCube) continue;
            ++checked;
            const PicturePoint q = project(x, y, z);
            bool near = false;
            for (const Pixel& p : pixels) near |= std::hypot(p.x - q.x, p.y - q.y) <= 1.5;
            for (const Pixel& p : crossing) near |= std::hypot(p.x - q.x, p.y - q.y) <= 1.5;
            EXPECT_TRUE(near) << "gap at t = " << t;
        }
        EXPECT_GT(checked, 10);
    }

    std::vector<Centre> centres;
};

// Regions 1 and 9 (Brodmann areas 1 and 17 of the left hemisphere) are apart on y and z, so the
// line between them is long in every view.
constexpr int kRegionA = 1, kRegionB = 9;

TEST_F(BrodmannViews, SuperiorViewDrawsBallsAtTheCentresAndTheLineBetweenThem) {
    std::vector<float> m = Matrix(0.0f);
    Connect(m, kRegionA, kRegionB, 0.7f);
    int side = 0;
    ASSERT_EQ(Object().BANetSupView(templ.get(), labels.get(), m, side), 1);
    EXPECT_EQ(side, 335);
    EXPECT_TRUE(messages.messages.empty());
    WritePicturePng(Object(), Object().pImage, side, side, "BANetSupView");

    for (int k : {kRegionA, kRegionB}) {
        const Centre& c = centres[static_cast<size_t>(k)];
        const RGBACOLOR& pixel = Object().pImage[c.y * side + c.x];
        EXPECT_TRUE(ShowsFixedBall(pixel)) << k << ": " << pixel.r << " " << pixel.g << " " << pixel.b;
    }
    const RGBACOLOR lineColour{227 / 255.0f, 116 / 255.0f, 237 / 255.0f, 1.0f};
    ExpectLineAlong(PixelsOfColour(Object().pImage, side, side, lineColour), kRegionA, kRegionB, kFromAbove);
    // Outside the projection of the volume the picture stays black and transparent.
    const RGBACOLOR& outside = Object().pImage[300 * side + 250];
    EXPECT_TRUE(SameColour(outside, RGBACOLOR{}));
    // The brain shows, tinted, where no ball or line is: the template at the volume's centre.
    const RGBACOLOR& brain = Object().pImage[108 * side + 30];
    EXPECT_GT(brain.r, 0.56f);
}

TEST_F(BrodmannViews, SuperiorViewWithoutPositiveEntriesShowsOnlyTheBalls) {
    int side = 0;
    ASSERT_EQ(Object().BANetSupView(templ.get(), labels.get(), Matrix(0.0f), side), 1);
    const RGBACOLOR lineColour{227 / 255.0f, 116 / 255.0f, 237 / 255.0f, 1.0f};
    EXPECT_TRUE(PixelsOfColour(Object().pImage, side, side, lineColour).empty());
    // A ball at every centre; an area the atlas does not hold has the centre (0, 0, 0) in the
    // workbook and gets no ball in the corner.
    int balls = 0, placed = 0;
    for (int k = 1; k <= kRegions; ++k) {
        const Centre& c = centres[static_cast<size_t>(k)];
        if (c.x == 0 && c.y == 0 && c.z == 0) continue;
        ++placed;
        balls += ShowsFixedBall(Object().pImage[c.y * side + c.x]);
    }
    EXPECT_EQ(balls, placed);
    EXPECT_GT(placed, 70);
    EXPECT_LT(placed, kRegions);  // the public atlas lacks a few areas
    for (const Pixel& corner : {Pixel{0, 0}, Pixel{1, 1}, Pixel{5, 5}})
        EXPECT_FALSE(ShowsFixedBall(Object().pImage[corner.y * side + corner.x]));
}

TEST_F(BrodmannViews, SideViewsPutTheLineWhereTheirPixelMappingSays) {
    struct Case {
        const char* name;
        int (QZ_3DReconstruct::*view)(const nifti_image*, const nifti_image*, std::span<const float>, int&);
        Projection project;
    };
    const Case cases[] = {
        {"BANetLowXView", &QZ_3DReconstruct::BANetLowXView, kFromLowX},
        {"BANetHighXView", &QZ_3DReconstruct::BANetHighXView, kFromHighX},
        {"BANetHighYView", &QZ_3DReconstruct::BANetHighYView, kFromHighY},
        {"BANetLowYView", &QZ_3DReconstruct::BANetLowYView, kFromLowY},
    };
    // The side views draw every entry that is not exactly 10000.
    std::vector<float> m = Matrix(10000.0f);
    Connect(m, kRegionA, kRegionB, 0.0f);
    const RGBACOLOR green{0.0f, 1.0f, 0.0f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int side = 0;
        ASSERT_EQ((Object().*c.view)(templ.get(), labels.get(), m, side), 1);
        EXPECT_EQ(side, 335);
        WritePicturePng(Object(), Object().pImage, side, side, c.name);
        ExpectLineAlong(PixelsOfColour(Object().pImage, side, side, green), kRegionA, kRegionB, c.project);
    }
}

TEST_F(BrodmannViews, SideViewOfAZeroMatrixDrawsEveryLineAndOfTenThousandsNone) {
    const RGBACOLOR green{0.0f, 1.0f, 0.0f, 1.0f};
    int side = 0;
    ASSERT_EQ(Object().BANetHighYView(templ.get(), labels.get(), Matrix(0.0f), side), 1);
    WritePicturePng(Object(), Object().pImage, side, side, "BANetHighYView_zero_matrix");
    EXPECT_GT(PixelsOfColour(Object().pImage, side, side, green).size(), 5000u);
    // The next rendering starts from empty work volumes: none of those lines is left.
    ASSERT_EQ(Object().BANetHighYView(templ.get(), labels.get(), Matrix(10000.0f), side), 1);
    EXPECT_TRUE(PixelsOfColour(Object().pImage, side, side, green).empty());
}

TEST_F(BrodmannViews, TypedSuperiorViewColoursEachTypeAndDropsOtherValues) {
    // Pairs of regions far apart, one per type, and one of the value 2.5.
    const int pairs[5][2] = {{1, 9}, {2, 10}, {27, 35}, {28, 36}, {3, 11}};
    const float values[5] = {1.0f, 2.0f, 3.0f, 4.0f, 2.5f};
    std::vector<float> m = Matrix(0.0f);
    for (int p = 0; p < 5; ++p) Connect(m, pairs[p][0], pairs[p][1], values[p]);
    int side = 0;
    ASSERT_EQ(Object().MixedSuperiorViewRayCasting(templ.get(), labels.get(), m, side), 1);
    WritePicturePng(Object(), Object().pImage, side, side, "MixedSuperiorViewRayCasting");
    const RGBACOLOR colours[4] = {
        {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 128 / 255.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE(type + 1);
        ExpectLineAlong(PixelsOfColour(Object().pImage, side, side, colours[type]), pairs[type][0], pairs[type][1],
                        kFromAbove);
    }
    // Type 4 stays blue in front of the brain: the merge keeps a pixel that is dark only in red
    // and green.
    int blueOverBrain = 0;
    for (const Pixel& p : PixelsOfColour(Object().pImage, side, side, colours[3]))
        blueOverBrain += Object().pTemplateLayer[p.y * side + p.x].r > 0.56f;
    EXPECT_GT(blueOverBrain, 10);
    // 2.5 is no type: the picture is the one without that entry.
    const std::vector<RGBACOLOR> with(Object().pImage, Object().pImage + side * side);
    Connect(m, pairs[4][0], pairs[4][1], 0.0f);
    ASSERT_EQ(Object().MixedSuperiorViewRayCasting(templ.get(), labels.get(), m, side), 1);
    for (int i = 0; i < side * side; ++i)
        ASSERT_TRUE(SameColour(with[static_cast<size_t>(i)], Object().pImage[i])) << i;
}

TEST_F(BrodmannViews, TypedLowXViewColoursSixTypesMirrored) {
    const int pairs[6][2] = {{1, 9}, {2, 10}, {27, 35}, {28, 36}, {3, 11}, {4, 12}};
    std::vector<float> m = Matrix(0.0f);
    for (int p = 0; p < 6; ++p) Connect(m, pairs[p][0], pairs[p][1], static_cast<float>(p + 1));
    int side = 0;
    ASSERT_EQ(Object().BANetTypedLowXView(templ.get(), labels.get(), m, side), 1);
    WritePicturePng(Object(), Object().pImage, side, side, "BANetTypedLowXView");
    const RGBACOLOR colours[6] = {{1.0f, 0.0f, 0.0f, 1.0f},
                                  {0.0f, 0.2f, 1.0f, 0.2f},
                                  {41 / 255.0f, 1.0f, 44 / 255.0f, 1.0f},
                                  {122 / 255.0f, 68 / 255.0f, 219 / 255.0f, 1.0f},
                                  {0.0f, 252 / 255.0f, 213 / 255.0f, 1.0f},
                                  {227 / 255.0f, 116 / 255.0f, 237 / 255.0f, 1.0f}};
    // The first line voxel along x decides a pixel, so one line may hide another.
    std::vector<Pixel> anyLine;
    for (const RGBACOLOR& colour : colours) {
        const std::vector<Pixel> pixels = PixelsOfColour(Object().pImage, side, side, colour);
        anyLine.insert(anyLine.end(), pixels.begin(), pixels.end());
    }
    for (int type = 0; type < 6; ++type) {
        SCOPED_TRACE(type + 1);
        const std::vector<Pixel> pixels = PixelsOfColour(Object().pImage, side, side, colours[type]);
        if (type == 1) {
            // Half transparent: where a ball lies behind the line, a later cast shows through it.
            ASSERT_FALSE(pixels.empty());
            continue;
        }
        ExpectLineAlong(pixels, pairs[type][0], pairs[type][1], kFromLowX, anyLine);
    }
}

TEST_F(BrodmannViews, ArrowViewShowsABarbBesideTheMiddleOfTheTube) {
    std::vector<float> m = Matrix(10000.0f);
    Connect(m, kRegionA, kRegionB, 1.0f);
    int side = 0;
    ASSERT_EQ(Object().BANetArrowInfView(templ.get(), labels.get(), m, side), 1);
    EXPECT_EQ(side, 335);
    WritePicturePng(Object(), Object().pImage, side, side, "BANetArrowInfView");

    // The tube's cyan-green (a low red) against the tinted brain (red above 0.53) or black. The
    // balls' insides count as tube core for the tube pass too and take the same colour, so pixels
    // over a ball are left out.
    auto tube = [](const RGBACOLOR& p) { return p.g > 0.3f && p.r < 0.45f; };
    auto overBall = [&](int x, int y) {
        for (int k = 1; k <= kRegions; ++k)
            if (std::hypot(x - centres[static_cast<size_t>(k)].x, y - centres[static_cast<size_t>(k)].y) < 10.5)
                return true;
        return false;
    };
    const Centre& a = centres[kRegionA];
    const Centre& b = centres[kRegionB];
    const int x0 = std::max(0, std::min(a.x, b.x) - 20), y0 = std::max(0, std::min(a.y, b.y) - 20);
    WriteZoomedPng(Object(), Object().pImage, side, x0, y0, std::abs(a.x - b.x) + 40, std::abs(a.y - b.y) + 40, 4,
                   "BANetArrowInfView_tube");
    const PicturePoint pa{double(a.x), double(a.y)}, pb{double(b.x), double(b.y)};
    const double length = std::hypot(pb.x - pa.x, pb.y - pa.y);
    // Tube pixels away from the axis by more than the tube's radius: near the middle (the barbs
    // leave the tip backwards at 45 degrees, 12 voxels long) and between the balls elsewhere.
    int besideMiddle = 0, besideElsewhere = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            if (!tube(Object().pImage[y * side + x]) || overBall(x, y)) continue;
            const double t = ((x - pa.x) * (pb.x - pa.x) + (y - pa.y) * (pb.y - pa.y)) / (length * length);
            const double off = DistanceToSegment({double(x), double(y)}, pa, pb);
            if (off < 3.5 || t < 0 || t > 1) continue;
            const double fromMiddle = (t - 0.5) * length;
            if (fromMiddle > -12 && fromMiddle < 3) ++besideMiddle;
            else if (t * length > 14 && (1 - t) * length > 14) ++besideElsewhere;
        }
    EXPECT_GT(besideMiddle, 5);
    EXPECT_EQ(besideElsewhere, 0);
}

TEST_F(BrodmannViews, RefusedInputsShowOneMessageAndChangeNothing) {
    int side = 0;
    ASSERT_EQ(Object().BANetSupView(templ.get(), labels.get(), Matrix(0.0f), side), 1);
    RGBACOLOR* before = Object().pImage;
    const std::vector<float> shortTable(100, 1.0f);
    ImagePtr otherGrid(MakeLabelImage(10, 10, 10));
    struct Case {
        const char* what;
        const nifti_image* labels;
        std::span<const float> matrix;
    };
    const std::vector<float> full = Matrix(0.0f);
    const Case cases[] = {
        {"short table", labels.get(), shortTable},
        {"labels on another grid", otherGrid.get(), full},
        {"no labels", nullptr, full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.messages.clear();
        int refusedSide = -7;
        EXPECT_EQ(Object().BANetArrowInfView(templ.get(), c.labels, c.matrix, refusedSide), 0);
        EXPECT_EQ(refusedSide, -7);
        EXPECT_EQ(messages.messages.size(), 1u);
        EXPECT_EQ(Object().pImage, before);
    }
}

}  // namespace
