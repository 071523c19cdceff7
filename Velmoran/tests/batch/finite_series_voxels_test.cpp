// The check each regression batch makes of a regressed volume before keeping it: every voxel finite
// where the series is finite in every volume, on small volumes written through the NIfTI layer.

#include "batch/FiniteSeriesVoxels.h"
#include "core/SubjectInputs.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Drives FiniteSeriesVoxels with tiny images that are written to a temporary folder and read back.
// Each case adds a whole series volume by volume, then passes its last volume and an output to
// ProblemOf and compares the text returned. An empty text means the output is accepted; otherwise
// the text names the series volume and counts the offending voxels.
constexpr int kVoxels = 6;  // 3 x 2 x 1

std::vector<unsigned char> Bytes(const std::vector<float>& values) {
    std::vector<unsigned char> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// The image size is fixed in Volume, so each list of values needs six entries. Members are
// destroyed in reverse order, so the folder outlives the reader.
class FiniteSeriesVoxelsTest : public ::testing::Test {
protected:
    // A float32 volume, or an int16 one of the values' whole parts.
    SubjectImage Volume(const std::string& name, const std::vector<float>& values, bool int16 = false) {
        const std::string path = (m_folder.Path() / name).string();
        if (int16) {
            // Converting NaN or an out-of-range float to int16_t is undefined, so int16 volumes
            // need finite values within its range.
            std::vector<int16_t> whole(values.begin(), values.end());
            std::vector<unsigned char> bytes(whole.size() * 2);
            std::memcpy(bytes.data(), whole.data(), bytes.size());
            WriteTestImage(path, 3, 2, 1, 1, DT_INT16_CODE, 2, bytes);
        } else {
            WriteTestImage(path, 3, 2, 1, 1, DT_FLOAT32_CODE, 4, Bytes(values));
        }
        std::string error;
        SubjectImage image = ReadSubjectImage(m_io, path, error);
        EXPECT_TRUE(image) << error;
        return image;
    }

    TempFolder m_folder;
    KVQ_NIFTI_IO m_io;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

}  // namespace

TEST_F(FiniteSeriesVoxelsTest, AnOutputNotFiniteWhereTheSeriesIsNamesTheVolumeAndTheCount) {
    std::vector<SubjectImage> integers;
    integers.push_back(Volume("Dswr_001.nii", {1, 2, 3, 4, 5, 6}, true));
    integers.push_back(Volume("Dswr_002.nii", {6, 5, 4, 3, 2, 1}, true));
    std::vector<SubjectImage> floats;
    floats.push_back(Volume("Dswr_001.nii", {1, 2, 3, 4, 5, 6}));
    // Voxel 2 is finite in the first volume but not here, which is enough to exempt it from the
    // check.
    floats.push_back(Volume("Dswr_002.nii", {6, 5, kNaN, 3, 2, 1}));  // voxel 2 is not finite in the series
    // In the last case voxels 0, 2 and 3 of the output are not finite; 2 is exempt, so the count
    // is 2.
    const struct {
        const char* what;
        const std::vector<SubjectImage>& series;
        std::vector<float> output;
        std::string problem;
    } cases[] = {
        {"finite", integers, {0, 1, 2, 3, 4, 5}, ""},
        {"NaN from int16", integers, {0, kNaN, 2, 3, 4, 5},
         "regressing Dswr_002.nii gave 1 voxel that is not a finite number where the series' is"},
        {"NaN in every voxel", integers, std::vector<float>(kVoxels, kNaN),
         "regressing Dswr_002.nii gave 6 voxels that are not finite numbers where the series' are"},
        {"NaN where the series holds one", floats, {0, 1, kNaN, 3, 4, 5}, ""},
        {"NaN and infinity elsewhere", floats, {kNaN, 1, kNaN, -kInfinity, 4, 5},
         "regressing Dswr_002.nii gave 2 voxels that are not finite numbers where the series' are"},
    };
    for (const auto& c : cases) {
        // A fresh object per case keeps one series' exempt voxels from carrying over to the next.
        FiniteSeriesVoxels finite;
        for (const SubjectImage& volume : c.series) finite.Add(*volume);
        const SubjectImage output = Volume("CDswr_002.nii", c.output);
        // The output file is CDswr_002.nii, yet the text expected has Dswr_002.nii, the name of
        // the series volume.
        EXPECT_EQ(c.problem, finite.ProblemOf(*c.series.back(), *output)) << c.what;
    }
}
