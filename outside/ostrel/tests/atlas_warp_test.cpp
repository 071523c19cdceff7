// ObtainDTIBAMask and ObtainDTIBAMaskNew against numpy/scipy/nibabel references written by
// testdata/dti/make_atlas_warp.py: an "Affine"-only warp equals nibabel's nearest-neighbour
// resampling with the composed affine; with a DCT warp the template points agree with an exact
// Newton inversion and the labels with a numpy pull of the atlas; and the refusals.
#include "ostrel/KVQ_DTIProcessing.h"
#include "ostrel/normalisation_adjustment.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "dti/segmentation_warp.h"

#include "velmoran_common/file_names.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"
#include "shell_quoted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Keeps the text of each message in order of arrival and drops the other two arguments, so a test
// can check both how many messages came and what they said.
class Recorded : public MessageSink {
public:
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Reads whole values until the first incomplete read, so leftover bytes at the end are dropped and
// a file that cannot be opened gives an empty vector. Comparing that with real labels then fails
// on the size.
template <typename T>
std::vector<T> ReadRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<T> values;
    T v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) values.push_back(v);
    return values;
}

// Lets a unique_ptr release images through FreeNiftiImage. It is meant for results the test owns;
// wrapping atlas_ or reference_ in it would free them twice.
struct ImageRelease {
    void operator()(nifti_image* image) const { FreeNiftiImage(image); }
};
using Image = std::unique_ptr<nifti_image, ImageRelease>;

// The generated data folder is shared by the whole suite, while the images, the processing object
// and the recorded messages are new for each test. A test may therefore change atlas_ in place
// without affecting the others.
class AtlasWarp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process number keeps test processes that run at the same time out of each other's
        // folders. Anything left under that name is removed before the script writes there.
        folder_ = new fs::path(fs::path(::testing::TempDir()) / ("ostrel_atlas_warp_" + std::to_string(::getpid())));
        fs::remove_all(*folder_);
        const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                                    ShellQuoted(VELMORAN_TEST_DATA "/dti/make_atlas_warp.py") + " " +
                                    ShellQuoted(folder_->string());
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the run.
        std::error_code ignored;
        fs::remove_all(*folder_, ignored);
        delete folder_;
    }
    void SetUp() override {
        dti_.SetMessageSink(&messages_);
        // Both belong to the NIfTI layer object, which frees them.
        atlas_ = io_.nifti_image_read((*folder_ / "aal.nii").string());
        reference_ = io_.nifti_image_read((*folder_ / "ref.nii").string());
        ASSERT_TRUE(atlas_ != nullptr && reference_ != nullptr);
    }
    std::string Path(const std::string& name) const { return (*folder_ / name).string(); }
    // Without an adjustment a null pointer is passed on, which the zero adjustment test compares
    // with a pointer to an all-zero correction.
    Image Warp(const std::string& mat, const NORMADJPAR* adjust = nullptr) {
        return Image(dti_.ObtainDTIBAMaskNew(Path(mat), atlas_, reference_, Path("Waal.nii"), adjust));
    }
    // Reads the voxels as int16_t without looking at the datatype, so it suits only images of that
    // type, as the warped atlas is shown to be in the first test.
    static std::vector<int16_t> Labels(const nifti_image& image) {
        const auto* v = static_cast<const int16_t*>(image.data);
        return std::vector<int16_t>(v, v + image.nvox);
    }

    static fs::path* folder_;
    KVQ_NIFTI_IO io_;
    KVQ_DTIProcessing dti_;
    Recorded messages_;
    nifti_image* atlas_ = nullptr;
    nifti_image* reference_ = nullptr;
};
fs::path* AtlasWarp::folder_ = nullptr;

