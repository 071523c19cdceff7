#include <gtest/gtest.h>

#include <fstream>

#include "lumbrid/workbook_error.h"
#include "test_support.h"
#include "xlsx_reader.h"

namespace {

const char* kRootRels = R"(<?xml version="1.0"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)";
const char* kWorkbook = R"(<?xml version="1.0"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const char* kWorkbookRels = R"(<?xml version="1.0"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
</Relationships>)";
const char* kSharedStrings = R"(<?xml version="1.0"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>only</t></si></sst>)";

std::string SheetWithRow(const std::string& row) {
    return R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           row + "</sheetData></worksheet>";
}

std::map<std::string, std::string> Workbook(const std::string& sheetXml) {
    return {{"_rels/.rels", kRootRels},
            {"xl/workbook.xml", kWorkbook},
            {"xl/_rels/workbook.xml.rels", kWorkbookRels},
            {"xl/sharedStrings.xml", kSharedStrings},
            {"xl/worksheets/sheet1.xml", sheetXml}};
}

std::string ErrorOf(const std::filesystem::path& path, const std::string& sheet = "S") {
    try {
        ReadWorkbookSheet(path, sheet);
    } catch (const WorkbookError& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace

TEST(WorkbookErrors, MissingOrNotAZip) {
    TempFolder temp;
    EXPECT_NE(ErrorOf(temp / "absent.xlsx").find("does not exist"), std::string::npos);
    std::ofstream(temp / "text.xlsx") << "Region,x,y,z\n1,2,3,4\n";
    EXPECT_NE(ErrorOf(temp / "text.xlsx").find("not a zip archive"), std::string::npos);
    std::ofstream(temp / "empty.xlsx");
    EXPECT_NE(ErrorOf(temp / "empty.xlsx").find("not"), std::string::npos) << ErrorOf(temp / "empty.xlsx");
    EXPECT_NE(ErrorOf(temp / "").find("not a file"), std::string::npos) << "a folder";
}

TEST(WorkbookErrors, ZipThatIsNoWorkbook) {
    TempFolder temp;
    WriteZip(temp / "other.zip", {{"readme.txt", "hello"}});
    EXPECT_NE(ErrorOf(temp / "other.zip").find("has no part xl/workbook.xml"), std::string::npos);
    auto parts = Workbook(SheetWithRow(""));
    parts.erase("xl/worksheets/sheet1.xml");
    WriteZip(temp / "nosheetpart.xlsx", parts);
    EXPECT_NE(ErrorOf(temp / "nosheetpart.xlsx").find("has no part xl/worksheets/sheet1.xml"), std::string::npos);
    WriteZip(temp / "ok.xlsx", Workbook(SheetWithRow("")));
    EXPECT_NE(ErrorOf(temp / "ok.xlsx", "BA").find("has no sheet named \"BA\""), std::string::npos);
    EXPECT_EQ(ReadWorkbookSheet(temp / "ok.xlsx", "S").All().size(), 0u) << "an empty sheet is no error";
}

TEST(WorkbookErrors, MalformedCellsNameTheCell) {
    struct Case {
        const char* row;
        const char* expected;
    };
    const Case cases[] = {
        {R"(<row r="1"><c r="A1" t="s"><v>1</v></c></row>)", "A1 of sheet \"S\""},  // one shared string only
        {R"(<row r="1"><c r="A1" t="s"><v>-1</v></c></row>)", "points past"},
        {R"(<row r="1"><c r="B1"><v>twelve</v></c></row>)", "B1 of sheet \"S\""},
        {R"(<row r="1"><c r="B1"><v>nan</v></c></row>)", "not a number"},
        {R"(<row r="1"><c r="1B"><v>1</v></c></row>)", "not a cell reference"},
        {R"(<row r="0"><c><v>1</v></c></row>)", "is not a row"},
        {R"(<row r="1"><c r="A1" t="q"><v>1</v></c></row>)", "unknown type"},
        {R"(<row r="1"><c r="A1"><v>1</v></row>)", "not well-formed XML"},
    };
    TempFolder temp;
    for (const Case& c : cases) {
        WriteZip(temp / "bad.xlsx", Workbook(SheetWithRow(c.row)));
        std::string message = ErrorOf(temp / "bad.xlsx");
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.row << " gave: " << message;
    }
}

TEST(WorkbookErrors, CellsWithoutReferencesFollowTheirNeighbours) {
    TempFolder temp;
    WriteZip(temp / "norefs.xlsx",
             Workbook(SheetWithRow(R"(<row r="3"><c r="B3"><v>1</v></c><c><v>2</v></c></row><row><c t="s"><v>0</v></c></row>)")));
    SheetCells cells = ReadWorkbookSheet(temp / "norefs.xlsx", "S");
    EXPECT_EQ(cells.At(2, 1), WorkbookCell::Number(1));
    EXPECT_EQ(cells.At(2, 2), WorkbookCell::Number(2));
    EXPECT_EQ(cells.At(3, 0), WorkbookCell::Text("only"));
    EXPECT_EQ(cells.All().size(), 3u);
}
