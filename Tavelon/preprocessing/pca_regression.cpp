// Principal-component variant of the covariate regression. CorrelationMatrix accumulates, per voxel
// and over all volumes, the sums of five variables (two motion parameters, the volume's brain-mask
// mean, and the voxel value weighted by each of two tissue maps) and of the voxel value; at the last
// volume it forms their 5 x 5 Pearson correlation matrix, decomposes it by Jacobi rotations and keeps
// the leading components' values. PCARegressOutCov then removes, volume by volume, the least-squares
// fit of the voxel value on those component values.
//
// The system solved per voxel is built from values that are the same in every volume: the normal
// equations of one row, (1, component values), with the voxel value as its target. With one
// component it is [1], its solution the voxel's value and the output 0. With two or more, each row
// below the first is the first times a component value: the determinant is 0 (exactly: each entry is
// one product) and the voxel is written as read. A voxel with no component (all correlations zero)
// has an empty system: nothing is subtracted. The system is solved as it stands, by Cramer's rule.
// The other regressions leave out a column that carries nothing beyond the others; here every column
// of the one-row system is the constant's times a value, so that rule would keep the constant alone
// and write every voxel as 0, and it is not applied. The voxels written as read are counted in a
// note, once a series.
//
// Inside voxels: mask byte exactly 1 and both tissue values non-negative (the brain-mask mean uses
// the mask byte alone). The tissue maps are read as values of any plain number type
// (regression_inputs.h).
#include "QZ_fMRIProcessing.h"
#include "frame/beyond_precision.h"
#include "nuisance_regression_fit.h"
#include "pca_regression_jacobi.h"
#include "regression_inputs.h"

#include <atomic>
#include <cmath>
#include <string>
#include <utility>

namespace {

struct PcaInputs {
    int64_t voxels = 0;
    VolumeValues y;
    const uint8_t* mask = nullptr;
    TissueValues map1, map2;
    bool Inside(int64_t v) const { return mask[v] == 1 && map1(v) >= 0.0 && map2(v) >= 0.0; }
};

bool ReadPcaInputs(QZ_fMRIProcessing& q, nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2,
                   PcaInputs& in) {
    in.voxels = VolumeVoxels(volume);
    in.y = ReadVolumeValues(volume, in.voxels);
    if (!in.y || !in.y.storedInt16) {
        q.ShowMessage("The volume to regress is missing or not int16; it was not used.");
        return false;
    }
    in.mask = MaskBytes(mask, volume);
    if (in.mask == nullptr) {
        q.ShowMessage("The brain mask is missing, not uint8 or not on the volume's grid; the volume was not used.");
        return false;
    }
    for (const auto& [map, name] : {std::pair{map1, "first"}, std::pair{map2, "second"}})
        if (const std::string fault = TissueMapFault(map, volume); !fault.empty()) {
            q.ShowMessage("The " + std::string(name) + " tissue map " + fault + "; the volume was not used.");
            return false;
        }
    in.map1 = ReadTissueValues(map1, volume);
    in.map2 = ReadTissueValues(map2, volume);
    return true;
}

// The volume's mean over the voxels with mask byte 1: sum / (n + 1e-7).
double MaskMean(const PcaInputs& in) {
    const auto sums = BlockSums<2>(in.voxels, [&](int64_t b, int64_t e, double* s) {
        for (int64_t v = b; v < e; ++v)
            if (in.mask[v] == 1) {
                s[0] += 1.0;
                s[1] += in.y(v);
            }
    });
    return sums[1] / (sums[0] + 1e-7);
}

// The last inside voxel's w*y, c*y, y in slots 3..5, as after a voxel-by-voxel pass.
void WriteLastInsideSlots(const PcaInputs& in, double* x) {
    for (int64_t v = in.voxels - 1; v >= 0; --v)
        if (in.Inside(v)) {
            const double y = in.y(v);
            x[3] = in.map1(v) * y;
            x[4] = in.map2(v) * y;
            x[5] = y;
            return;
        }
}

// Pearson correlations of the five variables from their sums:
// r = (nt sum xf xr - sum xf sum xr) / (s_r s_f + 1e-11), s = sqrt(nt sum x^2 - (sum x)^2), s_r held as
// a float. A negative radicand from rounding counts as 0 instead of giving NaN. Returns false when
// they cannot be computed in that precision: a sum, a spread (as the float it is held in) or a
// correlation that is not finite (an infinite spread would make its correlations 0, not NaN).
bool CorrelationsOf(const REGRESSPAR& r, int nt, double* c) {
    double spread[5];
    bool finite = true;
    for (int f = 0; f < 5; ++f) {
        spread[f] = std::sqrt(std::max(0.0, nt * r.dbMatrix[f][f] - r.dbCoef[f] * r.dbCoef[f]));
        finite = finite && std::isfinite(nt * r.dbMatrix[f][f]) && std::isfinite(static_cast<float>(spread[f]));
    }
    for (int f = 0; f < 5; ++f)
        for (int k = 0; k < 5; ++k) {
            const float spreadR = static_cast<float>(spread[k]);
            c[f * 5 + k] = (nt * r.dbMatrix[f][k] - r.dbCoef[f] * r.dbCoef[k]) / (spreadR * spread[f] + 1e-11);
            finite = finite && std::isfinite(c[f * 5 + k]);
        }
    return finite;
}

}  // namespace

