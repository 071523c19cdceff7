// Affine inversion and the Talairach-to-MNI mapping of the normalisation's coordinate path.
#include "normalisation_affine.h"

#include "QZ_fMRIProcessing.h"
#include "velmoran_common/talairach_mni.h"

// Inverts affine transforms and uses the inverses to carry a point from Talairach to MNI space.
// The cofactor inverse works in double and reports a singular block by returning false, which the
// float version turns into an all-zero matrix. The point mapping builds its two inverses once from
// fixed 3 x 4 tables and then picks one by the sign of z. In both the inversion and the point
// mapping, input and output must be separate arrays, because output entries are written while the
// input is still being read.
bool InvertAffineRows(const double m[4][4], double out[4][4]) {
    // Cofactor inverse of the 3 x 3 block R; translation -R^-1 t.
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // Only a determinant of exactly zero is refused; a nearly singular block passes and gives very
    // large entries.
    if (det == 0.0) return false;
    double r[3][3];
    r[0][0] = c00 / det;
    r[1][0] = c01 / det;
    r[2][0] = c02 / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i][j] = r[i][j];
        // With x' = 2x + 10 on one axis, r is 0.5 and the translation becomes -(0.5 * 10) = -5.
        out[i][3] = -(r[i][0] * m[0][3] + r[i][1] * m[1][3] + r[i][2] * m[2][3]);
    }
    out[3][0] = out[3][1] = out[3][2] = 0.0;
    out[3][3] = 1.0;
    return true;
}

Affine4x4 QZ_fMRIProcessing::InvertAffine4x4(float m00, float m01, float m02, float m03, float m10, float m11,
                                             float m12, float m13, float m20, float m21, float m22, float m23,
                                             float m30, float m31, float m32, float m33) {
    (void)m30, (void)m31, (void)m32, (void)m33;  // the last row is taken as 0 0 0 1
    // Widening to double here keeps the cofactor products and their differences from being rounded
    // to float.
    const double in[4][4] = {{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {0, 0, 0, 1}};
    double inverse[4][4];
    Affine4x4 out{};  // singular: the all-zero matrix
    if (!InvertAffineRows(in, inverse)) return out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[i][j] = static_cast<float>(inverse[i][j]);
    return out;
}

namespace {
using talairach_mni::kLower;
using talairach_mni::kUpper;

Affine4x4 InverseOf(const float (&m)[3][4]) {
    return QZ_fMRIProcessing::InvertAffine4x4(m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3],
                                              m[2][0], m[2][1], m[2][2], m[2][3], 0, 0, 0, 1);
}
}  // namespace

int QZ_fMRIProcessing::TalairachToMni(const float in[3], float out[3]) {
    // Function-local statics are initialised once, on the first call, even when several threads
    // arrive together.
    static const Affine4x4 upperInverse = InverseOf(kUpper);
    static const Affine4x4 lowerInverse = InverseOf(kLower);
    // A point with z exactly 0 takes the lower table's inverse.
    const Affine4x4& inverse = in[2] > 0.0f ? upperInverse : lowerInverse;
    for (int i = 0; i < 3; ++i)
        out[i] = inverse[i][0] * in[0] + inverse[i][1] * in[1] + inverse[i][2] * in[2] + inverse[i][3];
    return 0;
}
