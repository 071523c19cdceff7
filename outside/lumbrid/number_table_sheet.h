#pragma once
// Number tables read from the first sheet of a workbook a person made: rows of numbers below
// optional heading rows (the rows before the first row that holds a number).

#include <string>
#include <vector>

#include "lumbrid/workbook_cells.h"
#include "velmoran_common/records.h"

struct NumberTable {
    int rows = 0;
    int columns = 0;
    std::vector<float> values;  // row after row: values[r * columns + c]
};

// The table starts in column A of the first row holding a number and ends at the last row and the
// last column holding a cell; every cell inside it must hold a number that fits a float. Throws
// WorkbookError naming the cell that is empty, holds text or a number too large; or saying the sheet
// holds no numbers. `source` names the sheet and file in messages.
NumberTable ParseNumberTable(const SheetCells& cells, const std::string& source);

// One coregistration transform per row: the twelve numbers of columns A..L, in that order, each
// fitting a float. Heading rows are skipped; the rows end at the last row holding a cell, and cells
// after column L are not read. Throws WorkbookError naming the first cell among A..L that is
// empty, holds text or a number too large, or saying the sheet holds no numbers.
std::vector<TMATRIXPAR> ParseCoregMatrices(const SheetCells& cells, const std::string& source);

// The covariate values of column A: one per row from the first row whose column-A cell holds a
// number to the last row holding a column-A cell; text above that first number (a heading) is
// skipped. Throws WorkbookError naming the first cell below the heading that is empty, holds text or
// a number too large for a float; or saying column A holds no numbers. `firstRow` (when given)
// receives the 0-based sheet row of the first value.
std::vector<float> ParseCovariateColumn(const SheetCells& cells, const std::string& source,
                                        int32_t* firstRow = nullptr);
