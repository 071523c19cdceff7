/*
 * Keeps a sheet sparsely, as cells keyed by zero-based row and column, and converts such pairs to
 * and from references like "B3". Setting an empty cell removes its entry, and a lookup that finds
 * none yields an empty cell. The stream operators print a sheet through the same references.
 */
#include "lumbrid/workbook_cells.h"

void SheetCells::Set(int32_t row, int32_t column, WorkbookCell cell) {
    if (cell.kind == WorkbookCell::Kind::Empty) {
        m_cells.erase({row, column});
        return;
    }
    m_cells[{row, column}] = std::move(cell);
}

const WorkbookCell& SheetCells::At(int32_t row, int32_t column) const {
    // Static, so the reference returned for a miss outlives the call.
    static const WorkbookCell empty;
    auto found = m_cells.find({row, column});
    return found == m_cells.end() ? empty : found->second;
}

std::optional<double> SheetCells::NumberAt(int32_t row, int32_t column) const {
    const WorkbookCell& cell = At(row, column);
    if (cell.kind != WorkbookCell::Kind::Number) return std::nullopt;
    return cell.number;
}

// Reads the letters as base 26 with digits 1 to 26: "BC12" gives 2 * 26 + 3 = 55, so column 54 and
// row 11. The outputs are written only on success.
bool ParseCellReference(const std::string& reference, int32_t& row, int32_t& column) {
    size_t i = 0;
    int64_t columnNumber = 0;  // 1-based while parsing
    while (i < reference.size() && ((reference[i] >= 'A' && reference[i] <= 'Z') ||
                                    (reference[i] >= 'a' && reference[i] <= 'z'))) {
        char letter = reference[i] >= 'a' ? static_cast<char>(reference[i] - 'a' + 'A') : reference[i];
        columnNumber = columnNumber * 26 + (letter - 'A' + 1);
        // Checked at each letter, so a long run of letters cannot overflow the number.
        if (columnNumber > kMaxWorksheetColumns) return false;
        ++i;
    }
    if (i == 0 || i == reference.size()) return false;
    int64_t rowNumber = 0;
    for (; i < reference.size(); ++i) {
        if (reference[i] < '0' || reference[i] > '9') return false;
        rowNumber = rowNumber * 10 + (reference[i] - '0');
        if (rowNumber > kMaxWorksheetRows) return false;
    }
    if (rowNumber < 1) return false;
    row = static_cast<int32_t>(rowNumber - 1);
    column = static_cast<int32_t>(columnNumber - 1);
    return true;
}

std::string CellReference(int32_t row, int32_t column) {
    std::string letters;
    // No letter stands for zero, hence n - 1: column 27 starts at n = 28 and gives 'B', then n = 1
    // gives 'A', making "AB".
    for (int64_t n = static_cast<int64_t>(column) + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters + std::to_string(static_cast<int64_t>(row) + 1);
}

std::ostream& operator<<(std::ostream& out, const WorkbookCell& cell) {
    switch (cell.kind) {
        case WorkbookCell::Kind::Empty: return out << "(empty)";
        case WorkbookCell::Kind::Number: return out << cell.number;
        case WorkbookCell::Kind::Text: return out << '"' << cell.text << '"';
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const SheetCells& cells) {
    out << '{';
    for (const auto& [at, cell] : cells.All()) out << ' ' << CellReference(at.first, at.second) << '=' << cell;
    return out << " }";
}
