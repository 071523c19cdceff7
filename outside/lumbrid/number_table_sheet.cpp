/*
 * Turns the cells of a sheet into floats in three shapes: a rectangular table, rows of twelve
 * numbers, and a single column. Each parser first finds the range of rows to read, then takes
 * every cell in it through FloatAt, which throws at the first one that is not a usable number. The
 * first two share ExtentOf; the covariate parser scans column A itself, so that other columns
 * cannot move its range.
 */
#include "number_table_sheet.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "lumbrid/workbook_error.h"
#include "velmoran_common/shown_text.h"

namespace {

constexpr int32_t kCoregColumns = 12;

// The first row holding a number, and the last row and column holding any cell.
struct TableExtent {
    int32_t firstRow = -1;
    int32_t lastRow = -1;
    int32_t lastColumn = -1;
};

// Columns count only from the first row with a number, so a wide heading does not widen the table:
// text in A1..E1 above numbers in A2..C3 gives firstRow 1, lastRow 2 and lastColumn 2.
TableExtent ExtentOf(const SheetCells& cells, const std::string& source) {
    TableExtent extent;
    for (const auto& [at, cell] : cells.All()) {  // ordered by row, then column
        if (extent.firstRow < 0 && cell.kind == WorkbookCell::Kind::Number) extent.firstRow = at.first;
        extent.lastRow = std::max(extent.lastRow, at.first);
        if (extent.firstRow >= 0) extent.lastColumn = std::max(extent.lastColumn, at.second);
    }
    if (extent.firstRow < 0) throw WorkbookError(source + " holds no numbers");
    return extent;
}

float FloatAt(const SheetCells& cells, int32_t row, int32_t column, const std::string& source) {
    const WorkbookCell& cell = cells.At(row, column);
    const std::string where = "Cell " + CellReference(row, column) + " of " + source;
    if (cell.kind == WorkbookCell::Kind::Empty) throw WorkbookError(where + " is empty; a number belongs there");
    if (cell.kind == WorkbookCell::Kind::Text)
        throw WorkbookError(where + " holds the text \"" + ShownText(cell.text) + "\"; a number belongs there");
    // Written as a negated <= so that NaN, for which every such comparison is false, is refused as
    // well as infinity.
    if (!(std::fabs(cell.number) <= FLT_MAX))
        throw WorkbookError(where + " holds " + std::to_string(cell.number) + ", too large for the table");
    return static_cast<float>(cell.number);
}

}  // namespace

NumberTable ParseNumberTable(const SheetCells& cells, const std::string& source) {
    const TableExtent extent = ExtentOf(cells, source);
    NumberTable table;
    table.rows = extent.lastRow - extent.firstRow + 1;
    table.columns = extent.lastColumn + 1;
    // A table larger than the sheet's cells has an empty cell, found (and reported) after at most
    // as many steps as there are cells; no more is ever reserved.
    table.values.reserve(std::min(static_cast<size_t>(table.rows) * static_cast<size_t>(table.columns),
                                  cells.All().size()));
    // Columns start at 0 whatever the first number's column is, so a table whose numbers begin in
    // column B fails on its first cell in A.
    for (int32_t row = extent.firstRow; row <= extent.lastRow; ++row)
        for (int32_t column = 0; column < table.columns; ++column)
            table.values.push_back(FloatAt(cells, row, column, source));
    return table;
}

std::vector<TMATRIXPAR> ParseCoregMatrices(const SheetCells& cells, const std::string& source) {
    const TableExtent extent = ExtentOf(cells, source);
    std::vector<TMATRIXPAR> matrices;
    // The extent's last column plays no part here: a row with fewer than twelve numbers throws,
    // and a stray cell below the matrices adds a row that must be complete too.
    for (int32_t row = extent.firstRow; row <= extent.lastRow; ++row) {
        TMATRIXPAR matrix;
        for (int32_t column = 0; column < kCoregColumns; ++column)
            matrix.fValue[column] = FloatAt(cells, row, column, source);
        matrices.push_back(matrix);
    }
    return matrices;
}

std::vector<float> ParseCovariateColumn(const SheetCells& cells, const std::string& source, int32_t* firstValueRow) {
    int32_t firstRow = -1, lastRow = -1;
    for (const auto& [at, cell] : cells.All()) {
        // Cells of other columns neither start nor lengthen the range, but a text below the first
        // number in column A does lengthen it and is then refused by FloatAt.
        if (at.second != 0) continue;
        if (firstRow < 0 && cell.kind == WorkbookCell::Kind::Number) firstRow = at.first;
        lastRow = std::max(lastRow, at.first);
    }
    if (firstRow < 0) throw WorkbookError("Column A of " + source + " holds no numbers");
    std::vector<float> values;
    values.reserve(std::min(static_cast<size_t>(lastRow - firstRow + 1), cells.All().size()));
    for (int32_t row = firstRow; row <= lastRow; ++row) values.push_back(FloatAt(cells, row, 0, source));
    // Set only once every value has been read, so a throw leaves the caller's variable untouched.
    if (firstValueRow != nullptr) *firstValueRow = firstRow;
    return values;
}
