#pragma once
// The reader of the visual stimulus bitmap (the published Windows bitmap layout, little-endian): a
// 14-byte file header ("BM"), a 40-byte information header with the width at file offset 18 and the
// height at 22, then the pixel rows in file order from offset 54, each 3 x width bytes (blue, green,
// red) padded to a multiple of 4. Only an uncompressed bottom-up 24-bit bitmap of positive size, at
// most 64 Mi pixels, whose rows follow its headers and are all present is read.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace tavelon {

struct StimulusBitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> blue;  // width x height, row by row in file order
};

// Reads `in` (a whole file, positioned at its start) into `bitmap`. Returns an empty text when done,
// else what is wrong, as the end of a sentence whose subject is the file ("is not a bitmap file.");
// `bitmap` is then left as it was.
std::string ReadStimulusBitmap(std::istream& in, StimulusBitmap& bitmap);

}  // namespace tavelon
