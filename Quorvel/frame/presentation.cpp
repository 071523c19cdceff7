// Presentation of a result image: the stored 24-bit bitmap (drawn again by DrawDIB without
// rendering) and the OpenGL path, both through the view's DeviceContext.
#include "frame/qz_3dreconstruct.h"

#include "core/thread_budget.h"
#include "velmoran_common/parallel_for.h"

#include <cmath>
#include <cstring>

namespace {

// min(255, (int)(c * 255)) with the product truncated toward zero; negative and NaN channels give 0.
unsigned char ChannelByte(float c) {
    const float scaled = c * 255.0f;
    // The negated comparison also catches NaN, for which every ordered comparison is false and
    // whose conversion to int would be undefined.
    if (!(scaled > 0.0f)) return 0;
    // Large and infinite values stop here, before the int conversion they could overflow. Below
    // the limit the fraction is dropped: 0.5 gives 127.5 and is stored as 127.
    if (scaled >= 255.0f) return 255;
    return static_cast<unsigned char>(static_cast<int>(scaled));
}

}  // namespace

int QZ_3DReconstruct::BuildDIB(const RGBACOLOR* image, int width, int height) {
    // Checked before anything is touched, so a refused image leaves the previous bitmap ready to
    // draw.
    if (!image || width <= 0 || height <= 0) return 0;
    const int rowBytes = DibRowBytes(width);
    const size_t bitsSize = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
    if (!pBmpFileHeader) pBmpFileHeader = new DibFileHeader();
    pBmpFileHeader->bfType = 0x4D42;
    // The pixels start right after the BMP headers, 14 bytes for the file header and 40 for the
    // info header; the file size below adds the same 54.
    pBmpFileHeader->bfOffBits = 54;
    pBmpFileHeader->bfSize = static_cast<uint32_t>(bitsSize + 54);
    pBmpFileHeader->bfReserved1 = pBmpFileHeader->bfReserved2 = 0;
    if (!pBmpInfoHeader) pBmpInfoHeader = new DibInfoHeader();
    *pBmpInfoHeader = DibInfoHeader();
    pBmpInfoHeader->biWidth = width;
    // A positive height marks a bottom-up bitmap, so image row 0 can be stored first and still
    // appear at the bottom without reversing the rows.
    pBmpInfoHeader->biHeight = height;

    delete[] pDIBBits;
    // The pad bytes are zeroed so the bitmap's bytes are fully defined.
    pDIBBits = new unsigned char[bitsSize]();
    unsigned char* bits = pDIBBits;
    // Rows are divided among the threads and each row is written by one of them, so no locking is
    // needed. An 800 x 600 image has 480000 pixels, which at 65536 per thread asks for 7 threads,
    // subject to the worker limit.
    ParallelFor(
        height,
        [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i) {
                // Bitmap rows advance by rowBytes, which includes padding, while image rows are
                // packed at exactly `width` pixels.
                unsigned char* row = bits + static_cast<size_t>(i) * rowBytes;
                const RGBACOLOR* pixel = image + static_cast<size_t>(i) * width;
                for (int j = 0; j < width; ++j) {
                    // 24-bit bitmaps store blue first, then green and red.
                    row[3 * j] = ChannelByte(pixel[j].b);
                    row[3 * j + 1] = ChannelByte(pixel[j].g);
                    row[3 * j + 2] = ChannelByte(pixel[j].r);
                }
            }
        },
        0, nullptr, ThreadsForWork(static_cast<int64_t>(width) * height, kPixelsPerThread));
    return 1;
}

int QZ_3DReconstruct::DrawDIB(DeviceContext* dc, int x, int y) const {
    if (!dc || !pBmpInfoHeader || !pDIBBits) return 0;
    dc->DrawBitmap(*pBmpInfoHeader, pDIBBits, x, y);
    return 1;
}

namespace {

int PresentGL(QZ_3DReconstruct& object, DeviceContext* dc, const GLPixelPresentation& presentation) {
    // A missing context or image returns 0 silently; only a failed OpenGL set-up step leads to a
    // message.
    if (!dc || !presentation.pixels || presentation.width <= 0 || presentation.height <= 0) return 0;
    const char* failure = nullptr;
    switch (dc->DrawPixelsGL(presentation)) {
    case GLPresentStatus::Drawn: return 1;
    case GLPresentStatus::NoSuitablePixelFormat: failure = kGLNoPixelFormat; break;
    case GLPresentStatus::CannotSetPixelFormat: failure = kGLCannotSetPixelFormat; break;
    case GLPresentStatus::CannotCreateContext: failure = kGLCannotCreateContext; break;
    case GLPresentStatus::CannotActivateContext: failure = kGLCannotActivateContext; break;
    }
    object.ShowMessage(failure, kGLErrorCaption, MessageSeverity::Warning);
    return 0;
}

}  // namespace

int QZ_3DReconstruct::ShowImageGL(const RGBACOLOR* image, int size, DeviceContext* dc) {
    return ShowImageGL(image, size, size, dc);
}

int QZ_3DReconstruct::ShowImageGL(const RGBACOLOR* image, int width, int height, DeviceContext* dc) {
    // The width is given again, twice, as the side of the square drawing space; the height does
    // not enter there.
    return PresentGL(*this, dc, GLPixelPresentation{image, width, height, width, width, 120, 140, 4});
}

int QZ_3DReconstruct::ShowTrackImageGL(const RGBACOLOR* image, int size, DeviceContext* dc) {
    return PresentGL(*this, dc, GLPixelPresentation{image, size, size, size, size, 200, 140, 1});
}

int QZ_3DReconstruct::PresentRendering(DeviceContext* dc, bool rendered) {
    if (!rendered) return 0;
    // The bitmap is built before dc is looked at, so with a null dc the result is 0 but the new
    // picture is stored for a later DrawDIB.
    if (!BuildDIB(pImage, nImageWidth, nImageHeight)) return 0;
    return DrawDIB(dc, 0, 0);
}

void QZ_3DReconstruct::KeepLastPicture() {
    // Without a valid image the picture kept earlier stays in place.
    if (!pImage || nImageWidth <= 0 || nImageHeight <= 0) return;
    m_lastPicture.assign(pImage, pImage + static_cast<size_t>(nImageWidth) * static_cast<size_t>(nImageHeight));
    m_lastPictureWidth = nImageWidth;
    m_lastPictureHeight = nImageHeight;
}

bool QZ_3DReconstruct::PresentLastPicture(DeviceContext* dc, bool asBitmap) {
    if (m_lastPicture.empty()) return false;
    if (asBitmap) {
        // This replaces the stored bitmap, so later DrawDIB calls also show the kept picture.
        if (!BuildDIB(m_lastPicture.data(), m_lastPictureWidth, m_lastPictureHeight)) return false;
        return DrawDIB(dc, 0, 0) == 1;
    }
    return ShowImageGL(m_lastPicture.data(), m_lastPictureWidth, m_lastPictureHeight, dc) == 1;
}
