// The graph measures against networkx (testdata/network/graph_measures_reference.py) on random
// weighted graphs and on degenerate ones.
#include "graph/graph_lengths.h"
#include "graph/graph_measures.h"
#include "graph/shortest_paths.h"
#include "shell_quoted.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr float kNone = ostrel::kNoEdge;

std::vector<float> Disconnected(int n) {
    std::vector<float> w(static_cast<size_t>(n) * n, kNone);
    for (int i = 0; i < n; ++i) w[static_cast<size_t>(i) * n + i] = 0.0f;
    return w;
}

void Join(std::vector<float>& w, int n, int i, int j, float length) {
    w[static_cast<size_t>(i) * n + j] = length;
    w[static_cast<size_t>(j) * n + i] = length;
}

// Symmetric random graph: pairs joined with probability `density`, lengths in [0.05, 1).
std::vector<float> RandomGraph(int n, double density, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> length(0.05f, 1.0f);
    std::bernoulli_distribution joined(density);
    std::vector<float> w = Disconnected(n);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const bool edge = joined(gen);
            const float v = length(gen);
            if (edge) Join(w, n, i, j, v);
        }
    }
    return w;
}

using Measures = std::map<std::string, std::vector<double>>;

Measures NetworkxMeasures(const std::vector<float>& w, int n, const std::string& label) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("ostrel_measures_" + std::to_string(::getpid()) + "_" + label);
    std::filesystem::create_directories(dir);
    const auto in = dir / "matrix.bin";
    const auto out = dir / "measures.txt";
    {
        std::ofstream f(in, std::ios::binary);
        const int32_t size = n;
        f.write(reinterpret_cast<const char*>(&size), 4);
        f.write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size() * 4));
    }
    const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                                ShellQuoted(VELMORAN_TEST_DATA "/network/graph_measures_reference.py") + " " +
                                ShellQuoted(in.string()) + " " + ShellQuoted(out.string());
    Measures m;
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "reference failed: " << command;
        return m;
    }
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream row(line);
        std::string name;
        row >> name;
        std::vector<double>& values = m[name];
        double v;
        while (row >> v) values.push_back(v);
    }
    std::filesystem::remove_all(dir);
    return m;
}

void ExpectClose(double expected, double actual, const std::string& what) {
    EXPECT_NEAR(expected, actual, 1e-5 * std::max(1.0, std::fabs(expected))) << what;
}

void ExpectNodal(const Measures& ref, const std::string& name, const std::vector<float>& actual) {
    ASSERT_EQ(ref.count(name), 1u) << name;
    const std::vector<double>& expected = ref.at(name);
    ASSERT_EQ(expected.size(), actual.size()) << name;
    for (size_t i = 0; i < actual.size(); ++i) ExpectClose(expected[i], actual[i], name + " node " + std::to_string(i));
}

void ExpectScalar(const Measures& ref, const std::string& name, double actual) {
    ASSERT_EQ(ref.count(name), 1u) << name;
    ASSERT_EQ(ref.at(name).size(), 1u) << name;
    ExpectClose(ref.at(name)[0], actual, name);
}

void ExpectMatchesNetworkx(const std::vector<float>& w, int n, const std::string& label) {
    const Measures ref = NetworkxMeasures(w, n, label);
    ostrel::EdgeRows rows;
    ostrel::ReadEdgeRows(w.data(), n, rows);
    std::vector<float> paths(static_cast<size_t>(n) * n);
    std::vector<int32_t> predecessors(static_cast<size_t>(n) * n);
    if (n > 0) ostrel::AllPairsShortestPaths(rows, paths.data(), predecessors.data());
    std::vector<float> nodal(n);

    ExpectScalar(ref, "characteristic_path_length", ostrel::CharacteristicPathLength(paths.data(), n));
    ExpectScalar(ref, "global_efficiency", ostrel::GlobalEfficiency(paths.data(), n));
    ExpectScalar(ref, "local_efficiency", ostrel::LocalEfficiency(w.data(), n));
    ExpectScalar(ref, "mean_degree", ostrel::MeanDegree(w.data(), n));
    ExpectScalar(ref, "mean_clustering", ostrel::MeanClustering(w.data(), n));
    ExpectScalar(ref, "small_worldness", ostrel::SmallWorldness(w.data(), n));
    ostrel::NodalPathLength(paths.data(), n, nodal.data());
    ExpectNodal(ref, "nodal_path_length", nodal);
    ostrel::NodalEfficiency(paths.data(), n, nodal.data());
    ExpectNodal(ref, "nodal_efficiency", nodal);
    ostrel::NodalLocalEfficiency(w.data(), n, nodal.data());
    ExpectNodal(ref, "nodal_local_efficiency", nodal);
    ostrel::NodalDegree(w.data(), n, nodal.data());
    ExpectNodal(ref, "nodal_degree", nodal);
    ostrel::NodalClustering(w.data(), n, nodal.data());
    ExpectNodal(ref, "nodal_clustering", nodal);
}

struct GraphCase {
    std::string label;
    int n;
    std::vector<float> w;
};

