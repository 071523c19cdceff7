#pragma once
// A small synthetic subject for the regression tests: an int16 series of 6 x 6 x 4 voxels and 40
// volumes, a brain mask, float32 white-matter and CSF maps and random motion parameters.

#include "support/python_reference.h"
#include "support/test_images.h"
#include "tavelon/tavelon_records.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

struct RegressionSubject {
    static constexpr int kNx = 6, kNy = 6, kNz = 4, kNt = 40;
    static constexpr int kVoxels = kNx * kNy * kNz;
    ImagePtr series = MakeImage(kNx, kNy, kNz, kNt, DT_INT16_CODE, "/data/sub1/rest.nii");
    ImagePtr mask = MakeImage(kNx, kNy, kNz, 1, DT_UINT8_CODE, "/data/sub1/mask.nii");
    ImagePtr wm = MakeImage(kNx, kNy, kNz, 1, DT_FLOAT32_CODE, "/data/sub1/c2.nii");
    ImagePtr csf = MakeImage(kNx, kNy, kNz, 1, DT_FLOAT32_CODE, "/data/sub1/c3.nii");
    std::vector<MOTIONPAR> motion = std::vector<MOTIONPAR>(kNt);
    int target = 0;  // an inside voxel whose series is 3 + 2 * (global mean of its volume)

    explicit RegressionSubject(unsigned seed = 5) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_int_distribution<int> value(100, 2000);
        std::vector<int> inside;
        for (int v = 0; v < kVoxels; ++v) {
            const bool in = (v % 5) != 0;  // every fifth voxel is outside
            Voxels<uint8_t>(mask)[v] = in ? 1 : 0;
            Voxels<float>(wm)[v] = static_cast<float>(unit(rng));
            Voxels<float>(csf)[v] = static_cast<float>(unit(rng));
            if (in) inside.push_back(v);
        }
        // An even number of inside voxels lets the target's value be a whole number.
        if (inside.size() % 2 != 0) {
            Voxels<uint8_t>(mask)[inside.back()] = 0;
            inside.pop_back();
        }
        target = inside[3];
        const double n = static_cast<double>(inside.size());
        for (int t = 0; t < kNt; ++t) {
            for (int i = 0; i < 6; ++i) motion[t].dbValue[i] = unit(rng) - 0.5;
            int16_t* volume = Voxels<int16_t>(series) + t * kVoxels;
            for (int v = 0; v < kVoxels; ++v) volume[v] = static_cast<int16_t>(value(rng));
            // y = 3 + 2 (S + y) / n  <=>  S = n (y - 3) / 2 - y, S the sum of the other inside voxels:
            // y is the whole number nearest to that balance, and one other voxel takes up the rest.
            long sum = 0;
            int last = -1;
            for (int v : inside)
                if (v != target) {
                    sum += volume[v];
                    last = v;
                }
            const int y = static_cast<int>(std::lround((2.0 * sum + 3.0 * n) / (n - 2.0)));
            volume[target] = static_cast<int16_t>(y);
            const long needed = static_cast<long>(n * (y - 3) / 2) - y;
            volume[last] = static_cast<int16_t>(volume[last] + (needed - sum));
        }
    }

    // Volume t as its own 3D image, as a job reads it from its file.
    ImagePtr Volume(int t, int32_t datatype = DT_INT16_CODE) const {
        ImagePtr volume = MakeImage(kNx, kNy, kNz, 1, datatype, "/data/sub1/rest_0001.nii");
        const int16_t* from = Voxels<int16_t>(series) + t * kVoxels;
        for (int v = 0; v < kVoxels; ++v) {
            if (datatype == DT_INT16_CODE) Voxels<int16_t>(volume)[v] = from[v];
            else Voxels<float>(volume)[v] = from[v];
        }
        return volume;
    }

    // The whole subject as float64 for a reference script: nt x voxels values, mask, wm, csf, motion.
    std::vector<double> AsInput() const {
        std::vector<double> in;
        for (int i = 0; i < kNt * kVoxels; ++i) in.push_back(Voxels<int16_t>(series)[i]);
        for (int v = 0; v < kVoxels; ++v) in.push_back(Voxels<uint8_t>(mask)[v]);
        for (int v = 0; v < kVoxels; ++v) in.push_back(Voxels<float>(wm)[v]);
        for (int v = 0; v < kVoxels; ++v) in.push_back(Voxels<float>(csf)[v]);
        for (int t = 0; t < kNt; ++t)
            for (int i = 0; i < 6; ++i) in.push_back(motion[t].dbValue[i]);
        return in;
    }
};

// Python lines that read the file a reference fit is given (y, mask, the two maps, the motion
// table, as the fixtures write it, with nt and nv set) into the inside voxels and the regressors
// m0..m5 (motion), g (global), w (white matter) and c (CSF) mean signals.
inline const std::string kRegressionInputsScript =
    "d = np.fromfile(sys.argv[1]); o = nt * nv\n"
    "y = d[:o].reshape(nt, nv); mask = d[o:o+nv]; wm = d[o+nv:o+2*nv]; csf = d[o+2*nv:o+3*nv]\n"
    "motion = d[o+3*nv:].reshape(nt, 6)\n"
    "inside = (mask != 0) & (wm >= 0) & (csf >= 0); n = inside.sum()\n"
    "g = y[:, inside].sum(1) / (n + 1e-10)\n"
    "w = (y[:, inside] * wm[inside]).sum(1) / (n + 1e-10)\n"
    "c = (y[:, inside] * csf[inside]).sum(1) / (n + 1e-10)\n"
    "m0, m1, m2, m3, m4, m5 = motion.T\n";

// numpy reference: the mean signals over the inside voxels (sums over their count + 1e-10), the
// least-squares coefficients [intercept, regressors] of every inside voxel (zeros outside), then the
// expected removal output (y minus the fitted regressors, intercept kept; 0 outside).
// `columns` lists the regressors in order from: m0..m5 (motion), g, w, c. The design's columns are
// scaled to a largest magnitude of 1 for lstsq and the coefficients scaled back, so that a column of
// 1e100 leaves the others above lstsq's cut-off of small singular values.
inline std::vector<double> ReferenceFit(const RegressionSubject& s, const std::string& columns) {
    const std::string script =
        "import sys, numpy as np\n"
        "nt, nv = " + std::to_string(RegressionSubject::kNt) + ", " +
        std::to_string(RegressionSubject::kVoxels) + "\n" + kRegressionInputsScript +
        "X = np.column_stack([np.ones(nt)] + [" + columns + "])\n"
        "scale = np.abs(X).max(0)\n"
        "beta = np.zeros((nv, X.shape[1]))\n"
        "beta[inside] = (np.linalg.lstsq(X / scale, y[:, inside], rcond=None)[0] / scale[:, None]).T\n"
        "out = np.zeros((nt, nv))\n"
        "out[:, inside] = y[:, inside] - X[:, 1:] @ beta[inside, 1:].T\n"
        "np.concatenate([beta.ravel(), out.ravel()]).tofile(sys.argv[2])\n";
    return RunPythonReference(script, s.AsInput());
}
