/*
 * Fits a cubic trend per voxel over a 4D series and takes it out again one volume at a time,
 * checking each step against hand-worked numbers or numpy. ObtainDetrendInfo writes four
 * coefficients c0 to c3 per voxel; Detrend and Detrendfloat then subtract c1 t + c2 t^2 + c3 t^3
 * for the volume index t they are given, so the level c0 stays in the output. Several tests skip
 * the fit and set c1 by hand, which makes the expected output plain arithmetic. The tests never
 * free the returned records or images, and they read an image before the next call on the same
 * object.
 */
#include "QZ_fMRIProcessing.h"
#include "support/python_reference.h"
#include "velmoran_common/message_sink.h"
#include "support/test_images.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <random>
#include <vector>

namespace {
// Volume t of a 4D int16 series as a 3D image (a copy, as the job reads it from its file).
ImagePtr VolumeOf(const nifti_image* series, int t, const std::string& path = "/data/sub1/vol.nii") {
    // Only the dimensions and voxels come from the series; its scale and transform are not carried
    // over. The copy counts 2 bytes per voxel, so the series must be int16 and t must lie in 0 to
    // nt - 1.
    ImagePtr volume = MakeImage(series->nx, series->ny, series->nz, 1, DT_INT16_CODE, path);
    const int64_t voxels = volume->nvox;
    // Volumes lie one after another: with 2 voxels, volume 3 starts at element 6.
    std::memcpy(volume->data, static_cast<const int16_t*>(series->data) + t * voxels, static_cast<size_t>(voxels * 2));
    return volume;
}
}  // namespace

TEST(Detrend, LinearSeriesKeepsItsLevelAndCubicDetrendsToZero) {
    KVQ_fMRIProcessing processing;
    // Voxel 0: 5 + 2t over 230 volumes. Voxel 1: t^3 over the first 32 volumes is too large for
    // int16 beyond that, so the cubic lives in a series of its own below.
    const int nt = 230;
    ImagePtr series = MakeImage(2, 1, 1, nt, DT_INT16_CODE);
    for (int t = 0; t < nt; ++t) {
        Voxels<int16_t>(series)[t * 2] = static_cast<int16_t>(5 + 2 * t);
        Voxels<int16_t>(series)[t * 2 + 1] = 77;
    }
    short* trendBuf = nullptr;
    LINEARTRENDPAR* trends = nullptr;
    ASSERT_EQ(processing.ObtainDetrendInfo(series.get(), &trendBuf, &trends), 1);
    ASSERT_NE(trendBuf, nullptr);
    // The bounds tighten with the power because an error in a coefficient grows with t^k: at t =
    // 229 they allow about 0.002 from c1, 0.05 from c2 and 0.12 from c3. Together that stays below
    // half a unit, so the rounded volumes further down can be compared exactly.
    EXPECT_NEAR(trends[0].fCoef[0], 5.0f, 1e-3);
    EXPECT_NEAR(trends[0].fCoef[1], 2.0f, 1e-5);
    EXPECT_NEAR(trends[0].fCoef[2], 0.0f, 1e-6);
    EXPECT_NEAR(trends[0].fCoef[3], 0.0f, 1e-8);
    for (int t = 0; t < nt; ++t) {
        ImagePtr volume = VolumeOf(series.get(), t);
        nifti_image* out = processing.Detrend(volume.get(), t, trends);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(static_cast<int16_t*>(out->data)[0], 5) << t;
        ASSERT_EQ(static_cast<int16_t*>(out->data)[1], 77) << t;
    }

    // 31^3 = 29791 still fits int16, while 32^3 = 32768 does not.
    const int ntCubic = 32;
    ImagePtr cubic = MakeImage(1, 1, 1, ntCubic, DT_INT16_CODE);
    for (int t = 0; t < ntCubic; ++t) Voxels<int16_t>(cubic)[t] = static_cast<int16_t>(t * t * t);
    ASSERT_EQ(processing.ObtainDetrendInfo(cubic.get(), &trendBuf, &trends), 1);
    EXPECT_NEAR(trends[0].fCoef[3], 1.0f, 1e-5);
    for (int t = 0; t < ntCubic; ++t) {
        ImagePtr volume = VolumeOf(cubic.get(), t);
        // The cubic has c0 = 0, so nothing is left. Rounding to int16 hides small errors, which is
        // why the float output gets a tolerance.
        ASSERT_EQ(static_cast<int16_t*>(processing.Detrend(volume.get(), t, trends)->data)[0], 0) << t;
        // The float variant removes the same trend.
        EXPECT_NEAR(static_cast<float*>(processing.Detrendfloat(volume.get(), t, trends)->data)[0], 0.0f, 2e-2) << t;
    }
}

