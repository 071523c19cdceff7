#include "QZ_fMRIProcessing.h"
#include "series_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr float kNone = 10000.0f;

// A symmetric 4 x 4 weight matrix with the pairs (0,1) (0,2) (0,3) (1,2) (1,3) (2,3) above the diagonal.
std::vector<float> Weights4(const std::vector<float>& upper) {
    std::vector<float> w(16, 0.0f);
    int k = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) w[i * 4 + j] = w[j * 4 + i] = upper[k++];
    return w;
}

// Expected symmetric result: pair values of the upper triangle, 0 on the diagonal.
void ExpectMatrix(const std::vector<float>& upper, const float* actual, int n, const char* what) {
    int k = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(0.0f, actual[i * n + i]) << what;
        for (int j = i + 1; j < n; ++j, ++k) {
            EXPECT_FLOAT_EQ(upper[k], actual[i * n + j]) << what << " " << i << "," << j;
            EXPECT_FLOAT_EQ(upper[k], actual[j * n + i]) << what << " " << j << "," << i;
        }
    }
}

}  // namespace

TEST(AdjacencyThreshold, SparsityCutKeepsValuesStrictlyAboveTheKthLargest) {
    struct Case { const char* what; std::vector<float> upper; float sparsity; int sign; int method; std::vector<float> expected; };
    const float a = 0.001f / 0.9f, b = 0.001f / 0.8f;
    const Case cases[] = {
        // P = 6, k = 3, t = 0.7: only 0.9 and 0.8 stay.
        {"distinct", {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f}, 0.5f, 1, 0, {a, b, kNone, kNone, kNone, kNone}},
        // Ties at the cut go with it: only 0.9 stays.
        {"tie", {0.9f, 0.7f, 0.7f, 0.7f, 0.5f, 0.4f}, 0.5f, 1, 0, {a, kNone, kNone, kNone, kNone, kNone}},
        // k = 0 (P * 0.1 = 0.6): cut 0, every positive weight is an edge; 0 and negatives never.
        {"k zero", {0.9f, 0.0f, -0.7f, 0.6f, 0.5f, 0.4f}, 0.1f, 1, 0,
         {a, kNone, kNone, 0.001f / 0.6f, 0.001f / 0.5f, 0.001f / 0.4f}},
        // k >= m: every weight of the sign.
        {"k beyond list", {0.9f, -0.8f, 0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 1, 0, {a, kNone, kNone, kNone, kNone, kNone}},
        // Both signs by magnitude list all 16 elements, each pair twice: k = 3 gives t = 0.8.
        {"both signs twice listed", {0.9f, -0.8f, 0.7f, 0.6f, 0.5f, 0.4f}, 0.5f, 0, 0,
         {a, kNone, kNone, kNone, kNone, kNone}},
    };
    QZ_fMRIProcessing q;
    for (const Case& c : cases) {
        const std::vector<float> w = Weights4(c.upper);
        MATRIXINFO info{4, c.sparsity, c.sign, c.method};
        const float* adj = q.OutputfMRIAdjMatrix(const_cast<float*>(w.data()), &info);
        ASSERT_EQ(q.pAdjMatrix.get(), adj);
        ExpectMatrix(c.expected, adj, 4, c.what);
    }
}

TEST(AdjacencyThreshold, NegativeSignKeepsNegativePairsAtTheirMagnitude) {
    // 3 x 3, weights -0.9, -0.2, 0.3 above the diagonal, sparsity 1: k = 3 >= m = 2, t = 0.
    std::vector<float> w = {0, -0.9f, -0.2f, -0.9f, 0, 0.3f, -0.2f, 0.3f, 0};
    MATRIXINFO info{3, 1.0f, 2, 0};
    QZ_fMRIProcessing q;
    const float* adj = q.OutputfMRIAdjMatrix(w.data(), &info);
    ExpectMatrix({0.001f / 0.9f, 0.001f / 0.2f, kNone}, adj, 3, "negative");
    EXPECT_FLOAT_EQ(-0.9f, w[1]);  // the input is only read
}

TEST(AdjacencyThreshold, FalseDiscoveryRateCutDecidesWhenAboveTheSparsityCut) {
    // Method 1 lists all 16 elements (each pair twice) and reads them as t values with 11 degrees
    // of freedom. 50 and 40 have p far below 0.05 * i / 12; 0.4 (p = 0.35) stops the walk, so four
    // values pass and the cut is the fourth largest, 40: only the pair with 50 stays, at 1 / 50.
    const std::vector<float> w = Weights4({50.0f, 40.0f, 0.1f, 0.2f, 0.3f, 0.4f});
    MATRIXINFO info{4, 2.0f, 1, 1};
    QZ_fMRIProcessing q;
    const float* adj = q.OutputfMRIAdjMatrix(const_cast<float*>(w.data()), &info);
    ExpectMatrix({1.0f / 50.0f, kNone, kNone, kNone, kNone, kNone}, adj, 4, "fdr");
    // Small weights pass no test (f = 0): the sparsity cut on the doubled list decides, k = 3 -> t = 0.8.
    const std::vector<float> small = Weights4({0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f});
    info.fSparsity = 0.5f;
    adj = q.OutputfMRIAdjMatrix(const_cast<float*>(small.data()), &info);
    ExpectMatrix({1.0f / 0.9f, kNone, kNone, kNone, kNone, kNone}, adj, 4, "sparsity");
}

TEST(AdjacencyThreshold, UnknownMethodOrSignGivesAnAllZeroMatrix) {
    const std::vector<float> w = Weights4({0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f});
    std::vector<int> fibres(16, 3);
    QZ_fMRIProcessing q;
    for (MATRIXINFO info : {MATRIXINFO{4, 0.5f, 3, 0}, MATRIXINFO{4, 0.5f, 1, 2}}) {
        const float* adj = q.OutputfMRIAdjMatrix(const_cast<float*>(w.data()), &info);
        for (int e = 0; e < 16; ++e) EXPECT_EQ(0.0f, adj[e]);
    }
    MATRIXINFO methodOne{4, 0.5f, 1, 1};
    const float* adj = q.OutputfMRIandDTIAdjMatrix(const_cast<float*>(w.data()), fibres.data(), &methodOne);
    for (int e = 0; e < 16; ++e) EXPECT_EQ(0.0f, adj[e]);
}

TEST(AdjacencyThreshold, StructureSelectsConnectedOrUnconnectedPairs) {
    const std::vector<float> w = Weights4({0.9f, -0.8f, 0.7f, 0.0f, 0.5f, 0.4f});
    std::vector<int> fibres(16, 0);
    fibres[0 * 4 + 1] = 2;  // (0,1)
    fibres[0 * 4 + 2] = 1;  // (0,2)
    fibres[1 * 4 + 3] = 7;  // (1,3)
    fibres[3 * 4 + 2] = 9;  // below the diagonal: never read
    QZ_fMRIProcessing q;
    MATRIXINFO connected{4, 0.0f, 1, 0};
    ExpectMatrix({0.001f, kNone, kNone, kNone, 0.001f, kNone},
                 q.OutputfMRIandDTIAdjMatrix(const_cast<float*>(w.data()), fibres.data(), &connected), 4, "connected");
    MATRIXINFO unconnected{4, 0.0f, 0, 2};
    ExpectMatrix({kNone, kNone, 0.001f, kNone, kNone, 0.001f},
                 q.OutputfMRIandDTIAdjMatrix(const_cast<float*>(w.data()), fibres.data(), &unconnected), 4, "unconnected");
}

TEST(AdjacencyThreshold, SeriesAdjacencyKeepsTheStrongestPositiveSums) {
    // Four regions of 3 voxels, each region following its own signal plus a shared one.
    const int T = 230;
    std::mt19937 gen(9u);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> shared(T);
    for (double& v : shared) v = noise(gen);
    std::vector<double> values(12 * T);
    for (int v = 0; v < 12; ++v)
        for (int t = 0; t < T; ++t) values[v * T + t] = (0.3 + 0.2 * (v / 3)) * shared[t] + noise(gen);
    SeriesFixture fx(12, T, values, DT_FLOAT32_CODE);
    BAMASKPAR* table = fx.Table({{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}});
    QZ_fMRIProcessing q;
    q.nRegionSlots = 5;
    float* z = nullptr;
    int n = 0;
    q.ObtainPZScores(&fx.image, table, &z, n);
    const std::vector<float> sums(z, z + 16);
    std::vector<float> positive;
    for (float v : sums)
        if (v > 0.0f) positive.push_back(v);
    ASSERT_EQ(6u, positive.size());
    std::sort(positive.begin(), positive.end());

    // P = 4 * 3 / 4 = 3 pairs; sparsity 1 keeps the sums above the third largest (two pairs);
    // sparsity 0.1 gives k = 0 and keeps every positive sum.
    for (float sparsity : {1.0f, 0.1f}) {
        const float cut = sparsity == 1.0f ? positive[positive.size() - 3] : 0.0f;
        float* adj = nullptr;
        ASSERT_EQ(1, q.ObtainfMRIAdjMatrix(&fx.image, table, sparsity, &adj));
        int kept = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                const float expected = i == j ? 0.0f : (sums[std::min(i, j) * 4 + std::max(i, j)] > cut
                                                            ? sums[std::min(i, j) * 4 + std::max(i, j)]
                                                            : kNone);
                EXPECT_FLOAT_EQ(expected, adj[i * 4 + j]) << sparsity << ": " << i << "," << j;
                kept += i < j && expected != kNone;
            }
        EXPECT_EQ(sparsity == 1.0f ? 2 : 6, kept);
    }
}

