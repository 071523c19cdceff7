#pragma once
// 24-bit device-independent bitmaps as the viewer keeps them: bottom-up rows (the first row in
// memory is the bottom row of the picture), blue-green-red bytes, each row padded to 4 bytes, with
// the 14-byte file header and 40-byte information header of a .bmp file.

#include <QImage>

#include <cstdint>

#pragma pack(push, 1)
struct DibFileHeader {
    uint16_t type = 19778;  // "BM"
    uint32_t size = 0;      // 54 + stride * height
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint32_t bitsOffset = 54;
};
struct DibInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;  // positive: bottom-up
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t colorsUsed = 0;
    uint32_t colorsImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(DibFileHeader) == 14);
static_assert(sizeof(DibInfoHeader) == 40);

// Row stride of a 24-bit bitmap of the given width: ((3 * width + 3) / 4) * 4.
inline int DibRowStride(int width) { return ((3 * width + 3) / 4) * 4; }

// The two headers of a width x height bitmap; withImageSize fills the information header's image
// size (stride * height), which the pane and plain headers leave 0.
struct DibHeaders {
    DibFileHeader file;
    DibInfoHeader info;
};
DibHeaders MakeDibHeaders(int width, int height, bool withImageSize);

// A top-down QImage copy of bottom-up bitmap bits, for drawing 1:1.
QImage DibToImage(const unsigned char* bits, int width, int height);
