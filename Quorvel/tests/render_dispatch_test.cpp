// The seven render entry points on the data root's files: which (mode, flag) rows render, how the
// picture is presented and sized, that a mode, type or flag without a renderer presents the last
// picture again, and that every refused call shows one message, draws nothing and leaves the
// stored bitmap as it was.
#include "network_view_fixture.h"

#include "frame/render_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Calls the render entry points through the fixture's facade and compares what they leave in three
// places: the picture held by Object(), the bitmaps and OpenGL presentations recorded by dc, and
// the recorded messages. Three of the tests run a table of lambdas against one object, so the
// picture of an earlier call is still there for the next one, and presentation counts are measured
// from just before each call. GoogleTest builds a new fixture for each test, which lets the last
// test start with no picture at all.
class RenderDispatch : public NetworkViewTest {
protected:
    // One zero-filled table for 84 regions, 84 x 84 = 7056 floats. A table of zeros is still
    // rendered, so the tests can look at presentation and size without depending on connection
    // values.
    std::vector<float> matrix = std::vector<float>(84 * 84, 0.0f);
};

// With seed, table and files held equal, flags 0 and 1 of mode 7 must give bitmaps that match byte
// for byte.
TEST_F(RenderDispatch, EitherFlagOfASharedModeRendersTheSameBitmap) {
    ASSERT_EQ(facade.BAEConnRayCasting3D(3, 0, 84, kOpacityFile, templ.get(), labels.get(), matrix, &dc, 7), 1);
    ASSERT_EQ(facade.BAEConnRayCasting3D(3, 1, 84, kOpacityFile, templ.get(), labels.get(), matrix, &dc, 7), 1);
    // Stops the test on a wrong count, because the lines below index both bitmaps.
    ASSERT_EQ(dc.bitmaps.size(), 2u);
    EXPECT_EQ(PACKED(dc.bitmaps[0].info, biWidth), 335);
    EXPECT_EQ(PACKED(dc.bitmaps[0].info, biHeight), 335);
    EXPECT_EQ(dc.bitmaps[0].bits, dc.bitmaps[1].bits);
    EXPECT_TRUE(messages.messages.empty());
}

