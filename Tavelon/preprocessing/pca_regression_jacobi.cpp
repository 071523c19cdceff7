// Jacobi eigen-decomposition of the principal-component regression.
#include "pca_regression_jacobi.h"

#include "QZ_fMRIProcessing.h"

#include <algorithm>
#include <cmath>

// Finds eigenvalues and eigenvectors of a symmetric matrix by zeroing one off-diagonal pair at a
// time. JacobiEigenInto rotates a copy held in work, gathers the rotations in vectors, which
// starts as the identity, then sorts both outputs and counts the leading components. JacobiEigen
// checks the shape, supplies three member buffers and hands out pointers into them, so the caller
// does not own the results.
int JacobiEigenInto(const double* matrix, int n, int maxIterations, double tolerance, double* work, double* values,
                    double* vectors) {
    double* s = work;
    std::copy(matrix, matrix + n * n, s);
    for (int i = 0; i < n * n; ++i) vectors[i] = 0.0;
    for (int i = 0; i < n; ++i) vectors[i * n + i] = 1.0;
    auto S = [&](int i, int j) -> double& { return s[i * n + j]; };
    auto V = [&](int i, int j) -> double& { return vectors[i * n + j]; };

    for (int iteration = 1;; ++iteration) {
        // Largest off-diagonal magnitude, rows then columns, the first strict maximum.
        int d = 0, e = 0;
        // Starts below zero so that, for n of 2 or more, even an all-zero off-diagonal yields a
        // real pair with d != e.
        double largest = -1.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (i != j && std::fabs(S(i, j)) > largest) {
                    largest = std::fabs(S(i, j));
                    d = i;
                    e = j;
                }
        // Tested before rotating, so at most maxIterations rotations run; with 0 the result is the
        // sorted diagonal.
        if (n < 2 || largest < tolerance || iteration > maxIterations) break;

        const double x = -S(e, d);
        const double y = (S(d, d) - S(e, e)) / 2.0;
        // omega is the sine of twice the rotation angle; the small term prevents 0/0 when x and y
        // are both zero. For rows (2, 1) and (1, 2): d = 0, e = 1, x = -1, y = 0, so omega is
        // about -1, sine -0.707, cosine 0.707, and the diagonal becomes 3 and 1.
        double omega = x / (std::sqrt(x * x + y * y) + 1e-13);
        if (y < 0.0) omega = -omega;
        const double sine = omega / (std::sqrt(2.0 * (1.0 + std::sqrt(std::max(0.0, 1.0 - omega * omega)))) + 1e-12);
        const double cosine = std::sqrt(std::max(0.0, 1.0 - sine * sine));
        const double c2 = cosine * cosine, s2 = sine * sine;
        // The old entries are saved first because both new diagonal values need all three.
        const double v = S(e, e);
        const double dd = S(d, d);
        const double ed = S(e, d);
        S(e, e) = v * c2 + dd * s2 + ed * omega;
        S(d, d) = v * s2 + dd * c2 - ed * omega;
        S(e, d) = S(d, e) = 0.0;
        for (int j = 0; j < n; ++j) {
            if (j == d || j == e) continue;
            const double a = S(e, j), b = S(d, j);
            S(e, j) = a * cosine + b * sine;
            S(d, j) = -a * sine + b * cosine;
        }
        for (int i = 0; i < n; ++i) {
            if (i == d || i == e) continue;
            const double a = S(i, e), b = S(i, d);
            S(i, e) = a * cosine + b * sine;
            S(i, d) = -a * sine + b * cosine;
        }
        // No row is skipped here: the rotation applies to the whole of columns d and e of the
        // accumulated vectors.
        for (int i = 0; i < n; ++i) {
            const double a = V(i, e), b = V(i, d);
            V(i, e) = a * cosine + b * sine;
            V(i, d) = -a * sine + b * cosine;
        }
    }
    for (int i = 0; i < n; ++i) values[i] = S(i, i);

    // Descending order; equal values keep their order.
    for (int j = 0; j + 1 < n; ++j)
        for (int k = j + 1; k < n; ++k)
            if (values[j] < values[k]) {
                std::swap(values[j], values[k]);
                for (int i = 0; i < n; ++i) std::swap(V(i, j), V(i, k));
            }

    double total = 0.0;
    for (int i = 0; i < n; ++i) total += std::fabs(values[i]);
    double running = 0.0;
    for (int i = 0; i < n; ++i) {
        running += std::fabs(values[i]);
        // For values 3 and 1 the shares are 0.75 and 1.0, so 2 is returned. The 1e-9 avoids 0/0
        // for an all-zero matrix, which then returns n.
        if (running / (total + 1e-9) > 0.95) return i + 1;
    }
    return n;
}

int QZ_fMRIProcessing::JacobiEigen(const double* matrix, int cols, int rows, int maxIterations, double tolerance,
                                   double** eigenValues, double** eigenVectors, int* width, int* height,
                                   int* components) {
    // A symmetric matrix is square; anything else is refused rather than read out of shape.
    if (matrix == nullptr || cols != rows || rows < 1) return 0;
    const size_t n = static_cast<size_t>(rows);
    double* work = pJacobiMat.Grow(n * n);
    double* values = pEigenVal.Grow(n);
    double* vectors = pEigenVec.Grow(n * n);
    // Clears the whole capacity, so entries past a smaller matrix do not keep numbers from a
    // larger earlier one.
    std::fill(values, values + pEigenVal.capacity(), 0.0);
    std::fill(vectors, vectors + pEigenVec.capacity(), 0.0);
    const int count = JacobiEigenInto(matrix, rows, maxIterations, tolerance, work, values, vectors);
    if (eigenValues != nullptr) *eigenValues = values;
    if (eigenVectors != nullptr) *eigenVectors = vectors;
    if (width != nullptr) *width = cols;
    if (height != nullptr) *height = rows;
    if (components != nullptr) *components = count;
    return 1;
}
