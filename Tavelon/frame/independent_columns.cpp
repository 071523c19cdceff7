// The columns of a normal matrix that carry something beyond the others.
#include "frame/independent_columns.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

namespace {
// Keeps the bit and the count in step, since KeptCount() subtracts the count. A column must be
// dropped once only: the elimination skips columns already dropped for their diagonal.
void Drop(IndependentColumns& columns, int j) {
    columns.dropped.set(static_cast<size_t>(j));
    ++columns.droppedCount;
}
}  // namespace

IndependentColumns IndependentColumnsOf(int n, const double* a, int stride, int64_t rows) {
    IndependentColumns columns;
    // The bitset holds 512 bits and its set and test throw beyond them, so n is limited before any
    // column is looked at.
    columns.n = std::clamp(n, 0, IndependentColumns::kMaxColumns);
    n = columns.n;
    const auto at = [&](int i, int j) { return a[static_cast<size_t>(i) * stride + j]; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (!std::isfinite(at(i, j))) return columns;
    // For 230 rows and fewer columns this is 10 x 230 x 2.2e-16, about 5.1e-13.
    const double tolerance =
        10.0 * static_cast<double>(std::max<int64_t>(rows, n)) * std::numeric_limits<double>::epsilon();
    // The scale of each column; a column of zero norm carries nothing.
    double smallScale[16];
    std::vector<double> largeScale;
    double* scale = smallScale;
    if (n > 16) {
        largeScale.assign(static_cast<size_t>(n), 0.0);
        scale = largeScale.data();
    }
    for (int j = 0; j < n; ++j) {
        const double diagonal = at(j, j);
        scale[j] = diagonal > 0.0 ? 1.0 / std::sqrt(diagonal) : 0.0;
        if (!(diagonal > 0.0)) Drop(columns, j);
    }
    // Row j of the Cholesky factor of the kept columns, in place: l[j][k] for kept k < j.
    double small[16 * 16];
    std::vector<double> large;
    double* l = small;
    if (n > 16) {
        large.assign(static_cast<size_t>(n) * n, 0.0);
        l = large.data();
    }
    for (int j = 0; j < n; ++j) {
        if (!columns.Kept(j)) continue;
        double* rowJ = l + static_cast<size_t>(j) * n;
        double pivot = at(j, j) * scale[j] * scale[j];
        for (int k = 0; k < j; ++k) {
            // A dropped column has no finished row in l, and its diagonal there was never set, so
            // it must not be used as a divisor.
            if (!columns.Kept(k)) continue;
            const double* rowK = l + static_cast<size_t>(k) * n;
            double value = at(j, k) * scale[j] * scale[k];
            for (int p = 0; p < k; ++p)
                if (columns.Kept(p)) value -= rowJ[p] * rowK[p];
            rowJ[k] = value / rowK[k];
            pivot -= rowJ[k] * rowJ[k];
        }
        // For a copy of column 0, rowJ[0] is 1 and the pivot 1 - 1 = 0, so it goes. Rounding can
        // make the pivot slightly negative; that is caught here too, before the square root.
        if (pivot <= tolerance) {
            Drop(columns, j);
            continue;
        }
        rowJ[j] = std::sqrt(pivot);
    }
    return columns;
}

void KeptSystem(const IndependentColumns& columns, const double* a, int stride, const double* b, double* reduced,
                int reducedStride, double* reducedB) {
    int r = 0;
    for (int i = 0; i < columns.n; ++i) {
        if (!columns.Kept(i)) continue;
        int c = 0;
        // With columns 0 and 2 of three kept, a's entry (2, 0) lands in reduced at (1, 0).
        for (int j = 0; j < columns.n; ++j)
            if (columns.Kept(j)) reduced[static_cast<size_t>(r) * reducedStride + c++] = a[static_cast<size_t>(i) * stride + j];
        reducedB[r++] = b[i];
    }
}

void SpreadKeptCoefficients(const IndependentColumns& columns, const double* reducedX, double* x) {
    int r = 0;
    // With column 1 of three dropped, reducedX {5, 7} becomes x {5, 0, 7}.
    for (int j = 0; j < columns.n; ++j) x[j] = columns.Kept(j) ? reducedX[r++] : 0.0;
}

std::string CarriedNothingNote(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        // Three names read "a, b and c".
        if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
        list += names[i];
    }
    // toupper is undefined for negative values, which a plain char may hold, hence the unsigned
    // char.
    list[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(list[0])));
    const bool one = names.size() == 1;
    return list + " carried nothing beyond the other regressors (" + (one ? "it is" : "each is") +
           " zero, constant or a copy of another); the fit was made without " + (one ? "it." : "them.");
}
