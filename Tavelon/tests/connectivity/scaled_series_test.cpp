// Series whose header scales their int16 numbers (value = stored x scl_slope + scl_inter): every
// reader of region series computes on the values, against numpy on nibabel's values of the same
// stored numbers and header. The cases hold the values near one another (1000 + 100 x signal) while
// the stored numbers differ, so a reader that takes the stored numbers is off by the scale.
#include "QZ_fMRIProcessing.h"
#include "connectivity/region_series.h"
#include "connectivity/voxel_pair_scores.h"

#include "reference_run.h"
#include "synthetic_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct ScaleCase {
    const char* what;
    float slope;      // scl_slope as stored (0 or not finite: unscaled)
    float intercept;  // scl_inter as stored
};

// The first and last entries must both act as no scaling, one through a zero slope and one through
// NaN. Slope 0.05 without an intercept needs the largest stored numbers: int16 ends at 32767, so a
// value may reach at most 1638.35 there, and signals with higher peaks would overflow.
const ScaleCase kScaleCases[] = {
    {"unscaled (slope 0)", 0.0f, 0.0f},
    {"slope 1, intercept 0", 1.0f, 0.0f},
    {"slope alone", 0.05f, 0.0f},
    {"slope and intercept", 0.05f, 900.0f},
    {"negative slope and intercept", -2.5f, 3000.0f},
    {"slope not finite: unscaled, its intercept ignored", std::numeric_limits<float>::quiet_NaN(), 500.0f},
};

// The synthetic int16 series (stored round(1000 + 100 x value)) stored again under `scale`: each
// voxel keeps its value to within half a step of the scale.
synthetic::Series StoredUnder(const std::vector<std::vector<double>>& signals, const ScaleCase& scale) {
    synthetic::Series s = synthetic::MakeSeries(signals, DT_INT16_CODE, 0.3);
    const bool scaled = std::isfinite(scale.slope) && scale.slope != 0.0f;
    int16_t* stored = static_cast<int16_t*>(s.image->data);
    // Voxels outside the regions hold 0 and are converted as well: under slope 0.05 and intercept
    // 900 a 0 is stored as -18000, which still fits int16.
    for (int64_t i = 0; i < s.image->nvox; ++i) {
        const double value = stored[i];
        // The inverse of the header's formula. A value of 1000 is stored as 20000 under slope 0.05
        // alone, as 2000 with intercept 900, and as 800 under -2.5 and 3000. A zero or NaN slope
        // has to skip this division.
        if (scaled) stored[i] = static_cast<int16_t>(std::lround((value - scale.intercept) / scale.slope));
    }
    // Both header fields are written even when the numbers were left alone, so the NaN case really
    // carries an intercept of 500 that a reader has to ignore.
    s.image->scl_slope = scale.slope;
    s.image->scl_inter = scale.intercept;
    return s;
}

// Regions 2, 5 and 8 get white noise and the others smooth drivers, each from its own seed. Region
// 4 is then replaced by region 0 one step late, and region 7 by region 1 negated and one step
// late, which gives lagged links of both signs. The size checks keep these writes in range when n
// is small.
std::vector<std::vector<double>> MixedSignals(int n, int time) {
    std::vector<std::vector<double>> signals(n);
    for (int r = 0; r < n; ++r)
        signals[r] = r % 3 == 2 ? synthetic::WhiteNoise(time, 40 + r) : synthetic::SmoothDriver(time, 40 + r);
    if (n > 4) signals[4] = synthetic::Follower(signals[0], 1.0, 3);
    if (n > 7) signals[7] = synthetic::Follower(signals[1], -1.0, 4);
    return signals;
}

}  // namespace

