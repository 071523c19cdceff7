#include "data_root_builder/visual_stimulus.h"

#include <cmath>

#include "velmoran_common/visual_time_course.h"

namespace {

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<uint8_t>((value >> (8 * b)) & 0xFF);
}

}  // namespace

std::vector<uint8_t> VisualStimulusBitmapBytes() {
    static_assert(kVisualStimulusSide * kVisualStimulusSide == kVisualTimeCourseSamples);
    constexpr uint32_t kHeaders = 14 + 40;
    constexpr uint32_t kStride = 3 * kVisualStimulusSide;  // a multiple of 4: no padding
    constexpr uint32_t kPixelBytes = kStride * kVisualStimulusSide;
    std::vector<uint8_t> bytes(kHeaders + kPixelBytes, 0);
    // File header: "BM", file size, two reserved words, offset of the pixel rows.
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put32(bytes, 2, kHeaders + kPixelBytes);
    Put32(bytes, 10, kHeaders);
    // Information header (BITMAPINFOHEADER): size, width, height (positive: bottom-up), one plane,
    // 24 bits, no compression, pixel bytes, 2835 pixels a metre (72 dpi), no palette.
    Put32(bytes, 14, 40);
    Put32(bytes, 18, kVisualStimulusSide);
    Put32(bytes, 22, kVisualStimulusSide);
    Put16(bytes, 26, 1);
    Put16(bytes, 28, 24);
    Put32(bytes, 30, 0);
    Put32(bytes, 34, kPixelBytes);
    Put32(bytes, 38, 2835);
    Put32(bytes, 42, 2835);
    const auto& course = VisualTimeCourse();
    for (int sample = 0; sample < kVisualTimeCourseSamples; ++sample) {
        const auto grey = static_cast<uint8_t>(std::lround(course[sample]));
        const size_t at = kHeaders + static_cast<size_t>(sample / kVisualStimulusSide) * kStride +
                          3 * static_cast<size_t>(sample % kVisualStimulusSide);
        bytes[at] = bytes[at + 1] = bytes[at + 2] = grey;  // blue, green, red
    }
    return bytes;
}
