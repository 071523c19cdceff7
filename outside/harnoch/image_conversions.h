#pragma once
// The in-plane conversions of the DICOM tools on a matrix of stored values (row after row): the
// window-mean filter, the sampling and the mirror. The values stay integers of the source's range.

#include <cstdint>
#include <vector>

namespace harnoch {

// The mean of the (2 x size + 1)^2 window around every value, the edges repeated outward (the
// "nearest" mode of scipy.ndimage.uniform_filter), rounded to the nearest with ties to even as the
// halving rounds. Sums are exact integers, so no float rounding decides a value. size 0 copies;
// size < 0 is the caller's to refuse.
std::vector<int32_t> WindowMeanFilter(const std::vector<int32_t>& values, int rows, int columns, int size);

// Every step-th row and column from the first: ceil(rows / step) x ceil(columns / step) values.
// step >= 1.
std::vector<int32_t> SampleEveryStep(const std::vector<int32_t>& values, int rows, int columns, int step);

// Each row reversed.
std::vector<int32_t> MirrorRows(const std::vector<int32_t>& values, int rows, int columns);

}  // namespace harnoch