int QZ_fMRIProcessing::CorrelationMatrix(nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2,
                                         int t, int nt, MOTIONPAR* motion, REGRESSPAR** par) {
    if (motion == nullptr || t < 0 || t >= nt) {
        ShowMessage("The regression was given no motion table or a volume number outside the series.");
        return 0;
    }
    PcaInputs in;
    if (!ReadPcaInputs(*this, volume, mask, map1, map2, in)) return 0;
    pCorrMatrix.Grow(25);
    if (t == 0 && pCovariateFit) pCovariateFit->Clear();  // a new job: no covariate coefficients stay valid
    if (t == 0) bRegressBeyondPrecision = false;
    REGRESSPAR* records = t == 0 ? pRegressPar.Renew(static_cast<size_t>(in.voxels))
                                 : pRegressPar.Grow(static_cast<size_t>(in.voxels));
    double* x = motion[t].dbValue;
    x[2] = MaskMean(in);
    const bool solve = t == nt - 1;
    std::atomic<int64_t> beyondPrecision{0};
    ParallelFor(
        in.voxels,
        [&](int64_t b, int64_t e) {
            int64_t notFinite = 0;
            for (int64_t v = b; v < e; ++v) {
                REGRESSPAR& r = records[v];
                if (in.Inside(v)) {
                    const double y = in.y(v);
                    const double values[6] = {x[0], x[1], x[2], in.map1(v) * y, in.map2(v) * y, y};
                    for (int i = 0; i < 6; ++i) {
                        r.dbCoef[i] += values[i];
                        for (int j = 0; j < 6; ++j) r.dbMatrix[i][j] += values[i] * values[j];
                    }
                }
                if (!solve) continue;
                if (in.mask[v] != 1) {
                    r.dbMatrix[1][0] = 0.0;
                    continue;
                }
                double correlation[25];
                if (!CorrelationsOf(r, nt, correlation)) {
                    ++notFinite;
                    r.dbMatrix[1][0] = 0.0;
                    continue;
                }
                bool allZero = true;
                for (double c : correlation) allZero = allZero && c == 0.0;
                if (allZero) {
                    r.dbMatrix[1][0] = 0.0;
                    continue;
                }
                double work[25], eigenValues[5], eigenVectors[25];
                const int m = JacobiEigenInto(correlation, 5, 60, 1e-7, work, eigenValues, eigenVectors);
                for (int f = 0; f < m; ++f) {
                    double w = 0.0;
                    for (int a = 0; a < 5; ++a) w += correlation[f * 5 + a] * eigenVectors[a * 5 + f];
                    r.dbCoef[f] = w;
                }
                r.dbMatrix[1][0] = m;
            }
            beyondPrecision += notFinite;
        },
        1 << 12);
    if (beyondPrecision > 0) {
        bRegressBeyondPrecision = true;  // the removal refuses these components
        const LargestRegressor largest = LargestMotionValue(motion, nt, 2);
        const std::string sum = largest.slot == 0 ? "translations" : "rotations";
        ShowMessage(BeyondPrecisionMessage("The principal components cannot be computed in single precision",
                                           beyondPrecision.load(), "the correlations go",
                                           "motion value is the sum of the absolute " + sum, largest, "components"));
        if (par != nullptr) *par = nullptr;
        return 0;
    }
    // The correlation matrix of the last voxel solved stays in pCorrMatrix.
    if (solve)
        for (int64_t v = in.voxels - 1; v >= 0; --v)
            if (in.mask[v] == 1) {
                CorrelationsOf(records[v], nt, pCorrMatrix.get());
                break;
            }
    WriteLastInsideSlots(in, x);
    if (par != nullptr) *par = records;
    return 0;
}

nifti_image* QZ_fMRIProcessing::PCARegressOutCov(nifti_image* volume, nifti_image* mask, nifti_image* map1,
                                                 nifti_image* map2, int t, MOTIONPAR* motion, REGRESSPAR* par) {
    if (motion == nullptr || par == nullptr || t < 0) {
        ShowMessage("The regression was given no motion table or no coefficients.");
        return nullptr;
    }
    PcaInputs in;
    if (!ReadPcaInputs(*this, volume, mask, map1, map2, in)) return nullptr;
    if (par == pRegressPar.get() && static_cast<size_t>(in.voxels) > pRegressPar.capacity()) {
        ShowMessage("The volume is larger than the fitted series; the covariates were not removed.");
        return nullptr;
    }
    if (par == pRegressPar.get() && bRegressBeyondPrecision) {
        ShowMessage("The principal components could not be computed in single precision; they were not removed.");
        return nullptr;
    }
    nifti_image* out = MakeFloatVolumeLike(pRegressImage, volume, u'C');
    if (out == nullptr) {
        ShowMemoryShortage("Not enough memory for the regressed volume.");
        return nullptr;
    }
    double* x = motion[t].dbValue;
    x[2] = MaskMean(in);
    float* result = static_cast<float*>(out->data);
    std::atomic<int64_t> writtenAsRead{0};
    ParallelFor(
        in.voxels,
        [&](int64_t b, int64_t e) {
            int64_t asRead = 0;
            for (int64_t v = b; v < e; ++v) {
                if (!in.Inside(v)) continue;  // stays 0
                const REGRESSPAR& r = par[v];
                const double y = in.y(v);
                const double slots[6] = {x[0], x[1], x[2], in.map1(v) * y, in.map2(v) * y, y};
                // The component count, from a record that may come from elsewhere: 0..5.
                const int k = std::clamp(static_cast<int>(r.dbMatrix[1][0]), 0, 5);
                double system[25], saved[25], rhs[5], beta[5] = {};
                system[0] = 1.0;
                rhs[0] = y;
                for (int i = 1; i < k; ++i) {
                    system[i] = system[i * k] = r.dbCoef[i - 1];
                    rhs[i] = r.dbCoef[i - 1] * y;
                    for (int j = 1; j < k; ++j) system[i * k + j] = r.dbCoef[i - 1] * r.dbCoef[j - 1];
                }
                std::copy(system, system + k * k, saved);
                const double d = DeterminantPacked(k, system);
                if (k == 0 || d == 0.0) {  // no component, or no solution: nothing removed
                    result[v] = static_cast<float>(y);
                    ++asRead;
                    continue;
                }
                for (int i = 0; i < k; ++i) {
                    for (int row = 0; row < k; ++row) system[row * k + i] = rhs[row];
                    beta[i] = DeterminantPacked(k, system) / d;
                    for (int row = 0; row < k; ++row) system[row * k + i] = saved[row * k + i];
                }
                double value = y - beta[0];
                for (int i = 1; i < k; ++i) value -= slots[i - 1] * beta[i];
                result[v] = static_cast<float>(value);
            }
            writtenAsRead += asRead;
        },
        1 << 14);
    // Told once a series: the same voxels are written as read at every volume (their systems do not
    // change). A note, not a failure of the volume: its output is what the method gives; the batch
    // tells it per subject and ends its run as not done.
    if (t == 0 && writtenAsRead > 0) {
        const bool one = writtenAsRead == 1;
        ShowMessage("No principal component could be removed in " + std::to_string(writtenAsRead.load()) +
                        (one ? " voxel; it was" : " voxels; they were") +
                        " written as read (a voxel's components are the same in every volume, so two or more "
                        "leave its fit without a solution, and a voxel whose variables do not vary has none).",
                    MessageSeverity::Information);
    }
    WriteLastInsideSlots(in, x);
    return out;
}
