// The corrected p threshold against statsmodels' multipletests, the group t values against
// scipy's ttest_1samp (both from testdata/statistics), and the connection matrices, degrees,
// strengths and region lists built on them.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "reference_table.h"
#include "statistics/corrected_threshold.h"
#include "statistics/region_list.h"

using namespace tavelon;

namespace {

// Marks a p value or a distance that is not there. It lies far above the largest possible p value,
// so no significance level in these tests can admit it. The edge-length matrices return the same
// number where there is no passing connection.
constexpr float kAbsent = 100000.0f;

// A stack of `subjects` n x n matrices with every p absent.
std::vector<PBCONNPR> EmptyStack(int subjects, int n) { return std::vector<PBCONNPR>(static_cast<size_t>(subjects) * n * n); }

// Group sizes fill nGrpSize from slot 0 in the order given; slots not listed keep the defaults of
// CORRECTPAR. The method and alpha arguments set the per-subject connection stage, while the two
// nGrp settings below belong to the group test and are changed by a test after this call.
CORRECTPAR Settings(std::initializer_list<int> sizes, int method = 2, float alpha = 0.05f) {
    CORRECTPAR c;
    int g = 0;
    for (int s : sizes) c.nGrpSize[g++] = s;
    c.nCorrectMethod = method;
    c.fAlpha = alpha;
    c.nGrpCorrectMethod = 2;
    c.fGrpAlpha = 1.0f;  // keep every tested cell unless a test asks otherwise
    return c;
}

}  // namespace

// Each row holds the method, the alpha, the p values and statsmodels' verdicts, with "-" for an
// empty set. A p value counts as rejected when it is at or below the returned threshold, so
// equality has to pass.
TEST(CorrectedTests, ThresholdRejectsWhatStatsmodelsRejects) {
    const ReferenceTable table = ReadReferenceTable("corrected_thresholds.csv");
    for (const auto& row : table.rows) {
        const int method = std::stoi(row[0]);
        const float alpha = static_cast<float>(std::stod(row[1]));
        std::vector<float> p = row[2] == "-" ? std::vector<float>{} : SplitFloats(row[2]);
        // The verdicts match the p values by position, so the comparison reads a copy that the
        // call cannot have reordered.
        const std::vector<float> original = p;
        std::vector<float> expected = row[3] == "-" ? std::vector<float>{} : SplitFloats(row[3]);
        const float threshold = CorrectedPThreshold(p.data(), static_cast<int>(p.size()), method, alpha);
        for (size_t i = 0; i < original.size(); ++i)
            EXPECT_EQ(original[i] <= threshold, expected[i] == 1.0f)
                << "method " << method << " alpha " << alpha << " p " << original[i] << " set " << row[2];
    }
    // Sorted, these are 0.01, 0.03, 0.035 and 0.2, against rank limits 0.0125, 0.025, 0.0375 and
    // 0.05. Rank 2 misses its own limit, but rank 3 meets its limit, so 0.03 is kept as well. The
    // threshold is the largest p value kept, 0.035, and not the limit 0.0375.
    std::vector<float> example = {0.2f, 0.01f, 0.035f, 0.03f};
    EXPECT_EQ(CorrectedPThreshold(example.data(), 4, kFalseDiscoveryRate, 0.05f), 0.035f);
    // The threshold must be negative and not 0, because a p value of exactly 0 would still pass a
    // comparison with 0.
    EXPECT_LT(CorrectedPThreshold(nullptr, 0, kFalseDiscoveryRate, 0.05f), 0.0f);  // no tests: nothing passes
    std::vector<float> any = {0.001f};
    EXPECT_LT(CorrectedPThreshold(any.data(), 1, 7, 0.05f), 0.0f);  // an unknown method keeps nothing
    EXPECT_EQ(CorrectedPThreshold(any.data(), 1, kNoCorrection, 0.05f), 0.05f);
}

