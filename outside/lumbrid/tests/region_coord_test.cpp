/*
 * Checks how region centres travel from a workbook into an array indexed by region number. Most
 * tests build a sheet with MakeRegionCoordSheet, write it with WriteWorkbook and read it back
 * through KVQ_Excel; one reads a sheet that openpyxl wrote. The reader's count follows its latest
 * read, and a failed read throws WorkbookError and leaves that count at 0. ThreeRegions supplies
 * the shared sample centres, while RowsAfterHeader lets malformed rows reach the reader.
 */
#include <gtest/gtest.h>

#include "lumbrid/KVQ_Excel.h"
#include "lumbrid/region_coord_sheet.h"
#include "lumbrid/workbook_error.h"
#include "lumbrid/xlsx_writer.h"
#include "test_support.h"

namespace {

bool operator==(const BACOORdPAR& a, const BACOORdPAR& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The third centre holds a negative coordinate and 32767, the largest int16 value, so sign and
// upper limit are covered wherever this sample is read back.
std::vector<RegionCentre> ThreeRegions() {
    return {{1, {40, 50, 60}, "first"}, {2, {140, 51, 61}, "second"}, {3, {-7, 0, 32767}, "third"}};
}

// Returns the text of the failure, after checking that the failed read left no regions counted. A
// read that succeeds gives "no error", which contains none of the parts the callers look for, so
// their checks then fail.
std::string ErrorOfBA(const std::filesystem::path& path) {
    KVQ_Excel excel;
    try {
        excel.ReadBACoordExcel(path);
    } catch (const WorkbookError& error) {
        EXPECT_EQ(excel.RegionCoordCount(), 0);
        return error.what();
    }
    return "no error";
}

// Making the sheet with no regions leaves just its heading row. Raw cells are then appended, which
// allows rows a RegionCentre could not express, such as text, fractions or a missing cell.
WorkbookSheet RowsAfterHeader(std::vector<std::vector<WorkbookCell>> rows) {
    WorkbookSheet sheet = MakeRegionCoordSheet(kBrodmannCoordSheet, {});
    for (auto& row : rows) sheet.rows.push_back(std::move(row));
    return sheet;
}

WorkbookCell N(double v) { return WorkbookCell::Number(v); }

}  // namespace

TEST(RegionCoords, ReadsTheCentresOfEachSheetByRegionNumber) {
    TempFolder temp;
    const auto path = temp / "BACoord.xlsx";
    std::vector<RegionCentre> aal;
    // Rows go in from region 116 down to 1, with a centre computed from the number, so a reader
    // that stored rows by position would put (1, 2, 5) at the far end.
    for (int r = 116; r >= 1; --r) aal.push_back({r, {static_cast<int16_t>(r), static_cast<int16_t>(2 * r), 5}, "aal"});
    WriteWorkbook(path, {MakeRegionCoordSheet(kBrodmannCoordSheet, ThreeRegions()), MakeRegionCoordSheet(kAALCoordSheet, aal)});

    KVQ_Excel excel;
    BACOORdPAR* ba = excel.ReadBACoordExcel(path);
    ASSERT_NE(ba, nullptr);
    EXPECT_EQ(excel.RegionCoordCount(), 3);
    EXPECT_TRUE(ba[1] == (BACOORdPAR{40, 50, 60}));
    EXPECT_TRUE(ba[3] == (BACOORdPAR{-7, 0, 32767}));
    // The array reaches every region number the colour table knows; the rest are (0, 0, 0).
    EXPECT_TRUE(ba[kRegionCoordMinimumEntries - 1] == (BACOORdPAR{0, 0, 0}));

    BACOORdPAR* regions = excel.ReadAALCoordExcel(path);
    EXPECT_EQ(excel.RegionCoordCount(), 116);
    EXPECT_TRUE(regions[116] == (BACOORdPAR{116, 232, 5})) << "rows in any order land at their region number";
    EXPECT_TRUE(regions[1] == (BACOORdPAR{1, 2, 5}));
}

TEST(RegionCoords, EveryCallHandsBackTheWorkbooksCentres) {
    TempFolder temp;
    const auto path = temp / "BACoord.xlsx";
    WriteWorkbook(path, {MakeRegionCoordSheet(kBrodmannCoordSheet, ThreeRegions())});
    KVQ_Excel excel;
    BACOORdPAR* first = excel.ReadBACoordExcel(path);
    first[2] = {1, 1, 1};  // a zoomed view lays out its regions in the array it received
    // The same object reads the same path again; the change to entry 2 must not show up in what
    // this call returns.
    BACOORdPAR* second = excel.ReadBACoordExcel(path);
    EXPECT_TRUE(second[2] == (BACOORdPAR{140, 51, 61}));
}

TEST(RegionCoords, ReadsASheetWrittenByOpenpyxl) {
    TempFolder temp;
    const auto path = temp / "openpyxl.xlsx";
    RunOpenpyxl("write", path);
    KVQ_Excel excel;
    BACOORdPAR* ba = excel.ReadBACoordExcel(path);
    EXPECT_EQ(excel.RegionCoordCount(), 3);
    // The region number is the array index itself, with no shift by one.
    for (const RegionCentre& region : ThreeRegions()) EXPECT_TRUE(ba[region.region] == region.centre) << region.region;
}

TEST(RegionCoords, MissingOrInvalidCellsAreReportedNotRead) {
    struct Case {
        const char* what;
        std::vector<std::vector<WorkbookCell>> rows;
        const char* expected;
    };
    // The heading is row 1, so the second data row is row 3 and its absent fourth cell is D3.
    // 32768 is one past the int16 range and gives the same message as a fraction. Region numbers
    // must start at 1 and run without gaps or repeats.
    const Case cases[] = {
        {"no region", {}, "lists no region"},
        {"z missing", {{N(1), N(1), N(2), N(3)}, {N(2), N(1), N(2)}}, "cell D3 (z of region 2)"},
        {"x is text", {{N(1), WorkbookCell::Text("ten"), N(2), N(3)}}, "does not hold a number"},
        {"fraction", {{N(1), N(1.5), N(2), N(3)}}, "not a whole number"},
        {"past int16", {{N(1), N(32768), N(2), N(3)}}, "not a whole number"},
        {"region 0", {{N(0), N(1), N(2), N(3)}}, "region number"},
        {"gap", {{N(1), N(1), N(2), N(3)}, {N(3), N(1), N(2), N(3)}}, "no row for region 2"},
        {"twice", {{N(1), N(1), N(2), N(3)}, {N(1), N(1), N(2), N(3)}}, "appears twice"},
    };
    TempFolder temp;
    for (const Case& c : cases) {
        const auto path = temp / "bad.xlsx";
        WriteWorkbook(path, {RowsAfterHeader(c.rows)});
        std::string message = ErrorOfBA(path);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << " gave: " << message;
    }
    EXPECT_NE(ErrorOfBA(temp / "absent.xlsx").find("does not exist"), std::string::npos);
    WriteWorkbook(temp / "aalonly.xlsx", {MakeRegionCoordSheet(kAALCoordSheet, ThreeRegions())});
    // The sheet is looked up by its name: a workbook holding just the other sheet is refused,
    // although its rows are well formed.
    EXPECT_NE(ErrorOfBA(temp / "aalonly.xlsx").find("no sheet named \"BA\""), std::string::npos);
}
