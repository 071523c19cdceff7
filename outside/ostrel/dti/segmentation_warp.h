#pragma once
// The spatial-normalisation parameters of a "*seg_sn.mat" file and the inverse of the deformation
// they describe.
//
// The file holds the parameters of the basis-function normalisation of a subject image to a
// template: "Affine" maps a template voxel to a subject voxel (both 1-based, 4 x 4); "Tr", when
// present, holds the coefficients of a low-frequency warp in the orthonormal DCT-II basis over the
// template grid, k1 x k2 x k3 x 3, one field per axis, in template voxels. The deformation of a
// template voxel t is
//     subject(t) = Affine * (t + d(t)),   d_c(t) = sum_ijk Tr[i,j,k,c] B1_i(t1) B2_j(t2) B3_k(t3),
//     Bn_0(x) = 1/sqrt(N),  Bn_k(x) = sqrt(2/N) cos(pi (2x - 1) k / (2N))  (x = 1..N, N the grid size).
// "VG" (a struct with "dim" and "mat", the template's size and 1-based voxel-to-world matrix) says
// where the template grid lies when the atlas is on another grid.

#include <array>
#include <string>
#include <vector>

namespace ostrel {

using Matrix4 = std::array<std::array<double, 4>, 4>;

struct SegmentationWarp {
    Matrix4 affine{};               // template voxel -> subject voxel, 1-based
    Matrix4 inverseAffine{};
    int basis[3] = {0, 0, 0};       // k1, k2, k3; all 0 without "Tr"
    std::vector<double> coefficients;  // k1*k2*k3*3, column-major as stored
    bool hasTemplate = false;       // "VG" was present
    int templateDim[3] = {0, 0, 0};
    Matrix4 templateMat{};          // 1-based template voxel -> world
};

// Reads "Affine" (required), "Tr" and "VG" (optional). False, with `problem` set, for a file that
// cannot be read, a missing or malformed "Affine", a singular one, or a "Tr" that does not have
// three fields or comes without the template size (from "VG") it is defined over.
bool ReadSegmentationWarp(const std::string& path, int templateDimFallback[3], SegmentationWarp& warp,
                          std::string& problem);

bool InvertMatrix4(const Matrix4& m, Matrix4& inverse);

// The template voxel t (1-based) whose deformation lands on subject voxel s (1-based).
// The warp has no closed inverse, so t is found by fixed-point iteration
//     t_{n+1} = Affine^-1 s - d(t_n),   t_0 = Affine^-1 s,
// which converges because the low-frequency displacement changes slowly (its gradient is well
// below 1 in magnitude). It stops when a step moves t by less than 0.01 voxel on every axis;
// false after 30 steps without that.
class DeformationInverter {
public:
    explicit DeformationInverter(const SegmentationWarp& warp);
    bool Invert(const double subject[3], double templatePoint[3]) const;
    // The forward map, for checks: the subject voxel of template voxel t (both 1-based).
    void Forward(const double templatePoint[3], double subject[3]) const;

private:
    void Displacement(const double t[3], double d[3]) const;
    const SegmentationWarp& warp_;
    int gridSize_[3];
    std::vector<double> interleaved_;  // coefficients, the three fields' values of one function together
};

}  // namespace ostrel
