// The permutation test against p values computed by the reference script from the published draw
// rule and the Windows generator (and cross-checked there against scipy's exact permutation p).

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "reference_table.h"
#include "statistics/permutation_test.h"
#include "velmoran_common/windows_rand.h"

using namespace tavelon;

namespace {

SAMPLEPAR Sample(std::vector<float>& values, double mean) {
    SAMPLEPAR s;
    s.pfValues = values.data();
    s.nCount = static_cast<int>(values.size());
    s.dbMean = mean;
    return s;
}

double MeanOf(const std::vector<float>& v) {
    double sum = 0.0;
    for (float x : v) sum += x;
    return sum / v.size();
}

}  // namespace

TEST(StatKernels, MeanOfArrayUsesAFloatRunningSum) {
    const float v[] = {1, 2, 3, 4};
    EXPECT_EQ(MeanOfArray(v, 4), 2.5f);
    // 1e8 + 1 + 1 + ... is absorbed by a float sum: the kernel's means are float means.
    const float big[] = {1e8f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(MeanOfArray(big, 4), 25000000.0f);
    EXPECT_TRUE(std::isnan(MeanOfArray(v, 0)));
}

TEST(StatKernels, PermutationTestMatchesReferenceDraws) {
    const ReferenceTable table = ReadReferenceTable("permutation_p_values.csv");
    for (const auto& row : table.rows) {
        std::vector<float> g1 = SplitFloats(row[0]), g2 = SplitFloats(row[1]);
        SAMPLEPAR s1 = Sample(g1, std::stod(row[2])), s2 = Sample(g2, std::stod(row[3]));
        EXPECT_EQ(PermutationTest(&s1, &s2), static_cast<float>(std::stod(row[4])))
            << "groups of " << g1.size() << " and " << g2.size();
    }
}

TEST(StatKernels, PermutationTestOfIdenticalGroupsIsOneAndRepeatable) {
    std::vector<float> a = {1.5f, 2.0f, 2.5f, 3.0f, 0.5f}, b = a;
    SAMPLEPAR s1 = Sample(a, MeanOf(a)), s2 = Sample(b, MeanOf(b));
    EXPECT_EQ(PermutationTest(&s1, &s2), 1.0f);

    std::vector<float> c = {0.1f, 0.4f, 0.2f, 0.3f}, d = {1.1f, 0.9f, 1.3f, 0.8f, 1.0f};
    SAMPLEPAR s3 = Sample(c, MeanOf(c)), s4 = Sample(d, MeanOf(d));
    WinSrand(77);  // whatever state the thread is in, the test reseeds
    const float first = PermutationTest(&s3, &s4);
    WinRand();
    EXPECT_EQ(PermutationTest(&s3, &s4), first);
    EXPECT_LT(first, 0.05f);
    // The thread's generator continues from where the relabellings left it.
    WinSrand(1000);
    (void)PermutationTest(&s3, &s4);
    const int after = WinRand();
    WinSrand(1000);
    EXPECT_NE(WinRand(), after);
}

TEST(StatKernels, PermutationTestWithAnEmptyGroupIsNotSignificant) {
    std::vector<float> a = {1.0f, 2.0f, 3.0f}, empty;
    SAMPLEPAR s1 = Sample(a, 2.0), s2 = Sample(empty, 0.0);
    EXPECT_EQ(PermutationTest(&s1, &s2), 1.0f);
    EXPECT_EQ(PermutationTest(&s2, &s1), 1.0f);
    EXPECT_EQ(PermutationTest(nullptr, &s1), 1.0f);
    SAMPLEPAR noValues;
    noValues.nCount = 3;  // a count without values
    EXPECT_EQ(PermutationTest(&s1, &noValues), 1.0f);
}
