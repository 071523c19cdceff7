// The visual stimulus bitmap reader (stimulus_bitmap.h). It depends on the standard library alone,
// so the fuzzing build compiles it on its own.
#include "model/stimulus_bitmap.h"

#include <cstring>

namespace tavelon {

namespace {

constexpr int kHeaderBytes = 54;
// Largest bitmap accepted: a stimulus picture, not a photograph of the sky.
constexpr int64_t kMaxBitmapPixels = 64LL * 1024 * 1024;

}  // namespace

std::string ReadStimulusBitmap(std::istream& in, StimulusBitmap& bitmap) {
    unsigned char headers[kHeaderBytes];
    if (!in.read(reinterpret_cast<char*>(headers), sizeof headers) || headers[0] != 'B' || headers[1] != 'M')
        return "is not a bitmap file.";
    auto read32 = [&](int offset) {
        uint32_t v;
        std::memcpy(&v, headers + offset, 4);
        return static_cast<int32_t>(v);
    };
    auto read16 = [&](int offset) { return static_cast<int>(headers[offset] | headers[offset + 1] << 8); };
    const int32_t width = read32(18), height = read32(22);
    if (read16(28) != 24 || read32(30) != 0) return "is not an uncompressed 24-bit bitmap.";
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kMaxBitmapPixels || read32(10) != kHeaderBytes)
        return "has a size of " + std::to_string(width) + " x " + std::to_string(height) +
               " or a layout this reader does not take.";
    const int64_t stride = (3LL * width + 3) / 4 * 4;
    // The rows must all be there before any memory is taken for them.
    const std::streampos rowsStart = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streamoff available = in.tellg() - rowsStart;
    in.seekg(rowsStart);
    if (!in || available < stride * height) return "is shorter than its header says.";
    std::vector<unsigned char> row(static_cast<size_t>(stride));
    std::vector<uint8_t> blue(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int64_t y = 0; y < height; ++y) {
        if (!in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(stride)))
            return "is shorter than its header says.";
        for (int64_t x = 0; x < width; ++x) blue[static_cast<size_t>(y * width + x)] = row[static_cast<size_t>(3 * x)];
    }
    bitmap.width = width;
    bitmap.height = height;
    bitmap.blue = std::move(blue);
    return {};
}

}  // namespace tavelon
