// Cramer numerators sharing the elimination prefix give exactly Determinant10 of the matrix with the
// column replaced, including matrices whose pivots need repair and a right-hand side that makes the
// replaced matrix singular.
#include "QZ_fMRIProcessing.h"
#include "preprocessing/cramer_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

double Replaced(int n, const double* a, int j, const double* b) {
    double m[100];
    std::copy(a, a + 100, m);
    for (int r = 0; r < n; ++r) m[r * 10 + j] = b[r];
    return QZ_fMRIProcessing::Determinant10(n, m);
}

bool SameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST(SharedPrefixCramer, NumeratorsEqualTheFullDeterminantsBitForBit) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> small(-2, 2);
    std::normal_distribution<double> normal(0.0, 1.0);
    int checked = 0, differing = 0, repaired = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const int n = 1 + trial % 10;
        const int kind = trial % 3;  // small integers (zero pivots, repairs), sparse normals, dense normals
        double a[100] = {}, b[10] = {};
        auto draw = [&]() {
            if (kind == 0) return static_cast<double>(small(rng));
            if (kind == 1) return small(rng) == 0 ? 0.0 : normal(rng);
            return normal(rng) * 100.0;
        };
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) a[r * 10 + c] = draw();
            b[r] = draw();
        }
        const SharedPrefixCramer cramer(n, a);
        if (QZ_fMRIProcessing::Determinant10(n, a) == 0.0) continue;
        ASSERT_TRUE(cramer.Usable());
        repaired += a[0] == 0.0 ? 1 : 0;
        for (int j = 0; j < n; ++j) {
            ++checked;
            differing += SameBits(cramer.ReplacedDeterminant(j, b), Replaced(n, a, j, b)) ? 0 : 1;
        }
    }
    EXPECT_GT(checked, 50000);
    EXPECT_GT(repaired, 100);  // first pivots of 0 repaired by a lower row
    EXPECT_EQ(differing, 0);
}

TEST(SharedPrefixCramer, HandWorkedSystem) {
    // [[2, 1], [1, 3]] x = [3, 5]: det 5, numerators 3*3 - 1*5 = 4 and 2*5 - 1*3 = 7.
    double a[100] = {};
    a[0] = 2; a[1] = 1; a[10] = 1; a[11] = 3;
    const double b[2] = {3, 5};
    const SharedPrefixCramer cramer(2, a);
    ASSERT_TRUE(cramer.Usable());
    EXPECT_DOUBLE_EQ(cramer.ReplacedDeterminant(0, b), 4.0);
    EXPECT_DOUBLE_EQ(cramer.ReplacedDeterminant(1, b), 7.0);
    // A zero first column leaves the first pivot 0 after the repair: not usable.
    double singular[100] = {};
    singular[1] = 1; singular[11] = 2;
    EXPECT_FALSE(SharedPrefixCramer(2, singular).Usable());
}

}  // namespace
