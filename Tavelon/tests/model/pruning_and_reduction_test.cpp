// Pruning by coefficient signs, output lists derived from the inputs, and connection matrices
// reduced to the model's links.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "model/pruned_regression.h"
#include "velmoran_common/message_sink.h"

namespace {

// Copies just the first count entries, so one comparison checks a list's length, order and values
// together and ignores what its array holds beyond the count.
std::vector<int> Indexes(const int* indexes, int count) { return std::vector<int>(indexes, indexes + count); }

}  // namespace

// A single negative coefficient makes the list drop its zeros as well: -0.2, 0.0, 0.5 leaves only
// position 2. Without a negative, nothing is dropped.
TEST(Pruning, ListsWithANegativeCoefficientKeepOnlyThePositiveOnes) {
    struct Case {
        const char* what;
        std::vector<float> coefficients;
        // The expected return value counts strictly negative coefficients, not dropped entries:
        // the first case drops two inputs but returns 1.
        int negatives;
        std::vector<int> kept;  // positions kept
    };
    const Case cases[] = {
        {"-0.2, 0.0, 0.5", {-0.2f, 0.0f, 0.5f}, 1, {2}},
        {"all at most 0, one negative", {0.0f, -0.1f, 0.0f}, 1, {}},
        {"none negative (zeros stay)", {0.3f, 0.0f, 0.2f}, 0, {0, 1, 2}},
    };
    for (const Case& c : cases)
        for (int list : {0, 1}) {
            DCMIOBAENCODEPAR working;
            MLREGPAR result;
            const int count = static_cast<int>(c.coefficients.size());
            working.nCount[list] = count;
            for (int k = 0; k < count; ++k) {
                // Region numbers start at 10 so that they differ from positions: the survivor at
                // position 2 must carry index 12, moved to the front of the list.
                working.nIndex[list][k] = 10 + k;
                // 9 equals none of the coefficients, so a value that was overwritten can be told
                // from one left alone.
                working.fValue[list][k] = 9.0f;
                result.fCoef[list][k] = c.coefficients[k];
            }
            EXPECT_EQ(tavelon::DropNegativeInputs(1, &result, &working), c.negatives) << c.what;
            ASSERT_EQ(working.nCount[list], static_cast<int>(c.kept.size())) << c.what;
            for (size_t k = 0; k < c.kept.size(); ++k) {
                EXPECT_EQ(working.nIndex[list][k], 10 + c.kept[k]) << c.what;
                const float value = c.negatives > 0 ? c.coefficients[c.kept[k]] : 9.0f;  // values follow a pruning only
                EXPECT_EQ(working.fValue[list][k], value) << c.what;
            }
        }
}

// Inputs in list 0 become outputs in list 2, and those in list 1 become list 3. Regions are
// expected in ascending order: 3 and 7 both name 1, so region 1 gets {3, 7}. An input named twice
// gives its region twice.
TEST(OutputLists, AreTheRegionsWhoseInputListsNameThem) {
    QZ_fMRIProcessing q;
    std::vector<MLREGPAR> records(8);
    records[3].nCount[0] = 2, records[3].nIndex[0][0] = 5, records[3].nIndex[0][1] = 1;
    records[7].nCount[0] = 1, records[7].nIndex[0][0] = 1;
    records[6].nCount[1] = 2, records[6].nIndex[1][0] = 2, records[6].nIndex[1][1] = 2;  // named twice
    records[4].nCount[2] = 3;  // whatever lists 2 and 3 held before is replaced
    q.DeriveOutputLists(8, records.data());
    EXPECT_EQ(Indexes(records[1].nIndex[2], records[1].nCount[2]), (std::vector<int>{3, 7}));
    EXPECT_EQ(Indexes(records[5].nIndex[2], records[5].nCount[2]), (std::vector<int>{3}));
    EXPECT_EQ(Indexes(records[2].nIndex[3], records[2].nCount[3]), (std::vector<int>{6, 6}));
    for (int r : {0, 2, 3, 4, 6, 7}) EXPECT_EQ(records[r].nCount[2], 0) << "region " << r;
    for (int r : {0, 1, 3, 4, 5, 6, 7}) EXPECT_EQ(records[r].nCount[3], 0) << "region " << r;
}

