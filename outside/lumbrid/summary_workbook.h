#pragma once
// The workbook of structure-function summaries (KVQ_Excel's OutputLocalEulerDistExcel): one row per
// call at worksheet row row + 2 of every sheet. Sheet "Summary": "Label", the four scalars
// ("Value 1" .. "Value 4") and the element counts ("Elements 1" = nNum1, "Elements 2" = nNum2);
// sheets "Array 1" .. "Array 4": the label, then the array's nNum1 (arrays 1, 3) or nNum2 (arrays
// 2, 4) elements, headed "Label", "Element 0", "Element 1", ... up to the longest row. The whole
// workbook is written anew after every row (staged, then renamed into place), so the file always
// holds every row so far.

#include <filesystem>
#include <vector>

#include "lumbrid/workbook_cells.h"
#include "velmoran_common/records.h"

class SummaryWorkbook {
public:
    explicit SummaryWorkbook(std::filesystem::path path);

    // Throws WorkbookError for a missing summary or array, a negative count, a row outside the
    // sheet, more elements than a row has columns, or a failed write; the row is then not kept.
    void SetRow(const RATIOPAR* summary, int row, int label);

private:
    std::filesystem::path m_path;
    std::vector<WorkbookSheet> m_sheets;  // "Summary", "Array 1" .. "Array 4"
    int m_longest[4] = {0, 0, 0, 0};
};
