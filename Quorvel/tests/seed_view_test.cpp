// The seed regions over the template: the seed list as typed, the picture's sizes, each ball at its
// region's anchor in the colours of its place in the list, and seeds that draw nothing. Every
// picture is written to PNG.
#include "network_view_fixture.h"

#include "core/rasterise.h"
#include "core/ray_casting.h"
#include "paths/seed_list.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SeedList, CommasSeparateTheNumbersAsTyped) {
    struct Case {
        const char* text;
        std::vector<int> seeds;
    };
    const Case cases[] = {
        {"", {}},
        {"3, 17, 40", {3, 17, 40}},
        {"5,", {5}},          // a trailing comma adds nothing
        {"5, 9", {5, 9}},     // blanks after a comma are skipped
        {"12x", {12}},        // the number stops at the letter
        {"x12", {0}},         // no digits first: 0
        {",,", {0, 0}},       // empty tokens between commas
        {"7,,8", {7, 0, 8}},
        {" -3,+4", {-3, 4}},  // signs
        {"\t6 ,", {6}},
        {" ", {0}},
        {"99999999999", {2147483647}},  // held at the int range
        {"4 5", {4}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSeedList(c.text), c.seeds) << '"' << c.text << '"';
}

// The seed view's picture is 617 x 317.
class SeedView : public NetworkViewTest {
protected:
    SeedView() { width = 617, height = 317; }
    int Render(const std::string& seeds) {
        return facade.SeedRayCasting3D(seeds, 86, kOpacityFile, templ.get(), labels.get(), &dc);
    }
};

TEST_F(SeedView, SeedsAtTheirAnchorsInTheColoursOfTheirPlaces) {
    ASSERT_EQ(Render("3, 17, 40"), 1);
    EXPECT_TRUE(messages.messages.empty());
    Save("SeedRayCasting3D_3_17_40");
    ASSERT_EQ(dc.bitmaps.size(), 1u);
    EXPECT_EQ(PACKED(dc.bitmaps[0].info, biWidth), 617);
    EXPECT_EQ(PACKED(dc.bitmaps[0].info, biHeight), 317);
    EXPECT_EQ(dc.bitmaps[0].x, 0);
    EXPECT_EQ(dc.bitmaps[0].y, 0);
    int viewSize = 0, height = 0;
    facade.GetImageInfo(viewSize, height);
    EXPECT_EQ(viewSize, 217);
    EXPECT_EQ(height, 317);

    // Region 40 (area 20 right) has no voxel in the atlas: it draws nothing.
    const BACOORdPAR* anchors = Object().pRegionAnchors;
    EXPECT_FALSE(Object().RegionAnchorFound(40));
    for (int i : {0, 1}) {
        const int seed = i == 0 ? 3 : 17;
        SCOPED_TRACE(seed);
        ASSERT_TRUE(Object().RegionAnchorFound(seed));
        EXPECT_TRUE(ShowsHueOf(At(anchors[seed].x, anchors[seed].y), Inner(i + 1)));
    }
    const std::vector<RGBACOLOR> three = Picture();

    // Listed after it, region 41 keeps the fourth place: colour record 4, not its own (of another
    // hue); the first two balls are unchanged.
    ASSERT_EQ(Render("3, 17, 40, 41"), 1);
    Save("SeedRayCasting3D_3_17_40_41");
    ASSERT_TRUE(Object().RegionAnchorFound(41));
    ASSERT_FALSE(ShowsHueOf(Inner(41), Inner(4)));
    const BACOORdPAR& fourth = anchors[41];
    EXPECT_TRUE(ShowsHueOf(At(fourth.x, fourth.y), Inner(4)));
    EXPECT_FALSE(ShowsHueOf(At(fourth.x, fourth.y), Inner(41)));
    for (int seed : {3, 17})
        EXPECT_TRUE(SameColour(At(anchors[seed].x, anchors[seed].y), three[anchors[seed].y * 617 + anchors[seed].x]));
    // Beyond the brain's 181 x 217 corner the picture is black.
    EXPECT_TRUE(SameColour(At(300, 100), RGBACOLOR{}));
    EXPECT_TRUE(SameColour(At(100, 250), RGBACOLOR{}));
}

