// Covariate regression and mask-mean removal on a synthetic subject, against numpy's least squares.
#include "regression_fixture.h"
#include "support/python_reference.h"
#include "velmoran_common/message_sink.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
constexpr int kNt = RegressionSubject::kNt;
constexpr int kVoxels = RegressionSubject::kVoxels;
}  // namespace

// GoogleTest builds a new fixture for each test, so a fit left in processing, messages in sink or
// values written into the subject's motion records cannot reach the next test. Within a test they
// do carry over, which is why tests that fit several times end a fit with RegressUninitialize and
// clear or copy what they share.
class CovariateRegression : public ::testing::Test {
protected:
    // Refused input reports through this sink, so a test can check both that a good run stays
    // silent and what a bad one says.
    void SetUp() override { processing.SetMessageSink(&sink); }
    // Fits the subject's whole series, volume by volume, as the batch does; volumes from
    // firstFloatVolume on are given as float32.
    REGRESSPAR* FitSeries(int firstFloatVolume = kNt) {
        // One pointer serves the whole series: it starts as null, its address goes into each call,
        // and the coefficients are read only after volume kNt - 1 has been given.
        REGRESSPAR* par = nullptr;
        for (int t = 0; t < kNt; ++t) {
            // With the default of kNt the condition is never true and the series is all int16; 0
            // makes it all float32, and kNt / 3 switches type a third of the way through.
            ImagePtr volume = subject.Volume(t, t >= firstFloatVolume ? DT_FLOAT32_CODE : DT_INT16_CODE);
            processing.ObtainRegressCoef(volume.get(), subject.mask.get(), subject.wm.get(), subject.csf.get(), t, kNt,
                                         subject.motion.data(), &par);
        }
        return par;
    }
    // Declared before processing and so destroyed after it, which keeps the registered sink
    // pointer valid for the whole life of the processing object.
    RecordingSink sink;
    KVQ_fMRIProcessing processing;
    // Holds the motion records as well as the images. The fit and the removal write mean signals
    // into those records, so the subject is not constant input.
    RegressionSubject subject;
};

TEST_F(CovariateRegression, NineRegressorsMatchLeastSquaresAndRemoveTheGlobalSignal) {
    // The reference is one flat array: ten coefficients per voxel (intercept, then nine slopes in
    // the order of the column list), followed by the cleaned series volume by volume. Coefficient
    // i of voxel v is at v * 10 + i, and the output of voxel v at time t is at kVoxels * 10 + t *
    // kVoxels + v.
    const std::vector<double> reference = ReferenceFit(subject, "m0, m1, m2, m3, m4, m5, g, w, c");
    ASSERT_EQ(reference.size(), static_cast<size_t>(kVoxels * 10 + kNt * kVoxels));
    REGRESSPAR* par = nullptr;
    for (int t = 0; t < kNt; ++t) {
        ImagePtr volume = subject.Volume(t);
        EXPECT_EQ(processing.ObtainRegressCoef(volume.get(), subject.mask.get(), subject.wm.get(), subject.csf.get(), t,
                                               kNt, subject.motion.data(), &par),
                  0);
    }
    ASSERT_NE(par, nullptr);
    for (int v = 0; v < kVoxels; ++v)
        for (int i = 0; i < 10; ++i) {
            const double expected = reference[v * 10 + i];
            // The tolerance is relative for large coefficients and absolute for small ones: an
            // expected 500 allows 5e-4, an expected 0.01 allows 1e-6. A purely relative bound
            // would demand exact equality where the expected value is 0.
            EXPECT_NEAR(par[v].dbCoef[i], expected, 1e-6 * std::max(1.0, std::fabs(expected))) << v << " " << i;
        }
    // The target voxel: intercept 3, global coefficient 2, nothing else.
    EXPECT_NEAR(par[subject.target].dbCoef[0], 3.0, 1e-6);
    // Slot 0 is the intercept and slots 1 to 6 belong to the motion parameters, so the global
    // signal is slot 7, followed by white matter in 8 and CSF in 9.
    EXPECT_NEAR(par[subject.target].dbCoef[7], 2.0, 1e-8);

    // Removal needs the finished coefficients, so it is a second pass over the same volumes, after
    // the fit has seen the last one.
    for (int t = 0; t < kNt; ++t) {
        ImagePtr volume = subject.Volume(t);
        nifti_image* out = processing.RegressOutCov(volume.get(), subject.mask.get(), subject.wm.get(),
                                                    subject.csf.get(), t, subject.motion.data(), par);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->datatype, DT_FLOAT32_CODE);
        const float* values = static_cast<const float*>(out->data);
        // Only the slopes are subtracted. The target voxel is 3 + 2 * global, so taking away 2 *
        // global leaves the intercept 3 at every time point, not 0.
        EXPECT_NEAR(values[subject.target], 3.0, 1e-4) << t;
        // The output is float32 while the reference is in doubles, hence a wider absolute bound
        // than for the coefficients.
        for (int v = 0; v < kVoxels; ++v)
            ASSERT_NEAR(values[v], reference[kVoxels * 10 + t * kVoxels + v], 2e-3) << t << " " << v;
        EXPECT_EQ(NameText(out->iname, out->iname_len), "/data/sub1/Crest_0001.nii");
        EXPECT_EQ(NameText(out->fname, out->fname_len), "/data/sub1/Crest_0001.nii");
    }
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(processing.RegressUninitialize(), 0);
}

