// Region power values: the two-region example, numpy's FFT on the same region means, and series
// longer than the transform.
#include "QZ_fMRIProcessing.h"
#include "connectivity/power_spectra.h"

#include "reference_run.h"
#include "synthetic_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

TEST(PowerSpectra, TwoIdenticalRegionsShareThePowerEqually) {
    // f = 0.5 for each region (up to e): 0.5 ln 3 = 0.549306 in records 0 and 1, row 1 untouched.
    const std::vector<double> wave = synthetic::SmoothDriver(230, 11);
    for (int datatype : {DT_FLOAT32_CODE, DT_INT16_CODE}) {
        synthetic::Series s = synthetic::MakeSeries({wave, wave}, datatype, 0.0);
        synthetic::Table table = synthetic::LabelIndexedTable(2);
        QZ_fMRIProcessing q;
        q.FilterInitialize();
        PBCONNPR* m = nullptr;
        ASSERT_EQ(q.AALPowerSpecturm(s.image.get(), table.data(), 2, &m), 1);
        EXPECT_NEAR(m[0].fSynchWeight, 0.549306, 1e-6);
        EXPECT_NEAR(m[1].fSynchWeight, 0.549306, 1e-6);
        EXPECT_EQ(m[2].fSynchWeight, 0.0f);
        EXPECT_EQ(m[3].fSynchWeight, 0.0f);
        EXPECT_EQ(m[0].fSynchP, 100000.0f);
        EXPECT_EQ(m[0].fDistance, 100000.0f);
    }
}

TEST(PowerSpectra, MatchesNumpyRealPartPower) {
    // The power is the sum of squared real parts (not |X|^2) of the zero-padded 512-point FFT.
    const int n = 8;
    std::vector<std::vector<double>> signals(n);
    for (int r = 0; r < n; ++r) signals[r] = r % 2 ? synthetic::WhiteNoise(230, r) : synthetic::SmoothDriver(230, r);
    synthetic::Series s = synthetic::MakeSeries(signals, DT_FLOAT32_CODE, 0.2);
    synthetic::Table table = synthetic::LabelIndexedTable(n);
    QZ_fMRIProcessing q;  // no FilterInitialize: the method makes the FFT arrays itself
    PBCONNPR* m = nullptr;
    ASSERT_EQ(q.AALPowerSpecturm(s.image.get(), table.data(), n, &m), 1);
    const std::vector<double> expected = RunConnectivityReference("power", s.image.get(), table.data(), n, 230);
    ASSERT_EQ(expected.size(), static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) EXPECT_NEAR(m[r].fSynchWeight, expected[r], 1e-6) << r;
}

TEST(PowerSpectra, LongSeriesUseTheFirst512Samples) {
    // 600 time points: only the 512 the transform holds are copied; the result is that of the
    // first 512 volumes.
    std::vector<std::vector<double>> signals = {synthetic::SmoothDriver(600, 1), synthetic::WhiteNoise(600, 2)};
    synthetic::Series longSeries = synthetic::MakeSeries(signals, DT_FLOAT32_CODE, 0.1);
    synthetic::Table table = synthetic::LabelIndexedTable(2);
    QZ_fMRIProcessing q;
    q.FilterInitialize();
    q.fMRIProcessingInitialize(600);
    PBCONNPR* m = nullptr;
    ASSERT_EQ(q.AALPowerSpecturm(longSeries.image.get(), table.data(), 2, &m), 1);
    const float longValues[2] = {m[0].fSynchWeight, m[1].fSynchWeight};
    longSeries.image->nt = 512;  // the same data, read as its first 512 volumes
    q.fMRIProcessingInitialize(512);
    ASSERT_EQ(q.AALPowerSpecturm(longSeries.image.get(), table.data(), 2, &m), 1);
    EXPECT_EQ(longValues[0], m[0].fSynchWeight);
    EXPECT_EQ(longValues[1], m[1].fSynchWeight);
}

TEST(PowerSpectra, RefusedSeriesKeepDefaults) {
    synthetic::Series s = synthetic::MakeSeries({synthetic::WhiteNoise(230, 1)}, DT_FLOAT32_CODE, 0.1);
    s.image->datatype = DT_UINT8_CODE;
    std::vector<BAMASKPAR> table(85);
    QZ_fMRIProcessing q;
    PBCONNPR* m = nullptr;
    int n = 0;
    EXPECT_EQ(q.ObtainBAPowerSpecturm(s.image.get(), table.data(), &m, n), 0);
    EXPECT_EQ(n, 84);
    for (int k = 0; k < 84 * 84; ++k) ASSERT_EQ(m[k].fSynchWeight, 0.0f);
}

TEST(PowerSpectra, ShareFisherZ) {
    const double powers[3] = {1.0, 2.0, 1.0};
    double z[3];
    tavelon::PowerShareFisherZ(powers, 3, 0.0, z);
    EXPECT_NEAR(z[0], std::atanh(0.25), 1e-15);
    EXPECT_NEAR(z[1], std::atanh(0.5), 1e-15);
}
