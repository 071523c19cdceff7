// The basic task activation test: seven task blocks against five rest blocks per region, each
// region judged by the pooled t, Welch's t or nothing, and corrected over the regions tested.
// References: testdata/statistics/basic_task_activation.csv (scipy's ttest_ind and levene,
// statsmodels' multipletests, the permutation draw rule).

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "keyed_values.h"

namespace {

constexpr int kRegions = 5;
constexpr int kTaskBlocks = 7;  // condition A, first double
constexpr int kRestBlocks = 5;  // condition B, second double

// "a0", "difference3", ...: the reference file's key of a region's entry.
std::string Key(std::string name, int region) {
    name += std::to_string(region);
    return name;
}

// Blocks 0 .. 6 of the five regions; the second double of blocks 5 and 6 and every third double
// hold values the test must not read.
std::vector<ENERGYPAR> BlockTable(const KeyedValues& ref) {
    std::vector<ENERGYPAR> table(kTaskBlocks * kRegions);
    for (int r = 0; r < kRegions; ++r) {
        const std::vector<double>& a = ref[Key("a", r)];
        const std::vector<double>& b = ref[Key("b", r)];
        EXPECT_EQ(a.size(), static_cast<size_t>(kTaskBlocks));
        EXPECT_EQ(b.size(), static_cast<size_t>(kRestBlocks));
        for (int k = 0; k < kTaskBlocks; ++k) {
            ENERGYPAR& e = table[k * kRegions + r];
            e.dbRest = a[k];
            e.dbTask = k < kRestBlocks ? b[k] : 1e6;
            e.dbActivation = -1e6;
        }
    }
    return table;
}

CORRECTPAR BlockSettings(int method) {
    CORRECTPAR settings;
    settings.nGrpSize[0] = kTaskBlocks;
    settings.nGrpSize[1] = kRestBlocks;
    settings.nGrpSize[2] = 3;  // not read
    settings.nActCorrectMethod = method;
    settings.fActAlpha = 0.05f;
    // The connection and group fields belong to other tests.
    settings.nCorrectMethod = settings.nGrpCorrectMethod = 2;
    settings.fAlpha = settings.fGrpAlpha = 1.0f;
    return settings;
}

}  // namespace

TEST(BasicTaskActivation, EachRegionGetsItsChosenStatisticWhereTheCorrectionKeepsIt) {
    // Region 0: equal variances, pooled t (p 0.0023). Region 1: unequal variances, permutation p
    // below 0.025, Welch's t (p 0.0022). Region 2: unequal variances, permutation p 0.2: no
    // statistic. Region 3: pooled t, p 0.55. Region 4: pooled t, p 0.025, which Bonferroni over the
    // five regions tested (0.01) rejects and the false-discovery rate (0.03 at its rank) keeps.
    const KeyedValues ref("basic_task_activation.csv");
    std::vector<ENERGYPAR> table = BlockTable(ref);
    const std::vector<ENERGYPAR> original = table;
    QZ_fMRIProcessing q;
    for (int method : {0, 1, 2}) {
        CORRECTPAR settings = BlockSettings(method);
        const ACTIVEPAR* result = q.BasicTaskActiveTwoSTtest(table.data(), kRegions, &settings);
        ASSERT_EQ(result, q.pActivePar.get());
        EXPECT_EQ(q.pActivePar.capacity(), static_cast<size_t>(kRegions));  // n records, not 4n
        const std::vector<double>& kept = ref[Key("kept", method)];
        for (int r = 0; r < kRegions; ++r) {
            const std::string what = Key("method ", method) + Key(" region ", r);
            // Condition A minus condition B, for every region, significant or not.
            ExpectClose(result[r].fMeanDiff, ref.Scalar(Key("difference", r)), 1e-6, what);
            if (kept[r] == 0.0)
                EXPECT_EQ(result[r].fValue, 0.0f) << what;
            else
                ExpectClose(result[r].fValue, kept[r], 1e-5, what);
        }
    }
    // Nothing is written into the caller's table.
    EXPECT_EQ(std::memcmp(table.data(), original.data(), table.size() * sizeof(ENERGYPAR)), 0);
}

TEST(BasicTaskActivation, ConditionOfOneBlockTestsNothing) {
    // With a single rest block no variance exists: no region is significant, none traps, and the
    // differences still compare the task mean with the one rest value.
    const KeyedValues ref("basic_task_activation.csv");
    std::vector<ENERGYPAR> table = BlockTable(ref);
    CORRECTPAR settings = BlockSettings(0);
    settings.nGrpSize[1] = 1;
    QZ_fMRIProcessing q;
    const ACTIVEPAR* result = q.BasicTaskActiveTwoSTtest(table.data(), kRegions, &settings);
    for (int r = 0; r < kRegions; ++r) {
        const std::vector<double>& a = ref[Key("a", r)];
        double meanA = 0.0;
        for (double v : a) meanA += v / kTaskBlocks;
        EXPECT_EQ(result[r].fValue, 0.0f) << r;
        ExpectClose(result[r].fMeanDiff, meanA - ref[Key("b", r)][0], 1e-6, Key("region ", r));
    }
}
