#pragma once
// The dot products of every column of one block of series with every column of another: the
// correlations of voxel pairs once their series are standardised (voxel_pair_scores.h).

#include <cstdint>

namespace tavelon {

// g(j, c) = sum over t of b(t, j) a(t, c), for a T x width and b T x nb (column-major, columns of T
// values) into g (nb x width, column-major). Each sum is formed from t = 0 upwards, one product and
// one addition at a time with no fused multiply-add: the bits of a plain loop, and of Eigen's
// blocked product at SSE2, on every instruction set. Register tiles of 8 x 6 sums run on vector lanes.
void UnitSeriesProducts(const double* a, int64_t width, const double* b, int64_t nb, int timePoints, double* g);

}  // namespace tavelon