TEST_F(CovariateRegression, ChosenRegressorsMatchLeastSquares) {
    struct Case {
        // The flags are in the order motion, global, white matter, CSF. The motion flag stands for
        // six regressors and each of the other three for one.
        REGINFO info;
        // The columns must be listed in the order of the flags, because column i of the reference
        // is compared with coefficient i of the fit.
        std::string columns;
    };
    // Unselected regressors leave no gap in the coefficients. In the third case CSF follows motion
    // directly and lands in slot 7, where the nine-regressor fit has the global signal.
    const Case cases[] = {
        {{1, 1, 0, 0, 0}, "m0, m1, m2, m3, m4, m5, g"},
        {{0, 1, 1, 1, 0}, "g, w, c"},
        {{1, 0, 0, 1, 0}, "m0, m1, m2, m3, m4, m5, c"},
    };
    for (const Case& c : cases) {
        // Each case needs its own subject: without motion regressors the global mean is written
        // over the first motion parameter, so the second case would spoil the motion input of the
        // third.
        RegressionSubject s;
        // Computed before the fit, while the motion records still hold their original values.
        const std::vector<double> reference = ReferenceFit(s, c.columns);
        // Number of slopes without the intercept: 7, 3 and 7 for the three cases. The reference
        // therefore has k + 1 coefficients per voxel, and its cleaned series starts at kVoxels *
        // (k + 1).
        const int k = 6 * c.info.nMotion + c.info.nGlobal + c.info.nWhiteMatter + c.info.nCSF;
        // The case is const and the calls take a non-const pointer, so they get a copy.
        REGINFO info = c.info;
        REGRESSPAR* par = nullptr;
        for (int t = 0; t < kNt; ++t) {
            ImagePtr volume = s.Volume(t, t % 2 == 0 ? DT_INT16_CODE : DT_FLOAT32_CODE);  // read as what it is
            processing.ObtainRegressCoefNew(&info, volume.get(), s.mask.get(), s.wm.get(), s.csf.get(), t, kNt,
                                            s.motion.data(), &par);
        }
        ASSERT_NE(par, nullptr);
        for (int v = 0; v < kVoxels; ++v)
            for (int i = 0; i <= k; ++i) {
                const double expected = reference[v * (k + 1) + i];
                ASSERT_NEAR(par[v].dbCoef[i], expected, 1e-6 * std::max(1.0, std::fabs(expected))) << c.columns << v;
            }
        // A sample of the time points is enough here. The removal gets float32 even where the fit
        // saw int16, as at t = 0, so the coefficients must not depend on the type of the volume
        // they are applied to.
        for (int t = 0; t < kNt; t += 13) {
            ImagePtr volume = s.Volume(t, DT_FLOAT32_CODE);
            nifti_image* out = processing.RegressOutCovNew(&info, volume.get(), s.mask.get(), s.wm.get(), s.csf.get(),
                                                           t, s.motion.data(), par);
            ASSERT_NE(out, nullptr);
            for (int v = 0; v < kVoxels; ++v)
                ASSERT_NEAR(static_cast<const float*>(out->data)[v],
                            reference[kVoxels * (k + 1) + t * kVoxels + v], 2e-3);
        }
        // Ends this fit before the next case starts one with another number of regressors and a
        // null pointer.
        processing.RegressUninitialize();
    }
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(CovariateRegression, NoRegressorsKeepInsideValuesAndTheGlobalMeanTakesSlotZeroWithoutMotion) {
    // With no regressors the model is the intercept alone. As the intercept is not subtracted, the
    // removal should change nothing inside the mask.
    REGINFO none{0, 0, 0, 0, 0};
    REGRESSPAR* par = nullptr;
    for (int t = 0; t < kNt; ++t) {
        ImagePtr volume = subject.Volume(t);
        processing.ObtainRegressCoefNew(&none, volume.get(), subject.mask.get(), subject.wm.get(), subject.csf.get(), t,
                                        kNt, subject.motion.data(), &par);
    }
    ImagePtr volume = subject.Volume(7);
    const float* out = static_cast<const float*>(processing
                                                     .RegressOutCovNew(&none, volume.get(), subject.mask.get(),
                                                                       subject.wm.get(), subject.csf.get(), 7,
                                                                       subject.motion.data(), par)
                                                     ->data);
    // Exact comparison is right here: no arithmetic should touch the values, and float32 holds
    // every int16 value exactly. Voxels outside the mask are still written as 0.
    for (int v = 0; v < kVoxels; ++v)
        EXPECT_EQ(out[v], Voxels<uint8_t>(subject.mask)[v] ? Voxels<int16_t>(volume)[v] : 0) << v;

    // Without motion, the global mean replaces the first motion parameter.
    REGINFO globalOnly{0, 1, 0, 0, 0};
    MOTIONPAR record;
    // A marker that must be gone after the call. It is far from the expected mean as long as the
    // voxel values are not near it.
    record.dbValue[0] = 0.25;
    // Volume 0 of a series of 1, so a single motion record is enough. Only the value written into
    // that record is checked, not the coefficients.
    processing.ObtainRegressCoefNew(&globalOnly, volume.get(), subject.mask.get(), subject.wm.get(), subject.csf.get(),
                                    0, 1, &record, &par);
    double sum = 0.0;
    int n = 0;
    for (int v = 0; v < kVoxels; ++v)
        if (Voxels<uint8_t>(subject.mask)[v]) {
            sum += Voxels<int16_t>(volume)[v];
            ++n;
        }
    // The small term in the divisor matters at this tolerance: for 50 voxels with a mean of 1000
    // it lowers the result by about 2e-9, twice the allowed difference.
    EXPECT_NEAR(record.dbValue[0], sum / (n + 1e-10), 1e-9);
}

TEST_F(CovariateRegression, MaskOf255AndUnscaledByteMapsWorkLikeTheirUsualForms) {
    // Reference run: 0/1 mask and float32 maps holding the byte values.
    RegressionSubject byteSubject;
    ImagePtr wmBytes = MakeImage(6, 6, 4, 1, DT_UINT8_CODE);
    ImagePtr csfBytes = MakeImage(6, 6, 4, 1, DT_UINT8_CODE);
    ImagePtr mask255 = MakeImage(6, 6, 4, 1, DT_UINT8_CODE);
    // In NIfTI a slope of 0 means that no scaling applies. Multiplying by it would turn the whole
    // white-matter map into zeros.
    wmBytes->scl_slope = 0.0f;  // "unscaled"
    // A NaN slope must be ignored in the same way. If it were applied, NaN would spread into the
    // CSF signal, and the comparison of the two runs would fail because NaN equals nothing.
    csfBytes->scl_slope = std::nanf("");
    for (int v = 0; v < kVoxels; ++v) {
        // Periods of 3 and 4 give the two maps different patterns, with values 0 to 2 and 0 to 3.
        // The float maps below get the same numbers, so only the storage type differs between the
        // runs.
        Voxels<uint8_t>(wmBytes)[v] = static_cast<uint8_t>(v % 3);
        Voxels<uint8_t>(csfBytes)[v] = static_cast<uint8_t>(v % 4);
        Voxels<float>(byteSubject.wm)[v] = static_cast<float>(v % 3);
        Voxels<float>(byteSubject.csf)[v] = static_cast<float>(v % 4);
        // The mask must act as a yes or no. If 255 were used as a weight, sums and means would no
        // longer match those of the 0/1 mask.
        Voxels<uint8_t>(mask255)[v] = Voxels<uint8_t>(byteSubject.mask)[v] ? 255 : 0;
    }
    REGRESSPAR* par = nullptr;
    std::vector<double> expected(kVoxels * 10), got(kVoxels * 10);
    for (int run = 0; run < 2; ++run) {
        for (int t = 0; t < kNt; ++t) {
            ImagePtr volume = byteSubject.Volume(t);
            if (run == 0)
                processing.ObtainRegressCoef(volume.get(), byteSubject.mask.get(), byteSubject.wm.get(),
                                             byteSubject.csf.get(), t, kNt, byteSubject.motion.data(), &par);
            else
                processing.ObtainRegressCoef(volume.get(), mask255.get(), wmBytes.get(), csfBytes.get(), t, kNt,
                                             byteSubject.motion.data(), &par);
        }
        std::vector<double>& into = run == 0 ? expected : got;
        // Copied out while the fit is still alive; par is not read after RegressUninitialize.
        for (int v = 0; v < kVoxels; ++v)
            for (int i = 0; i < 10; ++i) into[v * 10 + i] = par[v].dbCoef[i];
        processing.RegressUninitialize();
    }
    // Bit-for-bit equality, not a tolerance: both forms have to give the same numbers to the
    // arithmetic.
    EXPECT_EQ(got, expected);
    // Guards against a hollow pass in which both runs return only zeros. Index 7 is the target's
    // global coefficient.
    EXPECT_NE(expected[byteSubject.target * 10 + 7], 0.0);
}

TEST_F(CovariateRegression, Int16VolumesWithByteMapsGiveWhatTheirFloatCopiesGive) {
    // int16 volumes with a uint8 mask and maps take their own fitting pass; float32 copies of the same
    // values take the general one. A grid of several fitting chunks, a voxel count that is no multiple
    // of 64, and runs of hundreds of voxels outside the mask.
    constexpr int nx = 40, ny = 30, nz = 3, nt = 12, voxels = nx * ny * nz;
    ImagePtr mask = MakeImage(nx, ny, nz, 1, DT_UINT8_CODE);
    ImagePtr wm = MakeImage(nx, ny, nz, 1, DT_UINT8_CODE);
    ImagePtr csf = MakeImage(nx, ny, nz, 1, DT_UINT8_CODE);
    for (int v = 0; v < voxels; ++v) {
        // Blocks 1, 4, 7 and 10 of 300 voxels are inside, less each index divisible by 7. That
        // makes 4 * 300 - 172 = 1028 inside voxels, with small holes in the runs and gaps of 600
        // voxels between them.
        Voxels<uint8_t>(mask)[v] = (v / 300) % 3 == 1 && v % 7 != 0 ? 1 : 0;
        Voxels<uint8_t>(wm)[v] = static_cast<uint8_t>(v % 3);
        Voxels<uint8_t>(csf)[v] = static_cast<uint8_t>(v % 4);
    }
    // The fixed seed makes the data the same on every run, so a failure can be reproduced.
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> value(100, 2000);
    std::uniform_real_distribution<double> unit(-0.5, 0.5);
    std::vector<int16_t> series(static_cast<size_t>(nt) * voxels);
    for (int16_t& y : series) y = static_cast<int16_t>(value(rng));
    std::vector<MOTIONPAR> motion(nt);
    for (MOTIONPAR& m : motion)
        for (int i = 0; i < 6; ++i) m.dbValue[i] = unit(rng);
    // Builds a fresh image from the stored series on each call. Values of 100 to 2000 are exact in
    // float32, so the two datatypes hold the same numbers and any difference in the results comes
    // from the computation.
    const auto volumeAt = [&](int t, int32_t datatype) {
        ImagePtr volume = MakeImage(nx, ny, nz, 1, datatype);
        for (int v = 0; v < voxels; ++v) {
            const int16_t y = series[static_cast<size_t>(t) * voxels + v];
            if (datatype == DT_INT16_CODE) Voxels<int16_t>(volume)[v] = y;
            else Voxels<float>(volume)[v] = y;
        }
        return volume;
    };
    REGINFO info{1, 1, 1, 1, 0};  // motion, global, white matter, CSF
    constexpr int k = 9;
    std::vector<double> coefficients[2];
    std::vector<float> outputs[2];
    const int32_t types[2] = {DT_INT16_CODE, DT_FLOAT32_CODE};
    for (int run = 0; run < 2; ++run) {
        // Each run works on its own copy, because the calls write mean signals into the records
        // and the second run must start from the same input as the first.
        std::vector<MOTIONPAR> records = motion;
        REGRESSPAR* par = nullptr;
        for (int t = 0; t < nt; ++t) {
            ImagePtr volume = volumeAt(t, types[run]);
            processing.ObtainRegressCoefNew(&info, volume.get(), mask.get(), wm.get(), csf.get(), t, nt,
                                            records.data(), &par);
        }
        ASSERT_NE(par, nullptr);
        // Flattened to k + 1 = 10 values per voxel, so that two whole runs can be compared as
        // vectors and the checks below can index by v * (k + 1) + i.
        for (int v = 0; v < voxels; ++v)
            coefficients[run].insert(coefficients[run].end(), par[v].dbCoef, par[v].dbCoef + k + 1);
        for (int t = 0; t < nt; ++t) {
            ImagePtr volume = volumeAt(t, types[run]);
            nifti_image* out =
                processing.RegressOutCovNew(&info, volume.get(), mask.get(), wm.get(), csf.get(), t, records.data(), par);
            ASSERT_NE(out, nullptr);
            const float* values = static_cast<const float*>(out->data);
            outputs[run].insert(outputs[run].end(), values, values + voxels);
        }
        processing.RegressUninitialize();
    }
    // Index 0 is the int16 run and index 1 the float32 run. Exact equality means both passes must
    // add up the same terms with the same rounding; changing the order of summation in just one of
    // them can break this.
    EXPECT_EQ(coefficients[0], coefficients[1]);
    EXPECT_EQ(outputs[0], outputs[1]);
    // The fit did fit: inside voxels have slopes, outside ones none and a zero output.
    int fitted = 0;
    for (int v = 0; v < voxels; ++v) {
        const bool inside = Voxels<uint8_t>(mask)[v] != 0;
        // Offset 1 is the slope of the first motion parameter. The intercept at offset 0 would say
        // less, since it can be nonzero without any regressor having been fitted.
        if (inside) fitted += coefficients[0][static_cast<size_t>(v) * (k + 1) + 1] != 0.0;
        else {
            EXPECT_EQ(coefficients[0][static_cast<size_t>(v) * (k + 1) + 1], 0.0) << v;
            EXPECT_EQ(outputs[0][static_cast<size_t>(nt - 1) * voxels + v], 0.0f) << v;
        }
    }
    // Of the 1028 inside voxels more than 1000 must have a nonzero slope, so two equal but empty
    // results cannot pass.
    EXPECT_GT(fitted, 1000);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(CovariateRegression, VolumesThatCannotBeReadGiveAMessageAndNoImage) {
    REGRESSPAR* par = FitSeries();
    // RegressOutCov refuses a float32 volume, although the fit accepts one and RegressOutCovNew
    // removes from one. The maps and mask here are good, so the datatype alone causes the refusal.
    ImagePtr floatVolume = subject.Volume(0, DT_FLOAT32_CODE);
    EXPECT_EQ(processing.RegressOutCov(floatVolume.get(), subject.mask.get(), subject.wm.get(), subject.csf.get(), 0,
                                       subject.motion.data(), par),
              nullptr);
    ASSERT_EQ(sink.messages.size(), 1u);

    // An RGB volume (no plain numbers; every integer and float type is read), a float32 mask, a CSF
    // map of RGB, a white-matter map on another grid, a short mask: each refused with a message that
    // names what is wrong, nothing read past a buffer.
    ImagePtr bytes = MakeImage(6, 6, 4, 1, DT_RGB24_CODE);
    ImagePtr floatMask = MakeImage(6, 6, 4, 1, DT_FLOAT32_CODE);
    // Half the slices, 72 voxels instead of 144: reading it over the volume's grid would run past
    // its end.
    ImagePtr smallMask = MakeImage(6, 6, 2, 1, DT_UINT8_CODE);
    ImagePtr rgbCsf = MakeImage(6, 6, 4, 1, DT_RGB24_CODE);
    // It has the same number of voxels as the volume, 4 * 6 * 6 = 6 * 6 * 4 = 144, so only a
    // comparison of the single dimensions can tell the grids apart.
    ImagePtr otherGridWm = MakeImage(4, 6, 6, 1, DT_FLOAT32_CODE);
    ImagePtr volume = subject.Volume(0);
    // Cleared so that the indices below follow the order of the next five calls: volume, mask,
    // CSF, white matter, short mask.
    sink.messages.clear();
    REGINFO all{1, 1, 1, 1, 0};
    EXPECT_EQ(processing.RegressOutCovNew(&all, bytes.get(), subject.mask.get(), subject.wm.get(), subject.csf.get(), 0,
                                          subject.motion.data(), par),
              nullptr);
    EXPECT_EQ(processing.RegressOutCov(volume.get(), floatMask.get(), subject.wm.get(), subject.csf.get(), 0,
                                       subject.motion.data(), par),
              nullptr);
    EXPECT_EQ(processing.RegressOutCov(volume.get(), subject.mask.get(), subject.wm.get(), rgbCsf.get(), 0,
                                       subject.motion.data(), par),
              nullptr);
    EXPECT_EQ(processing.RegressOutCovNew(&all, volume.get(), subject.mask.get(), otherGridWm.get(), subject.csf.get(),
                                          0, subject.motion.data(), par),
              nullptr);
    EXPECT_EQ(processing.RegressOutCov(volume.get(), smallMask.get(), subject.wm.get(), subject.csf.get(), 0,
                                       subject.motion.data(), par),
              nullptr);
    // One message for each refusal, neither none nor several. The exact texts at 2 and 3 also rely
    // on this count.
    ASSERT_EQ(sink.messages.size(), 5u);
    EXPECT_EQ(sink.messages[2],
              "The CSF map holds no numbers (integer or float): it is rgb24; the volume was not used.");
    EXPECT_EQ(sink.messages[3], "The white-matter map is not on the volume's grid; the volume was not used.");
}

// float32 tissue maps may hold negative values (a segmentation's noise): a mask voxel with a negative
// white-matter or CSF value is outside, left out of the mean signals and the fit and written as 0,
// as numpy's reference does with the same rule.
TEST_F(CovariateRegression, NegativeTissueValuesPutTheirVoxelsOutside) {
    for (int v = 0; v < kVoxels; ++v) {
        // The target stays inside so that its known relation to the global signal is not lost.
        if (v == subject.target) continue;
        // The two patterns overlap, for example at voxel 59 (59 % 7 = 3 and 59 % 11 = 4), which
        // covers a voxel that is negative in both maps.
        if (v % 7 == 3) Voxels<float>(subject.wm)[v] = -0.25f;
        if (v % 11 == 4) Voxels<float>(subject.csf)[v] = -1.0f;
    }
    // Must come after the maps are changed, since the reference reads them from the subject.
    const std::vector<double> reference = ReferenceFit(subject, "m0, m1, m2, m3, m4, m5, g, w, c");
    REGRESSPAR* par = FitSeries();
    ASSERT_NE(par, nullptr);
    int outside = 0;
    for (int v = 0; v < kVoxels; ++v) {
        const bool inMask = Voxels<uint8_t>(subject.mask)[v] != 0;
        // Counts voxels that are outside only because of a negative value; those the mask already
        // excludes prove nothing. A voxel negative in both maps counts once.
        if (inMask && (v % 7 == 3 || v % 11 == 4) && v != subject.target) ++outside;
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR(par[v].dbCoef[i], reference[v * 10 + i], 1e-6 * std::max(1.0, std::fabs(reference[v * 10 + i])))
                << v << " " << i;
    }
    ASSERT_GT(outside, 10);
    for (int t = 0; t < kNt; ++t) {
        ImagePtr volume = subject.Volume(t);
        nifti_image* out = processing.RegressOutCov(volume.get(), subject.mask.get(), subject.wm.get(),
                                                    subject.csf.get(), t, subject.motion.data(), par);
        ASSERT_NE(out, nullptr);
        const float* values = static_cast<const float*>(out->data);
        for (int v = 0; v < kVoxels; ++v)
            ASSERT_NEAR(values[v], reference[kVoxels * 10 + t * kVoxels + v], 2e-3) << t << " " << v;
    }
    EXPECT_TRUE(sink.messages.empty());
    processing.RegressUninitialize();
}

// The fit keeps an int16 series as int16 and any other as float; a float32 volume after int16 ones
// turns what was kept into floats. The same numbers in any of these forms give the same
// coefficients, bit for bit, and they are numpy's.
TEST_F(CovariateRegression, Int16Float32AndMixedSeriesGiveTheSameCoefficients) {
    const std::vector<double> reference = ReferenceFit(subject, "m0, m1, m2, m3, m4, m5, g, w, c");
    const struct {
        const char* name;
        int firstFloatVolume;  // volumes from this one on are float32
    } cases[] = {{"int16", kNt}, {"float32", 0}, {"int16 then float32", kNt / 3}};
    // Holds the coefficients of the first case, the pure int16 series. The other two are compared
    // with it exactly, while the comparison with numpy needs a tolerance.
    std::vector<double> first;
    for (const auto& c : cases) {
        REGRESSPAR* par = FitSeries(c.firstFloatVolume);
        ASSERT_NE(par, nullptr) << c.name;
        std::vector<double> coefficients;
        for (int v = 0; v < kVoxels; ++v) coefficients.insert(coefficients.end(), par[v].dbCoef, par[v].dbCoef + 10);
        for (int i = 0; i < kVoxels * 10; ++i)
            ASSERT_NEAR(coefficients[i], reference[i], 1e-6 * std::max(1.0, std::fabs(reference[i]))) << c.name << " " << i;
        if (first.empty()) first = coefficients;
        EXPECT_EQ(first, coefficients) << c.name;
        processing.RegressUninitialize();
    }
    EXPECT_TRUE(sink.messages.empty());
}

// The removal may be given another mask than the fit: a voxel of its mask that the fit did not solve
// has zero coefficients and keeps its value; a voxel of the fit's mask left out of it is 0; a solved
// voxel loses its fitted regressors, whose mean signals are now those of the removal's mask.
TEST_F(CovariateRegression, ARemovalMaskOtherThanTheFitsKeepsUnsolvedVoxelsAndZeroesLeftOutOnes) {
    REGRESSPAR* par = FitSeries();
    ASSERT_NE(par, nullptr);
    // The other mask: every voxel but the first inside one.
    ImagePtr everyVoxel = MakeImage(RegressionSubject::kNx, RegressionSubject::kNy, RegressionSubject::kNz, 1,
                                    DT_UINT8_CODE, "/data/sub1/all.nii");
    int leftOut = -1;
    for (int v = 0; v < kVoxels; ++v) {
        const bool fitted = Voxels<uint8_t>(subject.mask)[v] != 0;
        // Takes the first fitted voxel that is not the target. It is chosen before the mask value
        // of the same voxel is written, so the next line already sees it and writes 0.
        if (fitted && leftOut < 0 && v != subject.target) leftOut = v;
        Voxels<uint8_t>(everyVoxel)[v] = v == leftOut ? 0 : 1;
    }
    for (int t = 0; t < kNt; ++t) {
        ImagePtr volume = subject.Volume(t);
        nifti_image* out = processing.RegressOutCov(volume.get(), everyVoxel.get(), subject.wm.get(), subject.csf.get(),
                                                    t, subject.motion.data(), par);
        ASSERT_NE(out, nullptr);
        // The global mean is that of the removal's mask, which reaches voxels the fit's did not.
        double sum = 0.0, count = 0.0;
        for (int v = 0; v < kVoxels; ++v)
            if (Voxels<uint8_t>(everyVoxel)[v] != 0) {
                sum += Voxels<int16_t>(volume)[v];
                count += 1.0;
            }
        // The removal itself writes the global mean into slot 6, replacing the one left by the
        // fit. The relative bound, 1e-6 for a mean of 1000, leaves room for a tiny term in the
        // divisor.
        ASSERT_NEAR(subject.motion[t].dbValue[6], sum / count, 1e-9 * sum / count) << t;
        const float* values = static_cast<const float*>(out->data);
        for (int v = 0; v < kVoxels; ++v) {
            const double y = Voxels<int16_t>(volume)[v];
            // This voxel was fitted and has coefficients of its own, so it has to be tested before
            // the general branch, which would expect a cleaned value instead of 0.
            if (v == leftOut) ASSERT_EQ(values[v], 0.0f) << t << " " << v;
            else if (Voxels<uint8_t>(subject.mask)[v] == 0) ASSERT_EQ(values[v], static_cast<float>(y)) << t << " " << v;
            else {
                double expected = y;
                // Coefficient m belongs to record value m - 1 because coefficient 0 is the
                // intercept, which is not subtracted. The records are read after the call, so
                // values 6 to 8 are the removal's mean signals, not the fit's.
                for (int m = 1; m <= 9; ++m) expected -= par[v].dbCoef[m] * subject.motion[t].dbValue[m - 1];
                ASSERT_NEAR(values[v], expected, 1e-3 * std::max(1.0, std::fabs(expected))) << t << " " << v;
            }
        }
    }
    processing.RegressUninitialize();
}

// The fit keeps the voxels of its first volume's mask; a later volume's mask may reach further (or
// leave voxels out). A voxel is fitted on the volumes its mask held it in, and the last volume's mask
// says which voxels are solved: numpy's least squares per voxel over its own volumes.
TEST_F(CovariateRegression, AMaskThatChangesDuringTheFitFitsEachVoxelOnItsOwnVolumes) {
    // The second half of the series has a mask with every fifth voxel added (outside before) and one
    // voxel of the first mask left out.
    ImagePtr wider = MakeImage(RegressionSubject::kNx, RegressionSubject::kNy, RegressionSubject::kNz, 1,
                               DT_UINT8_CODE, "/data/sub1/mask2.nii");
    int dropped = -1;
    for (int v = 0; v < kVoxels; ++v) {
        const bool first = Voxels<uint8_t>(subject.mask)[v] != 0;
        if (first && dropped < 0 && v != subject.target) dropped = v;
        // The dropped voxel is tested first, so it stays out even if its index is a multiple of 5.
        Voxels<uint8_t>(wider)[v] = v == dropped ? 0 : ((first || v % 5 == 0) ? 1 : 0);
    }
    // The switch falls at kNt / 2: an added voxel has only the later volumes to be fitted on, and
    // the dropped one has only the earlier ones.
    const auto maskAt = [&](int t) { return t < kNt / 2 ? subject.mask.get() : wider.get(); };
    // Everything is sent as doubles, the default type of np.fromfile, in three blocks: the values
    // (kNt * kVoxels), the mask flags (the same size) and six motion parameters per volume. The
    // script finds them at offsets 0, o and 2 * o.
    std::vector<double> input;
    for (int i = 0; i < kNt * kVoxels; ++i) input.push_back(Voxels<int16_t>(subject.series)[i]);
    for (int t = 0; t < kNt; ++t)
        for (int v = 0; v < kVoxels; ++v) input.push_back(static_cast<const uint8_t*>(maskAt(t)->data)[v] != 0 ? 1.0 : 0.0);
    for (int t = 0; t < kNt; ++t)
        for (int i = 0; i < 6; ++i) input.push_back(subject.motion[t].dbValue[i]);
    // The script solves a voxel on the rows where its mask was set, but only if the last mask
    // holds it; otherwise its coefficients stay 0. The output uses the last mask for all volumes
    // and subtracts the slopes without the intercept.
    const std::string script =
        "import sys, numpy as np\n"
        "nt, nv = " + std::to_string(kNt) + ", " + std::to_string(kVoxels) + "\n"
        "d = np.fromfile(sys.argv[1]); o = nt * nv\n"
        "y = d[:o].reshape(nt, nv); inmask = d[o:2*o].reshape(nt, nv) != 0\n"
        "X = np.column_stack([np.ones(nt), d[2*o:].reshape(nt, 6)])\n"
        "beta = np.zeros((nv, 7))\n"
        "for v in range(nv):\n"
        "    rows = inmask[:, v]\n"
        "    if inmask[-1, v]: beta[v] = np.linalg.lstsq(X[rows], y[rows, v], rcond=None)[0]\n"
        "out = np.where(inmask[-1], y - X[:, 1:] @ beta[:, 1:].T, 0)\n"
        "np.concatenate([beta.ravel(), out.ravel()]).tofile(sys.argv[2])\n";
    const std::vector<double> reference = RunPythonReference(script, input);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kVoxels * 7 + kNt * kVoxels));
    // Motion parameters do not depend on the mask. Mean signals would change with it halfway
    // through the series and mix a second effect into the comparison.
    REGINFO motionOnly{1, 0, 0, 0, 0};
    for (const int32_t datatype : {DT_INT16_CODE, DT_FLOAT32_CODE}) {
        REGRESSPAR* par = nullptr;
        for (int t = 0; t < kNt; ++t) {
            ImagePtr volume = subject.Volume(t, datatype);
            processing.ObtainRegressCoefNew(&motionOnly, volume.get(), maskAt(t), subject.wm.get(), subject.csf.get(),
                                            t, kNt, subject.motion.data(), &par);
        }
        ASSERT_NE(par, nullptr);
        int added = 0;
        for (int v = 0; v < kVoxels; ++v) {
            // Counts voxels that were outside the first mask, are inside the last one and did get
            // a slope. This shows that the fit took in voxels it had not kept from the first
            // volume.
            added += Voxels<uint8_t>(subject.mask)[v] == 0 && Voxels<uint8_t>(wider)[v] != 0 && par[v].dbCoef[1] != 0.0;
            for (int i = 0; i < 7; ++i) {
                const double expected = reference[v * 7 + i];
                ASSERT_NEAR(par[v].dbCoef[i], expected, 1e-6 * std::max(1.0, std::fabs(expected)))
                    << datatype << " " << v << " " << i;
            }
        }
        EXPECT_GT(added, 5) << datatype;
        // It has data from the first half of the series, but the last mask leaves it out, so it
        // must stay unsolved.
        EXPECT_EQ(par[dropped].dbCoef[1], 0.0) << datatype;
        for (int t = 0; t < kNt; ++t) {
            ImagePtr volume = subject.Volume(t, datatype);
            // The wider mask goes with every volume, also those fitted under the first mask, to
            // match the script's use of the last mask.
            nifti_image* out = processing.RegressOutCovNew(&motionOnly, volume.get(), wider.get(), subject.wm.get(),
                                                           subject.csf.get(), t, subject.motion.data(), par);
            ASSERT_NE(out, nullptr);
            const float* values = static_cast<const float*>(out->data);
            for (int v = 0; v < kVoxels; ++v) {
                const double expected = reference[kVoxels * 7 + t * kVoxels + v];
                ASSERT_NEAR(values[v], expected, 1e-3 * std::max(1.0, std::fabs(expected))) << t << " " << v;
            }
        }
        processing.RegressUninitialize();
    }
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(CovariateRegression, ResultsDoNotDependOnTheNumberOfThreads) {
    std::vector<float> outputs[2];
    for (int run = 0; run < 2; ++run) {
        // Set before the second run's fit, so that both its fit and its removal run under the
        // setting; the first run uses the surrounding environment.
        if (run == 1) ::setenv("VELMORAN_THREADS", "1", 1);
        REGRESSPAR* par = FitSeries();
        for (int t = 0; t < kNt; ++t) {
            ImagePtr volume = subject.Volume(t);
            const float* out = static_cast<const float*>(processing
                                                             .RegressOutCov(volume.get(), subject.mask.get(),
                                                                            subject.wm.get(), subject.csf.get(), t,
                                                                            subject.motion.data(), par)
                                                             ->data);
            // Copied volume by volume, because a later removal may write into the same output
            // image.
            outputs[run].insert(outputs[run].end(), out, out + kVoxels);
        }
        processing.RegressUninitialize();
    }
    ::unsetenv("VELMORAN_THREADS");
    // Floating-point sums depend on the order of addition, so exact equality requires that the
    // work is split and combined in the same way for any number of threads.
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(MaskMeanRemoval, PooledMeanOfThreeMasksIsTruncatedAway) {
    KVQ_fMRIProcessing processing;
    // Two volumes of four voxels. Voxel 0 lies in masks 1 and 2 (counted twice; mask 2 stores 255),
    // voxels 1 and 2 in mask 3, voxel 3 in none.
    ImagePtr series = MakeImage(4, 1, 1, 2, DT_INT16_CODE);
    ImagePtr m1 = MakeImage(4, 1, 1, 1, DT_UINT8_CODE), m2 = MakeImage(4, 1, 1, 1, DT_UINT8_CODE),
             m3 = MakeImage(4, 1, 1, 1, DT_UINT8_CODE);
    Voxels<uint8_t>(m1)[0] = 1;
    // As a weight, 255 would give volume 1 a mean of (10 + 2550 + 0 + 0) / 258 = 9.92, and voxel 0
    // would become 0 instead of 5.
    Voxels<uint8_t>(m2)[0] = 255;
    Voxels<uint8_t>(m3)[1] = 1;
    Voxels<uint8_t>(m3)[2] = 1;
    // Pooled means: volume 0 (2 + 2 + 4 + 2) / 4 = 2.5, volume 1 (10 + 10 + 0 + 0) / 4 = 5.
    const int16_t values[8] = {2, 4, 2, 10, 10, 0, 0, 1};
    std::memcpy(series->data, values, sizeof values);
    // The series is changed in place and the same pointer comes back, so the result is read from
    // series itself.
    ASSERT_EQ(processing.RegressOutCovariate(m1.get(), m2.get(), m3.get(), series.get()), series.get());
    // The divisor carries + 1e-8, so the means are a hair below 2.5 and 5; truncated toward zero:
    // 2 - 2.5 -> 0, 4 - 2.5 -> 1, 10 - 2.5 -> 7, 0 - 5 -> -4, 1 - 5 -> -3.
    const int16_t expected[8] = {0, 1, 0, 7, 5, -4, -4, -3};
    // The mean is also taken off voxel 3, which lies in no mask: the masks choose what is
    // averaged, not what is corrected. The -4 for 0 - 5 needs double precision, as 4 + 1e-8 rounds
    // to 4 in float32 and the result would be -5.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Voxels<int16_t>(series)[i], expected[i]) << i;

    ImagePtr floats = MakeImage(4, 1, 1, 2, DT_FLOAT32_CODE);
    // Only the refusal is checked: a float32 series gives null instead of a corrected image.
    EXPECT_EQ(processing.RegressOutCovariate(m1.get(), m2.get(), m3.get(), floats.get()), nullptr);
}

TEST_F(CovariateRegression, PreviousOutputHandedBackGivesWhatACopyOfItGives) {
    REGINFO info{1, 1, 1, 1, 0};
    REGRESSPAR* par = nullptr;
    for (int t = 0; t < kNt; ++t) {
        ImagePtr volume = subject.Volume(t);
        processing.ObtainRegressCoefNew(&info, volume.get(), subject.mask.get(), subject.wm.get(), subject.csf.get(), t,
                                        kNt, subject.motion.data(), &par);
    }
    ImagePtr volume = subject.Volume(3);
    nifti_image* first = processing.RegressOutCovNew(&info, volume.get(), subject.mask.get(), subject.wm.get(),
                                                     subject.csf.get(), 3, subject.motion.data(), par);
    ASSERT_NE(first, nullptr);
    nifti_image* copy = nullptr;
    // The copy has to be made before the next removal, which may write its result into the image
    // first points to.
    ImagePtr firstCopy(FullCopyInto(copy, first));

    // The output handed back, then a copy of it, through volume 5's regressors. Slot 9 (float32 maps)
    // keeps the last inside voxel's input value, which the handed-back call must read before writing.
    nifti_image* handedBack = processing.RegressOutCovNew(&info, first, subject.mask.get(), subject.wm.get(),
                                                          subject.csf.get(), 5, subject.motion.data(), par);
    ASSERT_NE(handedBack, nullptr);
    // Saved before the call on the copy, which may reuse the output image; otherwise the
    // comparison below could compare a buffer with itself.
    const std::vector<float> handedBackValues(static_cast<float*>(handedBack->data),
                                              static_cast<float*>(handedBack->data) + kVoxels);
    // Saved for the same reason: the next call also works on record 5 and writes this slot again.
    const double handedBackSlot = subject.motion[5].dbValue[9];
    nifti_image* fromCopy = processing.RegressOutCovNew(&info, firstCopy.get(), subject.mask.get(), subject.wm.get(),
                                                        subject.csf.get(), 5, subject.motion.data(), par);
    ASSERT_NE(fromCopy, nullptr);
    // Exact equality per voxel shows that no input value was overwritten before it was used,
    // neither for the mean signals nor for the subtraction.
    for (int v = 0; v < kVoxels; ++v) EXPECT_EQ(handedBackValues[v], static_cast<float*>(fromCopy->data)[v]) << v;
    EXPECT_EQ(handedBackSlot, subject.motion[5].dbValue[9]);
    EXPECT_TRUE(sink.messages.empty());
}