TEST(Detrend, CoefficientsMatchNumpyPolyfit) {
    const int nx = 4, ny = 3, nz = 2, nt = 230, voxels = nx * ny * nz;
    ImagePtr series = MakeImage(nx, ny, nz, nt, DT_INT16_CODE);
    std::mt19937 rng(17);
    std::normal_distribution<double> noise(0.0, 30.0);
    std::vector<double> input;
    for (int t = 0; t < nt; ++t)
        for (int v = 0; v < voxels; ++v) {
            const double drift = 1000 + 10 * v + 0.8 * t - 0.004 * t * t + 1e-5 * t * t * t;
            const int16_t y = static_cast<int16_t>(std::lround(drift + noise(rng)));
            Voxels<int16_t>(series)[t * voxels + v] = y;
            // Numpy gets the rounded value, not the drift, so both fits see the same data and the
            // tolerance needs no allowance for noise.
            input.push_back(y);
        }
    // polyfit returns the highest power first, hence the reversal; the transpose then puts the
    // four coefficients of one voxel next to each other, so c2 of voxel 5 is reference[22].
    const std::string script =
        "import sys, numpy as np\n"
        "y = np.fromfile(sys.argv[1]).reshape(230, -1)\n"
        "c = np.polyfit(np.arange(230.0), y, 3)[::-1]\n"  // rows c0..c3
        "c.T.astype(np.float64).tofile(sys.argv[2])\n";
    const std::vector<double> reference = RunPythonReference(script, input);
    ASSERT_EQ(reference.size(), static_cast<size_t>(voxels) * 4);
    QZ_fMRIProcessing q;
    LINEARTRENDPAR* trends = nullptr;
    ASSERT_EQ(q.ObtainDetrendInfo(series.get(), nullptr, &trends), 1);
    for (int v = 0; v < voxels; ++v)
        for (int k = 0; k < 4; ++k) {
            const double expected = reference[v * 4 + k];
            // The relative part suits c0, near 1000. c3 is on the order of 1e-5, where it would
            // allow only about 1e-11, so the fixed 1e-9 takes over.
            EXPECT_NEAR(trends[v].fCoef[k], expected, 1e-6 * std::fabs(expected) + 1e-9) << v << " c" << k;
        }
}

TEST(Detrend, RoundsHalvesAwayFromZero) {
    KVQ_fMRIProcessing processing;
    ImagePtr volume = MakeImage(4, 1, 1, 1, DT_INT16_CODE);  // all zero, t = 1: output = -c1
    LINEARTRENDPAR trends[4];
    const float slopes[4] = {-2.5f, 2.5f, -0.4f, 0.4f};
    // The outputs before rounding are 2.5, -2.5, 0.4 and -0.4. Rounding halves to even would give
    // 2 and -2 for the first two.
    const int16_t expected[4] = {3, -3, 0, 0};
    for (int v = 0; v < 4; ++v) trends[v].fCoef[1] = slopes[v];
    nifti_image* out = processing.Detrend(volume.get(), 1, trends);
    ASSERT_NE(out, nullptr);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(static_cast<int16_t*>(out->data)[v], expected[v]) << v;
}

TEST(Detrend, RoundsHalvesAwayFromZeroToInt16AndTurnsNaNIntoZero) {
    // An all-zero volume at t = 1: the output is -c1, rounded half away from zero; every value fits
    // int16, so the output is stored unscaled.
    struct Case {
        float slope;
        int16_t expected;
    };
    // The cases sit on both sides of a rounding step at the ends of the range: 32766.5 goes up to
    // 32767, 32766.4 down to 32766, and -32767.5 goes to -32768, the lowest value int16 has.
    const Case cases[] = {{-0.5f, 1},         {0.5f, -1},          {-32766.5f, 32767}, {-32766.4f, 32766},
                          {32767.5f, -32768}, {32767.4f, -32767}, {std::nanf(""), 0}};
    const int n = static_cast<int>(std::size(cases));
    KVQ_fMRIProcessing processing;
    ImagePtr volume = MakeImage(n, 1, 1, 1, DT_INT16_CODE);
    std::vector<LINEARTRENDPAR> trends(n);
    for (int v = 0; v < n; ++v) trends[v].fCoef[1] = cases[v].slope;
    nifti_image* out = processing.Detrend(volume.get(), 1, trends.data());
    ASSERT_NE(out, nullptr);
    for (int v = 0; v < n; ++v) EXPECT_EQ(static_cast<int16_t*>(out->data)[v], cases[v].expected) << cases[v].slope;
    EXPECT_TRUE(IsUnscaled(ScalingOf(*out)));
}

