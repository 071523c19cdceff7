/*
 * Loads an affine matrix and an optional cosine-basis warp from a MAT file, then maps points
 * between template and subject voxels in both directions. ReadSegmentationWarp checks the file and
 * fills a SegmentationWarp, including the inverse affine. A DeformationInverter keeps a reference
 * to that struct, so the struct must outlive it and stay unchanged. Displacement evaluates the
 * warp at one point; Forward adds it before applying the affine, and Invert calls it repeatedly to
 * undo both.
 */
#include "dti/segmentation_warp.h"

#include "matfile/mat_file.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace ostrel {
namespace {

// Larger than any image grid a template has; a "VG" size above it is not a template's.
constexpr double kLargestTemplateSize = 65536.0;

struct VariableRelease {
    void operator()(mxArray* v) const { mxFree(v); }
};
using Variable = std::unique_ptr<mxArray, VariableRelease>;

// A non-finite entry stops the copy halfway, so after false m may be partly overwritten and must
// not be used.
bool ReadMatrix4(const mxArray* variable, Matrix4& m) {
    const double* values = mxGetData(variable);
    if (values == nullptr || mxGetM(variable) != 4 || mxGetN(variable) != 4) return false;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The file stores columns one after another: row 1, column 3 is value 3 * 4 + 1 = 13.
            m[r][c] = values[c * 4 + r];
            if (!std::isfinite(m[r][c])) return false;
        }
    return true;
}

}  // namespace

// Works on its own copy and writes the result only at the end, so inverse is untouched on failure
// and may be the same object as m.
bool InvertMatrix4(const Matrix4& m, Matrix4& inverse) {
    // Gauss-Jordan elimination with partial pivoting on [m | I].
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? m[r][c] : (c - 4 == r ? 1.0 : 0.0);
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        // The limit is absolute, not relative to the entries: a matrix whose entries are all below
        // 1e-12 is refused even if its rows are independent.
        if (std::fabs(a[pivot][col]) < 1e-12) return false;
        if (pivot != col)
            for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
        // Copied first, because the loop below overwrites a[col][col] on its way along the row.
        const double scale = a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] /= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            // Also copied before the loop, which turns a[r][col] into 0 while later columns still
            // need the factor.
            const double f = a[r][col];
            for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) inverse[r][c] = a[r][c + 4];
    return true;
}

// On false, warp may already hold some of the new values, so the caller must discard it.
bool ReadSegmentationWarp(const std::string& path, int templateDimFallback[3], SegmentationWarp& warp,
                          std::string& problem) {
    MATFile* file = matOpen(path.c_str(), "r");
    if (file == nullptr) {
        problem = "the normalisation parameters " + path + " cannot be read";
        return false;
    }
    Variable affine(matGetVariable(file, "Affine"));
    Variable tr(matGetVariable(file, "Tr"));
    Variable vg(matGetVariable(file, "VG"));
    // Closed before the checks begin, so none of the returns below has to do it.
    matClose(file);

    if (!ReadMatrix4(affine.get(), warp.affine)) {
        problem = path + " holds no 4 x 4 \"Affine\"";
        return false;
    }
    if (!InvertMatrix4(warp.affine, warp.inverseAffine)) {
        problem = "the \"Affine\" of " + path + " is singular";
        return false;
    }

    // Reset here because the caller may pass a warp that was filled before.
    warp.hasTemplate = false;
    if (vg) {
        Variable dim(mxGetField(vg.get(), 0, "dim"));
        Variable mat(mxGetField(vg.get(), 0, "mat"));
        const double* d = mxGetData(dim.get());
        // A "VG" without a usable size or matrix is no error and leads to the fallback size below;
        // only a size with impossible values fails. The product of rows and columns lets "dim" be
        // a row or a column.
        if (d != nullptr && mxGetM(dim.get()) * mxGetN(dim.get()) >= 3 && ReadMatrix4(mat.get(), warp.templateMat)) {
            // A template size is a whole number of voxels; anything else (a non-number, a
            // fraction, a size no image has) makes the file malformed, not a grid to work on.
            for (int a = 0; a < 3; ++a) {
                // Written as a negated condition so that NaN, which fails every comparison, is
                // refused too. 91 passes; 91.5 does not, as its floor is 91. The upper limit also
                // keeps the cast to int in range.
                if (!(d[a] >= 1.0 && d[a] <= kLargestTemplateSize && d[a] == std::floor(d[a]))) {
                    problem = "the \"VG\" of " + path + " does not hold the size of a template grid";
                    return false;
                }
                warp.templateDim[a] = static_cast<int>(d[a]);
            }
            warp.hasTemplate = true;
        }
    }
    if (!warp.hasTemplate)
        for (int a = 0; a < 3; ++a) warp.templateDim[a] = templateDimFallback[a];

    // Without "Tr" the coefficients stay empty, which Displacement and Invert take to mean a
    // purely affine map.
    warp.coefficients.clear();
    for (int a = 0; a < 3; ++a) warp.basis[a] = 0;
    if (tr) {
        const double* values = mxGetData(tr.get());
        const size_t rank = mxGetNumberOfDimensions(tr.get());
        const size_t* dims = mxGetDimensions(tr.get());
        // A trailing size of 1 is not stored, so a 1 x 1 x 1 x 3 field reads as rank 4 or less.
        size_t size[4] = {1, 1, 1, 1};
        for (size_t i = 0; i < rank && i < 4; ++i) size[i] = dims[i];
        if (values == nullptr || rank != 4 || size[3] != 3) {
            problem = "the \"Tr\" of " + path + " is not a k1 x k2 x k3 x 3 array of doubles";
            return false;
        }
        for (int a = 0; a < 3; ++a) {
            // The limit of 64 matches the basis table in Displacement. A negative fallback size
            // would turn into a huge size_t and pass the first comparison, so the last one is
            // needed to catch it.
            if (size[a] > static_cast<size_t>(warp.templateDim[a]) || size[a] > 64 || warp.templateDim[a] < 1) {
                problem = "the \"Tr\" of " + path + " has more basis functions than its template grid (or than 64)";
                return false;
            }
            warp.basis[a] = static_cast<int>(size[a]);
        }
        warp.coefficients.assign(values, values + size[0] * size[1] * size[2] * 3);
        for (double c : warp.coefficients)
            if (!std::isfinite(c)) {
                problem = "the \"Tr\" of " + path + " holds a value that is not a number";
                return false;
            }
    }
    return true;
}

