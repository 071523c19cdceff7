/*
 * Checks the network part of the library: turning fibre counts into an adjacency matrix, finding
 * shortest paths with a path table, and deriving centrality and nodal degree. Random graphs go
 * both through a networkx script and through KVQ_DTIProcessing, and the two sets of results are
 * compared; small matrices are worked by hand instead. Centrality takes the path table, so a
 * shortest-path call comes before it on the same object. Results are pointers into buffers of that
 * object, so a test copies what it still needs before the next call. The last test sets the sparse
 * searches against the dense ones directly.
 */
#include "ostrel/KVQ_DTIProcessing.h"
#include "graph/dense_paths.h"
#include "graph/betweenness.h"
#include "graph/path_table.h"
#include "graph/shortest_paths.h"
#include "shell_quoted.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Marks "no edge" in an input matrix and "unreachable" in a length matrix. Entries at or above it
// count as no edge, so real lengths must stay below it.
constexpr float kNone = 10000.0f;

// The messages the library hands to its sink, with their severities.
struct RecordingMessages : MessageSink {
    // The unnamed second string is dropped. Text and severity are pushed together, so equal
    // indices in the two vectors belong to the same message.
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity severity) override {
        texts.push_back(text);
        severities.push_back(severity);
    }
    std::vector<std::string> texts;
    std::vector<MessageSeverity> severities;
};

// A random weighted graph: each pair joined with probability `density`, lengths uniform in
// [0.05, 1); symmetric unless `directed`.
std::vector<float> RandomGraph(int n, double density, unsigned seed, bool directed = false) {
    // The generator is seeded by the caller, so a run can be repeated with the same graph.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> length(0.05f, 1.0f);
    std::bernoulli_distribution joined(density);
    std::vector<float> w(static_cast<size_t>(n) * n, kNone);
    for (int i = 0; i < n; ++i) {
        w[static_cast<size_t>(i) * n + i] = 0.0f;
        // An undirected graph visits only the pairs above the diagonal and mirrors them below. A
        // directed one visits the whole row, so i to j and j to i are drawn separately.
        for (int j = directed ? 0 : i + 1; j < n; ++j) {
            if (j == i) continue;
            const bool edge = joined(gen);
            // The length is drawn whether or not the pair is joined, so a missing edge uses up its
            // draw too.
            const float v = length(gen);
            w[static_cast<size_t>(i) * n + j] = edge ? v : kNone;
            if (!directed) w[static_cast<size_t>(j) * n + i] = w[static_cast<size_t>(i) * n + j];
        }
    }
    return w;
}

// Lengths are n x n in row order, source first; betweenness has one value per node. Both stay
// empty when the script fails, which the caller detects by the size.
struct Reference {
    std::vector<double> lengths;
    std::vector<double> betweenness;
};

// Runs networkx on the matrix (testdata/network/graph_reference.py).
Reference NetworkxReference(const std::vector<float>& w, int n, bool directed) {
    // Process id and test name keep test programs running at the same time out of each other's
    // folder. Several graphs within one test use the same folder in turn, each removing it when
    // done.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("ostrel_ref_" + std::to_string(::getpid()) + "_" +
                      testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    const auto in = dir / "matrix.bin";
    const auto out = dir / "reference.txt";
    {
        // The inner block closes the stream at its end, so the matrix is fully written before the
        // script opens it.
        std::ofstream f(in, std::ios::binary);
        const int32_t size = n;
        // The script's input is a 4-byte node count followed by n x n 4-byte floats in row order,
        // all in the machine's own byte order.
        f.write(reinterpret_cast<const char*>(&size), 4);
        f.write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size() * 4));
    }
    const std::string command =
        ShellQuoted(VELMORAN_PYTHON) + " " + ShellQuoted(VELMORAN_TEST_DATA "/network/graph_reference.py") + " " +
        ShellQuoted(in.string()) + " " + (directed ? "directed " : "undirected ") + ShellQuoted(out.string());
    Reference r;
    // On a non-zero status the empty result goes back and the folder stays, so the command in the
    // failure message can be run again by hand.
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "reference failed: " << command;
        return r;
    }
    std::ifstream f(out);
    r.lengths.resize(static_cast<size_t>(n) * n);
    r.betweenness.resize(n);
    // The order of reading must match the script's output: first the n x n lengths, then the n
    // betweenness values. A missing or unreadable number puts the stream in a failed state, which
    // the check below reports.
    for (double& v : r.lengths) f >> v;
    for (double& v : r.betweenness) f >> v;
    EXPECT_TRUE(f) << "short reference output";
    std::filesystem::remove_all(dir);
    return r;
}

