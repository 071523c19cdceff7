// Which columns of a design carry something beyond the others, decided on its normal matrix: hand-
// made designs of 50 rows whose columns left out are known (zero, constant beside the constant, a
// copy, a copy scaled by 1 + 1e-12, a sum of two others) and ones nearly but not wholly dependent
// (kept); the count kept is numpy's matrix_rank of the design with its columns scaled to unit norm.
#include "frame/independent_columns.h"
#include "support/python_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kDesignRows = 50;

struct DesignCase {
    const char* what;
    // Column c's value at row t; the constant is column 0.
    std::vector<std::function<double(int)>> columns;
    std::vector<int> leftOut;
};

double Wave(int t) { return std::sin(0.3 * t) + 0.1 * t; }
double Other(int t) { return std::cos(0.7 * t); }
double Alternating(int t) { return t % 2 == 0 ? 1.0 : -1.0; }

}  // namespace

TEST(IndependentColumns, ColumnsThatCarryNothingAreLeftOutAsNumpysRankSays) {
    const auto one = [](int) { return 1.0; };
    const std::vector<DesignCase> cases = {
        {"independent", {one, Wave, Other}, {}},
        {"a zero column", {one, [](int) { return 0.0; }, Wave}, {1}},
        {"a constant beside the constant", {one, Wave, [](int) { return 0.1; }}, {2}},
        {"a copy", {one, Wave, Other, Wave}, {3}},
        {"a copy scaled by 1 + 1e-12", {one, Wave, [](int t) { return Wave(t) * (1.0 + 1e-12); }}, {2}},
        {"a sum of two others", {one, Wave, Other, [](int t) { return 2.0 * Wave(t) - 3.0 * Other(t) + 5.0; }}, {3}},
        {"a large column beside a copy of a small one",
         {one, [](int t) { return 1e6 * Other(t); }, [](int t) { return 1e-6 * Wave(t); },
          [](int t) { return 1e-6 * Wave(t); }},
         {3}},
        {"nearly a copy, 1e-4 apart", {one, Wave, [](int t) { return Wave(t) + 1e-4 * Alternating(t); }}, {}},
        {"nearly the constant, 1e-5 apart", {one, [](int t) { return 7.0 + 1e-5 * Other(t); }}, {}},
    };
    for (const DesignCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = static_cast<int>(c.columns.size());
        std::vector<double> design;  // row-major, for numpy
        for (int t = 0; t < kDesignRows; ++t)
            for (int j = 0; j < n; ++j) design.push_back(c.columns[static_cast<size_t>(j)](t));
        std::vector<double> normal(static_cast<size_t>(n) * n, 0.0);
        for (int t = 0; t < kDesignRows; ++t)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    normal[static_cast<size_t>(i) * n + j] += design[static_cast<size_t>(t * n + i)] *
                                                              design[static_cast<size_t>(t * n + j)];
        const IndependentColumns columns = IndependentColumnsOf(n, normal.data(), n, kDesignRows);
        std::vector<int> leftOut;
        for (int j = 0; j < n; ++j)
            if (!columns.Kept(j)) leftOut.push_back(j);
        EXPECT_EQ(leftOut, c.leftOut);
        EXPECT_EQ(columns.KeptCount(), n - static_cast<int>(c.leftOut.size()));
        const std::vector<double> rank = RunPythonReference(
            "import sys, numpy as np\n"
            "X = np.fromfile(sys.argv[1]).reshape(" + std::to_string(kDesignRows) + ", " + std::to_string(n) + ")\n"
            "norms = np.linalg.norm(X, axis=0); norms[norms == 0] = 1\n"
            "np.array([np.linalg.matrix_rank(X / norms)], dtype=float).tofile(sys.argv[2])\n",
            design);
        ASSERT_EQ(rank.size(), 1u);
        EXPECT_EQ(columns.KeptCount(), static_cast<int>(rank[0]));
    }
}

// A normal matrix with an entry beyond double precision keeps every column: the fit reports it.
TEST(IndependentColumns, AMatrixBeyondDoubleKeepsEveryColumn) {
    const double inf = HUGE_VAL;
    const double normal[9] = {3, 1e308, 0, 1e308, inf, 0, 0, 0, 0};
    const IndependentColumns columns = IndependentColumnsOf(3, normal, 3, 3);
    EXPECT_TRUE(columns.Full());
    EXPECT_EQ(columns.KeptCount(), 3);
}

// The system of the columns kept, and their coefficients spread back with 0 for the others.
TEST(IndependentColumns, TheKeptSystemAndTheSpreadCoefficients) {
    const double normal[9] = {50, 0, 50, 0, 8, 0, 50, 0, 50};  // column 2 a copy of column 0
    const double b[3] = {10, 20, 10};
    const IndependentColumns columns = IndependentColumnsOf(3, normal, 3, 50);
    ASSERT_EQ(columns.KeptCount(), 2);
    double reduced[4], reducedB[2];
    KeptSystem(columns, normal, 3, b, reduced, 2, reducedB);
    EXPECT_EQ(std::vector<double>(reduced, reduced + 4), (std::vector<double>{50, 0, 0, 8}));
    EXPECT_EQ(std::vector<double>(reducedB, reducedB + 2), (std::vector<double>{10, 20}));
    const double solved[2] = {0.2, 2.5};
    double x[3] = {-1, -1, -1};
    SpreadKeptCoefficients(columns, solved, x);
    EXPECT_EQ(std::vector<double>(x, x + 3), (std::vector<double>{0.2, 2.5, 0.0}));
}
