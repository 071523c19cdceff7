// Cramer numerators that share the elimination steps left of the replaced column.
#include "cramer_columns.h"

#include <algorithm>

namespace {
constexpr int kStride = 10;

// The elimination of work (n x n, stride 10) from step `first` on, as Determinant10 performs it
// (pivot repair by the first lower row with a nonzero entry; columns from the pivot on updated),
// and the product of the diagonal. 0 when a pivot stays 0.
double EliminateFrom(int n, int first, double* work) {
    double k[kStride];
    for (int q = first; q + 1 < n; ++q) {
        double* rowQ = work + q * kStride;
        if (rowQ[q] == 0.0) {
            int s = q + 1;
            while (s < n && work[s * kStride + q] == 0.0) ++s;
            if (s == n) s = n - 1;
            for (int c = 0; c < n; ++c) rowQ[c] += work[s * kStride + c];
        }
        if (rowQ[q] == 0.0) return 0.0;
        for (int c = q; c < n; ++c) k[c] = -rowQ[c] / rowQ[q];
        for (int r = q + 1; r < n; ++r) {
            double* rowR = work + r * kStride;
            const double factor = rowR[q];
            for (int c = q; c < n; ++c) rowR[c] = rowR[c] + k[c] * factor;
        }
    }
    double det = 1.0;
    for (int i = 0; i < n; ++i) det *= work[i * kStride + i] / 1.0;
    return det;
}
}  // namespace

SharedPrefixCramer::SharedPrefixCramer(int n, const double* a) : m_n(std::clamp(n, 0, kStride)) {
    double work[100];
    std::copy(a, a + 100, work);
    for (int q = 0; q + 1 < m_n; ++q) {
        std::copy(work, work + 100, m_before[q]);
        double* rowQ = work + q * kStride;
        m_repair[q] = -1;
        if (rowQ[q] == 0.0) {
            int s = q + 1;
            while (s < m_n && work[s * kStride + q] == 0.0) ++s;
            if (s == m_n) s = m_n - 1;
            for (int c = 0; c < m_n; ++c) rowQ[c] += work[s * kStride + c];
            m_repair[q] = s;
        }
        if (rowQ[q] == 0.0) return;  // A is singular: not usable
        m_pivot[q] = rowQ[q];
        double k[kStride];
        for (int c = q; c < m_n; ++c) k[c] = -rowQ[c] / rowQ[q];
        for (int r = q + 1; r < m_n; ++r) {
            double* rowR = work + r * kStride;
            const double factor = rowR[q];
            for (int c = q; c < m_n; ++c) rowR[c] = rowR[c] + k[c] * factor;
        }
    }
    if (m_n > 0) std::copy(work, work + 100, m_before[m_n - 1]);
    m_usable = true;
}

double SharedPrefixCramer::ReplacedDeterminant(int j, const double* b) const {
    const int n = m_n;
    if (n <= 0) return 1.0;
    // Column j through steps 0..j-1, with A's repairs, pivots and factors.
    double column[kStride];
    std::copy(b, b + n, column);
    for (int q = 0; q < j; ++q) {
        if (m_repair[q] >= 0) column[q] += column[m_repair[q]];
        const double kj = -column[q] / m_pivot[q];
        const double* before = m_before[q];
        for (int r = q + 1; r < n; ++r) column[r] = column[r] + kj * before[r * kStride + q];
    }
    // The matrix before step j with that column, then the rest of the elimination.
    double work[100];
    std::copy(m_before[j], m_before[j] + 100, work);
    for (int r = 0; r < n; ++r) work[r * kStride + j] = column[r];
    return EliminateFrom(n, j, work);
}
