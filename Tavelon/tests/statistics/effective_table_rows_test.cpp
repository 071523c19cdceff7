// Effective-connectivity tables from a subject's activation values, from a group test of the
// activation values and from a two-sample energy test, each joined with a connection result.
// The subject table is worked by hand; the group and two-sample tables come from
// testdata/statistics/group_activation_table.csv and two_sample_effect_table.csv (scipy's
// ttest_1samp, ttest_ind and levene, statsmodels' multipletests).

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "keyed_values.h"

namespace {

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Every cell of the blocks from `firstBlock` on is +0 (not -0).
void ExpectBlocksZero(const float* table, size_t blockCells, int firstBlock, int blocks, const std::string& what) {
    for (size_t u = firstBlock * blockCells; u < blocks * blockCells; ++u) {
        EXPECT_EQ(table[u], 0.0f) << what << " cell " << u;
        EXPECT_FALSE(std::signbit(table[u])) << what << " cell " << u;
    }
}

// ---- the first subject's activation values with its corrected weights ----

constexpr int kSubjectRegions = 3;
constexpr int kSubjectStride = kSubjectRegions + 2;

// q = 2^-23 + 2^-50: the float of q is 2^-23, and 2^-23 + 2 in float arithmetic is a tie that rounds
// to 2; q + 2 computed in double and then rounded is 2 + 2^-22.
const double kTinyActivation = std::ldexp(1.0, -23) + std::ldexp(1.0, -50);
const float kTinyActivationColumn = 2.0f + std::ldexp(1.0f, -22);

struct SubjectCase {
    std::vector<ENERGYPAR> energy;
    std::vector<PBCONNPR> stack;
};

// Three subjects; only the first one's activation values and matrix make the table. Its row 2
// activation (1e-50) is 0 as a float, so row 2 is not written although it has a kept weight.
SubjectCase MakeSubjectCase() {
    SubjectCase c;
    c.energy.resize(3 * kSubjectRegions);
    const double activation[3] = {kTinyActivation, -0.75, 1e-50};
    for (int s = 0; s < 3; ++s)
        for (int r = 0; r < kSubjectRegions; ++r)
            c.energy[s * kSubjectRegions + r] = ENERGYPAR{1.0 + r, 2.0, s == 0 ? activation[r] : 5.0};
    // Subject 0: seven present p values, so Bonferroni at 0.05 keeps p <= 0.05 / 7 = 0.00714:
    // records 0 (0.001), 3 (0.004), 4 (0.006) and 6 (0.0071), not 7 (0.0072).
    const float p[9] = {0.001f, 0.02f, 100000.0f, 0.004f, 0.006f, 0.3f, 0.0071f, 0.0072f, 100000.0f};
    const float w[9] = {0.5f, -0.4f, 9.0f, -0.25f, 0.75f, 0.6f, 1.5f, 2.5f, 7.0f};
    c.stack.resize(3 * 9);
    for (int u = 0; u < 9; ++u) {
        c.stack[u].fSynchWeight = w[u];
        c.stack[u].fSynchP = p[u];
        for (int s = 1; s < 3; ++s) {
            c.stack[s * 9 + u].fSynchWeight = 100.0f;
            c.stack[s * 9 + u].fSynchP = 0.001f;
        }
    }
    return c;
}

CORRECTPAR SubjectSettings() {
    CORRECTPAR settings;
    settings.nRegionCount = kSubjectRegions;
    settings.nConnType = 1;
    settings.nGrpSize[0] = 2;
    settings.nGrpSize[1] = 1;
    settings.nCorrectMethod = 0;
    settings.fAlpha = 0.05f;
    return settings;
}

// The hand-worked block 0: kept weights of rows 0 and 1, activation columns, region numbers.
const float kSubjectBlock[kSubjectStride * kSubjectStride] = {
    0.5f,   0.0f,  0.0f, kTinyActivationColumn, 1.0f,  //
    -0.25f, 0.75f, 0.0f, -2.75f,                2.0f,  //
    0.0f,   0.0f,  0.0f, 0.0f,                  0.0f,  //
    0.0f,   0.0f,  0.0f, 0.0f,                  0.0f,  //
    0.0f,   0.0f,  0.0f, 0.0f,                  0.0f};

}  // namespace

