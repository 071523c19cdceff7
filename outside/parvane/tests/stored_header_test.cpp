// The stored header judged before nifticlib sees it: where a .nii's voxels may start, and which voxel
// sizes give the image a grid. nibabel refuses a single-file offset below 352 too ("vox offset 100
// too low for single file nifti1"); its silent mending of a zero or non-finite voxel size to 1 mm is
// what this layer refuses instead.

#include "format/stored_header.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace parvane_test;

namespace {

void MakeItAPair(nifti_1_header& h) { std::memcpy(h.magic, "ni1\0", 4); }
void MakeItAnalyze(nifti_1_header& h) { std::memset(h.magic, 0, 4); }

constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfiniteSize = std::numeric_limits<float>::infinity();

struct HeaderCase {
    const char* name;
    std::function<void(nifti_1_header&)> change;
    const char* reason;  // empty: the header is taken
};

const HeaderCase kHeaderCases[] = {
    // Where the voxels start.
    {"one_file_at_352", [](nifti_1_header&) {}, ""},
    {"one_file_after_extensions", [](nifti_1_header& h) { h.vox_offset = 416.0f; }, ""},
    {"one_file_at_0", [](nifti_1_header& h) { h.vox_offset = 0.0f; },
     "the header is invalid: vox_offset is 0 (a .nii file keeps its voxels at byte 352 or later)"},
    {"one_file_at_100", [](nifti_1_header& h) { h.vox_offset = 100.0f; },
     "the header is invalid: vox_offset is 100 (a .nii file keeps its voxels at byte 352 or later)"},
    {"one_file_at_348", [](nifti_1_header& h) { h.vox_offset = 348.0f; },
     "the header is invalid: vox_offset is 348 (a .nii file keeps its voxels at byte 352 or later)"},
    {"one_file_just_below_352", [](nifti_1_header& h) { h.vox_offset = 351.5f; },
     "the header is invalid: vox_offset is 351.5 (a .nii file keeps its voxels at byte 352 or later)"},
    {"pair_at_0", [](nifti_1_header& h) { MakeItAPair(h); h.vox_offset = 0.0f; }, ""},
    {"pair_at_100", [](nifti_1_header& h) { MakeItAPair(h); h.vox_offset = 100.0f; }, ""},
    {"analyze_at_0", [](nifti_1_header& h) { MakeItAnalyze(h); h.vox_offset = 0.0f; }, ""},
    {"negative_offset", [](nifti_1_header& h) { MakeItAPair(h); h.vox_offset = -4.0f; },
     "the header is invalid: vox_offset is -4"},
    {"offset_not_a_number", [](nifti_1_header& h) { h.vox_offset = kNotANumber; }, "the header is invalid: vox_offset is NaN"},

    // The voxel sizes of the spatial dimensions the image has.
    {"size_nan_along_2", [](nifti_1_header& h) { h.pixdim[2] = kNotANumber; },
     "the header is invalid: pixdim[2] is NaN (the voxel size along dim[2] must be a finite number other than 0)"},
    {"size_negative_nan_along_1", [](nifti_1_header& h) { h.pixdim[1] = -kNotANumber; },
     "the header is invalid: pixdim[1] is NaN (the voxel size along dim[1] must be a finite number other than 0)"},
    {"size_infinite_along_3", [](nifti_1_header& h) { h.pixdim[3] = kInfiniteSize; },
     "the header is invalid: pixdim[3] is inf (the voxel size along dim[3] must be a finite number other than 0)"},
    {"size_minus_infinite_along_1", [](nifti_1_header& h) { h.pixdim[1] = -kInfiniteSize; },
     "the header is invalid: pixdim[1] is -inf (the voxel size along dim[1] must be a finite number other than 0)"},
    {"size_zero_along_1", [](nifti_1_header& h) { h.pixdim[1] = 0.0f; },
     "the header is invalid: pixdim[1] is 0 (the voxel size along dim[1] must be a finite number other than 0)"},
    {"size_zero_in_a_pair", [](nifti_1_header& h) { MakeItAPair(h); h.vox_offset = 0.0f; h.pixdim[3] = 0.0f; },
     "the header is invalid: pixdim[3] is 0 (the voxel size along dim[3] must be a finite number other than 0)"},
    {"size_nan_in_analyze", [](nifti_1_header& h) { MakeItAnalyze(h); h.vox_offset = 0.0f; h.pixdim[2] = kNotANumber; },
     "the header is invalid: pixdim[2] is NaN (the voxel size along dim[2] must be a finite number other than 0)"},
    // A negative size is taken, as nifticlib and nibabel take its magnitude.
    {"size_negative_along_1", [](nifti_1_header& h) { h.pixdim[1] = -2.0f; }, ""},
    // What no spatial dimension of the image is: the qfac, the time step, sizes of missing dimensions.
    {"qfac_zero", [](nifti_1_header& h) { h.pixdim[0] = 0.0f; }, ""},
    {"time_step_zero_of_a_series", [](nifti_1_header& h) { h.dim[0] = 4; h.dim[4] = 5; h.pixdim[4] = 0.0f; }, ""},
    {"time_step_nan", [](nifti_1_header& h) { h.dim[0] = 4; h.dim[4] = 5; h.pixdim[4] = kNotANumber; }, ""},
    {"third_size_zero_of_a_slice", [](nifti_1_header& h) { h.dim[0] = 2; h.pixdim[3] = 0.0f; }, ""},
    {"second_size_nan_of_a_line", [](nifti_1_header& h) { h.dim[0] = 1; h.pixdim[2] = kNotANumber; h.pixdim[3] = 0.0f; }, ""},
    {"second_size_nan_of_a_slice", [](nifti_1_header& h) { h.dim[0] = 2; h.pixdim[2] = kNotANumber; },
     "the header is invalid: pixdim[2] is NaN (the voxel size along dim[2] must be a finite number other than 0)"},
};

inline void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class StoredHeaderCase : public testing::TestWithParam<HeaderCase> {};

}  // namespace

