#pragma once
// The two headers of the published 24-bit device-independent bitmap format (the bitmap file header
// and the 40-byte info header), little-endian, byte for byte.

#include <cstdint>

#pragma pack(push, 1)
struct DibFileHeader {
    uint16_t bfType = 0x4D42;  // "BM"
    uint32_t bfSize = 0;
    uint16_t bfReserved1 = 0;
    uint16_t bfReserved2 = 0;
    uint32_t bfOffBits = 54;
};
struct DibInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: bottom-up rows
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0;  // uncompressed RGB
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(DibFileHeader) == 14);
static_assert(sizeof(DibInfoHeader) == 40);

// Bytes in one pixel row of a 24-bit bitmap of the given width: rows are padded to 4 bytes.
inline int DibRowBytes(int width) { return ((width * 3 + 3) / 4) * 4; }
