/*
 * Copies each presented bitmap or pixel picture into one ordered list, from which ReplayOnto makes
 * the same calls on another surface.
 */
#include "platform/RecordingDeviceContext.h"

#include <cstddef>

void RecordingDeviceContext::DrawBitmap(const DibInfoHeader& info, const unsigned char* bits, int x, int y) {
    Bitmap bitmap{info, {}, x, y};
    // A null buffer or a size not above zero is still recorded, without bits, and replayed as a
    // null pointer.
    if (bits != nullptr && info.biWidth > 0 && info.biHeight > 0) {
        const size_t bytes = static_cast<size_t>(DibRowBytes(info.biWidth)) * static_cast<size_t>(info.biHeight);
        bitmap.bits.assign(bits, bits + bytes);
    }
    m_drawn.emplace_back(std::move(bitmap));
}

GLPresentStatus RecordingDeviceContext::DrawPixelsGL(const GLPixelPresentation& presentation) {
    // Any status but Drawn is answered at once and nothing is kept, so replay never shows a
    // picture the library was told had not been drawn.
    if (m_glStatus != GLPresentStatus::Drawn) return m_glStatus;
    GLPicture picture{presentation, {}};
    if (presentation.pixels != nullptr && presentation.width > 0 && presentation.height > 0) {
        const size_t count = static_cast<size_t>(presentation.width) * static_cast<size_t>(presentation.height);
        picture.pixels.assign(presentation.pixels, presentation.pixels + count);
    }
    picture.presentation.pixels = nullptr;  // the library's buffer is not ours to keep
    m_drawn.emplace_back(std::move(picture));
    return GLPresentStatus::Drawn;
}

void RecordingDeviceContext::ReplayOnto(DeviceContext& dc) const {
    for (const auto& drawn : m_drawn) {
        if (const Bitmap* bitmap = std::get_if<Bitmap>(&drawn)) {
            dc.DrawBitmap(bitmap->info, bitmap->bits.empty() ? nullptr : bitmap->bits.data(), bitmap->x, bitmap->y);
        } else {
            const GLPicture& picture = std::get<GLPicture>(drawn);
            // Works on a copy, so the recorded entry keeps its null pointer and can be replayed
            // again.
            GLPixelPresentation presentation = picture.presentation;
            presentation.pixels = picture.pixels.empty() ? nullptr : picture.pixels.data();
            dc.DrawPixelsGL(presentation);
        }
    }
}