TEST(AdjacencyThreshold, PreviousResultHandedBackAsWeightsIsReadBeforeTheBufferIsRenewed) {
    // First call: the 0.9..0.4 case at sparsity 0.5 keeps 0.9 and 0.8 as lengths 1/w (method 1, scale 1).
    QZ_fMRIProcessing q;
    const std::vector<float> w = Weights4({0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f});
    MATRIXINFO info{4, 0.5f, 1, 0};
    float* first = q.OutputfMRIAdjMatrix(const_cast<float*>(w.data()), &info);
    const std::vector<float> firstCopy(first, first + 16);
    // Second call on its own result: lengths 1/0.9 and 1/0.8 (scaled 0.001) and 10000 for the rest are the
    // weights now; every positive value is listed, k = 3 cuts at the third largest, 10000.
    const float* second = q.OutputfMRIAdjMatrix(first, &info);
    std::vector<float> expectedUpper(6, kNone);  // nothing is strictly above 10000
    ExpectMatrix(expectedUpper, second, 4, "result handed back");
    // The same as handing over a copy of the first result.
    QZ_fMRIProcessing fresh;
    const float* fromCopy = fresh.OutputfMRIAdjMatrix(const_cast<float*>(firstCopy.data()), &info);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(fromCopy[i], second[i]) << i;
}