TEST(SubjectActivationTable, RowsOfTheFirstSubjectsActivationsHoldItsWholeCorrectedRow) {
    SubjectCase c = MakeSubjectCase();
    const SubjectCase original = c;
    CORRECTPAR settings = SubjectSettings();
    QZ_fMRIProcessing q;
    int stride = 0;
    const float* table = q.SubjectTSTestActivEfCOut(c.energy.data(), c.stack.data(), &settings, stride);
    ASSERT_EQ(table, q.pECTable.get());
    EXPECT_EQ(stride, kSubjectStride);
    const size_t blockCells = kSubjectStride * kSubjectStride;
    ASSERT_EQ(q.pECTable.capacity(), 4 * blockCells);
    for (size_t u = 0; u < blockCells; ++u) EXPECT_EQ(table[u], kSubjectBlock[u]) << "cell " << u;
    ExpectBlocksZero(table, blockCells, 1, 4, "blocks 1 to 3");
    EXPECT_TRUE(SameBytes(c.energy, original.energy));
    EXPECT_TRUE(SameBytes(c.stack, original.stack));

    // The negate flag turns the activation column of rows 0 .. n - 1 (row 2: -0), nothing else.
    settings.nNegate = 1;
    table = q.SubjectTSTestActivEfCOut(c.energy.data(), c.stack.data(), &settings, stride);
    for (size_t u = 0; u < blockCells; ++u) {
        const bool activationColumn = u % kSubjectStride == kSubjectRegions && u / kSubjectStride < kSubjectRegions;
        EXPECT_EQ(table[u], activationColumn ? -kSubjectBlock[u] : kSubjectBlock[u]) << "cell " << u;
        EXPECT_EQ(std::signbit(table[u]), activationColumn ? !std::signbit(kSubjectBlock[u])
                                                           : std::signbit(kSubjectBlock[u])) << "cell " << u;
    }
    ExpectBlocksZero(table, blockCells, 1, 4, "negated, blocks 1 to 3");
}

TEST(SubjectActivationTable, ConnectionTypeChoosesTheWeightsAndMissingSubjectsLeaveRowsWithoutThem) {
    SubjectCase c = MakeSubjectCase();
    QZ_fMRIProcessing q;
    int stride = 0;
    // Asynchronous: subject 0 has no asynchronous p value, so no weight is kept; the rows keep
    // their activation columns.
    CORRECTPAR asynchronous = SubjectSettings();
    asynchronous.nConnType = 2;
    const float* table = q.SubjectTSTestActivEfCOut(c.energy.data(), c.stack.data(), &asynchronous, stride);
    for (int j = 0; j < kSubjectStride; ++j)
        for (int k = 0; k < kSubjectStride; ++k) {
            const int u = j * kSubjectStride + k;
            EXPECT_EQ(table[u], k < kSubjectRegions ? 0.0f : kSubjectBlock[u]) << "cell " << u;
        }
    // No subject in any group: there is no first subject's matrix to read.
    CORRECTPAR empty = SubjectSettings();
    empty.nGrpSize[0] = empty.nGrpSize[1] = 0;
    table = q.SubjectTSTestActivEfCOut(c.energy.data(), c.stack.data(), &empty, stride);
    EXPECT_EQ(stride, kSubjectStride);
    for (int j = 0; j < kSubjectStride; ++j)
        for (int k = 0; k < kSubjectStride; ++k) {
            const int u = j * kSubjectStride + k;
            EXPECT_EQ(table[u], k < kSubjectRegions ? 0.0f : kSubjectBlock[u]) << "cell " << u;
        }
}

