// The frequency-domain model's inputs from the prepared data root: region spectra over the real AAL
// atlas WAAL.nii against numpy (testdata/model/atlas_spectra_reference.py reads the same file with
// nibabel), and the visual signal of the data root's stimulus bitmap.

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "missing_test_data.h"
#include "model_data_root.h"

using namespace model_test;

namespace {

constexpr int kRegions = 116;
constexpr int kTimes = 96;
constexpr int kConstantRegion = 1;
constexpr float kConstant = 250.0f;

// The series the reference script models: exact in float32.
float SeriesValue(int x, int y, int z, int t) {
    return 100.0f + static_cast<float>((7 * t + 3 * x + 5 * y + 11 * z) % 17) / 4.0f + static_cast<float>((x * y + z) % 23);
}

TEST(FrequencyModel, SpectraOverTheDataRootsAALAtlasEqualNumpyFftOfPaddedMeans) {
    std::string why;
    if (UsePreparedDataRoot(why).empty()) SKIP_FOR_MISSING_DATA(why);
    const char* waal = R"(D:\ZQV\NormTemplate\WAAL.nii)";
    ImagePtr labels = ReadDataRootImage(waal);
    ASSERT_NE(labels, nullptr);
    ASSERT_EQ(labels->datatype, DT_UINT8_CODE);
    const int nx = labels->nx, ny = labels->ny, nz = labels->nz;
    ASSERT_EQ(nx * ny * nz, 61 * 73 * 61);

    // The series on the atlas grid; the voxels of one region are constant.
    const int64_t volume = static_cast<int64_t>(nx) * ny * nz;
    std::vector<float> values(static_cast<size_t>(volume * kTimes));
    const auto* label = static_cast<const uint8_t*>(labels->data);
    for (int t = 0; t < kTimes; ++t)
        for (int z = 0, v = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x, ++v)
                    values[t * volume + v] = label[v] == kConstantRegion ? kConstant : SeriesValue(x, y, z, t);
    nifti_image series{};
    series.nx = series.dim[1] = nx;
    series.ny = series.dim[2] = ny;
    series.nz = series.dim[3] = nz;
    series.nt = series.dim[4] = kTimes;
    series.ndim = series.dim[0] = 4;
    series.nvox = volume * kTimes;
    series.datatype = DT_FLOAT32_CODE;
    series.nbyper = 4;
    series.data = values.data();

    QZ_fMRIProcessing q;
    BAMASKPAR* table = q.ObtainAALInfo(labels.get(), kRegions);  // slot r holds label r
    ASSERT_NE(table, nullptr);
    COMPLEX* spectra = q.AALValFreqDomain(&series, table + 1, kTimes, kRegions);
    ASSERT_NE(spectra, nullptr);

    int status = 0;
    std::istringstream reference(ReferenceScriptOutput(
        "atlas_spectra_reference.py", Quoted(DataRootPath(waal)) + " " + std::to_string(kRegions) + " " +
                                          std::to_string(kTimes) + " " + std::to_string(kConstantRegion) + " " +
                                          std::to_string(kConstant),
        status));
    ASSERT_EQ(status, 0);
    std::vector<std::vector<std::pair<double, double>>> bins(kRegions + 1, std::vector<std::pair<double, double>>(512));
    std::string kind;
    int r = 0, k = 0, regionsCounted = 0, binsRead = 0;
    while (reference >> kind >> r) {
        ASSERT_TRUE(r >= 1 && r <= kRegions);
        if (kind == "voxels") {
            int64_t count = 0;
            reference >> count;
            EXPECT_EQ(table[r].nVoxels, count) << "region " << r << " as nibabel reads the atlas";
            regionsCounted += count > 0;
        } else {
            double re = 0.0, im = 0.0;
            reference >> k >> re >> im;
            bins[r][k] = {re, im};
            ++binsRead;
        }
    }
    ASSERT_EQ(binsRead, kRegions * 512);
    EXPECT_EQ(regionsCounted, kRegions) << "every AAL region has voxels on the 3 mm grid";
    for (r = 1; r <= kRegions; ++r) {
        double largest = 0.0;
        for (const auto& [re, im] : bins[r]) largest = std::max(largest, std::hypot(re, im));
        const COMPLEX& ours = spectra[r - 1];
        for (k = 0; k < 512; ++k) {
            ASSERT_NEAR(ours.pstSpectrum[k].dbRe, bins[r][k].first, 1e-9 * largest) << "region " << r << " bin " << k;
            ASSERT_NEAR(ours.pstSpectrum[k].dbIm, bins[r][k].second, 1e-9 * largest) << "region " << r << " bin " << k;
        }
    }
    // The constant region: 512 c in bin 0 (its float32 mean is c), nothing in the other bins.
    const COMPLEX& constant = spectra[kConstantRegion - 1];
    EXPECT_NEAR(constant.pstSpectrum[0].dbRe, 512.0 * kConstant, 1e-9 * 512.0 * kConstant);
    EXPECT_EQ(constant.pstSpectrum[0].dbIm, 0.0);
    for (k = 1; k < 512; ++k)
        EXPECT_LT(std::hypot(constant.pstSpectrum[k].dbRe, constant.pstSpectrum[k].dbIm), 1e-9 * 512.0 * kConstant) << k;
}

TEST(StimulusSignals, VisualSignalOfTheDataRootsBitmapIsTheBuiltInVisualCourse) {
    std::string why;
    if (UsePreparedDataRoot(why).empty()) SKIP_FOR_MISSING_DATA(why);
    QZ_fMRIProcessing q;
    int count = 0;
    const float* signal = q.ObtainVisualSignal(count);
    ASSERT_NE(signal, nullptr);
    ASSERT_EQ(count, 256);
    // The course's given samples rounded to pixel bytes, over the largest byte 255 (+ 0.00001), times 10.
    const std::vector<std::pair<int, int>> given = {{0, 21},   {1, 12},    {9, 32},    {59, 26},  {60, 225},
                                                    {62, 255}, {65, 83},   {66, 15},   {126, 255}, {130, 131},
                                                    {191, 255}, {195, 182}, {196, 14}, {255, 17}};
    for (const auto& [sample, byte] : given)
        EXPECT_EQ(signal[sample], static_cast<float>(byte * 10.0 / (255.0 + 0.00001))) << sample;
    // Every sample is the built-in course to within the half byte of its pixel.
    const double* course = QZ_fMRIProcessing::VisualTimeCourseValues();
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(signal[i] * (255.0 + 0.00001) / 10.0, course[i], 0.5 + 1e-4) << i;
}

}  // namespace
