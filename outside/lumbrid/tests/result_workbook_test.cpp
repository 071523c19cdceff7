// The result workbooks of the batch commands, read back by openpyxl.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "lumbrid/KVQ_Excel.h"
#include "result_workbook.h"
#include "velmoran_common/records.h"
#include "test_support.h"
#include "velmoran_common/message_sink.h"

namespace {

// Gives base, base + 1 and so on: Counts(84, 7.5f) runs from 7.5 to 90.5. Neighbouring values
// differ, so a column shifted by one is noticed, and the values used here are exact in float, so
// cells can be compared for equality.
std::vector<float> Counts(int count, float base) {
    std::vector<float> values(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) values[static_cast<size_t>(k)] = base + static_cast<float>(k);
    return values;
}

// The cells a row of the region table should hold: the subject, then the values.
void ExpectRegionRow(const SheetCells& sheet, int row, const std::string& subject, const std::vector<float>& values) {
    // Rows and columns count from 0 here, while the messages add 1 to match what a spreadsheet
    // shows. Value k stands in column k + 1, behind the subject.
    EXPECT_EQ(sheet.At(row, 0), WorkbookCell::Text(subject)) << "row " << row + 1;
    for (size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(sheet.At(row, static_cast<int32_t>(k) + 1), WorkbookCell::Number(values[k]))
            << "row " << row + 1 << " region " << k + 1;
}

}  // namespace

TEST(ResultWorkbook, RegionTableHoldsOneRowPerSubjectInOrderAndIsCompleteAfterEveryCall) {
    TempFolder temp;
    const auto path = temp / "GrayMatterVolumeBA.xlsx";
    KVQ_Excel excel;
    excel.BeginResultWorkbook(path, {"Sub01", "Sub02", "Sub10"});
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is written before the first result";

    std::vector<std::vector<float>> rows{Counts(84, 0), Counts(84, 1000), Counts(84, 7.5f)};
    // The second argument is the subject's index in the list given at the beginning, the third is
    // 1 for the last row. No write interval is set in this test, so even a row that is not the
    // last reaches the file during its call.
    ASSERT_EQ(excel.OutputExcel(rows[0].data(), 0, 0), 1);
    // A run stopped here leaves a workbook that opens, with the first row.
    auto early = OpenpyxlCells(path);
    ASSERT_EQ(early.size(), 1u);
    ExpectRegionRow(early["Regions"], 1, "Sub01", rows[0]);

    ASSERT_EQ(excel.OutputExcel(rows[1].data(), 1, 0), 1);
    ASSERT_EQ(excel.OutputExcel(rows[2].data(), 2, 1), 1);
    const SheetCells sheet = OpenpyxlCells(path)["Regions"];
    EXPECT_EQ(sheet.At(0, 0), WorkbookCell::Text("Subject"));
    EXPECT_EQ(sheet.At(0, 1), WorkbookCell::Text("Region 1"));
    EXPECT_EQ(sheet.At(0, 84), WorkbookCell::Text("Region 84"));
    EXPECT_EQ(sheet.At(0, 85).kind, WorkbookCell::Kind::Empty);
    ExpectRegionRow(sheet, 1, "Sub01", rows[0]);
    ExpectRegionRow(sheet, 2, "Sub02", rows[1]);
    ExpectRegionRow(sheet, 3, "Sub10", rows[2]);
    // A heading and three subjects, each with a name and 84 values, make 4 * 85 = 340 cells. The
    // total rules out stray cells that the checks by position would miss.
    EXPECT_EQ(sheet.All().size(), 4u * 85u);
}

TEST(ResultWorkbook, MaskTableOfOneSubjectAndASkippedRowLeavesItsRowEmpty) {
    TempFolder temp;
    KVQ_Excel excel;
    const auto single = temp / "single.xlsx";
    excel.BeginResultWorkbook(single, {"only"});
    const auto values = Counts(116, 3);
    // The method takes a pointer to non-const floats, hence the cast; the same values are compared
    // with the file afterwards.
    ASSERT_EQ(excel.OutputMaskExcel(const_cast<float*>(values.data()), 116, 0, 1), 1);
    const SheetCells one = OpenpyxlCells(single)["Regions"];
    EXPECT_EQ(one.At(0, 116), WorkbookCell::Text("Region 116"));
    ExpectRegionRow(one, 1, "only", values);

    const auto gap = temp / "gap.xlsx";
    excel.BeginResultWorkbook(gap, {"a", "b", "c"});
    ASSERT_EQ(excel.OutputMaskExcel(const_cast<float*>(values.data()), 116, 0, 0), 1);
    // Row index 2 lands in sheet row 3 although index 1 had no call: the table places rows by
    // index, not by the order of calls.
    ASSERT_EQ(excel.OutputMaskExcel(const_cast<float*>(values.data()), 116, 2, 1), 1);
    const SheetCells sheet = OpenpyxlCells(gap)["Regions"];
    ExpectRegionRow(sheet, 3, "c", values);
    EXPECT_EQ(sheet.At(2, 0).kind, WorkbookCell::Kind::Empty) << "subject b was skipped";
    EXPECT_EQ(sheet.At(2, 1).kind, WorkbookCell::Kind::Empty);
}

TEST(ResultWorkbook, EachWriteCallAddsTheNextSubjectsSheet) {
    TempFolder temp;
    const auto path = temp / "MotionParSeries.xlsx";
    KVQ_Excel excel;
    excel.BeginResultWorkbook(path, {"Sub01", "Sub02", "Sub03"});
    // Two time points; the first motion row is the one of the worked example.
    float voxel[2] = {101.5f, -3.0f}, global[2] = {1, 2}, white[2] = {3, 4}, csf[2] = {5, 6};
    MOTIONPAR motion[2];
    // These are doubles such as 0.1 that float cannot hold exactly. The equality check further
    // down therefore fails if a motion value passes through float on its way to the file.
    const double row0[6] = {0.1, -0.2, 0.3, -0.01, 0.02, -0.03};
    for (int k = 0; k < 6; ++k) {
        motion[0].dbValue[k] = row0[k];
        motion[1].dbValue[k] = k;
    }
    ASSERT_EQ(excel.WriteMotionParExcel(voxel, motion, global, white, csf, 2), 1);
    // The sheet-writing calls take no subject index; each uses the next subject in the list.
    // Without this step the following call would write its data under Sub02.
    excel.SkipResultSubject();  // Sub02 got no call
    float translation[2] = {0.6f, 0.0f}, rotation[2] = {0.06f, 1.0f};
    short voxels[2] = {-32768, 32767};
    ASSERT_EQ(excel.WriteExcel(voxels, translation, rotation, global, white, csf, 2), 1);

    EXPECT_EQ(ListWorkbookSheetsByOpenpyxl(path), (std::vector<std::string>{"Sub01", "Sub03"}));
    auto sheets = OpenpyxlCells(path);
    const SheetCells& first = sheets["Sub01"];
    const char* headings[10] = {"Voxel",      "Translation x", "Translation y", "Translation z", "Rotation x",
                                "Rotation y", "Rotation z",    "Global mean",   "White matter",  "CSF"};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(first.At(0, c), WorkbookCell::Text(headings[c]));
    // The six motion values follow the voxel column, so value k is in column k + 1.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(first.At(1, k + 1), WorkbookCell::Number(row0[k])) << "motion value " << k;
    EXPECT_EQ(first.At(2, 0), WorkbookCell::Number(-3.0));
    EXPECT_EQ(first.At(2, 9), WorkbookCell::Number(6.0));
    EXPECT_EQ(first.At(3, 0).kind, WorkbookCell::Kind::Empty) << "n rows, no more";

    const SheetCells& third = sheets["Sub03"];
    EXPECT_EQ(third.At(0, 1), WorkbookCell::Text("Translation sum"));
    EXPECT_EQ(third.At(0, 4), WorkbookCell::Text("Weighted voxel"));
    EXPECT_EQ(third.At(0, 5), WorkbookCell::Text("Voxel value"));
    EXPECT_EQ(third.At(1, 0), WorkbookCell::Number(-32768));
    EXPECT_EQ(third.At(2, 0), WorkbookCell::Number(32767));
    // The expected number is the float widened to double, about 0.60000002, and not the decimal
    // 0.6. The cell has to keep exactly what the float held.
    EXPECT_EQ(third.At(1, 1), WorkbookCell::Number(0.6f));
    EXPECT_EQ(third.At(1, 2), WorkbookCell::Number(0.06f));
    // Three rows of six columns, 18 cells: the heading and two time points.
    EXPECT_EQ(third.All().size(), 3u * 6u);
}

TEST(ResultWorkbook, SeriesSheetsOfFloatsAndOfInt16Values) {
    TempFolder temp;
    const auto path = temp / "Series.xlsx";
    KVQ_Excel excel;
    excel.BeginResultWorkbook(path, {"f", "s"});
    float series[3] = {1.25f, 2.5f, -0.125f}, mean[3] = {10, 20, 30};
    short shorts[3] = {4, -5, 6}, shortMean[3] = {7, 8, 9};
    // The third argument tells the element type of both arrays: 1 goes with float, 0 with short.
    // It has to match the arrays passed, and the fourth argument is their common length.
    ASSERT_EQ(excel.WriteSeriesExcel(series, mean, 1, 3), 1);
    ASSERT_EQ(excel.WriteSeriesExcel(shorts, shortMean, 0, 3), 1);
    auto sheets = OpenpyxlCells(path);
    EXPECT_EQ(sheets["f"].At(0, 0), WorkbookCell::Text("Voxel series"));
    EXPECT_EQ(sheets["f"].At(0, 1), WorkbookCell::Text("Mask mean"));
    // The heading takes row 0, so element i is in row i + 1 and the last of three elements is in
    // row 3.
    EXPECT_EQ(sheets["f"].At(3, 0), WorkbookCell::Number(-0.125));
    EXPECT_EQ(sheets["f"].At(3, 1), WorkbookCell::Number(30));
    EXPECT_EQ(sheets["s"].At(2, 0), WorkbookCell::Number(-5));
    EXPECT_EQ(sheets["s"].At(2, 1), WorkbookCell::Number(8));
}

TEST(ResultWorkbook, SheetNamesAreCutCleanedAndMadeUnique) {
    struct Case {
        std::string subject;
        std::vector<std::string> taken;
        std::string expected;
    };
    const std::string long40 = "Subject_with_a_very_long_folder_name_0001";
    // A name holds at most 31 characters, suffix included: a cut name that is taken keeps 27
    // characters to leave room for the four of " (2)". Names are compared without regard to case,
    // so "sub01" clashes with "SUB01" and, with (2) taken as well, becomes (3). "regions" clashes
    // although nothing is listed as taken, because the region table's own sheet has that name. An
    // empty subject is named after the number passed, here 4. The last name has 33 characters and
    // loses two; counting bytes would have cut it much shorter.
    const std::vector<Case> cases{
        {"Sub01", {}, "Sub01"},
        {"a[b]c:d*e?f/g\\h", {}, "a_b_c_d_e_f_g_h"},
        {long40, {}, long40.substr(0, 31)},
        {long40, {long40.substr(0, 31)}, long40.substr(0, 27) + " (2)"},
        {"sub01", {"SUB01", "sub01 (2)"}, "sub01 (3)"},
        {"'quoted'", {}, "quoted"},
        {"", {}, "Subject 4"},
        {"regions", {}, "regions (2)"},
        // 31 characters of two bytes each are kept whole.
        {std::string(20, 'x') + "äöüäöüäöüäöüä", {}, std::string(20, 'x') + "äöüäöüäöüäö"},
    };
    for (const Case& c : cases) EXPECT_EQ(SubjectSheetName(c.subject, 4, c.taken), c.expected) << c.subject;
}

TEST(ResultWorkbook, SubjectsWithTheSameShortenedNameGetSheetsOfTheirOwn) {
    TempFolder temp;
    const auto path = temp / "same.xlsx";
    KVQ_Excel excel;
    // The two subjects differ in their 36th character alone, so cutting both to 31 makes them
    // equal and the second needs a suffix.
    const std::string stem(35, 's');
    excel.BeginResultWorkbook(path, {stem + "1", stem + "2"});
    float a[1] = {1}, b[1] = {2};
    ASSERT_EQ(excel.WriteSeriesExcel(a, b, 1, 1), 1);
    // The arrays are swapped, so the two calls carry different data for their two subjects.
    ASSERT_EQ(excel.WriteSeriesExcel(b, a, 1, 1), 1);
    EXPECT_EQ(ListWorkbookSheetsByOpenpyxl(path), (std::vector<std::string>{stem.substr(0, 31), stem.substr(0, 27) + " (2)"}));
}

TEST(ResultWorkbook, FailuresGiveZeroAndOneMessageAndKeepTheWrittenFile) {
    TempFolder temp;
    RecordingSink sink;
    KVQ_Excel excel;
    excel.SetMessageSink(&sink);
    float values[84] = {};
    EXPECT_EQ(excel.OutputExcel(values, 0, 1), 0) << "no workbook begun";
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].find("No result workbook"), std::string::npos) << sink.messages[0];
    // The text kept by the object and the one sent to the sink are the same.
    EXPECT_EQ(excel.LastFailure(), sink.messages[0]);

    const auto path = temp / "book.xlsx";
    excel.BeginResultWorkbook(path, {"a", "b"});
    ASSERT_EQ(excel.OutputExcel(values, 0, 0), 1);
    // A successful call clears the failure text left by the earlier one.
    EXPECT_TRUE(excel.LastFailure().empty());
    EXPECT_EQ(excel.OutputExcel(values, 2, 1), 0) << "row past the subject list";
    // The row accepted above fixed the table at 84 values, so 83 is refused even though the row
    // index is valid.
    EXPECT_EQ(excel.OutputMaskExcel(values, 83, 1, 1), 0) << "a count other than the table's";
    EXPECT_EQ(excel.OutputExcel(nullptr, 1, 1), 0);
    // These two refused calls use up the turns of "a" and "b". The refused region rows above do
    // not count, since those name their row themselves.
    EXPECT_EQ(excel.WriteSeriesExcel(values, values, 7, 3), 0) << "unknown element kind";
    EXPECT_EQ(excel.WriteSeriesExcel(values, nullptr, 1, 3), 0) << "missing array";
    // One message from before the workbook was begun and one for each of the five refused calls
    // since; the accepted row added none.
    EXPECT_EQ(sink.messages.size(), 6u);
    // Each failed call used up its subject's turn: a third call has no subject left.
    EXPECT_EQ(excel.WriteSeriesExcel(values, values, 1, 3), 0);
    EXPECT_NE(excel.LastFailure().find("already has its sheet"), std::string::npos) << excel.LastFailure();
    // The file still shows the state of its last successful write: the table with the row of "a"
    // and nothing from the refused calls.
    const auto written = OpenpyxlCells(path);
    EXPECT_EQ(written.size(), 1u) << "no subject sheet was written";
    const SheetCells sheet = written.at("Regions");
    EXPECT_EQ(sheet.At(1, 0), WorkbookCell::Text("a"));
    EXPECT_EQ(sheet.At(2, 0).kind, WorkbookCell::Kind::Empty);

    // A folder that does not exist: nothing written, and the object keeps no row the file lacks.
    excel.BeginResultWorkbook(temp / "missing" / "book.xlsx", {"a", "b"});
    EXPECT_EQ(excel.OutputExcel(values, 0, 0), 0);
    EXPECT_NE(excel.LastFailure().find("missing"), std::string::npos) << excel.LastFailure();
    // The missing folder is not created on the way; the write fails instead.
    EXPECT_FALSE(std::filesystem::exists(temp / "missing"));
}

