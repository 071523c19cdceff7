// The t, F, incomplete-beta and log-gamma kernels against scipy (testdata/statistics, made by
// make_reference_values.py), plus the hand-worked values and edge cases of each kernel.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "reference_table.h"
#include "statistics/fdr_threshold.h"
#include "statistics/incomplete_beta.h"
#include "statistics/p_values.h"
#include "statistics/value_sort.h"

using namespace tavelon;

namespace {

double Num(const std::string& s) { return std::stod(s); }

}  // namespace

TEST(StatKernels, TTestPValueEqualsScipyTwoSidedTail) {
    const ReferenceTable table = ReadReferenceTable("t_p_values.csv");
    for (const auto& row : table.rows) {
        const double t = Num(row[0]), df = Num(row[1]), expected = Num(row[2]);
        EXPECT_NEAR(TTestPValue(t, df), expected, 1e-6) << "t " << t << " df " << df;
        // Where p is tiny, the relative error shows whether the tail itself is right.
        if (expected > 1e-300 && expected < 1e-3) {
            EXPECT_NEAR(TTestPValue(t, df) / expected, 1.0, 1e-5) << "t " << t << " df " << df;
        }
    }
}

TEST(StatKernels, FTestPValueEqualsScipyUpperTail) {
    const ReferenceTable table = ReadReferenceTable("f_p_values.csv");
    for (const auto& row : table.rows) {
        const float F = static_cast<float>(Num(row[0]));
        const int d1 = static_cast<int>(Num(row[1])), d2 = static_cast<int>(Num(row[2]));
        EXPECT_NEAR(FTestPValue(F, d1, d2), Num(row[3]), 1e-6) << "F " << F << " df " << d1 << "," << d2;
    }
}

TEST(StatKernels, IncompleteBetaEqualsScipyBetainc) {
    const ReferenceTable table = ReadReferenceTable("incomplete_beta.csv");
    for (const auto& row : table.rows) {
        const double x = Num(row[0]), a = Num(row[1]), b = Num(row[2]);
        EXPECT_NEAR(IncompleteBeta(x, a, b), Num(row[3]), 1e-6) << "x " << x << " a " << a << " b " << b;
    }
}

TEST(StatKernels, LogGammaEqualsScipyGammaln) {
    const ReferenceTable table = ReadReferenceTable("log_gamma.csv");
    for (const auto& row : table.rows) {
        const double x = Num(row[0]), expected = Num(row[1]);
        EXPECT_NEAR(LogGamma(x), expected, 1e-6 * std::max(1.0, std::fabs(expected))) << "x " << x;
    }
    EXPECT_NEAR(LogGamma(5.0), 3.17805383, 5e-9);  // ln 24
}

TEST(StatKernels, InverseIncompleteBetaEqualsScipyBetaincinv) {
    const ReferenceTable table = ReadReferenceTable("inverse_incomplete_beta.csv");
    for (const auto& row : table.rows) {
        const double p = Num(row[0]), a = Num(row[1]), b = Num(row[2]);
        EXPECT_NEAR(InverseIncompleteBeta(p, a, b), Num(row[3]), 1e-6) << "p " << p << " a " << a << " b " << b;
    }
}

TEST(StatKernels, BetaIntegralEqualsScipyBeta) {
    const ReferenceTable table = ReadReferenceTable("complete_beta.csv");
    for (const auto& row : table.rows) {
        const double a = Num(row[0]), b = Num(row[1]), expected = Num(row[2]);
        // Whole exponents make a polynomial integrand, which the extrapolated sums integrate all
        // but exactly; a fractional power at an end point slows them to about five digits.
        const bool polynomial = a == std::floor(a) && b == std::floor(b);
        EXPECT_NEAR(BetaIntegral(a, b), expected, polynomial ? 1e-9 : 5e-5 * expected) << "a " << a << " b " << b;
    }
}

TEST(StatKernels, PinnedValuesOfThePValues) {
    EXPECT_NEAR(TTestPValue(2.0, 10), 0.0734, 5e-5);
    EXPECT_EQ(TTestPValue(-2.0, 10), TTestPValue(2.0, 10));
    EXPECT_EQ(TTestPValue(0.0, 10), 0.5);  // the callers' tables rely on 0.5 at t = 0
    EXPECT_NEAR(TTestPValue(1e-8, 10), 1.0, 1e-7);
    EXPECT_NEAR(FTestPValue(4.0f, 2, 10), 0.0529, 5e-5);
    EXPECT_NEAR(FTestPValue(1.0f, 5, 5), 0.5, 1e-8);
    EXPECT_EQ(IncompleteBeta(0.0, 2.5, 0.5), 0.0);
    EXPECT_EQ(IncompleteBeta(1.0, 2.5, 0.5), 1.0);
}

