#pragma once
// Reading the cells of an .xlsx workbook (Office Open XML SpreadsheetML, ECMA-376):
// the package is a zip archive; the workbook part lists the sheets by name and points at each
// sheet's part through its relationships; cells hold numbers, indexes into the shared-string
// table, or inline text.

#include <filesystem>
#include <string>
#include <vector>

#include "lumbrid/workbook_cells.h"

// The names of the workbook's sheets, in workbook order. Throws WorkbookError.
std::vector<std::string> ListWorkbookSheets(const std::filesystem::path& path);

// The cells of the sheet named `sheetName` (the first sheet when the name is empty). Numbers and
// booleans become numbers; shared strings, inline strings, formula texts, dates kept as text and
// error values become text. Throws WorkbookError when the file is missing, is not a zip archive,
// lacks the parts of a workbook, or has no such sheet, or when a cell is malformed (a reference
// that is no cell, a number that is no number, a shared-string index past the table). A part larger
// than the reader takes is refused by the size its zip entry records, before it is inflated, and
// memory that runs out is said as that.
SheetCells ReadWorkbookSheet(const std::filesystem::path& path, const std::string& sheetName = {});
