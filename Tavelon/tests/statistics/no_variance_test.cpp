// Samples without variance: equal values give no statistic and nothing significant in every test
// that divides by a variance or a pooled error, whatever the rounding of a mean taken as sum / m; a
// sample with variance beside one without keeps its ordinary statistics. The numbers of the mixed
// cases are worked by hand (and agree with scipy.stats ttest_ind, levene(center='mean') and f_oneway).

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "statistics/connection_tests.h"
#include "statistics/region_tests.h"
#include "statistics/three_group_anova.h"
#include "statistics/two_sample_statistics.h"

using namespace tavelon;

namespace {

// The magnitudes: a block energy whose mean of 17 copies misses it by one unit in the last place, a
// large and a tiny value, a negative one.
const double kEqualValues[] = {0.5576818060914498, 1e6 + 0.1, 1e-7, -3.25};

std::string ValueName(double c) { return "value " + std::to_string(c); }

// Sample sizes of the activation tests: 17 task and 17 rest blocks, and an uneven pair.
const int kBlockCounts[][2] = {{17, 17}, {5, 9}};

void ExpectWithin(double actual, double expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << what;
}

}  // namespace

TEST(NoVariance, EqualSamplesInBothGroupsAreNotTested) {
    for (double c : kEqualValues)
        for (const auto& size : kBlockCounts)
            for (double other : {c, 2 * c, -c}) {  // the same value in both, or another in B
                const std::vector<double> a(size[0], c), b(size[1], other);
                const std::string what = ValueName(c) + " against " + std::to_string(other) + ", " +
                                         std::to_string(size[0]) + " and " + std::to_string(size[1]) + " values";
                const TwoSampleStatistics s = TwoSampleStatisticsOf(a.data(), size[0], b.data(), size[1], 1);
                EXPECT_TRUE(s.noVariance) << what;
                EXPECT_EQ(s.meanA, c) << what << ": equal values have their value as the mean";
                EXPECT_EQ(s.meanB, other) << what;
                for (int direction : {1, 2}) {
                    const RegionTests tests = TwoSampleRegionTests(a.data(), size[0], b.data(), size[1], 1, direction);
                    EXPECT_EQ(tests.tested[0], 0) << what;
                    EXPECT_EQ(tests.t[0], 0.0f) << what;
                    EXPECT_EQ(tests.p[0], 1.0f) << what;
                    EXPECT_EQ(tests.difference[0], static_cast<float>(direction == 1 ? c - other : other - c)) << what;
                    EXPECT_EQ(SignificantRegions(tests, 2, 1.0f)[0], 0) << what;
                }
            }
}

// A = {c, c, c}, B = {c + d, c + 2d, c + 3d} with d = |c| / 1000: mean difference -2d, SSA = 0,
// SSB = 2d^2; pooled t = -2d / sqrt(6 * 2d^2 / (4 * 9)) = -2 sqrt(3) = Welch's t with 2 degrees of
// freedom; Levene's absolute deviations 0, 0, 0 and d, 0, d give F = 4 * (2/3) / (2/3) = 4, p 0.116
// with 1 and 4 degrees of freedom, so the pooled t stands with p 0.025721 (4 degrees of freedom).
TEST(NoVariance, EqualValuesInOneGroupOnlyKeepTheOrdinaryTest) {
    for (double c : kEqualValues) {
        const double d = std::fabs(c) / 1000;
        for (bool equalFirst : {true, false}) {
            const std::vector<double> equal(3, c), spread = {c + d, c + 2 * d, c + 3 * d};
            const std::vector<double>& a = equalFirst ? equal : spread;
            const std::vector<double>& b = equalFirst ? spread : equal;
            const double sign = equalFirst ? 1.0 : -1.0;
            const std::string what = ValueName(c) + (equalFirst ? ", A equal" : ", B equal");
            const TwoSampleStatistics s = TwoSampleStatisticsOf(a.data(), 3, b.data(), 3, 1);
            EXPECT_FALSE(s.noVariance) << what;
            ExpectWithin(s.pooledT, -sign * 2 * std::sqrt(3.0), 1e-6, what + " pooled t");
            ExpectWithin(s.welchT, -sign * 2 * std::sqrt(3.0), 1e-6, what + " Welch t");
            ExpectWithin(s.welchDf, 2.0, 1e-6, what + " Welch df");
            ExpectWithin(s.leveneF, 4.0, 1e-6, what + " Levene F");
            const RegionTests tests = TwoSampleRegionTests(a.data(), 3, b.data(), 3, 1, 1);
            EXPECT_EQ(tests.tested[0], 1) << what;
            ExpectWithin(tests.t[0], -sign * 2 * std::sqrt(3.0), 1e-5, what + " t");
            ExpectWithin(tests.p[0], 0.025721420742506516, 1e-4, what + " p");
        }
    }
}

