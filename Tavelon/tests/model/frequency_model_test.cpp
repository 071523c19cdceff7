// Region spectra against numpy.fft.fft of the padded float32 region means
// (testdata/model/spectra_reference.txt, made by make_spectra_reference.py), the constant region's
// bin 0, the table's growth and the refusals.

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "model_fixture.h"
#include "velmoran_common/message_sink.h"

using namespace model_test;

namespace {

// The reference image's voxel value (exact in float32), as the fixture's script writes it.
float ReferenceValue(int r, int v, int t) { return 100.0f + 10.0f * r + ((7 * t + 3 * v + 5 * r) % 17) / 4.0f; }

using Bin = std::tuple<int, int, int>;  // T, region, bin
// Reads rows of T, region, bin, real and imaginary part until an extraction fails. A file that
// cannot be opened gives an empty map instead of an error, and a repeated key replaces the earlier
// row, so the caller's check of the size catches both.
std::map<Bin, std::pair<double, double>> ReadSpectra() {
    std::ifstream in(std::string(VELMORAN_SOURCE_DIR) + "/testdata/model/spectra_reference.txt");
    std::map<Bin, std::pair<double, double>> bins;
    int T, r, k;
    double re, im;
    while (in >> T >> r >> k >> re >> im) bins[{T, r, k}] = {re, im};
    return bins;
}

TEST(FrequencyModel, RegionSpectraEqualNumpyFftOfPaddedMeans) {
    const auto reference = ReadSpectra();
    // 2 series lengths * 2 regions * 512 bins = 2048 rows. With a row missing, reference.at()
    // below would throw instead of reporting a bin.
    ASSERT_EQ(reference.size(), 2048u);
    // 40 volumes leave 472 of the 512 samples to padding, 512 volumes leave none.
    for (int T : {40, 512}) {
        SCOPED_TRACE("T = " + std::to_string(T));
        RegionImage image = MakeRegionImage(2, 4, T, ReferenceValue, 7.0f);
        QZ_fMRIProcessing q;
        COMPLEX* spectra = q.AALValFreqDomain(image.image.get(), image.tables.data(), T, 2);
        ASSERT_NE(spectra, nullptr);
        // Rounding errors of a transform grow with its largest terms, so a bin near zero cannot be
        // held to a relative tolerance of its own. Each bin is compared within 1e-9 of the largest
        // magnitude for the same T.
        double largest = 0.0;
        for (const auto& [key, value] : reference)
            if (std::get<0>(key) == T) largest = std::max(largest, std::hypot(value.first, value.second));
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 512; ++k) {
                const auto& expected = reference.at({T, r, k});
                EXPECT_NEAR(spectra[r].pstSpectrum[k].dbRe, expected.first, 1e-9 * largest) << r << " " << k;
                EXPECT_NEAR(spectra[r].pstSpectrum[k].dbIm, expected.second, 1e-9 * largest) << r << " " << k;
            }
        // The FFT arrays are gone afterwards.
        EXPECT_FALSE(q.pSignalRe);
        EXPECT_FALSE(q.pFFTRe);
    }
}

// The series has only 30 volumes, yet bin 0 is expected at 512 times the value and the other bins
// at zero, so the padding has to continue the constant. Padding with zeros would give 30 times the
// value and leave energy in other bins.
TEST(FrequencyModel, ConstantRegionGives512TimesItsValueInBinZero) {
    for (int32_t type : {DT_FLOAT32_CODE, DT_INT16_CODE}) {
        SCOPED_TRACE(type);
        const int T = 30;
        RegionImage image = MakeRegionImage(1, 5, T, [](int, int, int) { return 0.0f; });
        image.image->datatype = type;
        image.image->nbyper = type == DT_INT16_CODE ? 2 : 4;
        for (int64_t i = 0; i < image.image->nvox; ++i) {
            if (type == DT_INT16_CODE) static_cast<int16_t*>(image.image->data)[i] = 300;
            else image.Data()[i] = 300.0f;
        }
        QZ_fMRIProcessing q;
        COMPLEX* spectra = q.AALValFreqDomain(image.image.get(), image.tables.data(), T, 1);
        ASSERT_NE(spectra, nullptr);
        // 1500 / 5.0000001 is about 299.999994; floats near 300 are about 3e-5 apart, so the cast
        // gives 300 and bin 0 is expected at 512 * 300 = 153600.
        const double c = static_cast<float>(5 * 300.0 / (5 + 1e-7));
        EXPECT_NEAR(spectra[0].pstSpectrum[0].dbRe, 512.0 * c, 1e-9 * 512 * c);
        for (int k = 1; k < 512; ++k) EXPECT_NEAR(std::hypot(spectra[0].pstSpectrum[k].dbRe, spectra[0].pstSpectrum[k].dbIm), 0.0, 1e-6) << k;
    }
}

