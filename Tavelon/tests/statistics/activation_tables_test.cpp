// Activation-restricted connection tables, one-row extraction and the adjacency transforms, on
// hand-worked cases.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"

namespace {

constexpr float kNoEdge = 100000.0f;

// A 3-region case: regions 0 (a = 2) and 2 (a = -1) activated, region 1 not.
struct ThreeRegions {
    std::vector<ACTIVEPAR> activation{{2.0f, 0.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f}};
    std::vector<PBCONNPR> matrix = std::vector<PBCONNPR>(9);
    ThreeRegions() {
        const float w[9] = {0.5f, 4.0f, -2.0f,   // row 0: to 1 (not activated) is never written
                            8.0f, 1.0f, 1.0f,    // row 1: largest weight, not an activated row
                            1.0f, 0.0f, 0.0f};   // row 2: a zero weight to itself stays 0
        for (int u = 0; u < 9; ++u) matrix[u].fSynchWeight = w[u];
    }
};

}  // namespace

TEST(ActivationTables, ActivECOutScalesByTheLargestMagnitudes) {
    ThreeRegions c;
    QZ_fMRIProcessing q;
    int stride = 0;
    const float* t = q.ActivECOut(c.activation.data(), c.matrix.data(), 3, 0, stride);
    ASSERT_EQ(stride, 5);
    // d = 2, e = 8 (over all records, the non-activated row included).
    EXPECT_FLOAT_EQ(t[0 * 5 + 3], static_cast<float>(2.0 / (2.0 + 1e-7) * 6 + 1));  // just under 7
    EXPECT_LT(t[0 * 5 + 3], 7.0f);
    EXPECT_FLOAT_EQ(t[2 * 5 + 3], static_cast<float>(-1.0 / (2.0 + 1e-7) * 6 - 1));  // -4, in [-7, -1)
    EXPECT_EQ(t[0 * 5 + 4], 1.0f);
    EXPECT_EQ(t[2 * 5 + 4], 3.0f);
    EXPECT_FLOAT_EQ(t[0 * 5 + 0], static_cast<float>(0.5 / (8 + 1e-7) * 5));  // to itself
    EXPECT_EQ(t[0 * 5 + 1], 0.0f);                                            // target not activated
    EXPECT_FLOAT_EQ(t[0 * 5 + 2], static_cast<float>(-2.0 / (8 + 1e-7) * 5));
    EXPECT_FLOAT_EQ(t[2 * 5 + 0], static_cast<float>(1.0 / (8 + 1e-7) * 5));
    EXPECT_EQ(t[2 * 5 + 2], 0.0f);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(t[1 * 5 + k], 0.0f) << k;  // the row of a region that is not activated
        EXPECT_EQ(t[3 * 5 + k], 0.0f) << k;
        EXPECT_EQ(t[4 * 5 + k], 0.0f) << k;
    }
    // negate 1: column n negated in every row; rows left 0 hold -0.
    const float* negated = q.ActivECOut(c.activation.data(), c.matrix.data(), 3, 1, stride);
    EXPECT_FLOAT_EQ(negated[0 * 5 + 3], -static_cast<float>(2.0 / (2.0 + 1e-7) * 6 + 1));
    EXPECT_TRUE(std::signbit(negated[1 * 5 + 3]));
    EXPECT_FLOAT_EQ(negated[0 * 5 + 2], static_cast<float>(-2.0 / (8 + 1e-7) * 5));  // cells unchanged
    // negate 2 changes nothing.
    EXPECT_GT(q.ActivECOut(c.activation.data(), c.matrix.data(), 3, 2, stride)[3], 6.9f);
}

TEST(ActivationTables, RealAndShortestPathTables) {
    ThreeRegions c;
    QZ_fMRIProcessing q;
    int stride = 0;
    const float* real = q.RealActivECOut(c.activation.data(), c.matrix.data(), 3, 1, stride);
    EXPECT_EQ(stride, 5);
    EXPECT_EQ(real[0 * 5 + 3], -2.0f);
    EXPECT_EQ(real[2 * 5 + 3], 1.0f);
    EXPECT_EQ(real[0 * 5 + 2], -2.0f);
    EXPECT_EQ(real[0 * 5 + 1], 0.0f);
    // The weight maximum is taken over the activated rows only (all their columns): e = 4, not the
    // 8 of row 1.
    const float* path = q.ShortestPathActivECOut(c.activation.data(), c.matrix.data(), 3, stride);
    EXPECT_FLOAT_EQ(path[0 * 5 + 3], static_cast<float>(2.0 / (2.0 + 1e-8)));
    EXPECT_FLOAT_EQ(path[2 * 5 + 3], static_cast<float>(-1.0 / (2.0 + 1e-8)));
    EXPECT_FLOAT_EQ(path[0 * 5 + 2], static_cast<float>(-2.0 / (4.0 + 1e-9)));
    EXPECT_FLOAT_EQ(path[2 * 5 + 0], static_cast<float>(1.0 / (4.0 + 1e-9)));
    EXPECT_EQ(path[2 * 5 + 4], 3.0f);
    // No activated region: an all-zero table.
    std::vector<ACTIVEPAR> none(3);
    const float* empty = q.ActivECOut(none.data(), c.matrix.data(), 3, 0, stride);
    for (int u = 0; u < 25; ++u) EXPECT_EQ(empty[u], 0.0f) << u;
}

