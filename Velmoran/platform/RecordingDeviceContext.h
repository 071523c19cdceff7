#pragma once
// A drawing surface that keeps what the rendering library presents on it (copies of its bitmaps and
// OpenGL pixels, in order) so a rendering made on a job's thread is presented afterwards on the
// window thread, where the view's painter and OpenGL context live. It touches no widget and may be
// used on any thread, one thread at a time.

#include "quorvel/device_context.h"

#include <variant>
#include <vector>

class RecordingDeviceContext : public DeviceContext {
public:
    // glStatus answers every OpenGL presentation: the window thread's surface probes its context
    // before the rendering starts, so the library reacts to a missing context as it would on screen.
    explicit RecordingDeviceContext(GLPresentStatus glStatus = GLPresentStatus::Drawn) : m_glStatus(glStatus) {}

    void DrawBitmap(const DibInfoHeader& info, const unsigned char* bits, int x, int y) override;
    GLPresentStatus DrawPixelsGL(const GLPixelPresentation& presentation) override;

    // Presents everything kept, in the order it was drawn.
    void ReplayOnto(DeviceContext& dc) const;
    bool Empty() const { return m_drawn.empty(); }

private:
    struct Bitmap {
        DibInfoHeader info;
        std::vector<unsigned char> bits;  // empty when the library drew none
        int x = 0, y = 0;
    };
    struct GLPicture {
        GLPixelPresentation presentation;  // its pixels pointer is set at replay
        std::vector<RGBACOLOR> pixels;
    };

    GLPresentStatus m_glStatus;
    std::vector<std::variant<Bitmap, GLPicture>> m_drawn;
};
