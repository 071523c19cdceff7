// Determinants by Gaussian elimination without row exchanges. A zero pivot is repaired by adding the
// first lower row with a nonzero entry in the pivot column to the pivot row (which leaves the
// determinant unchanged); when there is none the determinant is 0. The linear systems of the
// detrending and the regressions are solved with these by Cramer's rule.
#include "QZ_fMRIProcessing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Eliminates the n x n matrix a (row stride `stride`) in place. Returns false when a pivot stays 0
// (the determinant is then 0); the pivots are a's diagonal afterwards. k is scratch of n doubles.
// The elimination factors are applied as a[r][j] += k[j] * a[r][q] with k[j] = -a[q][j] / a[q][q],
// row by row, keeping the operation order of the published routine.
bool Eliminate(int n, double* a, int stride, double* k) {
    for (int q = 0; q + 1 < n; ++q) {
        double* rowQ = a + static_cast<size_t>(q) * stride;
        if (rowQ[q] == 0.0) {
            int s = q + 1;
            while (s < n && a[static_cast<size_t>(s) * stride + q] == 0.0) ++s;
            if (s == n) s = n - 1;  // no nonzero entry below: the pivot stays 0
            const double* rowS = a + static_cast<size_t>(s) * stride;
            for (int j = 0; j < n; ++j) rowQ[j] += rowS[j];
        }
        if (rowQ[q] == 0.0) return false;
        // Columns left of q are not updated: no later pivot, repair test or diagonal entry reads
        // them, so the determinant is that of updating whole rows.
        for (int j = q; j < n; ++j) k[j] = -rowQ[j] / rowQ[q];
        for (int r = q + 1; r < n; ++r) {
            double* rowR = a + static_cast<size_t>(r) * stride;
            const double factor = rowR[q];
            for (int j = q; j < n; ++j) rowR[j] = rowR[j] + k[j] * factor;
        }
    }
    return true;
}

double DiagonalProduct(int n, const double* a, int stride, double divisor) {
    double det = 1.0;
    for (int i = 0; i < n; ++i) det *= a[static_cast<size_t>(i) * stride + i] / divisor;
    return det;
}

// Fixed-stride member: copies the whole stride x stride block, no allocation.
template <int Stride>
double FixedStrideDeterminant(int n, const double* matrix) {
    if (n <= 0) return 1.0;
    n = std::min(n, Stride);
    double work[Stride * Stride];
    double k[Stride];
    std::copy(matrix, matrix + Stride * Stride, work);
    if (!Eliminate(n, work, Stride, k)) return 0.0;
    return DiagonalProduct(n, work, Stride, 1.0);
}

}  // namespace

double QZ_fMRIProcessing::Determinant10(int n, const double* matrix) { return FixedStrideDeterminant<10>(n, matrix); }
double QZ_fMRIProcessing::Determinant7(int n, const double* matrix) { return FixedStrideDeterminant<7>(n, matrix); }
double QZ_fMRIProcessing::Determinant5(int n, const double* matrix) { return FixedStrideDeterminant<5>(n, matrix); }
double QZ_fMRIProcessing::Determinant4(int n, const double* matrix) { return FixedStrideDeterminant<4>(n, matrix); }
double QZ_fMRIProcessing::Determinant3(int n, const double* matrix) { return FixedStrideDeterminant<3>(n, matrix); }

double QZ_fMRIProcessing::DeterminantPacked(int n, const double* matrix) {
    if (n <= 0) return 1.0;
    n = std::min(n, 10);
    double work[100];
    double k[10];
    for (int r = 0; r < n; ++r) std::copy(matrix + r * n, matrix + r * n + n, work + r * 10);
    if (!Eliminate(n, work, 10, k)) return 0.0;
    return DiagonalProduct(n, work, 10, 1.0);
}

double QZ_fMRIProcessing::Determinant(int n, const double* matrix) {
    if (n <= 0) return 1.0;
    std::vector<double> work(matrix, matrix + static_cast<size_t>(n) * n);
    std::vector<double> k(static_cast<size_t>(n));
    if (!Eliminate(n, work.data(), n, k.data())) return 0.0;
    return DiagonalProduct(n, work.data(), n, 1.0);
}

double QZ_fMRIProcessing::ScaledDeterminant(int n, const double* matrix, double scale) {
    if (n <= 0) return 1.0;
    std::vector<double> work(matrix, matrix + static_cast<size_t>(n) * n);
    std::vector<double> k(static_cast<size_t>(n));
    if (!Eliminate(n, work.data(), n, k.data())) return 0.0;
    return DiagonalProduct(n, work.data(), n, scale + 1e-10);
}

int QZ_fMRIProcessing::MedianPivotMagnitude(int n, const double* matrix, double* scale) {
    if (n < 1) {
        *scale = 1.0;
        return 1;
    }
    std::vector<double> work(matrix, matrix + static_cast<size_t>(n) * n);
    std::vector<double> k(static_cast<size_t>(n));
    Eliminate(n, work.data(), n, k.data());  // a zero pivot ends it; the diagonal is taken as it is
    std::vector<double> m(static_cast<size_t>(n) + 1, 0.0);
    for (int j = 0; j < n; ++j) m[j] = std::fabs(work[static_cast<size_t>(j) * n + j]);
    // Partial selection: positions 0..h end in descending order.
    const int h = (n + 1) / 2;
    for (int j = 0; j <= h && j < n; ++j)
        for (int i = j + 1; i < n; ++i)
            if (m[j] < m[i]) std::swap(m[j], m[i]);
    double median = (n % 2 == 1) ? m[n / 2] : (m[h] + m[(n - 1) / 2]) / 2.0;
    if (median == 0.0) median = 0.001;
    *scale = median;
    return 1;
}

double QZ_fMRIProcessing::Determinant2(int n, const double* matrix) {
    static_cast<void>(n);
    return matrix[0] * matrix[3] - matrix[1] * matrix[2];
}
