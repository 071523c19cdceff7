// Cramer's rule with scaled determinants, and the LU solve that replaces it.
#include "model/cramer_solve.h"

#include "QZ_fMRIProcessing.h"
#include "frame/independent_columns.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavelon {

namespace {

// The rule's common scale and det(A) under it.
double ScaledDeterminantOfSystem(int m, const double* a, double& scale) {
    // The scale is written through the pointer here, so this call has to come before the
    // determinant that reads it.
    QZ_fMRIProcessing::MedianPivotMagnitude(m, a, &scale);
    return QZ_fMRIProcessing::ScaledDeterminant(m, a, scale);
}

// Replaces one column of a working copy at a time and divides its determinant by det(A). The
// caller must have ruled out a zero determinant and must pass the scale it was computed with, or
// the scale no longer cancels. For A = [2 1; 1 3] and b = (3, 5), det(A) is 5 and x = (4/5, 7/5).
bool CramerQuotients(int m, const double* a, const double* b, double scale, double determinant, double* x) {
    std::vector<double> w(a, a + static_cast<size_t>(m) * m);
    for (int j = 0; j < m; ++j) {
        for (int r = 0; r < m; ++r) w[static_cast<size_t>(r) * m + j] = b[r];
        x[j] = QZ_fMRIProcessing::ScaledDeterminant(m, w.data(), scale) / determinant;
        // Column j gets its own values back, so that the next determinant differs from A in one
        // column only.
        for (int r = 0; r < m; ++r) w[static_cast<size_t>(r) * m + j] = a[static_cast<size_t>(r) * m + j];
    }
    return true;
}

// LU with partial pivoting, then forward and back substitution. False on an exactly zero pivot.
bool SolveByPivotedLU(int m, const double* a, const double* b, double* x) {
    std::vector<double> lu(a, a + static_cast<size_t>(m) * m);
    // x holds the right-hand side during the elimination and turns into the solution in place.
    std::copy(b, b + m, x);
    for (int k = 0; k < m; ++k) {
        int pivotRow = k;
        double largest = std::fabs(lu[static_cast<size_t>(k) * m + k]);
        for (int r = k + 1; r < m; ++r) {
            const double magnitude = std::fabs(lu[static_cast<size_t>(r) * m + k]);
            if (magnitude > largest) largest = magnitude, pivotRow = r;
        }
        // Written as a negation so that a NaN on the diagonal also ends here. x is then left
        // partly eliminated.
        if (!(largest > 0.0)) return false;
        if (pivotRow != k) {
            std::swap_ranges(lu.begin() + static_cast<ptrdiff_t>(k) * m, lu.begin() + static_cast<ptrdiff_t>(k + 1) * m,
                             lu.begin() + static_cast<ptrdiff_t>(pivotRow) * m);
            std::swap(x[k], x[pivotRow]);
        }
        const double* rowK = lu.data() + static_cast<size_t>(k) * m;
        for (int r = k + 1; r < m; ++r) {
            double* rowR = lu.data() + static_cast<size_t>(r) * m;
            const double factor = rowR[k] / rowK[k];
            if (factor == 0.0) continue;
            // Column k itself is not cleared: the entries below the diagonal are never read again.
            for (int j = k + 1; j < m; ++j) rowR[j] -= factor * rowK[j];
            x[r] -= factor * x[k];
        }
    }
    // Runs upwards from the last row, since row k needs the final x[j] of every j > k.
    for (int k = m - 1; k >= 0; --k) {
        const double* rowK = lu.data() + static_cast<size_t>(k) * m;
        double value = x[k];
        for (int j = k + 1; j < m; ++j) value -= rowK[j] * x[j];
        x[k] = value / rowK[k];
    }
    return true;
}

}  // namespace

bool SolveByCramerRule(int m, const double* a, const double* b, double* x) {
    double scale = 0.0;
    const double determinant = ScaledDeterminantOfSystem(m, a, scale);
    if (determinant == 0.0) {
        std::fill(x, x + m, 0.0);
        return false;
    }
    return CramerQuotients(m, a, b, scale, determinant, x);
}

// x must not overlap b: when the LU gives up, it has already written to x, and the quotients still
// read b.
bool SolveLikeCramer(int m, const double* a, const double* b, double* x) {
    double scale = 0.0;
    const double determinant = ScaledDeterminantOfSystem(m, a, scale);
    if (determinant == 0.0) {
        std::fill(x, x + m, 0.0);
        return false;
    }
    if (SolveByPivotedLU(m, a, b, x)) return true;
    return CramerQuotients(m, a, b, scale, determinant, x);
}

bool SolveLeastSquares(int m, const double* a, const double* b, int64_t rows, const double* rowSigns, double* x,
                       int* leftOut) {
    if (leftOut != nullptr) *leftOut = 0;
    if (m <= 0 || m > IndependentColumns::kMaxColumns) return SolveLikeCramer(m, a, b, x);
    std::vector<double> symmetric(a, a + static_cast<size_t>(m) * m);
    // A sign of 1 or -1 is its own inverse, so multiplying by it again gives back the symmetric
    // matrix that the column test takes.
    if (rowSigns != nullptr)
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) symmetric[static_cast<size_t>(i) * m + j] *= rowSigns[i];
    const IndependentColumns columns = IndependentColumnsOf(m, symmetric.data(), m, rows);
    if (columns.Full()) return SolveLikeCramer(m, a, b, x);
    if (leftOut != nullptr) *leftOut = columns.droppedCount;
    const int kept = columns.KeptCount();
    std::vector<double> reduced(static_cast<size_t>(kept) * kept), reducedB(kept), reducedX(kept, 0.0);
    // The reduced system is taken from a, not from the symmetric copy, so its rows keep the signs
    // that match b.
    KeptSystem(columns, a, m, b, reduced.data(), kept, reducedB.data());
    // reducedX stays all zero when no column is kept or the solve fails.
    const bool solved = kept > 0 && SolveLikeCramer(kept, reduced.data(), reducedB.data(), reducedX.data());
    SpreadKeptCoefficients(columns, reducedX.data(), x);
    return solved;
}

}  // namespace tavelon