// Compares lengths, recorded paths and centrality with networkx. The ASSERT macros return from
// this helper only, so a caller looping over several graphs goes on to the next one.
void ExpectMatchesNetworkx(const std::vector<float>& w, int n, bool directed) {
    const Reference ref = NetworkxReference(w, n, directed);
    ASSERT_EQ(ref.betweenness.size(), static_cast<size_t>(n));
    KVQ_DTIProcessing dti;
    int* paths = nullptr;
    float* lengths = nullptr;
    ASSERT_EQ(1, dti.ObtainShortestPathInfo(w.data(), n, &paths, &lengths));
    for (int s = 0; s < n; ++s) {
        for (int t = 0; t < n; ++t) {
            const size_t e = static_cast<size_t>(s) * n + t;
            // The tolerance is absolute up to length 1 and relative beyond: 1e-6 for a length of
            // 0.5, but 0.01 for the marker 10000.
            ASSERT_NEAR(ref.lengths[e], lengths[e], 1e-6 * std::max(1.0, ref.lengths[e])) << s << "->" << t;
            // The recorded path is a real path of that length.
            const std::vector<int> path = ostrel::RecordedPath(paths, n, s, t);
            // The length check above has already passed here, so both sides agree that t is
            // unreachable; the table must then give no path.
            if (ref.lengths[e] >= kNone) {
                EXPECT_TRUE(path.empty());
                continue;
            }
            // This covers s equal to t as well: the length is 0, so the path must still hold at
            // least one node, and the sum below is 0.
            ASSERT_FALSE(path.empty());
            double sum = 0.0;
            // Adds up the input edges along the path. Where paths tie, any of them passes, since
            // only the length is compared; a step over a missing edge would add at least 10000 and
            // fail.
            for (size_t k = 1; k < path.size(); ++k) sum += w[static_cast<size_t>(path[k - 1]) * n + path[k]];
            EXPECT_NEAR(ref.lengths[e], sum, 1e-6 * std::max(1.0, sum));
        }
    }
    // Centrality is computed from the path table just checked, so the table must also carry what
    // is needed to share a pair among tied paths.
    const float* c = dti.Centrality(paths, n);
    ASSERT_NE(nullptr, c);
    for (int v = 0; v < n; ++v) EXPECT_NEAR(ref.betweenness[v], c[v], 1e-6) << "node " << v;
}

}  // namespace

TEST(OstrelGraph, HandWorkedTriangleTakesTheShorterDetour) {
    // 0-1 length 1, 1-2 length 2, 0-2 length 5: the path 0-1-2 (3) beats the direct edge.
    const std::vector<float> w = {0, 1, 5, 1, 0, 2, 5, 2, 0};
    KVQ_DTIProcessing dti;
    int* paths = nullptr;
    float* lengths = nullptr;
    ASSERT_EQ(1, dti.ObtainShortestPathInfo(w.data(), 3, &paths, &lengths));
    EXPECT_FLOAT_EQ(3.0f, lengths[0 * 3 + 2]);
    EXPECT_FLOAT_EQ(3.0f, lengths[2 * 3 + 0]);
    // The path lists both end nodes as well as those between, in order from source to target.
    EXPECT_EQ((std::vector<int>{0, 1, 2}), ostrel::RecordedPath(paths, 3, 0, 2));
    // Both ordered pairs (0,2) and (2,0) pass through node 1: 2 / ((3-1)(3-2)) = 1.
    const float* c = dti.Centrality(paths, 3);
    EXPECT_FLOAT_EQ(0.0f, c[0]);
    EXPECT_FLOAT_EQ(1.0f, c[1]);
    EXPECT_FLOAT_EQ(0.0f, c[2]);
}

TEST(OstrelGraph, NoEdgeMarkerIsNeverSummedIntoALength) {
    // 0-1 joined; 2 reachable only over "edges" of 10000 and beyond, which are no edges.
    const std::vector<float> w = {0, 0.5f, kNone, 0.5f, 0, 20000.0f, kNone, 20000.0f, 0};
    KVQ_DTIProcessing dti;
    int* paths = nullptr;
    float* lengths = nullptr;
    ASSERT_EQ(1, dti.ObtainShortestPathInfo(w.data(), 3, &paths, &lengths));
    EXPECT_FLOAT_EQ(0.5f, lengths[1]);
    EXPECT_FLOAT_EQ(kNone, lengths[2]);
    // The input holds 20000 here, yet the result is 10000: an unreachable pair gets the marker
    // itself, not the number that stood in the matrix.
    EXPECT_FLOAT_EQ(kNone, lengths[1 * 3 + 2]);
    // A node without edges is still at distance 0 from itself.
    EXPECT_FLOAT_EQ(0.0f, lengths[2 * 3 + 2]);
    EXPECT_TRUE(ostrel::RecordedPath(paths, 3, 0, 2).empty());
}