TEST(CorrectedTests, GroupTValuesEqualScipyOneSampleT) {
    const ReferenceTable weights = ReadReferenceTable("group_t_weights.csv");
    const ReferenceTable reference = ReadReferenceTable("group_t_values.csv");
    const int n = 3, subjects = static_cast<int>(weights.rows.size());
    std::vector<PBCONNPR> stack = EmptyStack(subjects, n);
    for (int s = 0; s < subjects; ++s)
        for (int u = 0; u < n * n; ++u) {
            // Column 0 of the weights file is skipped; the nine cells of a subject start at column
            // 1.
            stack[s * n * n + u].fSynchWeight = static_cast<float>(std::stod(weights.rows[s][1 + u]));
            stack[s * n * n + u].fSynchP = 0.001f;
        }
    // The sizes add up to 17 subjects, and the stack is sized from the weights file, so that file
    // must supply at least 17 rows. The group of one subject has no variance and therefore no t
    // value.
    CORRECTPAR settings = Settings({5, 7, 1, 4});
    QZ_fMRIProcessing q;
    const float* slots = q.OutputCPbOneSTtest(stack.data(), n, 1, &settings);
    std::vector<std::vector<double>> groupP(4);
    for (const auto& row : reference.rows) {
        const int g = std::stoi(row[0]), u = std::stoi(row[1]);
        const double t = std::stod(row[2]);
        // The p values are appended without their cell number and later read by cell, so the
        // reference file must list each group's cells in ascending order.
        groupP[g].push_back(std::stod(row[3]));
        // NaN in the reference marks a cell without a test. The other cells are compared as a
        // ratio, which makes the tolerance relative to the size of t.
        if (std::isnan(t))
            EXPECT_EQ(slots[g * n * n + u], 0.0f) << "group " << g << " cell " << u;  // no test: nothing kept
        else
            EXPECT_NEAR(slots[g * n * n + u] / t, 1.0, 1e-5) << "group " << g << " cell " << u;
    }

    // Bonferroni over the group's tests only (cells with a kept value, groups of two or more):
    // a cell stays where statsmodels' Bonferroni (p * m <= alpha) rejects.
    settings.nGrpCorrectMethod = kBonferroni;
    settings.fGrpAlpha = 0.2f;
    slots = q.OutputCPbOneSTtest(stack.data(), n, 1, &settings);
    int kept = 0;
    for (int g = 0; g < 4; ++g) {
        int m = 0;
        // Cells without a test do not count towards m: nine tests would give a limit of 0.2 / 9 =
        // 0.0222, six a limit of 0.0333.
        for (double p : groupP[g]) m += !std::isnan(p);
        for (int u = 0; u < n * n; ++u) {
            const double p = groupP[g][u];
            const bool rejected = !std::isnan(p) && p * m <= 0.2;
            EXPECT_EQ(slots[g * n * n + u] != 0.0f, rejected) << "group " << g << " cell " << u;
            kept += rejected;
        }
    }
    // Guards against a reference in which nothing is rejected, where a result of zeros alone would
    // satisfy the loop above.
    EXPECT_GT(kept, 0);
}

TEST(CorrectedTests, NothingIsSignificantWhenNoGroupPValuePasses) {
    // Identical positive and negative weights in equal numbers: every cell's t is 0, p = 0.5.
    const int n = 2;
    std::vector<PBCONNPR> stack = EmptyStack(4, n);
    for (int s = 0; s < 4; ++s)
        for (int u = 0; u < n * n; ++u) {
            stack[s * n * n + u].fSynchWeight = s % 2 == 0 ? 0.5f : -0.5f;
            stack[s * n * n + u].fSynchP = 0.01f;
        }
    CORRECTPAR settings = Settings({4});
    settings.nGrpCorrectMethod = kBonferroni;
    settings.fGrpAlpha = 0.05f;
    QZ_fMRIProcessing q;
    const float* slots = q.OutputCPbOneSTtest(stack.data(), n, 1, &settings);
    for (int u = 0; u < 4 * n * n; ++u) EXPECT_EQ(slots[u], 0.0f) << u;
    settings.nGrpCorrectMethod = kFalseDiscoveryRate;
    slots = q.OutputCPbOneSTtest(stack.data(), n, 1, &settings);
    for (int u = 0; u < 4 * n * n; ++u) EXPECT_EQ(slots[u], 0.0f) << u;
}