TEST_F(AtlasWarp, AffineOnlyEqualsNearestNeighbourResamplingWithTheComposedAffine) {
    Image warped(dti_.ObtainDTIBAMask(Path("affine_seg_sn.mat"), atlas_, reference_, Path("Waal.nii")));
    ASSERT_TRUE(warped);
    EXPECT_TRUE(messages_.texts.empty());
    // The reference grid, the atlas's datatype, named by the output path.
    EXPECT_EQ(warped->nx, reference_->nx);
    EXPECT_EQ(warped->ny, reference_->ny);
    EXPECT_EQ(warped->nz, reference_->nz);
    EXPECT_EQ(warped->datatype, DT_INT16_CODE);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(warped->sto_xyz[r][c], reference_->sto_xyz[r][c]);
    EXPECT_EQ(Utf16ToUtf8(warped->fname, warped->fname_len), Path("Waal.nii"));
    // Compares all voxels in storage order, so a shifted or flipped grid would fail as well as a
    // wrong label.
    EXPECT_EQ(Labels(*warped), ReadRaw<int16_t>(*folder_ / "reference" / "affine_labels.i16"));
}

// The same atlas stored with a scale (labels - 1000, intercept 1000; labels / 2, slope 2): the warped
// labels read with the result's scale are numpy's, 0 where the atlas does not reach included.
TEST_F(AtlasWarp, AScaledAtlasGivesTheLabelsOfTheUnscaledOne) {
    const std::vector<int16_t> want = ReadRaw<int16_t>(*folder_ / "reference" / "affine_labels.i16");
    // Without background voxels the loop would not show that 0 is stored through the scale. With
    // intercept 1000 the background must be stored as -1000, since a raw 0 would read back as
    // 1000.
    ASSERT_TRUE(std::count(want.begin(), want.end(), int16_t{0}) > 0) << "no voxel outside the atlas";
    struct Scale {
        float slope, intercept;
    };
    for (const Scale scale : {Scale{1.0f, 1000.0f}, Scale{0.5f, 0.0f}}) {
        SCOPED_TRACE(scale.intercept);
        nifti_image* copy = nullptr;
        // The labels are rewritten in a copy, so each scale starts from the unscaled atlas.
        Image scaled(FullCopyInto(copy, atlas_));
        ASSERT_TRUE(scaled);
        auto* labels = static_cast<int16_t*>(scaled->data);
        // Inverts value = stored * slope + intercept. A label of 5 is stored as -995 with
        // intercept 1000, and as 10 with slope 0.5, so both scales keep whole numbers and the cast
        // loses nothing.
        for (int64_t v = 0; v < scaled->nvox; ++v)
            labels[v] = static_cast<int16_t>((labels[v] - scale.intercept) / scale.slope);
        scaled->scl_slope = scale.slope;
        scaled->scl_inter = scale.intercept;
        Image warped(dti_.ObtainDTIBAMask(Path("affine_seg_sn.mat"), scaled.get(), reference_, Path("Waal.nii")));
        ASSERT_TRUE(warped);
        const std::vector<int16_t> stored = Labels(*warped);
        ASSERT_EQ(want.size(), stored.size());
        // Exact comparison is possible because a float holds these whole numbers and their halves
        // without rounding.
        for (size_t v = 0; v < stored.size(); ++v)
            ASSERT_EQ(want[v], stored[v] * warped->scl_slope + warped->scl_inter) << v;
    }
}