TEST(OstrelGraph, RandomGraphsEqualNetworkx) {
    struct Case { int n; double density; unsigned seed; };
    for (const Case& c : {Case{10, 0.4, 1u}, Case{84, 0.15, 2u}, Case{116, 0.1, 3u}}) {
        SCOPED_TRACE(c.n);
        ExpectMatchesNetworkx(RandomGraph(c.n, c.density, c.seed), c.n, false);
    }
}

TEST(OstrelGraph, SparseGraphWithUnreachableNodesEqualsNetworkx) {
    // At density 0.02 the 3486 pairs give about 70 edges on average, while joining 84 nodes takes
    // at least 83, so the graph is expected to fall apart.
    ExpectMatchesNetworkx(RandomGraph(84, 0.02, 4u), 84, false);
}

TEST(OstrelGraph, DirectedGraphEqualsNetworkx) {
    ExpectMatchesNetworkx(RandomGraph(40, 0.1, 5u, true), 40, true);
}

TEST(OstrelGraph, TiedShortestPathsAreAllCountedAsNetworkxDoes) {
    // Equal lengths everywhere (the unweighted adjacency of the fMRI-and-DTI builder) give many
    // tied shortest paths; betweenness shares each pair among all of them.
    std::vector<float> w = RandomGraph(30, 0.2, 6u);
    // Only edges are rewritten; the zero diagonal and the markers stay. A path's length is now its
    // number of steps times 0.001, far above the 1e-6 tolerance, so one step too many would show.
    for (float& v : w)
        if (v > 0.0f && v < kNone) v = 0.001f;
    ExpectMatchesNetworkx(w, 30, false);
}

TEST(OstrelAdjacency, SparsityKeepsTheStrongestFibreCountsAsReciprocalLengths) {
    // Pairs above the diagonal: (0,1)=10, (0,2)=5, (0,3)=0, (1,2)=5, (1,3)=2, (2,3)=1; the lower
    // triangle holds other numbers that must not be read.
    const std::vector<int> counts = {0, 10, 5, 0,
                                     99, 0, 5, 2,
                                     99, 99, 0, 1,
                                     99, 99, 99, 0};
    struct Case { float sparsity; std::vector<std::pair<int, int>> kept; };
    // k is the sparsity times the 6 pairs: 0.34 x 6 = 2.04 gives 2 and 0.2 x 6 = 1.2 gives 1. The
    // cut is the k-th largest of 10, 5, 5, 2, 1, 0, and pairs equal to it stay, so k = 2 keeps
    // three edges. At k = 6 the cut is 0, but a count of 0 still makes no edge.
    const Case cases[] = {
        {0.5f, {{0, 1}, {0, 2}, {1, 2}}},                  // k = 3, cut 5
        {0.34f, {{0, 1}, {0, 2}, {1, 2}}},                 // k = 2, cut 5: the tie at the cut stays
        {0.2f, {{0, 1}}},                                  // k = 1
        {1.0f, {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}},  // every connected pair, never (0,3)
        {0.0f, {}},
    };
    KVQ_DTIProcessing dti;
    // The whole-brain and the one-area network follow the same rule.
    using Member = int (KVQ_DTIProcessing::*)(const int*, int, int, float, float**);
    // Both members share one signature, so a pointer to member runs the same cases through each.
    for (const Member member : {&KVQ_DTIProcessing::ObtainLocalBAAdjMatrix, &KVQ_DTIProcessing::ObtainAdjMatrix}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sparsity);
            float* adj = nullptr;
            ASSERT_EQ(1, (dti.*member)(counts.data(), 4, 4, c.sparsity, &adj));
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    // Starts from "no edge" and is replaced for a kept pair in both directions.
                    // The count is read with a < b, above the diagonal, so a library reading the
                    // lower triangle would give 1/99 and fail.
                    float expected = i == j ? 0.0f : kNone;
                    for (auto [a, b] : c.kept)
                        if ((a == i && b == j) || (a == j && b == i))
                            expected = 1.0f / static_cast<float>(counts[a * 4 + b]);
                    EXPECT_FLOAT_EQ(expected, adj[i * 4 + j]) << i << "," << j;
                }
            }
        }
    }
}

