// The activation display's effective-connectivity table as a result workbook, read back by openpyxl.
#include <gtest/gtest.h>

#include "lumbrid/KVQ_Excel.h"
#include "test_support.h"
#include "velmoran_common/message_sink.h"

namespace {

// Keeps the text of each message in order of arrival and drops the other two arguments, so a test
// can compare the whole list at once.
struct RecordingMessages : MessageSink {
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// A table of `regions` + 2 sides whose cell (r, c) holds r * 1000 + c + 0.25 (distinct, exact in float32).
std::vector<float> NumberedTable(int regions) {
    const int side = regions + 2;
    std::vector<float> table(static_cast<size_t>(side) * side);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) table[static_cast<size_t>(r) * side + c] = r * 1000.0f + c + 0.25f;
    return table;
}

}  // namespace

TEST(ActivationDisplayWorkbook, TheTableFillsOneSheetWithItsHeadingsAndEveryCell) {
    // The side passed on is regions + 2: 86 for atlas 0 and 118 for atlas 1.
    for (const auto& [atlas, regions, name] : {std::tuple{0, 84, "BA"}, std::tuple{1, 116, "AAL"}}) {
        TempFolder temp;
        const auto path = temp / "ActivationTable.xlsx";
        KVQ_Excel excel;
        // The subject has 23 characters and none that a sheet name forbids, so the sheet is
        // expected under the very same name, comma included.
        excel.BeginResultWorkbook(path, {"BA1,5Sub3ActivationFile"});
        std::vector<float> table = NumberedTable(regions);
        const int side = regions + 2;
        ASSERT_EQ(1, excel.ActivEFCExcelOut(table.data(), atlas, side));
        const auto sheets = OpenpyxlCells(path);
        ASSERT_EQ(1u, sheets.size());
        const SheetCells& sheet = sheets.at("BA1,5Sub3ActivationFile");
        EXPECT_EQ(sheet.At(0, 0), WorkbookCell::Text(name));
        EXPECT_EQ(sheet.At(0, 1), WorkbookCell::Text("Region 1"));
        // The two sides beyond the regions have headings of their own. With 84 regions, column 84
        // is "Region 84", column 85 "Activation" and column 86 "Region number".
        EXPECT_EQ(sheet.At(0, regions), WorkbookCell::Text("Region " + std::to_string(regions)));
        EXPECT_EQ(sheet.At(0, side - 1), WorkbookCell::Text("Activation"));
        EXPECT_EQ(sheet.At(0, side), WorkbookCell::Text("Region number"));
        for (int r = 0; r < side; ++r) {
            // Column 0 numbers the table's rows from 1, so table cell (r, c) is found at sheet
            // cell (r + 1, c + 1).
            EXPECT_EQ(sheet.At(r + 1, 0), WorkbookCell::Number(r + 1));
            for (int c = 0; c < side; ++c)
                ASSERT_EQ(sheet.At(r + 1, c + 1), WorkbookCell::Number(r * 1000.0 + c + 0.25)) << r << ", " << c;
        }
        // One heading row and one number column surround the table, so BA must give 87 * 87 = 7569
        // cells; a stray cell anywhere would raise the count.
        EXPECT_EQ(sheet.All().size(), static_cast<size_t>(side + 1) * (side + 1));
    }
}

TEST(ActivationDisplayWorkbook, ARunBegunAgainReplacesTheWorkbookAndBadTablesAreRefused) {
    TempFolder temp;
    const auto path = temp / "ActivationTable.xlsx";
    KVQ_Excel excel;
    RecordingMessages messages;
    excel.SetMessageSink(&messages);
    std::vector<float> first = NumberedTable(84), second(86 * 86, 0.5f);
    excel.BeginResultWorkbook(path, {"Table"});
    ASSERT_EQ(1, excel.ActivEFCExcelOut(first.data(), 0, 86));
    // The single subject's turn was used up by the first table, so the second table needs a new
    // start.
    excel.BeginResultWorkbook(path, {"Table"});
    ASSERT_EQ(1, excel.ActivEFCExcelOut(second.data(), 0, 86));
    // The first table held 0.25 in this cell, so 0.5 shows that the file was replaced.
    EXPECT_EQ(OpenpyxlCells(path).at("Table").At(1, 1), WorkbookCell::Number(0.5));

    // Three subjects for three calls, so that no call can be refused merely for want of a subject.
    excel.BeginResultWorkbook(temp / "Refused.xlsx", {"A", "B", "C"});
    EXPECT_EQ(0, excel.ActivEFCExcelOut(nullptr, 0, 86));
    EXPECT_EQ(0, excel.ActivEFCExcelOut(first.data(), 0, 2));
    EXPECT_EQ(0, excel.ActivEFCExcelOut(first.data(), 2, 86));
    EXPECT_EQ((std::vector<std::string>{"The activation table is missing", "An activation table of side 2 holds no region",
                                        "Atlas 2 is neither BA (0) nor AAL (1)"}),
              messages.texts);
    // Neither beginning a workbook nor a refused table may create the file.
    EXPECT_FALSE(std::filesystem::exists(temp / "Refused.xlsx"));
}
