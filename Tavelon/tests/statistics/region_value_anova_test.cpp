// The three-group analysis of variance of region values: where Levene's test rejects equal
// variances, the permutation test of each pair decides, below 0.05 for the pair (1, 3) and below
// 0.025 for the others; the connection analysis keeps 0.025 for every pair. References:
// testdata/statistics/region_value_anova.csv (scipy's levene and t distribution, the permutation
// draw rule).

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "keyed_values.h"

namespace {

constexpr int kGroupSize = 6;
// Groups one, two, three and four of the stack; group three (two subjects) is not one of the three
// groups compared and holds values that would dominate every statistic if read.
constexpr int kSizes[4] = {kGroupSize, kGroupSize, 2, kGroupSize};
constexpr int kSubjects = 20;
constexpr int kComparedFirst[3] = {0, 6, 14};
constexpr float kUnreadValue = 1000.0f;

// value(s, r) of subject s of the stack for regions 0 and 1 (region 2 is 0 in every subject).
std::vector<std::vector<float>> RegionValues(const KeyedValues& ref) {
    std::vector<std::vector<float>> values(kSubjects, std::vector<float>(3, 0.0f));
    for (int s : {12, 13}) values[s][0] = values[s][1] = values[s][2] = kUnreadValue;
    for (int r = 0; r < 2; ++r)
        for (int g = 0; g < 3; ++g) {
            const std::vector<double>& group = ref["region" + std::to_string(r) + "_group" + std::to_string(g)];
            EXPECT_EQ(group.size(), static_cast<size_t>(kGroupSize));
            for (int k = 0; k < kGroupSize; ++k) values[kComparedFirst[g] + k][r] = static_cast<float>(group[k]);
        }
    return values;
}

CORRECTPAR AnovaSettings(int groupMethod, float groupAlpha) {
    CORRECTPAR settings;
    for (int g = 0; g < 4; ++g) settings.nGrpSize[g] = kSizes[g];
    settings.nCorrectMethod = 2;  // connection stage: keep every present weight with p <= 0.05
    settings.fAlpha = 0.05f;
    settings.nGrpCorrectMethod = groupMethod;
    settings.fGrpAlpha = groupAlpha;
    return settings;
}

// The bands of the reference permutation p values that the cases below rely on.
void ExpectReferenceCase(const KeyedValues& ref) {
    for (int r = 0; r < 2; ++r) EXPECT_LT(ref.Scalar("region" + std::to_string(r) + "_levene_p"), 0.05) << r;
    const std::vector<double>& p0 = ref["region0_permutation_p"];
    const std::vector<double>& p1 = ref["region1_permutation_p"];
    ASSERT_EQ(p0.size(), 3u);
    ASSERT_EQ(p1.size(), 3u);
    EXPECT_GE(p0[0], 0.025);  // about 0.03 in the pairs (1, 3) and (2, 3)
    EXPECT_LT(p0[0], 0.05);
    EXPECT_GE(p0[1], 0.025);
    EXPECT_LT(p0[1], 0.05);
    EXPECT_GE(p0[2], 0.05);
    EXPECT_GE(p1[0], 0.05);
    EXPECT_LT(p1[1], 0.025);
    EXPECT_GE(p1[2], 0.05);
}

}  // namespace

TEST(RegionValueAnova, FirstPairIsComparedBelowAPermutationPOfFivePercent) {
    const KeyedValues ref("region_value_anova.csv");
    ExpectReferenceCase(ref);
    const std::vector<std::vector<float>> values = RegionValues(ref);
    const int n = 3;
    std::vector<PBCONNPR> stack(kSubjects * n);
    for (int s = 0; s < kSubjects; ++s)
        for (int r = 0; r < n; ++r) {
            stack[s * n + r].fSynchWeight = values[s][r];
            stack[s * n + r].fAsynchWeight = -7.0f;  // only the synchronous weight is read
        }
    const std::vector<PBCONNPR> original = stack;
    CORRECTPAR settings = AnovaSettings(2, 1.0f);
    QZ_fMRIProcessing q;
    const float* slots = q.OutputPowerSpectrumANOVA(stack.data(), n, &settings);
    ASSERT_EQ(slots, q.pTestBuf.get());
    ASSERT_EQ(q.pTestBuf.capacity(), 3u * n);
    const std::vector<double>& t0 = ref["region0_post_hoc_t"];
    const std::vector<double>& t1 = ref["region1_post_hoc_t"];
    // Region 0, permutation p about 0.03 in the pairs (1, 3) and (2, 3): only the first is compared.
    ExpectClose(slots[0 * n + 0], t0[0], 1e-4, "region 0, pair (1, 3)");
    EXPECT_GT(slots[0 * n + 0], 0.0f);  // group 1 has the larger mean
    EXPECT_EQ(slots[1 * n + 0], 0.0f);
    EXPECT_EQ(slots[2 * n + 0], 0.0f);
    // Region 1: the pair (1, 3) is far from any gate; the pair (2, 3) passes 0.025.
    EXPECT_EQ(slots[0 * n + 1], 0.0f);
    ExpectClose(slots[1 * n + 1], t1[1], 1e-4, "region 1, pair (2, 3)");
    EXPECT_EQ(slots[2 * n + 1], 0.0f);
    // Region 2 is 0 in every subject: nothing to compare.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(slots[k * n + 2], 0.0f) << k;

    // pConnMatrix holds the values read: groups one, two and four, each from its own place.
    ASSERT_EQ(q.pConnMatrix.capacity(), 18u * n);
    for (int g = 0; g < 3; ++g)
        for (int k = 0; k < kGroupSize; ++k)
            for (int r = 0; r < n; ++r)
                EXPECT_EQ(q.pConnMatrix.get()[(g * kGroupSize + k) * n + r], values[kComparedFirst[g] + k][r]);
    EXPECT_EQ(std::memcmp(stack.data(), original.data(), stack.size() * sizeof(PBCONNPR)), 0);
}

