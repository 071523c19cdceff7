#pragma once
// The cells of one worksheet as the spreadsheet layer reads and writes them: each cell is empty, a
// number, or text. Rows and columns count from 0 here; "A1"-style references are converted at the
// file boundary.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct WorkbookCell {
    enum class Kind { Empty, Number, Text };
    Kind kind = Kind::Empty;
    double number = 0.0;
    std::string text;  // UTF-8

    static WorkbookCell Number(double value) { return {Kind::Number, value, {}}; }
    static WorkbookCell Text(std::string value) { return {Kind::Text, 0.0, std::move(value)}; }
    bool operator==(const WorkbookCell&) const = default;
};

// The written cells of one sheet, keyed by (row, column), both from 0.
class SheetCells {
public:
    void Set(int32_t row, int32_t column, WorkbookCell cell);
    // The cell at (row, column); an empty cell when nothing was written there.
    const WorkbookCell& At(int32_t row, int32_t column) const;
    // The number at (row, column), or nothing when the cell is empty or holds text.
    std::optional<double> NumberAt(int32_t row, int32_t column) const;
    const std::map<std::pair<int32_t, int32_t>, WorkbookCell>& All() const { return m_cells; }
    bool operator==(const SheetCells&) const = default;

private:
    std::map<std::pair<int32_t, int32_t>, WorkbookCell> m_cells;
};

// Readable test and log output.
std::ostream& operator<<(std::ostream& out, const WorkbookCell& cell);
std::ostream& operator<<(std::ostream& out, const SheetCells& cells);

// A named sheet to write: cells in row order, row r column c at rows[r][c].
struct WorkbookSheet {
    std::string name;
    std::vector<std::vector<WorkbookCell>> rows;
};

// "B12" -> (11, 1). Returns false for anything that is not letters followed by a row number within
// the limits of a worksheet (1,048,576 rows, 16,384 columns).
bool ParseCellReference(const std::string& reference, int32_t& row, int32_t& column);
// (11, 1) -> "B12".
std::string CellReference(int32_t row, int32_t column);

inline constexpr int32_t kMaxWorksheetRows = 1048576;
inline constexpr int32_t kMaxWorksheetColumns = 16384;
