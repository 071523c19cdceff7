// Regressions given a motion value beyond the range of the precision they compute in: the fit is
// refused with one message naming the largest value, no coefficients are handed out and the removal
// refuses, so no inside voxel is written as NaN; a large value the fit can still compute gives
// numpy's least squares.
#include "QZ_fMRIProcessing.h"
#include "regression_fixture.h"
#include "velmoran_common/message_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {
constexpr int kPrecisionNt = RegressionSubject::kNt;
constexpr int kPrecisionVoxels = RegressionSubject::kVoxels;

int InsideVoxels(const RegressionSubject& s) {
    int n = 0;
    for (int v = 0; v < kPrecisionVoxels; ++v) n += Voxels<uint8_t>(s.mask)[v] != 0 ? 1 : 0;
    return n;
}

}  // namespace

// The covariate fit of the nine regressors with motion parameter 1 of volume 5 at 1e308 (its
// square overflows), 1e153 (the sums hold, the determinant of the normal equations overflows) and
// 1e100 (in range: numpy's result).
TEST(RegressionPrecision, ACovariateFitBeyondDoubleIsRefusedAndOneInRangeGivesLstsq) {
    struct Case {
        double value;
        const char* shown;  // empty: the fit is computed
    };
    for (const Case c : {Case{1e308, "1e+308"}, Case{1e153, "1e+153"}, Case{1e100, ""}}) {
        QZ_fMRIProcessing processing;
        RecordingSink sink;
        processing.SetMessageSink(&sink);
        RegressionSubject s;
        s.motion[4].dbValue[0] = c.value;
        REGRESSPAR* par = nullptr;
        REGRESSPAR* early = nullptr;  // the records as a caller holds them before the last volume
        for (int t = 0; t < kPrecisionNt; ++t) {
            ImagePtr volume = s.Volume(t);
            processing.ObtainRegressCoef(volume.get(), s.mask.get(), s.wm.get(), s.csf.get(), t, kPrecisionNt,
                                         s.motion.data(), &par);
            if (t == 0) early = par;
        }
        ImagePtr volume = s.Volume(4);
        if (*c.shown != '\0') {
            EXPECT_EQ(par, nullptr) << c.shown;
            EXPECT_EQ(sink.messages,
                      std::vector<std::string>{"The covariates cannot be fitted in double precision: in " +
                                               std::to_string(InsideVoxels(s)) +
                                               " voxels the fit goes beyond its range. The largest regressor is "
                                               "motion parameter 1 of volume 5, " + c.shown +
                                               "; no coefficients were made."});
            EXPECT_EQ(processing.RegressOutCov(volume.get(), s.mask.get(), s.wm.get(), s.csf.get(), 4, s.motion.data(),
                                               early),
                      nullptr);
            EXPECT_EQ(sink.LastText(),
                      "The covariates could not be fitted in double precision; they were not removed.");
            continue;
        }
        ASSERT_NE(par, nullptr);
        EXPECT_TRUE(sink.messages.empty()) << sink.LastText();
        const std::vector<double> reference = ReferenceFit(s, "m0, m1, m2, m3, m4, m5, g, w, c");
        ASSERT_EQ(reference.size(), static_cast<size_t>(kPrecisionVoxels * 10 + kPrecisionNt * kPrecisionVoxels));
        for (int v = 0; v < kPrecisionVoxels; ++v)
            for (int i = 0; i < 10; ++i) {
                const double expected = reference[v * 10 + i];
                ASSERT_NEAR(par[v].dbCoef[i], expected, 1e-6 * std::max(1.0, std::fabs(expected))) << v << " " << i;
            }
        for (int t = 0; t < kPrecisionNt; t += 4) {
            ImagePtr each = s.Volume(t);
            nifti_image* out = processing.RegressOutCov(each.get(), s.mask.get(), s.wm.get(), s.csf.get(), t,
                                                        s.motion.data(), par);
            ASSERT_NE(out, nullptr);
            for (int v = 0; v < kPrecisionVoxels; ++v)
                ASSERT_NEAR(static_cast<const float*>(out->data)[v],
                            reference[kPrecisionVoxels * 10 + t * kPrecisionVoxels + v], 2e-3)
                    << t << " " << v;
        }
    }
}

