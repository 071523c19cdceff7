// The transforms, the resampling and the coregistration of images whose voxels carry a scale
// (value = stored x scl_slope + scl_inter): what they write, read back by nibabel, holds nibabel's and
// scipy's result on the input's values, within half of the output's storage step, and 0 where the input
// does not reach. Inputs are nibabel's test images stored again with a chosen type and scale
// (testdata/parvane/transform_reference.py store), and functional.nii as nibabel ships it (int16, slope
// 0.0754, intercept 3100.76: a 0 its type cannot hold under its own scale).

#include "parvane/KVQ_NIFTI_IO.h"
#include "transform_comparison.h"
#include "velmoran_common/voxel_values.h"

#include <gtest/gtest.h>

using namespace parvane_test;

namespace {

enum class Operation { Nearest, Trilinear, ToOutput, Coreg };

struct ScaledCase {
    const char* name;
    std::string base;       // the image whose values are stored again
    const char* dtype;      // "" keeps `base` as it is
    double slope, inter;    // the stored scale (slope 0: unscaled)
    const char* form;       // the stored file's ending: ".nii", ".hdr", ".nii.gz"
    std::string reference;  // the grid of the transforms and the coregistration ("": the resampling's own)
    Operation operation;
};

void PrintTo(const ScaledCase& c, std::ostream* os) { *os << c.name; }

class ScaledInputTransform : public testing::TestWithParam<ScaledCase> {};

// A rotation of 10 degrees about z, a shift and a slight scaling, world to world.
const float kCoregistration[12] = {0.9848f, -0.1736f, 0.0f,  4.5f, 0.1736f, 0.9848f,
                                   0.0f,    -3.25f,  0.0f, 0.0f, 1.05f,   2.0f};

struct Check {
    int64_t checked = -1, differ = -1, nonZero = -1;
    std::string line;
};

Check ReadCheck(const std::string& line) {
    Check check;
    check.line = line;
    const std::vector<std::string> words = Words(line);
    if (words.size() >= 6 && words[0] == "checked" && words[2] == "differ" && words[4] == "nonzero") {
        check.checked = std::stoll(words[1]);
        check.differ = std::stoll(words[3]);
        check.nonZero = std::stoll(words[5]);
    }
    return check;
}

}  // namespace

