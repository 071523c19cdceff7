#pragma once
// The solution of a region's normal equations A x = b (m x m, row-major) as Cramer's rule with the
// scaled determinants defines it: x_j = det(A with column j replaced by b) / det(A), every
// determinant by elimination without row exchanges (a zero pivot repaired by adding a lower row)
// and divided by the same power of the median pivot magnitude, so that the scale cancels; no
// solution (all zero) when det(A) is exactly 0.
//
// Done literally that is m + 1 eliminations, O(m^4), for each region of each pass. SolveLikeCramer
// decides "no solution" exactly as the rule does, by one elimination of A, and otherwise solves by
// LU with partial pivoting in O(m^3); the two agree within about m * cond(A) * 1e-16 relative
// before the float rounding, and the LU solution is the more accurate of the two. When the LU meets
// an exactly zero pivot although the rule's determinant is not 0 (rounding left a singular system
// slightly off 0), the rule's own quotients are returned.

#include <cstdint>

namespace tavelon {

// Cramer's rule literally. Returns false, x all zero, when det(A) is 0.
bool SolveByCramerRule(int m, const double* a, const double* b, double* x);

// The same decision and, within rounding, the same solution in O(m^3).
bool SolveLikeCramer(int m, const double* a, const double* b, double* x);

// Least squares through the normal equations of a design of `rows` rows, column 0 its constant:
// row i of A is rowSigns[i] times row i of the design's symmetric normal matrix (rowSigns null: A is
// that matrix). A column that carries nothing beyond the others (zero, constant, a copy of another:
// frame/independent_columns.h) is left out and gets 0, and the system of the others is solved with
// SolveLikeCramer; so the fit is the projection onto what the columns span, as numpy's lstsq
// gives it. With every column kept this is SolveLikeCramer itself. `leftOut`, when given, receives
// how many columns were left out. False, x all zero, when the system of the kept columns has none.
bool SolveLeastSquares(int m, const double* a, const double* b, int64_t rows, const double* rowSigns, double* x,
                       int* leftOut = nullptr);

}  // namespace tavelon
