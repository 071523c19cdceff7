// The permutation test against p values computed by the reference script from the published draw
// rule and the Windows generator (and cross-checked there against scipy's exact permutation p).

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "reference_table.h"
#include "statistics/permutation_p_value.h"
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

namespace {

// The relabellings drawn anew for every test, as the published rule reads: the p value and the
// generator state afterwards, for comparison with the library's shared relabellings.
float LiteralPermutationP(const std::vector<float>& g1, const std::vector<float>& g2, double mean1, double mean2,
                          WindowsRandom& generator) {
    const int size1 = static_cast<int>(g1.size()), size2 = static_cast<int>(g2.size()), n = size1 + size2;
    std::vector<float> pool(g1);
    pool.insert(pool.end(), g2.begin(), g2.end());
    std::vector<float> bound(n + 1);
    for (int l = 0; l <= n; ++l) bound[l] = static_cast<float>(l / (n + 1e-6));
    generator.Seed(1000);
    const float observed = std::fabs(static_cast<float>(mean1) - static_cast<float>(mean2));
    int count = 0;
    for (int round = 0; round < 5000; ++round) {
        std::vector<char> taken(n, 0);
        std::vector<float> draw1, draw2;
        while (static_cast<int>(draw1.size()) < size1) {
            const float u = static_cast<float>(generator.Next() / 32768.0);
            int l = std::min(n - 1, std::max(0, static_cast<int>(u * (n + 1e-6))));
            while (l > 0 && u < bound[l]) --l;
            while (l < n - 1 && u >= bound[l + 1]) ++l;
            if (taken[l]) continue;
            taken[l] = 1;
            draw1.push_back(pool[l]);
        }
        for (int l = 0; l < n; ++l)
            if (!taken[l]) draw2.push_back(pool[l]);
        if (std::fabs(MeanOfArray(draw1.data(), size1) - MeanOfArray(draw2.data(), size2)) >= observed) ++count;
    }
    return static_cast<float>(count / (5000 + 1e-6));
}

}  // namespace

// The library makes each pair of sizes' relabellings once and shares them; the p values and the
// generator state afterwards are those of drawing anew, for every test of the pair.
TEST(StatKernels, SharedRelabellingsGiveTheDrawnPValuesAndGeneratorState) {
    WindowsRandom values(5);
    struct Sizes {
        int size1, size2;
    };
    for (const Sizes sizes : {Sizes{3, 4}, Sizes{12, 9}, Sizes{125, 125}, Sizes{40, 1}, Sizes{12, 9}}) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            std::vector<float> g1(sizes.size1), g2(sizes.size2);
            for (float& v : g1) v = values.Next() / 3000.0f;
            for (float& v : g2) v = values.Next() / 3000.0f + 0.4f * repeat;
            SAMPLEPAR s1 = Sample(g1, MeanOf(g1)), s2 = Sample(g2, MeanOf(g2));
            WindowsRandom literal(1);
            const float expected = LiteralPermutationP(g1, g2, s1.dbMean, s2.dbMean, literal);
            WindowsRandom generator(99);
            PermutationScratch scratch;
            EXPECT_EQ(PermutationTest(&s1, &s2, generator, scratch), expected) << sizes.size1 << " / " << sizes.size2;
            WindowsRandom after = literal;
            EXPECT_EQ(generator.Next(), after.Next()) << "the generator continues as after the draws";
            WinSrand(3);
            EXPECT_EQ(PermutationTest(&s1, &s2), expected);
            after = literal;
            EXPECT_EQ(WinRand(), after.Next());
        }
    }
}

// Many tests of one pair of sizes counted together: each p value is the one drawing anew gives for
// that test alone, whichever lane and block of lanes the test falls in, for pools with and without
// shared relabellings (1100 entries are drawn anew per test).
TEST(StatKernels, SameSizeTestsGiveEachTestsDrawnPValue) {
    WindowsRandom values(11);
    struct Case {
        int size1, size2, tests;
    };
    for (const Case c : {Case{3, 4, 1}, Case{12, 9, 17}, Case{125, 125, 37}, Case{40, 2, 5}, Case{600, 500, 2}}) {
        SameSizePermutationTests batch(c.size1, c.size2);
        std::vector<float> expected;
        for (int t = 0; t < c.tests; ++t) {
            // Shifts from none to clear make p values from 1 down to 0; test 1 of equal sizes has identical groups.
            std::vector<double> g1(c.size1), g2(c.size2);
            for (double& v : g1) v = values.Next() / 3000.0;
            for (double& v : g2) v = values.Next() / 3000.0 + 0.15 * (t % 7);
            if (t == 1 && c.size1 == c.size2) g2 = g1;
            double mean1 = 0.0, mean2 = 0.0;
            for (double v : g1) mean1 += v / c.size1;
            for (double v : g2) mean2 += v / c.size2;
            batch.Add(g1.data(), mean1, g2.data(), mean2);
            WindowsRandom literal(1);
            expected.push_back(LiteralPermutationP(std::vector<float>(g1.begin(), g1.end()),
                                                   std::vector<float>(g2.begin(), g2.end()), mean1, mean2, literal));
        }
        ASSERT_EQ(batch.Count(), c.tests);
        WinSrand(5);
        const std::vector<float> p = batch.PValues();
        EXPECT_EQ(WinRand(), WindowsRandom(5).Next()) << "the thread's generator is left alone";
        ASSERT_EQ(p.size(), expected.size());
        for (int t = 0; t < c.tests; ++t)
            EXPECT_EQ(p[t], expected[t]) << "test " << t << " of sizes " << c.size1 << " / " << c.size2;
    }
}

TEST(StatKernels, SameSizeTestsWithAnEmptyGroupAreNotSignificant) {
    const double values[] = {1.0, 2.0, 3.0};
    SameSizePermutationTests batch(3, 0);
    batch.Add(values, 2.0, nullptr, 0.0);
    EXPECT_EQ(batch.PValues(), std::vector<float>{1.0f});
    EXPECT_TRUE(SameSizePermutationTests(2, 2).PValues().empty());
}