TEST(Detrend, AnInt16OutputBeyondInt16IsStoredWithAScaleOfItsOwnNotClipped) {
    // Outputs -c1 of 40000, -32768.5 and -0.5: int16 cannot hold them unscaled, so the volume gets
    // slope max |v| / 32767 (as a float), intercept 0, and every value reads back within half a step.
    // An infinite value has no finite stored number: it saturates.
    const float slopes[] = {-40000.0f, 32768.5f, 0.5f, -INFINITY, INFINITY};
    const int n = static_cast<int>(std::size(slopes));
    KVQ_fMRIProcessing processing;
    ImagePtr volume = MakeImage(n, 1, 1, 1, DT_INT16_CODE);
    std::vector<LINEARTRENDPAR> trends(n);
    for (int v = 0; v < n; ++v) trends[v].fCoef[1] = slopes[v];
    nifti_image* out = processing.Detrend(volume.get(), 1, trends.data());
    ASSERT_NE(out, nullptr);
    // The largest finite output, 40000, sets the step of about 1.2207; the infinities take no part
    // in the maximum. The division is done in double and narrowed once, because the comparison
    // with scl_slope is exact.
    const float step = static_cast<float>(40000.0 / 32767.0);
    EXPECT_EQ(step, out->scl_slope);
    EXPECT_EQ(0.0f, out->scl_inter);
    const int16_t* stored = static_cast<const int16_t*>(out->data);
    // -32768.5 is stored as -26843 and reads back as about -32768.3; -0.5 is stored as 0, still
    // within the half step of 0.61. The infinite values are left out, since they cannot be read
    // back.
    for (int v = 0; v < 3; ++v)
        EXPECT_NEAR(stored[v] * static_cast<double>(step), -static_cast<double>(slopes[v]), step / 2) << slopes[v];
    EXPECT_EQ(32767, stored[3]);
    EXPECT_EQ(-32768, stored[4]);
}

TEST(Detrend, ReadsTheVolumesValuesAndKeepsItsScaleWhereItHoldsTheOutput) {
    // Stored 10 at slope 0.5 and intercept 100 is the value 105; with c1 = 2 at t = 1 the output is
    // 103, stored (103 - 100) / 0.5 = 6 under the volume's own scaling.
    KVQ_fMRIProcessing processing;
    ImagePtr volume = MakeImage(1, 1, 1, 1, DT_INT16_CODE);
    Voxels<int16_t>(volume)[0] = 10;
    volume->scl_slope = 0.5f;
    volume->scl_inter = 100.0f;
    LINEARTRENDPAR trend{};
    trend.fCoef[1] = 2.0f;
    nifti_image* out = processing.Detrend(volume.get(), 1, &trend);
    ASSERT_NE(out, nullptr);
    // Subtracting from the stored number instead would leave 8, which reads as 104, not 103.
    EXPECT_EQ(6, static_cast<int16_t*>(out->data)[0]);
    EXPECT_EQ(0.5f, out->scl_slope);
    EXPECT_EQ(100.0f, out->scl_inter);
    // The float output holds the value itself, unscaled.
    out = processing.Detrendfloat(volume.get(), 1, &trend);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(103.0f, static_cast<float*>(out->data)[0]);
    EXPECT_TRUE(IsUnscaled(ScalingOf(*out)));
}

