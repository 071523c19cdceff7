// Memory that runs out while a sheet is read is said as that, naming the sheet and the workbook,
// and the reader serves the next read as before.

#include <gtest/gtest.h>

#include <string>

#include "allocation_watch.h"
#include "lumbrid/workbook_error.h"
#include "lumbrid/xlsx_writer.h"
#include "test_support.h"
#include "xlsx_reader.h"

TEST(MemoryShortage, ASheetWhoseCellsFindNoMemoryIsRefusedSayingSo) {
    TempFolder temp;
    const std::filesystem::path workbook = temp / "table.xlsx";
    WorkbookSheet sheet{"S", {}};
    for (int r = 0; r < 200; ++r) {
        sheet.rows.emplace_back();
        for (int c = 0; c < 100; ++c) sheet.rows.back().push_back(WorkbookCell::Number(r * 100 + c));
    }
    WriteWorkbook(workbook, {sheet});

    // The 20,000 cells kept take megabytes; the reader runs out a quarter of a megabyte in.
    allocation_watch::RefuseOnceAfter(256 << 10);
    std::string error = "no error";
    try {
        ReadWorkbookSheet(workbook, "S");
    } catch (const WorkbookError& e) {
        error = e.what();
    }
    EXPECT_TRUE(allocation_watch::Refused());
    EXPECT_EQ(error, "There is not enough memory to read sheet \"S\" of \"" + workbook.string() + "\"");

    const SheetCells cells = ReadWorkbookSheet(workbook, "S");
    EXPECT_EQ(cells.All().size(), 20000u);
    EXPECT_EQ(cells.At(199, 99), WorkbookCell::Number(19999));
}
