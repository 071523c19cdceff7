// The transforms onto a reference grid, the resampling, the coregistration and the Talairach mask
// move, each compared with nibabel / scipy / numpy on real files (Debian's mricron-data templates
// and python3-nibabel's test data) through testdata/parvane/transform_reference.py.

#include "parvane/KVQ_NIFTI_IO.h"
#include "transform_comparison.h"

#include <gtest/gtest.h>

using namespace parvane_test;

namespace {

struct TransformCase {
    const char* name;
    std::string source, reference;
    int order;  // 0 NiftiImageTransform, 1 NiftiImageTransformTrilinearInter
};

void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }

class TransformMatchesNibabel : public testing::TestWithParam<TransformCase> {};

void ExpectSameGrid(const nifti_image& ours, const nifti_image& reference) {
    EXPECT_EQ(reference.nx, ours.nx);
    EXPECT_EQ(reference.ny, ours.ny);
    EXPECT_EQ(reference.nz, ours.nz);
    EXPECT_EQ(reference.nvox, ours.nvox);
    float x0, y0, z0, x1, y1, z1;
    KVQ_NIFTI_IO io;
    io.NiftiCoordijkToXyz(&ours, 3, 5, 7, x0, y0, z0);
    io.NiftiCoordijkToXyz(&reference, 3, 5, 7, x1, y1, z1);
    EXPECT_NEAR(x1, x0, 1e-4);
    EXPECT_NEAR(y1, y0, 1e-4);
    EXPECT_NEAR(z1, z0, 1e-4);
}

}  // namespace

TEST_P(TransformMatchesNibabel, OnEveryVoxel) {
    const TransformCase& c = GetParam();
    TempFolder folder;
    RunPythonScript("transform_reference.py", "resample " + c.source + " " + c.reference + " " + std::to_string(c.order) +
                                                  " " + (folder / "want.nii") + " " + (folder / "ties.nii"));
    KVQ_NIFTI_IO io;
    nifti_image* source = io.nifti_image_read(c.source);
    nifti_image* reference = io.nifti_image_read(c.reference, 0);
    nifti_image* want = io.nifti_image_read(folder / "want.nii");
    nifti_image* ties = io.nifti_image_read(folder / "ties.nii");
    ASSERT_TRUE(source && reference && want && ties);

    const std::string out = folder / "result.hdr";
    nifti_image* result = c.order == 0 ? io.NiftiImageTransform(source, reference, out, "hdr")
                                       : io.NiftiImageTransformTrilinearInter(source, reference, out, "hdr");
    ASSERT_NE(nullptr, result) << io.LastOperationFailure();
    EXPECT_EQ(source->datatype, result->datatype);
    EXPECT_EQ(source->nt, result->nt);
    ExpectSameGrid(*result, *want);

    const Comparison cmp = CompareWithReference(*result, *want, ties, c.order == 0);
    EXPECT_EQ(0, cmp.mismatches) << cmp.firstMismatch;
    EXPECT_GT(cmp.nonZero, want->nvox / 50) << "the reference is nearly empty: the case tests little";
    EXPECT_LT(cmp.skipped, want->nvox / 20);

    // Written as the pair the extension asked for, and read back unchanged.
    ASSERT_EQ(1, io.nifti_image_write(result));
    nifti_image* back = io.nifti_image_read(folder / "result.hdr");
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(0, CompareWithReference(*back, *want, ties, c.order == 0).mismatches);
    EXPECT_TRUE(std::filesystem::exists(folder / "result.img"));
}

INSTANTIATE_TEST_SUITE_P(
    RealFiles, TransformMatchesNibabel,
    testing::Values(
        // int16, big-endian, x flipped, 2 mm, onto the 1 mm MNI template (by nearest neighbour every
        // other plane is a rounding tie, so it is compared trilinear only).
        TransformCase{"anatomical_onto_ch2bet_trilinear", kNibabelData + "anatomical.nii", kMricron + "ch2bet.nii.gz", 1},
        // A 4D series with an oblique qform onto anatomical's grid: every volume, one map.
        TransformCase{"example4d_onto_anatomical_nearest", kNibabelData + "example4d.nii.gz", kNibabelData + "anatomical.nii", 0},
        TransformCase{"example4d_onto_ch2bet_nearest", kNibabelData + "example4d.nii.gz", kMricron + "ch2bet.nii.gz", 0},
        TransformCase{"example4d_onto_anatomical_trilinear", kNibabelData + "example4d.nii.gz", kNibabelData + "anatomical.nii", 1},
        // uint8 template and labels down to 2 mm.
        TransformCase{"ch2bet_onto_anatomical_trilinear", kMricron + "ch2bet.nii.gz", kNibabelData + "anatomical.nii", 1},
        TransformCase{"aal_onto_anatomical_nearest", kMricron + "aal.nii.gz", kNibabelData + "anatomical.nii", 0}),
    [](const testing::TestParamInfo<TransformCase>& info) { return std::string(info.param.name); });

