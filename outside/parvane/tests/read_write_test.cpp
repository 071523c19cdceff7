// Round trips: files written by nibabel are read, fully copied, written and read again.

#include "parvane/KVQ_NIFTI_IO.h"
#include "test_support.h"
#include "velmoran_common/file_names.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace parvane_test;

namespace {

// One folder of nibabel-written fixtures for the whole suite: Python starts once.
class RoundTrip : public testing::TestWithParam<std::string> {
public:
    static void SetUpTestSuite() {
        s_folder = new TempFolder();
        RunPythonScript("nibabel_fixtures.py", "make " + s_folder->path().string());
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }

protected:
    static TempFolder* s_folder;
};
TempFolder* RoundTrip::s_folder = nullptr;

std::string ImageFileOf(const std::string& name) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hdr") == 0)
        return name.substr(0, name.size() - 4) + ".img";
    return name;
}

}  // namespace

TEST_P(RoundTrip, ReadFullCopyWriteReadGivesTheSameHeaderAndVoxels) {
    const std::string name = GetParam();
    KVQ_NIFTI_IO io;
    nifti_image* first = io.nifti_image_read(*s_folder / name, 1);
    ASSERT_NE(nullptr, first) << name;
    EXPECT_EQ(name.find(".hdr") != std::string::npos ? 2 : 1, first->nifti_type);
    EXPECT_EQ(1, first->num_ext);

    // The voxels are what nibabel stored.
    const std::vector<std::string> reference = Words(RunPythonScript("nibabel_fixtures.py", "describe " + (*s_folder / name)));
    ASSERT_GE(reference.size(), 12u);
    EXPECT_EQ(std::stoi(reference[1]), first->datatype);
    EXPECT_DOUBLE_EQ(std::stod(reference[10]), StoredSum(first));

    // Full copy into a record of our own, renamed into the output folder.
    nifti_image* copy = nullptr;
    FullCopyInto(copy, first);
    TempFolder out;
    const std::string target = out / ("copy_" + name);
    io.ChangeFilePath(copy, target, ImageFileOf(target));
    ASSERT_EQ(1, io.nifti_image_write(copy));
    io.ReleaseImage(first);  // the copy stands alone

    nifti_image* second = io.nifti_image_read(target, 1);
    ASSERT_NE(nullptr, second);
    ExpectSameHeader(copy, second);
    ExpectSameVoxels(copy, second);
    EXPECT_EQ(Utf8ToUtf16(target), NameOf(second->fname, second->fname_len));
    EXPECT_EQ(Utf8ToUtf16(ImageFileOf(target)), NameOf(second->iname, second->iname_len));

    // nibabel reads the written file as it read its own: same datatype, dims, voxels and affine.
    const std::vector<std::string> again = Words(RunPythonScript("nibabel_fixtures.py", "describe " + target));
    ASSERT_EQ(reference.size(), again.size());
    for (size_t w = 1; w < reference.size(); ++w) EXPECT_EQ(reference[w], again[w]) << "field " << w;

    FreeNiftiImage(copy);
    EXPECT_EQ(1u, io.OwnedImageCount());
}

INSTANTIATE_TEST_SUITE_P(Parvane, RoundTrip,
                         testing::Values("uint8.nii", "int16.nii", "float32.nii", "rgb24.nii", "uint8.hdr", "int16.hdr",
                                         "float32.hdr", "rgb24.hdr", "int16.nii.gz", "rgb24.nii.gz"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

// The other integer and float types, and files stored most significant byte first: read, copied,
// written and read again, they keep their header and voxels, and nibabel reads the written file as
// it read the original. Voxels arrive in native order, so a big-endian file is written back in the
// native (little-endian) order and says so in its byte-order field.
class RoundTripOtherTypes : public RoundTrip {};

TEST_P(RoundTripOtherTypes, KeepHeaderAndVoxelsWhateverTheStoredByteOrder) {
    const std::string name = GetParam();
    const bool bigEndian = name.find("_be.") != std::string::npos;
    KVQ_NIFTI_IO io;
    nifti_image* first = io.nifti_image_read(*s_folder / name, 1);
    ASSERT_NE(nullptr, first) << name;
    EXPECT_EQ(bigEndian ? 2 : 1, first->byteorder);

    const std::vector<std::string> reference = Words(RunPythonScript("nibabel_fixtures.py", "describe " + (*s_folder / name)));
    ASSERT_GE(reference.size(), 12u);
    EXPECT_EQ(std::stoi(reference[1]), first->datatype);
    // numpy sums float64 pairwise, this sum runs in order: they agree to rounding.
    const double sum = std::stod(reference[10]);
    EXPECT_NEAR(sum, StoredSum(first), 1e-12 * std::fabs(sum));

    nifti_image* copy = nullptr;
    FullCopyInto(copy, first);
    TempFolder out;
    const std::string target = out / ("copy_" + name);
    io.ChangeFilePath(copy, target, ImageFileOf(target));
    ASSERT_EQ(1, io.nifti_image_write(copy));

    nifti_image* second = io.nifti_image_read(target, 1);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(1, second->byteorder);
    copy->byteorder = second->byteorder;  // the one field that follows the order written
    ExpectSameHeader(copy, second);
    ExpectSameVoxels(copy, second);

    const std::vector<std::string> again = Words(RunPythonScript("nibabel_fixtures.py", "describe " + target));
    ASSERT_EQ(reference.size(), again.size());
    for (size_t w = 1; w < reference.size(); ++w) EXPECT_EQ(reference[w], again[w]) << "field " << w;
    FreeNiftiImage(copy);
}

INSTANTIATE_TEST_SUITE_P(Parvane, RoundTripOtherTypes,
                         testing::Values("int8.nii", "uint16.nii", "int32.nii", "float64.nii", "int16_be.nii",
                                         "int32_be.nii", "float32_be.nii", "float64_be.nii", "int16_be.hdr",
                                         "float32_be.hdr", "float64_be.hdr", "int32_be.hdr"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });
