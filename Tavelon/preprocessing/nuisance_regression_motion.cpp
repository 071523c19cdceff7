// Grey-matter-weighted motion regression: per voxel, the grey-matter-weighted value g*y is fitted
// by least squares on the six motion parameters over all volumes (ObtainGrayRegressCoef, one call
// per volume, solved at the last one) and the whole fit, intercept included, is removed volume by
// volume (RegressOutMotionPar). A motion column that carries nothing beyond the others (zeros, one
// value, a copy of another) is left out of the fit with coefficient 0 and named in a note.
//
// Inside voxels, the same for the fit, the solve and the removal: with a uint8 grey-matter map
// g > 0 (the brain mask is not read); with a map of any other type a nonzero mask byte and g >= 0.
// g is the map's value, stored x slope + intercept, of any plain number type (regression_inputs.h).
#include "QZ_fMRIProcessing.h"
#include "frame/beyond_precision.h"
#include "frame/independent_columns.h"
#include "frame/input_copy.h"
#include "nuisance_regression_fit.h"
#include "regression_inputs.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct GrayInputs {
    int64_t voxels = 0;
    VolumeValues y;
    TissueValues gray;
    const uint8_t* mask = nullptr;  // only with a map of another type than uint8
    bool Inside(int64_t v) const {
        const double g = gray(v);
        return gray.storedUint8 ? g > 0.0 : (mask[v] != 0 && g >= 0.0);
    }
};

bool ReadGrayInputs(QZ_fMRIProcessing& q, nifti_image* volume, nifti_image* mask, nifti_image* gmMap, GrayInputs& in) {
    in.voxels = VolumeVoxels(volume);
    in.y = ReadVolumeValues(volume, in.voxels);
    if (!in.y) {
        q.ShowMessage("The volume to regress is missing or holds no numbers (integer or float); it was not used.");
        return false;
    }
    if (const std::string fault = TissueMapFault(gmMap, volume); !fault.empty()) {
        q.ShowMessage("The grey-matter map " + fault + "; the volume was not used.");
        return false;
    }
    in.gray = ReadTissueValues(gmMap, volume);
    if (!in.gray.storedUint8) {
        in.mask = MaskBytes(mask, volume);
        if (in.mask == nullptr) {
            q.ShowMessage("The brain mask is missing, not uint8 or not on the volume's grid; the volume was not used.");
            return false;
        }
    }
    return true;
}

}  // namespace

