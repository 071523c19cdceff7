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
    // Mode 1 gives "AAL" in the name, and without nFirst set no area follows the sparsity.
    settings.nNetworkMode = 1;
    EXPECT_EQ("/r/GlobalEfficiency_AAL_0.25.xlsx",
              NetworkMeasureWorkbookPath("/r", "GlobalEfficiency", settings, 0.25f).string());
    settings.nNetworkMode = 2;
    // With nFirst at 1 the name ends in the area taken from nFourth, here "_Area7".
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
        // The last argument is 1 only for the final record. The two measures take turns, so each
        // must keep a workbook of its own between calls.
        ASSERT_EQ(1, books.Output("NodalShortestPathLength", nodal[r], settings, r, r == 1));
        ASSERT_EQ(1, books.Output("GlobalEfficiency", {global[r]}, settings, r, r == 1));
    }
    const SheetCells nodalSheet =
        ReadWorkbookSheet(folder / "NetworkMeasures" / "NodalShortestPathLength_BA_0.1.xlsx", "Regions");
    // Row 0 is the heading and column 0 the names, so the record at index 1 stands in row 2 under
    // the name "Record 2".
    EXPECT_EQ(WorkbookCell::Text("Record 2"), nodalSheet.At(2, 0));
    EXPECT_DOUBLE_EQ(2.0, *nodalSheet.NumberAt(1, 1));
    EXPECT_DOUBLE_EQ(1.5, *nodalSheet.NumberAt(1, 2));
    // A measure of 0 is written as a number and must not turn into an empty cell.
    EXPECT_DOUBLE_EQ(0.0, *nodalSheet.NumberAt(1, 4));
    EXPECT_DOUBLE_EQ(0.75, *nodalSheet.NumberAt(2, 1));
    const SheetCells globalSheet =
        ReadWorkbookSheet(folder / "NetworkMeasures" / "GlobalEfficiency_BA_0.1.xlsx", "Regions");
    // 10/12 has no exact float, so the value read back is compared with a tolerance; the nodal
    // values above are exact in binary and need none.
    EXPECT_NEAR(10.0 / 12.0, *globalSheet.NumberAt(2, 1), 1e-6);
    // A global measure fills one column even though nNodes is 4.
    EXPECT_FALSE(globalSheet.NumberAt(1, 2).has_value());
}

TEST(NetworkWorkbooks, UnwritableFolderFailsWithOneMessage) {
    RecordingSink sink;
    TempFolder folder;
    { std::ofstream blocker(folder / "NotAFolder"); }  // a file where the folder should be
    // The blocker's stream has closed with its braces, so a plain file already stands at the path
    // that the workbooks need as their folder.
    NetworkMeasureWorkbooks books(&sink, folder / "NotAFolder", 0.1f, 1);
    EXCELINPUTPAR settings;
    settings.nNodes = 4;
    EXPECT_EQ(0, books.Output("NodalDegree", {1.0f, 2.0f, 1.0f, 0.0f}, settings, 0, 1));
    // The failed call returns 0 and reports just once.
    EXPECT_EQ(1u, sink.messages.size());
}

}  // namespace

TEST(NetworkWorkbooks, AnAreasRecordsOfDifferentVoxelCountsGiveRowsOfTheirOwnLength) {
    TempFolder folder;
    NetworkMeasureWorkbooks books(nullptr, folder / "Area", 0.5f, 3);
    EXCELINPUTPAR settings;
    // With nFirst set, the records are an area's voxels and may differ in length: here 3, 5 and 2
    // values.
    settings.nFirst = 1;
    settings.nFourth = 12;
    ASSERT_EQ(1, books.Output("NodalDegree", {1.0f, 2.0f, 1.0f}, settings, 0, 0));
    ASSERT_EQ(1, books.Output("NodalDegree", {3.0f, 1.0f, 2.0f, 2.0f, 0.0f}, settings, 1, 0));
    ASSERT_EQ(1, books.Output("NodalDegree", {1.0f, 1.0f}, settings, 2, 1));
    const SheetCells sheet = ReadWorkbookSheet(folder / "Area" / "NodalDegree_BA_0.5_Area12.xlsx", "Regions");
    // The heading runs to the longest record.
    EXPECT_EQ(WorkbookCell::Text("Region 5"), sheet.At(0, 5));
    // Record 1 ends at column 3. Column 4 must be empty rather than 0, because a 0 is a real
    // measure, as in column 5 of record 2.
    EXPECT_DOUBLE_EQ(1.0, *sheet.NumberAt(1, 3));
    EXPECT_FALSE(sheet.NumberAt(1, 4).has_value());
    EXPECT_DOUBLE_EQ(0.0, *sheet.NumberAt(2, 5));
    EXPECT_EQ(WorkbookCell::Text("Record 3"), sheet.At(3, 0));
    // The shortest record comes after the longest one and must not be filled up to its width.
    EXPECT_DOUBLE_EQ(1.0, *sheet.NumberAt(3, 2));
    EXPECT_EQ(WorkbookCell{}, sheet.At(3, 3));
}