TEST(StatKernels, DegenerateTestsAreNotSignificantAndNeverTrap) {
    // A sample of one gives df 0; Welch's df can come out NaN: both must read as "no evidence".
    EXPECT_EQ(TTestPValue(3.0, 0.0), 1.0);
    EXPECT_EQ(TTestPValue(3.0, -1.0), 1.0);
    EXPECT_EQ(TTestPValue(std::numeric_limits<double>::quiet_NaN(), 10), 1.0);
    EXPECT_EQ(TTestPValue(3.0, std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_EQ(TTestPValue(std::numeric_limits<double>::infinity(), 10), 0.0);
    EXPECT_EQ(FTestPValue(2.0f, 0, 10), 1.0);
    EXPECT_EQ(FTestPValue(2.0f, 2, 0), 1.0);
    EXPECT_EQ(FTestPValue(std::numeric_limits<float>::quiet_NaN(), 2, 10), 1.0);
    EXPECT_EQ(FTestPValue(-1.0f, 2, 10), 1.0);
    EXPECT_TRUE(std::isnan(IncompleteBeta(0.5, 0.0, 1.0)));
}

TEST(StatKernels, QuickSortSortsAscendingWithTiesAndSortedInput) {
    std::vector<float> v = {3, 1, 2, 1};
    QuickSort(v.data(), 0, 3);
    EXPECT_EQ(v, (std::vector<float>{1, 1, 2, 3}));

    // Only the range lo..hi moves.
    std::vector<float> part = {9, 5, 4, 3, 0};
    QuickSort(part.data(), 1, 3);
    EXPECT_EQ(part, (std::vector<float>{9, 3, 4, 5, 0}));

    // A million equal or already sorted values: a last-pivot recursion would go a million deep.
    std::vector<float> ties(1000000, 33.0f);
    ties[0] = 40.0f;
    QuickSort(ties.data(), 0, static_cast<int>(ties.size()) - 1);
    EXPECT_EQ(ties.back(), 40.0f);
    EXPECT_EQ(ties.front(), 33.0f);
    std::vector<float> sorted(1000000);
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<float>(i);
    QuickSort(sorted.data(), 0, static_cast<int>(sorted.size()) - 1);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));

    std::vector<float> withNan = {2, std::numeric_limits<float>::quiet_NaN(), 1};
    QuickSort(withNan.data(), 0, 2);
    EXPECT_EQ(withNan[0], 1.0f);
    EXPECT_EQ(withNan[1], 2.0f);
    EXPECT_TRUE(std::isnan(withNan[2]));
}

TEST(StatKernels, QuickSortPartitionIsLomutoAroundTheLastValue) {
    std::vector<float> v = {3, 1, 2, 1};
    EXPECT_EQ(QuickSortPartition(v.data(), 0, 3), 0);  // nothing is below the pivot 1
    EXPECT_EQ(v, (std::vector<float>{1, 1, 2, 3}));
    std::vector<float> w = {5, 1, 4, 2, 3};
    EXPECT_EQ(QuickSortPartition(w.data(), 0, 4), 2);
    EXPECT_EQ(w, (std::vector<float>{1, 2, 3, 5, 4}));
}

TEST(StatKernels, FdrThresholdWalksTheSortedPValues) {
    // One-sided p of t with df 4 (hand-checked with scipy.stats.t.sf): t 10 -> 2.9e-4,
    // 8 -> 6.6e-4, 6 -> 1.9e-3, 0.1 -> 0.46, 0.05 -> 0.48. Bounds i*q/n at q 0.05, n 5:
    // 0.01, 0.02, 0.03, 0.04, 0.05. The three large t values pass; the walk stops at 0.46.
    std::vector<float> t = {0.1f, 10.0f, 0.05f, 6.0f, 8.0f};
    EXPECT_FLOAT_EQ(FDRThreshold(t.data(), 5, 0.05f), 6.0f);
    EXPECT_EQ(t, (std::vector<float>{0.05f, 0.1f, 6.0f, 8.0f, 10.0f}));  // the caller's list is left sorted

    std::vector<float> none = {0.1f, 0.2f, 0.3f};
    EXPECT_EQ(FDRThreshold(none.data(), 3, 0.05f), 0.0f);

    std::vector<float> all = {20.0f, 25.0f, 30.0f, 40.0f};
    EXPECT_FLOAT_EQ(FDRThreshold(all.data(), 4, 0.05f), 20.0f);  // every p passes: the smallest t

    // FDRThreshold takes t values, not p values: 0.2, 0.01, 0.035 and 0.03 as t with df 3 have
    // one-sided p 0.427, 0.496, 0.487 and 0.489 (scipy.stats.t.sf), none within its bound, so no
    // threshold. (As p values the same four give 0.035 through CorrectedPThreshold.)
    std::vector<float> small = {0.2f, 0.01f, 0.035f, 0.03f};
    EXPECT_EQ(FDRThreshold(small.data(), 4, 0.05f), 0.0f);

    std::vector<float> one = {50.0f};
    EXPECT_EQ(FDRThreshold(one.data(), 1, 0.05f), 0.0f);  // df 0 gives no evidence
    EXPECT_EQ(FDRThreshold(nullptr, 3, 0.05f), 0.0f);
}
