// The decision rules of the region-pair members on hand-worked pairs (F, G, r given directly).
#include "connectivity/causal_connectivity.h"
#include "connectivity/change_connectivity.h"
#include "connectivity/correlation_connectivity.h"
#include "connectivity/entropy_connectivity.h"
#include "connectivity/probability_connectivity.h"
#include "statistics/p_values.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelon;

namespace {

PairStatistics Pair(double forward, double backward, double r, double df = 228.0) {
    PairStatistics s;
    s.forward = forward;
    s.backward = backward;
    s.r = r;
    s.degrees = df;
    s.t = CorrelationT(r, df);
    return s;
}

// The count divisor of 228 lagged change pairs.
constexpr double kCountDivisor = 228 + 1e-11;

}  // namespace

TEST(PairRules, CausalEqualSharesGiveTheSameWeightBothWays) {
    // F = G = 0.7, r = 0.5: x = 0.35, weight 0.35 ln(1.35 / 0.65) = 0.255811 (hand-worked); the
    // series-level test checks that record (j, i) sees the same shares swapped.
    const WeightAndP ij = DecideCausalPair(Pair(0.7, 0.7, 0.5), Coupling::Synchronous);
    EXPECT_NEAR(ij.weight, 0.2558113, 1e-6);
    EXPECT_DOUBLE_EQ(ij.p, TTestPValue(0.5 * std::sqrt(228.0) / std::sqrt(0.75), 228.0));
    // The asynchronous member with r = -0.5 gives the same positive weight.
    EXPECT_NEAR(DecideCausalPair(Pair(0.7, 0.7, -0.5), Coupling::Asynchronous).weight, 0.2558113, 1e-6);
}

TEST(PairRules, CausalPValueCutOffs) {
    struct Case { double r; Coupling c; double p; };
    const Case cases[] = {
        {0.995, Coupling::Synchronous, 0.0},     // r > 0.99
        {0.9, Coupling::Synchronous, 1e-18},     // t = 31.2 > 9.4
        {0.0, Coupling::Synchronous, 100000.0},  // r <= 0
        {-0.995, Coupling::Asynchronous, 0.0},
        {-0.9, Coupling::Asynchronous, 1e-18},
        {0.3, Coupling::Asynchronous, 100000.0},
    };
    for (const Case& k : cases) EXPECT_EQ(CutOffPValue(Pair(0.8, 0.6, k.r), k.c), k.p) << k.r;
    // Below the cut-offs: the t-test p.
    EXPECT_DOUBLE_EQ(CutOffPValue(Pair(0.8, 0.6, 0.2), Coupling::Synchronous),
                     TTestPValue(CorrelationT(0.2, 228.0), 228.0));
    // r = 0.995 keeps p 0.0 with the weight of r F.
    const WeightAndP w = DecideCausalPair(Pair(0.8, 0.6, 0.995), Coupling::Synchronous);
    EXPECT_EQ(w.p, 0.0);
    EXPECT_NEAR(w.weight, 0.796 * std::log(1.796 / 0.204), 1e-12);
}

TEST(PairRules, CausalOneHalfTestLooksAtTheBackwardShare) {
    // One rule for every datatype: G must be above one half, and not above F.
    EXPECT_EQ(DecideCausalPair(Pair(0.6, 0.4, 0.5), Coupling::Synchronous).weight, 0.0);
    EXPECT_EQ(DecideCausalPair(Pair(0.6, 0.7, 0.5), Coupling::Synchronous).weight, 0.0);
    EXPECT_GT(DecideCausalPair(Pair(0.6, 115 / kCountDivisor, 0.5), Coupling::Synchronous).weight, 0.0);
    EXPECT_EQ(DecideCausalPair(Pair(0.6, 114 / kCountDivisor, 0.5), Coupling::Synchronous).weight, 0.0);
    // Wrong sign of r: no weight, p absent.
    const WeightAndP none = DecideCausalPair(Pair(0.8, 0.6, -0.5), Coupling::Synchronous);
    EXPECT_EQ(none.weight, 0.0);
    EXPECT_EQ(none.p, 100000.0);
}

TEST(PairRules, EntropyTestsTheForwardShareAndOnlyBrodmannCutsP) {
    EXPECT_GT(DecideEntropyPair(Pair(115 / kCountDivisor, 0.4, 0.5), Coupling::Synchronous, true).weight, 0.0);
    EXPECT_EQ(DecideEntropyPair(Pair(114 / kCountDivisor, 0.4, 0.5), Coupling::Synchronous, true).weight, 0.0);
    const PairStatistics s = Pair(0.8, 0.6, 0.9);
    EXPECT_EQ(DecideEntropyPair(s, Coupling::Synchronous, true).p, 1e-18);
    EXPECT_DOUBLE_EQ(DecideEntropyPair(s, Coupling::Synchronous, false).p, TTestPValue(s.t, 228.0));
    EXPECT_NEAR(DecideEntropyPair(Pair(0.7, 0.7, 0.5), Coupling::Synchronous, false).weight, 0.2558113, 1e-6);
}

