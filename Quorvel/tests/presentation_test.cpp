/*
 * Checks the last step of rendering: turning float colours into a 24-bit bitmap and handing it, or
 * the raw pixels, to a device context. BuildDIB stores the headers and rows in the object, DrawDIB
 * shows that stored bitmap, and PresentRendering goes from the object's image to the screen. The
 * OpenGL path passes the caller's pixels on instead. A recording context stands in for the window,
 * so the tests can count and inspect what was drawn.
 */
#include "frame/qz_3dreconstruct.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

TEST(Presentation, BitmapSizesAndRowPadding) {
    struct Case {
        int width, height, rowBytes;
        uint32_t fileSize;
    };
    // A row takes 3 bytes per pixel, rounded up to a multiple of 4, and the headers take 14 + 40 =
    // 54 bytes. Width 5 gives 15, padded to 16, and two rows make 2 * 16 + 54 = 86; width 617
    // gives 1851, padded to 1852. Width 4 gives exactly 12 and needs no padding.
    const Case cases[] = {{1, 1, 4, 58}, {5, 2, 16, 86}, {4, 3, 12, 90}, {617, 317, 1852, 317 * 1852 + 54}};
    QZ_3DReconstruct object;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<RGBACOLOR> image(static_cast<size_t>(c.width * c.height));
        ASSERT_EQ(object.BuildDIB(image.data(), c.width, c.height), 1);
        EXPECT_EQ(DibRowBytes(c.width), c.rowBytes);
        // The file header's fields sit at bytes 0, 2 and 10, as the format lays them out.
        const DibFileHeader& file = *object.pBmpFileHeader;
        // The bytes 'B' and 'M', read as one little-endian 16-bit number.
        EXPECT_EQ(PackedField<uint16_t>(file, 0), 0x4D42);
        EXPECT_EQ(PackedField<uint32_t>(file, 2), c.fileSize);
        EXPECT_EQ(PackedField<uint32_t>(file, 10), 54u);
        const DibInfoHeader& info = *object.pBmpInfoHeader;
        EXPECT_EQ(PACKED(info, biSize), 40u);
        EXPECT_EQ(PACKED(info, biWidth), c.width);
        // A positive height marks the rows as stored from the bottom up.
        EXPECT_EQ(PACKED(info, biHeight), c.height);
        EXPECT_EQ(PACKED(info, biBitCount), 24);
        EXPECT_EQ(PACKED(info, biPlanes), 1);
    }
}

TEST(Presentation, ChannelsAreTruncatedClampedAndStoredBlueGreenRedBottomUp) {
    QZ_3DReconstruct object;
    // 2 x 2; row 0 is the bottom row.
    const RGBACOLOR image[4] = {{0.5f, 1.0f, 2.0f, 0.3f},
                                {-0.2f, std::numeric_limits<float>::quiet_NaN(), 0.999f, 1.0f},
                                {0.1f, 0.2f, 0.3f, 0.0f},
                                {1.53f, 0.0f, 0.004f, 0.9f}};
    ASSERT_EQ(object.BuildDIB(image, 2, 2), 1);
    const unsigned char* bits = object.pDIBBits;
    // Pixel (0, 0): B = 2.0 -> 255, G = 1.0 -> 255, R = 0.5 -> 127 (127.5 truncated).
    EXPECT_EQ(bits[0], 255);
    EXPECT_EQ(bits[1], 255);
    EXPECT_EQ(bits[2], 127);
    // Pixel (1, 0): B 0.999 -> 254, G NaN -> 0, R negative -> 0 (not wrapped to a bright byte).
    EXPECT_EQ(bits[3], 254);
    EXPECT_EQ(bits[4], 0);
    EXPECT_EQ(bits[5], 0);
    // Row 1 starts at byte 8 (6 bytes padded to 8): pixel (0, 1) = (0.1, 0.2, 0.3) -> 76, 51, 25.
    EXPECT_EQ(bits[8], 76);
    EXPECT_EQ(bits[9], 51);
    EXPECT_EQ(bits[10], 25);
    // Row 1 starts at byte 8, its second pixel at 8 + 3 = 11, and red is the third byte of a
    // pixel: 11 + 2 = 13.
    EXPECT_EQ(bits[13], 255);  // R 1.53 saturates
}

