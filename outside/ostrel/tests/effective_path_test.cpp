// DirectShortestPathBTPoints against networkx's dijkstra_path / dijkstra_path_length
// (testdata/network/directed_path_reference.py) on random effective-connectivity tables of the
// Brodmann (86-stride) and AAL (118-stride) atlases, and its refusals.
#include "graph/effective_paths.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "shell_quoted.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Collects the message texts in order, so the tests can check that good calls are silent and that
// each refusal speaks once.
struct RecordingMessages : MessageSink {
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// A table of n regions whose links are sparse signed weights (asynchronous links are negative),
// with the activation and region-number columns filled as the processing library fills them.
// Region `isolated` gets no incoming link, so no path reaches it.
std::vector<float> RandomTable(int n, double density, unsigned seed, int isolated) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> weight(0.02f, 1.5f);
    std::bernoulli_distribution linked(density), negative(0.3);
    // Each row holds n link weights followed by the two extra columns, so 84 regions give a stride
    // of 86. The two extra rows at the bottom stay zero.
    const size_t stride = static_cast<size_t>(n) + 2;
    std::vector<float> table(stride * stride, 0.0f);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // All three numbers are drawn for each cell, whether or not it becomes a link. The
            // random sequence therefore does not depend on which region is isolated.
            const bool link = linked(gen);
            const float w = weight(gen);
            const bool minus = negative(gen);
            if (link && j != isolated) table[i * stride + j] = minus ? -w : w;
        }
        table[i * stride + n] = weight(gen);  // never read as a link
        table[i * stride + n + 1] = static_cast<float>(i + 1);
    }
    return table;
}

struct ReferencePath {
    bool joined = false;
    double length = 0.0;
    std::vector<int> nodes;
};

// Writes the table and the pairs to a temporary folder, runs the Python reference on them and
// reads back one line per pair, in the order of the pairs. If the script fails it records a
// failure and returns an empty vector, which the caller's size check then catches.
std::vector<ReferencePath> NetworkxPaths(const std::vector<float>& table, int n,
                                         const std::vector<std::pair<int, int>>& pairs, const std::string& label) {
    const auto dir = std::filesystem::temp_directory_path() / ("ostrel_paths_" + std::to_string(::getpid()) + label);
    std::filesystem::create_directories(dir);
    {
        // The inner block ends before the script starts, so both files are flushed and closed by
        // the time they are read.
        std::ofstream f(dir / "table.bin", std::ios::binary);
        const int32_t size = n;
        // The file begins with n as four bytes, followed by the floats of the whole table row by
        // row, extra columns and rows included.
        f.write(reinterpret_cast<const char*>(&size), 4);
        f.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size() * 4));
        std::ofstream p(dir / "pairs.txt");
        for (const auto& [s, t] : pairs) p << s << ' ' << t << '\n';
    }
    const std::string command =
        ShellQuoted(VELMORAN_PYTHON) + " " + ShellQuoted(VELMORAN_TEST_DATA "/network/directed_path_reference.py") +
        " " + ShellQuoted((dir / "table.bin").string()) + " " + ShellQuoted((dir / "pairs.txt").string()) + " " +
        ShellQuoted((dir / "out.txt").string());
    std::vector<ReferencePath> paths;
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "reference failed: " << command;
        return paths;
    }
    std::ifstream f(dir / "out.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream row(line);
        std::string first;
        row >> first;
        ReferencePath path;
        // A line is either the word none or the path length followed by its nodes. The node loop
        // ends when nothing more can be read from the line.
        if (first != "none") {
            path.joined = true;
            path.length = std::stod(first);
            for (int v; row >> v;) path.nodes.push_back(v);
        }
        paths.push_back(path);
    }
    std::filesystem::remove_all(dir);
    return paths;
}

class ShortestPathAnalysisTable : public testing::TestWithParam<int> {};