TEST(Detrend, ResultsDoNotDependOnTheNumberOfThreads) {
    // More voxels than one chunk of the fit or of a volume's removal holds.
    const int nx = 64, ny = 64, nz = 10, nt = 12, voxels = nx * ny * nz;
    ImagePtr series = MakeImage(nx, ny, nz, nt, DT_INT16_CODE);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> value(-3000, 3000);
    for (int64_t i = 0; i < static_cast<int64_t>(voxels) * nt; ++i)
        Voxels<int16_t>(series)[i] = static_cast<int16_t>(value(rng));
    std::vector<float> coefficients[2];
    std::vector<int16_t> outputs[2];
    // Run 0 takes the thread count from the environment as it stands, and run 1 is held to one
    // thread. The variable is set before the object is made, so the whole of run 1 works under it.
    for (int run = 0; run < 2; ++run) {
        if (run == 1) ::setenv("VELMORAN_THREADS", "1", 1);
        KVQ_fMRIProcessing processing;
        LINEARTRENDPAR* trends = nullptr;
        ASSERT_EQ(processing.ObtainDetrendInfo(series.get(), nullptr, &trends), 1);
        for (int v = 0; v < voxels; ++v) coefficients[run].insert(coefficients[run].end(), trends[v].fCoef, trends[v].fCoef + 4);
        for (int t = 0; t < nt; ++t) {
            ImagePtr volume = VolumeOf(series.get(), t);
            const nifti_image* out = processing.Detrend(volume.get(), t, trends);
            ASSERT_NE(out, nullptr);
            const int16_t* values = static_cast<const int16_t*>(out->data);
            outputs[run].insert(outputs[run].end(), values, values + voxels);
        }
    }
    ::unsetenv("VELMORAN_THREADS");
    // Equality is exact, with no tolerance, so splitting the work differently may not change even
    // the rounding of a sum.
    EXPECT_EQ(coefficients[0], coefficients[1]);
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(Detrend, TwoVolumesGiveZeroCoefficients) {
    QZ_fMRIProcessing q;
    ImagePtr series = MakeImage(1, 1, 1, 2, DT_INT16_CODE);
    Voxels<int16_t>(series)[0] = 3;
    Voxels<int16_t>(series)[1] = 9;
    LINEARTRENDPAR* trends = nullptr;
    ASSERT_EQ(q.ObtainDetrendInfo(series.get(), nullptr, &trends), 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(trends[0].fCoef[k], 0.0f);
}

TEST(Detrend, OutputNamesTakeDAfterTheLastSeparator) {
    KVQ_fMRIProcessing processing;
    LINEARTRENDPAR trend[1];
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {{"C:\\data\\sub1\\vol_0005.nii", "C:\\data\\sub1\\Dvol_0005.nii"},
                          {"/data/sub1/vol_0005.nii", "/data/sub1/Dvol_0005.nii"},
                          {"vol_0005.nii", "Dvol_0005.nii"}};
    for (const Case& c : cases) {
        ImagePtr volume = MakeImage(1, 1, 1, 1, DT_INT16_CODE, c.path);
        nifti_image* out = processing.Detrend(volume.get(), 0, trend);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(NameText(out->fname, out->fname_len), c.expected);
        EXPECT_EQ(NameText(out->iname, out->iname_len), c.expected);
        EXPECT_EQ(out->iname_len, volume->iname_len + 1);
    }
    // A header-and-image pair keeps its two names.
    ImagePtr pair = MakeImage(1, 1, 1, 1, DT_INT16_CODE);
    pair->nifti_type = 2;
    // In the single-file cases above both fields held one path; here header and image differ, so
    // each name has to be built from its own source.
    SetNiftiNames(pair.get(), u"/d/s/a.hdr", u"/d/s/a.img");
    nifti_image* out = processing.Detrend(pair.get(), 0, trend);
    EXPECT_EQ(NameText(out->fname, out->fname_len), "/d/s/Da.hdr");
    EXPECT_EQ(NameText(out->iname, out->iname_len), "/d/s/Da.img");
}

TEST(Detrend, PreviousOutputHandedBackIsReadBeforeItsVoxelsAreRemade) {
    // c1 = 3 at t = 2 takes 6 from each voxel: (100, 50) -> (94, 44), handed back -> (88, 38).
    KVQ_fMRIProcessing processing;
    LINEARTRENDPAR trend[2] = {};
    trend[0].fCoef[1] = trend[1].fCoef[1] = 3.0f;
    ImagePtr volume = MakeImage(2, 1, 1, 1, DT_INT16_CODE);
    Voxels<int16_t>(volume)[0] = 100;
    Voxels<int16_t>(volume)[1] = 50;
    nifti_image* first = processing.Detrend(volume.get(), 2, trend);
    ASSERT_NE(first, nullptr);
    // The input here is the object's own earlier output. If its voxels were cleared for the new
    // result before being read, 94 would be lost and the output would be 0 - 6 = -6.
    nifti_image* second = processing.Detrend(first, 2, trend);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(static_cast<int16_t*>(second->data)[0], 88);
    EXPECT_EQ(static_cast<int16_t*>(second->data)[1], 38);
    EXPECT_EQ(NameText(second->iname, second->iname_len), "/data/sub1/DDvol.nii");
}

TEST(Detrend, AVolumeOfAnotherTypeGivesNullNotThePreviousImage) {
    KVQ_fMRIProcessing processing;
    RecordingSink sink;
    processing.SetMessageSink(&sink);
    LINEARTRENDPAR trend[1];
    ImagePtr good = MakeImage(1, 1, 1, 1, DT_INT16_CODE);
    ASSERT_NE(processing.Detrend(good.get(), 0, trend), nullptr);
    ImagePtr bytes = MakeImage(1, 1, 1, 1, DT_UINT8_CODE);
    // Null tells the caller that nothing was made; returning the image kept from the good call
    // would pass old data off as this volume's result.
    EXPECT_EQ(processing.Detrend(bytes.get(), 0, trend), nullptr);
    EXPECT_EQ(processing.ObtainDetrendInfo(bytes.get(), nullptr, nullptr), 0);
    EXPECT_EQ(sink.messages.size(), 2u);
}

TEST(Detrend, LargerSecondSubjectAfterASmallerFirst) {
    KVQ_fMRIProcessing processing;
    LINEARTRENDPAR* trends = nullptr;
    ImagePtr small = MakeImage(4, 4, 2, 20, DT_INT16_CODE);
    ASSERT_EQ(processing.ObtainDetrendInfo(small.get(), nullptr, &trends), 1);
    // The first series has 32 voxels and 20 volumes, this one 360 and 40, so storage sized for the
    // first is too small in both directions.
    ImagePtr large = MakeImage(9, 8, 5, 40, DT_INT16_CODE);
    for (int i = 0; i < large->nvox; ++i) Voxels<int16_t>(large)[i] = static_cast<int16_t>(i % 1000);
    ASSERT_EQ(processing.ObtainDetrendInfo(large.get(), nullptr, &trends), 1);
    ImagePtr volume = VolumeOf(large.get(), 39);
    nifti_image* out = processing.Detrend(volume.get(), 39, trends);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->nvox, 360);
}

TEST(Detrend, ASeriesWithoutVoxelsIsRefusedWithAMessage) {
    ImagePtr noVoxels = MakeImage(4, 0, 2, 10, DT_INT16_CODE);
    ImagePtr noBlock = MakeImage(2, 2, 2, 10, DT_INT16_CODE);
    // Clearing the pointer after the free turns this into an image with dimensions but no data,
    // and leaves no dangling pointer for its owner.
    std::free(noBlock->data);
    noBlock->data = nullptr;
    const std::string empty = "The series to detrend holds no voxels, or fewer than its dimensions say; no trend was "
                              "fitted.";
    const std::string none = "No series was given to detrend; no trend was fitted.";
    // An image without a data block is reported like a missing series; only the one with a zero
    // dimension gets the other text.
    const std::pair<nifti_image*, std::string> cases[] = {
        {noVoxels.get(), empty}, {noBlock.get(), none}, {nullptr, none}};
    for (const auto& [series, message] : cases) {
        KVQ_fMRIProcessing processing;
        RecordingSink sink;
        processing.SetMessageSink(&sink);
        LINEARTRENDPAR* trends = nullptr;
        EXPECT_EQ(processing.ObtainDetrendInfo(series, nullptr, &trends), 0);
        EXPECT_EQ(trends, nullptr);
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0], message);
    }
}

