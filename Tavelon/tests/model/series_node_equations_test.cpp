// The node equations fitted on the time series against numpy (lstsq of the step change on
// [1, x_j, -z_k] and numpy.fft.fft of the zero-padded residual, node_equation_reference.txt), the
// unfitted voxel type and the refusals.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "node_equation_fixture.h"
#include "velmoran_common/message_sink.h"

using namespace model_test;

namespace {

// ObtainDCMREGPar is run on the fixture image and its records are compared with stored reference
// numbers: the constant, the coefficients and 256 bins of input spectrum per region. A second test
// calls it twice on one object, to see what an integer image leaves of the float fit before it.
// The last test probes the limits of series length and region index, where a null result must come
// with one message.
TEST(FrequencyModel, SeriesRegressionEqualsNumpyLstsqAndItsResidualSpectrum) {
    const NodeEquationReference reference = ReadNodeEquationReference();
    RegionImage image = NodeEquationImage();
    std::vector<DCMIOBAENCODEPAR> lists = NodeEquationLists();
    QZ_fMRIProcessing q;
    DCMREGPAR* records = q.ObtainDCMREGPar(kEquationRegions, image.tables.data(), image.image.get(), lists.data());
    ASSERT_NE(records, nullptr);
    for (int i = 0; i < kEquationRegions; ++i) {
        SCOPED_TRACE(i);
        const std::vector<double>& expected = reference.series.at(i);
        // The reference row holds the constant, then the coefficients of list 0, then those of
        // list 1, so x is filled in that order.
        std::vector<double> x{records[i].fConstant};
        for (int list = 0; list < 2; ++list)
            for (int k = 0; k < lists[i].nCount[list]; ++k) x.push_back(records[i].fCoef[list][k]);
        ASSERT_EQ(x.size(), expected.size());
        for (size_t c = 0; c < x.size(); ++c) EXPECT_NEAR(x[c], expected[c], 1e-5 * std::max(1.0, std::fabs(expected[c]))) << c;
        double largest = 0.0;
        // The spectrum tolerance is scaled by the region's largest reference bin, because a bound
        // relative to a bin near 0 would reject plain rounding error.
        for (int k = 0; k < 256; ++k) {
            const auto& bin = reference.input.at({i, k});
            largest = std::max(largest, std::hypot(bin.first, bin.second));
        }
        for (int k = 0; k < 256; ++k) {
            const auto& bin = reference.input.at({i, k});
            EXPECT_NEAR(records[i].dbInputRe[k], bin.first, 1e-5 * largest) << k;
            EXPECT_NEAR(records[i].dbInputIm[k], bin.second, 1e-5 * largest) << k;
        }
    }
    EXPECT_FALSE(q.pSignalRe);  // the FFT arrays are released
}

TEST(FrequencyModel, SeriesRegressionOfAnIntegerSeriesOnlyClearsTheCoefficients) {
    RegionImage image = NodeEquationImage();
    std::vector<DCMIOBAENCODEPAR> lists = NodeEquationLists();
    QZ_fMRIProcessing q;
    ASSERT_NE(q.ObtainDCMREGPar(kEquationRegions, image.tables.data(), image.image.get(), lists.data()), nullptr);
    // Only the type code changes, and the same q is used again: without the nonzero values of the
    // float fit above, the checks below could not tell a cleared field from an untouched one.
    image.image->datatype = DT_INT16_CODE;
    DCMREGPAR* records = q.ObtainDCMREGPar(kEquationRegions, image.tables.data(), image.image.get(), lists.data());
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records[3].fCoef[0][0], 0.0f);
    EXPECT_EQ(records[3].fCoef[1][1], 0.0f);
    EXPECT_NE(records[3].fConstant, 0.0f);  // b0 and the input spectrum are not rewritten
}

TEST(FrequencyModel, SeriesRegressionRefusesLongSeriesAndForeignIndexes) {
    struct Refusal { const char* what; int volumes; int index; };
    // 514 volumes make 513 steps, one more than the 512 accepted below, and one volume makes none.
    // The third row has an ordinary length, so its index is what must be refused.
    for (const Refusal& c : std::vector<Refusal>{{"514 volumes", 514, 1}, {"one volume", 1, 1}, {"index n", 40, 10}}) {
        SCOPED_TRACE(c.what);
        RegionImage image = MakeRegionImage(kEquationRegions, 1, c.volumes, [](int r, int, int t) { return float(r + t); });
        std::vector<DCMIOBAENCODEPAR> lists = NodeEquationLists();
        lists[0].nIndex[0][0] = c.index;
        RecordingSink sink;
        QZ_fMRIProcessing q;
        q.SetMessageSink(&sink);
        EXPECT_EQ(q.ObtainDCMREGPar(kEquationRegions, image.tables.data(), image.image.get(), lists.data()), nullptr);
        EXPECT_EQ(sink.messages.size(), 1u);
    }
    // 513 volumes still fit: 512 steps.
    RegionImage image = MakeRegionImage(kEquationRegions, 1, 513, [](int r, int, int t) { return float((r * t) % 7); });
    std::vector<DCMIOBAENCODEPAR> lists = NodeEquationLists();
    QZ_fMRIProcessing q;
    EXPECT_NE(q.ObtainDCMREGPar(kEquationRegions, image.tables.data(), image.image.get(), lists.data()), nullptr);
}

}  // namespace
