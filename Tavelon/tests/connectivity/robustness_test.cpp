#include "QZ_fMRIProcessing.h"
#include "velmoran_common/windows_rand.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Network {
    int n;
    std::vector<float> w;
    std::vector<int> s;
    explicit Network(int nodes) : n(nodes), w(static_cast<size_t>(nodes) * nodes, 0.0f), s(w.size(), 0) {}
    void Pair(int i, int j, float weight, int fibres) {
        w[i * n + j] = weight;
        s[i * n + j] = fibres;
    }
};

std::vector<float> Curve(QZ_fMRIProcessing& q, Network& net, MATRIXINFO info, bool edges) {
    info.nNodes = net.n;
    const float* out = edges ? q.RobustnessEdge(net.w.data(), net.s.data(), &info)
                             : q.RobustnessfNetwork(net.w.data(), net.s.data(), &info);
    EXPECT_EQ(q.pAdjMatrix.get(), out);
    for (int e = net.n; e < net.n * net.n; ++e) EXPECT_EQ(0.0f, out[e]) << "only row 0 holds the curve";
    return std::vector<float>(out, out + net.n);
}

}  // namespace

TEST(Robustness, RemovingTheCentralNodeOfAPathTakesEverything) {
    // 0 - 1 - 2 with 5 fibres and weight 0.5 on both pairs: node 1 carries every shortest path.
    Network net(3);
    net.Pair(0, 1, 0.5f, 5);
    net.Pair(1, 2, 0.5f, 5);
    QZ_fMRIProcessing q;
    EXPECT_EQ((std::vector<float>{0, 0, 0}), Curve(q, net, {3, 0.1f, 1, 0}, true));
    EXPECT_EQ((std::vector<float>{0, 0, 0}), Curve(q, net, {3, 0.1f, 1, 0}, false));
}

TEST(Robustness, NodeZeroFirstLeavesTheOtherConnection) {
    // A triangle of fibres: every node has betweenness 0, so the order is 0, 1, 2. Weights on 0-1
    // and 1-2 only: removing node 0 leaves 1-2, half of the two connections.
    Network net(3);
    net.Pair(0, 1, 0.5f, 5);
    net.Pair(1, 2, 0.5f, 5);
    net.Pair(0, 2, 0.0f, 5);
    QZ_fMRIProcessing q;
    const std::vector<float> edges = Curve(q, net, {3, 0.1f, 1, 0}, true);
    EXPECT_FLOAT_EQ(static_cast<float>(1.0 / (2 + 1e-9)), edges[0]);
    EXPECT_EQ(0.0f, edges[1]);
    EXPECT_EQ(0.0f, edges[2]);
    // Nodes 1 and 2 keep their supported connection after step 0: 2 / 3 of the nodes.
    const std::vector<float> nodes = Curve(q, net, {3, 0.1f, 1, 0}, false);
    EXPECT_FLOAT_EQ(static_cast<float>(2 / (3 + 1e-9)), nodes[0]);
    EXPECT_EQ(0.0f, nodes[1]);
}

TEST(Robustness, PathSupportCountsPairsJoinedThroughTheStructure) {
    // A ring 0-1-2-3-0; the one functional weight sits on the pair (1,3), which has no fibre of its
    // own but is joined through 0 and through 2. All nodes are equally central: order 0, 1, 2, 3.
    Network net(4);
    net.Pair(0, 1, 0.0f, 5);
    net.Pair(1, 2, 0.0f, 5);
    net.Pair(2, 3, 0.0f, 5);
    net.Pair(0, 3, 0.0f, 5);
    net.Pair(1, 3, 0.6f, 0);
    QZ_fMRIProcessing q;
    const std::vector<float> edges = Curve(q, net, {4, 0.1f, 1, 2}, true);
    EXPECT_FLOAT_EQ(static_cast<float>(1 / (1 + 1e-8)), edges[0]);  // 1-2-3 still joins them
    EXPECT_EQ(0.0f, edges[1]);
    const std::vector<float> nodes = Curve(q, net, {4, 0.1f, 1, 2}, false);
    EXPECT_FLOAT_EQ(static_cast<float>(2 / (4 + 1e-9)), nodes[0]);  // nodes 1 and 3
    EXPECT_EQ(0.0f, nodes[1]);
}

TEST(Robustness, RandomOrderDrawsFromTheRuntimeGenerator) {
    // One connection, between nodes 40 and 5. With seed 1 the first draw is 41 % 100 = 41, node 40:
    // the connection goes at step 0. The centrality order (all 0 here) would keep it until step 5.
    Network net(84);
    net.Pair(5, 40, 0.5f, 3);
    QZ_fMRIProcessing q;
    WinSrand(1);
    const std::vector<float> random = Curve(q, net, {84, 10.0f, 1, 0}, true);
    EXPECT_EQ(0.0f, random[0]);
    const std::vector<float> ordered = Curve(q, net, {84, 9.99f, 1, 0}, true);
    for (int v = 0; v < 5; ++v) EXPECT_FLOAT_EQ(static_cast<float>(1 / (1 + 1e-9)), ordered[v]);
    EXPECT_EQ(0.0f, ordered[5]);
}

TEST(Robustness, NetworksOfMoreThan84NodesAreRemovedCompletely) {
    // 116 nodes (the AAL atlas): every node has its place in both orders, so both curves reach 0.
    std::mt19937 gen(3u);
    std::uniform_real_distribution<float> weight(-1.0f, 1.0f);
    std::uniform_int_distribution<int> fibres(0, 4);
    Network net(116);
    for (int i = 0; i < 116; ++i)
        for (int j = i + 1; j < 116; ++j) net.Pair(i, j, weight(gen), fibres(gen));
    QZ_fMRIProcessing q;
    WinSrand(7);
    for (float sparsity : {0.1f, 10.0f}) {
        for (bool edges : {true, false}) {
            const std::vector<float> curve = Curve(q, net, {116, sparsity, 2, 0}, edges);
            EXPECT_GT(curve[0], 0.5f);
            EXPECT_EQ(0.0f, curve[115]) << sparsity << " " << edges;
            for (int v = 1; v < 116; ++v) EXPECT_LE(curve[v], curve[v - 1]);
        }
    }
}

TEST(Robustness, UndefinedSignOrMethodGivesAZeroCurve) {
    Network net(3);
    net.Pair(0, 1, 0.5f, 5);
    QZ_fMRIProcessing q;
    for (MATRIXINFO info : {MATRIXINFO{3, 0.1f, 0, 0}, MATRIXINFO{3, 0.1f, 1, 1}}) {
        EXPECT_EQ((std::vector<float>{0, 0, 0}), Curve(q, net, info, true));
        EXPECT_EQ((std::vector<float>{0, 0, 0}), Curve(q, net, info, false));
    }
}
