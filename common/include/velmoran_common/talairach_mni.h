#pragma once
// The published piecewise-linear MNI-to-Talairach approximation (Brett 1999): one matrix for points
// above the AC-PC plane (z > 0), one for points below. The processing library maps Talairach points
// back to MNI through their inverses; the NIfTI layer moves Talairach label images onto MNI grids
// through the matrices themselves. Both read this one copy.

namespace talairach_mni {

// Rows x, y, z; columns x, y, z, offset: Talairach = M * MNI.
inline constexpr float kUpper[3][4] = {{0.99f, 0, 0, 0}, {0, 0.9688f, 0.046f, 0}, {0, -0.0485f, 0.9189f, 0}};
inline constexpr float kLower[3][4] = {{0.99f, 0, 0, 0}, {0, 0.9688f, 0.042f, 0}, {0, -0.0485f, 0.839f, 0}};

// The matrix for an MNI point: the upper one when z > 0.
inline const float (&MniToTalairachMatrix(double mniZ))[3][4] { return mniZ > 0.0 ? kUpper : kLower; }

// The Talairach point of an MNI point, in double precision.
inline void MniToTalairach(const double mni[3], double tal[3]) {
    const float(&m)[3][4] = MniToTalairachMatrix(mni[2]);
    for (int r = 0; r < 3; ++r) tal[r] = m[r][0] * mni[0] + m[r][1] * mni[1] + m[r][2] * mni[2] + m[r][3];
}

}  // namespace talairach_mni
