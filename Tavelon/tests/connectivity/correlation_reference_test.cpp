// The correlation member against numpy's corrcoef and arctanh (and scipy's Pearson p) on the same
// region means.
#include "QZ_fMRIProcessing.h"

#include "reference_run.h"
#include "synthetic_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The member and the reference read the same image and table, so the records are compared one by
// one, with tolerances that allow for results stored as float.
TEST(CorrelationReference, MatchesNumpyCorrcoefAndArctanh) {
    // 27 regions: two planted followers (one led by the higher region number) and white noise,
    // so all four cases occur.
    const int n = 27, time = 230;
    std::vector<std::vector<double>> signals(n);
    for (int r = 0; r < n; ++r) signals[r] = synthetic::WhiteNoise(time, 300 + r);
    signals[2] = synthetic::SmoothDriver(time, 5);
    signals[9] = synthetic::Follower(signals[2], 1.0, 6);
    // Here the driver has the higher index, so its pair with region index 11 sits above the
    // diagonal at (11, 20), in the follower's row.
    signals[20] = synthetic::SmoothDriver(time, 7);
    signals[11] = synthetic::Follower(signals[20], -1.0, 8);
    synthetic::Series s = synthetic::MakeSeries(signals, DT_FLOAT32_CODE, 0.3);
    synthetic::Table table = synthetic::LabelIndexedTable(n);

    QZ_fMRIProcessing q;
    PBCONNPR* m = nullptr;
    ASSERT_EQ(q.AALCorrelationPbConn(s.image.get(), table.data(), n, &m), 1);
    const std::vector<double> expected = RunConnectivityReference("correlation", s.image.get(), table.data(), n, time);
    // Five doubles per record: both weights, both p values, then the distance. Stopping here on a
    // short result (3645 values for 27 regions) keeps the loop from reading past the end.
    ASSERT_EQ(expected.size(), static_cast<size_t>(5 * n * n));

    int synchronous = 0, asynchronous = 0;
    for (int k = 0; k < n * n; ++k) {
        const double* e = &expected[5 * k];
        const PBCONNPR& r = m[k];
        // The tolerance is absolute up to a weight of 1 and relative above it: a weight of 30 may
        // differ by 3e-5.
        EXPECT_NEAR(r.fSynchWeight, e[0], 1e-6 * std::max(1.0, e[0])) << k;
        EXPECT_NEAR(r.fAsynchWeight, e[1], 1e-6 * std::max(1.0, e[1])) << k;
        for (const auto& [got, want] : {std::pair<double, double>{r.fSynchP, e[2]}, {r.fAsynchP, e[3]}}) {
            // A double p can lie far below the float range, where a relative tolerance fails, so
            // tiny values need only both be tiny. An absent p of 100000 may differ by 1.
            if (want < 1e-30) EXPECT_LT(got, 1e-30) << k;
            else EXPECT_NEAR(got, want, 1e-5 * want) << k;
        }
        EXPECT_NEAR(r.fDistance, e[4], 1e-4) << k;
        synchronous += r.fSynchWeight > 0;
        asynchronous += r.fAsynchWeight > 0;
    }
    // Two matrices of zeros would also agree, so both kinds of weight must really occur.
    EXPECT_GT(synchronous, 10);
    EXPECT_GT(asynchronous, 10);
    EXPECT_GT(m[2 * n + 9].fSynchWeight, 1.0f);    // the follower: same-direction changes, row 3 leads
    EXPECT_GT(m[11 * n + 20].fAsynchWeight, 1.0f);  // the opposite follower: an asynchronous weight above
}

TEST(CausalReference, BothCouplingsMatchNumpyOnEveryOrderedPair) {
    // Smooth drivers (whose changes persist, so many shares pass one half), same- and opposite-way
    // followers and white noise: weights, cut-off p values and absent pairs all occur.
    const int n = 16, time = 230;
    std::vector<std::vector<double>> signals(n);
    for (int r = 0; r < n; ++r)
        signals[r] = r % 3 == 2 ? synthetic::WhiteNoise(time, 500 + r) : synthetic::SmoothDriver(time, 500 + r);
    // Indices 4 and 7 held smooth drivers until now; the followers replace them.
    signals[4] = synthetic::Follower(signals[0], 1.0, 9);
    signals[7] = synthetic::Follower(signals[12], -1.0, 10);
    synthetic::Series s = synthetic::MakeSeries(signals, DT_FLOAT32_CODE, 0.3);
    synthetic::Table mask = synthetic::MaskTable(n, time);
    // The member reads slots from 0 and the reference gets the table that starts at label 1, so
    // both tables must put a region on the same voxels.
    synthetic::Table labelled = synthetic::LabelIndexedTable(n);

    for (const bool synchronous : {true, false}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "asynchronous");
        QZ_fMRIProcessing q;
        PBCONNPR* m = nullptr;
        int count = 0;
        ASSERT_EQ(synchronous ? q.ObtainSynchCausalConn(s.image.get(), mask.data(), &m, count)
                              : q.ObtainAsynCausalConn(s.image.get(), mask.data(), &m, count), 1);
        ASSERT_EQ(count, n);
        const std::vector<double> expected = RunConnectivityReference(
            synchronous ? "causal-sync" : "causal-async", s.image.get(), labelled.data(), n, time);
        ASSERT_EQ(expected.size(), static_cast<size_t>(3 * n * n));
        int weights = 0;
        // The index runs row by row: k = 199 is reported as 12,7.
        for (int k = 0; k < n * n; ++k) {
            const double* e = &expected[3 * k];
            const PBCONNPR& r = m[k];
            EXPECT_NEAR(r.fSynchWeight, e[0], 1e-6 * std::max(1.0, e[0])) << k / n << "," << k % n;
            if (e[1] < 1e-30) EXPECT_LT(r.fSynchP, 1e-30) << k / n << "," << k % n;
            else EXPECT_NEAR(r.fSynchP, e[1], 1e-5 * e[1]) << k / n << "," << k % n;
            EXPECT_NEAR(r.fDistance, e[2], 1e-4) << k / n << "," << k % n;
            // Either coupling is stored in the synchronous fields, so the asynchronous ones keep
            // their defaults.
            EXPECT_EQ(r.fAsynchWeight, 0.0f);
            EXPECT_EQ(r.fAsynchP, 100000.0f);
            weights += r.fSynchWeight > 0;
        }
        EXPECT_GT(weights, 5);
        // The weight stands in the driver's row, even below the diagonal as for (12, 7).
        EXPECT_GT(synchronous ? m[0 * n + 4].fSynchWeight : m[12 * n + 7].fSynchWeight, 1.0f);
    }
}
