/*
 * Sends workbooks through WriteWorkbook and ReadWorkbookSheet and holds the cells against
 * openpyxl's view of the same file, so that a mistake shared by writer and reader still shows.
 * SampleSheets supplies the input and CellsOf turns it into the SheetCells a read should give. The
 * last tests compare whole files byte by byte, for repeatable output and for a failed write that
 * must not touch its target.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "lumbrid/workbook_error.h"
#include "lumbrid/xlsx_writer.h"
#include "test_support.h"
#include "xlsx_reader.h"

namespace {

std::vector<WorkbookSheet> SampleSheets() {
    WorkbookSheet numbers{"Numbers", {}};
    // 0.1 and 1/3 have no exact binary form, so they survive only if enough digits are written.
    // The blank cell and the empty row check positions: 1/3 must come back in row 3, counted from
    // 0, not in row 2.
    numbers.rows = {{WorkbookCell::Number(0.1), WorkbookCell::Number(-2.5e-7), WorkbookCell::Number(1e300)},
                    {WorkbookCell::Number(123456789), WorkbookCell{}, WorkbookCell::Number(-0.0)},
                    {},
                    {WorkbookCell::Number(1.0 / 3.0)}};
    WorkbookSheet texts{"Texts", {}};
    texts.rows = {{WorkbookCell::Text("Region"), WorkbookCell::Text("  leading and trailing  ")},
                  {WorkbookCell::Text("Grüße & <tags> \"quoted\""), WorkbookCell::Number(7)},
                  {WorkbookCell::Text("Region")}};  // the same text twice: one shared string
    return {numbers, texts};
}

// The blank cell goes through Set as well, so the comparisons hold only if a blank set here equals
// what reading one gives.
SheetCells CellsOf(const WorkbookSheet& sheet) {
    SheetCells cells;
    for (size_t r = 0; r < sheet.rows.size(); ++r)
        for (size_t c = 0; c < sheet.rows[r].size(); ++c)
            cells.Set(static_cast<int32_t>(r), static_cast<int32_t>(c), sheet.rows[r][c]);
    return cells;
}

std::string FileBytes(const std::filesystem::path& path) {
    // Stream buffer iterators take every byte, where formatted input would skip whitespace. A file
    // that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Workbook, WrittenCellsReadBackExactly) {
    TempFolder temp;
    const auto path = temp / "book.xlsx";
    const auto sheets = SampleSheets();
    WriteWorkbook(path, sheets);
    EXPECT_EQ(ListWorkbookSheets(path), (std::vector<std::string>{"Numbers", "Texts"}));
    for (const WorkbookSheet& sheet : sheets) EXPECT_EQ(ReadWorkbookSheet(path, sheet.name), CellsOf(sheet)) << sheet.name;
    EXPECT_EQ(ReadWorkbookSheet(path), CellsOf(sheets[0])) << "no name reads the first sheet";
}

TEST(Workbook, WrittenWorkbookOpensInOpenpyxlWithTheSameCells) {
    TempFolder temp;
    const auto path = temp / "book.xlsx";
    const auto sheets = SampleSheets();
    WriteWorkbook(path, sheets);
    auto reference = OpenpyxlCells(path);
    // Stops here if a sheet is missing, since operator[] below would quietly make an empty one.
    ASSERT_EQ(reference.size(), 2u);
    for (const WorkbookSheet& sheet : sheets) EXPECT_EQ(reference[sheet.name], CellsOf(sheet)) << sheet.name;
}

TEST(Workbook, ReadsAWorkbookWrittenByOpenpyxl) {
    TempFolder temp;
    const auto path = temp / "openpyxl.xlsx";
    RunOpenpyxl("write", path);
    SheetCells values = ReadWorkbookSheet(path, "Values");
    EXPECT_EQ(values.At(0, 0), WorkbookCell::Number(0.1));
    EXPECT_EQ(values.At(0, 1), WorkbookCell::Number(-2.5e-7));
    EXPECT_EQ(values.At(0, 2), WorkbookCell::Text("Grüße & <tags>"));
    EXPECT_EQ(values.At(2, 0), WorkbookCell::Number(1)) << "a boolean reads as 1";
    EXPECT_EQ(values.At(1, 3), WorkbookCell::Number(123456789));
    // The five cells checked above must be all there are, so a stray cell stored by the reader
    // fails here.
    EXPECT_EQ(values.All().size(), 5u);
    // And cell for cell as openpyxl itself reads the file.
    auto reference = OpenpyxlCells(path);
    EXPECT_EQ(ReadWorkbookSheet(path, "BA"), reference["BA"]);
    EXPECT_EQ(values, reference["Values"]);
}

TEST(Workbook, ReadsInlineStringsRunsAndFormulaTexts) {
    TempFolder temp;
    const auto path = temp / "inline.xlsx";
    RunOpenpyxl("inline", path);
    SheetCells cells = ReadWorkbookSheet(path, "Inline");
    EXPECT_EQ(cells.At(0, 0), WorkbookCell::Text("inline text"));
    EXPECT_EQ(cells.At(0, 1), WorkbookCell::Number(2.5));
    EXPECT_EQ(cells.At(1, 0), WorkbookCell::Text("rich runs"));
    EXPECT_EQ(cells.At(1, 2), WorkbookCell::Text("formula text"));
    EXPECT_EQ(cells, OpenpyxlCells(path)["Inline"]);
}

TEST(Workbook, NonFiniteNumbersAreWrittenAsText) {
    TempFolder temp;
    const auto path = temp / "nan.xlsx";
    // The reader refuses nan in a number cell, so NaN has to go out as text. The type is not
    // restored: all three come back as Text cells.
    WriteWorkbook(path, {{"S", {{WorkbookCell::Number(std::nan("")), WorkbookCell::Number(INFINITY),
                                 WorkbookCell::Number(-INFINITY)}}}});
    SheetCells cells = ReadWorkbookSheet(path, "S");
    EXPECT_EQ(cells.At(0, 0), WorkbookCell::Text("NaN"));
    EXPECT_EQ(cells.At(0, 1), WorkbookCell::Text("Inf"));
    EXPECT_EQ(cells.At(0, 2), WorkbookCell::Text("-Inf"));
    EXPECT_EQ(OpenpyxlCells(path)["S"], cells) << "the file stays a valid workbook";
}

TEST(Workbook, AFixedCreationTimeGivesIdenticalBytes) {
    TempFolder temp;
    WorkbookWriteOptions options;
    // Seconds since 1970 in UTC: 10957 days of 86400 seconds.
    options.created = 946684800;  // 2000-01-01
    WriteWorkbook(temp / "a.xlsx", SampleSheets(), options);
    WriteWorkbook(temp / "b.xlsx", SampleSheets(), options);
    // Compared inside EXPECT_TRUE so that a failure does not print two binary archives.
    EXPECT_TRUE(FileBytes(temp / "a.xlsx") == FileBytes(temp / "b.xlsx"));
}

TEST(Workbook, AFailedWriteLeavesTheExistingFileAlone) {
    TempFolder temp;
    const auto path = temp / "book.xlsx";
    WriteWorkbook(path, SampleSheets());
    const std::string before = FileBytes(path);
    // The last name has 40 characters.
    for (const char* badName : {"a/b", "[x]", "", "a name longer than thirty-one characters"})
        EXPECT_THROW(WriteWorkbook(path, {{badName, {{WorkbookCell::Number(1)}}}}), WorkbookError) << badName;
    // Both sheets are empty, which leaves the repeated name as the only reason to throw.
    EXPECT_THROW(WriteWorkbook(path, {{"Same", {}}, {"Same", {}}}), WorkbookError);
    EXPECT_TRUE(FileBytes(path) == before) << "the workbook was changed";
    // Joining an empty name gives the folder itself, and {} is the end iterator; the one entry is
    // book.xlsx.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / ""), {}), 1) << "no temporary left behind";
}