TEST(Presentation, AlphaNeverReachesTheBitmap) {
    QZ_3DReconstruct a, b;
    const RGBACOLOR opaque[1] = {{0.3f, 0.6f, 0.9f, 1.0f}};
    const RGBACOLOR clear[1] = {{0.3f, 0.6f, 0.9f, 0.0f}};
    a.BuildDIB(opaque, 1, 1);
    b.BuildDIB(clear, 1, 1);
    // Four bytes are the whole 1 x 1 bitmap, 3 of colour and 1 of padding, so the padding must be
    // equal as well.
    EXPECT_EQ(0, std::memcmp(a.pDIBBits, b.pDIBBits, 4));
}

TEST(Presentation, RebuildReusesHeadersAndReplacesRows) {
    QZ_3DReconstruct object;
    std::vector<RGBACOLOR> small(4), large(30);
    object.BuildDIB(small.data(), 2, 2);
    DibFileHeader* file = object.pBmpFileHeader;
    DibInfoHeader* info = object.pBmpInfoHeader;
    object.BuildDIB(large.data(), 6, 5);
    // The header structures are filled in again at the same address, so pointers taken before the
    // second build stay valid and show the new sizes.
    EXPECT_EQ(object.pBmpFileHeader, file);
    EXPECT_EQ(object.pBmpInfoHeader, info);
    EXPECT_EQ(PACKED(*info, biWidth), 6);
    // Six pixels take 18 bytes, padded to 20, so five rows and the headers come to 5 * 20 + 54 =
    // 154.
    EXPECT_EQ(PACKED(*file, bfSize), 5u * 20 + 54);
}

TEST(Presentation, DrawDIBShowsTheStoredBitmapOnlyOnceOneExists) {
    QZ_3DReconstruct object;
    RecordingDeviceContext dc;
    EXPECT_EQ(object.DrawDIB(&dc, 0, 0), 0);  // nothing built yet: nothing drawn
    EXPECT_TRUE(dc.bitmaps.empty());
    // A null image is refused even though the sizes are valid.
    EXPECT_EQ(object.BuildDIB(nullptr, 3, 3), 0);
    const RGBACOLOR image[2] = {{1, 0, 0, 1}, {0, 1, 0, 1}};
    object.BuildDIB(image, 2, 1);
    EXPECT_EQ(object.DrawDIB(&dc, 5, 7), 1);
    EXPECT_EQ(object.DrawDIB(&dc, 5, 7), 1);
    ASSERT_EQ(dc.bitmaps.size(), 2u);
    EXPECT_EQ(dc.bitmaps[0].bits, dc.bitmaps[1].bits);
    EXPECT_EQ(dc.bitmaps[1].x, 5);
    EXPECT_EQ(PACKED(dc.bitmaps[1].info, biWidth), 2);
    EXPECT_EQ(dc.bitmaps[0].bits[2], 255);  // red of pixel 0
    // Pixel 1 starts at byte 3 and green is its second byte, hence index 4.
    EXPECT_EQ(dc.bitmaps[0].bits[4], 255);  // green of pixel 1
    // A bitmap exists by now, so the 0 is due to the null context alone.
    EXPECT_EQ(object.DrawDIB(nullptr, 0, 0), 0);
}