int QZ_fMRIProcessing::ObtainGrayRegressCoef(nifti_image* volume, nifti_image* mask, nifti_image* gmMap, int t, int nt,
                                             MOTIONPAR* motion, REGRESSPAR** par) {
    if (motion == nullptr || t < 0 || t >= nt) {
        ShowMessage("The regression was given no motion table or a volume number outside the series.");
        return 0;
    }
    GrayInputs in;
    if (!ReadGrayInputs(*this, volume, mask, gmMap, in)) return 0;
    // The first volume of a series starts from zero sums.
    if (t == 0 && pCovariateFit) pCovariateFit->Clear();  // a new job: no covariate coefficients stay valid
    if (t == 0) bRegressBeyondPrecision = false;
    REGRESSPAR* records = t == 0 ? pRegressPar.Renew(static_cast<size_t>(in.voxels))
                                 : pRegressPar.Grow(static_cast<size_t>(in.voxels));
    const double* motionValues = motion[t].dbValue;
    const bool solve = t == nt - 1;
    // Every inside voxel sums the same motion rows in the same order, so the columns that carry
    // something are decided once, on those sums.
    IndependentColumns columns;
    if (solve) {
        double shared[49] = {};
        shared[0] = nt;
        for (int c = 0; c <= t; ++c)
            for (int i = 0; i < 6; ++i) {
                shared[i + 1] += motion[c].dbValue[i];
                for (int j = 0; j < 6; ++j) shared[(i + 1) * 7 + j + 1] += motion[c].dbValue[i] * motion[c].dbValue[j];
            }
        for (int j = 1; j < 7; ++j) shared[j * 7] = shared[j];
        columns = IndependentColumnsOf(7, shared, 7, nt);
    }
    const int kept = columns.KeptCount();
    std::atomic<int64_t> beyondPrecision{0};
    ParallelFor(
        in.voxels,
        [&](int64_t b, int64_t e) {
            int64_t notFinite = 0;
            for (int64_t v = b; v < e; ++v) {
                REGRESSPAR& r = records[v];
                if (!in.Inside(v)) {
                    if (solve) std::fill(r.dbCoef, r.dbCoef + 7, 0.0);
                    continue;
                }
                double x[7];
                std::copy(motionValues, motionValues + 6, x);
                x[6] = in.gray(v) * in.y(v);
                for (int i = 0; i < 7; ++i) {
                    r.dbCoef[i] += x[i];
                    for (int j = 0; j < 7; ++j) r.dbMatrix[i][j] += x[i] * x[j];
                }
                if (!solve) continue;
                // 7 x 7 normal equations of g*y on the intercept and the six motion parameters.
                double a[49];
                double rhs[7];
                a[0] = nt;
                rhs[0] = r.dbCoef[6];
                for (int j = 1; j < 7; ++j) {
                    a[j] = a[j * 7] = r.dbCoef[j - 1];
                    rhs[j] = r.dbMatrix[j - 1][6];
                    for (int i = 1; i < 7; ++i) a[i * 7 + j] = r.dbMatrix[i - 1][j - 1];
                }
                // Solved on the columns kept (all seven for a table of full rank).
                double reduced[49] = {};
                double reducedRhs[7] = {};
                if (!columns.Full()) {
                    KeptSystem(columns, a, 7, rhs, reduced, 7, reducedRhs);
                    std::copy(reduced, reduced + 49, a);
                    std::copy(reducedRhs, reducedRhs + 7, rhs);
                }
                double keptBeta[7] = {};
                const double d = Determinant7(kept, a);
                if (d != 0.0) {
                    for (int j = 0; j < kept; ++j) {
                        double saved[7];
                        for (int i = 0; i < kept; ++i) {
                            saved[i] = a[i * 7 + j];
                            a[i * 7 + j] = rhs[i];
                        }
                        keptBeta[j] = Determinant7(kept, a) / d;
                        for (int i = 0; i < kept; ++i) a[i * 7 + j] = saved[i];
                    }
                }
                double beta[7];
                SpreadKeptCoefficients(columns, keptBeta, beta);
                // Sums, determinant or quotients beyond double precision. (A value of the series
                // that is not finite makes its voxel's sum of g*y so, and its fit with it.)
                bool finite = std::isfinite(d);
                for (double coefficient : beta) finite = finite && std::isfinite(coefficient);
                notFinite += finite || !std::isfinite(rhs[0]) ? 0 : 1;
                std::copy(beta, beta + 7, r.dbCoef);
            }
            beyondPrecision += notFinite;
        },
        1 << 12);
    if (beyondPrecision > 0) {
        bRegressBeyondPrecision = true;  // the removal refuses these coefficients
        const LargestRegressor largest = LargestMotionValue(motion, nt, 6);
        ShowMessage(BeyondPrecisionMessage("The motion parameters cannot be fitted in double precision",
                                           beyondPrecision.load(), "the fit goes",
                                           "is motion parameter " + std::to_string(largest.slot + 1), largest,
                                           "coefficients"));
        if (par != nullptr) *par = nullptr;
        return 0;
    }
    if (solve) {
        // A motion column that carried nothing was left out of the fit: said, the fit is sound.
        std::vector<std::string> leftOut;
        for (int j = 1; j < 7; ++j)
            if (!columns.Kept(j)) leftOut.push_back("motion column " + std::to_string(j));
        if (!leftOut.empty()) ShowMessage(CarriedNothingNote(leftOut), MessageSeverity::Information);
    }
    // Slot 6 holds the weighted value of the last inside voxel, as after a voxel-by-voxel pass.
    for (int64_t v = in.voxels - 1; v >= 0; --v)
        if (in.Inside(v)) {
            motion[t].dbValue[6] = in.gray(v) * in.y(v);
            break;
        }
    if (par != nullptr) *par = records;
    return 0;
}

nifti_image* QZ_fMRIProcessing::RegressOutMotionPar(nifti_image* volume, nifti_image* mask, nifti_image* gmMap, int t,
                                                    MOTIONPAR* motion, REGRESSPAR* par) {
    if (motion == nullptr || par == nullptr || t < 0) {
        ShowMessage("The regression was given no motion table or no coefficients.");
        return nullptr;
    }
    // A caller may hand back the previous output as the volume; the output is cleared before the
    // volume is read, so such a volume is read from a copy.
    InputCopy handedBack;
    volume = handedBack.Readable(volume, pRegressImage);
    GrayInputs in;
    if (!ReadGrayInputs(*this, volume, mask, gmMap, in)) return nullptr;
    if (par == pRegressPar.get() && static_cast<size_t>(in.voxels) > pRegressPar.capacity()) {
        ShowMessage("The volume is larger than the fitted series; the motion was not removed.");
        return nullptr;
    }
    if (par == pRegressPar.get() && bRegressBeyondPrecision) {
        ShowMessage("The motion parameters could not be fitted in double precision; they were not removed.");
        return nullptr;
    }
    nifti_image* out = MakeFloatVolumeLike(pRegressImage, volume, u'C');
    if (out == nullptr) {
        ShowMemoryShortage("Not enough memory for the regressed volume.");
        return nullptr;
    }
    const double* x = motion[t].dbValue;
    float* result = static_cast<float*>(out->data);
    ParallelFor(
        in.voxels,
        [&](int64_t b, int64_t e) {
            for (int64_t v = b; v < e; ++v) {
                if (!in.Inside(v)) continue;  // stays 0
                const double* beta = par[v].dbCoef;
                double value = in.gray(v) * in.y(v);
                for (int m = 1; m <= 6; ++m) value -= beta[m] * x[m - 1];
                result[v] = static_cast<float>(value - beta[0]);  // the intercept goes as well
            }
        },
        1 << 14);
    for (int64_t v = in.voxels - 1; v >= 0; --v)
        if (in.Inside(v)) {
            motion[t].dbValue[6] = in.gray(v) * in.y(v);
            break;
        }
    return out;
}