DeformationInverter::DeformationInverter(const SegmentationWarp& warp) : warp_(warp) {
    for (int a = 0; a < 3; ++a) gridSize_[a] = warp.templateDim[a];
    // The three fields' coefficients of one basis function side by side: the sum below reads
    // them together, once per basis function, instead of from three places far apart.
    const size_t field = warp.coefficients.size() / 3;
    // With a 2 x 2 x 2 x 3 field, field is 8: coefficient 5 of axis 1 moves from 5 + 1 * 8 = 13 to
    // 3 * 5 + 1 = 16.
    interleaved_.resize(warp.coefficients.size());
    for (size_t at = 0; at < field; ++at)
        for (size_t c = 0; c < 3; ++c) interleaved_[3 * at + c] = warp.coefficients[at + c * field];
}

void DeformationInverter::Displacement(const double t[3], double d[3]) const {
    d[0] = d[1] = d[2] = 0.0;
    if (warp_.coefficients.empty()) return;
    // The basis values along each axis at this point (at most the grid size of each).
    double b[3][64];
    // Each basis function is a product of one factor per axis, so the cosines are computed once
    // per axis here and only multiplied below. t may lie between voxels.
    for (int a = 0; a < 3; ++a) {
        const double n = gridSize_[a];
        for (int k = 0; k < warp_.basis[a] && k < 64; ++k)
            b[a][k] = k == 0 ? 1.0 / std::sqrt(n)
                             : std::sqrt(2.0 / n) * std::cos(std::numbers::pi * (2.0 * t[a] - 1.0) * k / (2.0 * n));
    }
    const int k1 = std::min(warp_.basis[0], 64), k2 = std::min(warp_.basis[1], 64), k3 = std::min(warp_.basis[2], 64);
    double d0 = 0.0, d1 = 0.0, d2 = 0.0;
    for (int k = 0; k < k3; ++k)
        for (int j = 0; j < k2; ++j) {
            const double bjk = b[1][j] * b[2][k];
            // Start of the run of k1 triples for this j and k. With k1 = 4 and k2 = 5, j = 1 and k
            // = 2 start at 3 * 4 * (1 + 5 * 2) = 132.
            const double* row =
                interleaved_.data() + 3 * static_cast<size_t>(warp_.basis[0]) * (j + static_cast<size_t>(warp_.basis[1]) * k);
            for (int i = 0; i < k1; ++i) {
                const double w = b[0][i] * bjk;
                d0 += row[3 * i] * w;
                d1 += row[3 * i + 1] * w;
                d2 += row[3 * i + 2] * w;
            }
        }
    d[0] = d0;
    d[1] = d1;
    d[2] = d2;
}

void DeformationInverter::Forward(const double t[3], double s[3]) const {
    double d[3];
    Displacement(t, d);
    const double p[3] = {t[0] + d[0], t[1] + d[1], t[2] + d[2]};
    for (int r = 0; r < 3; ++r)
        s[r] = warp_.affine[r][0] * p[0] + warp_.affine[r][1] * p[1] + warp_.affine[r][2] * p[2] + warp_.affine[r][3];
}

// On false, t holds the last estimate, not a solution.
bool DeformationInverter::Invert(const double s[3], double t[3]) const {
    double start[3];
    const Matrix4& inv = warp_.inverseAffine;
    for (int r = 0; r < 3; ++r) start[r] = inv[r][0] * s[0] + inv[r][1] * s[1] + inv[r][2] * s[2] + inv[r][3];
    for (int a = 0; a < 3; ++a) t[a] = start[a];
    if (warp_.coefficients.empty()) return true;
    for (int step = 0; step < 30; ++step) {
        double d[3];
        Displacement(t, d);
        double largest = 0.0;
        // All of d was evaluated at the old t, so t can be updated in place. With a constant
        // displacement of 2 and a start of 10, the first step moves t to 8 (largest 2), the second
        // leaves it there (largest 0) and the search ends.
        for (int a = 0; a < 3; ++a) {
            const double next = start[a] - d[a];
            largest = std::max(largest, std::fabs(next - t[a]));
            t[a] = next;
        }
        if (largest < 0.01) return true;
    }
    return false;
}

}  // namespace ostrel
