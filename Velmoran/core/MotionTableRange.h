#pragma once
// Whether a regression can compute with a subject's motion table in the precision it uses. The
// reader takes any finite number; a cell of 1e308 is finite, but its square is not, and a fit that
// squares it ends in NaN in every brain voxel. Such a table is refused before any volume is read,
// naming the file, the row (or column) and why, so the subject is skipped instead of written wrong.

#include "tavelon/tavelon_records.h"

#include <filesystem>
#include <string>
#include <vector>

// The least-squares regressions (the covariate regressions and the motion regression) sum, in
// double precision, the products of the six motion columns over the rows, with an intercept.
// Empty when they can; else why not: a column whose sum of squares is beyond double precision
// ("rp.txt row 5 holds 1e+308 in column 1, ..."), naming the row of its largest value. A column
// that holds one value in every row, or repeats another, is no problem: the fit leaves it out as a
// column that carries nothing beyond the others and says so.
std::string LeastSquaresMotionProblem(const std::filesystem::path& file, const std::vector<MOTIONPAR>& table);

// The principal-component regression correlates, per voxel, the table's first two values of each
// row (as AbsoluteMotionWithSums made them: the sums of the absolute translations and rotations)
// with the voxel's values; it holds each variable's spread, sqrt(n sum x^2 - (sum x)^2), in single
// precision. Empty when both spreads are finite there; else why not, naming the row of the
// variable's largest value.
std::string CorrelationMotionProblem(const std::filesystem::path& file, const std::vector<MOTIONPAR>& summed);
