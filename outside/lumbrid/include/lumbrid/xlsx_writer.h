#pragma once
// Writing an .xlsx workbook of number and text sheets.

#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "lumbrid/workbook_cells.h"

struct WorkbookWriteOptions {
    // The creation time stored in the workbook's document properties. Without one, the current
    // time is stored; a fixed time makes the file's bytes depend on its cells alone.
    std::optional<std::time_t> created;
};

// Writes the sheets, in order, to `path`. The workbook is written to a staged name beside `path`
// and renamed onto it when complete, so `path` never holds half a workbook. Numbers that are
// not finite cannot be stored as numbers in a workbook; they are written as the texts "NaN",
// "Inf" and "-Inf". Throws WorkbookError (an invalid or repeated sheet name, more rows or columns
// than a worksheet holds, or a file that could not be written); `path` is then left as it was.
void WriteWorkbook(const std::filesystem::path& path, const std::vector<WorkbookSheet>& sheets,
                   const WorkbookWriteOptions& options = {});