namespace {

// ---- the group test of activation values with the first group's connection test ----

struct ReferenceInputs {
    std::vector<ENERGYPAR> energy;
    std::vector<PBCONNPR> stack;
};

ReferenceInputs InputsOf(const KeyedValues& ref, int regions) {
    ReferenceInputs in;
    const std::vector<double>& rest = ref["rest"];
    const std::vector<double>& task = ref["task"];
    const std::vector<double>& weights = ref["weights"];
    const std::vector<double>& p = ref["synch_p"];
    in.energy.resize(rest.size());
    for (size_t e = 0; e < rest.size(); ++e) in.energy[e] = ENERGYPAR{rest[e], task[e], 0.0};
    EXPECT_EQ(weights.size(), rest.size() / regions * regions * regions);
    in.stack.resize(weights.size());
    for (size_t u = 0; u < weights.size(); ++u) {
        in.stack[u].fSynchWeight = static_cast<float>(weights[u]);
        in.stack[u].fSynchP = static_cast<float>(p[u]);
        in.stack[u].fAsynchWeight = -50.0f;  // no asynchronous p value: never kept
    }
    return in;
}

CORRECTPAR ReferenceSettings(const KeyedValues& ref, int regions) {
    CORRECTPAR settings;
    const std::vector<double>& sizes = ref["sizes"];
    for (int g = 0; g < 4 && g < static_cast<int>(sizes.size()); ++g) settings.nGrpSize[g] = static_cast<int>(sizes[g]);
    settings.nRegionCount = regions;
    settings.nConnType = 1;
    settings.nCorrectMethod = 2;  // connection stage: weights with p <= 0.05
    settings.fAlpha = 0.05f;
    settings.nGrpCorrectMethod = 2;  // group stage: cells with p <= 0.05
    settings.fGrpAlpha = 0.05f;
    settings.nActCorrectMethod = 0;  // Bonferroni over the regions tested
    settings.fActAlpha = 0.05f;
    return settings;
}

void ExpectTable(const float* table, const std::vector<double>& expected, const std::string& what) {
    for (size_t u = 0; u < expected.size(); ++u) {
        if (expected[u] == 0.0)
            EXPECT_EQ(table[u], 0.0f) << what << " cell " << u;
        else
            ExpectClose(table[u], expected[u], 1e-4, what + " cell " + std::to_string(u));
    }
}

constexpr int kGroupRegions = 3;
constexpr size_t kGroupBlockCells = (kGroupRegions + 2) * (kGroupRegions + 2);

}  // namespace

TEST(GroupActivationTable, SignificantActivationsHoldTheFirstGroupsWholeConnectionRow) {
    // Sizes (4, 3, 2, 3): the activation test reads groups one, two and four (ten subjects; group
    // three holds 50 in every region); regions 0 (t 14.8) and 1 (t -11.8) pass Bonferroni, region 2
    // (p 0.71) does not. Rows 0 and 1 copy the first group's whole test row, zeros and negative t
    // values included; row 2, whose connections are significant, stays 0.
    const KeyedValues ref("group_activation_table.csv");
    ReferenceInputs in = InputsOf(ref, kGroupRegions);
    const std::vector<double>& activation = ref["activation"];
    ASSERT_EQ(activation.size(), in.energy.size());
    for (size_t e = 0; e < in.energy.size(); ++e) in.energy[e].dbActivation = activation[e];
    const ReferenceInputs original = in;
    CORRECTPAR settings = ReferenceSettings(ref, kGroupRegions);
    QZ_fMRIProcessing q;
    // An earlier caller's energy result, which this table must leave alone.
    std::vector<double> otherEnergy = {1.0, 2.0, 3.0, 1.5, 2.5, 2.0, 1.2, 2.2, 2.9, 0.8, 1.9, 3.3};
    CORRECTPAR otherSettings;
    otherSettings.nGrpSize[0] = 4;
    otherSettings.nCorrectMethod = 2;
    otherSettings.fAlpha = 1.0f;
    const float* energyResult = q.FEnergyOneSTtest(otherEnergy.data(), 3, 0, &otherSettings);
    const std::vector<float> energyBefore(energyResult, energyResult + 9);
    ASSERT_NE(energyBefore[0], 0.0f);

    int stride = 0;
    const float* table = q.GrouptTSTestActivEfCOut(in.energy.data(), in.stack.data(), &settings, stride);
    EXPECT_EQ(stride, kGroupRegions + 2);
    ASSERT_EQ(q.pECTable.capacity(), 4 * kGroupBlockCells);
    ExpectTable(table, ref["table"], "block 0");
    ExpectBlocksZero(table, kGroupBlockCells, 1, 4, "blocks 1 to 3");
    // The tests' own results stay behind: the activation t values and the first group's slot.
    const std::vector<double>& t = ref["activation_t"];
    ExpectClose(q.pActivePar.get()[0].fValue, t[0], 1e-5, "activation t, region 0");
    ExpectClose(q.pActivePar.get()[1].fValue, t[1], 1e-5, "activation t, region 1");
    EXPECT_EQ(q.pActivePar.get()[2].fValue, 0.0f);
    ExpectTable(q.pTestBuf.get(), ref["slot0"], "connection slot 0");
    // Nothing written into the caller's stacks or into the earlier energy result.
    EXPECT_TRUE(SameBytes(in.energy, original.energy));
    EXPECT_TRUE(SameBytes(in.stack, original.stack));
    EXPECT_EQ(q.pEnergyTest.get(), energyResult);
    EXPECT_EQ(std::vector<float>(energyResult, energyResult + 9), energyBefore);

    settings.nNegate = 1;
    table = q.GrouptTSTestActivEfCOut(in.energy.data(), in.stack.data(), &settings, stride);
    std::vector<double> negated = ref["table"];
    for (int j = 0; j < kGroupRegions; ++j) negated[j * (kGroupRegions + 2) + kGroupRegions] *= -1.0;
    ExpectTable(table, negated, "negated block 0");
    EXPECT_TRUE(std::signbit(table[2 * (kGroupRegions + 2) + kGroupRegions]));  // row 2: -0
}

