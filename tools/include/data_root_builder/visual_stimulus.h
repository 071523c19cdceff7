#pragma once
// The visual stimulus bitmap the network model reads as its visual signal: an uncompressed 24-bit
// Windows bitmap of 16 x 16 grey pixels (bottom row first, no row padding) whose 256 pixels, row by
// row in file order, are the built-in visual time course rounded to bytes. The model's visual signal
// of this file is therefore the same stimulus as its built-in visual spectrum.

#include <cstdint>
#include <vector>

inline constexpr int kVisualStimulusSide = 16;

std::vector<uint8_t> VisualStimulusBitmapBytes();