TEST_P(ScaledInputTransform, WritesTheInputsValuesTransformed) {
    const ScaledCase& c = GetParam();
    TempFolder folder;
    std::string input = c.base;
    if (*c.dtype != '\0') {
        input = folder / (std::string("input") + c.form);
        RunPythonScript("transform_reference.py", "store " + c.base + " " + input + " " + c.dtype + " " +
                                                      std::to_string(c.slope) + " " + std::to_string(c.inter));
    }
    const std::string want = folder / "want.nii", ties = folder / "ties.nii", ours = folder / "ours.nii";
    std::string tiesArgument = " " + ties;
    int64_t allowedDiffer = 0;
    KVQ_NIFTI_IO io;
    nifti_image* image = io.nifti_image_read(input);
    nifti_image* reference = io.nifti_image_read(c.reference.empty() ? input : c.reference, 0);
    ASSERT_TRUE(image && reference);

    switch (c.operation) {
        case Operation::Nearest:
        case Operation::Trilinear: {
            const bool nearest = c.operation == Operation::Nearest;
            RunPythonScript("transform_reference.py", "resample " + input + " " + c.reference + " " +
                                                          (nearest ? "0 " : "1 ") + want + " " + ties);
            nifti_image* result = nearest ? io.NiftiImageTransform(image, reference, ours, "nii")
                                          : io.NiftiImageTransformTrilinearInter(image, reference, ours, "nii");
            ASSERT_NE(nullptr, result) << io.LastOperationFailure();
            EXPECT_EQ(image->datatype, result->datatype);
            ASSERT_EQ(1, io.nifti_image_write(result));
            break;
        }
        case Operation::ToOutput:
            RunPythonScript("transform_reference.py", "to_output " + input + " " + want);
            ASSERT_EQ(1, io.Resampling(image, ours)) << io.LastOperationFailure();
            tiesArgument.clear();
            allowedDiffer = 50;  // voxels on the grid's edge may fall just inside or outside in float rounding
            break;
        case Operation::Coreg: {
            std::string values;
            for (float v : kCoregistration) values += std::to_string(v) + " ";
            RunPythonScript("transform_reference.py", "coreg " + input + " " + c.reference + " " + values + want);
            TMATRIXPAR matrix;
            for (int i = 0; i < 12; ++i) matrix.fValue[i] = std::stof(std::to_string(kCoregistration[i]));
            nifti_image* result = io.NImCoregTransform(image, reference, &matrix);
            ASSERT_NE(nullptr, result) << io.LastOperationFailure();
            EXPECT_EQ(image->datatype, result->datatype);
            io.ChangeFilePath(result, ours, ours);
            ASSERT_EQ(1, io.nifti_image_write(result));
            tiesArgument.clear();
            allowedDiffer = 50;
            break;
        }
    }
    const Check check = ReadCheck(RunPythonScript("transform_reference.py", "values_check " + ours + " " + want +
                                                                                tiesArgument));
    ASSERT_GE(check.checked, 0) << check.line;
    EXPECT_LE(check.differ, allowedDiffer) << check.line;
    EXPECT_GT(check.nonZero, check.checked / 50) << "the reference is nearly empty: the case tests little";
    if (c.operation != Operation::ToOutput) {  // its grid is the input's bounding box
        EXPECT_GT(check.checked - check.nonZero, check.checked / 50)
            << "no voxel lies outside the input: " << check.line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    StoredScales, ScaledInputTransform,
    testing::Values(
        // anatomical.nii (int16, values -610 .. 30393) onto example4d's oblique grid, which reaches
        // well beyond it.
        ScaledCase{"int16_unscaled_nearest", kNibabelData + "anatomical.nii", "int16", 0, 0, ".nii",
                   kNibabelData + "example4d.nii.gz", Operation::Nearest},
        ScaledCase{"int16_slope_pair_trilinear", kNibabelData + "anatomical.nii", "int16", 2, 0, ".hdr",
                   kNibabelData + "example4d.nii.gz", Operation::Trilinear},
        ScaledCase{"int16_intercept_gz_nearest", kNibabelData + "anatomical.nii", "int16", 1, 1000, ".nii.gz",
                   kNibabelData + "example4d.nii.gz", Operation::Nearest},
        // 0 falls between two stored numbers (-13333.5): within half a step.
        ScaledCase{"int16_slope_intercept_trilinear", kNibabelData + "anatomical.nii", "int16", 1.5, 20000.25, ".nii",
                   kNibabelData + "example4d.nii.gz", Operation::Trilinear},
        ScaledCase{"uint8_slope_intercept_nearest", kNibabelData + "anatomical.nii", "uint8", 128, -640, ".nii",
                   kNibabelData + "example4d.nii.gz", Operation::Nearest},
        // A uint8 image whose scale has no stored number for 0 (-7.8): stored again with a scale of its own.
        ScaledCase{"uint8_zero_below_its_range_trilinear", kNibabelData + "anatomical.nii", "uint8", 128, 1000, ".nii",
                   kNibabelData + "example4d.nii.gz", Operation::Trilinear},
        ScaledCase{"float32_slope_intercept_trilinear", kNibabelData + "anatomical.nii", "float32", 2, 10, ".nii",
                   kNibabelData + "example4d.nii.gz", Operation::Trilinear},
        // Twenty volumes of one scale whose stored 0 (-41120) is outside int16.
        ScaledCase{"functional_nearest", kNibabelData + "functional.nii", "", 0, 0, "", kNibabelData + "anatomical.nii",
                   Operation::Nearest},
        ScaledCase{"functional_trilinear", kNibabelData + "functional.nii", "", 0, 0, "",
                   kNibabelData + "anatomical.nii", Operation::Trilinear},
        ScaledCase{"int16_slope_intercept_resampled", kNibabelData + "anatomical.nii", "int16", 1.5, 20000.25, ".nii",
                   "", Operation::ToOutput},
        ScaledCase{"float32_slope_intercept_coregistered", kNibabelData + "anatomical.nii", "float32", 2, 10, ".nii",
                   kNibabelData + "example4d.nii.gz", Operation::Coreg}),
    [](const testing::TestParamInfo<ScaledCase>& info) { return std::string(info.param.name); });

namespace {

struct BackgroundCase {
    const char* name;
    int datatype;
    double slope, inter;
    double firstStored;  // the stored numbers are firstStored + i, i = 0 .. 7
};

void PrintTo(const BackgroundCase& c, std::ostream* os) { *os << c.name; }

class ScaledInputBackground : public testing::TestWithParam<BackgroundCase> {};

// The value of voxel v: stored x slope + intercept.
double ValueOf(const nifti_image& image, int64_t v) {
    const VoxelScaling scaling = ScalingOf(image);
    return parvane::StoredVoxel(image.data, image.datatype, v) * scaling.slope + scaling.intercept;
}

}  // namespace

// A 2 x 2 x 2 image moved one voxel along x onto its own grid: the voxels at x = 1 lie beyond it and
// read as exactly 0, the others as the input's values within half the result's step; hand-worked.
TEST_P(ScaledInputBackground, WhatTheInputDoesNotReachReadsAsExactlyZero) {
    const BackgroundCase& c = GetParam();
    TempFolder folder;
    KVQ_NIFTI_IO io;
    nifti_image* input = SmallImage(io, folder / "input.nii", folder / "input.nii");
    input->datatype = c.datatype;
    input->nbyper = c.datatype == DT_INT16_CODE ? 2 : 1;
    std::free(input->data);
    input->data = std::calloc(8, static_cast<size_t>(input->nbyper));
    for (int v = 0; v < 8; ++v) parvane::SetStoredVoxel(input->data, c.datatype, v, c.firstStored + v);
    input->scl_slope = static_cast<float>(c.slope);
    input->scl_inter = static_cast<float>(c.inter);
    nifti_image* grid = SmallImage(io, folder / "grid.nii", folder / "grid.nii");
    grid->sform_code = 1;
    for (int r = 0; r < 3; ++r) grid->sto_xyz[r][r] = 1.0f;
    grid->sto_xyz[0][3] = 1.0f;  // grid voxel i lies at input voxel i + 1

    for (const bool nearest : {true, false}) {
        SCOPED_TRACE(nearest ? "nearest" : "trilinear");
        nifti_image* moved = nearest ? io.NiftiImageTransform(input, grid, folder / "moved.nii", "nii")
                                     : io.NiftiImageTransformTrilinearInter(input, grid, folder / "moved.nii", "nii");
        ASSERT_NE(nullptr, moved) << io.LastOperationFailure();
        ASSERT_EQ(c.datatype, moved->datatype);
        const double step = std::fabs(ScalingOf(*moved).slope);
        for (int v = 0; v < 8; ++v) {
            if (v % 2 == 1) {
                EXPECT_EQ(0.0, ValueOf(*moved, v)) << v;
            } else {
                EXPECT_NEAR(ValueOf(*input, v + 1), ValueOf(*moved, v), step / 2 + 1e-9) << v;
            }
        }
        io.ReleaseImage(moved);
    }
    FreeNiftiImage(input);
    FreeNiftiImage(grid);
}

INSTANTIATE_TEST_SUITE_P(
    StoredScales, ScaledInputBackground,
    testing::Values(
        // 0 would be stored 50.5: no int16 number reads as 0, so the result takes a scale of its own.
        BackgroundCase{"int16_zero_between_two_numbers", DT_INT16_CODE, 2.0, -101.0, 60.0},
        BackgroundCase{"int16_intercept", DT_INT16_CODE, 1.0, 1000.0, -990.0},
        BackgroundCase{"int16_zero_beyond_its_range", DT_INT16_CODE, 1.0, 40000.0, 100.0},
        BackgroundCase{"uint8_zero_stored_6", DT_UINT8_CODE, 0.5, -3.0, 10.0},
        BackgroundCase{"uint8_zero_below_its_range", DT_UINT8_CODE, 128.0, 1000.0, 1.0},
        BackgroundCase{"uint8_zero_between_two_numbers", DT_UINT8_CODE, 2.0, -101.0, 60.0}),
    [](const testing::TestParamInfo<BackgroundCase>& info) { return std::string(info.param.name); });