TEST(RgbTransform, EachChannelMatchesNibabelTrilinear) {
    TempFolder folder;
    RunPythonScript("nibabel_fixtures.py", "make " + folder.path().string());
    const std::string rgb = folder / "rgb24.nii";
    // The reference grid: the RGB fixture's own (small, oblique sform), finer and shifted, so that
    // the voxels fall between the fixture's voxels.
    KVQ_NIFTI_IO io;
    nifti_image* source = io.nifti_image_read(rgb);
    ASSERT_NE(nullptr, source);
    ASSERT_EQ(DT_RGB24_CODE, source->datatype);
    // Onto a finer grid: each channel against nibabel.
    nifti_image* fine = nullptr;
    HeaderCopyInto(fine, source);
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) fine->sto_xyz[r][col] *= 0.37f;
    fine->sto_xyz[0][3] += 0.61f;
    fine->nx = fine->dim[1] = 15, fine->ny = fine->dim[2] = 13, fine->nz = fine->dim[3] = 11;
    fine->nt = fine->dim[4] = 1, fine->dim[0] = fine->ndim = 3;
    fine->nvox = 15 * 13 * 11;
    std::free(fine->data);
    fine->data = std::calloc(static_cast<size_t>(fine->nvox), 3);
    io.ChangeFilePath(fine, folder / "fine.nii", folder / "fine.nii");
    fine->nifti_type = 1;
    ASSERT_EQ(1, io.nifti_image_write(fine));
    nifti_image* moved = io.NiftiRGBTransform(source, fine, folder / "moved.nii", "");
    ASSERT_NE(nullptr, moved);
    ASSERT_EQ(DT_RGB24_CODE, moved->datatype);
    for (int channel = 0; channel < 3; ++channel) {
        const std::string want = folder / ("want" + std::to_string(channel) + ".nii");
        const std::string ties = folder / ("ties" + std::to_string(channel) + ".nii");
        RunPythonScript("transform_reference.py",
                        "resample " + rgb + " " + (folder / "fine.nii") + " 1 " + want + " " + ties + " " + std::to_string(channel));
        nifti_image* w = io.nifti_image_read(want);
        nifti_image* t = io.nifti_image_read(ties);
        ASSERT_TRUE(w && t);
        ASSERT_EQ(fine->nvox, w->nvox);  // the fixture's volumes: the first only
        const Comparison cmp = CompareWithReference(*moved, *w, t, false, channel);
        EXPECT_EQ(0, cmp.mismatches) << "channel " << channel << ": " << cmp.firstMismatch;
        EXPECT_GT(cmp.nonZero, 0);
    }
    FreeNiftiImage(fine);
}

TEST(RgbTransform, RefusesAnImageThatIsNotRgb) {
    KVQ_NIFTI_IO io;
    nifti_image* image = io.nifti_image_read(kNibabelData + "anatomical.nii");
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(nullptr, io.NiftiRGBTransform(image, image, "/tmp/never.nii", "nii"));
    EXPECT_NE("", io.LastOperationFailure());
}

TEST(Resampling, WritesWhatNibabelResampleToOutputGives) {
    for (const std::string& input : {kNibabelData + "example4d.nii.gz", kNibabelData + "anatomical.nii"}) {
        SCOPED_TRACE(input);
        TempFolder folder;
        RunPythonScript("transform_reference.py", "to_output " + input + " " + (folder / "want.nii"));
        KVQ_NIFTI_IO io;
        nifti_image* image = io.nifti_image_read(input);
        ASSERT_NE(nullptr, image);
        ASSERT_EQ(1, io.Resampling(image, folder / "resampled.nii")) << io.LastOperationFailure();
        nifti_image* ours = io.nifti_image_read(folder / "resampled.nii");
        nifti_image* want = io.nifti_image_read(folder / "want.nii");
        ASSERT_TRUE(ours && want);
        ExpectSameGrid(*ours, *want);
        EXPECT_EQ(image->datatype, ours->datatype);
        const Comparison cmp = CompareWithReference(*ours, *want, nullptr, false);
        // Voxels on the grid's edge may fall just inside or outside in float rounding: allow a few.
        EXPECT_LE(cmp.mismatches, want->nvox / 1000) << cmp.firstMismatch;
        EXPECT_GT(cmp.nonZero, want->nvox / 50);
    }
}

TEST(Resampling, RefusesAnOutputNameNoReaderKnows) {
    KVQ_NIFTI_IO io;
    TempFolder folder;
    nifti_image* image = io.nifti_image_read(kNibabelData + "anatomical.nii");
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(0, io.Resampling(image, folder / "resampled.txt"));
    EXPECT_NE("", io.LastOperationFailure());
    EXPECT_TRUE(folder.Names().empty());
    EXPECT_EQ(0, io.Resampling(nullptr, folder / "resampled.nii"));
}