TEST(CorrectedTests, ConnectionStageKeepsPassingWeightsPerSubject) {
    const int n = 2;
    std::vector<PBCONNPR> stack = EmptyStack(2, n);
    // Subject 0: record (0, 1) passes both ways, record (1, 0) only synchronously.
    stack[1] = {0.4f, 1.0f, 0.7f, 1.0f, 0.001f, 0.002f, 12.0f};
    // The asynchronous weight 0.9 is the larger one, but its p value 0.6 fails, so the matrix must
    // fall back on the synchronous -0.3.
    stack[2] = {-0.3f, 1.0f, 0.9f, 1.0f, 0.003f, 0.6f, 15.0f};
    // Subject 1 has no p value at all.
    CORRECTPAR settings = Settings({2}, kBonferroni, 0.05f);
    QZ_fMRIProcessing q;
    const float* both = q.OutputDegreeMatrix(stack.data(), n, 0, &settings);
    EXPECT_EQ(both[1], 0.7f);   // both pass: the asynchronous weight stands
    EXPECT_EQ(both[2], -0.3f);  // negative weights are kept
    for (int u = 4; u < 8; ++u) EXPECT_EQ(both[u], 0.0f);
    // Bonferroni counts the four present p values: 0.05 / 4 = 0.0125 keeps three of them.
    const float* input = q.InputDegreeMatrix(stack.data(), n, 2, &settings);
    // Choice 2 looks at the asynchronous side alone, and the input layout swaps row and column.
    // Index 1 would receive record (1, 0), whose asynchronous p value fails, so it stays 0.
    EXPECT_EQ(input[2], 0.7f);  // record (0, 1) lands at row 1, column 0
    EXPECT_EQ(input[1], 0.0f);
    // Choice 3 selects no kind of connection, which gives zeros and not an error.
    const float* none = q.OutputDegreeMatrix(stack.data(), n, 3, &settings);
    for (int u = 0; u < 8; ++u) EXPECT_EQ(none[u], 0.0f);
}

TEST(CorrectedTests, OneRegionAndTwoGroupLayouts) {
    const int n = 3;
    std::vector<PBCONNPR> stack = EmptyStack(6, n);
    for (int s = 0; s < 6; ++s)
        for (int u = 0; u < n * n; ++u) {
            // The extra 1.0 from subject 3 on keeps the groups apart. Cell 0 has mean 0.25 in the
            // first group and 1.4 in the second, both with standard error 0.0289, so t is about
            // 8.66 against 48.5 and a mix-up of groups shows.
            stack[s * n * n + u].fSynchWeight = 0.2f * (u + 1) + 0.05f * s + (s >= 3 ? 1.0f : 0.0f);
            stack[s * n * n + u].fSynchP = 0.001f;
        }
    CORRECTPAR settings = Settings({3, 3});
    QZ_fMRIProcessing q;
    const float* slots = q.OutputCPbOneSTtest(stack.data(), n, 1, &settings);
    // Copied out so that the comparisons below do not depend on the returned storage surviving
    // further calls on q.
    const std::vector<float> full(slots, slots + 4 * n * n);
    // The region number counts from 1 here: region 2 is row 1, the cells with u / n == 1. The row
    // keeps its place in the n x n slot.
    const float* row = q.OutputBACPbOneSTtest(2, stack.data(), n, 1, &settings);
    for (int g = 0; g < 2; ++g)
        for (int u = 0; u < n * n; ++u)
            EXPECT_EQ(row[g * n * n + u], u / n == 1 ? full[g * n * n + u] : 0.0f) << g << " " << u;
    // Region 4 lies just past the last of three regions and yields zeros.
    const float* outside = q.OutputBACPbOneSTtest(4, stack.data(), n, 1, &settings);
    for (int u = 0; u < 4 * n * n; ++u) EXPECT_EQ(outside[u], 0.0f);

    const float* two = q.TwoGrpCPbOneSTtest(stack.data(), n, 1, &settings);
    for (int u = 0; u < n * n; ++u) {
        EXPECT_EQ(two[u], full[n * n + u]);  // the second group in slot 0
        // Without this check, two tables of zeros would also agree.
        EXPECT_NE(two[u], 0.0f);
        EXPECT_EQ(two[n * n + u], 0.0f);
    }
}

