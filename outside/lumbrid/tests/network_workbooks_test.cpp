// The network measures' workbooks: names, one row per record, one column per node.
#include "lumbrid/KVQ_Excel.h"
#include "lumbrid/network_measure_workbooks.h"
#include "tavelon/tavelon_records.h"
#include "test_support.h"
#include "xlsx_reader.h"

#include "graph_lengths.h"
#include "shortest_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "velmoran_common/message_sink.h"

namespace {

constexpr float kNone = 10000.0f;

// A path 0 - 1 - 2 with edge lengths a and b, node 3 isolated.
std::vector<float> PathGraph(float a, float b) {
    return {0, a, kNone, kNone,  a, 0, b, kNone,  kNone, b, 0, kNone,  kNone, kNone, kNone, 0};
}

std::vector<float> PathLengths(const std::vector<float>& w, int n) {
    ostrel::EdgeRows rows;
    ostrel::ReadEdgeRows(w.data(), n, rows);
    std::vector<float> lengths(w.size());
    std::vector<int32_t> predecessors(w.size());
    ostrel::AllPairsShortestPaths(rows, lengths.data(), predecessors.data());
    return lengths;
}

TEST(NetworkWorkbooks, NamesCarryMeasureModeSparsityAndArea) {
    EXCELINPUTPAR settings;
    settings.nNetworkMode = 1;
    EXPECT_EQ("/r/GlobalEfficiency_AAL_0.25.xlsx",
              NetworkMeasureWorkbookPath("/r", NetworkMeasure::GlobalEfficiency, settings, 0.25f).string());
    settings.nNetworkMode = 2;
    settings.nFirst = 1;
    settings.nFourth = 7;
    EXPECT_EQ("/r/NodalDegree_LocalBA_0.05_Area7.xlsx",
              NetworkMeasureWorkbookPath("/r", NetworkMeasure::NodalDegree, settings, 0.05f).string());
}

TEST(NetworkWorkbooks, RowPerRecordAndColumnPerNode) {
    TempFolder folder;
    NetworkMeasureWorkbooks books(nullptr, folder / "NetworkMeasures", 0.1f, 2);
    EXCELINPUTPAR settings;
    settings.nNodes = 4;
    const std::vector<std::vector<float>> records = {PathGraph(1.0f, 2.0f), PathGraph(0.5f, 0.5f)};
    for (int r = 0; r < 2; ++r) {
        const std::vector<float> paths = PathLengths(records[r], 4);
        ASSERT_EQ(1, books.Output(NetworkMeasure::NodalPathLength, records[r].data(), paths.data(), settings, r,
                                  r == 1));
        ASSERT_EQ(1, books.Output(NetworkMeasure::GlobalEfficiency, records[r].data(), paths.data(), settings, r,
                                  r == 1));
    }
    const SheetCells nodal = ReadWorkbookSheet(folder / "NetworkMeasures" / "NodalShortestPathLength_BA_0.1.xlsx",
                                               "Regions");
    EXPECT_EQ(WorkbookCell::Text("Record 2"), nodal.At(2, 0));
    // Record 1: node 0 reaches 1 (1) and 2 (3): mean 2; node 1: (1 + 2) / 2; node 3 reaches none: 0.
    EXPECT_DOUBLE_EQ(2.0, *nodal.NumberAt(1, 1));
    EXPECT_DOUBLE_EQ(1.5, *nodal.NumberAt(1, 2));
    EXPECT_DOUBLE_EQ(0.0, *nodal.NumberAt(1, 4));
    EXPECT_DOUBLE_EQ(0.75, *nodal.NumberAt(2, 1));
    const SheetCells global = ReadWorkbookSheet(folder / "NetworkMeasures" / "GlobalEfficiency_BA_0.1.xlsx",
                                                "Regions");
    // Record 2: ordered pairs at 0.5 (four) and 1.0 (two) of 12: (4 * 2 + 2 * 1) / 12.
    EXPECT_NEAR(10.0 / 12.0, *global.NumberAt(2, 1), 1e-6);
    EXPECT_FALSE(global.NumberAt(1, 2).has_value());
}

TEST(NetworkWorkbooks, UnwritableFolderFailsWithOneMessage) {
    struct Recording : MessageSink {
        void ShowMessage(const std::string& text, const std::string&, MessageSeverity) override {
            texts.push_back(text);
        }
        std::vector<std::string> texts;
    } sink;
    TempFolder folder;
    { std::ofstream blocker(folder / "NotAFolder"); }  // a file where the folder should be
    NetworkMeasureWorkbooks books(&sink, folder / "NotAFolder", 0.1f, 1);
    EXCELINPUTPAR settings;
    settings.nNodes = 4;
    const std::vector<float> w = PathGraph(1.0f, 1.0f);
    const std::vector<float> paths = PathLengths(w, 4);
    EXPECT_EQ(0, books.Output(NetworkMeasure::NodalDegree, w.data(), paths.data(), settings, 0, 1));
    EXPECT_EQ(1u, sink.texts.size());
}

}  // namespace