TEST(Detrend, AFloatSeriesIsFittedAndItsVolumesDetrendedInEitherOutputType) {
    KVQ_fMRIProcessing processing;
    // 0.5 + 0.25 t - 0.125 t^2 + 0.0625 t^3 in float32: beyond int16 precision, exact in float.
    const int nt = 24;
    ImagePtr series = MakeImage(1, 1, 1, nt, DT_FLOAT32_CODE);
    // Every term is a multiple of 1/16 and the largest value is 700.5625 at t = 23, so float32
    // holds the series without rounding.
    for (int t = 0; t < nt; ++t) Voxels<float>(series)[t] = 0.5f + 0.25f * t - 0.125f * t * t + 0.0625f * t * t * t;
    LINEARTRENDPAR* trends = nullptr;
    ASSERT_EQ(processing.ObtainDetrendInfo(series.get(), nullptr, &trends), 1);
    EXPECT_NEAR(trends[0].fCoef[3], 0.0625f, 1e-6);
    for (int t = 0; t < nt; ++t) {
        ImagePtr volume = MakeImage(1, 1, 1, 1, DT_FLOAT32_CODE, "/data/sub1/vol.nii");
        Voxels<float>(volume)[0] = Voxels<float>(series)[t];
        nifti_image* floats = processing.Detrendfloat(volume.get(), t, trends);
        ASSERT_NE(floats, nullptr);
        EXPECT_EQ(floats->datatype, DT_FLOAT32_CODE);
        EXPECT_NEAR(static_cast<float*>(floats->data)[0], 0.5f, 1e-3) << t;
        nifti_image* shorts = processing.Detrend(volume.get(), t, trends);
        ASSERT_NE(shorts, nullptr);
        EXPECT_EQ(shorts->datatype, DT_INT16_CODE);
        EXPECT_EQ(shorts->nbyper, 2);
        EXPECT_EQ(static_cast<int16_t*>(shorts->data)[0], 1) << t;  // 0.5 rounded half away from zero
    }
}