TEST(PairRules, ChangeNeedsBothSharesAboveOneHalf) {
    // Asynchronous, r = -0.8, F = 0.7 > G = 0.6: x = -0.56, weight -0.56 ln(0.44 / 1.56) = 0.708773.
    const WeightAndP a = DecideChangePair(Pair(0.7, 0.6, -0.8), Coupling::Asynchronous);
    EXPECT_NEAR(a.weight, 0.708773, 1e-6);
    EXPECT_DOUBLE_EQ(a.p, TTestPValue(CorrelationT(-0.8, 228.0), 228.0));
    // F = 0.9, G = 0.5: the smaller share is not above one half.
    EXPECT_EQ(DecideChangePair(Pair(0.9, 0.5, 0.8), Coupling::Synchronous).weight, 0.0);
    EXPECT_EQ(DecideChangePair(Pair(0.9, 0.5, 0.8), Coupling::Synchronous).p, 100000.0);
    // G > F: the weight of r G, negative so that the closing pass moves it to (j, i).
    EXPECT_NEAR(DecideChangePair(Pair(0.6, 0.7, 0.5), Coupling::Synchronous).weight, -0.2558113, 1e-6);
    // Wrong sign of r for the member.
    EXPECT_EQ(DecideChangePair(Pair(0.7, 0.6, 0.8), Coupling::Asynchronous).weight, 0.0);
}

TEST(PairRules, CorrelationCasesKeepStrengthNotSign) {
    const CorrelationDecision up = DecideCorrelationPair(Pair(0.7, 0.6, 0.6));
    const CorrelationDecision down = DecideCorrelationPair(Pair(0.7, 0.6, -0.6));
    EXPECT_TRUE(up.synchronous);
    EXPECT_DOUBLE_EQ(up.weight, down.weight);
    EXPECT_DOUBLE_EQ(up.p, down.p);
    EXPECT_NEAR(up.weight, 0.42 * std::log(1.42 / 0.58), 1e-12);
    // Case 2: G leads, negative synchronous weight of r G.
    const CorrelationDecision c2 = DecideCorrelationPair(Pair(0.6, 0.7, 0.5));
    EXPECT_TRUE(c2.synchronous);
    EXPECT_NEAR(c2.weight, -0.2558113, 1e-6);
    // Case 3 and 4: asynchronous weights of r (1 - G) and -r (1 - F).
    const CorrelationDecision c3 = DecideCorrelationPair(Pair(0.4, 0.3, 0.5));
    EXPECT_FALSE(c3.synchronous);
    EXPECT_NEAR(c3.weight, 0.35 * std::log(1.35 / 0.65), 1e-12);
    const CorrelationDecision c4 = DecideCorrelationPair(Pair(0.3, 0.4, 0.5));
    EXPECT_FALSE(c4.synchronous);
    EXPECT_NEAR(c4.weight, -0.35 * std::log(1.35 / 0.65), 1e-12);
    // r = 0: weight 0 with the p of t = 0.
    EXPECT_EQ(DecideCorrelationPair(Pair(0.7, 0.6, 0.0)).p, 0.5);
}

TEST(PairRules, ProbabilityCases) {
    // Two constant series: F = G just below 1, case 1 with g(F) of about 31.45.
    const double f = 228 / kCountDivisor;
    const ProbabilityDecision both = DecideProbabilityPair(f, f);
    EXPECT_TRUE(both.synchronous);
    EXPECT_NEAR(both.weight, f * std::log((1 + f) / (1 - f)), 1e-9);
    EXPECT_NEAR(both.weight, 31.45, 0.01);
    // G = 0 with F < 0.5: case 3 with x = 1, weight 33.
    const ProbabilityDecision c3 = DecideProbabilityPair(0.3, 0.0);
    EXPECT_FALSE(c3.synchronous);
    EXPECT_EQ(c3.weight, 33.0);
    // 114 of 228 is below one half: case 3, not case 1.
    EXPECT_FALSE(DecideProbabilityPair(114 / kCountDivisor, 0.2).synchronous);
    EXPECT_LT(DecideProbabilityPair(0.2, 0.6).weight, 0.0);  // case 2
    EXPECT_LT(DecideProbabilityPair(0.2, 0.3).weight, 0.0);  // case 4
}
