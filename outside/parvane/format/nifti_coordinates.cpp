/*
 * Builds the matrix that takes voxel indices to world coordinates and inverts such matrices.
 * VoxelToWorld picks one of the record's transforms, and InvertAffine gives the way back, or false
 * when there is none.
 */
#include "nifti_coordinates.h"

#include <cmath>

namespace parvane {

Affine VoxelToWorld(const nifti_image& image) {
    Affine affine{};
    const float (*matrix)[4] = nullptr;
    if (image.sform_code > 0) matrix = image.sto_xyz;
    else if (image.qform_code > 0) matrix = image.qto_xyz;
    if (matrix != nullptr) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) affine[r][c] = matrix[r][c];
    } else {
        // With spacings alone the offset stays 0, so voxel (0, 0, 0) is the world origin; at dx =
        // 2, voxel 3 lies at x = 6.
        affine[0][0] = image.dx;
        affine[1][1] = image.dy;
        affine[2][2] = image.dz;
    }
    return affine;
}

bool InvertAffine(const Affine& a, Affine& inverse) {
    // Inverse of the 3 x 3 part by cofactors; the offset follows as -R^-1 t.
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // Only an exactly zero or non-finite determinant is refused; a tiny one is still inverted.
    if (!std::isfinite(det) || det == 0.0) return false;
    const double inv = 1.0 / det;
    double r[3][3];
    r[0][0] = c00 * inv;
    r[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    r[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    r[1][0] = c01 * inv;
    r[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    r[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    r[2][0] = c02 * inv;
    r[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    r[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c) inverse[row][c] = r[row][c];
        // Spacing 2 with offset 10 inverts to 0.5 and -5. `inverse` must not be the same object as
        // `a`, whose offsets later rows still read.
        inverse[row][3] = -(r[row][0] * a[0][3] + r[row][1] * a[1][3] + r[row][2] * a[2][3]);
    }
    return true;
}

}  // namespace parvane
