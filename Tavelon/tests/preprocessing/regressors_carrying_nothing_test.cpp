// Regressions whose design holds a regressor that carries nothing beyond the others: a mean signal of
// an empty or uniform segment, a CSF map that is the white-matter map, a motion column that is zero,
// constant, equal to another or equal to one scaled by 1 + 1e-12. The fit is numpy's lstsq of the
// whole design (the residuals of the design without that regressor are checked to be lstsq's of the
// whole one), the regressor's coefficient is 0, not rounding noise, and a note names it.
#include "QZ_fMRIProcessing.h"
#include "regression_fixture.h"
#include "velmoran_common/message_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kCarryNt = RegressionSubject::kNt;
constexpr int kCarryVoxels = RegressionSubject::kVoxels;
const std::string kCarriedNothing =
    " carried nothing beyond the other regressors (it is zero, constant or a copy of another); the fit was made "
    "without it.";

// The lstsq coefficients of Python's design `kept` (columns named as in ReferenceFit, the constant
// first) and the removal's output (y less the fitted regressors, the constant kept), after checking
// that the residuals of `kept` are those of the whole design `all`: [beta (nv x (1 + kept)), out].
std::vector<double> ReferenceWithout(const RegressionSubject& s, const std::string& all, const std::string& kept) {
    const std::string script =
        "import sys, numpy as np\n"
        "nt, nv = " + std::to_string(kCarryNt) + ", " + std::to_string(kCarryVoxels) + "\n" + kRegressionInputsScript +
        "Y = y[:, inside]\n"
        "def fit(X):\n"
        "    scale = np.abs(X).max(0); scale[scale == 0] = 1\n"
        "    return np.linalg.lstsq(X / scale, Y, rcond=None)[0] / scale[:, None]\n"
        "Xa = np.column_stack([np.ones(nt)] + [" + all + "])\n"
        "Xk = np.column_stack([np.ones(nt)] + [" + kept + "])\n"
        "bk = fit(Xk)\n"
        "if not np.allclose(Y - Xk @ bk, Y - Xa @ fit(Xa), rtol=0, atol=1e-8 * np.abs(Y).max()): sys.exit(1)\n"
        "beta = np.zeros((nv, Xk.shape[1])); beta[inside] = bk.T\n"
        "out = np.zeros((nt, nv)); out[:, inside] = Y - Xk[:, 1:] @ bk[1:]\n"
        "np.concatenate([beta.ravel(), out.ravel()]).tofile(sys.argv[2])\n";
    return RunPythonReference(script, s.AsInput());
}

struct CarryCase {
    const char* what;
    std::function<void(RegressionSubject&)> change;
    int leftOut;           // the regressor slot left out: 0..5 motion, 6 global, 7 white matter, 8 CSF
    const char* kept;      // the other regressors, for the reference
    const char* note;      // the note's name of the regressor
};

const std::vector<CarryCase>& CarryCases() {
    static const std::vector<CarryCase> cases = {
        {"CSF segment empty",
         [](RegressionSubject& s) { std::fill_n(Voxels<float>(s.csf), kCarryVoxels, 0.0f); }, 8,
         "m0, m1, m2, m3, m4, m5, g, w", "The CSF segment's mean signal"},
        {"CSF segment uniform",
         [](RegressionSubject& s) { std::fill_n(Voxels<float>(s.csf), kCarryVoxels, 0.3f); }, 8,
         "m0, m1, m2, m3, m4, m5, g, w", "The CSF segment's mean signal"},
        {"c3 a copy of c2",
         [](RegressionSubject& s) { std::copy_n(Voxels<float>(s.wm), kCarryVoxels, Voxels<float>(s.csf)); }, 8,
         "m0, m1, m2, m3, m4, m5, g, w", "The CSF segment's mean signal"},
        {"two equal motion columns",
         [](RegressionSubject& s) {
             for (MOTIONPAR& row : s.motion) row.dbValue[3] = row.dbValue[2];
         },
         3, "m0, m1, m2, m4, m5, g, w, c", "Motion column 4"},
        {"an all-zero motion column",
         [](RegressionSubject& s) {
             for (MOTIONPAR& row : s.motion) row.dbValue[4] = 0.0;
         },
         4, "m0, m1, m2, m3, m5, g, w, c", "Motion column 5"},
        {"a constant motion column",
         [](RegressionSubject& s) {
             for (MOTIONPAR& row : s.motion) row.dbValue[1] = 0.25;
         },
         1, "m0, m2, m3, m4, m5, g, w, c", "Motion column 2"},
        {"a copy scaled by 1 + 1e-12",
         [](RegressionSubject& s) {
             for (MOTIONPAR& row : s.motion) row.dbValue[5] = row.dbValue[0] * (1.0 + 1e-12);
         },
         5, "m0, m1, m2, m3, m4, g, w, c", "Motion column 6"},
    };
    return cases;
}

}  // namespace

