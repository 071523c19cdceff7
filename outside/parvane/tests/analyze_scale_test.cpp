// SPM's ANALYZE 7.5 scale factor (the float at byte 112) is applied as nibabel applies it: on nibabel's
// own analyze.hdr and on pairs written by nibabel's Spm99AnalyzeImage, in both byte orders, and it
// survives a write back as NIfTI-1.

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/voxel_values.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace parvane_test;

namespace {

const std::string kNibabelTestFolder = "/usr/lib/python3/dist-packages/nibabel/tests/data";

// What nibabel applies to a file: slope and intercept (NaN for "unscaled"), the sum of the scaled
// values and the first and last scaled value (NaN when the file has no voxels).
struct NibabelScaling {
    double slope, inter, sum, first, last;
};

double NumberOrNan(const std::string& word) { return word == "none" ? std::nan("") : std::stod(word); }

NibabelScaling ScalingByNibabel(const std::string& path) {
    const std::vector<std::string> w = Words(RunPythonScript("nibabel_fixtures.py", "scaled " + path));
    if (w.size() != 5) {
        ADD_FAILURE() << "nibabel gave no scaling for " << path;
        return {};
    }
    return {NumberOrNan(w[0]), NumberOrNan(w[1]), NumberOrNan(w[2]), NumberOrNan(w[3]), NumberOrNan(w[4])};
}

// The scaled int16 values of `image` as the layer's rule gives them.
std::vector<double> ScaledValues(const nifti_image* image) {
    const auto* stored = static_cast<const int16_t*>(image->data);
    std::vector<double> values(static_cast<size_t>(image->nvox));
    for (size_t v = 0; v < values.size(); ++v)
        values[v] = stored[v] * ScalingOf(*image).slope + ScalingOf(*image).intercept;
    return values;
}

void ExpectScaledLikeNibabel(const nifti_image* image, const NibabelScaling& reference) {
    ASSERT_NE(nullptr, image);
    ASSERT_EQ(4, image->datatype);
    EXPECT_FLOAT_EQ(static_cast<float>(reference.slope), image->scl_slope);
    EXPECT_EQ(0.0f, image->scl_inter);
    const std::vector<double> values = ScaledValues(image);
    double sum = 0.0;
    for (double v : values) sum += v;
    EXPECT_NEAR(reference.sum, sum, 1e-9 * std::fabs(reference.slope) * values.size() * 32768);
    EXPECT_DOUBLE_EQ(reference.first, values.front());
    EXPECT_DOUBLE_EQ(reference.last, values.back());
}

}  // namespace

// nibabel's analyze.hdr (big-endian, no .img) keeps 1715.04... in funused1.
TEST(AnalyzeScale, NibabelsAnalyzeHeaderGetsItsScaleFactor) {
    const std::string path = kNibabelTestFolder + "/analyze.hdr";
    const NibabelScaling reference = ScalingByNibabel(path);
    ASSERT_TRUE(std::isfinite(reference.slope));
    KVQ_NIFTI_IO io;
    nifti_image* image = io.nifti_image_read(path, 0);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(0, image->nifti_type);
    EXPECT_FLOAT_EQ(static_cast<float>(reference.slope), image->scl_slope);
    EXPECT_EQ(0.0f, image->scl_inter);
    EXPECT_TRUE(HeaderSetsScaling(*image));

    // The same 348 bytes handed over in memory give the same factor.
    const std::vector<char> bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), sizeof(nifti_1_header));
    nifti_1_header header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    nifti_image* fromMemory = io.nifti_hdr_read(header, path);
    ASSERT_NE(nullptr, fromMemory);
    EXPECT_EQ(image->scl_slope, fromMemory->scl_slope);
}

// A NIfTI-1 header's scl_slope keeps its own meaning; the ANALYZE rule does not touch it, and an
// ANALYZE header with 0 or NaN there stays unscaled.
TEST(AnalyzeScale, OnlyAnAnalyzeHeaderWithAFiniteNonZeroFactorIsScaled) {
    const std::vector<char> bytes = ReadBytes(kNibabelTestFolder + "/analyze.hdr");
    ASSERT_GE(bytes.size(), sizeof(nifti_1_header));
    nifti_1_header header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    KVQ_NIFTI_IO io;
    for (const float factor : {0.0f, std::nanf(""), INFINITY}) {
        nifti_1_header changed = header;
        uint32_t swapped;
        std::memcpy(&swapped, &factor, 4);
        swapped = __builtin_bswap32(swapped);  // the header is big-endian
        std::memcpy(&changed.scl_slope, &swapped, 4);
        nifti_image* image = io.nifti_hdr_read(changed, "/tmp/unscaled.hdr");
        ASSERT_NE(nullptr, image) << factor;
        EXPECT_FALSE(HeaderSetsScaling(*image)) << factor;
    }
}

class SpmPair : public testing::TestWithParam<const char*> {};

TEST_P(SpmPair, ScaledValuesAgreeWithNibabelAndSurviveAWriteAsNifti) {
    TempFolder folder;
    const std::string path = folder / "spm.hdr";
    RunPythonScript("nibabel_fixtures.py", "spm99 " + path + " '" + GetParam() + "'");
    const NibabelScaling reference = ScalingByNibabel(path);
    ASSERT_TRUE(std::isfinite(reference.slope));
    ASSERT_NE(1.0, reference.slope);

    KVQ_NIFTI_IO io;
    nifti_image* image = io.nifti_image_read(path, 1);
    ASSERT_NE(nullptr, image) << io.LastReadFailure();
    EXPECT_EQ(0, image->nifti_type);
    ExpectScaledLikeNibabel(image, reference);

    // Written back as one NIfTI-1 file, the factor is its scl_slope: nibabel reads the same values.
    nifti_image* copy = nullptr;
    FullCopyInto(copy, image);
    const std::string written = folder / "written.nii";
    io.ChangeFilePath(copy, written, written);
    copy->nifti_type = 1;
    ASSERT_EQ(1, io.nifti_image_write(copy));
    FreeNiftiImage(copy);
    const NibabelScaling again = ScalingByNibabel(written);
    EXPECT_DOUBLE_EQ(reference.slope, again.slope);
    EXPECT_DOUBLE_EQ(reference.sum, again.sum);
    ExpectScaledLikeNibabel(io.nifti_image_read(written, 1), again);
}

INSTANTIATE_TEST_SUITE_P(Parvane, SpmPair, testing::Values("<", ">"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == '<' ? "little_endian" : "big_endian");
                         });
