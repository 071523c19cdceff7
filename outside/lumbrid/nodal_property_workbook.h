#pragma once
// The workbook of per-voxel values of the Brodmann areas (KVQ_Excel's OutputNodalPropertyExcel):
// sheets "SC" and "FC", a heading row "Area", "Voxel 1" .. "Voxel N", and one row per area at
// worksheet row areaIndex + 2 with the area's number in column A. Rows differ in length; the
// heading runs to the longest. The whole workbook is written anew after every row (staged, then
// renamed into place), so the file always holds every row so far.

#include <filesystem>

#include "lumbrid/workbook_cells.h"

class NodalPropertyWorkbook {
public:
    explicit NodalPropertyWorkbook(std::filesystem::path path);

    // Throws WorkbookError for a missing array (with count > 0), a negative count, area index out
    // of the sheet's rows, more values than a row has columns, or a failed write; the row is then
    // not kept.
    void SetAreaRow(const float* structural, const float* functional, int count, int area, int areaIndex);

private:
    std::filesystem::path m_path;
    WorkbookSheet m_structural;
    WorkbookSheet m_functional;
    int m_longest = 0;
};