TEST(GroupActivationTable, GroupOfOneSubjectGivesAnEmptyTable) {
    // One subject has no standard error: no activation is significant, no row is written.
    const KeyedValues ref("group_activation_table.csv");
    ReferenceInputs in = InputsOf(ref, kGroupRegions);
    for (ENERGYPAR& e : in.energy) e.dbActivation = 3.0;
    CORRECTPAR settings = ReferenceSettings(ref, kGroupRegions);
    settings.nGrpSize[0] = 1;
    settings.nGrpSize[1] = settings.nGrpSize[2] = settings.nGrpSize[3] = 0;
    QZ_fMRIProcessing q;
    int stride = 0;
    const float* table = q.GrouptTSTestActivEfCOut(in.energy.data(), in.stack.data(), &settings, stride);
    EXPECT_EQ(stride, kGroupRegions + 2);
    ExpectBlocksZero(table, kGroupBlockCells, 0, 4, "one subject");
}

namespace {

constexpr int kPairRegions = 3;
constexpr int kPairCells = kPairRegions * kPairRegions;

}  // namespace

TEST(TwoSampleEffectTable, PositiveActivationsKeepConnectionsAboveTheWeightThreshold) {
    // Test pair 1, rest against task of group one: regions 0 and 2 positive, region 1 negative
    // (ignored). Row 0 keeps its connection to region 0 (replacing its own difference + 2), not the
    // one to the negative region 1 nor the negative one to region 2; row 2's record (2, 0) is
    // absent, so its column 0 keeps the difference + 2.
    const KeyedValues ref("two_sample_effect_table.csv");
    ReferenceInputs in = InputsOf(ref, kPairRegions);
    const ReferenceInputs original = in;
    CORRECTPAR settings = ReferenceSettings(ref, kPairRegions);
    settings.nTestPair = 1;
    QZ_fMRIProcessing q;
    const float* table = q.OutputTwoSTestEffectConn(in.energy.data(), in.stack.data(), kPairRegions, 1, &settings);
    ASSERT_EQ(table, q.pECTable.get());
    ASSERT_EQ(q.pECTable.capacity(), 4u * kPairCells);
    ExpectTable(table, ref["pair1_table"], "test pair 1");
    ExpectBlocksZero(table, kPairCells, 1, 4, "test pair 1, blocks 1 to 3");
    const std::vector<double>& t = ref["pair1_t"];
    const std::vector<double>& difference = ref["pair1_difference"];
    for (int r = 0; r < kPairRegions; ++r) {
        ExpectClose(q.pActivePar.get()[r].fValue, t[r], 1e-5, "pair 1 t, region " + std::to_string(r));
        ExpectClose(q.pActivePar.get()[r].fMeanDiff, difference[r], 1e-6, "pair 1 difference " + std::to_string(r));
    }
    ExpectTable(q.pTestBuf.get(), ref["slot0"], "connection slot 0");

    // A threshold equal to the kept value of record (0, 0) drops it (strictly above only): column 0
    // of row 0 keeps the difference + 2.
    CORRECTPAR atValue = settings;
    atValue.fWeightThreshold = q.pTestBuf.get()[0];
    table = q.OutputTwoSTestEffectConn(in.energy.data(), in.stack.data(), kPairRegions, 1, &atValue);
    ExpectTable(table, ref["pair1_table_above_slot00"], "threshold at record (0, 0)");

    // A threshold below every value keeps the negative connection 0 -> 2 and lets the absent
    // record (2, 0), 0 > -100, replace row 2's difference + 2.
    CORRECTPAR low = settings;
    low.fWeightThreshold = -100.0f;
    table = q.OutputTwoSTestEffectConn(in.energy.data(), in.stack.data(), kPairRegions, 1, &low);
    std::vector<double> lowTable = ref["pair1_table"];
    lowTable[0 * kPairRegions + 2] = ref["slot0"][2];
    lowTable[2 * kPairRegions + 0] = 0.0;
    ExpectTable(table, lowTable, "threshold -100");

    EXPECT_TRUE(SameBytes(in.energy, original.energy));
    EXPECT_TRUE(SameBytes(in.stack, original.stack));
}

