// The workbooks of the structure-function commands: the summary rows, the collections of other
// workbooks and the covariate column, read back with openpyxl (testdata/lumbrid/openpyxl_cells.py).
#include <gtest/gtest.h>

#include <fstream>

#include "lumbrid/KVQ_Excel.h"
#include "test_support.h"
#include "velmoran_common/message_sink.h"
#include "xlsx_reader.h"

namespace {

TEST(SummaryWorkbook, EachRowGoesToItsPlaceInTheSummaryAndTheFourArraySheets) {
    TempFolder temp;
    const auto path = temp / "summary.xlsx";
    KVQ_Excel excel;
    excel.BeginSummaryWorkbook(path);
    // Arrays 1 and 3 have nNum1 elements, arrays 2 and 4 have nNum2. The struct holds plain
    // pointers, so these arrays must outlive the calls that read them.
    float a1[] = {0.5f, 0.25f}, a2[] = {1.0f, 2.0f, 3.0f}, a3[] = {-0.5f, 0.0f}, a4[] = {4.0f, 5.0f, 6.0f};
    RATIOPAR first;
    first.nNum1 = 2;
    first.nNum2 = 3;
    // The four values are sums of powers of two, exact in float and in double, so the cells can be
    // compared with double literals.
    first.fValue1 = 0.75f;
    first.fValue2 = -0.125f;
    first.fValue3 = 0.5f;
    first.fValue4 = 0.0625f;
    first.pfArray1 = a1;
    first.pfArray2 = a2;
    first.pfArray3 = a3;
    first.pfArray4 = a4;
    const RATIOPAR empty;  // no element: a row of the label and zeros
    // Row index 1 is written before row index 0 on purpose: the index decides the place, and the
    // heading shifts it to sheet row 2. The last argument is the label for the first column.
    ASSERT_EQ(1, excel.OutputLocalEulerDistExcel(&empty, 1, 1, 80)) << excel.LastFailure();
    ASSERT_EQ(1, excel.OutputLocalEulerDistExcel(&first, 0, 0, 79)) << excel.LastFailure();

    const std::map<std::string, SheetCells> sheets = OpenpyxlCells(path);
    const SheetCells& summary = sheets.at("Summary");
    // The order of the columns: the label, the four values, then the two element counts.
    const std::vector<double> row0 = {79, 0.75, -0.125, 0.5, 0.0625, 2, 3};
    for (int c = 0; c < 7; ++c) EXPECT_EQ(row0[static_cast<size_t>(c)], *summary.NumberAt(1, c)) << c;
    EXPECT_EQ(WorkbookCell::Text("Elements 2"), summary.At(0, 6));
    EXPECT_EQ(80.0, *summary.NumberAt(2, 0));
    EXPECT_EQ(0.0, *summary.NumberAt(2, 5));
    const float* arrays[] = {a1, a2, a3, a4};
    const int counts[] = {2, 3, 2, 3};
    for (int k = 0; k < 4; ++k) {
        const SheetCells& sheet = sheets.at("Array " + std::to_string(k + 1));
        EXPECT_EQ(79.0, *sheet.NumberAt(1, 0));
        for (int e = 0; e < counts[k]; ++e) EXPECT_EQ(arrays[k][e], *sheet.NumberAt(1, e + 1)) << k << " " << e;
        // The cell behind the last element is empty, so no more than the given count was read from
        // the array. Elements are numbered from 0 in the heading: with two of them, "Element 1"
        // stands over column 2.
        EXPECT_EQ(WorkbookCell{}, sheet.At(1, counts[k] + 1));
        EXPECT_EQ(WorkbookCell::Text("Element " + std::to_string(counts[k] - 1)), sheet.At(0, counts[k]));
        EXPECT_EQ(80.0, *sheet.NumberAt(2, 0));
        // The summary without elements still has its label on this sheet, which keeps the rows of
        // all five sheets in step.
        EXPECT_EQ(WorkbookCell{}, sheet.At(2, 1));
    }

    // A summary missing an array is refused and its row not kept.
    RecordingSink sink;
    excel.SetMessageSink(&sink);
    RATIOPAR broken = first;
    broken.pfArray3 = nullptr;
    EXPECT_EQ(0, excel.OutputLocalEulerDistExcel(&broken, 2, 1, 81));
    EXPECT_EQ("Array 3 of the summary of row 2 is missing", sink.LastText());
    // Row index 2 would be sheet row 3. The refused row must not appear on the summary sheet,
    // although its label and values were usable.
    EXPECT_EQ(WorkbookCell{}, ReadWorkbookSheet(path, "Summary").At(3, 0));
    // An object on which no summary was begun refuses even a complete row.
    KVQ_Excel none;
    none.SetMessageSink(&sink);
    EXPECT_EQ(0, none.OutputLocalEulerDistExcel(&first, 0, 1, 79));
}

TEST(WorkbookCollection, EachInputsFirstSheetRowsFollowItsIndexAndNameAndANonWorkbookIsRefused) {
    TempFolder temp;
    RunOpenpyxl("table", temp / "first001.xlsx");
    RunOpenpyxl("coreg", temp / "second002.xlsx");
    std::ofstream(temp / "plain003.xlsx") << "no workbook";
    const auto collection = temp / "collection.xlsx";
    KVQ_Excel excel;
    RecordingSink sink;
    excel.SetMessageSink(&sink);
    int last = 0;
    ASSERT_EQ(1, excel.ReadOutputExcelInitialize(collection));
    ASSERT_EQ(1, excel.ReadandOutputSingleCCoefExcel(temp / "first001.xlsx", 0, last)) << excel.LastFailure();
    // The refused workbook does not end the collection: the next input is added right after the
    // first one's rows, and index 1 does not appear.
    EXPECT_EQ(0, excel.ReadandOutputGlobalCCoefExcel(temp / "plain003.xlsx", 1, last));
    EXPECT_NE(std::string::npos, sink.LastText().find("plain003.xlsx")) << sink.LastText();
    // The flag is 0 while more inputs follow and 1 for the last one.
    last = 1;
    ASSERT_EQ(1, excel.ReadandOutputSingleCCoefExcel(temp / "second002.xlsx", 2, last)) << excel.LastFailure();
    EXPECT_EQ(1, excel.ReadOutputExcelUninitialize());

    // openpyxl's view of the inputs' first sheets and of the collection.
    const SheetCells first = OpenpyxlCells(temp / "first001.xlsx").at("Table");
    const SheetCells second = OpenpyxlCells(temp / "second002.xlsx").at("Coregistration");
    const SheetCells collected = OpenpyxlCells(collection).at("Collection");
    EXPECT_EQ(WorkbookCell::Text("Index"), collected.At(0, 0));
    // Runs on across both inputs, so the check demands that the second one's rows follow directly,
    // without a blank row or a new heading between them.
    int row = 1;
    for (const auto& [input, index, name] :
         {std::tuple{&first, 0, "first001.xlsx"}, std::tuple{&second, 2, "second002.xlsx"}}) {
        // Cells are keyed by row and column, so the highest row among them gives the input's
        // extent. Starting at -1 makes an input without cells count as zero rows.
        int32_t lastRow = -1;
        for (const auto& [at, cell] : input->All()) lastRow = std::max(lastRow, at.first);
        // Starts at row 0, so an input's own heading is collected like any other row. The index
        // and the name push the cells two columns to the right: input column c is found in c + 2.
        // Comparing 14 columns also checks that cells empty in the input stay empty.
        for (int32_t r = 0; r <= lastRow; ++r, ++row) {
            EXPECT_EQ(WorkbookCell::Number(index), collected.At(row, 0)) << row;
            EXPECT_EQ(WorkbookCell::Text(name), collected.At(row, 1)) << row;
            for (int32_t c = 0; c < 14; ++c) EXPECT_EQ(input->At(r, c), collected.At(row, c + 2)) << row << " " << c;
        }
    }
    EXPECT_EQ(WorkbookCell{}, collected.At(row, 0));

    // The probability collection numbers its workbooks itself; none begun refuses.
    KVQ_Excel p;
    p.SetMessageSink(&sink);
    EXPECT_EQ(0, p.ReadandOutputPExcel(temp / "first001.xlsx", last));
    ASSERT_EQ(1, p.PExcelInitialize(temp / "p.xlsx"));
    ASSERT_EQ(1, p.ReadandOutputPExcel(temp / "second002.xlsx", last));
    ASSERT_EQ(1, p.ReadandOutputPExcel(temp / "first001.xlsx", last));
    const SheetCells pCells = ReadWorkbookSheet(temp / "p.xlsx");
    // The call refused before the collection was begun used up no number, so the first accepted
    // workbook gets 0 and the next one 1.
    EXPECT_EQ(WorkbookCell::Number(0), pCells.At(1, 0));
    EXPECT_EQ(WorkbookCell::Text("first001.xlsx"), pCells.At(6, 1));
    EXPECT_EQ(WorkbookCell::Number(1), pCells.At(6, 0));
}

TEST(CovariateColumn, ColumnAOfTheFirstSheetBelowItsHeadingAndATextCellNamed) {
    TempFolder temp;
    RunOpenpyxl("covariates", temp / "Edu.xlsx");
    KVQ_Excel excel;
    float* values = nullptr;
    int count = 0;
    ASSERT_EQ(1, excel.ReadAgeEduExcel(temp / "Edu.xlsx", &values, count)) << excel.LastFailure();
    ASSERT_EQ(5, count);
    EXPECT_EQ((std::vector<float>{12.9f, 300.0f, -1.5f, 16.0f, 0.25f}), std::vector<float>(values, values + count));
    // The heading stands in A1, so value p lies in cell A(p + 2): messages name it where a person looks.
    EXPECT_EQ("A2", excel.CovariateCell(0));
    EXPECT_EQ("A6", excel.CovariateCell(4));
    EXPECT_EQ("", excel.CovariateCell(5));

    RunOpenpyxl("covariates-text", temp / "EduText.xlsx");
    RecordingSink sink;
    excel.SetMessageSink(&sink);
    // The pointer and the count still hold the result of the successful read, so the checks that
    // follow show that a failed call clears both.
    EXPECT_EQ(0, excel.ReadAgeEduExcel(temp / "EduText.xlsx", &values, count));
    EXPECT_EQ(nullptr, values);
    EXPECT_EQ(0, count);
    // The whole sentence is compared, not a part of it. A4 is the third value below the heading,
    // by the same p + 2 rule with p = 2.
    EXPECT_EQ("Cell A4 of the first sheet of \"" + (temp / "EduText.xlsx").string() +
                  "\" holds the text \"n/a\"; a number belongs there",
              sink.LastText());
    EXPECT_EQ(0, excel.ReadAgeEduExcel(temp / "absent.xlsx", &values, count));
    EXPECT_NE(std::string::npos, sink.LastText().find("absent.xlsx")) << sink.LastText();
}

}  // namespace