TEST(OstrelAdjacency, NonSquareOrMissingInputsGiveNoResultAndSayWhy) {
    // Twelve counts back the 3 x 4 case, so its refusal is due to the shape and not to a short
    // buffer.
    const std::vector<int> counts(12, 1);
    const std::vector<float> distances(9, 1.0f);
    KVQ_DTIProcessing dti;
    RecordingMessages messages;
    dti.SetMessageSink(&messages);
    // A non-null start value that is not dereferenced: the first case can only pass if the refused
    // call sets the pointer to null.
    float* adj = reinterpret_cast<float*>(&dti);
    int* paths = nullptr;
    float* lengths = nullptr;
    struct Case {
        const char* name;
        // The lambdas capture by reference and run in the loop below, so they all work on the same
        // object and the same output pointers.
        std::function<bool()> refused;
        std::string message;
    };
    const Case cases[] = {
        {"not square", [&] { return dti.ObtainLocalBAAdjMatrix(counts.data(), 3, 4, 1.0f, &adj) == 0 && !adj; },
         "No structural network was made: the fibre-count matrix is 3 x 4, not square."},
        {"no counts", [&] { return dti.ObtainLocalBAAdjMatrix(nullptr, 3, 3, 1.0f, &adj) == 0 && !adj; },
         "No structural network was made: no fibre-count matrix was given."},
        {"no rows", [&] { return dti.ObtainLocalBAAdjMatrix(counts.data(), 0, 0, 1.0f, &adj) == 0 && !adj; },
         "No structural network was made: the fibre-count matrix has no rows or no columns."},
        {"sparsity NaN",
         [&] { return dti.ObtainLocalBAAdjMatrix(counts.data(), 3, 3, std::nanf(""), &adj) == 0 && !adj; },
         "No structural network was made: the sparsity is not a number."},
        {"no distances", [&] { return dti.ObtainShortestPathInfo(nullptr, 3, &paths, &lengths) == 0 && !paths && !lengths; },
         "No shortest paths were found: no distance matrix was given."},
        {"no nodes",
         [&] { return dti.ObtainShortestPathInfo(distances.data(), 0, &paths, &lengths) == 0 && !paths && !lengths; },
         "No shortest paths were found: the distance matrix has 0 nodes."},
        {"no matrix for the path table", [&] { return dti.ShortestPath(nullptr, 3, &paths) == 0 && !paths; },
         "No shortest paths were found: no distance matrix was given."},
        {"no matrix for the degree", [&] { return dti.NodalDegree(nullptr, 3) == nullptr; },
         "No nodal degree was computed: no distance matrix was given."},
        {"no nodes for the degree", [&] { return dti.NodalDegree(distances.data(), 0) == nullptr; },
         "No nodal degree was computed: the distance matrix has 0 nodes."},
        {"no path table", [&] { return dti.Centrality(nullptr, 3) == nullptr; },
         "No centrality was computed: no path table was given."},
        {"negative node count", [&] { return dti.Centrality(reinterpret_cast<const int*>(counts.data()), -2) == nullptr; },
         "No centrality was computed: the path table has -2 nodes."},
    };
    for (const Case& c : cases) {
        // Cleared before each call, so the single message expected below must come from this case.
        messages.texts.clear();
        messages.severities.clear();
        EXPECT_TRUE(c.refused()) << c.name;
        ASSERT_EQ(messages.texts.size(), 1u) << c.name;
        EXPECT_EQ(messages.texts[0], c.message) << c.name;
        EXPECT_EQ(messages.severities[0], MessageSeverity::Error) << c.name;
    }
}

TEST(OstrelGraph, ResultsAreTheObjectsOwnBuffersReusedAcrossCalls) {
    // Callers never free these results and call the library once per removal step or subject,
    // so each call must reuse the object's buffer rather than hand out a new one.
    const std::vector<float> a = RandomGraph(20, 0.3, 7u);
    const std::vector<float> b = RandomGraph(20, 0.3, 8u);
    KVQ_DTIProcessing dti;
    int *p1, *p2;
    float *l1, *l2;
    dti.ObtainShortestPathInfo(a.data(), 20, &p1, &l1);
    const float* c1 = dti.Centrality(p1, 20);
    // This call overwrites what p1 and l1 point to. From here on they serve only for comparing
    // addresses.
    dti.ObtainShortestPathInfo(b.data(), 20, &p2, &l2);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(c1, dti.Centrality(p2, 20));
    // Paths of a path-length matrix the object itself returned (the input is read before reuse).
    std::vector<float> copy(l2, l2 + 400);
    // The copy above is needed because l2 is both the input of the next call and the buffer its
    // results go into.
    int* p3;
    float* l3;
    dti.ObtainShortestPathInfo(l2, 20, &p3, &l3);
    // A matrix of shortest lengths has no shorter detour left, so searching it again must return
    // the same lengths, apart from the rounding EXPECT_FLOAT_EQ allows.
    for (size_t e = 0; e < copy.size(); ++e) EXPECT_FLOAT_EQ(copy[e], l3[e]);  // shortest paths of shortest paths
}