TEST(ScaledSeries, RegionMeanSeriesAreNumpyMeansOfNibabelValues) {
    const int n = 9, time = 60;
    const auto signals = MixedSignals(n, time);
    for (const ScaleCase& scale : kScaleCases) {
        SCOPED_TRACE(scale.what);
        synthetic::Series s = StoredUnder(signals, scale);
        synthetic::Table table = synthetic::LabelIndexedTable(n);
        tavelon::RegionSums sums;
        // Slot 0 of the table is empty, so the reader gets the table from slot 1 on, while the
        // reference takes it whole.
        ASSERT_EQ(tavelon::ComputeRegionSums(s.image.get(), table.data() + 1, n, time, nullptr, sums),
                  tavelon::RegionSeriesStatus::Ok);
        const tavelon::RegionMeans means = tavelon::MakeRegionMeans(sums, tavelon::kRowDivisorOffset);
        const std::vector<double> expected = RunConnectivityReference("means", s.image.get(), table.data(), n, time);
        ASSERT_EQ(expected.size(), static_cast<size_t>(n * time));
        // Values run region by region with time fastest: k = 65 is region 1, time 5. The tolerance
        // is relative, about 0.002 at a mean of 1000.
        for (size_t k = 0; k < expected.size(); ++k)
            ASSERT_NEAR(means.values[k], expected[k], 2e-6 * std::fabs(expected[k])) << k / time << "," << k % time;
    }
}

TEST(ScaledSeries, CorrelationMatrixIsNumpysOnNibabelValues) {
    const int n = 9, time = 120;
    const auto signals = MixedSignals(n, time);
    for (const ScaleCase& scale : kScaleCases) {
        SCOPED_TRACE(scale.what);
        synthetic::Series s = StoredUnder(signals, scale);
        synthetic::Table table = synthetic::LabelIndexedTable(n);
        QZ_fMRIProcessing q;
        q.fMRIProcessingInitialize(time);
        PBCONNPR* m = nullptr;
        ASSERT_EQ(q.AALCorrelationPbConn(s.image.get(), table.data(), n, &m), 1);
        const std::vector<double> expected =
            RunConnectivityReference("correlation", s.image.get(), table.data(), n, time);
        // The reference gives five numbers for each ordered pair of regions, 405 for nine regions;
        // the loop compares the first two.
        ASSERT_EQ(expected.size(), static_cast<size_t>(5 * n * n));
        int weights = 0;
        for (int k = 0; k < n * n; ++k) {
            const double* e = &expected[5 * k];
            EXPECT_NEAR(m[k].fSynchWeight, e[0], 1e-5 * std::max(1.0, std::fabs(e[0]))) << k;
            EXPECT_NEAR(m[k].fAsynchWeight, e[1], 1e-5 * std::max(1.0, std::fabs(e[1]))) << k;
            weights += m[k].fSynchWeight != 0.0f || m[k].fAsynchWeight != 0.0f;
        }
        // Agreement on an all-zero matrix would prove little: more than n entries must carry a
        // weight, which a filled diagonal alone cannot reach.
        EXPECT_GT(weights, n);
    }
}

TEST(ScaledSeries, RegionPowerSharesAreNumpysOnNibabelValues) {
    // The power includes the mean level: an intercept the reader leaves out changes every share.
    const int n = 6, time = 100;
    const auto signals = MixedSignals(n, time);
    for (const ScaleCase& scale : kScaleCases) {
        SCOPED_TRACE(scale.what);
        synthetic::Series s = StoredUnder(signals, scale);
        synthetic::Table table = synthetic::LabelIndexedTable(n);
        QZ_fMRIProcessing q;
        q.fMRIProcessingInitialize(time);
        PBCONNPR* m = nullptr;
        ASSERT_EQ(q.AALPowerSpecturm(s.image.get(), table.data(), n, &m), 1);
        const std::vector<double> expected = RunConnectivityReference("power", s.image.get(), table.data(), n, time);
        ASSERT_EQ(expected.size(), static_cast<size_t>(n));
        // The shares sit in the first n records, one per region, not on the diagonal of an n x n
        // matrix.
        for (int r = 0; r < n; ++r) EXPECT_NEAR(m[r].fSynchWeight, expected[r], 1e-5 * std::fabs(expected[r])) << r;
    }
}