std::vector<GraphCase> Cases() {
    std::vector<GraphCase> cases;
    cases.push_back({"sparse40", 40, RandomGraph(40, 0.08, 11)});
    cases.push_back({"quarter60", 60, RandomGraph(60, 0.25, 12)});
    cases.push_back({"dense30", 30, RandomGraph(30, 0.9, 13)});
    // More than 64 nodes, so the hop searches of sigma run in several blocks of sources; sparse
    // enough for unreachable pairs, lone neighbours and neighbourhoods in pieces.
    cases.push_back({"sparse150", 150, RandomGraph(150, 0.03, 15)});
    cases.push_back({"empty", 0, {}});
    cases.push_back({"single", 1, Disconnected(1)});
    {
        std::vector<float> w = Disconnected(2);
        Join(w, 2, 0, 1, 0.4f);
        cases.push_back({"pair", 2, w});
    }
    cases.push_back({"no_edge", 5, Disconnected(5)});
    {
        // Two triangles, no edge between them, and node 6 isolated.
        std::vector<float> w = Disconnected(7);
        Join(w, 7, 0, 1, 0.3f);
        Join(w, 7, 1, 2, 0.5f);
        Join(w, 7, 0, 2, 0.9f);
        Join(w, 7, 3, 4, 0.2f);
        Join(w, 7, 4, 5, 0.7f);
        Join(w, 7, 3, 5, 0.1f);
        cases.push_back({"two_components_isolated", 7, w});
    }
    {
        // Values of 10000 and beyond are no edges: the measures must not count or sum them.
        std::vector<float> w = RandomGraph(12, 0.5, 14);
        Join(w, 12, 0, 11, 20000.0f);
        Join(w, 12, 1, 10, kNone);
        Join(w, 12, 2, 9, 10000.5f);
        cases.push_back({"no_edge_markers", 12, w});
    }
    return cases;
}

TEST(OstrelGraphMeasures, EqualNetworkxOnRandomAndDegenerateGraphs) {
    for (const GraphCase& c : Cases()) {
        SCOPED_TRACE(c.label);
        ExpectMatchesNetworkx(c.w, c.n, c.label);
    }
}

TEST(OstrelGraphMeasures, HandWorkedPathWithTriangle) {
    // Triangle 0-1-2 (lengths 1) with a pendant 3 on node 2 (length 2).
    std::vector<float> w = Disconnected(4);
    Join(w, 4, 0, 1, 1.0f);
    Join(w, 4, 1, 2, 1.0f);
    Join(w, 4, 0, 2, 1.0f);
    Join(w, 4, 2, 3, 2.0f);
    std::vector<float> c(4);
    ostrel::NodalClustering(w.data(), 4, c.data());
    // Node 2 has three neighbours, of whose three pairs only (0, 1) is joined.
    EXPECT_FLOAT_EQ(1.0f, c[0]);
    EXPECT_FLOAT_EQ(1.0f / 3.0f, c[2]);
    EXPECT_FLOAT_EQ(0.0f, c[3]);
    // Mean degree 2, so sigma = (C / (2/4)) / (L / (ln 4 / ln 2)); C = (1 + 1 + 1/3 + 0) / 4,
    // hop lengths: 0-1,0-2,1-2: 1; 2-3: 1; 0-3,1-3: 2 -> L = (4*1 + 2*2) / 6 = 4/3.
    const double cMean = (7.0 / 3.0) / 4.0;
    EXPECT_NEAR((cMean / 0.5) / ((4.0 / 3.0) / 2.0), ostrel::SmallWorldness(w.data(), 4), 1e-6);
}

TEST(OstrelGraphMeasures, HandWorkedLocalEfficiencyOfSplitLoneAndDirectedNeighbourhoods) {
    // Centre 0 joined to 1..4 (length 1); 1-2 (0.5) and 3-4 (0.25) split its neighbourhood in two;
    // 5 hangs on 4 alone. Local efficiency of node i: the mean of 1/d over ordered pairs of its
    // neighbours, paths inside the neighbourhood only.
    std::vector<float> w = Disconnected(6);
    for (int j = 1; j <= 4; ++j) Join(w, 6, 0, j, 1.0f);
    Join(w, 6, 1, 2, 0.5f);
    Join(w, 6, 3, 4, 0.25f);
    Join(w, 6, 4, 5, 1.0f);
    // Directed: 0 -> 1, 2, 3 and inside that neighbourhood 1 -> 2 -> 3 only (lengths 1), so of its
    // six ordered pairs 1-2 and 2-3 are at 1, 1-3 at 2 (through 2) and the others unreachable.
    std::vector<float> directed = Disconnected(4);
    for (int j = 1; j <= 3; ++j) directed[j] = 1.0f;
    directed[1 * 4 + 2] = 1.0f;
    directed[2 * 4 + 3] = 1.0f;
    struct Case {
        std::string label;
        int n;
        const std::vector<float>* w;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        // 0: pairs 1-2 and 3-4 only: 2 * (2 + 4) / 12; 1, 2, 3: their two neighbours joined at 1;
        // 4: of {0, 3, 5} only 0-3 is joined: 2 / 6; 5: a single neighbour.
        {"split and lone", 6, &w, {1.0, 1.0, 1.0, 1.0, 1.0 / 3.0, 0.0}},
        // 0: (1 + 1 + 1/2) / 6; 1 and 2 have one out-neighbour each, 3 none.
        {"directed", 4, &directed, {2.5 / 6.0, 0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<float> nodal(c.n);
        ostrel::NodalLocalEfficiency(c.w->data(), c.n, nodal.data());
        double mean = 0.0;
        for (int i = 0; i < c.n; ++i) {
            EXPECT_NEAR(c.expected[i], nodal[i], 1e-6) << "node " << i;
            mean += c.expected[i] / c.n;
        }
        EXPECT_NEAR(mean, ostrel::LocalEfficiency(c.w->data(), c.n), 1e-6);
    }
}

}  // namespace