// The grey-matter-weighted motion fit with a motion value of 1e308 is refused; a float32 series with
// a NaN voxel and a clean table still fits (that voxel's own sums are not finite, not the fit's range).
TEST(RegressionPrecision, AMotionFitBeyondDoubleIsRefusedButANaNVoxelIsNoSuchFit) {
    for (const bool huge : {true, false}) {
        QZ_fMRIProcessing processing;
        RecordingSink sink;
        processing.SetMessageSink(&sink);
        RegressionSubject s;
        if (huge) s.motion[4].dbValue[2] = -1e308;
        REGRESSPAR* par = nullptr;
        REGRESSPAR* early = nullptr;
        for (int t = 0; t < kPrecisionNt; ++t) {
            ImagePtr volume = s.Volume(t, DT_FLOAT32_CODE);
            if (!huge && t == 7) Voxels<float>(volume)[1] = std::nanf("");
            processing.ObtainGrayRegressCoef(volume.get(), s.mask.get(), s.wm.get(), t, kPrecisionNt, s.motion.data(),
                                             &par);
            if (t == 0) early = par;
        }
        ImagePtr volume = s.Volume(4, DT_FLOAT32_CODE);
        nifti_image* out =
            processing.RegressOutMotionPar(volume.get(), s.mask.get(), s.wm.get(), 4, s.motion.data(), early);
        if (!huge) {
            EXPECT_NE(par, nullptr);
            EXPECT_NE(out, nullptr);
            EXPECT_TRUE(sink.messages.empty()) << sink.LastText();
            continue;
        }
        EXPECT_EQ(par, nullptr);
        EXPECT_EQ(out, nullptr);
        ASSERT_EQ(sink.messages.size(), 2u);
        EXPECT_EQ(sink.messages[0], "The motion parameters cannot be fitted in double precision: in " +
                                        std::to_string(InsideVoxels(s)) +
                                        " voxels the fit goes beyond its range. The largest is motion parameter 3 of "
                                        "volume 5, -1e+308; no coefficients were made.");
        EXPECT_EQ(sink.messages[1],
                  "The motion parameters could not be fitted in double precision; they were not removed.");
    }
}

// The principal components correlate the motion sums, whose spreads the fit holds as floats: a sum
// of 1e308 (its square overflows double) and one of 1e100 (its spread overflows float, which made
// its correlations 0 instead of 1) are refused; the removal refuses too.
TEST(RegressionPrecision, PrincipalComponentsBeyondSinglePrecisionAreRefused) {
    for (const double value : {1e308, 1e100}) {
        QZ_fMRIProcessing processing;
        RecordingSink sink;
        processing.SetMessageSink(&sink);
        RegressionSubject s;
        s.motion[4].dbValue[1] = value;  // the rotations' sum
        REGRESSPAR* par = nullptr;
        REGRESSPAR* early = nullptr;
        for (int t = 0; t < kPrecisionNt; ++t) {
            ImagePtr volume = s.Volume(t);
            processing.CorrelationMatrix(volume.get(), s.mask.get(), s.wm.get(), s.csf.get(), t, kPrecisionNt,
                                         s.motion.data(), &par);
            if (t == 0) early = par;
        }
        EXPECT_EQ(par, nullptr) << value;
        ImagePtr volume = s.Volume(4);
        EXPECT_EQ(processing.PCARegressOutCov(volume.get(), s.mask.get(), s.wm.get(), s.csf.get(), 4, s.motion.data(),
                                              early),
                  nullptr);
        // Mask byte 1 and both maps non-negative: every mask voxel of the fixture.
        ASSERT_EQ(sink.messages.size(), 2u) << value;
        EXPECT_EQ(sink.messages[0], "The principal components cannot be computed in single precision: in " +
                                        std::to_string(InsideVoxels(s)) +
                                        " voxels the correlations go beyond its range. The largest motion value is "
                                        "the sum of the absolute rotations of volume 5, " +
                                        (value > 1e200 ? "1e+308" : "1e+100") + "; no components were made.");
        EXPECT_EQ(sink.messages[1],
                  "The principal components could not be computed in single precision; they were not removed.");
    }
}
