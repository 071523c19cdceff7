// The pass band from frequencies, worked by hand from k(f) = trunc(TR x 512 x f + 0.5) and the bins
// {256 - k(high), 256 - k(low), 256 + k(low), 256 + k(high)}; and the widest bins it gives are
// ones the filter itself accepts.
#include "support/test_images.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "tavelon/band_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(BandPassBins, FrequenciesGiveTheBinsAroundTheZeroFrequency) {
    const struct {
        double low, high, tr;
        int start1, end1, start2, end2;
    } cases[] = {
        {0.003, 0.103, 2.0, 151, 253, 259, 361},  // 1024 f + 0.5: 3.572 and 105.972
        {0.01, 0.1, 3.0, 102, 241, 271, 410},     // 1536 f + 0.5: 15.86 and 154.1
        {0.0, 0.103, 2.0, 151, 256, 256, 361},    // a low edge of 0 keeps the zero frequency
        {0.0, 0.2495, 2.0, 1, 256, 256, 511},     // 255.988: the last bin of the spectrum
        {0.0, 0.00049, 2.0, 255, 256, 256, 257},  // 1.00176: the first bin above 0 Hz
    };
    for (const auto& c : cases) {
        const BandPassBinsResult result = BandPassBinsFromHertz(c.low, c.high, c.tr);
        ASSERT_EQ(BandPassBinsProblem::None, result.problem) << c.low << " .. " << c.high;
        EXPECT_EQ(c.start1, result.bins.nBand1Start);
        EXPECT_EQ(c.end1, result.bins.nBand1End);
        EXPECT_EQ(c.start2, result.bins.nBand2Start);
        EXPECT_EQ(c.end2, result.bins.nBand2End);
    }
}

TEST(BandPassBins, EachImpossibleBandGivesItsReason) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double low, high, tr;
        BandPassBinsProblem problem;
        double limitHz;
    } cases[] = {
        {-0.01, 0.1, 2.0, BandPassBinsProblem::NegativeLowFrequency, 0.0},
        {nan, 0.1, 2.0, BandPassBinsProblem::NegativeLowFrequency, 0.0},
        {0.05, 0.05, 2.0, BandPassBinsProblem::HighNotAboveLow, 0.0},
        {0.05, 0.01, 2.0, BandPassBinsProblem::HighNotAboveLow, 0.0},
        {0.01, nan, 2.0, BandPassBinsProblem::HighNotAboveLow, 0.0},
        {0.01, 0.1, 0.0, BandPassBinsProblem::RepetitionTimeNotPositive, 0.0},
        {0.01, 0.1, -2.0, BandPassBinsProblem::RepetitionTimeNotPositive, 0.0},
        {0.01, 0.1, nan, BandPassBinsProblem::RepetitionTimeNotPositive, 0.0},
        // 1024 x 0.25 + 0.5 = 256.5: k would be 256, past bin 511; the spectrum ends at 255.5 / 1024.
        {0.01, 0.25, 2.0, BandPassBinsProblem::HighPastSpectrumEnd, 0.24951171875},
        // TR 3 s and 0.2 Hz: 307.7.
        {0.01, 0.2, 3.0, BandPassBinsProblem::HighPastSpectrumEnd, 255.5 / 1536.0},
        // 1024 x 0.0004 + 0.5 = 0.9096: k = 0, no bin above 0 Hz; the first one needs 0.5 / 1024.
        {0.0, 0.0004, 2.0, BandPassBinsProblem::NoBinAboveZeroFrequency, 0.00048828125},
    };
    for (const auto& c : cases) {
        const BandPassBinsResult result = BandPassBinsFromHertz(c.low, c.high, c.tr);
        EXPECT_EQ(c.problem, result.problem) << c.low << " .. " << c.high << " at " << c.tr;
        EXPECT_DOUBLE_EQ(c.limitHz, result.limitHz) << c.low << " .. " << c.high << " at " << c.tr;
    }
}