TEST(ActivationTables, NodalDegreeKeepsOneRegionsRow) {
    const int n = 84, s = 86;
    std::vector<float> table(s * s);
    for (int i = 0; i < s; ++i)
        for (int j = 0; j < s; ++j) table[i * s + j] = static_cast<float>(1000 * i + j + 1);
    std::vector<float> output = table, input = table;
    QZ_fMRIProcessing q;
    EXPECT_EQ(q.OutputNodalDeg(output.data(), s, n, 1), 0);
    EXPECT_EQ(q.InputNodalDeg(input.data(), s, n, 1), 0);
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(output[k], table[k]) << k;      // row 0, columns 0 .. 83
        EXPECT_EQ(input[k], table[k * s]) << k;   // column 0 of rows 0 .. 83
    }
    for (int u = n; u < s * s; ++u) {
        EXPECT_EQ(output[u], 0.0f) << u;
        EXPECT_EQ(input[u], 0.0f) << u;
    }
    // Region 3 lands at stride n: row 2 of the n x n matrix.
    std::vector<float> third = table;
    q.OutputNodalDeg(third.data(), s, n, 3);
    for (int k = 0; k < n; ++k) EXPECT_EQ(third[2 * n + k], table[2 * s + k]) << k;
    EXPECT_EQ(third[2 * n - 1], 0.0f);
    EXPECT_EQ(third[3 * n], 0.0f);
    // A region outside 1 .. n or a stride below n leaves the table as it was.
    for (int region : {0, n + 1, -3}) {
        std::vector<float> same = table;
        EXPECT_EQ(q.OutputNodalDeg(same.data(), s, n, region), 0);
        EXPECT_EQ(same, table) << region;
    }
    std::vector<float> same = table;
    q.InputNodalDeg(same.data(), n - 1, n, 1);
    EXPECT_EQ(same, table);
}

TEST(ActivationTables, SignedAdjacencyAndActivatedAdjacency) {
    std::vector<PBCONNPR> sync(4), async(4);
    sync[0].fSynchWeight = 0.3f; sync[0].fSynchP = 0.01f;    // both present: the synchronous one
    async[0].fSynchWeight = 0.9f; async[0].fSynchP = 0.02f;
    async[1].fSynchWeight = 0.7f; async[1].fSynchP = 0.02f;  // only asynchronous: negated
    sync[2].fSynchWeight = 5.0f;                              // no p value: 0
    QZ_fMRIProcessing q;
    const float* signed_ = q.ObtainAdjMatrix(sync.data(), async.data(), 2);
    EXPECT_EQ(signed_[0], 0.3f);
    EXPECT_EQ(signed_[1], -0.7f);
    EXPECT_EQ(signed_[2], 0.0f);
    EXPECT_EQ(signed_[3], 0.0f);

    CORRECTPAR settings;
    settings.nRegionCount = 3;
    const std::vector<float> adjacency = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<ACTIVEPAR> activation{{1.0f, 0}, {-2.0f, 0}, {0.5f, 0}};  // negative counts as not activated
    const float* a = q.ActivEfCAdjMatrixOut(activation.data(), const_cast<float*>(adjacency.data()), &settings);
    const float expected[9] = {1, kNoEdge, 3, kNoEdge, 0, kNoEdge, 7, kNoEdge, 9};
    for (int u = 0; u < 9; ++u) EXPECT_EQ(a[u], expected[u]) << u;
    std::vector<ACTIVEPAR> none(3);
    a = q.ActivEfCAdjMatrixOut(none.data(), const_cast<float*>(adjacency.data()), &settings);
    for (int u = 0; u < 9; ++u) EXPECT_EQ(a[u], u % 4 == 0 ? 0.0f : kNoEdge) << u;

    std::vector<float> m = {-1.5f, 2.0f, -0.0f, 3.0f};
    EXPECT_EQ(q.FabsAdjMatrix(m.data(), 2), 1);
    EXPECT_EQ(m, (std::vector<float>{1.5f, 2.0f, 0.0f, 3.0f}));
    EXPECT_EQ(q.InvAdjMatrix(m.data(), 2), 1);
    EXPECT_EQ(m, (std::vector<float>{-1.5f, -2.0f, -0.0f, -3.0f}));
}

TEST(ActivationTables, RestrictedAdjacencyHandedBackIsReadBeforeTheTableIsRenewed) {
    CORRECTPAR settings;
    settings.nRegionCount = 3;
    const std::vector<float> adjacency = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<ACTIVEPAR> activation{{1.0f, 0}, {0.0f, 0}, {0.5f, 0}};
    QZ_fMRIProcessing q;
    float* first = q.ActivEfCAdjMatrixOut(activation.data(), const_cast<float*>(adjacency.data()), &settings);
    // Restricting the restricted matrix to the same regions changes nothing.
    const float* second = q.ActivEfCAdjMatrixOut(activation.data(), first, &settings);
    const float expected[9] = {1, kNoEdge, 3, kNoEdge, 0, kNoEdge, 7, kNoEdge, 9};
    for (int u = 0; u < 9; ++u) EXPECT_EQ(second[u], expected[u]) << u;
}