TEST(Detrend, TheObjectsOwnFitGivesWhatACopyOfItsRecordsGives) {
    // The object's own records are read from the coefficient rows its fit wrote beside them; a copy
    // of the records is read record by record. Both outputs, a voxel count off the vector widths,
    // and trends steep enough to saturate.
    constexpr int nx = 37, ny = 5, nz = 3, nt = 12, voxels = nx * ny * nz;
    ImagePtr series = MakeImage(nx, ny, nz, nt, DT_INT16_CODE);
    std::mt19937 gen(23);
    std::uniform_int_distribution<int> value(-3000, 3000);
    int16_t* data = static_cast<int16_t*>(series->data);
    // Every eleventh voxel swings between the int16 limits from volume to volume; the others carry
    // a curve of 40 t^2, at most 3000 + 40 * 121 = 7840, which fits.
    for (int t = 0; t < nt; ++t)
        for (int v = 0; v < voxels; ++v)
            data[t * voxels + v] = static_cast<int16_t>(v % 11 == 0 ? (t % 2 ? 32767 : -32768) : value(gen) + 40 * t * t);
    KVQ_fMRIProcessing processing;
    LINEARTRENDPAR* own = nullptr;
    ASSERT_EQ(1, processing.ObtainDetrendInfo(series.get(), nullptr, &own));
    ASSERT_NE(own, nullptr);
    // The copy has the same numbers at another address, so the object cannot take it for its own
    // records.
    const std::vector<LINEARTRENDPAR> copy(own, own + voxels);
    for (int t = 0; t < nt; ++t) {
        ImagePtr volume = VolumeOf(series.get(), t);
        for (bool floatOutput : {false, true}) {
            SCOPED_TRACE(testing::Message() << "t " << t << (floatOutput ? " float" : " int16"));
            // The bytes are copied out before the next call. The check is EXPECT_NE because
            // ASSERT_NE returns without a value and cannot stand in a lambda that returns one.
            const auto detrend = [&](LINEARTRENDPAR* trend) {
                nifti_image* out = floatOutput ? processing.Detrendfloat(volume.get(), t, trend)
                                               : processing.Detrend(volume.get(), t, trend);
                EXPECT_NE(out, nullptr);
                const char* bytes = out ? static_cast<const char*>(out->data) : nullptr;
                return out ? std::vector<char>(bytes, bytes + voxels * out->nbyper) : std::vector<char>();
            };
            const std::vector<char> fromRows = detrend(own);
            const std::vector<char> fromRecords = detrend(const_cast<LINEARTRENDPAR*>(copy.data()));
            EXPECT_EQ(fromRows, fromRecords);
        }
    }
    // If every coefficient were 0, both paths would agree without showing anything; voxel 1 is off
    // the multiples of 11 and so has real curvature.
    EXPECT_NE(0.0f, copy[1].fCoef[2]);
}
