/*
 * Keeps two sheets in memory and writes both to the file each time an area's row is set.
 * SetAreaRow checks its arguments, widens the shared longest count, has PutRow place the row in
 * each sheet and then writes. Both sheets go through the same steps, so their rows and headings
 * stay aligned.
 */
#include "nodal_property_workbook.h"

#include "lumbrid/workbook_error.h"
#include "lumbrid/xlsx_writer.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

std::vector<WorkbookCell> HeadingRow(int voxels) {
    std::vector<WorkbookCell> heading{WorkbookCell::Text("Area")};
    for (int v = 1; v <= voxels; ++v) heading.push_back(WorkbookCell::Text("Voxel " + std::to_string(v)));
    return heading;
}

// Only grows the sheet, so areas may come in any order: areaIndex 3 fills rows[4], worksheet row
// 5, and indexes passed over stay empty rows until their turn. A repeated index replaces its row.
void PutRow(WorkbookSheet& sheet, const float* values, int count, int area, int areaIndex, int longest) {
    if (sheet.rows.size() < static_cast<size_t>(areaIndex) + 2) sheet.rows.resize(static_cast<size_t>(areaIndex) + 2);
    sheet.rows[0] = HeadingRow(longest);
    std::vector<WorkbookCell> cells{WorkbookCell::Number(area)};
    for (int v = 0; v < count; ++v) cells.push_back(WorkbookCell::Number(values[v]));
    sheet.rows[static_cast<size_t>(areaIndex) + 1] = std::move(cells);
}

}  // namespace

NodalPropertyWorkbook::NodalPropertyWorkbook(std::filesystem::path path)
    : m_path(std::move(path)), m_structural{"SC", {}}, m_functional{"FC", {}} {}

void NodalPropertyWorkbook::SetAreaRow(const float* structural, const float* functional, int count, int area,
                                       int areaIndex) {
    if (count < 0) throw WorkbookError("An area cannot have " + std::to_string(count) + " voxels");
    if (count > 0 && (structural == nullptr || functional == nullptr))
        throw WorkbookError("The voxel values of area " + std::to_string(area) + " are missing");
    if (areaIndex < 0 || areaIndex + 2 > kMaxWorksheetRows)
        throw WorkbookError("Area index " + std::to_string(areaIndex) + " has no row in " + m_path.string());
    if (count + 1 > kMaxWorksheetColumns)
        throw WorkbookError(std::to_string(count) + " voxels of area " + std::to_string(area) +
                            " do not fit a row of " + m_path.string());
    // Taken after the checks and before the first change, so a refused argument has nothing to
    // undo.
    const WorkbookSheet structuralBefore = m_structural, functionalBefore = m_functional;
    const int longestBefore = m_longest;
    // A shorter area leaves this alone: after areas of 5 and 3 voxels both headings still run to
    // Voxel 5.
    m_longest = std::max(m_longest, count);
    PutRow(m_structural, structural, count, area, areaIndex, m_longest);
    PutRow(m_functional, functional, count, area, areaIndex, m_longest);
    try {
        WriteWorkbook(m_path, {m_structural, m_functional});
    } catch (...) {
        // A row the file does not hold is not kept for a later write either.
        m_structural = structuralBefore;
        m_functional = functionalBefore;
        m_longest = longestBefore;
        throw;
    }
}
