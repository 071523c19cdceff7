// Number tables and coregistration transforms read from workbooks openpyxl wrote.
#include <gtest/gtest.h>

#include <fstream>

#include "lumbrid/KVQ_Excel.h"
#include "test_support.h"
#include "velmoran_common/message_sink.h"

namespace {

// The float32 values the script stored for one of its tables: rows x columns, row after row.
struct ExpectedTable {
    int rows = 0, columns = 0;
    std::vector<float> values;
};

// Reads tables in file order as a name, a row count, a column count and then rows x columns
// values, so the tables ahead of the wanted one are parsed in full just to move the stream past
// them. An unknown name, or a file that did not open, ends the loop and throws, so the calling
// test fails instead of comparing with an empty table.
ExpectedTable ReadExpected(const std::string& name) {
    std::ifstream in(std::string(VELMORAN_TEST_DATA) + "/lumbrid/coreg_table_expected.txt");
    std::string tableName;
    while (in >> tableName) {
        ExpectedTable table;
        in >> table.rows >> table.columns;
        table.values.resize(static_cast<size_t>(table.rows * table.columns));
        for (float& value : table.values) in >> value;
        if (tableName == name) return table;
    }
    throw std::runtime_error("no table " + name + " in coreg_table_expected.txt");
}

}  // namespace

TEST(NumberTables, CoregistrationTransformsOfAWorkbookOpenpyxlWrote) {
    TempFolder temp;
    const auto path = temp / "coreg.xlsx";
    RunOpenpyxl("coreg", path);
    const ExpectedTable expected = ReadExpected("coreg");
    KVQ_Excel excel;
    TMATRIXPAR* matrices = nullptr;
    int count = -1;
    // An ASSERT rather than an EXPECT, because the loops below index the returned array by count.
    ASSERT_EQ(excel.ReadExcelCoregCoef(path, &matrices, count), 1) << excel.LastFailure();
    ASSERT_EQ(count, expected.rows);
    // Value k of subject s lies at s * 12 + k of the flat list: value 3 of subject 2 is element
    // 27. This holds for an expected table twelve columns wide. The comparison is exact, since
    // both sides are float32.
    for (int s = 0; s < count; ++s)
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(matrices[s].fValue[k], expected.values[static_cast<size_t>(s * 12 + k)]) << "subject " << s << " value " << k;
}

TEST(NumberTables, ATextCellAmongTheTwelveNumbersIsNamed) {
    TempFolder temp;
    const auto path = temp / "coreg-text.xlsx";
    RunOpenpyxl("coreg-text", path);
    RecordingSink sink;
    KVQ_Excel excel;
    excel.SetMessageSink(&sink);
    TMATRIXPAR* matrices = reinterpret_cast<TMATRIXPAR*>(&sink);  // must be cleared
    // Starts non-zero, so a failing call that left the count untouched would be noticed.
    int count = 5;
    EXPECT_EQ(excel.ReadExcelCoregCoef(path, &matrices, count), 0);
    EXPECT_EQ(matrices, nullptr);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(sink.messages.size(), 1u);
    // The message has to lead a person to the cell: its address (sixth column, fourth row), the
    // quoted text found there and the workbook's name.
    EXPECT_NE(sink.messages[0].find("Cell F4"), std::string::npos) << sink.messages[0];
    EXPECT_NE(sink.messages[0].find("\"n/a\""), std::string::npos) << sink.messages[0];
    EXPECT_NE(sink.messages[0].find("coreg-text.xlsx"), std::string::npos) << sink.messages[0];
}

TEST(NumberTables, TheFirstSheetsNumbersBelowTheirHeading) {
    TempFolder temp;
    const auto path = temp / "table.xlsx";
    RunOpenpyxl("table", path);
    const ExpectedTable expected = ReadExpected("table");
    KVQ_Excel excel;
    float* values = nullptr;
    int rows = 0, columns = 0;
    ASSERT_EQ(excel.ReadWriteExcel(path, &values, rows, columns), 1) << excel.LastFailure();
    ASSERT_EQ(rows, expected.rows);
    ASSERT_EQ(columns, expected.columns);
    // Building the vector from rows * columns floats checks length and order together: the values
    // have to lie row after row, as in the expected file.
    EXPECT_EQ(std::vector<float>(values, values + rows * columns), expected.values);
}

TEST(NumberTables, MissingOrMalformedWorkbooksFailWithOneMessage) {
    TempFolder temp;
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a reader opens it.
        std::ofstream(temp / "not-a-workbook.xlsx") << "plain text";
    }
    RunOpenpyxl("write", temp / "gap.xlsx");
    struct Case {
        std::string file;
        std::string expectedPart;
    };
    const std::vector<Case> cases{
        {"absent.xlsx", "does not exist"},
        {"not-a-workbook.xlsx", "not an .xlsx workbook"},
    };
    for (const Case& c : cases) {
        // A new sink and a new object for each case, so the two messages counted below are one
        // from each of the two read calls.
        RecordingSink sink;
        KVQ_Excel excel;
        excel.SetMessageSink(&sink);
        float* values = nullptr;
        int rows = 1, columns = 1;
        EXPECT_EQ(excel.ReadWriteExcel(temp / c.file, &values, rows, columns), 0) << c.file;
        EXPECT_EQ(values, nullptr);
        EXPECT_EQ(rows, 0);
        TMATRIXPAR* matrices = nullptr;
        int count = 1;
        EXPECT_EQ(excel.ReadExcelCoregCoef(temp / c.file, &matrices, count), 0) << c.file;
        ASSERT_EQ(sink.messages.size(), 2u) << c.file;
        for (const auto& message : sink.messages) EXPECT_NE(message.find(c.expectedPart), std::string::npos) << message;
    }
    // The "BA" sheet of the fixed workbook: heading, then rows of 4 numbers and a name in column E.
    RecordingSink sink;
    KVQ_Excel excel;
    excel.SetMessageSink(&sink);
    float* values = nullptr;
    int rows = 0, columns = 0;
    EXPECT_EQ(excel.ReadWriteExcel(temp / "gap.xlsx", &values, rows, columns), 0);
    ASSERT_EQ(sink.messages.size(), 1u);
    // E2 is the name in the first row under the heading. Text there makes the sheet unusable as a
    // table of numbers.
    EXPECT_NE(sink.messages[0].find("Cell E2"), std::string::npos) << sink.messages[0];
    TMATRIXPAR* matrices = nullptr;
    int count = 0;
    EXPECT_EQ(excel.ReadExcelCoregCoef(temp / "gap.xlsx", &matrices, count), 0);
    // The sink already holds the message of the call before, so the newest one is checked.
    EXPECT_NE(sink.messages.back().find("Cell E2"), std::string::npos) << sink.messages.back();
}
