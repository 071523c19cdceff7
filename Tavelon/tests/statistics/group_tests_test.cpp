// Two-sample, three-group, energy and task activation tests and the tables built on them: the
// statistics against scipy (testdata/statistics/two_sample_tests.csv, three_group_tests.csv), the
// corrections against statsmodels (region_corrections.csv), and hand-worked layouts.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "reference_table.h"
#include "statistics/p_values.h"
#include "statistics/region_tests.h"
#include "statistics/three_group_anova.h"
#include "statistics/two_sample_statistics.h"
#include "velmoran_common/windows_rand.h"

using namespace tavelon;

namespace {

std::vector<double> Doubles(const std::vector<float>& v) { return std::vector<double>(v.begin(), v.end()); }

void ExpectRelative(double actual, double expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::fabs(expected))) << what;
}

// Settings that keep every tested result (no correction at level 1) unless a test asks otherwise.
CORRECTPAR KeepAll(std::initializer_list<int> sizes) {
    CORRECTPAR c;
    int g = 0;
    for (int s : sizes) c.nGrpSize[g++] = s;
    c.nCorrectMethod = c.nGrpCorrectMethod = c.nActCorrectMethod = 2;
    c.fAlpha = c.fGrpAlpha = c.fActAlpha = 1.0f;
    return c;
}

// Deterministic pseudo-normal values (sum of uniforms) from the Windows generator.
float Noise(WindowsRandom& r) {
    float s = 0.0f;
    for (int k = 0; k < 12; ++k) s += r.Next() / 32768.0f;
    return s - 6.0f;
}

}  // namespace

TEST(TwoSampleTests, StatisticsEqualScipy) {
    const ReferenceTable table = ReadReferenceTable("two_sample_tests.csv");
    for (const auto& row : table.rows) {
        const std::vector<double> a = Doubles(SplitFloats(row[0])), b = Doubles(SplitFloats(row[1]));
        const int mA = static_cast<int>(a.size()), mB = static_cast<int>(b.size());
        const TwoSampleStatistics s = TwoSampleStatisticsOf(a.data(), mA, b.data(), mB, 1);
        const std::string what = "samples of " + std::to_string(mA) + " and " + std::to_string(mB);
        ExpectRelative(s.pooledT, std::stod(row[2]), 1e-5, what + " pooled t");
        ExpectRelative(TTestPValue(s.pooledT, mA + mB - 2), std::stod(row[3]), 1e-5, what + " pooled p");
        ExpectRelative(s.welchT, std::stod(row[4]), 1e-5, what + " Welch t");
        ExpectRelative(TTestPValue(s.welchT, s.welchDf), std::stod(row[5]), 1e-5, what + " Welch p");
        ExpectRelative(s.welchDf, std::stod(row[6]), 1e-5, what + " Welch df");
        ExpectRelative(s.leveneF, std::stod(row[7]), 1e-5, what + " Levene F");
        ExpectRelative(FTestPValue(static_cast<float>(s.leveneF), 1, mA + mB - 2), std::stod(row[8]), 1e-5,
                       what + " Levene p");
        // Direction 2 reverses the signs, not the test.
        const TwoSampleStatistics reversed = TwoSampleStatisticsOf(a.data(), mA, b.data(), mB, 2);
        EXPECT_EQ(reversed.pooledT, -s.pooledT);
        EXPECT_EQ(reversed.welchT, -s.welchT);
    }
}

TEST(TwoSampleTests, PooledTOfLargeSamplesEqualsScipy) {
    // 1100 values each: (mA + mB - 2) mA mB = 2.66e9 lies beyond a 32-bit int. Samples k % 2 and
    // k % 2 + 0.5; scipy.stats.ttest_ind gives t = -23.441416339462084.
    const int m = 1100;
    std::vector<double> a(m), b(m);
    for (int k = 0; k < m; ++k) {
        a[k] = k % 2;
        b[k] = k % 2 + 0.5;
    }
    const TwoSampleStatistics s = TwoSampleStatisticsOf(a.data(), m, b.data(), m, 1);
    ExpectRelative(s.pooledT, -23.441416339462084, 1e-5, "pooled t of 1100 and 1100 values");
}