TEST(ConnectionReduction, KeepsTheNamedConnectionsOnly) {
    const int n = 3, blocks = 2;
    std::vector<PBCONNPR> matrices(blocks * n * n);
    for (size_t c = 0; c < matrices.size(); ++c) {
        // Each cell gets its own nonzero weight and P value, so a kept connection that took
        // another cell's numbers would fail: cell 1 holds 2, cell 6 holds 7.
        matrices[c].fSynchWeight = 1.0f + c;
        matrices[c].fSynchP = 0.001f * (c + 1);
        matrices[c].fAsynchWeight = -2.0f;
        matrices[c].fAsynchP = 0.5f;
        matrices[c].fDistance = 30.0f;
    }
    const std::vector<PBCONNPR> original = matrices;
    // Records run block by block, n to a block. Those of block 1 name nothing, so its cells 9 to
    // 17 must all be cleared.
    std::vector<MLREGPAR> records(blocks * n);
    records[0].nCount[2] = 1, records[0].nIndex[2][0] = 1;  // block 0: 0 -> 1 (list 2), 2 -> 0 (list 3)
    records[2].nCount[3] = 1, records[2].nIndex[3][0] = 0;
    QZ_fMRIProcessing q;
    ASSERT_EQ(q.MLRParToPbConnMatrixNew(n, blocks, matrices.data(), records.data()), 1);
    for (int c = 0; c < blocks * n * n; ++c) {
        // The cell of a connection is from * n + to within its block, so 0 -> 1 is cell 1 and 2 ->
        // 0 is cell 6. Either output list keeps the synchronous pair; the asynchronous pair and
        // the distance are reset even there.
        const bool named = c == 0 * n + 1 || c == 2 * n + 0;
        EXPECT_EQ(matrices[c].fSynchWeight, named ? original[c].fSynchWeight : 0.0f) << "cell " << c;
        EXPECT_EQ(matrices[c].fSynchP, named ? original[c].fSynchP : 100000.0f) << "cell " << c;
        EXPECT_EQ(matrices[c].fAsynchWeight, 0.0f);
        EXPECT_EQ(matrices[c].fAsynchP, 100000.0f);
        EXPECT_EQ(matrices[c].fDistance, 100000.0f);
    }
    // No blocks: nothing changes.
    std::vector<PBCONNPR> untouched = original;
    EXPECT_EQ(q.MLRParToPbConnMatrixNew(n, 0, untouched.data(), records.data()), 1);
    EXPECT_EQ(std::memcmp(untouched.data(), original.data(), original.size() * sizeof(PBCONNPR)), 0);
}

// Unlike the reduction above, this variant takes one output list and changes only the synchronous
// P values; the weights stay at 5.
TEST(ConnectionReduction, PValuesOfTheConnectionsNotNamedInOneList) {
    const int n = 2, blocks = 1;
    for (int selector : {1, 2}) {
        std::vector<PBCONNPR> matrices(n * n);
        for (int c = 0; c < n * n; ++c) matrices[c].fSynchWeight = 5.0f, matrices[c].fSynchP = 0.01f;
        std::vector<MLREGPAR> records(blocks * n);
        records[0].nCount[2] = 1, records[0].nIndex[2][0] = 1;  // 0 -> 1 in list 2
        records[1].nCount[3] = 1, records[1].nIndex[3][0] = 0;  // 1 -> 0 in list 3
        QZ_fMRIProcessing q;
        ASSERT_EQ(q.MLRParToPbConnMatrix(n, blocks, matrices.data(), records.data(), selector), 1);
        // Selector 1 follows list 2 and keeps cell 1; selector 2 follows list 3 and keeps cell 2.
        const int named = selector == 1 ? 0 * n + 1 : 1 * n + 0;
        for (int c = 0; c < n * n; ++c) {
            EXPECT_EQ(matrices[c].fSynchP, c == named ? 0.01f : 100000.0f) << "selector " << selector << " cell " << c;
            EXPECT_EQ(matrices[c].fSynchWeight, 5.0f);
        }
    }
}

TEST(ConnectionReduction, DamagedModelsAreRefusedAndLeaveTheMatrices) {
    const int n = 3;
    std::vector<PBCONNPR> matrices(n * n);
    // Cell 4 is 1 -> 1, which no record names. A reduction that had begun before the refusal could
    // have set it to 0, so its 2 shows the matrices were not touched.
    matrices[4].fSynchWeight = 2.0f;
    std::vector<MLREGPAR> records(n);
    // Indexes count from 0, so 3 is one past the end for n = 3; the message counts from 1.
    records[1].nCount[2] = 1, records[1].nIndex[2][0] = 3;  // region 4 of 3
    QZ_fMRIProcessing q;
    RecordingSink sink;
    q.SetMessageSink(&sink);
    EXPECT_EQ(q.MLRParToPbConnMatrixNew(n, 1, matrices.data(), records.data()), 0);
    // Mended first, so that only the count of 201 can cause the second refusal.
    records[1].nIndex[2][0] = 1;
    records[2].nCount[3] = 201;
    EXPECT_EQ(q.MLRParToPbConnMatrixNew(n, 1, matrices.data(), records.data()), 0);
    EXPECT_EQ(matrices[4].fSynchWeight, 2.0f);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0],
              "The model of region 2 in block 1 names a region outside 1 .. 3; the connection matrices were left as they are.");
}