// The lambdas capture by reference and run inside the loop, not while the table is built, so the
// renderings follow one another on the same object and each must replace the size the previous one
// left.
TEST_F(RenderDispatch, SquareViewsReportTheirOwnSizeAndPresentAsTheirEntryPointSays) {
    struct Case {
        const char* name;
        std::function<int()> call;
        int side;
        // True when the call adds to dc.bitmaps, false when it adds to dc.glPresentations.
        bool bitmap;
    };
    // Type 7 of LocalRayCasting3D gets an empty table and a count of 0 and must still draw, so
    // that view may not come to depend on the table.
    const Case cases[] = {
        {"RayCasting3D mode 1",
         [&] { return facade.RayCasting3D(kOpacityFile, templ.get(), labels.get(), matrix, &dc, 1); }, 335, false},
        {"InputBAEConRCasting3D mode 6",
         [&] {
             return facade.InputBAEConRCasting3D(5, 1, 84, kOpacityFile, templ.get(), labels.get(), matrix, &dc, 6);
         },
         335, true},
        {"LocalRayCasting3D type 7", [&] { return facade.LocalRayCasting3D({}, 0, &dc, 7); }, 216, false},
        {"BARayCasting3D type 1", [&] { return facade.BARayCasting3D(&dc, 1); }, 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A rendering with a legend strip left its view size behind.
        Object().nViewSize = 217;
        // dc keeps the presentations of earlier cases, so the checks below compare growth, not
        // totals.
        const size_t bitmaps = dc.bitmaps.size(), gl = dc.glPresentations.size();
        ASSERT_EQ(c.call(), 1);
        int viewSize = 0, height = 0;
        // The stale 217 set above is no case's side, so a size that was not refreshed by the
        // rendering shows up here, even for the 216-pixel view.
        facade.GetImageInfo(viewSize, height);
        EXPECT_EQ(viewSize, c.side);
        EXPECT_EQ(height, c.side);
        EXPECT_EQ(Object().nImageWidth, c.side);
        EXPECT_EQ(dc.bitmaps.size(), bitmaps + (c.bitmap ? 1 : 0));
        // Together with the line above: one list grows by one and the other stays. It is an ASSERT
        // because back() below needs an entry.
        ASSERT_EQ(dc.glPresentations.size(), gl + (c.bitmap ? 0 : 1));
        if (!c.bitmap) {
            const GLPixelPresentation& p = dc.glPresentations.back();
            EXPECT_EQ(p.width, c.side);
            EXPECT_EQ(p.height, c.side);
            // Compares addresses, not pixels: the presentation is handed the object's own image
            // buffer.
            EXPECT_EQ(p.pixels, Object().pImage);
        }
    }
    EXPECT_TRUE(messages.messages.empty());
}

// Renders one good picture first, then checks after each refusal that the image pointer, the size
// and the bitmap bytes are still those of that picture.
TEST_F(RenderDispatch, RefusedCallsShowOneMessageAndKeepTheStoredBitmap) {
    // A stored bitmap to keep: the low-y network through the bitmap path.
    ASSERT_EQ(facade.BAEConnRayCasting3D(1, 0, 84, kOpacityFile, templ.get(), labels.get(), matrix, &dc, 6), 1);
    // A copy, since dc.bitmaps grows with each DrawDIB in the loop and a reference into it could
    // dangle after a reallocation.
    const std::vector<unsigned char> stored = dc.bitmaps.back().bits;
    const RGBACOLOR* image = Object().pImage;
    const int width = Object().nImageWidth, height = Object().nImageHeight;
    // 100 floats, far below the 7056 that 84 regions need.
    const std::vector<float> shortTable(100, 0.0f);
    ImagePtr otherGrid(MakeLabelImage(20, 20, 20));
    THREEDPAR colourSettings;  // mode 16: an activation colour view of 50 regions (the labels reach 84)
    colourSettings.mode = 16;
    colourSettings.n = 50;
    COLORBARPAR* bar = nullptr;
    // The whole-brain network view from above with n regions (mode 1, flag 0).
    auto wholeBrain = [&](int n, const nifti_image* templateImage, const nifti_image* labelImage,
                          std::span<const float> table, const std::string& raw = kOpacityFile) {
        THREEDPAR settings;
        settings.flag = 0, settings.n = n, settings.mode = 1;
        // A table passed as a temporary vector lives until the full call expression ends, so the
        // span stays valid for the whole rendering call.
        return facade.BRECRayCasting3D(&settings, raw, templateImage, labelImage, table, &dc, &bar);
    };
    // 86 x 86 = 7396 floats, long enough for 86 regions, so the cases that use it must be refused
    // for another reason. The 7056 floats of matrix are too few for 86.
    const std::vector<float> table86(86 * 86, 0.0f);
    // The label image's voxels read as 16-bit.
    ImagePtr wideLabels(MakeLabelImage(templ->nx, templ->ny, templ->nz));
    // Only header fields change. The grid is the template's own, so a grid mismatch cannot be what
    // refuses this image.
    wideLabels->datatype = DT_INT16_CODE, wideLabels->nbyper = 2;
    // Bytes whose header makes them other values: labels 2 x byte + 1, grey levels byte + 10.
    ImagePtr scaledLabels(MakeLabelImage(templ->nx, templ->ny, templ->nz));
    // By this header a stored byte 3 means label 2 x 3 + 1 = 7, so reading raw bytes would pick
    // the wrong region.
    scaledLabels->scl_slope = 2.0f, scaledLabels->scl_inter = 1.0f;
    nifti_image* scaledTemplateCopy = nullptr;
    // Works on a copy because the other cases still need templ with its own scaling.
    ASSERT_NE(FullCopyInto(scaledTemplateCopy, templ.get()), nullptr);
    ImagePtr scaledTemplate(scaledTemplateCopy);
    scaledTemplate->scl_slope = 1.0f, scaledTemplate->scl_inter = 10.0f;

    struct Case {
        const char* name;
        std::function<int()> call;
    };
    // The region connection refusals are spread over modes 1 to 5, so a check that guards a single
    // mode is not enough to pass.
    const Case cases[] = {
        {"short table",
         [&] { return facade.RayCasting3D(kOpacityFile, templ.get(), labels.get(), shortTable, &dc, 1); }},
        {"labels on another grid",
         [&] {
             return facade.BAEConnRayCasting3D(1, 0, 84, kOpacityFile, templ.get(), otherGrid.get(), matrix, &dc, 5);
         }},
        {"missing opacity file",
         [&] { return facade.RayCasting3D("/nonexistent/GWCMask.dat", templ.get(), labels.get(), matrix, &dc, 3); }},
        {"region connection seed 0",
         [&] { return facade.BAEConnRayCasting3D(0, 0, 84, kOpacityFile, templ.get(), labels.get(), matrix, &dc, 1); }},
        {"region connection seed 85 of 84",
         [&] {
             // Seeds count from 1: this case and the seed 0 case above sit just outside the range
             // 1 to 84.
             return facade.InputBAEConRCasting3D(85, 1, 84, kOpacityFile, templ.get(), labels.get(), matrix, &dc, 3);
         }},
        {"region connections of 120 regions",
         [&] {
             // The table has the full 120 x 120 entries, so it is the region count that must be
             // refused, not the table length.
             return facade.BAEConnRayCasting3D(1, 0, 120, kOpacityFile, templ.get(), labels.get(),
                                               std::vector<float>(120 * 120, 0.0f), &dc, 4);
         }},
        {"region connection row past a short table",
         [&] {
             // Seed 84 uses the last row, elements 83 x 84 = 6972 to 7055. The table holds 7055
             // floats, so just the final element is missing.
             return facade.BAEConnRayCasting3D(84, 1, 84, kOpacityFile, templ.get(), labels.get(),
                                               std::vector<float>(84 * 84 - 1, 0.0f), &dc, 2);
         }},
        {"region connection labels on another grid",
         [&] {
             return facade.InputBAEConRCasting3D(1, 0, 84, kOpacityFile, templ.get(), otherGrid.get(), matrix, &dc, 1);
         }},
        {"region connection 16-bit labels",
         [&] {
             return facade.BAEConnRayCasting3D(1, 0, 84, kOpacityFile, templ.get(), wideLabels.get(), matrix, &dc, 3);
         }},
        {"region connection missing opacity file",
         [&] {
             return facade.BAEConnRayCasting3D(1, 0, 84, "/nonexistent/GWCMask.dat", templ.get(), labels.get(), matrix,
                                               &dc, 1);
         }},
        {"two seeds, seed B 0",
         [&] {
             return facade.InputBAEConRCst3DTest(1, 0, 0, 84, kOpacityFile, templ.get(), labels.get(), matrix, matrix,
                                                 &dc, 1);
         }},
        {"two seeds, matrix B short",
         [&] {
             // Both seeds and the first matrix are valid here, so the second matrix needs a length
             // check of its own.
             return facade.InputBAEConRCst3DTest(1, 84, 0, 84, kOpacityFile, templ.get(), labels.get(), matrix,
                                                 shortTable, &dc, 1);
         }},
        {"colour view with labels above its region count",
         [&] {
             return facade.BRECRayCasting3D(&colourSettings, kOpacityFile, templ.get(), labels.get(), matrix, &dc, &bar);
         }},
        {"whole-brain view of 1 region", [&] { return wholeBrain(1, templ.get(), labels.get(), matrix); }},
        {"whole-brain view of 120 regions",
         [&] { return wholeBrain(120, templ.get(), labels.get(), std::vector<float>(120 * 120, 0.0f)); }},
        {"whole-brain table of 84 x 84 for 86", [&] { return wholeBrain(86, templ.get(), labels.get(), matrix); }},
        {"whole-brain labels on another grid",
         [&] { return wholeBrain(86, templ.get(), otherGrid.get(), table86); }},
        {"whole-brain 16-bit labels", [&] { return wholeBrain(86, templ.get(), wideLabels.get(), table86); }},
        {"region connection scaled labels",
         [&] {
             return facade.BAEConnRayCasting3D(1, 0, 84, kOpacityFile, templ.get(), scaledLabels.get(), matrix, &dc, 3);
         }},
        {"whole-brain scaled template", [&] { return wholeBrain(86, scaledTemplate.get(), labels.get(), table86); }},
        {"whole-brain missing opacity file",
         [&] { return wholeBrain(86, templ.get(), labels.get(), table86, "/nonexistent/GWCMask.dat"); }},
        {"no settings",
         [&] { return facade.BRECRayCasting3D(nullptr, kOpacityFile, templ.get(), labels.get(), matrix, &dc, &bar); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the count of one below belongs to this call alone.
        messages.messages.clear();
        const size_t bitmaps = dc.bitmaps.size(), gl = dc.glPresentations.size();
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(messages.messages.size(), 1u);
        EXPECT_EQ(dc.bitmaps.size(), bitmaps);
        EXPECT_EQ(dc.glPresentations.size(), gl);
        EXPECT_EQ(Object().pImage, image);
        EXPECT_EQ(Object().nImageWidth, width);
        EXPECT_EQ(Object().nImageHeight, height);
        // bar is shared by the cases and never reset, so a colour bar handed out by one refused
        // call also fails the cases after it.
        EXPECT_EQ(bar, nullptr);
        // The stored bitmap is the one of the last rendering.
        ASSERT_EQ(facade.DrawDIB(&dc, 0, 0), 1);
        // DrawDIB itself records a bitmap, which is why it comes after the count checks. Comparing
        // bytes catches a stored bitmap overwritten in place, which the pointer check above cannot
        // see.
        EXPECT_EQ(dc.bitmaps.back().bits, stored);
    }
}

// Unlike a refusal, a call without a renderer returns 1 and shows no message once a picture
// exists.
TEST_F(RenderDispatch, CallsWithoutARendererPresentTheLastPictureAgain) {
    // The last picture: the low-y network (mode 6), rendered through the bitmap path.
    ASSERT_EQ(facade.BAEConnRayCasting3D(1, 0, 84, kOpacityFile, templ.get(), labels.get(), matrix, &dc, 6), 1);
    const std::vector<unsigned char> stored = dc.bitmaps.back().bits;
    const RGBACOLOR* image = Object().pImage;
    const int width = Object().nImageWidth, height = Object().nImageHeight;
    // A copy of the pixels, because a presentation can point at the object's own buffer, and
    // comparing that buffer with itself would prove nothing. The cast widens before the
    // multiplication.
    const std::vector<RGBACOLOR> picture(image, image + static_cast<size_t>(width) * height);
    COLORBARPAR* bar = nullptr;
    // The region count and table length agree (86 and 86 x 86), so the mode or flag is the one
    // thing without a match. Takes mode first, then flag.
    auto wholeBrain = [&](int mode, unsigned char flag) {
        THREEDPAR settings;
        settings.flag = flag, settings.n = 86, settings.mode = mode;
        return facade.BRECRayCasting3D(&settings, kOpacityFile, templ.get(), labels.get(),
                                       std::vector<float>(86 * 86, 0.0f), &dc, &bar);
    };
    struct Case {
        const char* name;
        std::function<int()> call;
        bool bitmap;  // the entry point presents through the stored bitmap, else through OpenGL
    };
    // Takes flag first, then mode, the reverse of wholeBrain: (1, 15) here and (15, 1) there both
    // mean mode 15 with flag 1.
    auto regionConnections = [&](unsigned char flag, int mode) {
        return facade.BAEConnRayCasting3D(1, flag, 84, kOpacityFile, templ.get(), labels.get(), matrix, &dc, mode);
    };
    // The flag 2 case uses mode 7, which renders with flags 0 and 1 in the first test, so the flag
    // alone decides it.
    const Case cases[] = {
        {"mode 14", [&] { return regionConnections(0, 14); }, true},
        {"mode 15 flag 1", [&] { return regionConnections(1, 15); }, true},
        {"mode 19", [&] { return regionConnections(0, 19); }, true},
        {"flag 2", [&] { return regionConnections(2, 7); }, true},
        {"input mode 10",
         [&] {
             return facade.InputBAEConRCasting3D(1, 0, 84, kOpacityFile, templ.get(), labels.get(), matrix, &dc, 10);
         },
         true},
        {"whole brain mode 14", [&] { return wholeBrain(14, 0); }, true},
        {"whole brain mode 15", [&] { return wholeBrain(15, 1); }, true},
        {"whole brain mode 22", [&] { return wholeBrain(22, 0); }, true},
        {"whole brain mode 0", [&] { return wholeBrain(0, 0); }, true},
        {"mode 0", [&] { return facade.RayCasting3D(kOpacityFile, templ.get(), labels.get(), matrix, &dc, 0); }, false},
        {"mode 9 of RayCasting3D",
         [&] { return facade.RayCasting3D(kOpacityFile, templ.get(), labels.get(), matrix, &dc, 9); }, false},
        {"two seeds mode 2",
         [&] {
             return facade.InputBAEConRCst3DTest(1, 2, 0, 84, kOpacityFile, templ.get(), labels.get(), matrix, matrix,
                                                 &dc, 2);
         },
         false},
        {"local type 3", [&] { return facade.LocalRayCasting3D(matrix, 84, &dc, 3); }, false},
        {"legend type 2", [&] { return facade.BARayCasting3D(&dc, 2); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.messages.clear();
        const size_t bitmaps = dc.bitmaps.size(), gl = dc.glPresentations.size();
        EXPECT_EQ(c.call(), 1);
        EXPECT_TRUE(messages.messages.empty());
        ASSERT_EQ(dc.bitmaps.size(), bitmaps + (c.bitmap ? 1 : 0));
        ASSERT_EQ(dc.glPresentations.size(), gl + (c.bitmap ? 0 : 1));
        if (c.bitmap) {
            EXPECT_EQ(PACKED(dc.bitmaps.back().info, biWidth), width);
            EXPECT_EQ(PACKED(dc.bitmaps.back().info, biHeight), height);
            EXPECT_EQ(dc.bitmaps.back().bits, stored);
        } else {
            const GLPixelPresentation& p = dc.glPresentations.back();
            // Width and height must match before the pixels are compared, since std::equal reads
            // width x height entries from p.pixels.
            ASSERT_EQ(p.width, width);
            ASSERT_EQ(p.height, height);
            EXPECT_TRUE(std::equal(picture.begin(), picture.end(), p.pixels,
                                   [](const RGBACOLOR& a, const RGBACOLOR& b) {
                                       // Exact equality on all four channels, without tolerance,
                                       // because the picture is shown again and not computed
                                       // again.
                                       return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
                                   }));
        }
        // Nothing was rendered: the picture and its size stay, no colour bar is handed out.
        EXPECT_EQ(Object().pImage, image);
        EXPECT_EQ(Object().nImageWidth, width);
        EXPECT_EQ(Object().nImageHeight, height);
        EXPECT_EQ(bar, nullptr);
    }
    // A later OpenGL rendering (the 400-pixel legend) is the picture a bitmap entry point shows next.
    ASSERT_EQ(facade.BARayCasting3D(&dc, 1), 1);
    // Mode 14 draws nothing itself, so the size of 400 shows that the bitmap follows the current
    // picture and not the network bitmap presented earlier.
    ASSERT_EQ(regionConnections(0, 14), 1);
    EXPECT_EQ(PACKED(dc.bitmaps.back().info, biWidth), 400);
    EXPECT_EQ(PACKED(dc.bitmaps.back().info, biHeight), 400);
}

// The counterpart of the test above: with no earlier picture to present, the same kind of call
// returns 0 and shows a message.
TEST_F(RenderDispatch, UnknownTypeBeforeAnyRenderingLoadsAndDrawsNothing) {
    EXPECT_EQ(facade.LocalRayCasting3D(matrix, 84, &dc, 3), 0);
    EXPECT_EQ(facade.RayCasting3D(kOpacityFile, templ.get(), labels.get(), matrix, &dc, 15), 0);
    // Not cleared between the calls, so this is one message from each.
    EXPECT_EQ(messages.messages.size(), 2u);
    // RayCasting3D was given a usable opacity file, so a count of 0 shows that the mode is turned
    // down before the volume is loaded.
    EXPECT_EQ(Object().OpacityCount(), 0);
    EXPECT_EQ(Object().pImage, nullptr);
    EXPECT_TRUE(dc.bitmaps.empty());
    EXPECT_TRUE(dc.glPresentations.empty());
    // Runs last, after the checks that nothing was presented. With no stored bitmap DrawDIB
    // reports 0.
    EXPECT_EQ(facade.DrawDIB(&dc, 0, 0), 0);
}

}  // namespace
