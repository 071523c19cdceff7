#pragma once
// 24-bit device-independent bitmaps as the viewer keeps them: bottom-up rows (the first row in
// memory is the bottom row of the picture), blue-green-red bytes, each row padded to 4 bytes, with
// the 14-byte file header and 40-byte information header of a .bmp file. The headers and the row
// size are the rendering library's, so the program's bitmaps and its renderings are one format.

#include "quorvel/dib_headers.h"

#include <QImage>

#include <cstdint>

// The two headers of a width x height bitmap; withImageSize fills the information header's image
// size (row bytes * height), which the pane and plain headers leave 0.
struct DibHeaders {
    DibFileHeader file;
    DibInfoHeader info;
};
DibHeaders MakeDibHeaders(int width, int height, bool withImageSize);

// A top-down QImage copy of bottom-up bitmap bits, for drawing 1:1.
QImage DibToImage(const unsigned char* bits, int width, int height);