TEST(Presentation, OpenGLPathHandsThePixelsOverWithTheirPlacement) {
    QZ_3DReconstruct object;
    RecordingDeviceContext dc;
    std::vector<RGBACOLOR> image(9);
    EXPECT_EQ(object.ShowImageGL(image.data(), 3, &dc), 1);
    EXPECT_EQ(object.ShowTrackImageGL(image.data(), 3, &dc), 1);
    EXPECT_EQ(object.ShowImageGL(image.data(), 3, 2, &dc), 1);
    ASSERT_EQ(dc.glPresentations.size(), 3u);
    const GLPixelPresentation& main = dc.glPresentations[0];
    // The same address, not a copy: the pixels must stay alive for as long as the recorded
    // presentation is read through this pointer.
    EXPECT_EQ(main.pixels, image.data());
    EXPECT_EQ(main.orthoWidth, 3);
    EXPECT_EQ(main.rasterX, 120);
    EXPECT_EQ(main.rasterY, 140);
    EXPECT_EQ(main.unpackAlignment, 4);
    EXPECT_EQ(dc.glPresentations[1].rasterX, 200);
    EXPECT_EQ(dc.glPresentations[1].unpackAlignment, 1);
    EXPECT_EQ(dc.glPresentations[2].height, 2);
    // For the 3 x 2 image the pixel height is 2 while the projection keeps 3, equal to the width,
    // so the two heights must not be merged into one value.
    EXPECT_EQ(dc.glPresentations[2].orthoHeight, 3);
}

TEST(Presentation, OpenGLSetUpFailuresShowTheirWarnings) {
    const std::pair<GLPresentStatus, const char*> cases[] = {
        {GLPresentStatus::NoSuitablePixelFormat, "GLWindow: Can't Find A Suitable PixelFormat."},
        {GLPresentStatus::CannotSetPixelFormat, "GLWindow: Can't Set The PixelFormat."},
        {GLPresentStatus::CannotCreateContext, "GLWindow: Can't Create A GL Rendering Context."},
        {GLPresentStatus::CannotActivateContext, "GLWindow: Can't Activate The GL Rendering Context."},
    };
    for (const auto& [status, text] : cases) {
        // A fresh object and sink for each status keep the count of exactly one message from
        // including earlier cases.
        QZ_3DReconstruct object;
        RecordingMessages messages;
        object.SetMessageSink(&messages);
        RecordingDeviceContext dc;
        // The recording context reports this status as the outcome of the set-up, so each failure
        // can be produced without a real window.
        dc.glStatus = status;
        std::vector<RGBACOLOR> image(4);
        EXPECT_EQ(object.ShowImageGL(image.data(), 2, &dc), 0);
        ASSERT_EQ(messages.messages.size(), 1u);
        EXPECT_EQ(messages.messages[0].text, text);
        EXPECT_EQ(messages.messages[0].caption, "ERROR");
        EXPECT_EQ(messages.messages[0].severity, MessageSeverity::Warning);
    }
}

TEST(Presentation, NothingRenderedReportsFailureInsteadOfTheOldImage) {
    QZ_3DReconstruct object;
    RecordingDeviceContext dc;
    // Before any rendering: sizes are 0 and nothing is drawn.
    EXPECT_EQ(object.PresentRendering(&dc, true), 0);
    EXPECT_TRUE(dc.bitmaps.empty());
    // Sizes and buffer are set by hand in place of a rendering; they have to agree, since the
    // bitmap is built from both.
    object.nImageWidth = 3, object.nImageHeight = 2;
    QZ_3DReconstruct::ReplaceImage(object.pImage, 3, 2);
    object.pImage[0] = RGBACOLOR{1, 1, 1, 1};
    EXPECT_EQ(object.PresentRendering(&dc, true), 1);
    ASSERT_EQ(dc.bitmaps.size(), 1u);
    EXPECT_EQ(PACKED(dc.bitmaps[0].info, biWidth), 3);
    // An unknown mode renders nothing: reported as a failure, nothing drawn again.
    EXPECT_EQ(object.PresentRendering(&dc, false), 0);
    // The image from before is still in the object, so the unchanged count shows that the flag
    // decides and an old picture is not passed off as a new one.
    EXPECT_EQ(dc.bitmaps.size(), 1u);
}