TEST_P(ShortestPathAnalysisTable, EqualsNetworkxDijkstraOnARandomTable) {
    const int n = GetParam();
    const int isolated = n / 2;
    // Sparse enough that most paths take several links.
    const std::vector<float> table = RandomTable(n, 0.04, 1000u + n, isolated);
    // The fixed pairs make sure of the special cases: from the last region to the first, to the
    // region that nothing leads to, and from a region to itself. The random pairs may repeat any
    // of these.
    std::vector<std::pair<int, int>> pairs = {{2, 16}, {0, 9}, {n - 1, 0}, {5, isolated}, {7, 7}};
    std::mt19937 gen(n);
    std::uniform_int_distribution<int> region(0, n - 1);
    for (int k = 0; k < 40; ++k) pairs.emplace_back(region(gen), region(gen));
    const std::vector<ReferencePath> reference = NetworkxPaths(table, n, pairs, "_" + std::to_string(n));
    ASSERT_EQ(pairs.size(), reference.size());

    KVQ_DTIProcessing dti;
    RecordingMessages messages;
    dti.SetMessageSink(&messages);
    int multiLink = 0, unreachable = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        const auto [from, to] = pairs[k];
        // The three outputs start with values no correct answer has, so a call that left the count
        // or the length unwritten would fail the checks.
        int* path = nullptr;
        int count = -1;
        float length = -1.0f;
        ASSERT_EQ(1, dti.DirectShortestPathBTPoints(from, to, n, table.data(), &path, count, length));
        SCOPED_TRACE("pair " + std::to_string(from) + " -> " + std::to_string(to));
        // A missing path is a valid answer, not an error: the call still returns 1, with no nodes
        // and a length of 10000.
        if (!reference[k].joined) {
            ++unreachable;
            EXPECT_EQ(0, count);
            EXPECT_EQ(10000.0f, length);
            continue;
        }
        // The relative part allows for the result being a float; the absolute part is for the path
        // from a region to itself, where the relative tolerance shrinks to nothing.
        EXPECT_NEAR(reference[k].length, length, 1e-6 * reference[k].length + 1e-9);
        ASSERT_EQ(static_cast<int>(reference[k].nodes.size()), count);
        EXPECT_EQ(reference[k].nodes, std::vector<int>(path, path + count));
        // More than two nodes means at least two links, so a direct connection does not count.
        if (count > 2) ++multiLink;
    }
    EXPECT_GE(unreachable, 1);   // the isolated region at least
    EXPECT_GE(multiLink, 10);    // the comparison covers real walks, not single links
    EXPECT_TRUE(messages.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(BrodmannAndAAL, ShortestPathAnalysisTable, testing::Values(84, 116));

TEST(ShortestPathAnalysisRules, ASmallTableWorkedByHand) {
    // 0 -> 1 (w 0.5: length 0.002), 1 -> 2 (w -0.25: 0.004), 0 -> 2 (w 0.1: 0.01); the activation
    // column (n) and the number column (n + 1) hold large values that are no links.
    const int n = 3;
    // Three regions give a stride of 5 and 25 entries, and the link from i to j sits at i * 5 + j.
    std::vector<float> table(25, 0.0f);
    table[0 * 5 + 1] = 0.5f;
    table[1 * 5 + 2] = -0.25f;
    table[0 * 5 + 2] = 0.1f;
    table[2 * 5 + 0] = 0.0f;
    for (int i = 0; i < n; ++i) table[i * 5 + 3] = 9.0f, table[i * 5 + 4] = static_cast<float>(i + 1);
    table[1 * 5 + 1] = 5.0f;  // a self-link is never part of a path
    // The way through region 1 costs 0.002 + 0.004 = 0.006 and beats the direct link of 0.01,
    // although it has more links and one of them is negative.
    const ostrel::DirectedPath path = ostrel::ShortestEffectivePath(table.data(), n, 0, 2);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), path.nodes);
    EXPECT_NEAR(0.006, path.length, 1e-9);
    // Nothing leads back to region 0.
    const ostrel::DirectedPath back = ostrel::ShortestEffectivePath(table.data(), n, 2, 0);
    // Row 2 holds values only in its two extra columns, so reading either as a link would show up
    // here.
    EXPECT_TRUE(back.nodes.empty());
    EXPECT_EQ(10000.0f, back.length);
}

TEST(ShortestPathAnalysisRules, EndsOutsideTheRegionsAndAMissingTableAreRefused) {
    KVQ_DTIProcessing dti;
    RecordingMessages messages;
    dti.SetMessageSink(&messages);
    // 86 x 86 is the full table for 84 regions, and it is filled with ones so that missing links
    // cannot be the reason for a refusal.
    const std::vector<float> table(86 * 86, 1.0f);
    const struct {
        int from, to, n;
        const float* table;
    } cases[] = {{-1, 3, 84, table.data()}, {0, 84, 84, table.data()}, {0, 3, 0, table.data()}, {0, 3, 84, nullptr}};
    for (const auto& c : cases) {
        // Starting from a pointer that is not null shows that a refused call resets it; the count
        // and the length are preset for the same reason.
        int* path = reinterpret_cast<int*>(&messages);  // anything but null
        int count = 7;
        float length = 1.0f;
        EXPECT_EQ(0, dti.DirectShortestPathBTPoints(c.from, c.to, c.n, c.table, &path, count, length));
        EXPECT_EQ(nullptr, path);
        EXPECT_EQ(0, count);
        EXPECT_EQ(10000.0f, length);
    }
    // Nothing is cleared between the cases, so four messages mean one for each refusal. The text
    // counts regions from 1, which turns the first case, -1 and 3, into 0 and 4.
    ASSERT_EQ(4u, messages.texts.size());
    EXPECT_EQ("No shortest path was found: the regions 0 and 4 are not both among regions 1 .. 84.", messages.texts[0]);
}

}  // namespace