TEST(CoregTransform, EqualsScipyAffineTransformWithTheSameMatrix) {
    // A rotation of 10 degrees about z, a shift and a slight scaling, from ch2bet's world to
    // anatomical's world, applied onto ch2bet's grid.
    const float m[12] = {0.9848f, -0.1736f, 0.0f, 4.5f, 0.1736f, 0.9848f, 0.0f, -3.25f, 0.0f, 0.0f, 1.05f, 2.0f};
    TempFolder folder;
    std::string values;
    for (float v : m) values += std::to_string(v) + " ";
    const std::string image = kNibabelData + "anatomical.nii", reference = kMricron + "ch2bet.nii.gz";
    RunPythonScript("transform_reference.py", "coreg " + image + " " + reference + " " + values + (folder / "want.nii"));
    KVQ_NIFTI_IO io;
    nifti_image* moving = io.nifti_image_read(image);
    nifti_image* header = io.nifti_image_read(reference, 0);  // the reference's header alone
    nifti_image* want = io.nifti_image_read(folder / "want.nii");
    ASSERT_TRUE(moving && header && want);
    TMATRIXPAR matrix;
    for (int i = 0; i < 12; ++i) matrix.fValue[i] = std::stof(std::to_string(m[i]));
    nifti_image* result = io.NImCoregTransform(moving, header, &matrix);
    ASSERT_NE(nullptr, result) << io.LastOperationFailure();
    EXPECT_EQ(DT_INT16_CODE, result->datatype);
    EXPECT_EQ(u"/usr/lib/python3/dist-packages/nibabel/tests/data/ranatomical.nii", NameOf(result->fname, result->fname_len));
    const Comparison cmp = CompareWithReference(*result, *want, nullptr, false);
    EXPECT_LE(cmp.mismatches, want->nvox / 10000) << cmp.firstMismatch;  // the grid's edge only
    EXPECT_GT(cmp.nonZero, want->nvox / 50);

    matrix.fValue[5] = std::nanf("");
    EXPECT_EQ(nullptr, io.NImCoregTransform(moving, header, &matrix));
}

TEST(TalairachMaskToMni, OneVoxelLabelLandsWhereNumpyPutsIt) {
    // A Talairach mask on a 2 mm grid with one labelled voxel above the AC-PC plane and one below;
    // moved onto the 1 mm MNI template's grid.
    TempFolder folder;
    const std::string affine = "2 0 0 -90 0 2 0 -126 0 0 2 -72";
    RunPythonScript("transform_reference.py", "one_voxel 91 109 91 30 70 60 7 " + affine + " " + (folder / "tal.nii"));
    KVQ_NIFTI_IO io;
    nifti_image* tal = io.nifti_image_read(folder / "tal.nii");
    ASSERT_NE(nullptr, tal);
    static_cast<uint8_t*>(tal->data)[30 + 91 * (40 + 109 * 20)] = 9;  // a second label, below the plane
    io.ChangeFilePath(tal, folder / "tal2.nii", folder / "tal2.nii");
    ASSERT_EQ(1, io.nifti_image_write(tal));
    RunPythonScript("transform_reference.py", "tal2mni " + (folder / "tal2.nii") + " " + kMricron + "ch2bet.nii.gz " +
                                                  (folder / "want.nii") + " " + (folder / "ties.nii"));
    nifti_image* reference = io.nifti_image_read(kMricron + "ch2bet.nii.gz", 0);
    nifti_image* want = io.nifti_image_read(folder / "want.nii");
    nifti_image* ties = io.nifti_image_read(folder / "ties.nii");
    ASSERT_TRUE(reference && want && ties);
    nifti_image* moved = io.BATalMaskToBAMNIMask(tal, reference, folder / "mni", ".nii");
    ASSERT_NE(nullptr, moved) << io.LastOperationFailure();
    EXPECT_EQ(DT_UINT8_CODE, moved->datatype);
    const Comparison cmp = CompareWithReference(*moved, *want, ties, true);
    EXPECT_EQ(0, cmp.mismatches) << cmp.firstMismatch;
    // A 2 mm voxel covers about eight 1 mm voxels; both labels arrived.
    int sevens = 0, nines = 0;
    for (int v = 0; v < moved->nvox; ++v) {
        sevens += static_cast<uint8_t*>(moved->data)[v] == 7;
        nines += static_cast<uint8_t*>(moved->data)[v] == 9;
    }
    EXPECT_GE(sevens, 4);
    EXPECT_GE(nines, 4);
    EXPECT_EQ(sevens + nines, cmp.nonZero);
}
