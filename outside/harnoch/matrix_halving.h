#pragma once
// Halving an image matrix by 2 x 2 block means.

#include <cstdint>
#include <vector>

namespace harnoch {

// rows x columns values -> ceil(rows / 2) x ceil(columns / 2) values; output (r, c) is the mean of
// input rows 2r..2r+1 and columns 2c..2c+1 that exist, rounded to the nearest integer with ties to
// even (as numpy's rint rounds), so an odd last row or column keeps its own mean.
std::vector<int32_t> HalveByBlockMeans(const std::vector<int32_t>& values, int rows, int columns);

}  // namespace harnoch