TEST(NodalPropertyWorkbook, SheetsScAndFcHoldARowPerAreaAtItsIndex) {
    TempFolder folder;
    KVQ_Excel excel;
    excel.BeginNodalPropertyWorkbook(folder / "Voxels.xlsx");
    std::vector<float> sc1 = {0.5f, 0.25f, 0.0f}, fc1 = {1.0f, 2.0f, 3.0f};
    std::vector<float> sc2 = {0.75f}, fc2 = {4.0f};
    // After the two arrays come the voxel count, the area number for column 0, the row index, and
    // 1 on the last call.
    ASSERT_EQ(1, excel.OutputNodalPropertyExcel(sc1.data(), fc1.data(), 3, 79, 0, 0));
    // Index 2 after index 0 leaves a gap: index 1 is sheet row 2, which stays empty in the file.
    ASSERT_EQ(1, excel.OutputNodalPropertyExcel(sc2.data(), fc2.data(), 1, 81, 2, 0));
    // Null arrays are accepted with a count of 0; the row then holds only its area number.
    ASSERT_EQ(1, excel.OutputNodalPropertyExcel(nullptr, nullptr, 0, 84, 5, 1));  // an area of no voxel
    const SheetCells sc = ReadWorkbookSheet(folder / "Voxels.xlsx", "SC");
    const SheetCells fc = ReadWorkbookSheet(folder / "Voxels.xlsx", "FC");
    EXPECT_EQ(WorkbookCell::Text("Area"), sc.At(0, 0));
    EXPECT_EQ(WorkbookCell::Text("Voxel 3"), fc.At(0, 3));
    EXPECT_DOUBLE_EQ(79.0, *sc.NumberAt(1, 0));
    // Voxels start in column 1, so the second SC value, 0.25, stands in column 2.
    EXPECT_DOUBLE_EQ(0.25, *sc.NumberAt(1, 2));
    EXPECT_DOUBLE_EQ(3.0, *fc.NumberAt(1, 3));
    EXPECT_EQ(WorkbookCell{}, sc.At(2, 0));  // area 80 sent nothing
    EXPECT_DOUBLE_EQ(81.0, *fc.NumberAt(3, 0));
    EXPECT_DOUBLE_EQ(4.0, *fc.NumberAt(3, 1));
    EXPECT_EQ(WorkbookCell{}, fc.At(3, 2));
    // Index 5 plus the heading row gives sheet row 6, whatever the area number is.
    EXPECT_DOUBLE_EQ(84.0, *sc.NumberAt(6, 0));
    EXPECT_EQ(WorkbookCell{}, sc.At(6, 1));
}

TEST(NodalPropertyWorkbook, RefusalsLeaveTheWrittenRowsAndSayWhy) {
    TempFolder folder;
    RecordingSink sink;
    KVQ_Excel excel;
    excel.SetMessageSink(&sink);
    std::vector<float> values(3, 1.0f);
    EXPECT_EQ(0, excel.OutputNodalPropertyExcel(values.data(), values.data(), 3, 1, 0, 0));  // nothing begun
    excel.BeginNodalPropertyWorkbook(folder / "Voxels.xlsx");
    ASSERT_EQ(1, excel.OutputNodalPropertyExcel(values.data(), values.data(), 3, 1, 0, 0));
    // From here one argument at a time is wrong: a missing SC array, a negative count, then a
    // negative row index.
    EXPECT_EQ(0, excel.OutputNodalPropertyExcel(nullptr, values.data(), 3, 2, 1, 0));
    EXPECT_EQ(0, excel.OutputNodalPropertyExcel(values.data(), values.data(), -1, 2, 1, 0));
    EXPECT_EQ(0, excel.OutputNodalPropertyExcel(values.data(), values.data(), 3, 2, -1, 0));
    // As many voxels as a sheet has columns are one too many, since column 0 is taken by the area
    // number.
    std::vector<float> tooMany(kMaxWorksheetColumns, 0.0f);
    EXPECT_EQ(0, excel.OutputNodalPropertyExcel(tooMany.data(), tooMany.data(), kMaxWorksheetColumns, 2, 1, 1));
    // One message for each refusal: the call before the workbook was begun and the four after the
    // good row.
    EXPECT_EQ(5u, sink.messages.size());
    const SheetCells sc = ReadWorkbookSheet(folder / "Voxels.xlsx", "SC");
    // The row accepted first is still in the file, and the refused calls for index 1 left sheet
    // row 2 empty.
    EXPECT_DOUBLE_EQ(1.0, *sc.NumberAt(1, 0));
    EXPECT_EQ(WorkbookCell{}, sc.At(2, 0));
}