TEST(TwoSampleEffectTable, SecondTestPairComparesTheFirstTwoGroupsDifferences) {
    // Test pair 2: rest minus task of group one (six subjects) against group two (five). The
    // connection type is no direction: with type 2 (asynchronous, no value present) the activation
    // values keep the signs of the first group minus the second.
    const KeyedValues ref("two_sample_effect_table.csv");
    ReferenceInputs in = InputsOf(ref, kPairRegions);
    const ReferenceInputs original = in;
    CORRECTPAR settings = ReferenceSettings(ref, kPairRegions);
    settings.nTestPair = 2;
    QZ_fMRIProcessing q;
    const float* table = q.OutputTwoSTestEffectConn(in.energy.data(), in.stack.data(), kPairRegions, 1, &settings);
    ExpectTable(table, ref["pair2_table"], "test pair 2");
    ExpectBlocksZero(table, kPairCells, 1, 4, "test pair 2, blocks 1 to 3");
    const std::vector<double>& t = ref["pair2_t"];
    const std::vector<double>& difference = ref["pair2_difference"];
    for (int r = 0; r < kPairRegions; ++r) {
        ExpectClose(q.pActivePar.get()[r].fValue, t[r], 1e-5, "pair 2 t, region " + std::to_string(r));
        ExpectClose(q.pActivePar.get()[r].fMeanDiff, difference[r], 1e-6, "pair 2 difference " + std::to_string(r));
    }
    // The differences are the caller's data twice over: a second call tests the same samples.
    EXPECT_TRUE(SameBytes(in.energy, original.energy));
    table = q.OutputTwoSTestEffectConn(in.energy.data(), in.stack.data(), kPairRegions, 2, &settings);
    for (int r = 0; r < kPairRegions; ++r)
        ExpectClose(q.pActivePar.get()[r].fValue, t[r], 1e-5, "second call, region " + std::to_string(r));
    for (int u = 0; u < kPairCells; ++u) {
        // Asynchronous connections: none present, so only the activation column 0 entries remain.
        const double expected = ref["pair2_table"][u];
        const bool ownValue = u % kPairRegions == 0 && ref["pair2_t"][u / kPairRegions] > 0;
        if (ownValue)
            ExpectClose(table[u], difference[u / kPairRegions] + 2.0, 1e-5, "asynchronous row " + std::to_string(u));
        else
            EXPECT_EQ(table[u], 0.0f) << "asynchronous cell " << u << " (synchronous " << expected << ")";
    }
    EXPECT_TRUE(SameBytes(in.energy, original.energy));
    EXPECT_TRUE(SameBytes(in.stack, original.stack));

    // A test pair other than 1 or 2 runs no energy test: an all-zero table.
    settings.nTestPair = 0;
    table = q.OutputTwoSTestEffectConn(in.energy.data(), in.stack.data(), kPairRegions, 1, &settings);
    ExpectBlocksZero(table, kPairCells, 0, 4, "test pair 0");
}