TEST_P(StoredHeaderCase, IsTakenOrRefusedNamingTheField) {
    nifti_1_header header = SoundOneFileHeader(2.0f);
    GetParam().change(header);
    parvane::StoredHeader stored;
    EXPECT_EQ(std::string(GetParam().reason), parvane::JudgeHeader(header, stored));
}

INSTANTIATE_TEST_SUITE_P(Parvane, StoredHeaderCase, testing::ValuesIn(kHeaderCases),
                         [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// A big-endian file's fields are judged in its own byte order: anatomical.nii (nibabel's, stored
// big-endian, voxels at 352, 2 mm voxels) is taken, and the same header with a NaN voxel size or an
// offset of 100 is refused.
TEST(StoredHeader, ABigEndianHeaderIsJudgedInItsOwnOrder) {
    const std::vector<char> bytes = ReadBytes("/usr/lib/python3/dist-packages/nibabel/tests/data/anatomical.nii");
    ASSERT_GE(bytes.size(), sizeof(nifti_1_header));
    nifti_1_header header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    parvane::StoredHeader stored;
    ASSERT_EQ("", parvane::JudgeHeader(header, stored));
    ASSERT_TRUE(stored.swapped);

    const auto bigEndian = [](float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        bits = __builtin_bswap32(bits);
        float stored;
        std::memcpy(&stored, &bits, 4);
        return stored;
    };
    nifti_1_header nanSize = header;
    nanSize.pixdim[3] = bigEndian(kNotANumber);
    EXPECT_EQ("the header is invalid: pixdim[3] is NaN (the voxel size along dim[3] must be a finite number other than 0)",
              parvane::JudgeHeader(nanSize, stored));
    nifti_1_header lowOffset = header;
    lowOffset.vox_offset = bigEndian(100.0f);
    EXPECT_EQ("the header is invalid: vox_offset is 100 (a .nii file keeps its voxels at byte 352 or later)",
              parvane::JudgeHeader(lowOffset, stored));
}

// Every NIfTI-1 or ANALYZE image of nibabel's test data is still taken: the one-file images read
// whole, the headers shipped without their .img as headers.
TEST(StoredHeader, RealFilesAreStillRead) {
    const std::string folder = "/usr/lib/python3/dist-packages/nibabel/tests/data/";
    for (const char* name : {"anatomical.nii", "functional.nii", "reoriented_anat_moved.nii", "resampled_anat_moved.nii",
                             "example4d.nii.gz", "standard.nii.gz"}) {
        KVQ_NIFTI_IO io;
        EXPECT_NE(nullptr, io.nifti_image_read(folder + name, 1)) << name << ": " << io.LastReadFailure();
    }
    for (const char* name : {"analyze.hdr", "nifti1.hdr"}) {
        KVQ_NIFTI_IO io;
        EXPECT_NE(nullptr, io.nifti_image_read(folder + name, 0)) << name << ": " << io.LastReadFailure();
    }
}