TEST(CorrectedMatrices, PlainCorrectedAndEdgeLengthMatrices) {
    const int n = 2;
    std::vector<PBCONNPR> m(4);
    // Both weights are negative and just the synchronous p value is present. The fourth record
    // keeps its default values and stands for a missing connection.
    m[0] = {-0.5f, 1.0f, -0.2f, 1.0f, 0.001f, kAbsent, kAbsent};
    m[1] = {0.4f, 1.0f, 0.7f, 1.0f, 0.001f, 0.002f, 12.0f};
    m[2] = {0.3f, 1.0f, 0.0f, 0.0f, 0.5f, kAbsent, 15.0f};
    QZ_fMRIProcessing q;
    const float* plain = q.OutputPbPConnMatrix(m.data(), n, 0);
    EXPECT_EQ(plain[0], 0.0f);  // negative weights are left out
    EXPECT_EQ(plain[1], 0.7f);
    // The plain matrix applies no significance level: p = 0.5 is present, and that is enough here,
    // while the corrected matrix below drops the same record.
    EXPECT_EQ(plain[2], 0.3f);
    EXPECT_EQ(q.InputPbPConnMatrix(m.data(), n, 1)[2], 0.4f);

    CORRECTPAR settings = Settings({1}, kNoCorrection, 0.05f);
    const float* corrected = q.OutputCPbPConnMatrix(m.data(), n, 0, &settings);
    EXPECT_EQ(corrected[0], -0.5f);
    EXPECT_EQ(corrected[1], 0.7f);
    EXPECT_EQ(corrected[2], 0.0f);  // p 0.5 fails

    const float* lengths = q.DirectCPbPConnMatrix(m.data(), n, 1, &settings);
    // The weight here is -0.5, so the length depends on the p value passing and not on the sign of
    // the weight.
    EXPECT_EQ(lengths[0], 100.0f);  // a passing synchronous connection has the fixed length 100
    EXPECT_EQ(lengths[1], 100.0f);
    EXPECT_EQ(lengths[2], kAbsent);
    EXPECT_EQ(lengths[3], kAbsent);
    lengths = q.DirectCPbPConnMatrix(m.data(), n, 2, &settings);
    EXPECT_EQ(lengths[1], 12.0f);  // an asynchronous one its centroid distance
    EXPECT_EQ(lengths[0], kAbsent);
}

TEST(CorrectedMatrices, DegreesAndStrengthsReadEachGroupsOwnSubjects) {
    // Sizes (10, 10, 5, 3): groups one, two and four, 23 subjects; group four's are subjects 25..27.
    const int n = 3;
    std::vector<PBCONNPR> stack = EmptyStack(28, n);
    for (int s = 0; s < 28; ++s) {
        // The weight is the subject's number plus 1, so a strength reveals which subject it was
        // read from.
        stack[s * n * n + 1] = {static_cast<float>(s + 1), 1.0f, 0.0f, 0.0f, 0.001f, kAbsent, kAbsent};
        stack[s * n * n + 2] = {-0.3f, 1.0f, 0.0f, 0.0f, 0.001f, kAbsent, kAbsent};
    }
    CORRECTPAR settings = Settings({10, 10, 5, 3}, kNoCorrection, 0.05f);
    QZ_fMRIProcessing q;
    const short* degrees = q.OutputCPbPNodaldegree(stack.data(), n, 1, &settings);
    EXPECT_EQ(q.pOutDegree.capacity(), 23u * n);
    const float* strengths = q.OutputCPbPConn(stack.data(), n, 1, &settings);
    for (int k = 0; k < 23; ++k) {
        // The output packs the tested subjects without a gap, while the stack still holds the five
        // subjects of group three at 20..24. Output row 20 therefore reads subject 25 and must
        // show strength 26.
        const int subject = k < 20 ? k : 25 + (k - 20);
        EXPECT_EQ(degrees[k * n], 1) << k;  // the negative weight is kept but not counted
        EXPECT_EQ(strengths[k * n], static_cast<float>(subject + 1)) << k;
        EXPECT_EQ(strengths[k * n + 1], 0.0f);
    }
    const short* in = q.InputCPbPNodaldegree(stack.data(), n, 1, &settings);
    EXPECT_EQ(in[1], 1);  // region 1 receives the connection from region 0
    EXPECT_EQ(in[0], 0);

    std::vector<PBCONNPR> one = EmptyStack(1, n);
    one[0] = {0.5f, 1.0f, 0.0f, 0.0f, 0.001f, kAbsent, kAbsent};
    one[1] = {-0.3f, 1.0f, 0.0f, 0.0f, 0.001f, kAbsent, kAbsent};
    one[2] = {0.2f, 1.0f, 0.0f, 0.0f, 0.001f, kAbsent, kAbsent};
    CORRECTPAR single = Settings({1}, kNoCorrection, 0.05f);
    // 0.5 + 0.2: the connection of region 0 to itself counts, and the negative weight is left out;
    // including it would give 0.4.
    EXPECT_FLOAT_EQ(q.OutputCPbPConn(one.data(), n, 1, &single)[0], 0.7f);
}