namespace {

// The subjects named in column A of the region table as openpyxl reads the file (row 1 is the heading).
std::vector<std::string> SubjectsOnFile(const std::filesystem::path& path) {
    // An absent file and a file without the region table both give an empty list, so a caller can
    // compare with {} before the first write. Empty rows are passed over, which means a skipped
    // subject leaves no trace in the list. The scan ends at row 99, far past the subject lists
    // used here.
    std::vector<std::string> names;
    if (!std::filesystem::exists(path)) return names;
    const auto sheets = OpenpyxlCells(path);
    const auto regions = sheets.find("Regions");
    if (regions == sheets.end()) return names;
    for (int row = 1; row < 100; ++row)
        if (regions->second.At(row, 0).kind != WorkbookCell::Kind::Empty) names.push_back(regions->second.At(row, 0).text);
    return names;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(ResultWorkbook, WithAWriteIntervalResultsWaitUntilTheNextDueWriteTheLastRowOrTheFinish) {
    TempFolder temp;
    const auto path = temp / "book.xlsx";
    // A clock the test moves by hand. It stands outside the inner block because the object reads
    // it through a reference and may still write when it is destroyed.
    std::chrono::steady_clock::time_point now{};
    // Sets the time as seconds from the start, not as a step forward from the current time.
    auto at = [&](int seconds) { now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(seconds); };
    std::vector<float> values = Counts(116, 0.5f);
    {
        KVQ_Excel excel;
        excel.SetResultWorkbookWriteInterval(std::chrono::seconds(30), [&] { return now; });
        excel.BeginResultWorkbook(path, {"s0", "s1", "s2", "s3", "s4", "s5", "s6"});
        // (second, row, the subjects the file holds after the call): the results wait until 30 s have
        // passed since the workbook was begun or last written.
        struct Step { int second, row; Names onFile; };
        // The workbook is begun at second 0. At 10 and 29 less than 30 s have passed, so rows
        // wait. At 30 the interval is reached exactly, which is enough, and the write takes the
        // three waiting rows along with the new one. At 59 that write is 29 s old, so s4 waits.
        for (const Step& step : std::vector<Step>{{0, 0, {}},
                                                   {10, 1, {}},
                                                   {29, 2, {}},
                                                   {30, 3, {"s0", "s1", "s2", "s3"}},
                                                   {59, 4, {"s0", "s1", "s2", "s3"}}}) {
            at(step.second);
            ASSERT_EQ(excel.OutputMaskExcel(values.data(), 116, step.row, 0), 1) << step.second;
            EXPECT_EQ(SubjectsOnFile(path), step.onFile) << "after the result at " << step.second << " s";
        }
        // The clock still stands at 59, so this write does not depend on the interval.
        ASSERT_EQ(excel.FinishResultWorkbook(), 1);
        EXPECT_EQ(SubjectsOnFile(path), (Names{"s0", "s1", "s2", "s3", "s4"})) << "the finish writes what waited";
        EXPECT_EQ(excel.FinishResultWorkbook(), 1) << "nothing waits: nothing to do";
        // The interval counts from the finish's write; the last row is written at once.
        at(70);
        // 70 is 11 s after the finish's write, so this row waits and the file keeps its five
        // subjects.
        ASSERT_EQ(excel.OutputMaskExcel(values.data(), 116, 5, 0), 1);
        EXPECT_EQ(SubjectsOnFile(path).size(), 5u);
        // The last-row flag overrides the interval: the waiting s5 goes to the file together with
        // s6.
        ASSERT_EQ(excel.OutputMaskExcel(values.data(), 116, 6, 1), 1);
        EXPECT_EQ(SubjectsOnFile(path).size(), 7u);
        // A sheet that waits when the object ends is written by its end.
        at(75);
        float series[2] = {1.0f, 2.0f};
        // Five seconds after the last write, so the sheet is accepted but held back, and the file
        // still has one sheet.
        ASSERT_EQ(excel.WriteSeriesExcel(series, series, 1, 2), 1);
        EXPECT_EQ(OpenpyxlCells(path).size(), 1u);
    }
    // The object has been destroyed by now, so the file holds what its destructor wrote. The sheet
    // belongs to s0: the region rows before it did not use up any sheet turns.
    const auto sheets = OpenpyxlCells(path);
    EXPECT_EQ(sheets.size(), 2u) << "the Regions table and s0's sheet";
    EXPECT_EQ(sheets.count("s0"), 1u);
}

TEST(ResultWorkbook, AFailedDueWriteDropsItsRowAndAFailedFinishIsToldAndTriedAgain) {
    TempFolder temp;
    const auto folder = temp / "study";
    std::filesystem::create_directories(folder);
    const auto path = folder / "book.xlsx";
    std::chrono::steady_clock::time_point now{};
    RecordingSink sink;
    KVQ_Excel excel;
    excel.SetMessageSink(&sink);
    excel.SetResultWorkbookWriteInterval(std::chrono::seconds(30), [&] { return now; });
    excel.BeginResultWorkbook(path, {"a", "b", "c", "d", "e"});
    std::vector<float> values = Counts(84, 1.0f);
    // Moves the clock first and then adds the row, so whether the write is due is decided at the
    // given second. The flag for the last row stays 0, which leaves the interval alone in charge.
    auto result = [&](int second, int row) {
        now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(second);
        return excel.OutputExcel(values.data(), row, 0);
    };
    ASSERT_EQ(result(0, 0), 1);
    ASSERT_EQ(result(30, 1), 1);
    ASSERT_EQ(SubjectsOnFile(path), (Names{"a", "b"}));
    // Ten seconds after the write at 30: c's row is accepted and waits. It is the one row that
    // outlives the failures below.
    ASSERT_EQ(result(40, 2), 1) << "not due: kept";
    std::filesystem::remove_all(folder);  // the study folder goes away mid-run

    // 61 is 31 s after the last successful write, so this call must write. When that fails, d's
    // own row is taken back and the call returns 0, while c's, accepted earlier, stays.
    EXPECT_EQ(result(61, 3), 0) << "its write was due and failed";
    EXPECT_EQ(sink.messages.size(), 1u);
    // The interval still counts from the write at 30, because a failed attempt does not restart
    // it. Hence e's row is tried at once and dropped as well.
    EXPECT_EQ(result(62, 4), 0) << "a failed write leaves the next one due";
    EXPECT_EQ(excel.FinishResultWorkbook(), 0) << "c's row still waits and cannot be written";
    // One message for each failed attempt: d's row, e's row and the finish. The finish must not
    // lose c's row, or the next attempt would have nothing to write.
    ASSERT_EQ(sink.messages.size(), 3u);
    EXPECT_EQ(excel.LastFailure(), sink.messages[2]);
    EXPECT_NE(excel.LastFailure().find("book.xlsx"), std::string::npos) << excel.LastFailure();

    std::filesystem::create_directories(folder);
    EXPECT_EQ(excel.FinishResultWorkbook(), 1) << "the kept rows are written once the folder is back";
    EXPECT_EQ(SubjectsOnFile(path), (Names{"a", "b", "c"})) << "d's and e's rows failed with their writes";
}

TEST(ResultWorkbook, BeginningAnotherWorkbookFinishesTheWaitingOne) {
    TempFolder temp;
    std::chrono::steady_clock::time_point now{};
    KVQ_Excel excel;
    excel.SetResultWorkbookWriteInterval(std::chrono::seconds(30), [&] { return now; });
    std::vector<float> values = Counts(84, 2.0f);
    excel.BeginResultWorkbook(temp / "first.xlsx", {"a", "b"});
    // The clock is not moved in this test and neither row is flagged as last, so no write falls
    // due before the second workbook is begun.
    ASSERT_EQ(excel.OutputExcel(values.data(), 0, 0), 1);
    ASSERT_EQ(excel.OutputExcel(values.data(), 1, 0), 1);
    EXPECT_FALSE(std::filesystem::exists(temp / "first.xlsx"));
    // Beginning a workbook replaces the object's current one, so rows still waiting have to be
    // written first or they would be lost. The new workbook gets no file until it has a result to
    // write.
    excel.BeginResultWorkbook(temp / "second.xlsx", {"x"});
    EXPECT_EQ(SubjectsOnFile(temp / "first.xlsx"), (Names{"a", "b"}));
    EXPECT_FALSE(std::filesystem::exists(temp / "second.xlsx"));
}
