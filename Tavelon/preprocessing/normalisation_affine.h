#pragma once
// Affine helpers of the spatial normalisation.

#include <array>

using Affine4x4 = std::array<std::array<float, 4>, 4>;

// Inverse of a 3 x 4 affine (last row taken as 0 0 0 1) in double precision: false, and `out`
// untouched, when the 3 x 3 block is singular.
bool InvertAffineRows(const double in[4][4], double out[4][4]);