TEST(TwoSampleTests, LevenePOfExactlyFivePercentTakesThePermutationBranch) {
    int permutations = 0;
    const auto permutationP = [&](float p) {
        return [&permutations, p] { ++permutations; return p; };
    };
    EXPECT_EQ(ChooseTwoSampleBranch(0.05, permutationP(0.01f)), TwoSampleBranch::Welch);
    EXPECT_EQ(permutations, 1);
    EXPECT_EQ(ChooseTwoSampleBranch(0.05, permutationP(0.025f)), TwoSampleBranch::Neither);
    EXPECT_EQ(ChooseTwoSampleBranch(0.0, permutationP(0.0249f)), TwoSampleBranch::Welch);
    EXPECT_EQ(permutations, 3);
    EXPECT_EQ(ChooseTwoSampleBranch(0.0500001, permutationP(0.0f)), TwoSampleBranch::Pooled);
    EXPECT_EQ(permutations, 3);  // equal variances: no permutation test runs
}

// The region tests run the permutation tests of all regions whose variances differ together; each
// region's result is that of testing it alone: statistics, Levene's choice and its own permutation
// test. 40 regions of 30 and 25 samples, spreads and shifts varied so that every branch occurs.
TEST(TwoSampleTests, RegionTestsEqualEachRegionTestedAlone) {
    const int n = 40, mA = 30, mB = 25;
    std::vector<double> a(static_cast<size_t>(mA) * n), b(static_cast<size_t>(mB) * n);
    WindowsRandom r(3);
    for (int k = 0; k < mA; ++k)
        for (int u = 0; u < n; ++u) a[k * n + u] = 0.1 * (u % 5) + Noise(r);
    for (int k = 0; k < mB; ++k)
        for (int u = 0; u < n; ++u) b[k * n + u] = (u % 3 == 0 ? 4.0 : 1.0) * Noise(r);
    const RegionTests tests = TwoSampleRegionTests(a.data(), mA, b.data(), mB, n, 1);
    int branches[3] = {0, 0, 0};
    for (int u = 0; u < n; ++u) {
        std::vector<double> sampleA(mA), sampleB(mB);
        for (int k = 0; k < mA; ++k) sampleA[k] = a[k * n + u];
        for (int k = 0; k < mB; ++k) sampleB[k] = b[k * n + u];
        const TwoSampleStatistics s = TwoSampleStatisticsOf(sampleA.data(), mA, sampleB.data(), mB, 1);
        const TwoSampleBranch branch = ChooseTwoSampleBranch(LevenePValue(s, mA, mB), [&] {
            std::vector<float> floatA(sampleA.begin(), sampleA.end()), floatB(sampleB.begin(), sampleB.end());
            SAMPLEPAR groupA{floatA.data(), s.meanA, mA}, groupB{floatB.data(), s.meanB, mB};
            return PermutationTest(&groupA, &groupB);
        });
        ++branches[static_cast<int>(branch)];
        const TwoSampleOutcome alone = TestedOutcome(s, mA, mB, branch);
        EXPECT_EQ(tests.t[u], alone.t) << "region " << u;
        EXPECT_EQ(tests.p[u], alone.p) << "region " << u;
        EXPECT_EQ(tests.difference[u], alone.difference) << "region " << u;
        EXPECT_TRUE(tests.tested[u]);
    }
    EXPECT_GT(branches[static_cast<int>(TwoSampleBranch::Pooled)], 0);
    EXPECT_GT(branches[static_cast<int>(TwoSampleBranch::Welch)], 0);
    EXPECT_GT(branches[static_cast<int>(TwoSampleBranch::Neither)], 0);
}

