/*
 * Gathers rows in memory and writes them all out on each addition. Adding a workbook regroups its
 * sparse cells into dense rows, checks them against the worksheet limits, then appends and writes.
 * A failed write takes the new rows off again, so a later addition does not carry them along.
 */
#include "workbook_collection.h"

#include "lumbrid/workbook_error.h"
#include "lumbrid/xlsx_writer.h"
#include "xlsx_reader.h"

#include <map>
#include <string>
#include <utility>

WorkbookCollection::WorkbookCollection(std::filesystem::path path)
    : m_path(std::move(path)),
      m_sheet{"Collection", {{WorkbookCell::Text("Index"), WorkbookCell::Text("File"), WorkbookCell::Text("Cells")}}} {}

void WorkbookCollection::Add(const std::filesystem::path& workbook, int index) {
    const SheetCells cells = ReadWorkbookSheet(workbook);
    // The sheet's rows in order, each as its cells by column.
    std::map<int32_t, std::vector<WorkbookCell>> rows;
    for (const auto& [at, cell] : cells.All()) {
        // Two leading columns, plus one to turn an index into a count: a cell in column C (2)
        // lands in E and needs 5 columns.
        if (at.second + 3 > kMaxWorksheetColumns)
            throw WorkbookError("Cell " + CellReference(at.first, at.second) + " of \"" + workbook.string() +
                                "\" lies beyond the columns of the collection");
        std::vector<WorkbookCell>& row = rows[at.first];
        // Gaps before this column become default cells. A row with no stored cell gets no entry,
        // so blank rows are dropped.
        if (row.size() < static_cast<size_t>(at.second) + 1) row.resize(static_cast<size_t>(at.second) + 1);
        row[static_cast<size_t>(at.second)] = cell;
    }
    if (m_sheet.rows.size() + rows.size() > static_cast<size_t>(kMaxWorksheetRows))
        throw WorkbookError("The rows of \"" + workbook.string() + "\" do not fit the collection " + m_path.string());
    const size_t before = m_sheet.rows.size();
    const std::string name = workbook.filename().string();
    for (auto& [row, values] : rows) {
        std::vector<WorkbookCell> out{WorkbookCell::Number(index), WorkbookCell::Text(name)};
        out.insert(out.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
        m_sheet.rows.push_back(std::move(out));
    }
    try {
        WriteWorkbook(m_path, {m_sheet});
    } catch (...) {
        m_sheet.rows.resize(before);
        throw;
    }
    // Reached only after a successful write; a workbook without cells counts too.
    ++m_count;
}
