/*
 * Turns cell references into row and column numbers counted from 0 and back, and checks that
 * malformed text and references outside the sheet are refused.
 */
#include <gtest/gtest.h>

#include "lumbrid/workbook_cells.h"

TEST(CellReference, ParsesLettersAndRowNumber) {
    struct Case {
        const char* text;
        int32_t row, column;
    };
    // Columns are bijective base 26: Z = 26, AA = 27, AZ = 52, XFD = 16384 (the last column).
    for (const Case& c : {Case{"A1", 0, 0}, Case{"B12", 11, 1}, Case{"Z3", 2, 25}, Case{"AA1", 0, 26},
                          Case{"AZ10", 9, 51}, Case{"BA1", 0, 52}, Case{"xfd1048576", 1048575, 16383}}) {
        // Neither -1 is a valid index, so a parse that reports success without storing both fails
        // below.
        int32_t row = -1, column = -1;
        ASSERT_TRUE(ParseCellReference(c.text, row, column)) << c.text;
        EXPECT_EQ(row, c.row) << c.text;
        EXPECT_EQ(column, c.column) << c.text;
        if (c.text[0] != 'x') {
            EXPECT_EQ(CellReference(row, column), c.text);
        }
    }
}

TEST(CellReference, RefusesWhatIsNoCell) {
    int32_t row = 0, column = 0;
    // XFE1 and A1048577 lie one past the last column and row.
    for (const char* text : {"", "A", "12", "A0", "1A", "A1B", "XFE1", "A1048577", "A-1", "$A$1"})
        EXPECT_FALSE(ParseCellReference(text, row, column)) << text;
}
