#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <pugixml.hpp>

#include <malloc.h>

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

const char* kSheetHead =
    R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
const char* kSheetTail = "</sheetData></worksheet>";

std::string SheetWithRow(const std::string& row) { return kSheetHead + row + kSheetTail; }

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

// A sheet of one row of `cells` numbers without references, made as its workbook is written.
RepeatedPart OneRowOfNumbers(uint64_t cells) {
    return RepeatedPart(kSheetHead + std::string("<row>"), "<c><v>1</v></c>", cells, "</row>" + std::string(kSheetTail));
}

void WriteWorkbookMadeWith(const std::filesystem::path& path, RepeatedPart& sheet) {
    auto parts = Workbook("");
    parts.erase("xl/worksheets/sheet1.xml");
    WriteZip(path, parts, {{"xl/worksheets/sheet1.xml", &sheet}});
}

int64_t StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return -1;
}

// How far the process's resident memory rose above where it stood while `run` ran, in KiB: the
// kernel's high-water mark, reset to the memory resident now first; -1 when it could not be reset.
// The memory earlier tests freed is given back first, so that reusing it counts.
int64_t PeakGrowthKiB(const std::function<void()>& run) {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = StatusKiB("VmHWM:");
    if (before < 0 || before > StatusKiB("VmRSS:") + 4096) return -1;
    run();
    return StatusKiB("VmHWM:") - before;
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

// A 31 MB cell that is no number: the refusal names the cell and quotes a line's worth of it.
TEST(WorkbookErrors, AHugeCellIsQuotedALinesWorth) {
    TempFolder temp;
    const std::string cell = R"(<row r="1"><c r="B1"><v>)" + std::string(31u << 20, 'x') + "</v></c></row>";
    WriteZip(temp / "huge.xlsx", Workbook(SheetWithRow(cell)));
    EXPECT_EQ("Cell B1 of sheet \"S\" in \"" + (temp / "huge.xlsx").string() + "\" holds \"" + std::string(80, 'x') +
                  "\xE2\x80\xA6\", which is not a number",
              ErrorOf(temp / "huge.xlsx"));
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

// 187 MB of XML, one row of 12.5 million cells, packed into a third of a megabyte: refused by the size
// its zip entry records, before a byte of it is inflated, instead of after seconds and gigabytes.
TEST(WorkbookErrors, ASheetLargerThanTheReaderTakesIsRefusedWithItsSizeBeforeItIsInflated) {
    TempFolder temp;
    RepeatedPart sheet = OneRowOfNumbers(12500000);
    WriteWorkbookMadeWith(temp / "huge.xlsx", sheet);
    std::string message;
    const int64_t peak = PeakGrowthKiB([&] { message = ErrorOf(temp / "huge.xlsx"); });
    EXPECT_NE(message.find("The part xl/worksheets/sheet1.xml of \"" + (temp / "huge.xlsx").string() + "\" holds " +
                           std::to_string(sheet.Size()) + " bytes of XML, more than the "),
              std::string::npos)
        << message;
    EXPECT_GE(peak, 0);
    EXPECT_LT(peak, 8 * 1024) << "KiB";
}

// A shared string of 1 MB named by 300 cells of a few bytes each: a sheet of 10 KB that would take
// 300 MB of text is refused, naming the cell where it passes the limit, before memory runs out.
TEST(WorkbookErrors, CellsThatRepeatAHugeSharedStringAreRefusedBeforeMemoryRunsOut) {
    TempFolder temp;
    std::map<std::string, std::string> parts = Workbook(SheetWithRow([] {
        std::string row = "<row r=\"1\">";
        for (int c = 0; c < 300; ++c) row += "<c t=\"s\"><v>0</v></c>";
        return row + "</row>";
    }()));
    parts["xl/sharedStrings.xml"] = R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>)" +
                                    std::string(1 << 20, 'x') + "</t></si></sst>";
    WriteZip(temp / "repeats.xlsx", parts);
    std::string message;
    const int64_t peak = PeakGrowthKiB([&] { message = ErrorOf(temp / "repeats.xlsx"); });
    EXPECT_EQ(message, "The cells of sheet \"S\" in \"" + (temp / "repeats.xlsx").string() +
                           "\" repeat more than 268435456 bytes of shared text, more than this reader takes (at cell "
                           "IW1)");
    EXPECT_LT(peak, 300 * 1024) << "KiB";
}

// pugixml's blocks refused as memory that runs out refuses them: every block (the first part read
// fails), or every block over 64 KB (the copy of a sheet of 75 KB fails, the small parts read).
TEST(WorkbookErrors, MemoryThatRunsOutIsSaidAsThatNotAsBadXml) {
    TempFolder temp;
    std::string row = "<row>";
    for (int c = 0; c < 5000; ++c) row += "<c><v>1</v></c>";
    WriteZip(temp / "book.xlsx", Workbook(SheetWithRow(row + "</row>")));
    struct Case {
        pugi::allocation_function allocate;
        const char* part;
    };
    const Case cases[] = {
        {[](size_t) -> void* { return nullptr; }, "_rels/.rels"},
        {[](size_t size) -> void* { return size > (64 << 10) ? nullptr : std::malloc(size); }, "xl/worksheets/sheet1.xml"},
    };
    const pugi::allocation_function allocate = pugi::get_memory_allocation_function();
    const pugi::deallocation_function deallocate = pugi::get_memory_deallocation_function();
    for (const Case& c : cases) {
        pugi::set_memory_management_functions(c.allocate, deallocate);
        const std::string message = ErrorOf(temp / "book.xlsx");
        pugi::set_memory_management_functions(allocate, deallocate);
        EXPECT_EQ(message, "There is not enough memory to read the part " + std::string(c.part) + " of \"" +
                               (temp / "book.xlsx").string() + "\"");
    }
    EXPECT_EQ(ReadWorkbookSheet(temp / "book.xlsx", "S").All().size(), 5000u) << "with memory it reads";
}
