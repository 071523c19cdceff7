// The frequency-domain node equations from the region spectra: the regression against numpy's solve of
// the same normal system (testdata/model/node_equation_reference.txt), the exact equations of
// NewDCMFDomainREGPar (one update advances each bin by e^(i w)), and the refusals.

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "node_equation_fixture.h"
#include "velmoran_common/message_sink.h"

using namespace model_test;

namespace {

// Both ways of getting node equations from region spectra are tested on the fixture image. The
// regression's records are flattened by Solution into constant, list 0, list 1, the order of the
// reference rows, and compared with them. The exact equations are tested by use:
// UpdateNodeSpectrum applies a region's record to the spectra held in the processing object, and
// the result must be the old spectrum turned by one step. The last test passes bad counts and
// indexes to both methods.
std::vector<double> Solution(const DCMREGPAR& record, const DCMIOBAENCODEPAR& lists) {
    std::vector<double> x{record.fConstant};
    for (int list = 0; list < 2; ++list)
        for (int k = 0; k < lists.nCount[list]; ++k) x.push_back(record.fCoef[list][k]);
    return x;
}

TEST(FrequencyModel, SpectralRegressionEqualsNumpySolveOfTheNormalSystem) {
    const NodeEquationReference reference = ReadNodeEquationReference();
    RegionImage image = NodeEquationImage();
    std::vector<DCMIOBAENCODEPAR> lists = NodeEquationLists();
    QZ_fMRIProcessing q;
    DCMREGPAR* records = q.ObtainDCMFDomainREGPar(kEquationRegions, image.tables.data(), image.image.get(), lists.data());
    ASSERT_NE(records, nullptr);
    for (int i = 0; i < kEquationRegions; ++i) {
        const std::vector<double>& expected = reference.spectral.at(i);
        const std::vector<double> x = Solution(records[i], lists[i]);
        ASSERT_EQ(x.size(), expected.size()) << i;
        // The bound is scaled by the region's largest expected value, so small coefficients are
        // held to the same absolute error as the large ones.
        double scale = 0.0;
        for (double e : expected) scale = std::max(scale, std::fabs(e));
        for (size_t c = 0; c < x.size(); ++c) EXPECT_NEAR(x[c], expected[c], 1e-5 * scale) << i << " " << c;
        // No input spectrum is written: a fresh record keeps zeros.
        EXPECT_EQ(records[i].dbInputRe[5], 0.0);
    }
}

TEST(FrequencyModel, ExactEquationsAdvanceEachBinByOneStep) {
    RegionImage image = NodeEquationImage();
    std::vector<DCMIOBAENCODEPAR> lists = NodeEquationLists();
    QZ_fMRIProcessing q;
    DCMREGPAR* records = q.NewDCMFDomainREGPar(kEquationRegions, image.tables.data(), image.image.get(), lists.data());
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(q.nBASpectraElements, 84);
    // S reads the object's live spectra, so the same call gives the old value before
    // UpdateNodeSpectrum and the new one after it.
    auto S = [&](int region, int bin) {
        const complex_double& c = q.pBASpectra[region].pstSpectrum[bin];
        return std::complex<double>(c.dbRe, c.dbIm);
    };
    double largest = 0.0;
    for (int r = 0; r < kEquationRegions; ++r) largest = std::max(largest, std::abs(S(r, 0)));
    for (int i = 0; i < kEquationRegions; ++i) {
        EXPECT_EQ(records[i].fConstant, 0.0f);
        // The coefficients must be the lists' own fValue bit for bit: this method takes them as
        // given and does not fit them.
        for (int list = 0; list < 2; ++list)
            for (int k = 0; k < lists[i].nCount[list]; ++k) EXPECT_EQ(records[i].fCoef[list][k], lists[i].fValue[list][k]);
        // One node update (UpdateNodeSpectrum) with the other regions unchanged, on a copy of region i.
        std::vector<complex_double> saved(q.pBASpectra[i].pstSpectrum, q.pBASpectra[i].pstSpectrum + 512);
        ASSERT_EQ(q.UpdateNodeSpectrum(lists.data(), q.pBASpectra, records, i), 1);
        for (int j = 0; j < 512; ++j) {
            const std::complex<double> before(saved[j].dbRe, saved[j].dbIm);
            // Bin j turns by j * 2 pi / 512. For example, bin 128 turns by a quarter circle, so a
            // + bi becomes -b + ai, while bin 0 keeps its value. Bins 256 to 511 must come out
            // unchanged.
            const std::complex<double> advanced = j < 256 ? std::polar(1.0, j * 6.2831852 / 512.0) * before : before;
            EXPECT_NEAR(S(i, j).real(), advanced.real(), 1e-9 * largest) << i << " " << j;
            EXPECT_NEAR(S(i, j).imag(), advanced.imag(), 1e-9 * largest) << i << " " << j;
        }
        // The update wrote into the object's spectra, so region i is put back; otherwise the next
        // region's update would take an already advanced region i as input.
        std::copy(saved.begin(), saved.end(), q.pBASpectra[i].pstSpectrum);
    }
}

TEST(FrequencyModel, SpectralEquationsRefuseMoreThan84RegionsAndForeignIndexes) {
    struct Refusal { const char* what; int n; int list; int entry; int index; int count; };
    for (const Refusal& c : std::vector<Refusal>{{"85 regions", 85, 0, 0, 1, 2},
                                                 {"index n", 10, 0, 1, 10, 2},
                                                 {"negative index", 10, 1, 0, -1, 1},
                                                 {"201 entries", 10, 1, 0, 3, 201}}) {
        SCOPED_TRACE(c.what);
        RegionImage image = NodeEquationImage();
        std::vector<DCMIOBAENCODEPAR> lists = NodeEquationLists();
        lists.resize(std::max(c.n, kEquationRegions));
        // The count is set along with the index so that the changed entry lies inside its list:
        // entry 1 of list 0 has count 2, entry 0 of list 1 has count 1. In the last row index 3 is
        // in range and the count of 201 is what must be refused.
        lists[0].nIndex[c.list][c.entry] = c.index;
        lists[0].nCount[c.list] = c.count;
        RecordingSink sink;
        QZ_fMRIProcessing q;
        q.SetMessageSink(&sink);
        EXPECT_EQ(q.ObtainDCMFDomainREGPar(c.n, image.tables.data(), image.image.get(), lists.data()), nullptr);
        EXPECT_EQ(q.NewDCMFDomainREGPar(c.n, image.tables.data(), image.image.get(), lists.data()), nullptr);
        EXPECT_EQ(sink.messages.size(), 2u);
        // Neither refusal may leave a record array behind in the object.
        EXPECT_FALSE(q.pDCMRegPar);
    }
}

}  // namespace