TEST(OstrelGraph, OneThreadGivesTheSameResultsAsAllCores) {
    const std::vector<float> w = RandomGraph(116, 0.1, 12u);
    auto run = [&](const char* threads) {
        // Set before the object is made and any work starts, and unset again before returning so
        // that later tests do not inherit it.
        setenv("VELMORAN_THREADS", threads, 1);
        KVQ_DTIProcessing dti;
        int* paths = nullptr;
        float* lengths = nullptr;
        dti.ObtainShortestPathInfo(w.data(), 116, &paths, &lengths);
        // The lengths are copied out because the buffers belong to the object, which is gone when
        // the lambda returns. The centrality is appended so that one comparison covers both.
        std::vector<float> all(lengths, lengths + 116 * 116);
        const float* c = dti.Centrality(paths, 116);
        all.insert(all.end(), c, c + 116);
        unsetenv("VELMORAN_THREADS");
        return all;
    };
    const std::vector<float> one = run("1"), many = run("8");
    // Exact equality, without a tolerance: floating-point sums must not depend on how the work is
    // split among threads.
    EXPECT_EQ(one, many);
}

TEST(OstrelGraph, ShortestPathHandsOutTheTableOfObtainShortestPathInfo) {
    const std::vector<float> w = RandomGraph(30, 0.2, 21u);
    KVQ_DTIProcessing dti;
    int* table = nullptr;
    ASSERT_EQ(1, dti.ShortestPath(w.data(), 30, &table));
    ASSERT_NE(table, nullptr);
    // Copied before the second call, which may reuse the same buffer; comparing the pointers
    // afterwards could then compare the table with itself. The table's length comes from
    // PathTableSize and need not be n x n.
    const std::vector<int> fromShortestPath(table, table + ostrel::PathTableSize(30));
    int* paths = nullptr;
    float* lengths = nullptr;
    ASSERT_EQ(1, dti.ObtainShortestPathInfo(w.data(), 30, &paths, &lengths));
    EXPECT_EQ(fromShortestPath, std::vector<int>(paths, paths + ostrel::PathTableSize(30)));
}

TEST(OstrelGraph, NodalDegreeCountsTheEdgesOfBothAdjacencyForms) {
    // The functional form as the processing library's threshold writes it: 0.001 / |w| for a kept
    // pair (tiny lengths), 10000 for any other pair, 0 on the diagonal. The structural form as
    // ObtainLocalBAAdjMatrix writes it: 1 / count. Degrees worked by hand.
    const float f = 0.001f / 0.8f, g = 0.001f / 0.35f;
    // The kept pairs are 0-1, 0-2 and 2-3, with lengths of about 0.00125 and 0.0029. Such small
    // values must still count as edges and not be taken for 0.
    const std::vector<float> functional = {
        0.0f,  f,     g,     kNone,  //
        f,     0.0f,  kNone, kNone,  //
        g,     kNone, 0.0f,  f,      //
        kNone, kNone, f,     0.0f,
    };
    KVQ_DTIProcessing dti;
    const float* degree = dti.NodalDegree(functional.data(), 4);
    ASSERT_NE(degree, nullptr);
    EXPECT_EQ(std::vector<float>(degree, degree + 4), (std::vector<float>{2, 1, 2, 1}));

    // Counts 0 are no fibre; sparsity 1 keeps every connected pair: edges 0-1, 0-3, 1-2, 1-3.
    const std::vector<int> counts = {
        0, 5, 0, 2,  //
        5, 0, 1, 7,  //
        0, 1, 0, 0,  //
        2, 7, 0, 0,
    };
    float* structural = nullptr;
    ASSERT_EQ(1, dti.ObtainLocalBAAdjMatrix(counts.data(), 4, 4, 1.0f, &structural));
    // The adjacency matrix is still in use here while the degree is computed, so the two results
    // must not share a buffer.
    degree = dti.NodalDegree(structural, 4);
    ASSERT_NE(degree, nullptr);
    EXPECT_EQ(std::vector<float>(degree, degree + 4), (std::vector<float>{2, 3, 1, 2}));

    // A non-number, a negative length and a non-zero diagonal are no edge either.
    const std::vector<float> odd = {
        3.0f,         std::nanf(""), 0.5f,  //
        std::nanf(""), 0.0f,         -1.0f,  //
        0.5f,         -1.0f,         0.0f,
    };
    degree = dti.NodalDegree(odd.data(), 3);
    ASSERT_NE(degree, nullptr);
    // Node 0 has only the 0.5 to node 2, since its diagonal 3 and the NaN are skipped; node 1 has
    // only NaN and -1, hence 0.
    EXPECT_EQ(std::vector<float>(degree, degree + 3), (std::vector<float>{1, 0, 1}));
}

