// The network measures' workbooks: names, one row per record, one column per node.
#include "lumbrid/KVQ_Excel.h"
#include "lumbrid/network_measure_workbooks.h"
#include "test_support.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/records.h"
#include "xlsx_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

TEST(NetworkWorkbooks, NamesCarryMeasureModeSparsityAndArea) {
    EXCELINPUTPAR settings;
    settings.nNetworkMode = 1;
    EXPECT_EQ("/r/GlobalEfficiency_AAL_0.25.xlsx",
              NetworkMeasureWorkbookPath("/r", "GlobalEfficiency", settings, 0.25f).string());
    settings.nNetworkMode = 2;
    settings.nFirst = 1;
    settings.nFourth = 7;
    EXPECT_EQ("/r/NodalDegree_LocalBA_0.05_Area7.xlsx",
              NetworkMeasureWorkbookPath("/r", "NodalDegree", settings, 0.05f).string());
}

TEST(NetworkWorkbooks, RowPerRecordAndColumnPerNode) {
    TempFolder folder;
    NetworkMeasureWorkbooks books(nullptr, folder / "NetworkMeasures", 0.1f, 2);
    EXCELINPUTPAR settings;
    settings.nNodes = 4;
    const std::vector<std::vector<float>> nodal = {{2.0f, 1.5f, 2.5f, 0.0f}, {0.75f, 0.5f, 0.75f, 0.0f}};
    const std::vector<float> global = {11.0f / 36.0f, 10.0f / 12.0f};
    for (int r = 0; r < 2; ++r) {
        ASSERT_EQ(1, books.Output("NodalShortestPathLength", nodal[r], settings, r, r == 1));
        ASSERT_EQ(1, books.Output("GlobalEfficiency", {global[r]}, settings, r, r == 1));
    }
    const SheetCells nodalSheet =
        ReadWorkbookSheet(folder / "NetworkMeasures" / "NodalShortestPathLength_BA_0.1.xlsx", "Regions");
    EXPECT_EQ(WorkbookCell::Text("Record 2"), nodalSheet.At(2, 0));
    EXPECT_DOUBLE_EQ(2.0, *nodalSheet.NumberAt(1, 1));
    EXPECT_DOUBLE_EQ(1.5, *nodalSheet.NumberAt(1, 2));
    EXPECT_DOUBLE_EQ(0.0, *nodalSheet.NumberAt(1, 4));
    EXPECT_DOUBLE_EQ(0.75, *nodalSheet.NumberAt(2, 1));
    const SheetCells globalSheet =
        ReadWorkbookSheet(folder / "NetworkMeasures" / "GlobalEfficiency_BA_0.1.xlsx", "Regions");
    EXPECT_NEAR(10.0 / 12.0, *globalSheet.NumberAt(2, 1), 1e-6);
    EXPECT_FALSE(globalSheet.NumberAt(1, 2).has_value());
}

TEST(NetworkWorkbooks, UnwritableFolderFailsWithOneMessage) {
    RecordingSink sink;
    TempFolder folder;
    { std::ofstream blocker(folder / "NotAFolder"); }  // a file where the folder should be
    NetworkMeasureWorkbooks books(&sink, folder / "NotAFolder", 0.1f, 1);
    EXCELINPUTPAR settings;
    settings.nNodes = 4;
    EXPECT_EQ(0, books.Output("NodalDegree", {1.0f, 2.0f, 1.0f, 0.0f}, settings, 0, 1));
    EXPECT_EQ(1u, sink.messages.size());
}

}  // namespace