TEST(TwoSampleTests, RegionTestsOfSamplesTooSmallTestNothing) {
    const double a[] = {1.0, 2.0}, b[] = {5.0, 7.0, 9.0, 11.0};  // one sample of A, two of B, n = 2
    const RegionTests tests = TwoSampleRegionTests(a, 1, b, 2, 2, 1);
    EXPECT_EQ(tests.tested, (std::vector<char>{0, 0}));
    EXPECT_EQ(tests.t, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(tests.p, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(tests.difference, (std::vector<float>{1.0f - 7.0f, 2.0f - 9.0f}));  // means of 5, 9 and 7, 11
}

TEST(ThreeGroupTests, CellStatisticsEqualScipyLeveneAndOneWayAnova) {
    const ReferenceTable table = ReadReferenceTable("three_group_tests.csv");
    for (const auto& row : table.rows) {
        std::vector<float> values;
        int size[3];
        for (int g = 0; g < 3; ++g) {
            const std::vector<float> group = SplitFloats(row[g]);
            size[g] = static_cast<int>(group.size());
            values.insert(values.end(), group.begin(), group.end());
        }
        const ThreeGroupCell cell = ThreeGroupCellOf(values.data(), size);
        const std::string what = std::to_string(size[0]) + "/" + std::to_string(size[1]) + "/" + std::to_string(size[2]);
        ExpectRelative(cell.levene, std::stod(row[3]), 1e-5, what + " Levene W");
        ExpectRelative(cell.leveneP, std::stod(row[4]), 1e-5, what + " Levene p");
        ExpectRelative(cell.anova, std::stod(row[5]), 1e-5, what + " F");
        ExpectRelative(cell.anovaP, std::stod(row[6]), 1e-5, what + " F p");
    }
}

TEST(RegionCorrections, SignificantRegionsAreWhatStatsmodelsRejects) {
    const ReferenceTable table = ReadReferenceTable("region_corrections.csv");
    for (const auto& row : table.rows) {
        RegionTests tests;
        tests.p = row[2] == "-" ? std::vector<float>{} : SplitFloats(row[2]);
        tests.t.assign(tests.p.size(), 1.0f);
        tests.difference.assign(tests.p.size(), 0.0f);
        tests.tested.assign(tests.p.size(), 1);
        const std::vector<float> rejected = row[3] == "-" ? std::vector<float>{} : SplitFloats(row[3]);
        const std::vector<char> significant =
            SignificantRegions(tests, std::stoi(row[0]), static_cast<float>(std::stod(row[1])));
        ASSERT_EQ(significant.size(), rejected.size());
        for (size_t r = 0; r < rejected.size(); ++r)
            EXPECT_EQ(significant[r] != 0, rejected[r] == 1.0f) << "method " << row[0] << " set " << row[2] << " p "
                                                                << tests.p[r];
    }
}

namespace {

// A stack of S subjects' n x n synchronous weights, every p present and small.
std::vector<PBCONNPR> WeightStack(const std::vector<std::vector<float>>& subjects) {
    std::vector<PBCONNPR> stack;
    for (const auto& weights : subjects)
        for (float w : weights) {
            PBCONNPR record;
            record.fSynchWeight = w;
            record.fSynchP = 0.001f;
            stack.push_back(record);
        }
    return stack;
}

// The post hoc t of groups a and b of one cell, from the textbook sums.
double PostHocT(const std::vector<float>& a, const std::vector<float>& b) {
    auto mean = [](const std::vector<float>& v) { double s = 0; for (float x : v) s += x; return s / v.size(); };
    auto ss = [&](const std::vector<float>& v) { double m = mean(v), s = 0; for (float x : v) s += (x - m) * (x - m); return s; };
    const double na = a.size(), nb = b.size();
    return (mean(a) - mean(b)) / std::sqrt((ss(a) + ss(b)) / (na + nb) * (1 / na + 1 / nb));
}

}  // namespace

TEST(ThreeGroupTests, GroupsAreReadFromTheirOwnPlacesInTheStack) {
    // Sizes (3, 3, 5, 3): groups one, two and four are tested; group three's five subjects sit
    // between them and must not be read. Cell 0 separates the groups clearly with equal spread.
    const std::vector<float> g1 = {5.0f, 5.5f, 6.0f}, g2 = {2.0f, 2.5f, 3.0f}, g4 = {-1.0f, -0.5f, 0.0f};
    std::vector<std::vector<float>> subjects;
    for (float v : g1) subjects.push_back({v, 0.0f, 0.0f, 0.0f});
    for (float v : g2) subjects.push_back({v, 0.0f, 0.0f, 0.0f});
    for (int s = 0; s < 5; ++s) subjects.push_back({1000.0f + s, 7.0f, 0.0f, 0.0f});  // group three
    for (float v : g4) subjects.push_back({v, 0.0f, 0.0f, 0.0f});
    std::vector<PBCONNPR> stack = WeightStack(subjects);
    CORRECTPAR settings = KeepAll({3, 3, 5, 3});
    settings.fAlpha = 0.05f;
    settings.nCorrectMethod = 2;
    QZ_fMRIProcessing q;
    const float* slots = q.OutputCPbPConnANOVA(stack.data(), 2, 1, &settings);
    EXPECT_NEAR(slots[0 * 4 + 0], PostHocT(g1, g4), 1e-4);  // (1, 3): group 1 larger, positive
    EXPECT_NEAR(slots[1 * 4 + 0], PostHocT(g2, g4), 1e-4);
    EXPECT_NEAR(slots[2 * 4 + 0], PostHocT(g1, g2), 1e-4);
    EXPECT_GT(slots[0], 0.0f);
    for (int k = 0; k < 3; ++k)
        for (int u = 1; u < 4; ++u) EXPECT_EQ(slots[k * 4 + u], 0.0f) << k << " " << u;  // cells 0 everywhere read
    // The connection stage of the nine subjects read: subjects 0..5, then 11..13.
    ASSERT_GE(q.pConnMatrix.capacity(), 9u * 4u);
    EXPECT_EQ(q.pConnMatrix.get()[6 * 4], -1.0f);
    EXPECT_EQ(q.pConnMatrix.get()[8 * 4], 0.0f);

    // The Input twin puts the t of record (0, 1) at row 1, column 0.
    for (int s = 0; s < 14; ++s) std::swap(stack[s * 4 + 0], stack[s * 4 + 1]);
    const float* input = q.InputCPbPConnANOVA(stack.data(), 2, 1, &settings);
    EXPECT_NEAR(input[0 * 4 + 2], PostHocT(g1, g4), 1e-4);
    EXPECT_EQ(input[0 * 4 + 1], 0.0f);

    // One-region variants keep the region's row only; a region outside 1 .. n keeps nothing.
    const float* row2 = q.InputBACPbPConnANOVA(2, stack.data(), 2, 1, &settings);
    EXPECT_NEAR(row2[2], PostHocT(g1, g4), 1e-4);
    const float* row1 = q.InputBACPbPConnANOVA(1, stack.data(), 2, 1, &settings);
    for (int u = 0; u < 12; ++u) EXPECT_EQ(row1[u], 0.0f) << u;
    const float* outside = q.OutputBACPbPConnANOVA(3, stack.data(), 2, 1, &settings);
    for (int u = 0; u < 12; ++u) EXPECT_EQ(outside[u], 0.0f) << u;
}

TEST(ThreeGroupTests, NothingPassesWithoutEvidenceOrSubjects) {
    // Three groups of the same values in each cell: F = 0, no pair is compared.
    std::vector<std::vector<float>> subjects;
    for (int g = 0; g < 3; ++g)
        for (float v : {1.0f, 2.0f, 3.0f, 4.0f}) subjects.push_back({v, -v, 0.0f, 0.5f * v});
    std::vector<PBCONNPR> stack = WeightStack(subjects);
    CORRECTPAR settings = KeepAll({4, 4, 0, 4});
    settings.nGrpCorrectMethod = 0;  // Bonferroni at 0.05: nothing may pass when no p is small
    settings.fGrpAlpha = 0.05f;
    QZ_fMRIProcessing q;
    const float* slots = q.OutputCPbPConnANOVA(stack.data(), 2, 1, &settings);
    for (int u = 0; u < 12; ++u) EXPECT_EQ(slots[u], 0.0f) << u;
    // A group of one subject: the statistics are not defined, nothing is significant (no trap).
    CORRECTPAR one = KeepAll({1, 4, 0, 4});
    slots = q.OutputCPbPConnANOVA(stack.data(), 2, 1, &one);
    for (int u = 0; u < 12; ++u) EXPECT_EQ(slots[u], 0.0f) << u;
    // Region values: the power variant reads one record per subject and region.
    std::vector<PBCONNPR> power(12 * 2);
    for (int s = 0; s < 12; ++s) power[s * 2].fSynchWeight = s < 4 ? 10.0f + s % 2 : s % 2;
    CORRECTPAR keep = KeepAll({4, 4, 0, 4});
    const float* regions = q.OutputPowerSpectrumANOVA(power.data(), 2, &keep);
    EXPECT_GT(regions[0], 0.0f);        // (1, 3): group 1 larger
    EXPECT_EQ(regions[1 * 2 + 0], 0.0f);  // (2, 3): equal groups, t = 0
    EXPECT_EQ(regions[1], 0.0f);        // region 1 is 0 everywhere
}

TEST(ThreeGroupTests, PermutationCellsGiveTheSameSlotsOnOneThreadAndOnAll) {
    // Cells whose variances differ strongly go through the permutation test of each pair.
    const int sizes[3] = {10, 10, 10};
    const long long cells = 64;
    std::vector<float> x(30 * cells);
    WindowsRandom r(7);
    for (int s = 0; s < 30; ++s)
        for (long long u = 0; u < cells; ++u) {
            const float spread = s < 10 ? 0.1f : s < 20 ? 1.0f + u % 3 : 4.0f;
            x[s * cells + u] = (s < 10 ? 1.0f : 0.0f) + spread * Noise(r);
        }
    int leveneRejected = 0;
    for (long long u = 0; u < cells; ++u) {
        std::vector<float> v(30);
        for (int s = 0; s < 30; ++s) v[s] = x[s * cells + u];
        leveneRejected += ThreeGroupCellOf(v.data(), sizes).leveneP <= 0.05;
    }
    EXPECT_GT(leveneRejected, cells / 2);
    std::vector<float> one(3 * cells), all(3 * cells);
    ThreeGroupAnova(x.data(), cells, sizes, 2, 1.0f, PostHocGates{}, one.data(), 1);
    ThreeGroupAnova(x.data(), cells, sizes, 2, 1.0f, PostHocGates{}, all.data(), 8);
    EXPECT_EQ(one, all);
    int kept = 0;
    for (float t : one) kept += t != 0.0f;
    EXPECT_GT(kept, 0);
}

namespace {

// An energy table of `subjects` x n elements from rest, task and activation functions of (s, r).
template <typename F>
std::vector<ENERGYPAR> EnergyTable(int subjects, int n, F&& value) {
    std::vector<ENERGYPAR> table(static_cast<size_t>(subjects) * n);
    for (int s = 0; s < subjects; ++s)
        for (int r = 0; r < n; ++r) table[s * n + r] = value(s, r);
    return table;
}

double OneSampleT(const std::vector<double>& v) {
    double m = 0, ss = 0;
    for (double x : v) m += x;
    m /= v.size();
    for (double x : v) ss += (x - m) * (x - m);
    return m / std::sqrt(ss / (v.size() - 1) / v.size());
}

}  // namespace

TEST(TaskActivationTests, ChosenStatisticAndDifferencePerRegion) {
    // Each scipy case as one region: where Levene accepts equal variances the value is scipy's
    // pooled t; otherwise Welch's t or nothing (the permutation test decides). The cases cover all three.
    const ReferenceTable table = ReadReferenceTable("two_sample_tests.csv");
    QZ_fMRIProcessing q;
    for (const auto& row : table.rows) {
        const std::vector<float> a = SplitFloats(row[0]), b = SplitFloats(row[1]);
        const int mA = static_cast<int>(a.size()), mB = static_cast<int>(b.size());
        std::vector<ENERGYPAR> blocks(std::max(mA, mB));
        for (int k = 0; k < mA; ++k) blocks[k].dbRest = a[k];
        for (int k = 0; k < mB; ++k) blocks[k].dbTask = b[k];
        CORRECTPAR settings = KeepAll({mA, mB});
        const ACTIVEPAR* result = q.TaskActiveTwoSTtest(blocks.data(), 1, 1, &settings);
        double meanA = 0, meanB = 0;
        for (float v : a) meanA += v / mA;
        for (float v : b) meanB += v / mB;
        EXPECT_NEAR(result[0].fMeanDiff, meanA - meanB, 1e-5);
        // Levene accepts: pooled t. Levene rejects: Welch's t when the reference permutation p is
        // below 0.025, otherwise no statistic.
        const double expected = std::stod(row[8]) > 0.05  ? std::stod(row[2])
                                : std::stod(row[9]) < 0.025 ? std::stod(row[4])
                                                            : 0.0;
        EXPECT_NEAR(result[0].fValue, expected, 1e-5 * std::max(1.0, std::fabs(expected))) << row[0] << " | " << row[1];
        for (int r = 1; r < 4; ++r) EXPECT_EQ(result[r].fValue, 0.0f);  // records n .. 4n - 1
        const ACTIVEPAR forward = result[0];  // the next call replaces the records
        const ACTIVEPAR* reversed = q.TaskActiveTwoSTtest(blocks.data(), 1, 2, &settings);
        EXPECT_EQ(reversed[0].fMeanDiff, -forward.fMeanDiff);
        EXPECT_EQ(reversed[0].fValue, -forward.fValue);
    }
}

TEST(TaskActivationTests, CorrectionAndSmallSamples) {
    // Region 0 differs strongly, region 1 not at all (p = 0.5 on the zero t): under Bonferroni only
    // region 0 is kept, never every region.
    const int m = 6;
    std::vector<ENERGYPAR> blocks = EnergyTable(m, 2, [](int s, int r) {
        const double e = (s % 3) * 0.25;
        return ENERGYPAR{(r == 0 ? 5.0 : 1.0) + e, 1.0 + e, 0.0};
    });
    CORRECTPAR settings = KeepAll({m, m});
    settings.nActCorrectMethod = 0;
    settings.fActAlpha = 0.05f;
    QZ_fMRIProcessing q;
    const ACTIVEPAR* result = q.TaskActiveTwoSTtest(blocks.data(), 2, 1, &settings);
    EXPECT_GT(result[0].fValue, 10.0f);
    EXPECT_EQ(result[1].fValue, 0.0f);
    EXPECT_NEAR(result[1].fMeanDiff, 0.0f, 1e-9);
    // SingleSub reads nGrpSize[0] blocks of both conditions; Subject keeps every chosen t.
    settings.nGrpSize[1] = 1;
    EXPECT_GT(q.SingleSubActiveTwoSTtest(blocks.data(), 2, 1, &settings)[0].fValue, 10.0f);
    EXPECT_GT(q.SubjectTaskActiveTtest(blocks.data(), 2, 1, &settings)[0].fValue, 10.0f);
    // Fewer than two blocks in a condition: no test, nothing significant, no NaN.
    const ACTIVEPAR* small = q.TaskActiveTwoSTtest(blocks.data(), 2, 1, &settings);
    EXPECT_EQ(small[0].fValue, 0.0f);
    EXPECT_FALSE(std::isnan(small[0].fMeanDiff));
    CORRECTPAR empty = KeepAll({0, 0});
    const ACTIVEPAR* none = q.BasicTaskActiveTwoSTtest(blocks.data(), 2, &empty);
    EXPECT_EQ(none[0].fValue, 0.0f);
    EXPECT_EQ(none[0].fMeanDiff, 0.0f);
}

TEST(EnergyTests, OneSampleGroupsAreReadFromTheirOwnPlaces) {
    // Sizes (5, 4, 7, 6): groups one, two and four are tested; group four's six subjects start at
    // subject 16, after group three's seven.
    const int n = 2, subjects = 22;
    std::vector<double> stack(subjects * n);
    std::vector<std::vector<double>> expected(3);
    WindowsRandom r(3);
    for (int s = 0; s < subjects; ++s) {
        const int group = s < 5 ? 0 : s < 9 ? 1 : s < 16 ? -1 : 2;
        const double v = group < 0 ? 1e6 : (group + 1) * 0.5 + Noise(r);
        stack[s * n] = v;
        stack[s * n + 1] = 0.0;
        if (group >= 0) expected[group].push_back(static_cast<float>(v));
    }
    CORRECTPAR settings = KeepAll({5, 4, 7, 6});
    QZ_fMRIProcessing q;
    const float* result = q.FEnergyOneSTtest(stack.data(), n, 0, &settings);
    for (int g = 0; g < 3; ++g) {
        EXPECT_NEAR(result[g * n], OneSampleT(expected[g]), 1e-5 * std::fabs(OneSampleT(expected[g]))) << g;
        EXPECT_EQ(result[g * n + 1], 0.0f) << g;  // all-zero region: t = 0, p = 0.5
    }
    EXPECT_EQ(q.pConnMatrix.capacity(), 15u * n);
}

TEST(EnergyTests, TestsLeaveTheCallersDataAndOtherResultsAlone) {
    const int n = 3;
    std::vector<ENERGYPAR> stack = EnergyTable(8, n, [](int s, int r) {
        const double e = ((s * 7 + r) % 5) * 0.1;
        return ENERGYPAR{(s < 4 ? 2.0 : 1.0) + e, 1.0 - e * 0.5, 0.3 + e};
    });
    const std::vector<ENERGYPAR> original = stack;
    CORRECTPAR settings = KeepAll({4, 4});
    QZ_fMRIProcessing q;
    const ACTIVEPAR* first = q.TwoGroupFEyTtest(stack.data(), n, 1, &settings);
    const ACTIVEPAR firstRegion0 = first[0];
    EXPECT_GT(firstRegion0.fMeanDiff, 0.5f);
    const ACTIVEPAR* second = q.TwoGroupFEyTtest(stack.data(), n, 1, &settings);
    EXPECT_EQ(second[0].fValue, firstRegion0.fValue);  // the same data both times
    for (size_t k = 0; k < stack.size(); ++k) {
        EXPECT_EQ(stack[k].dbRest, original[k].dbRest);
        EXPECT_EQ(stack[k].dbTask, original[k].dbTask);
    }
    // The activation test keeps other callers' pConnMatrix and pEnergyTest results.
    const float* energy = q.Rest_ActivityOneSTest(stack.data(), n, &settings);
    const std::vector<float> energyBefore(energy, energy + n);
    const float* copies = q.pConnMatrix.get();
    const ACTIVEPAR* activation = q.GrpActiveOneSTtest(stack.data(), n, 0, &settings);
    EXPECT_GT(activation[0].fValue, 0.0f);
    EXPECT_EQ(q.pConnMatrix.get(), copies);
    EXPECT_EQ(q.pEnergyTest.get(), energy);
    EXPECT_EQ(std::vector<float>(energy, energy + n), energyBefore);
    // Direction 2: same test, reversed signs.
    const float t1 = q.FEnergyTwoSTtest(stack.data(), n, 1, &settings)[0];
    const float t2 = q.FEnergyTwoSTtest(stack.data(), n, 2, &settings)[0];
    EXPECT_NE(t1, 0.0f);
    EXPECT_EQ(t2, -t1);
}

TEST(EffectiveTables, ActivationColumnAndDirection) {
    // Region 0: rest exceeds task by 0.5 with equal spread (pooled t, positive); region 1 the same
    // values in both conditions (no difference, not significant, not written).
    const int n = 2;
    std::vector<ENERGYPAR> energy = EnergyTable(4, n, [](int s, int r) {
        const double e[4] = {1.0 / 64, -1.0 / 64, 1.0 / 32, -1.0 / 32};
        return ENERGYPAR{(r == 0 ? 1.5 : 1.0) + e[s], 1.0 + e[(s + 1) % 4], 0.0};
    });
    std::vector<PBCONNPR> stack(4 * n * n);
    for (int s = 0; s < 4; ++s) {
        stack[s * 4 + 0].fSynchWeight = stack[s * 4 + 0].fAsynchWeight = 0.4f + 0.01f * s;
        stack[s * 4 + 0].fSynchP = stack[s * 4 + 0].fAsynchP = 0.001f;
    }
    CORRECTPAR settings = KeepAll({4});
    settings.nRegionCount = n;
    settings.nActCorrectMethod = 0;  // Bonferroni over the two regions: region 1 (p = 0.5) fails
    settings.fActAlpha = 0.05f;
    QZ_fMRIProcessing q;
    for (int type : {1, 2, 0}) {
        settings.nConnType = type;  // the connection type never sets the energy test's direction
        int stride = 0;
        const float* table = q.TwoSTestActivEfConnOut(energy.data(), stack.data(), &settings, stride);
        ASSERT_EQ(stride, 4);
        EXPECT_EQ(table[0 * 4 + 2], 2.5f) << type;  // difference 0.5 + 2
        EXPECT_EQ(table[0 * 4 + 3], 1.0f) << type;
        EXPECT_GT(table[0 * 4 + 0], 0.0f) << type;  // region 0's kept connection to itself
        for (int k = 0; k < 4; ++k) EXPECT_EQ(table[1 * 4 + k], 0.0f) << type;
    }
    settings.nNegate = 1;
    int stride = 0;
    const float* negated = q.TwoSTestActivEfConnOut(energy.data(), stack.data(), &settings, stride);
    EXPECT_EQ(negated[0 * 4 + 2], -2.5f);
    EXPECT_TRUE(std::signbit(negated[1 * 4 + 2]));
    // An unknown test pair tests nothing: an all-zero table, the stride still written.
    settings.nTestPair = 5;
    stride = 0;
    const float* empty = q.TwoSTestActivEfConnOut(energy.data(), stack.data(), &settings, stride);
    EXPECT_EQ(stride, 4);
    for (int u = 0; u < 4 * 16; ++u) EXPECT_EQ(empty[u], 0.0f) << u;
}

TEST(EffectiveTables, TargetEnergyReplacesTheRowsOwnValue) {
    // Energy group one: regions 0 and 1 both positive; connection group one keeps 1 -> 0 only.
    const int n = 2;
    std::vector<double> energy = {1.0, 2.0, 1.2, 2.5, 0.9, 1.8, 1.1, 2.2};
    std::vector<PBCONNPR> stack(4 * n * n);
    for (int s = 0; s < 4; ++s) {
        stack[s * 4 + 2].fSynchWeight = 0.5f + 0.1f * s;  // record (1, 0)
        stack[s * 4 + 2].fSynchP = 0.001f;
    }
    CORRECTPAR settings = KeepAll({4});
    QZ_fMRIProcessing q;
    const float* table = q.OutputEffectConn(energy.data(), stack.data(), n, 1, &settings);
    const float e0 = q.pEnergyTest.get()[0], e1 = q.pEnergyTest.get()[1];
    EXPECT_NEAR(e0, OneSampleT({1.0, 1.2, 0.9, 1.1}), 1e-4);
    EXPECT_GT(e1, 0.0f);
    EXPECT_EQ(table[0 * n + 0], e0);  // row 0: its own t
    EXPECT_EQ(table[0 * n + 1], 0.0f);
    EXPECT_EQ(table[1 * n + 0], e0);  // row 1: the target's t replaced its own in column 0
    EXPECT_EQ(table[1 * n + 1], 0.0f);
    for (int u = n * n; u < 3 * n * n; ++u) EXPECT_EQ(table[u], 0.0f) << u;  // empty groups
    // The Input table lists sources: row 0 holds the t of source region 1.
    const float* input = q.InputEffectConn(energy.data(), stack.data(), n, 1, &settings);
    EXPECT_EQ(input[0 * n + 0], e0);
    EXPECT_EQ(input[0 * n + 1], e1);
    EXPECT_EQ(input[1 * n + 0], e1);
}

TEST(EffectiveTables, ThirdEnergyBlockPairsGroupFourWithItsOwnConnections) {
    // Sizes (3, 3, 4, 3): the third energy group is group four (subjects 10..12 of both stacks);
    // its block takes group four's connection slot, not group three's. Group three keeps only the
    // record (1, 0), group four only (0, 1).
    const int n = 2, subjects = 13;
    std::vector<double> energy(subjects * n);
    for (int s = 0; s < subjects; ++s) {
        energy[s * n + 0] = 1.0 + 0.1 * (s % 3);
        energy[s * n + 1] = 2.0 + 0.2 * (s % 3);
    }
    std::vector<PBCONNPR> stack(subjects * n * n);
    for (int s = 6; s < subjects; ++s) {
        PBCONNPR& record = stack[s * n * n + (s < 10 ? 2 : 1)];
        record.fSynchWeight = 0.5f + 0.1f * (s % 3);
        record.fSynchP = 0.001f;
    }
    CORRECTPAR settings = KeepAll({3, 3, 4, 3});
    QZ_fMRIProcessing q;
    const float* table = q.OutputEffectConn(energy.data(), stack.data(), n, 1, &settings);
    const float e0 = q.pEnergyTest.get()[2 * n + 0], e1 = q.pEnergyTest.get()[2 * n + 1];
    EXPECT_NEAR(e0, OneSampleT({1.1, 1.2, 1.0}), 1e-4);  // subjects 10, 11, 12
    EXPECT_NEAR(e1, OneSampleT({2.2, 2.4, 2.0}), 1e-4);
    const float* block = table + 2 * n * n;
    EXPECT_EQ(block[0 * n + 0], e0);
    EXPECT_EQ(block[0 * n + 1], e1);  // group four's connection 0 -> 1
    EXPECT_EQ(block[1 * n + 0], e1);  // group three's 1 -> 0 plays no part
    EXPECT_EQ(block[1 * n + 1], 0.0f);
}
