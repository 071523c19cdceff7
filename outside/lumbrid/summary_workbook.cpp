/*
 * Keeps the five sheets of the workbook in memory and writes them all out on each SetRow. The
 * constructor lays down only the headings and touches no file. SetRow makes its checks before it
 * changes anything, then fills the same row index in every sheet and writes. When that write
 * throws, the sheets and the longest counts go back to copies taken beforehand, so memory holds no
 * row that failed.
 */
#include "summary_workbook.h"

#include "lumbrid/workbook_error.h"
#include "lumbrid/xlsx_writer.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

std::vector<WorkbookCell> Texts(std::initializer_list<const char*> texts) {
    std::vector<WorkbookCell> row;
    for (const char* text : texts) row.push_back(WorkbookCell::Text(text));
    return row;
}

// ArrayHeading(2) gives "Label", "Element 0", "Element 1"; ArrayHeading(0) gives the label alone.
std::vector<WorkbookCell> ArrayHeading(int elements) {
    std::vector<WorkbookCell> heading{WorkbookCell::Text("Label")};
    for (int e = 0; e < elements; ++e) heading.push_back(WorkbookCell::Text("Element " + std::to_string(e)));
    return heading;
}

}  // namespace

SummaryWorkbook::SummaryWorkbook(std::filesystem::path path) : m_path(std::move(path)) {
    m_sheets.push_back({"Summary", {Texts({"Label", "Value 1", "Value 2", "Value 3", "Value 4", "Elements 1",
                                           "Elements 2"})}});
    for (int k = 1; k <= 4; ++k) m_sheets.push_back({"Array " + std::to_string(k), {ArrayHeading(0)}});
}

void SummaryWorkbook::SetRow(const RATIOPAR* summary, int row, int label) {
    if (summary == nullptr) throw WorkbookError("No summary was given for row " + std::to_string(row));
    if (summary->nNum1 < 0 || summary->nNum2 < 0)
        throw WorkbookError("A summary cannot have " + std::to_string(std::min(summary->nNum1, summary->nNum2)) +
                            " elements");
    const float* arrays[] = {summary->pfArray1, summary->pfArray2, summary->pfArray3, summary->pfArray4};
    const int counts[] = {summary->nNum1, summary->nNum2, summary->nNum1, summary->nNum2};
    for (int k = 0; k < 4; ++k) {
        // A null array is accepted when its count is 0, since nothing is read from it.
        if (counts[k] > 0 && arrays[k] == nullptr)
            throw WorkbookError("Array " + std::to_string(k + 1) + " of the summary of row " + std::to_string(row) +
                                " is missing");
        // The label takes the first column, so one column more than the element count is needed.
        if (counts[k] + 1 > kMaxWorksheetColumns)
            throw WorkbookError(std::to_string(counts[k]) + " elements of array " + std::to_string(k + 1) +
                                " do not fit a row of " + m_path.string());
    }
    if (row < 0 || row + 2 > kMaxWorksheetRows)
        throw WorkbookError("Row " + std::to_string(row) + " has no place in " + m_path.string());

    const std::vector<WorkbookSheet> before = m_sheets;
    int longestBefore[4];
    std::copy(std::begin(m_longest), std::end(m_longest), longestBefore);
    // Index 0 is the heading, so row 0 goes to index 1, which is worksheet row 2.
    const size_t at = static_cast<size_t>(row) + 1;
    // Rows may come in any order: a first call with row 3 grows the sheet to 5 rows and leaves
    // indexes 1 to 3 empty until their own calls. Sheets that are long enough are not cut.
    for (WorkbookSheet& sheet : m_sheets)
        if (sheet.rows.size() <= at) sheet.rows.resize(at + 1);
    m_sheets[0].rows[at] = {WorkbookCell::Number(label),          WorkbookCell::Number(summary->fValue1),
                            WorkbookCell::Number(summary->fValue2), WorkbookCell::Number(summary->fValue3),
                            WorkbookCell::Number(summary->fValue4), WorkbookCell::Number(summary->nNum1),
                            WorkbookCell::Number(summary->nNum2)};
    for (int k = 0; k < 4; ++k) {
        WorkbookSheet& sheet = m_sheets[static_cast<size_t>(k) + 1];
        std::vector<WorkbookCell> cells{WorkbookCell::Number(label)};
        for (int e = 0; e < counts[k]; ++e) cells.push_back(WorkbookCell::Number(arrays[k][e]));
        sheet.rows[at] = std::move(cells);
        // The longest count only grows: after rows of 5 and then 3 elements the heading still runs
        // to "Element 4".
        m_longest[k] = std::max(m_longest[k], counts[k]);
        sheet.rows[0] = ArrayHeading(m_longest[k]);
    }
    try {
        WriteWorkbook(m_path, m_sheets);
    } catch (...) {
        // A row the file does not hold is not kept for a later write either.
        m_sheets = before;
        std::copy(std::begin(longestBefore), std::end(longestBefore), m_longest);
        throw;
    }
}
