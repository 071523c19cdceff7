/*
 * Checks the t table that TTAbleInitialize fills, first against values written out here and then,
 * entry by entry, against quantiles computed by SciPy. The table has 50 rows of 9 upper-tail
 * probabilities, from 0.25 down to 0.0005; its last row holds the normal distribution. The table
 * is read only after TTAbleInitialize has run.
 */
#include "QZ_fMRIProcessing.h"
#include "support/python_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

TEST(TTable, PrintedValues) {
    auto q = std::make_unique<QZ_fMRIProcessing>();
    q->TTAbleInitialize();
    const TTABLEPAR& table = q->stTTable;
    // Up to 40 degrees of freedom the row is the degrees minus one: row 33 is 34 degrees, and
    // column 2 is p 0.05.
    EXPECT_EQ(table.fT[33][2], 1.691f);
    EXPECT_EQ(table.fT[4][3], 2.571f);
    EXPECT_EQ(table.fT[42][8], 3.436f);  // 70 degrees of freedom, p 0.0005, as printed
    const float row0[9] = {1.000f, 3.078f, 6.314f, 12.706f, 31.821f, 63.657f, 127.321f, 318.309f, 636.619f};
    const float row39[9] = {0.681f, 1.303f, 1.684f, 2.021f, 2.423f, 2.704f, 2.971f, 3.307f, 3.551f};
    const float row49[9] = {0.6745f, 1.2816f, 1.6449f, 1.9600f, 2.3263f, 2.5758f, 2.8070f, 3.0902f, 3.2905f};
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(table.fT[0][c], row0[c]);
        EXPECT_EQ(table.fT[39][c], row39[c]);
        EXPECT_EQ(table.fT[49][c], row49[c]);
    }
    EXPECT_EQ(table.nDF[0], 1);
    EXPECT_EQ(table.nDF[39], 40);
    // From here the degrees jump, so the row must be looked up: row 40 is 50, row 42 is 70.
    EXPECT_EQ(table.nDF[40], 50);
    EXPECT_EQ(table.nDF[48], 1000);
    EXPECT_EQ(table.fP[8], 0.0005f);
}

TEST(TTable, EveryEntryIsTheRoundedStudentQuantile) {
    auto q = std::make_unique<QZ_fMRIProcessing>();
    q->TTAbleInitialize();
    const std::string script =
        "import sys, numpy as np\n"
        "from scipy import stats\n"
        "p = [0.25, 0.1, 0.05, 0.025, 0.01, 0.005, 0.0025, 0.001, 0.0005]\n"
        "df = list(range(1, 41)) + [50, 60, 70, 80, 90, 100, 200, 500, 1000]\n"
        "out = [stats.t.ppf(1 - a, d) for d in df for a in p] + [stats.norm.ppf(1 - a) for a in p]\n"
        "np.array(out, dtype=np.float64).tofile(sys.argv[2])\n";
    const std::vector<double> reference = RunPythonReference(script, {0.0});
    // 49 rows of degrees plus the normal row, times 9; the loop below indexes the reference as r *
    // 9 + c.
    ASSERT_EQ(reference.size(), 450u);
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 9; ++c) {
            // Three decimals (four in the normal row); the printed 70-df entry is one unit off.
            const double tolerance = (r == 42 && c == 8) ? 0.0015 : 0.0005 + 1e-6;
            EXPECT_NEAR(q->stTTable.fT[r][c], reference[r * 9 + c], tolerance) << r << "," << c;
        }
}