TEST(BandPassBins, TheWidestBandIsOneTheFilterAccepts) {
    BandPassBinsResult result = BandPassBinsFromHertz(0.0, 0.2495, 2.0);
    ASSERT_EQ(BandPassBinsProblem::None, result.problem);
    KVQ_fMRIProcessing processing;
    processing.FilterInitialize();
    ImagePtr series = MakeImage(1, 1, 1, 16, DT_FLOAT32_CODE);
    for (int t = 0; t < 16; ++t) Voxels<float>(series)[t] = static_cast<float>(t % 3);
    EXPECT_EQ(series.get(), processing.BandPassFilter(series.get(), &result.bins));
}

// A series of n time points carries the frequencies m / (n x TR), m = 1 .. n / 2, which lie at bins
// 512 m / n from the zero frequency, rounded as a frequency is: trunc(512 m / n + 0.5). Worked by
// hand: at TR 2 s, 0.01 .. 0.08 Hz keeps offsets 10 .. 82 (10.74 and 82.42 truncated); 6 time points
// give 85.3 and 170.7 (and 256), none kept; 7 give 73.1, kept. 0.003 .. 0.103 Hz keeps 3 .. 105: 4
// time points give 128 and 256; 5 give 102.4. A band holding 0 Hz (low 0) keeps no frequency of a
// series of one time point, which has none above 0 Hz. 0.2 .. 0.24 Hz keeps 205 .. 246, which
// 5 time points reach (204.8) and 6 do not (170.7, 256): the least length is no bound.
TEST(BandPassBins, ASeriesTooShortForTheBandHasNoFrequencyTheBandKeeps) {
    const struct {
        double low, high;
        int timePoints;
        bool kept;
    } cases[] = {
        {0.01, 0.08, 1, false},   {0.01, 0.08, 2, false},  {0.01, 0.08, 6, false},  {0.01, 0.08, 7, true},
        {0.01, 0.08, 230, true},  {0.01, 0.08, 512, true}, {0.003, 0.103, 1, false}, {0.003, 0.103, 2, false},
        {0.003, 0.103, 4, false}, {0.003, 0.103, 5, true}, {0.0, 0.103, 1, false},  {0.0, 0.103, 5, true},
        {0.2, 0.24, 5, true},     {0.2, 0.24, 6, false},   {0.2, 0.24, 4, false},   {0.2, 0.24, 7, true},
    };
    for (const auto& c : cases) {
        const BandPassBinsResult band = BandPassBinsFromHertz(c.low, c.high, 2.0);
        ASSERT_EQ(BandPassBinsProblem::None, band.problem) << c.low << " .. " << c.high;
        EXPECT_EQ(c.kept, BandKeepsAFrequencyOfSeries(band.bins, c.timePoints))
            << c.low << " .. " << c.high << ", " << c.timePoints << " time points";
    }
    // Bins on one side of the zero frequency count as well as on both.
    EXPECT_TRUE(BandKeepsAFrequencyOfSeries(BANDPASSPAR{10, 9, 300, 330}, 7));   // 256 + 73 = 329
    EXPECT_TRUE(BandKeepsAFrequencyOfSeries(BANDPASSPAR{180, 190, 1, 0}, 7));    // 256 - 73 = 183
    EXPECT_FALSE(BandKeepsAFrequencyOfSeries(BANDPASSPAR{10, 9, 300, 328}, 7));  // 329 just outside
}

// The image the filter takes as one time point: a 3D volume, and a 4D image of one volume.
TEST(BandPassBins, ThreeDImagesAreSeriesOfOneTimePoint) {
    ImagePtr volume = MakeImage(2, 2, 2, 1, DT_FLOAT32_CODE);
    EXPECT_EQ(1, BandPassTimePoints(*volume));
    volume->dim[0] = 3, volume->dim[4] = 0;
    EXPECT_EQ(1, BandPassTimePoints(*volume));
    ImagePtr series = MakeImage(2, 2, 2, 17, DT_FLOAT32_CODE);
    EXPECT_EQ(17, BandPassTimePoints(*series));
}
