#pragma once
// The diffusion tensor of every voxel by log-linear least squares (Basser, Mattiello and LeBihan,
// J Magn Reson B 103:247, 1994), as dipy's TensorModel(fit_method="LS") computes it:
//   log S_j = log S0 - b_j g_j^T D g_j,
// solved with the pseudo-inverse of the design matrix for every voxel, with signals below 1e-4
// raised to 1e-4 before the log. The eigenvalues of D are raised to at least 1e-6 over the largest
// entry of the design matrix, and the tensor is rebuilt from them, so FA is never taken of a tensor
// with negative diffusivities.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

struct GradientVolume {
    const float* signal = nullptr;  // one value per voxel
    double b = 0.0;                 // s/mm^2
    std::array<double, 3> direction{};
};

// The six tensor components in the order of the output volumes.
enum TensorComponent { kDxx = 0, kDxy = 1, kDyy = 2, kDxz = 3, kDyz = 4, kDzz = 5 };

// Fits `voxels` voxels on all cores. tensor receives 6 * voxels values (component c of voxel v at
// c * voxels + v), fa receives voxels values. False with a reason (tensor and fa untouched) when the
// gradients cannot determine a tensor (fewer than 7 volumes, or directions and b-values that leave
// the design matrix without full rank). threads: as ParallelFor takes it (0 = all cores); every
// voxel is fitted alone, so the result does not depend on it.
bool FitTensorsLogLinear(const std::vector<GradientVolume>& volumes, int64_t voxels, float* tensor, float* fa,
                         std::string& reason, int threads = 0);

// Fractional anisotropy of three eigenvalues: sqrt(1/2 * sum of squared differences / sum of squares),
// 0 when all three are 0.
double FractionalAnisotropy(double l1, double l2, double l3);

}  // namespace ostrel
