// The visual stimulus bitmap reader on any bytes: a file is refused or read within its bytes, and an
// accepted one gives one blue byte per pixel, all its rows being present.

#include "model/stimulus_bitmap.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    tavelon::StimulusBitmap bitmap;
    if (!tavelon::ReadStimulusBitmap(in, bitmap).empty()) return 0;
    const auto pixels = static_cast<uint64_t>(bitmap.width) * static_cast<uint64_t>(bitmap.height);
    const uint64_t stride = (3 * static_cast<uint64_t>(bitmap.width) + 3) / 4 * 4;
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.blue.size() != pixels) __builtin_trap();
    if (54 + stride * static_cast<uint64_t>(bitmap.height) > size) __builtin_trap();
    return 0;
}
