/*
 * Makes the table of region colours and converts it to and from the raw bytes of the colour file.
 * Each region gets a hue from its number, from which its inner, outer and edge colours are scaled.
 * The byte conversions copy the records as they lie in memory, which is why byte order and record
 * size are asserted at compile time.
 */
#include "data_root_builder/region_colors.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

static_assert(std::endian::native == std::endian::little, "the colour file is little-endian float32");
static_assert(sizeof(RegionColorRecord) == kRegionColorRecordBytes);

namespace {

// HSV to RGB (Smith, "Color gamut transform pairs", SIGGRAPH 1978); h in turns.
std::array<float, 3> HsvToRgb(double h, double s, double v) {
    // For h = 0.618, sector is 3.708, so i = 3 and f = 0.708; with s = 0.8 and v = 0.9 the result
    // is about (0.18, 0.39, 0.9).
    const double sector = std::fmod(h, 1.0) * 6.0;
    const int i = static_cast<int>(sector);
    const double f = sector - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const double rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    return {static_cast<float>(rgb[i % 6][0]), static_cast<float>(rgb[i % 6][1]), static_cast<float>(rgb[i % 6][2])};
}

}  // namespace

std::vector<RegionColorRecord> MakeRegionColors() {
    constexpr double kGoldenFraction = 0.6180339887498949;
    std::vector<RegionColorRecord> records(kRegionColorRecords, RegionColorRecord{});
    // Starts at 1, so record 0 stays all zero.
    for (int region = 1; region < kRegionColorRecords; ++region) {
        // Regions 1 and 2 form pair 1, 3 and 4 pair 2; both of a pair share a hue. Pairs 1, 2 and
        // 3 get hues 0.618, 0.236 and 0.854, well apart.
        const int pair = (region + 1) / 2;
        const auto rgb = HsvToRgb(pair * kGoldenFraction, 0.8, 0.9);
        RegionColorRecord& record = records[region];
        for (int c = 0; c < 3; ++c) {
            record.inner[c] = rgb[c];
            record.outer[c] = 0.05f * rgb[c];
            record.edge[c] = 0.2f * rgb[c];
        }
        record.inner[3] = 0.003f;
        record.outer[3] = 0.0005f;
        record.edge[3] = 0.00005f;
    }
    return records;
}

std::vector<uint8_t> RegionColorBytes(const std::vector<RegionColorRecord>& records) {
    std::vector<uint8_t> bytes(records.size() * kRegionColorRecordBytes);
    if (!records.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

std::vector<RegionColorRecord> RegionColorsFromBytes(const std::vector<uint8_t>& bytes) {
    if (bytes.size() % kRegionColorRecordBytes != 0) throw std::invalid_argument("not whole colour records");
    std::vector<RegionColorRecord> records(bytes.size() / kRegionColorRecordBytes);
    if (!records.empty()) std::memcpy(records.data(), bytes.data(), bytes.size());
    return records;
}
