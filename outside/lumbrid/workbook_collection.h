#pragma once
// A collection of workbooks (KVQ_Excel's collectors): the rows of each collected workbook's first
// sheet, one after another in sheet "Collection", each row led by the workbook's index and file
// name (columns A and B) and followed by the row's own cells from column C, empty cells kept in
// place. Row 1 is the heading "Index", "File", "Cells". The collection is written anew after every
// workbook added (staged, then renamed into place), so the file always holds every workbook so far.

#include <filesystem>
#include <vector>

#include "lumbrid/workbook_cells.h"

class WorkbookCollection {
public:
    explicit WorkbookCollection(std::filesystem::path path);

    // Reads the first sheet of `workbook` and adds its rows. Throws WorkbookError for a file that is
    // no workbook (nothing is then added), rows that would not fit the sheet, or a failed write
    // (the rows are then not kept).
    void Add(const std::filesystem::path& workbook, int index);
    int Count() const { return m_count; }

private:
    std::filesystem::path m_path;
    WorkbookSheet m_sheet;
    int m_count = 0;
};
