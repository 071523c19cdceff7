#pragma once
// Which columns of a least-squares design carry something beyond the others, decided from the
// design's normal matrix A = X'X (n x n, symmetric). A zero column, a constant beside the intercept
// or a copy of another column (also one equal only to rounding) makes A singular: solved as it
// stands it gives no coefficients, or rounding noise as coefficients. Least squares on the columns
// kept is then the fit of the whole design (the projection onto what its columns span, the residual
// numpy's lstsq gives), and a column left out adds nothing.
//
// What is decided: a column whose diagonal A_jj is not above 0 (a zero column) is left out; then a
// Cholesky elimination of the scaled normal matrix D A D (D = diag(1 / sqrt(A_jj)), the columns at
// unit norm) runs in column order over the columns kept, and column j's pivot is the squared distance
// of the scaled column j from the span of the columns kept before it.
// A pivot at most 10 x max(rows, n) x eps (eps the machine epsilon) is taken for rounding, since the
// unit diagonal carries rounding of about rows x eps, and the column is left out: a column within
// sqrt(10 x max(rows, n) x eps) of that span (about 7e-7 for 230 rows) counts as dependent.
// This is a test of one column at a time against the earlier ones, not numpy lstsq's cut of the
// singular values below max(rows, n) x eps times the largest: for designs whose columns are
// independent or dependent well beyond those bounds both keep the same number of columns. In column
// order, an earlier column is kept before a later one: the intercept before a constant column, a
// column before its copy.

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

struct IndependentColumns {
    static constexpr int kMaxColumns = 512;
    int n = 0;
    int droppedCount = 0;
    std::bitset<kMaxColumns> dropped;  // set: the column carried nothing beyond those kept before it
    bool Full() const { return droppedCount == 0; }
    bool Kept(int j) const { return !dropped.test(static_cast<size_t>(j)); }
    int KeptCount() const { return n - droppedCount; }
};

// A: n x n (n <= kMaxColumns), row stride `stride`, the normal matrix of a design of `rows` rows (its
// entries beyond row and column n are not read). A matrix with an entry that is not finite keeps
// every column: its sums are beyond double precision, which the fit reports on its own.
IndependentColumns IndependentColumnsOf(int n, const double* a, int stride, int64_t rows);

// The system of the columns kept: a's rows and columns (stride `stride`) and b's entries of the
// kept columns, in order, into reduced (stride `reducedStride`) and reducedB.
void KeptSystem(const IndependentColumns& columns, const double* a, int stride, const double* b, double* reduced,
                int reducedStride, double* reducedB);

// The coefficients of the kept columns (reducedX, in order) spread to the n columns, 0 for a column
// left out.
void SpreadKeptCoefficients(const IndependentColumns& columns, const double* reducedX, double* x);

// "Motion column 3 carried nothing beyond the other regressors (it is zero, constant or a copy of
// another); the fit was made without it." for the names of the columns left out (none: "").
std::string CarriedNothingNote(const std::vector<std::string>& names);
