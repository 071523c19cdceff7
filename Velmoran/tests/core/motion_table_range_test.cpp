// Whether a regression can compute with a motion table in its precision, on hand-worked tables: a
// column whose squares sum beyond double (1e154 squared is 1e308, below the largest double 1.8e308;
// two of them are not), a column of one value (the fit leaves it out), and the principal components' spreads, held as floats
// (largest 3.4e38): over three rows of (v, 0, 0) the spread is sqrt(3 v^2 - v^2) = 1.41 v.

#include "core/MotionTableRange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three rows of a clean table with `value` at (row, column), both from 1.
std::vector<MOTIONPAR> TableWith(int row, int column, double value) {
    std::vector<MOTIONPAR> table(3);
    for (int t = 0; t < 3; ++t)
        for (int c = 0; c < 6; ++c) table[t].dbValue[c] = 0.1 * (t + 1) + 0.01 * c;
    if (row > 0) table[row - 1].dbValue[column - 1] = value;
    return table;
}

}  // namespace

TEST(MotionTableRange, LeastSquaresRefuseAColumnBeyondDoubleNamingItAndTakeAColumnOfOneValue) {
    const std::string tooLarge = ", too large for the regression to compute in double precision";
    std::vector<MOTIONPAR> twoHalves = TableWith(1, 2, 1e154);
    twoHalves[2].dbValue[1] = -1e154;
    std::vector<MOTIONPAR> constant = TableWith(0, 0, 0.0);
    for (MOTIONPAR& row : constant) row.dbValue[2] = 0.5;
    std::vector<MOTIONPAR> hugeConstant = TableWith(0, 0, 0.0);
    for (MOTIONPAR& row : hugeConstant) row.dbValue[4] = 1e200;
    const struct {
        const char* what;
        std::vector<MOTIONPAR> table;
        std::string problem;
    } cases[] = {
        {"clean", TableWith(0, 0, 0.0), ""},
        {"1e308", TableWith(2, 1, 1e308), "rp_a.txt row 2 holds 1e+308 in column 1" + tooLarge},
        {"-1e200", TableWith(3, 6, -1e200), "rp_a.txt row 3 holds -1e+200 in column 6" + tooLarge},
        {"1e154 alone", TableWith(1, 2, 1e154), ""},
        {"1e154 twice", twoHalves, "rp_a.txt row 1 holds 1e+154 in column 2" + tooLarge},
        {"1e100", TableWith(2, 4, 1e100), ""},
        {"0.5 in every row", constant, ""},
        {"1e200 in every row", hugeConstant, "rp_a.txt row 1 holds 1e+200 in column 5" + tooLarge},
    };
    for (const auto& c : cases) EXPECT_EQ(c.problem, LeastSquaresMotionProblem("/s/Sub1/rp_a.txt", c.table)) << c.what;
}

TEST(MotionTableRange, PrincipalComponentsRefuseASpreadBeyondSinglePrecisionNamingTheRow) {
    const auto rows = [](double first, int column) {
        std::vector<MOTIONPAR> table(3);
        table[0].dbValue[column] = first;
        return table;
    };
    const std::string beyond = ", too large for the principal-component regression to compute in single precision";
    const struct {
        const char* what;
        std::vector<MOTIONPAR> table;
        std::string problem;
    } cases[] = {
        {"2e38: spread 2.83e38", rows(2e38, 0), ""},
        {"3e38: spread 4.24e38", rows(3e38, 0),
         "rp_W.txt row 1 holds 3e+38 as the sum of its absolute translations" + beyond},
        {"1e100", rows(1e100, 1), "rp_W.txt row 1 holds 1e+100 as the sum of its absolute rotations" + beyond},
        {"1e308", rows(1e308, 1), "rp_W.txt row 1 holds 1e+308 as the sum of its absolute rotations" + beyond},
        {"1e308 in a column it does not take", rows(1e308, 4), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.problem, CorrelationMotionProblem("rp_W.txt", c.table)) << c.what;
}
