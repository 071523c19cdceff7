// The correlation member against numpy's corrcoef and arctanh (and scipy's Pearson p) on the same
// region means.
#include "QZ_fMRIProcessing.h"

#include "reference_run.h"
#include "synthetic_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

TEST(CorrelationReference, MatchesNumpyCorrcoefAndArctanh) {
    // 27 regions: two planted followers (one led by the higher region number) and white noise,
    // so all four cases occur.
    const int n = 27, time = 230;
    std::vector<std::vector<double>> signals(n);
    for (int r = 0; r < n; ++r) signals[r] = synthetic::WhiteNoise(time, 300 + r);
    signals[2] = synthetic::SmoothDriver(time, 5);
    signals[9] = synthetic::Follower(signals[2], 1.0, 6);
    signals[20] = synthetic::SmoothDriver(time, 7);
    signals[11] = synthetic::Follower(signals[20], -1.0, 8);
    synthetic::Series s = synthetic::MakeSeries(signals, DT_FLOAT32_CODE, 0.3);
    synthetic::Table table = synthetic::LabelIndexedTable(n);

    QZ_fMRIProcessing q;
    PBCONNPR* m = nullptr;
    ASSERT_EQ(q.AALCorrelationPbConn(s.image.get(), table.data(), n, &m), 1);
    const std::vector<double> expected = RunConnectivityReference("correlation", s.image.get(), table.data(), n, time);
    ASSERT_EQ(expected.size(), static_cast<size_t>(5 * n * n));

    int synchronous = 0, asynchronous = 0;
    for (int k = 0; k < n * n; ++k) {
        const double* e = &expected[5 * k];
        const PBCONNPR& r = m[k];
        EXPECT_NEAR(r.fSynchWeight, e[0], 1e-6 * std::max(1.0, e[0])) << k;
        EXPECT_NEAR(r.fAsynchWeight, e[1], 1e-6 * std::max(1.0, e[1])) << k;
        for (const auto& [got, want] : {std::pair<double, double>{r.fSynchP, e[2]}, {r.fAsynchP, e[3]}}) {
            if (want < 1e-30) EXPECT_LT(got, 1e-30) << k;
            else EXPECT_NEAR(got, want, 1e-5 * want) << k;
        }
        EXPECT_NEAR(r.fDistance, e[4], 1e-4) << k;
        synchronous += r.fSynchWeight > 0;
        asynchronous += r.fAsynchWeight > 0;
    }
    EXPECT_GT(synchronous, 10);
    EXPECT_GT(asynchronous, 10);
    EXPECT_GT(m[2 * n + 9].fSynchWeight, 1.0f);    // the follower: same-direction changes, row 3 leads
    EXPECT_GT(m[11 * n + 20].fAsynchWeight, 1.0f);  // the opposite follower: an asynchronous weight above
}
