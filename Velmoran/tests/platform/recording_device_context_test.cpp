// The recording drawing surface a rendering job draws on: what it keeps is what the library drew at
// the time, replayed in order, and an OpenGL presentation gets the answer it was given.
#include "platform/RecordingDeviceContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes down each presentation it gets, with a copy of its pixels.
class Log : public DeviceContext {
public:
    void DrawBitmap(const DibInfoHeader& info, const unsigned char* bits, int x, int y) override {
        std::string entry = "bitmap " + std::to_string(info.biWidth) + "x" + std::to_string(info.biHeight) + " at " +
                            std::to_string(x) + "," + std::to_string(y) + ":";
        if (bits == nullptr) entry += " none";
        for (int i = 0; bits != nullptr && i < DibRowBytes(info.biWidth) * info.biHeight; ++i)
            entry += " " + std::to_string(bits[i]);
        entries.push_back(entry);
    }
    GLPresentStatus DrawPixelsGL(const GLPixelPresentation& p) override {
        std::string entry = "gl " + std::to_string(p.width) + "x" + std::to_string(p.height) + " ortho " +
                            std::to_string(p.orthoWidth) + "x" + std::to_string(p.orthoHeight) + " at " +
                            std::to_string(p.rasterX) + "," + std::to_string(p.rasterY) + " align " +
                            std::to_string(p.unpackAlignment) + ":";
        for (int i = 0; i < p.width * p.height; ++i) entry += " " + std::to_string(static_cast<int>(p.pixels[i].r));
        entries.push_back(entry);
        return GLPresentStatus::Drawn;
    }
    std::vector<std::string> entries;
};

DibInfoHeader Info(int width, int height) {
    DibInfoHeader info;
    info.biWidth = width;
    info.biHeight = height;
    return info;
}

}  // namespace

TEST(RecordingDeviceContext, ReplaysCopiesOfWhatWasDrawnInItsOrder) {
    RecordingDeviceContext recording;
    // 1 x 2 bitmap: rows padded to 4 bytes.
    std::vector<unsigned char> bits = {1, 2, 3, 0, 4, 5, 6, 0};
    recording.DrawBitmap(Info(1, 2), bits.data(), 7, 9);
    std::vector<RGBACOLOR> pixels(2);
    pixels[0].r = 10, pixels[1].r = 20;
    EXPECT_EQ(recording.DrawPixelsGL(GLPixelPresentation{pixels.data(), 2, 1, 300, 200, 120, 140, 1}),
              GLPresentStatus::Drawn);
    recording.DrawBitmap(Info(2, 1), nullptr, 0, 0);  // a bitmap call without bits is kept as one
    // The library reuses its buffers at once: the record keeps what was drawn.
    bits.assign(bits.size(), 99);
    pixels[0].r = pixels[1].r = 99;

    Log log;
    recording.ReplayOnto(log);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"bitmap 1x2 at 7,9: 1 2 3 0 4 5 6 0",
                                                     "gl 2x1 ortho 300x200 at 120,140 align 1: 10 20",
                                                     "bitmap 2x1 at 0,0: none"}));
    // A record replays as often as it is asked.
    Log again;
    recording.ReplayOnto(again);
    EXPECT_EQ(again.entries, log.entries);
}

TEST(RecordingDeviceContext, AnOpenGLPresentationGetsTheProbedAnswerAndIsKeptOnlyWhenDrawn) {
    for (const GLPresentStatus status :
         {GLPresentStatus::NoSuitablePixelFormat, GLPresentStatus::CannotCreateContext,
          GLPresentStatus::CannotActivateContext}) {
        RecordingDeviceContext recording(status);
        RGBACOLOR pixel;
        EXPECT_EQ(recording.DrawPixelsGL(GLPixelPresentation{&pixel, 1, 1, 1, 1, 0, 0, 4}), status);
        EXPECT_TRUE(recording.Empty());
        Log log;
        recording.ReplayOnto(log);
        EXPECT_TRUE(log.entries.empty());
    }
}
