// The covariate image of one subject from three tissue segments, on segments made by hand (the
// study-sized case against nibabel runs through the program: make_covariate_study.py).

#include "parvane/KVQ_NIFTI_IO.h"
#include "test_support.h"
#include "velmoran_common/file_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace parvane_test;

namespace {

// A float32 segment of nx x ny x 1 voxels holding `values`, with scale slope `slope`.
nifti_image* Segment(int nx, int ny, const std::vector<float>& values, float slope = 0.0f) {
    // Owned by the caller, which hands it to Segments below for release.
    auto* image = new nifti_image();
    image->ndim = image->dim[0] = 3;
    image->nx = image->dim[1] = nx;
    image->ny = image->dim[2] = ny;
    image->nz = image->dim[3] = 1;
    // The size is held twice, in the named fields and in dim[]; both must agree, and the unused
    // dimensions are 1 so that a product over them stays nx * ny.
    image->nt = image->nu = image->nv = image->nw = 1;
    for (int d = 4; d < 8; ++d) image->dim[d] = 1;
    for (int d = 0; d < 8; ++d) image->pixdim[d] = 1.0f;
    image->nvox = nx * ny;
    image->datatype = DT_FLOAT32_CODE;
    image->nbyper = 4;
    // In NIfTI a slope of 0 means the stored values are used unscaled, so the default leaves them
    // as given.
    image->scl_slope = slope;
    // The buffer is sized by `values`, not by nvox, so a caller must pass exactly nx * ny values.
    image->data = std::calloc(values.size(), sizeof(float));
    std::memcpy(image->data, values.data(), values.size() * sizeof(float));
    return image;
}

// Owns the segments and frees them when the test ends, also when a failed ASSERT returns early. A
// copy would free the same images twice.
struct Segments {
    ~Segments() {
        for (nifti_image* image : images) FreeNiftiImage(image);
    }
    std::vector<nifti_image*> images;
};

}  // namespace

TEST(CovariateImage, TheValueWhereTheScaledSegmentsSumToHalfOrMoreAndZeroElsewhere) {
    TempFolder folder;
    // Voxel sums: 0.3 + 0.2 + 0.1 = 0.6 (brain), 0.1 + 0.1 + 0.2 = 0.4, 1.0, 0 (the third segment's
    // stored values are halved by its slope).
    Segments s{{Segment(2, 2, {0.3f, 0.1f, 0.6f, 0.0f}), Segment(2, 2, {0.2f, 0.1f, 0.2f, 0.0f}),
                Segment(2, 2, {0.2f, 0.4f, 0.4f, 0.0f}, 0.5f)}};
    KVQ_NIFTI_IO io;
    const std::filesystem::path out = folder.path() / "made" / "Edu";
    // The 3 ends up in the file name (Covariant3.nii), the 44 in the voxels that count as brain.
    nifti_image* image = io.ObtainCovariantNIm(s.images[0], s.images[1], s.images[2], out.string(), 3, 44);
    ASSERT_NE(nullptr, image) << io.LastOperationFailure();
    EXPECT_EQ(DT_UINT8_CODE, image->datatype);
    EXPECT_EQ(1, image->nbyper);
    const auto* voxels = static_cast<const unsigned char*>(image->data);
    // The second voxel proves that the slope is applied: unscaled it would sum to 0.1 + 0.1 + 0.4
    // = 0.6 and be given 44.
    EXPECT_EQ((std::vector<unsigned char>{44, 0, 44, 0}), std::vector<unsigned char>(voxels, voxels + 4));
    EXPECT_EQ(Utf8ToUtf16((out / "Covariant3.nii").string()), NameOf(image->fname, image->fname_len));
    EXPECT_TRUE(std::filesystem::is_directory(out));  // made when missing
    // No path is passed: the write goes to the name already set in the image.
    ASSERT_EQ(1, io.nifti_image_write(image));
    nifti_image* back = io.nifti_image_read((out / "Covariant3.nii").string());
    ASSERT_NE(nullptr, back) << io.LastReadFailure();
    EXPECT_EQ(0, std::memcmp(back->data, voxels, 4));
}

TEST(CovariateImage, AMissingSegmentOrAnotherGridIsRefused) {
    TempFolder folder;
    // The 1 x 4 segment has four voxels like the 2 x 2 ones, so comparing voxel counts alone would
    // not tell them apart.
    Segments s{{Segment(2, 2, {1, 1, 1, 1}), Segment(2, 2, {1, 1, 1, 1}), Segment(1, 4, {1, 1, 1, 1})}};
    KVQ_NIFTI_IO io;
    EXPECT_EQ(nullptr, io.ObtainCovariantNIm(s.images[0], s.images[1], s.images[2], folder.path().string(), 1, 1));
    EXPECT_EQ("segment 3 lies on another grid than segment 1", io.LastOperationFailure());
    // Both segments given here share a grid, leaving the null one as the only reason to refuse;
    // its message replaces the earlier one in the same io.
    EXPECT_EQ(nullptr, io.ObtainCovariantNIm(s.images[0], nullptr, s.images[1], folder.path().string(), 1, 1));
    EXPECT_EQ("segment 2 is missing", io.LastOperationFailure());
}