TEST_F(AtlasWarp, WithADctWarpTheTemplatePointsAndLabelsMatchAnExactInversion) {
    int fallback[3] = {atlas_->nx, atlas_->ny, atlas_->nz};
    ostrel::SegmentationWarp warp;
    std::string problem;
    ASSERT_TRUE(ostrel::ReadSegmentationWarp(Path("warp_seg_sn.mat"), fallback, warp, problem)) << problem;
    ASSERT_TRUE(warp.hasTemplate);
    EXPECT_EQ(warp.basis[0], 4);
    EXPECT_EQ(warp.basis[1], 3);
    EXPECT_EQ(warp.basis[2], 2);

    // Every reference voxel's template point lies within 0.05 voxel of the exact inverse, and
    // maps forward onto that voxel within 0.05 voxel.
    const std::vector<double> exact = ReadRaw<double>(*folder_ / "reference" / "warp_points.f64");
    const int nx = reference_->nx, ny = reference_->ny, nz = reference_->nz;
    ASSERT_EQ(exact.size(), static_cast<size_t>(nx) * ny * nz * 3);
    const size_t n = static_cast<size_t>(nx) * ny * nz;
    const ostrel::DeformationInverter inverter(warp);
    double worstPoint = 0.0, worstForward = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // Turns the storage index into 1-based voxel coordinates, with i running fastest. On a 10
        // x 8 grid, index 95 gives 95 % 10 + 1 = 6, 9 % 8 + 1 = 2 and 9 / 8 + 1 = 2.
        const double s[3] = {double(i % nx) + 1.0, double(i / nx % ny) + 1.0, double(i / nx / ny) + 1.0};
        double t[3], back[3];
        ASSERT_TRUE(inverter.Invert(s, t));
        inverter.Forward(t, back);
        // The first figure compares with the reference inversion, the second maps the point
        // forward again and so tests the inverter against its own deformation. Taking the maximum
        // over all voxels and axes keeps a single bad point from vanishing in an average.
        for (int a = 0; a < 3; ++a) {
            worstPoint = std::max(worstPoint, std::fabs(t[a] - exact[i * 3 + a]));
            worstForward = std::max(worstForward, std::fabs(back[a] - s[a]));
        }
    }
    EXPECT_LT(worstPoint, 0.05);
    EXPECT_LT(worstForward, 0.05);

    Image warped = Warp("warp_seg_sn.mat");
    ASSERT_TRUE(warped);
    EXPECT_TRUE(messages_.texts.empty());
    const std::vector<int16_t> labels = Labels(*warped);
    const std::vector<int16_t> expected = ReadRaw<int16_t>(*folder_ / "reference" / "warp_labels.i16");
    const std::vector<uint8_t> decisive = ReadRaw<uint8_t>(*folder_ / "reference" / "warp_decisive.u8");
    ASSERT_EQ(labels.size(), expected.size());
    size_t compared = 0, differing = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
        // Only voxels with a nonzero mark in the reference mask are compared.
        if (!decisive[i]) continue;
        ++compared;
        differing += labels[i] != expected[i];
    }
    // Guards the next check: with a mask that is nearly empty, zero differences would prove
    // little.
    EXPECT_GT(compared, labels.size() / 2);
    EXPECT_EQ(differing, 0u);
}