TEST(CorrectedMatrices, RegionListsAreReadSafely) {
    EXPECT_EQ(ParseRegionList(u"3\\12\\40\\", 84, 84), (std::vector<int>{3, 12, 40}));
    // Leading blanks, a plus sign and letters after the digits are tolerated, and duplicates stay
    // in the list.
    EXPECT_EQ(ParseRegionList(u" 7\\7abc\\+2\\", 84, 84), (std::vector<int>{7, 7, 2}));
    EXPECT_EQ(ParseRegionList(u"5", 84, 84), std::vector<int>{});  // an unclosed token is ignored
    // Zero, negative, too large, non-numeric and overflowing tokens are dropped one by one, and
    // parsing goes on to the valid 4.
    EXPECT_EQ(ParseRegionList(u"0\\-3\\85\\abc\\99999999999999\\4\\", 84, 84), (std::vector<int>{4}));
    std::u16string many;
    for (int i = 0; i < 100; ++i) many += u"1\\";
    // The list is cut at 84 entries even though each of the 100 tokens is valid.
    EXPECT_EQ(ParseRegionList(many, 84, 84).size(), 84u);

    const int n = 6;
    std::vector<PBCONNPR> stack = EmptyStack(2, n);
    for (int s = 0; s < 2; ++s) stack[s * n * n + 4] = {0.25f + s, 1.0f, 0.0f, 0.0f, 0.001f, kAbsent, kAbsent};
    CORRECTPAR settings = Settings({2}, kNoCorrection, 0.05f);
    QZ_fMRIProcessing q;
    // The region argument counts from 0 but the list counts from 1, so "5" selects column 4 of row
    // 0. Entries 9 and 0 fall outside the six regions and are ignored. The result holds n values
    // per subject.
    const float* listed = q.OutputCPbPBAConn(stack.data(), n, 1, &settings, 0, u"5\\9\\0\\");
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < n; ++c) EXPECT_EQ(listed[s * n + c], c == 4 ? 0.25f + s : 0.0f) << s << " " << c;
    listed = q.OutputCPbPBAConn(stack.data(), n, 1, &settings, 0, u"5");
    for (int u = 0; u < 2 * n; ++u) EXPECT_EQ(listed[u], 0.0f);
    EXPECT_EQ(q.pConnMatrix.get()[4], 0.25f);  // the corrected matrices are there all the same
    // Because this argument counts from 0, n itself is already out of range.
    for (int region : {-1, n, 1000}) {
        listed = q.InputCPbPBAConn(stack.data(), n, 1, &settings, region, u"1\\2\\");
        for (int u = 0; u < 2 * n; ++u) EXPECT_EQ(listed[u], 0.0f) << region;
    }
    // List entry 1 is region 0, so the value comes from record (0, 4), the one set above.
    listed = q.InputCPbPBAConn(stack.data(), n, 1, &settings, 4, u"1\\");
    EXPECT_EQ(listed[0], 0.25f);  // in-connection of region 4 from region 0
}
