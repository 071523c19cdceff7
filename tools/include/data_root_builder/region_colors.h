#pragma once
// The region colour table of the renderers: 120 records of 48 bytes, record k for region number k,
// each 12 little-endian float32 values: outer shell (red, green, blue, alpha), inside (4 floats),
// surface (4 floats). Record 0 is all zero.
//
// Regions 2a - 1 and 2a (the left and right halves of one Brodmann area, or of one AAL structure)
// share the colour of pair a; the hue of pair a is a times the golden ratio's fraction of a turn,
// so neighbouring pairs differ by about 222 degrees of hue and no two of the 60 pairs coincide.
// The alphas and the dim shell and surface colours follow the renderer's fixed ball colours: the
// inside carries the region colour at alpha 0.003, the shell the same hue at 0.05 of its strength
// and the surface at 0.2, with alphas 0.0005 and 0.00005. The shell stays below 0.05 per channel,
// like the renderer's fixed shell colour, because the ball layer replaces the brain wherever a
// channel of the accumulated shell reaches 0.095: a brighter shell would draw a dark cube around
// every ball.

#include <array>
#include <cstdint>
#include <vector>

inline constexpr int kRegionColorRecords = 120;
inline constexpr int kRegionColorRecordBytes = 48;

struct RegionColorRecord {
    std::array<float, 4> outer;
    std::array<float, 4> inner;
    std::array<float, 4> edge;
};

std::vector<RegionColorRecord> MakeRegionColors();

// The file bytes of a table (records in order, little-endian float32) and back.
std::vector<uint8_t> RegionColorBytes(const std::vector<RegionColorRecord>& records);
std::vector<RegionColorRecord> RegionColorsFromBytes(const std::vector<uint8_t>& bytes);
