/*
 * Checks the determinant routines of QZ_fMRIProcessing, and the pivot scaling that goes with them,
 * on matrices worked by hand and on random ones compared with numpy. Matrices are row-major; most
 * routines expect rows packed n apart, while Determinant10 expects them 10 apart whatever n is.
 * Exact comparison is used where the arithmetic involves only small integers, and a tolerance
 * elsewhere.
 */
#include "QZ_fMRIProcessing.h"
#include "support/python_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using Q = QZ_fMRIProcessing;

// Adding a lower row leaves the determinant unchanged, so no sign has to be tracked: rows (0,1)
// and (1,0) become (1,1) and (1,0), elimination leaves pivots 1 and -1, and the product is -1.
TEST(Determinants, ZeroPivotIsRepairedByAddingALowerRow) {
    const double swap[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(Q::Determinant4(4, swap), -1.0);
    const double swapPacked[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(Q::DeterminantPacked(3, swapPacked), -1.0);
    EXPECT_EQ(Q::Determinant(3, swapPacked), -1.0);
}

// No lower row can supply a pivot for column 0, so the result must be a plain 0 and not a NaN from
// dividing by it.
TEST(Determinants, ZeroFirstColumnGivesExactlyZero) {
    const double m[9] = {0, 1, 2, 0, 3, 4, 0, 5, 7};
    EXPECT_EQ(Q::Determinant3(3, m), 0.0);
    EXPECT_EQ(Q::Determinant(3, m), 0.0);
}

TEST(Determinants, FixedStrideReadsOnlyTheLeadingBlock) {
    // A 10-wide array whose leading 4x4 block is [[2,1,0,0],[1,3,1,0],[0,1,4,1],[0,0,1,5]]
    // (determinant 2*(3*19-5) - 1*(1*19) = 85); every other entry is noise that must not matter.
    double m[100];
    for (int i = 0; i < 100; ++i) m[i] = 1000.0 + i;
    const double block[16] = {2, 1, 0, 0, 1, 3, 1, 0, 0, 1, 4, 1, 0, 0, 1, 5};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r * 10 + c] = block[r * 4 + c];
    EXPECT_NEAR(Q::Determinant10(4, m), 85.0, 1e-12);
    EXPECT_NEAR(Q::Determinant4(4, block), 85.0, 1e-12);
}

TEST(Determinants, AgreeWithNumpyOnRandomMatrices) {
    std::mt19937 rng(7);
    std::normal_distribution<double> normal;
    std::vector<double> input;
    const int sizes[] = {3, 4, 5, 7, 10};
    for (int n : sizes)
        for (int i = 0; i < n * n; ++i) input.push_back(normal(rng));
    // The size list in the script repeats sizes above and must change with it, because both sides
    // walk the same unseparated run of numbers.
    const std::string script =
        "import sys, numpy as np\n"
        "x = np.fromfile(sys.argv[1]); out = []; p = 0\n"
        "for n in (3, 4, 5, 7, 10):\n"
        "    out.append(np.linalg.det(x[p:p + n * n].reshape(n, n))); p += n * n\n"
        "np.array(out).tofile(sys.argv[2])\n";
    const std::vector<double> reference = RunPythonReference(script, input);
    ASSERT_EQ(reference.size(), 5u);
    size_t p = 0;
    for (int s = 0; s < 5; ++s) {
        const int n = sizes[s];
        const double* m = input.data() + p;
        // The fixed-stride routine of the matching width.
        double padded[100] = {};
        // Moves the packed rows 10 apart for Determinant10; at n = 10 both layouts coincide.
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) padded[r * 10 + c] = m[r * n + c];
        const double tolerance = 1e-9 * std::max(1.0, std::fabs(reference[s]));
        EXPECT_NEAR(Q::Determinant(n, m), reference[s], tolerance) << n;
        EXPECT_NEAR(Q::DeterminantPacked(n, m), reference[s], tolerance) << n;
        EXPECT_NEAR(Q::Determinant10(n, padded), reference[s], tolerance) << n;
        if (n == 3) {
            EXPECT_NEAR(Q::Determinant3(3, m), reference[s], tolerance);
        }
        if (n == 4) {
            EXPECT_NEAR(Q::Determinant4(4, m), reference[s], tolerance);
        }
        if (n == 5) {
            EXPECT_NEAR(Q::Determinant5(5, m), reference[s], tolerance);
        }
        if (n == 7) {
            EXPECT_NEAR(Q::Determinant7(7, m), reference[s], tolerance);
        }
        // The matrices start at offsets 0, 9, 25, 50 and 99.
        p += static_cast<size_t>(n) * n;
    }
}

TEST(Determinants, MedianPivotMagnitudeCases) {
    struct Case {
        int n;
        std::vector<double> matrix;
        double median;
    };
    // An even count averages the middle two pivots, (2 + 3) / 2 = 2.5. An all-zero matrix yields
    // 0.001 and an empty one 1.0, so the scale is never 0 in these cases.
    const Case cases[] = {
        {3, {1, 0, 0, 0, 2, 0, 0, 0, 3}, 2.0},
        {4, {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4}, 2.5},
        {3, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.001},
        {0, {0}, 1.0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a routine that leaves it unwritten fails.
        double scale = -1.0;
        EXPECT_EQ(Q::MedianPivotMagnitude(c.n, c.matrix.data(), &scale), 1);
        EXPECT_DOUBLE_EQ(scale, c.median) << c.n;
    }
}

TEST(Determinants, ScaledAndSmallCases) {
    const double d[4] = {2, 0, 0, 8};
    // The expected value divides 2 * 8 by scale + 1e-10 once per row; the comparison is tight
    // enough to notice if the 1e-10 were dropped.
    EXPECT_DOUBLE_EQ(Q::ScaledDeterminant(2, d, 1.0), 16.0 / ((1.0 + 1e-10) * (1.0 + 1e-10)));
    // A matrix of size 0 has the empty product, 1.
    EXPECT_EQ(Q::DeterminantPacked(0, d), 1.0);
    const double m[4] = {3, 5, 2, 7};
    // The size argument has no effect here: 99 is passed with a 2 x 2 matrix, and 3 * 7 - 5 * 2 =
    // 11 is still expected.
    EXPECT_EQ(Q::Determinant2(99, m), 11.0);
}