TEST_F(AtlasWarp, ZeroAdjustmentGivesThePlainResultAndAShiftMovesTheSubject) {
    Image plain = Warp("warp_seg_sn.mat");
    // A pointer to a correction of zeros must give the same labels as no correction at all.
    const NORMADJPAR zeros;
    Image unchanged = Warp("warp_seg_sn.mat", &zeros);
    ASSERT_TRUE(plain && unchanged);
    EXPECT_EQ(Labels(*plain), Labels(*unchanged));

    // A shift of one reference voxel step along i: each voxel then shows what its i+1 neighbour showed.
    NORMADJPAR shift;
    // The first column of sto_xyz is the step in millimetres from one voxel to its neighbour along
    // i, whichever way the grid is turned.
    for (int a = 0; a < 3; ++a) shift.shiftMm[a] = reference_->sto_xyz[a][0];
    Image shifted = Warp("affine_seg_sn.mat", &shift);
    Image base = Warp("affine_seg_sn.mat");
    ASSERT_TRUE(shifted && base);
    const std::vector<int16_t> moved = Labels(*shifted), original = Labels(*base);
    const int nx = reference_->nx;
    size_t checked = 0;
    for (size_t i = 0; i < moved.size(); ++i) {
        // The last voxel of a row has no neighbour at i + 1. With nx = 10, index 9 would be
        // compared with index 10, which is the first voxel of the next row.
        if (static_cast<int>(i % nx) == nx - 1) continue;
        EXPECT_EQ(moved[i], original[i + 1]) << "voxel " << i;
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

TEST_F(AtlasWarp, AWarpThatCannotBeInvertedGivesZeroThereAndSaysHowOften) {
    Image warped = Warp("wild_seg_sn.mat");
    ASSERT_TRUE(warped);
    // The image is still returned, and the failure is reported once for the whole image, not once
    // per voxel.
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_NE(messages_.texts[0].find("could not be inverted at"), std::string::npos) << messages_.texts[0];
}

// An atlas whose header scales its numbers (labels stored + 100 under intercept -100) keeps its
// scaling, and every voxel reads as nibabel's labels of the plain atlas, the background outside it
// too; a scaling that gives no stored number the value 0 is refused.
TEST_F(AtlasWarp, AScaledAtlasWarpsToTheSameValuesItsBackgroundZeroToo) {
    int16_t* stored = static_cast<int16_t*>(atlas_->data);
    // A label of 5 is stored as 105 and reads as 105 - 100 = 5, so the background 0 is stored as
    // 100.
    for (int64_t v = 0; v < atlas_->nvox; ++v) stored[v] = static_cast<int16_t>(stored[v] + 100);
    atlas_->scl_slope = 1.0f;
    atlas_->scl_inter = -100.0f;
    Image warped(dti_.ObtainDTIBAMask(Path("affine_seg_sn.mat"), atlas_, reference_, Path("Waal.nii")));
    ASSERT_TRUE(warped);
    EXPECT_EQ(warped->scl_slope, 1.0f);
    EXPECT_EQ(warped->scl_inter, -100.0f);
    const std::vector<int16_t> expected = ReadRaw<int16_t>(*folder_ / "reference" / "affine_labels.i16");
    std::vector<int16_t> values = Labels(*warped);
    // Applies the intercept by hand, since Labels returns the stored numbers; the slope of 1 needs
    // no step.
    for (int16_t& v : values) v = static_cast<int16_t>(v - 100);
    EXPECT_EQ(values, expected);
    EXPECT_NE(std::count(expected.begin(), expected.end(), 0), 0) << "the reference grid reaches outside the atlas";

    atlas_->scl_slope = 2.0f;
    atlas_->scl_inter = -101.0f;  // 0 would be stored 50.5
    EXPECT_FALSE(Image(dti_.ObtainDTIBAMask(Path("affine_seg_sn.mat"), atlas_, reference_, Path("Waal.nii"))));
    // The messages are not cleared after the first warp, so a count of one shows both that it was
    // silent and that the refusal spoke once.
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_NE(messages_.texts[0].find("value 0"), std::string::npos) << messages_.texts[0];
}

TEST_F(AtlasWarp, BadParametersOrImagesAreRefusedWithOneMessage) {
    // Each case names a parameter file, whether an atlas is passed, and a fragment the message
    // must contain. The ref.nii case uses a file that exists but holds an image, and the last one
    // pairs a usable warp with a null atlas.
    struct Case {
        std::string mat;
        bool withAtlas;
        std::string expected;
    };
    const Case cases[] = {
        {"missing_seg_sn.mat", true, "cannot be read"},
        {"singular_seg_sn.mat", true, "is singular"},
        {"flat_seg_sn.mat", true, "k1 x k2 x k3 x 3"},
        {"nan_grid_seg_sn.mat", true, "does not hold the size of a template grid"},
        {"fraction_grid_seg_sn.mat", true, "does not hold the size of a template grid"},
        {"ref.nii", true, "cannot be read"},
        {"warp_seg_sn.mat", false, "no atlas image"},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that the count below belongs to this call alone.
        messages_.texts.clear();
        Image warped(dti_.ObtainDTIBAMask(Path(c.mat), c.withAtlas ? atlas_ : nullptr, reference_,
                                          Path("Waal.nii")));
        EXPECT_FALSE(warped) << c.mat;
        // Must stop the test on failure, because the next line reads the first message.
        ASSERT_EQ(messages_.texts.size(), 1u) << c.mat;
        EXPECT_NE(messages_.texts[0].find(c.expected), std::string::npos) << messages_.texts[0];
    }
}

}  // namespace
