// The model's regressions with an input that carries nothing beyond the others: region 2 listed as
// a synchronous and as an asynchronous input of region 0 (the regressors m2 and -m2). The fit is
// numpy's lstsq of the whole design: the coefficient of region 1 and the combined effect of region 2
// (c2 - d2, which lstsq determines although c2 and d2 alone are not) are lstsq's, and the input
// left out gets 0, not rounding noise.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "model_fixture.h"
#include "support/python_reference.h"

using namespace model_test;

namespace {

constexpr int kRepeatedRegions = 4, kRepeatedVoxels = 5, kRepeatedNt = 60;

// Regions 1..3 independent noise, region 0 one volume later 0.6 m1 - 0.5 m2 + a little noise.
RegionImage RepeatedSeries() {
    WindowsRandom random(23);
    std::vector<std::vector<double>> m(kRepeatedRegions, std::vector<double>(kRepeatedNt));
    for (int t = 0; t < kRepeatedNt; ++t)
        for (int r = 1; r < kRepeatedRegions; ++r) m[r][t] = Normal(random);
    for (int t = 1; t < kRepeatedNt; ++t) m[0][t] = 0.6 * m[1][t - 1] - 0.5 * m[2][t - 1] + 0.2 * Normal(random);
    return MakeRegionImage(kRepeatedRegions, kRepeatedVoxels, kRepeatedNt, [&](int r, int v, int t) {
        return static_cast<float>(400.0 + 120.0 * (m[r][t] + 0.01 * (v - 2)));
    });
}

// The region means of the image as it is (region-major, kRepeatedNt each).
std::vector<double> RepeatedRegionMeans(RegionImage& s) {
    std::vector<double> means;
    const int nx = kRepeatedVoxels, ny = kRepeatedRegions + 1;
    for (int r = 0; r < kRepeatedRegions; ++r)
        for (int t = 0; t < kRepeatedNt; ++t) {
            double sum = 0.0;
            for (int v = 0; v < nx; ++v) sum += s.Data()[v + nx * r + nx * ny * t];
            means.push_back(sum / nx);
        }
    return means;
}

// lstsq of `target` (a numpy expression of m, the region means) on the constant, m1, m2 and -m2 at
// t = 0 .. nt - 2: [c1, c2 - d2].
std::vector<double> LstsqOfWholeDesign(const std::vector<double>& means, const std::string& target) {
    return RunPythonReference(
        "import sys, numpy as np\n"
        "m = np.fromfile(sys.argv[1]).reshape(" + std::to_string(kRepeatedRegions) + ", " + std::to_string(kRepeatedNt) + ")\n"
        "X = np.column_stack([np.ones(m.shape[1] - 1), m[1, :-1], m[2, :-1], -m[2, :-1]])\n"
        "b = np.linalg.lstsq(X, " + target + ", rcond=None)[0]\n"
        "np.array([b[1], b[2] - b[3]]).tofile(sys.argv[2])\n",
        means);
}

void ListRegionTwice(std::vector<DCMIOBAENCODEPAR>& lists) {
    lists[0].nCount[0] = 2;
    lists[0].nIndex[0][0] = 1;
    lists[0].nIndex[0][1] = 2;
    lists[0].nCount[1] = 1;
    lists[0].nIndex[1][0] = 2;
}

}  // namespace

// The time-domain regression: the series is shifted and scaled as a whole before the fit, which
// leaves the regressors' coefficients as they are on the series itself.
TEST(RepeatedInputs, TheTimeDomainRegressionIsLstsqOfTheWholeDesign) {
    RegionImage s = RepeatedSeries();
    const std::vector<double> reference = LstsqOfWholeDesign(RepeatedRegionMeans(s), "m[0, 1:]");
    ASSERT_EQ(reference.size(), 2u);
    std::vector<DCMIOBAENCODEPAR> lists(kRepeatedRegions);
    ListRegionTwice(lists);
    QZ_fMRIProcessing q;
    const MLREGPAR* model = q.ObtainMLREGParNew(kRepeatedRegions, s.tables.data(), s.image.get(), lists.data());
    ASSERT_NE(model, nullptr);
    EXPECT_NEAR(model[0].fCoef[0][0], reference[0], 1e-4 * std::fabs(reference[0]));
    EXPECT_NEAR(model[0].fCoef[0][1] - model[0].fCoef[1][0], reference[1], 1e-4 * std::fabs(reference[1]));
    EXPECT_EQ(model[0].fCoef[1][0], 0.0f);
}

// The node equations fitted on the time series: the step change of region 0 on the same design.
TEST(RepeatedInputs, TheSeriesNodeEquationsAreLstsqOfTheWholeDesign) {
    RegionImage s = RepeatedSeries();
    const std::vector<double> reference = LstsqOfWholeDesign(RepeatedRegionMeans(s), "m[0, 1:] - m[0, :-1]");
    ASSERT_EQ(reference.size(), 2u);
    std::vector<DCMIOBAENCODEPAR> lists(kRepeatedRegions);
    ListRegionTwice(lists);
    QZ_fMRIProcessing q;
    const DCMREGPAR* records = q.ObtainDCMREGPar(kRepeatedRegions, s.tables.data(), s.image.get(), lists.data());
    ASSERT_NE(records, nullptr);
    EXPECT_NEAR(records[0].fCoef[0][0], reference[0], 1e-4 * std::fabs(reference[0]));
    EXPECT_NEAR(records[0].fCoef[0][1] - records[0].fCoef[1][0], reference[1], 1e-4 * std::fabs(reference[1]));
    EXPECT_EQ(records[0].fCoef[1][0], 0.0f);
}