// Lengths from a few quarter values, so many shortest paths tie exactly.
static std::vector<float> TiedGraph(int n, double density, unsigned seed, bool directed = false) {
    std::mt19937 gen(seed);
    // Quarters from 0.25 to 1 are exact in binary, and so are their sums here: 0.25 + 0.75 equals
    // 0.5 + 0.5 to the last bit, which makes true ties rather than near ones.
    std::uniform_int_distribution<int> quarters(1, 4);
    std::bernoulli_distribution joined(density);
    std::vector<float> w(static_cast<size_t>(n) * n, kNone);
    for (int i = 0; i < n; ++i) {
        w[static_cast<size_t>(i) * n + i] = 0.0f;
        for (int j = directed ? 0 : i + 1; j < n; ++j) {
            if (j == i) continue;
            const float v = joined(gen) ? 0.25f * static_cast<float>(quarters(gen)) : kNone;
            w[static_cast<size_t>(i) * n + j] = v;
            if (!directed) w[static_cast<size_t>(j) * n + i] = v;
        }
    }
    return w;
}

TEST(OstrelGraph, TheDenseSearchesGiveTheSparseOnesResultsBitForBit) {
    struct Case {
        const char* name;
        std::vector<float> w;
        int n;
    };
    // The sides 150, 130 and 90 leave a remainder of 2 when divided by 4, 67 leaves 3 and 120
    // leaves none, so full and partly filled groups of four both occur.
    const Case cases[] = {
        {"dense, random lengths", RandomGraph(150, 0.5, 31u), 150},
        {"dense, tied lengths", TiedGraph(130, 0.5, 32u), 130},
        {"directed, tied lengths", TiedGraph(90, 0.3, 33u, true), 90},
        {"sparse and split", TiedGraph(120, 0.02, 34u), 120},
        {"a side not a multiple of 4", TiedGraph(67, 0.4, 35u), 67},
    };
    for (const Case& c : cases) {
        // Both forms are built from the same matrix: edge rows for the sparse searches, a dense
        // matrix for the others.
        ostrel::EdgeRows rows;
        ostrel::ReadEdgeRows(c.w.data(), c.n, rows);
        const size_t nn = static_cast<size_t>(c.n) * c.n;
        std::vector<float> sparseLengths(nn), denseLengths(nn);
        std::vector<int32_t> sparsePred(nn), densePred(nn);
        ostrel::AllPairsShortestPaths(rows, sparseLengths.data(), sparsePred.data());
        const ostrel::DenseMatrix dense = ostrel::DenseEdgeLengths(c.w.data(), c.n);
        ostrel::DenseAllPairsShortestPaths(dense, denseLengths.data(), densePred.data());
        EXPECT_EQ(sparseLengths, denseLengths) << c.name;
        // Equal predecessors ask for more than equal lengths: among tied paths both searches must
        // settle on the same one.
        EXPECT_EQ(sparsePred, densePred) << c.name;
        std::vector<float> sparseCentrality(c.n), denseCentrality(c.n);
        // These two take the graph itself rather than the tables from above, so the comparison of
        // centralities does not rest on the path results.
        ostrel::BetweennessCentrality(rows, sparseCentrality.data());
        ostrel::DenseBetweennessCentrality(dense, denseCentrality.data());
        EXPECT_EQ(sparseCentrality, denseCentrality) << c.name;
        double total = 0.0;
        for (float v : denseCentrality) total += v;
        EXPECT_GT(total, 0.0) << c.name;  // paths run through nodes: the comparison is not of zeros
    }
}
