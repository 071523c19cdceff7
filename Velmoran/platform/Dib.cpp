/*
 * Builds the headers of a 24-bit bitmap and turns its pixel rows into a QImage.
 */
#include "platform/Dib.h"

DibHeaders MakeDibHeaders(int width, int height, bool withImageSize) {
    DibHeaders headers;
    const uint32_t bytes = static_cast<uint32_t>(DibRowBytes(width)) * static_cast<uint32_t>(height);
    headers.file.bfSize = 54 + bytes;
    headers.info.biWidth = width;
    headers.info.biHeight = height;
    headers.info.biSizeImage = withImageSize ? bytes : 0;
    return headers;
}

QImage DibToImage(const unsigned char* bits, int width, int height) {
    if (bits == nullptr || width <= 0 || height <= 0) return {};
    // This image only borrows bits, so the buffer must stay valid until the mirrored copy is made.
    const QImage bottomUp(bits, width, height, DibRowBytes(width), QImage::Format_BGR888);
    return bottomUp.mirrored(false, true);  // deep copy, top row first
}