// The picture as the steps read literally: for every seed fresh zeroed volumes, its ball, and a
// cast of every cell of the volume; the template pass, tint, sum and merge over the whole picture.
std::vector<RGBACOLOR> LiteralSeedPicture(const QZ_3DReconstruct& object, const nifti_image* templ,
                                          const std::vector<int>& seeds, const BACOORdPAR* anchors) {
    const int nx = templ->nx, ny = templ->ny, nz = templ->nz, W = 617, H = 317;
    std::vector<RGBACOLOR> nodeLayer(static_cast<size_t>(nx) * ny), nodeAccum(nodeLayer.size());
    for (size_t i = 0; i < seeds.size(); ++i) {
        RenderVolumes v(nx, ny, nz);
        const BACOORdPAR& c = anchors[seeds[i]];
        DrawRegionBall(v.View(), IntPoint3{c.x, c.y, c.z}, 16, static_cast<int>(i) + 1);
        for (int y = 0; y <= ny - 2; ++y)
            for (int x = 0; x <= nx - 2; ++x) {
                RGBACOLOR& p = nodeLayer[static_cast<size_t>(y) * nx + x];
                for (int z = nz - 2; z >= 0; --z) {
                    if (p.a >= 1.0f) break;
                    const int cell[3] = {x, y, z};
                    float colour[4];
                    int skip = 0;
                    object.ShadeRegionCell(v.Radius(), v.Distance(), v.Labels(), nx, ny, cell, colour, &skip);
                    if (!skip) CompositeSample(p, colour);
                }
            }
        for (size_t k = 0; k < nodeLayer.size(); ++k)
            if (nodeLayer[k].r > 0.0f || nodeLayer[k].g > 0.0f || nodeLayer[k].b > 0.0f) nodeAccum[k] = nodeLayer[k];
    }
    std::vector<RGBACOLOR> templateLayer(static_cast<size_t>(W) * H), image(templateLayer.size());
    const auto* grey = static_cast<const uint8_t*>(templ->data);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            RGBACOLOR& p = templateLayer[static_cast<size_t>(y) * W + x];
            for (int z = nz - 2; z >= 0; --z) {
                if (p.a >= 1.0f) break;
                const int64_t v = x + static_cast<int64_t>(nx) * (y + static_cast<int64_t>(ny) * z);
                // The compositing step with the grey value byte / 255 in double precision.
                const double g = grey[v] / 255.0;
                const float before = p.a, a = (1.0f - before) * object.pOpacityVolume[v], after = before + a;
                p.r = static_cast<float>((p.r * before + g * a) / (after + 0.0001));
                p.g = static_cast<float>((p.g * before + g * a) / (after + 0.0001));
                p.b = static_cast<float>((p.b * before + g * a) / (after + 0.0001));
                p.a = after;
            }
        }
    TintTemplate(templateLayer.data(), W * H, 0.53f, 0.51f, 0.52f);
    TemplateSum(image.data(), templateLayer.data(), W * H);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            RGBACOLOR& p = image[static_cast<size_t>(y) * W + x];
            const RGBACOLOR& e = nodeAccum[static_cast<size_t>(y) * nx + x];
            if (e.r >= 0.095f || e.g >= 0.095f || e.b >= 0.095f) {
                p = e;
                continue;
            }
            auto blend = [](float a, float b) { return static_cast<float>((a * a + b * b) / (a + b + 0.00001)); };
            p = RGBACOLOR{blend(p.r, e.r), blend(p.g, e.g), blend(p.b, e.b), blend(p.a, e.a)};
        }
    return image;
}

