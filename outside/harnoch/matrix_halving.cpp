/*
 * Shrinks a row-major matrix to half its height and width by averaging, keeping each block's sum
 * in 64 bits and rounding once at the end.
 */
#include "matrix_halving.h"

#include <algorithm>
#include <cmath>

namespace harnoch {

std::vector<int32_t> HalveByBlockMeans(const std::vector<int32_t>& values, int rows, int columns) {
    const int outRows = (rows + 1) / 2;
    const int outColumns = (columns + 1) / 2;
    std::vector<int32_t> out(static_cast<size_t>(outRows) * outColumns);
    for (int r = 0; r < outRows; ++r) {
        for (int c = 0; c < outColumns; ++c) {
            int64_t sum = 0;
            int count = 0;
            for (int y = 2 * r; y < std::min(2 * r + 2, rows); ++y)
                for (int x = 2 * c; x < std::min(2 * c + 2, columns); ++x) {
                    sum += values[static_cast<size_t>(y) * columns + x];
                    ++count;
                }
            // nearbyint follows the current rounding mode, by default ties to even: 10 / 4 = 2.5
            // gives 2.
            out[static_cast<size_t>(r) * outColumns + c] =
                static_cast<int32_t>(std::nearbyint(static_cast<double>(sum) / count));
        }
    }
    return out;
}

}  // namespace harnoch