TEST(RegionValueAnova, GroupThresholdJudgesThePostHocTTestP) {
    // The pair (1, 3) of region 0 has a t test p of 0.0346 with n_a + n_b - 1 = 11 degrees of
    // freedom (0.0366 with 10) and a permutation p of 0.0294. Without correction the cell passes
    // a level between 0.0346 and 0.0366 and fails one between 0.0294 and 0.0346.
    const KeyedValues ref("region_value_anova.csv");
    const double postHocP = ref["region0_post_hoc_p"][0];
    ASSERT_GT(postHocP, 0.0340);
    ASSERT_LT(postHocP, 0.0356);
    const std::vector<std::vector<float>> values = RegionValues(ref);
    const int n = 3;
    std::vector<PBCONNPR> stack(kSubjects * n);
    for (int s = 0; s < kSubjects; ++s)
        for (int r = 0; r < n; ++r) stack[s * n + r].fSynchWeight = values[s][r];
    QZ_fMRIProcessing q;
    CORRECTPAR passes = AnovaSettings(2, 0.0356f);
    ExpectClose(q.OutputPowerSpectrumANOVA(stack.data(), n, &passes)[0], ref["region0_post_hoc_t"][0], 1e-4,
                "level 0.0356");
    CORRECTPAR fails = AnovaSettings(2, 0.0340f);
    EXPECT_EQ(q.OutputPowerSpectrumANOVA(stack.data(), n, &fails)[0], 0.0f);
}

TEST(RegionValueAnova, GroupOfOneSubjectComparesNothing) {
    // A group of one subject has no spread: nothing is significant, and nothing traps.
    const KeyedValues ref("region_value_anova.csv");
    const std::vector<std::vector<float>> values = RegionValues(ref);
    const int n = 3;
    std::vector<PBCONNPR> stack(kSubjects * n);
    for (int s = 0; s < kSubjects; ++s)
        for (int r = 0; r < n; ++r) stack[s * n + r].fSynchWeight = values[s][r];
    QZ_fMRIProcessing q;
    for (int single = 0; single < 4; ++single) {
        if (single == 2) continue;  // group three is not compared
        CORRECTPAR settings = AnovaSettings(2, 1.0f);
        settings.nGrpSize[single] = 1;
        const float* slots = q.OutputPowerSpectrumANOVA(stack.data(), n, &settings);
        for (int u = 0; u < 3 * n; ++u) EXPECT_EQ(slots[u], 0.0f) << "group " << single << " cell " << u;
    }
}

TEST(RegionValueAnova, ConnectionAnalysisKeepsTheStricterGateForEveryPair) {
    // The same values as connections: region 0's in record (0, 0), region 1's in record (1, 1) of
    // 2 x 2 matrices. Region 0's pair (1, 3), with its permutation p of about 0.03, is not compared.
    const KeyedValues ref("region_value_anova.csv");
    const std::vector<std::vector<float>> values = RegionValues(ref);
    const int n = 2;
    std::vector<PBCONNPR> stack(kSubjects * n * n);
    for (int s = 0; s < kSubjects; ++s)
        for (int r = 0; r < 2; ++r) {
            PBCONNPR& record = stack[s * n * n + r * n + r];
            record.fSynchWeight = values[s][r];
            record.fSynchP = 0.001f;
        }
    const std::vector<PBCONNPR> original = stack;
    CORRECTPAR settings = AnovaSettings(2, 1.0f);
    QZ_fMRIProcessing q;
    const float* slots = q.OutputCPbPConnANOVA(stack.data(), n, 1, &settings);
    for (int k = 0; k < 3; ++k)
        for (int u = 0; u < n * n; ++u) {
            if (k == 1 && u == 3) continue;
            EXPECT_EQ(slots[k * n * n + u], 0.0f) << "slot " << k << " cell " << u;
        }
    ExpectClose(slots[1 * n * n + 3], ref["region1_post_hoc_t"][1], 1e-4, "record (1, 1), pair (2, 3)");
    EXPECT_EQ(std::memcmp(stack.data(), original.data(), stack.size() * sizeof(PBCONNPR)), 0);
}