TEST(FrequencyModel, SpectrumTableGrowsForMoreRegionsAndKeepsItsSpectra) {
    RegionImage image = MakeRegionImage(3, 2, 8, [](int r, int, int) { return 1.0f + r; });
    QZ_fMRIProcessing q;
    ASSERT_NE(q.AALValFreqDomain(image.image.get(), image.tables.data(), 8, 2), nullptr);
    EXPECT_EQ(q.nBASpectraElements, 2);
    ASSERT_NE(q.AALValFreqDomain(image.image.get(), image.tables.data(), 8, 3), nullptr);
    EXPECT_EQ(q.nBASpectraElements, 3);
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(q.pBASpectra[r].pstSpectrum[0].dbRe, 512.0 * (1.0 + r), 1e-3) << r;
    // A smaller call reuses the larger table.
    ASSERT_NE(q.AALValFreqDomain(image.image.get(), image.tables.data(), 8, 1), nullptr);
    // The count is the size of the table, not the number of regions in the last call.
    EXPECT_EQ(q.nBASpectraElements, 3);
}

TEST(FrequencyModel, UnreadableVoxelTypeLeavesTheSpectraAsTheyWere) {
    RegionImage image = MakeRegionImage(1, 2, 4, [](int, int, int) { return 2.0f; });
    QZ_fMRIProcessing q;
    ASSERT_NE(q.AALValFreqDomain(image.image.get(), image.tables.data(), 4, 1), nullptr);
    image.image->datatype = 64;  // double
    // The call still returns the table, so the pointer does not tell a caller that the voxels were
    // not read. Bin 0 keeps 512 * 2 = 1024 from the first call.
    ASSERT_NE(q.AALValFreqDomain(image.image.get(), image.tables.data(), 4, 1), nullptr);
    EXPECT_NEAR(q.pBASpectra[0].pstSpectrum[0].dbRe, 1024.0, 1e-3);
}

TEST(FrequencyModel, SeriesLongerThanTheTransformOrTheImageIsRefused) {
    RecordingSink sink;
    struct Case { int imageTimes, T; bool accepted; };
    // The rows sit at the limits: 513 exceeds the transform's 512 samples, 21 exceeds the image's
    // 20 volumes, and 0 leaves no series.
    for (const Case& c : std::vector<Case>{{513, 513, false}, {20, 21, false}, {20, 0, false}, {512, 512, true}, {20, 20, true}}) {
        SCOPED_TRACE(std::to_string(c.imageTimes) + " " + std::to_string(c.T));
        RegionImage image = MakeRegionImage(1, 1, c.imageTimes, [](int, int, int) { return 1.0f; });
        QZ_fMRIProcessing q;
        q.SetMessageSink(&sink);
        // The sink is shared by the cases, so it is emptied to make the count below belong to this
        // one.
        sink.messages.clear();
        COMPLEX* spectra = q.AALValFreqDomain(image.image.get(), image.tables.data(), c.T, 1);
        EXPECT_EQ(spectra != nullptr, c.accepted);
        EXPECT_EQ(sink.messages.size(), c.accepted ? 0u : 1u);
    }
}

}  // namespace
