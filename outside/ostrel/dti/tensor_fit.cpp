/*
 * Fits a diffusion tensor to each voxel's log signals and derives its anisotropy.
 * FitTensorsLogLinear checks the gradients and builds the solving matrix once; the parallel blocks
 * then only read it, so a voxel costs one small matrix product and one 3 x 3 eigen-decomposition.
 * The stored tensor and the anisotropy come from the same raised eigenvalues.
 */
#include "dti/tensor_fit.h"

#include "velmoran_common/parallel_for.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Keeps the logarithm finite for zero and negative signals.
constexpr double kMinSignal = 1e-4;
constexpr double kEigenvalueTolerance = 1e-6;

}  // namespace

// Eigenvalues 1, 0, 0 give squares 1 and differences 2, hence sqrt(0.5 * 2 / 1) = 1; three equal
// nonzero values give 0. The order of the arguments does not matter.
double FractionalAnisotropy(double l1, double l2, double l3) {
    const double squares = l1 * l1 + l2 * l2 + l3 * l3;
    if (squares == 0.0) return 0.0;
    const double differences = (l1 - l2) * (l1 - l2) + (l2 - l3) * (l2 - l3) + (l3 - l1) * (l3 - l1);
    return std::sqrt(0.5 * differences / squares);
}

bool FitTensorsLogLinear(const std::vector<GradientVolume>& volumes, int64_t voxels, float* tensor, float* fa,
                         std::string& reason, int threads) {
    const int n = static_cast<int>(volumes.size());
    // There are seven unknowns: six tensor components and the log of the unweighted signal.
    if (n < 7) {
        reason = "a tensor needs at least 7 volumes, the series has " + std::to_string(n);
        return false;
    }
    // Design matrix rows: -(b gx^2, 2 b gx gy, b gy^2, 2 b gx gz, 2 b gy gz, b gz^2, 1).
    Eigen::MatrixXd design(n, 7);
    for (int j = 0; j < n; ++j) {
        const double b = volumes[j].b;
        const auto& g = volumes[j].direction;
        design.row(j) << b * g[0] * g[0], 2 * b * g[0] * g[1], b * g[1] * g[1], 2 * b * g[0] * g[2],
            2 * b * g[1] * g[2], b * g[2] * g[2], 1.0;
    }
    // The sign change makes the solution D itself rather than -D; the constant column becomes -1,
    // so the seventh unknown is -log S0.
    design = -design;
    const Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> decomposition(design);
    // Seven volumes can still be too few: with unit directions and one shared b-value, the three
    // diagonal columns add up to a multiple of the constant column.
    if (decomposition.rank() < 7) {
        reason = "the b-values and directions do not determine a tensor (the design matrix has rank " +
                 std::to_string(decomposition.rank()) + " of 7)";
        return false;
    }
    // Only the six tensor rows of the pseudo-inverse are needed; row-major so a voxel's fit walks
    // each row once.
    const Eigen::Matrix<double, 6, Eigen::Dynamic, Eigen::RowMajor> solve =
        decomposition.pseudoInverse().topRows(6);
    // After the negation, the smallest entry is minus the largest original one. A largest entry of
    // 1000 gives a floor of 1e-9. The constant column keeps the divisor at 1 or more.
    const double minDiffusivity = kEigenvalueTolerance / -design.minCoeff();

    std::vector<const float*> signals(n);
    for (int j = 0; j < n; ++j) signals[j] = volumes[j].signal;

    ParallelFor(voxels, [&](int64_t begin, int64_t end) {
        // Allocated inside the block, so no two threads write to the same buffer.
        std::vector<double> logs(n);
        for (int64_t v = begin; v < end; ++v) {
            for (int j = 0; j < n; ++j) logs[j] = std::log(std::max(static_cast<double>(signals[j][v]), kMinSignal));
            double d[6];
            for (int k = 0; k < 6; ++k) {
                const double* row = solve.row(k).data();
                double sum = 0.0;
                for (int j = 0; j < n; ++j) sum += row[j] * logs[j];
                d[k] = sum;
            }
            Eigen::Matrix3d quadratic;
            quadratic << d[kDxx], d[kDxy], d[kDxz],  //
                d[kDxy], d[kDyy], d[kDyz],           //
                d[kDxz], d[kDyz], d[kDzz];
            const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(quadratic);
            const Eigen::Vector3d values = eigen.eigenvalues().cwiseMax(minDiffusivity);
            // The eigenvectors are orthonormal, so their transpose is their inverse and this
            // product restores the tensor with the raised eigenvalues.
            const Eigen::Matrix3d rebuilt = eigen.eigenvectors() * values.asDiagonal() * eigen.eigenvectors().transpose();
            tensor[kDxx * voxels + v] = static_cast<float>(rebuilt(0, 0));
            tensor[kDxy * voxels + v] = static_cast<float>(rebuilt(0, 1));
            tensor[kDyy * voxels + v] = static_cast<float>(rebuilt(1, 1));
            tensor[kDxz * voxels + v] = static_cast<float>(rebuilt(0, 2));
            tensor[kDyz * voxels + v] = static_cast<float>(rebuilt(1, 2));
            tensor[kDzz * voxels + v] = static_cast<float>(rebuilt(2, 2));
            fa[v] = static_cast<float>(FractionalAnisotropy(values[0], values[1], values[2]));
        }
    }, 1024, nullptr, threads);
    return true;
}

}  // namespace ostrel