TEST_F(SeedView, EachSeedCastOverItsBoxGivesTheWholeVolumeCast) {
    ASSERT_EQ(Render("3, 17, 41"), 1);
    const std::vector<RGBACOLOR> literal =
        LiteralSeedPicture(Object(), templ.get(), {3, 17, 41}, Object().pRegionAnchors);
    int differences = 0, first = -1;
    for (int i = 0; i < 617 * 317; ++i)
        if (!SameColour(Object().pImage[i], literal[static_cast<size_t>(i)])) {
            if (first < 0) first = i;
            ++differences;
        }
    EXPECT_EQ(differences, 0) << "first at pixel " << first % 617 << ", " << first / 617;
}

TEST_F(SeedView, TextsThatListTheSameSeedsDrawTheSamePicture) {
    ASSERT_EQ(Render(""), 1);
    const std::vector<RGBACOLOR> none = Picture();
    Save("SeedRayCasting3D_none");
    // The tinted template alone: brain pixels at least the tint, black beyond the brain's corner.
    EXPECT_GE(At(90, 110).r, 0.53f);
    EXPECT_TRUE(SameColour(At(400, 100), RGBACOLOR{}));
    // Seeds that are no region of this label image draw nothing.
    for (const char* nothing : {"0", "999", "-4", ",", "87"}) {
        ASSERT_EQ(Render(nothing), 1) << nothing;
        EXPECT_TRUE(Same(Picture(), none)) << nothing;
    }
    ASSERT_EQ(Render("5"), 1);
    const std::vector<RGBACOLOR> five = Picture();
    EXPECT_FALSE(Same(five, none));
    ASSERT_EQ(Render("5,"), 1);
    EXPECT_TRUE(Same(Picture(), five));
    ASSERT_EQ(Render("12"), 1);
    const std::vector<RGBACOLOR> twelve = Picture();
    ASSERT_EQ(Render("12x"), 1);
    EXPECT_TRUE(Same(Picture(), twelve));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(SeedView, ASeedThatDrawsNothingKeepsItsPlaceInTheList) {
    const BACOORdPAR five = [&] {
        Render("5");
        return Object().pRegionAnchors[5];
    }();
    EXPECT_TRUE(ShowsHueOf(At(five.x, five.y), Inner(1)));
    ASSERT_EQ(Render("0, 999, 5"), 1);
    Save("SeedRayCasting3D_0_999_5");
    ASSERT_FALSE(ShowsHueOf(Inner(3), Inner(1)));
    EXPECT_TRUE(ShowsHueOf(At(five.x, five.y), Inner(3)));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(SeedView, SeedsBeyondTheColourTableAreLeftOutWithAMessage) {
    ASSERT_EQ(Render(""), 1);
    const std::vector<RGBACOLOR> none = Picture();
    std::string list;
    for (int i = 0; i < 119; ++i) list += "0,";
    list += "5";  // the 120th seed has no colour record
    ASSERT_EQ(Render(list), 1);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].text.find("119"), std::string::npos) << messages.messages[0].text;
    EXPECT_TRUE(Same(Picture(), none));
}

TEST_F(SeedView, ImagesThatDoNotFitAreRefused) {
    ImagePtr small(MakeLabelImage(20, 20, 20));
    ASSERT_EQ(Render("5"), 1);
    const RGBACOLOR* image = Object().pImage;
    EXPECT_EQ(facade.SeedRayCasting3D("5", 86, kOpacityFile, templ.get(), small.get(), &dc), 0);
    EXPECT_EQ(facade.SeedRayCasting3D("5", 86, kOpacityFile, nullptr, labels.get(), &dc), 0);
    EXPECT_EQ(facade.SeedRayCasting3D("5", 86, "D:\\ZQV\\RenderTemplate\\missing.dat", templ.get(), labels.get(), &dc),
              0);
    ASSERT_EQ(messages.messages.size(), 3u);
    EXPECT_EQ(messages.messages[2].text, "Opening file failed");
    EXPECT_EQ(Object().pImage, image);
    EXPECT_EQ(dc.bitmaps.size(), 1u);
}

}  // namespace
