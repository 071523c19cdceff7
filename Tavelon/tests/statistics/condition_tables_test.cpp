// The (n + 2)-stride condition tables and the common-error group test.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "reference_table.h"

namespace {

constexpr float kConditionAbsent = 100000.0f;

}  // namespace

TEST(ConditionTables, NodalDegreeTableLayoutForEightyFourRegions) {
    const int n = 84, m = 3;
    std::vector<PBCONNPR> stack(static_cast<size_t>(m) * n * n);
    for (int s = 0; s < m; ++s) {
        stack[s * n * n + 1] = {1.0f + 0.1f * s, 1.0f, 0.0f, 0.0f, 0.01f, kConditionAbsent, kConditionAbsent};
        stack[s * n * n + 5 * n + 7] = {0.5f, 1.0f, -2.0f - 0.2f * s, 1.0f, 0.01f, 0.02f, kConditionAbsent};
    }
    CORRECTPAR settings;
    settings.nGrpChoice = 2;
    settings.nGrpSize[1] = m;
    settings.nGrpCorrectMethod = 2;
    QZ_fMRIProcessing q;
    int stride = 0;
    const float* table = q.NodalDegOneSTtest(stack.data(), n, 0, &settings, stride);
    ASSERT_EQ(stride, 86);
    EXPECT_EQ(q.pECTable.capacity(), 86u * 86u);
    // scipy.stats.ttest_1samp([1.0, 1.1, 1.2], 0).statistic = 19.05256; ([-2, -2.2, -2.4]) = -19.05256.
    EXPECT_NEAR(table[1], 19.05256, 2e-4);
    EXPECT_NEAR(table[5 * 86 + 7], -19.05256, 2e-4);  // both p present: the asynchronous weight is tested
    EXPECT_EQ(table[84], 0.0f);
    EXPECT_EQ(table[85], 1.0f);
    EXPECT_EQ(table[83 * 86 + 84], 0.0f);
    EXPECT_EQ(table[83 * 86 + 85], 84.0f);
    for (int c = 0; c < 2 * 86; ++c) EXPECT_EQ(table[84 * 86 + c], 0.0f);

    settings.nGrpChoice = 9;  // no such group: nobody is tested
    table = q.NodalDegOneSTtest(stack.data(), n, 0, &settings, stride);
    EXPECT_EQ(table[1], 0.0f);
    EXPECT_EQ(table[85], 1.0f);
}

TEST(ConditionTables, GroupTestWithOneCommonStandardError) {
    const int n = 2, m = 2;
    std::vector<PBCONNPR> stack(static_cast<size_t>(m) * n * n);
    const float w[2][4] = {{1.0f, 0.0f, 2.0f, 0.0f}, {3.0f, 0.0f, 2.0f, 0.0f}};
    for (int s = 0; s < m; ++s)
        for (int u = 0; u < 4; ++u) stack[s * 4 + u] = {w[s][u], 1.0f, 0.0f, 0.0f, w[s][u] != 0.0f ? 0.01f : kConditionAbsent, kConditionAbsent, kConditionAbsent};
    CORRECTPAR settings;
    settings.nGrpSize[0] = m;
    settings.nGrpCorrectMethod = 2;
    settings.fGrpAlpha = 1.0f;
    QZ_fMRIProcessing q;
    q.pECTable.Renew(5)[0] = 42.0f;
    int stride = 0;
    const float* t = q.GrpOneSTtest(stack.data(), n, 1, &settings, stride);
    EXPECT_EQ(stride, 4);
    // Cell means 2, 0, 2, 0; grand mean 1; D = 4; e = sqrt(4 / (1 * 4)) = 1; t = mean / e.
    EXPECT_NEAR(t[0], 2.0f, 1e-5);
    EXPECT_NEAR(t[2], 2.0f, 1e-5);
    EXPECT_EQ(t[1], 0.0f);
    EXPECT_EQ(q.pECTable.get()[0], 42.0f);  // the table member is left alone

    // One weight in every cell of both subjects: no spread, so no statistic (the cell means and the
    // grand mean, each divided with its own small addend, differ only by rounding).
    for (PBCONNPR& record : stack) record = {0.5576818f, 1.0f, 0.0f, 0.0f, 0.01f, kConditionAbsent, kConditionAbsent};
    t = q.GrpOneSTtest(stack.data(), n, 1, &settings, stride);
    for (int u = 0; u < 4; ++u) EXPECT_EQ(t[u], 0.0f) << u;
}

TEST(ConditionTables, FourSlotTablesHoldRegionNumbersForEmptyGroups) {
    const int n = 3;
    std::vector<PBCONNPR> stack(6 * n * n);
    for (int s = 0; s < 6; ++s)
        for (int u = 0; u < n * n; ++u) stack[s * n * n + u] = {0.3f + 0.1f * ((s + u) % 3), 1.0f, 0.0f, 0.0f, 0.001f, kConditionAbsent, kConditionAbsent};
    CORRECTPAR settings;
    settings.nGrpSize[0] = 3;
    settings.nGrpSize[1] = 3;
    settings.nCorrectMethod = 2;
    settings.nGrpCorrectMethod = 2;
    settings.fGrpAlpha = 1.0f;
    QZ_fMRIProcessing q;
    int stride = 0;
    const float* table = q.IODegCPbOneSTtest(stack.data(), n, 1, &settings, stride);
    const float* slots = q.pTestBuf.get();
    const int cells = (n + 2) * (n + 2);
    for (int g = 0; g < 4; ++g)
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) EXPECT_EQ(table[g * cells + r * (n + 2) + c], slots[g * n * n + r * n + c]);
            EXPECT_EQ(table[g * cells + r * (n + 2) + n + 1], r + 1.0f);
        }
    EXPECT_NE(table[0], 0.0f);
    EXPECT_EQ(table[2 * cells], 0.0f);
    // Against the reference 0.1 ln(11/9) = 0.0200671 the t values shrink.
    const float plain = table[0];
    table = q.IODegOneSTtestNew(stack.data(), n, 1, &settings, stride);
    // Cell 0 of group 0 holds 0.3, 0.4, 0.5: mean 0.4, se 0.057735.
    EXPECT_NEAR(plain, 0.4 / 0.0577350, 1e-4);
    EXPECT_NEAR(table[0], (0.4 - 0.1 * std::log(1.2222222222222223)) / 0.0577350, 1e-4);
}