TEST(AdjacencyThreshold, PreviousResultHandedBackToTheStructuralFilterIsReadBeforeTheBufferIsRenewed) {
    // First call keeps the positive weights on structurally connected pairs: 0.001 at (0,1) and (1,3).
    const std::vector<float> w = Weights4({0.9f, -0.8f, 0.7f, 0.0f, 0.5f, 0.4f});
    std::vector<int> fibres(16, 0);
    fibres[0 * 4 + 1] = 2;  // (0,1)
    fibres[0 * 4 + 2] = 1;  // (0,2)
    fibres[1 * 4 + 3] = 7;  // (1,3)
    QZ_fMRIProcessing q;
    MATRIXINFO connected{4, 0.0f, 1, 0};
    float* first = q.OutputfMRIandDTIAdjMatrix(const_cast<float*>(w.data()), fibres.data(), &connected);
    ExpectMatrix({0.001f, kNone, kNone, kNone, 0.001f, kNone}, first, 4, "first");
    // Handed back, every off-diagonal value (0.001 or 10000) is positive: each connected pair is an edge.
    const float* second = q.OutputfMRIandDTIAdjMatrix(first, fibres.data(), &connected);
    ExpectMatrix({0.001f, 0.001f, kNone, kNone, 0.001f, kNone}, second, 4, "result handed back");
}