TEST(ScaledSeries, ModelRegionSpectraAreNumpysFftOfNibabelValues) {
    const int n = 4, time = 50;
    const auto signals = MixedSignals(n, time);
    for (const ScaleCase& scale : kScaleCases) {
        SCOPED_TRACE(scale.what);
        synthetic::Series s = StoredUnder(signals, scale);
        synthetic::Table table = synthetic::LabelIndexedTable(n);
        QZ_fMRIProcessing q;
        COMPLEX* spectra = q.AALValFreqDomain(s.image.get(), table.data() + 1, time, n);
        ASSERT_NE(spectra, nullptr);
        const std::vector<double> expected = RunConnectivityReference("spectra", s.image.get(), table.data(), n, time);
        ASSERT_EQ(expected.size(), static_cast<size_t>(2 * 512 * n));
        // The tolerance is scaled by the largest component of all regions, because bins near zero
        // could not meet one relative to themselves.
        double largest = 0.0;
        for (double v : expected) largest = std::max(largest, std::fabs(v));
        for (int r = 0; r < n; ++r)
            for (int k = 0; k < 512; ++k) {
                // Each region has 512 complex bins stored as real and imaginary pairs: region 1,
                // bin 3 starts at 2 x (512 + 3) = 1030.
                const double* e = &expected[2 * (static_cast<size_t>(r) * 512 + k)];
                ASSERT_NEAR(spectra[r].pstSpectrum[k].dbRe, e[0], 1e-6 * largest) << r << " " << k;
                ASSERT_NEAR(spectra[r].pstSpectrum[k].dbIm, e[1], 1e-6 * largest) << r << " " << k;
            }
    }
}

TEST(ScaledSeries, VoxelSeriesOfAScaledSeriesAreThoseOfItsFloatValues) {
    // Each voxel column is read as its value: the same unit columns and spreads as the float32
    // series holding value = stored x slope + intercept, worked in the test.
    const int n = 3, time = 40;
    const auto signals = MixedSignals(n, time);
    synthetic::Table table = synthetic::LabelIndexedTable(n);
    for (const ScaleCase& scale : kScaleCases) {
        SCOPED_TRACE(scale.what);
        synthetic::Series s = StoredUnder(signals, scale);
        // Only the shape of this series matters, since each of its floats is overwritten below.
        // The same region count gives it the same grid, so one table serves both series.
        synthetic::Series values = synthetic::MakeSeries(signals, DT_FLOAT32_CODE, 0.0);
        const bool scaled = std::isfinite(scale.slope) && scale.slope != 0.0f;
        for (int64_t i = 0; i < s.image->nvox; ++i) {
            const double stored = static_cast<const int16_t*>(s.image->data)[i];
            static_cast<float*>(values.image->data)[i] =
                static_cast<float>(scaled ? stored * scale.slope + scale.intercept : stored);
        }
        for (int r = 1; r <= n; ++r) {
            tavelon::RegionVoxelSeries fromScaled, fromValues;
            tavelon::ReadRegionVoxelSeries(s.image.get(), table.data()[r], time, 1, fromScaled);
            tavelon::ReadRegionVoxelSeries(values.image.get(), table.data()[r], time, 1, fromValues);
            ASSERT_EQ(fromScaled.spread.size(), fromValues.spread.size());
            for (size_t c = 0; c < fromValues.spread.size(); ++c)
                EXPECT_NEAR(fromScaled.spread[c], fromValues.spread[c], 1e-9 * fromValues.spread[c]) << r << "," << c;
            // The largest difference over the whole matrix is tested, so one wrong sample in one
            // voxel is enough to fail.
            EXPECT_LT((fromScaled.unit - fromValues.unit).cwiseAbs().maxCoeff(), 1e-12) << r;
        }
    }
}