namespace {

// The covariate fit of the nine regressors (six motion columns, global, white matter, CSF) of one case.
void CheckCovariateFit(const CarryCase& c) {
    const std::string all = "m0, m1, m2, m3, m4, m5, g, w, c";
    {
        RegressionSubject s;
        c.change(s);
        const std::vector<double> reference = ReferenceWithout(s, all, c.kept);
        ASSERT_EQ(reference.size(), static_cast<size_t>(kCarryVoxels * 9 + kCarryNt * kCarryVoxels));
        QZ_fMRIProcessing processing;
        RecordingSink sink;
        processing.SetMessageSink(&sink);
        REGRESSPAR* par = nullptr;
        for (int t = 0; t < kCarryNt; ++t) {
            ImagePtr volume = s.Volume(t);
            processing.ObtainRegressCoef(volume.get(), s.mask.get(), s.wm.get(), s.csf.get(), t, kCarryNt, s.motion.data(),
                                         &par);
        }
        ASSERT_NE(par, nullptr);
        EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(c.note) + kCarriedNothing});
        EXPECT_EQ(sink.severities, std::vector<MessageSeverity>{MessageSeverity::Information});
        // Coefficients: the regressor's is 0, the others lstsq's of the design without it.
        for (int v = 0; v < kCarryVoxels; ++v) {
            int r = 0;
            for (int i = 0; i < 10; ++i) {
                if (i == c.leftOut + 1) {
                    EXPECT_EQ(par[v].dbCoef[i], 0.0) << v;
                    continue;
                }
                const double expected = reference[static_cast<size_t>(v * 9 + r++)];
                ASSERT_NEAR(par[v].dbCoef[i], expected, 1e-6 * std::max(1.0, std::fabs(expected))) << v << " " << i;
            }
        }
        for (int t = 0; t < kCarryNt; ++t) {
            ImagePtr volume = s.Volume(t);
            nifti_image* out =
                processing.RegressOutCov(volume.get(), s.mask.get(), s.wm.get(), s.csf.get(), t, s.motion.data(), par);
            ASSERT_NE(out, nullptr);
            for (int v = 0; v < kCarryVoxels; ++v) {
                const double expected = reference[static_cast<size_t>(kCarryVoxels * 9 + t * kCarryVoxels + v)];
                ASSERT_NEAR(static_cast<float*>(out->data)[v], expected, 1e-3) << t << " " << v;
            }
        }
    }
}

// The grey-matter-weighted motion regression of one case: the residual of g * y on the constant
// and the six motion columns, one of them zero, constant or a copy, is numpy's lstsq residual of the
// whole design, and the note names the column.
void CheckMotionRegression(const CarryCase& c) {
    {
        RegressionSubject s;
        c.change(s);
        // uint8 grey map: inside where it is above 0 (the fixture's mask as grey matter).
        ImagePtr gray = MakeImage(RegressionSubject::kNx, RegressionSubject::kNy, RegressionSubject::kNz, 1,
                                  DT_UINT8_CODE);
        std::vector<double> input = s.AsInput();
        for (int v = 0; v < kCarryVoxels; ++v) Voxels<uint8_t>(gray)[v] = Voxels<uint8_t>(s.mask)[v] != 0 ? 2 : 0;
        const std::vector<double> reference = RunPythonReference(
            "import sys, numpy as np\n"
            "nt, nv = " + std::to_string(kCarryNt) + ", " + std::to_string(kCarryVoxels) + "\n"
            "d = np.fromfile(sys.argv[1]); o = nt * nv\n"
            "y = d[:o].reshape(nt, nv); mask = d[o:o+nv]; motion = d[o+3*nv:].reshape(nt, 6)\n"
            "inside = mask != 0\n"
            "X = np.column_stack([np.ones(nt), motion])\n"
            "Y = 2 * y[:, inside]\n"
            "out = np.zeros((nt, nv)); out[:, inside] = Y - X @ np.linalg.lstsq(X, Y, rcond=None)[0]\n"
            "out.ravel().tofile(sys.argv[2])\n",
            input);
        ASSERT_EQ(reference.size(), static_cast<size_t>(kCarryNt * kCarryVoxels));
        QZ_fMRIProcessing processing;
        RecordingSink sink;
        processing.SetMessageSink(&sink);
        REGRESSPAR* par = nullptr;
        for (int t = 0; t < kCarryNt; ++t) {
            ImagePtr volume = s.Volume(t);
            processing.ObtainGrayRegressCoef(volume.get(), nullptr, gray.get(), t, kCarryNt, s.motion.data(), &par);
        }
        ASSERT_NE(par, nullptr);
        EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(c.note) + kCarriedNothing});
        for (int v = 0; v < kCarryVoxels; ++v) EXPECT_EQ(par[v].dbCoef[c.leftOut + 1], 0.0) << v;
        for (int t = 0; t < kCarryNt; ++t) {
            ImagePtr volume = s.Volume(t);
            nifti_image* out = processing.RegressOutMotionPar(volume.get(), nullptr, gray.get(), t, s.motion.data(), par);
            ASSERT_NE(out, nullptr);
            for (int v = 0; v < kCarryVoxels; ++v)
                ASSERT_NEAR(static_cast<float*>(out->data)[v], reference[static_cast<size_t>(t * kCarryVoxels + v)], 2e-3)
                    << t << " " << v;
        }
    }
}

}  // namespace

TEST(RegressorsCarryingNothing, TheCovariateFitIsLstsqOfTheWholeDesignAndNamesTheRegressor) {
    for (const CarryCase& c : CarryCases()) {
        SCOPED_TRACE(c.what);
        CheckCovariateFit(c);
    }
}

TEST(RegressorsCarryingNothing, TheMotionRegressionIsLstsqOfTheWholeDesignAndNamesTheColumn) {
    for (const CarryCase& c : CarryCases()) {
        if (c.leftOut > 5) continue;
        SCOPED_TRACE(c.what);
        CheckMotionRegression(c);
    }
}
