// The eleven network measures by name, on two small graphs worked by hand.
#include "ostrel/network_measure.h"

#include "graph/graph_lengths.h"
#include "graph/shortest_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Runs the named measures on two four-node graphs, given as row-major matrices of edge lengths,
// and compares the results with fractions worked out by hand. PathLengths turns a graph into its
// matrix of shortest path lengths, which ComputeNetworkMeasure takes beside the edge matrix
// itself. Further tests pass no path matrix to three measures and pin four of the names as exact
// strings.
constexpr float kNone = ostrel::kNoEdge;

// A path 0 - 1 - 2 with edge lengths 1 and 2, node 3 isolated.
const std::vector<float> kPath = {0, 1, kNone, kNone,  1, 0, 2, kNone,  kNone, 2, 0, kNone,  kNone, kNone, kNone, 0};
// A triangle 0 - 1 - 2 with node 3 hanging off node 0, every edge of length 1.
const std::vector<float> kTriangle = {0, 1, 1, 1,  1, 0, 1, kNone,  1, 1, 0, kNone,  1, kNone, kNone, 0};

// The search works on edge rows, so the dense matrix is converted first. It also fills a
// predecessor matrix, which needs its own n * n buffer although nothing here reads it. Both
// buffers take their size from w, so w must hold exactly n * n values.
std::vector<float> PathLengths(const std::vector<float>& w, int n) {
    ostrel::EdgeRows rows;
    ostrel::ReadEdgeRows(w.data(), n, rows);
    std::vector<float> lengths(w.size());
    std::vector<int32_t> predecessors(w.size());
    ostrel::AllPairsShortestPaths(rows, lengths.data(), predecessors.data());
    return lengths;
}

TEST(NetworkMeasure, EachMeasureOfTwoHandWorkedGraphs) {
    struct Case {
        NetworkMeasure measure;
        const std::vector<float>* graph;
        // The length is part of the expectation: four values for a measure per node, one for a
        // measure of the whole network.
        std::vector<float> expected;
    };
    // Unreachable nodes count differently in the two families. Path length averages over reached
    // nodes, so node 0 of the path gives (1 + 3) / 2 = 2, while efficiency divides by all three
    // other nodes, giving (1 + 1/3 + 0) / 3 = 4/9.
    const Case cases[] = {
        // Path: shortest paths 0-1 = 1, 1-2 = 2, 0-2 = 3; node 3 reaches none.
        {NetworkMeasure::NodalPathLength, &kPath, {2.0f, 1.5f, 2.5f, 0.0f}},
        {NetworkMeasure::CharacteristicPathLength, &kPath, {2.0f}},  // (1 + 2 + 3) * 2 / 6
        {NetworkMeasure::GlobalEfficiency, &kPath, {11.0f / 36.0f}},  // 2 (1 + 1/2 + 1/3) / 12
        {NetworkMeasure::NodalGlobalEfficiency, &kPath, {4.0f / 9.0f, 0.5f, 5.0f / 18.0f, 0.0f}},
        {NetworkMeasure::NodalDegree, &kPath, {1.0f, 2.0f, 1.0f, 0.0f}},
        {NetworkMeasure::NetworkDegree, &kPath, {1.0f}},
        {NetworkMeasure::NetworkClustering, &kPath, {0.0f}},
        {NetworkMeasure::LocalEfficiency, &kPath, {0.0f}},
        // Node 1 is on both ordered shortest paths between 0 and 2, of (n - 1)(n - 2) = 6 pairs.
        {NetworkMeasure::Centrality, &kPath, {0.0f, 1.0f / 3.0f, 0.0f, 0.0f}},
        {NetworkMeasure::SmallWorldness, &kPath, {0.0f}},  // mean degree 1: no random-graph estimate
        // Triangle: node 0's neighbours 1, 2, 3 have one edge of three pairs; 1 and 2 are closed.
        {NetworkMeasure::NetworkClustering, &kTriangle, {7.0f / 12.0f}},  // (1/3 + 1 + 1 + 0) / 4
        {NetworkMeasure::NodalLocalEfficiency, &kTriangle, {1.0f / 3.0f, 1.0f, 1.0f, 0.0f}},
        {NetworkMeasure::LocalEfficiency, &kTriangle, {7.0f / 12.0f}},
        {NetworkMeasure::NodalDegree, &kTriangle, {3.0f, 2.0f, 2.0f, 1.0f}},
        {NetworkMeasure::NodalPathLength, &kTriangle, {1.0f, 4.0f / 3.0f, 4.0f / 3.0f, 5.0f / 3.0f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> paths = PathLengths(*c.graph, 4);
        const std::vector<float> values = ComputeNetworkMeasure(c.measure, c.graph->data(), paths.data(), 4);
        // Must stop the test on a mismatch, because the loop below indexes both vectors with the
        // same k.
        ASSERT_EQ(c.expected.size(), values.size()) << NetworkMeasureName(c.measure);
        // With four nodes a per-node result has size 4 and a network result size 1, so the size
        // shows which kind was computed.
        EXPECT_EQ(IsNodalMeasure(c.measure), values.size() == 4u) << NetworkMeasureName(c.measure);
        for (size_t k = 0; k < values.size(); ++k)
            EXPECT_NEAR(c.expected[k], values[k], 1e-6) << NetworkMeasureName(c.measure) << " value " << k;
    }
}

TEST(NetworkMeasure, TheMeasuresWithoutPathsNeedNone) {
    for (NetworkMeasure measure : {NetworkMeasure::NetworkDegree, NetworkMeasure::NetworkClustering,
                                   NetworkMeasure::NodalDegree}) {
        // The null path matrix is the point here: a measure that started to read paths would
        // dereference it. The values themselves are checked in the table above.
        EXPECT_FALSE(ComputeNetworkMeasure(measure, kTriangle.data(), nullptr, 4).empty());
    }
}

TEST(NetworkMeasure, NamesAreTheWorkbooksNames) {
    EXPECT_EQ("ShortestPathLength", NetworkMeasureName(NetworkMeasure::CharacteristicPathLength));
    EXPECT_EQ("NodalShortestPathLength", NetworkMeasureName(NetworkMeasure::NodalPathLength));
    EXPECT_EQ("Degree", NetworkMeasureName(NetworkMeasure::NetworkDegree));
    EXPECT_EQ("Cluster", NetworkMeasureName(NetworkMeasure::NetworkClustering));
}

}  // namespace