TEST(NoVariance, OneSampleTestsOfEqualValuesAreNotTested) {
    for (double c : kEqualValues) {
        // Region 0 equal in all 17 samples, region 1 with variance (1, 2, ..., 17 times c).
        std::vector<float> values(2 * 17);
        for (int k = 0; k < 17; ++k) {
            values[k * 2] = static_cast<float>(c);
            values[k * 2 + 1] = static_cast<float>(c * (k + 1));
        }
        const RegionTests tests = OneSampleRegionTests(values.data(), 17, 2);
        EXPECT_EQ(tests.tested[0], 0) << ValueName(c);
        EXPECT_EQ(tests.t[0], 0.0f) << ValueName(c);
        EXPECT_EQ(tests.tested[1], 1) << ValueName(c);
        // mean 9c, standard error sqrt(408 c^2 / (17 * 16)) = c sqrt(1.5): t = 9 / sqrt(1.5) in c's sign.
        ExpectWithin(tests.t[1], std::copysign(9 / std::sqrt(1.5), c), 2e-4, ValueName(c));  // the + 1e-11 of t

        float t = 1.0f, p = 0.0f;
        OneSampleT(values.data(), 17, 2, t, p);
        EXPECT_EQ(t, 0.0f) << ValueName(c);
        EXPECT_EQ(p, 1.0f) << ValueName(c);
    }
}

TEST(NoVariance, ConnectionCellsOfEqualWeightsAreNotTested) {
    // One group of five subjects, 2 x 2 cells: cell 0 the same weight in all, cell 3 spread, cells 1
    // and 2 absent.
    for (double c : kEqualValues) {
        const int n = 2, cells = 4, subjects = 5;
        std::vector<float> stage(cells * subjects, 0.0f);
        for (int s = 0; s < subjects; ++s) {
            stage[s * cells + 0] = static_cast<float>(c);
            stage[s * cells + 3] = static_cast<float>(c * (s + 1));
        }
        GroupLayout layout{};
        layout.size[0] = subjects;
        layout.total = subjects;
        const int slotOfGroup[4] = {0, -1, -1, -1};
        std::vector<float> slots(cells, -99.0f);
        GroupStage(stage.data(), n, layout, slotOfGroup, 2, 1.0f, slots.data());
        EXPECT_EQ(slots[0], -99.0f) << ValueName(c) << ": equal weights are not tested";
        EXPECT_EQ(slots[1], -99.0f) << ValueName(c);
        EXPECT_NE(slots[3], -99.0f) << ValueName(c) << ": the spread cell is tested";
    }
}

// Groups 1 and 2 equal (c and c + 4d), group 3 c + d, c + 2d, c + 3d with d = |c| / 10: F = 36 with
// p 0.000455; Levene's absolute deviations give W = 4, p 0.0787, so the F test decides and every pair
// with variance is compared: (1, 3) t = -2d / sqrt(2d^2 / 6 * 2/3) = -3 sqrt(2), (2, 3) +3 sqrt(2).
// The pair (1, 2) has no variance: no statistic, however far apart its means lie. (At 1e-7 the
// within-group sums fall below the F ratio's fixed + 1e-8: only the case of three equal groups holds.)
TEST(NoVariance, ThreeGroupPairsWithoutVarianceHaveNoStatistic) {
    for (double c : kEqualValues) {
        const double d = std::fabs(c) / 10;
        const float values[9] = {static_cast<float>(c),         static_cast<float>(c),
                                 static_cast<float>(c),         static_cast<float>(c + 4 * d),
                                 static_cast<float>(c + 4 * d), static_cast<float>(c + 4 * d),
                                 static_cast<float>(c + d),     static_cast<float>(c + 2 * d),
                                 static_cast<float>(c + 3 * d)};
        const int size[3] = {3, 3, 3};
        if (std::fabs(c) > 1e-3) {
            const ThreeGroupCell cell = ThreeGroupCellOf(values, size);
            ExpectWithin(cell.anova, 36.0, 1e-5, ValueName(c) + " F");
            ExpectWithin(cell.levene, 4.0, 1e-5, ValueName(c) + " W");
            std::vector<float> slots(3, -99.0f);
            ThreeGroupAnova(values, 1, size, 2, 1.0f, PostHocGates{}, slots.data());
            ExpectWithin(slots[0], -3 * std::sqrt(2.0), 1e-5, ValueName(c) + " pair 1, 3");
            ExpectWithin(slots[1], 3 * std::sqrt(2.0), 1e-5, ValueName(c) + " pair 2, 3");
            EXPECT_EQ(slots[2], -99.0f) << ValueName(c) << ": pair 1, 2 has no variance";
        }

        // All three groups equal: neither statistic, no cell tested.
        const float equal[9] = {static_cast<float>(c),     static_cast<float>(c),     static_cast<float>(c),
                                static_cast<float>(2 * c), static_cast<float>(2 * c), static_cast<float>(2 * c),
                                static_cast<float>(-c),    static_cast<float>(-c),    static_cast<float>(-c)};
        const ThreeGroupCell none = ThreeGroupCellOf(equal, size);
        EXPECT_EQ(none.anovaP, 1.0) << ValueName(c);
        EXPECT_EQ(none.leveneP, 1.0) << ValueName(c);
        std::vector<float> untouched(3, -99.0f);
        ThreeGroupAnova(equal, 1, size, 2, 1.0f, PostHocGates{}, untouched.data());
        for (float slot : untouched) EXPECT_EQ(slot, -99.0f) << ValueName(c);
    }
}
