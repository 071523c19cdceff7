#pragma once
// The fitting pass of the covariate regressions, kept compact.
//
// Every voxel of a volume shares the volume's regressors (motion parameters and mean signals); only
// the voxel value differs. So instead of adding a (k+1) x (k+1) outer product into each voxel's
// 888-byte REGRESSPAR at every volume, the fit keeps per volume the k regressor values, the voxel
// values and one inside bit per voxel, and forms each voxel's normal equations at the solving call:
// sums over the volumes in call order, exactly the sums (and the same floating-point operations in
// the same order) that the per-volume accumulation gives. A voxel inside in every volume shares the
// regressor block of the sums; one inside in some volumes only gets its own.

#include "records.h"

#include <cstdint>
#include <vector>

class CovariateFit {
public:
    // False when the job's earlier volumes had another voxel count or regressor count.
    bool Accepts(int64_t voxels, int k) const;
    bool Empty() const { return m_volumes == 0; }
    int Volumes() const { return m_volumes; }

    // Adds one volume with its k regressor values x[0..k-1]; room for `expectedVolumes` volumes is
    // reserved at the first one. The caller fills the returned value row (voxels floats) and inside
    // row (one bit per voxel, zero-filled).
    struct Row {
        float* values;
        uint64_t* inside;
    };
    Row AddVolume(int64_t voxels, int k, const double* x, int expectedVolumes);

    // Forms and solves the normal equations of every voxel into par[0..voxels-1]:
    //   A[0][0] = nt, A[0][j] = A[j][0] = sum of x_(j-1), A[i][j] = sum of x_(i-1) x_(j-1),
    //   b[0] = sum of y, b[i] = sum of x_(i-1) y        (i, j = 1..k)
    // by Cramer's rule with Determinant10. dbCoef[0..k] receives beta_0..beta_k where the voxel's
    // solveMask byte is nonzero and the determinant is nonzero, zeros elsewhere; dbMatrix[0..k][0..k]
    // receives the sums of products (y as variable k) for every voxel.
    void Solve(int nt, const uint8_t* solveMask, REGRESSPAR* par) const;

    void Clear();

private:
    int64_t m_voxels = 0;
    int m_k = -1;
    int m_volumes = 0;
    int64_t m_words = 0;             // inside words per volume
    std::vector<double> m_x;         // k per volume
    std::vector<float> m_values;     // voxels per volume (int16 and float32 values are exact as float)
    std::vector<uint64_t> m_inside;  // m_words per volume
};
