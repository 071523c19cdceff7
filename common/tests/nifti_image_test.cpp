#include "velmoran_common/nifti_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

static nifti_image* MakeImage(int nx, int ny, int nz, int nt, int datatype, int nbyper) {
    auto* image = new nifti_image();
    image->nx = nx; image->ny = ny; image->nz = nz; image->nt = nt;
    image->dim[0] = nt > 1 ? 4 : 3;
    image->dim[1] = nx; image->dim[2] = ny; image->dim[3] = nz; image->dim[4] = nt;
    image->nvox = nx * ny * nz * nt;
    image->datatype = datatype;
    image->nbyper = nbyper;
    image->data = std::calloc(static_cast<size_t>(image->nvox) * nbyper, 1);
    SetNiftiNames(image, u"/data/sub1/a.nii", u"/data/sub1/a.nii");
    return image;
}

TEST(NiftiImage, ConstructorLeavesNamesDataAndExtensionsEmpty) {
    nifti_image image;
    EXPECT_EQ(nullptr, image.fname);
    EXPECT_EQ(nullptr, image.iname);
    EXPECT_EQ(nullptr, image.data);
    EXPECT_EQ(nullptr, image.ext_list);
    EXPECT_EQ(0, image.fname_len);
    EXPECT_EQ(0, image.iname_len);
    EXPECT_EQ(0, image.num_ext);
}

TEST(NiftiImage, FreeExtensionsReleasesEveryEntryThenTheList) {
    nifti_image image;
    image.num_ext = 3;
    image.ext_list = new nifti1_extension[3];
    for (int i = 0; i < 3; ++i) {
        image.ext_list[i].esize = 16;
        image.ext_list[i].edata = static_cast<char*>(std::calloc(16, 1));
    }
    EXPECT_EQ(0, FreeNiftiExtensions(&image));
    EXPECT_EQ(0, image.num_ext);
    EXPECT_EQ(nullptr, image.ext_list);  // leak checking in the sanitizer run covers the rest
}

TEST(NiftiImage, FreeExtensionsMismatchTracesAndReleasesNothing) {
    nifti_image image;
    image.num_ext = 2;
    image.ext_list = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, FreeNiftiExtensions(&image));
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ("** warning: nifti extension num/ptr mismatch (2,(nil))\n", trace);
    EXPECT_EQ(0, image.num_ext);
    EXPECT_EQ(nullptr, image.ext_list);

    // A list with a zero count: traced, and the list array itself is released (the leak checker of
    // the sanitizer run reports it otherwise), since the record forgets it.
    image.num_ext = 0;
    image.ext_list = new nifti1_extension[1];
    testing::internal::CaptureStderr();
    FreeNiftiExtensions(&image);
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("mismatch (0,"));
    EXPECT_EQ(nullptr, image.ext_list);
    EXPECT_EQ(0, FreeNiftiExtensions(nullptr));

    // The same through FreeNiftiImage: the record goes, and nothing it held stays behind.
    auto* owner = new nifti_image();
    owner->num_ext = -1;
    owner->ext_list = new nifti1_extension[2];
    testing::internal::CaptureStderr();
    FreeNiftiImage(owner);
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("mismatch (-1,"));
}

TEST(NiftiImage, VoxelAddressOfA4DSeries) {
    nifti_image* image = MakeImage(64, 64, 36, 3, DT_INT16_CODE, 2);
    auto* voxels = static_cast<int16_t*>(image->data);
    const int i = 5, j = 7, k = 11, t = 2;
    voxels[((t * 36 + k) * 64 + j) * 64 + i] = 1234;
    const auto* bytes = static_cast<unsigned char*>(image->data);
    int16_t at;
    std::memcpy(&at, bytes + 2 * (((t * 36 + k) * 64 + j) * 64 + i), 2);
    EXPECT_EQ(1234, at);
    FreeNiftiImage(image);
}

TEST(NiftiImage, HeaderCopyInsertsPrefixAfterLastSeparatorAndZeroesVoxels) {
    nifti_image* source = MakeImage(4, 4, 2, 1, DT_FLOAT32_CODE, 4);
    static_cast<float*>(source->data)[3] = 7.0f;
    source->pixdim[1] = 3.0f;
    nifti_image* slot = nullptr;
    HeaderCopyInto(slot, source, u'D');
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(std::u16string(u"/data/sub1/Da.nii"), std::u16string(slot->fname, slot->fname_len));
    EXPECT_EQ(source->fname_len + 1, slot->iname_len);
    EXPECT_EQ(3.0f, slot->pixdim[1]);
    EXPECT_EQ(0.0f, static_cast<float*>(slot->data)[3]);

    // The slot is reused by a second copy, and a full copy brings the voxels.
    nifti_image* before = slot;
    FullCopyInto(slot, source);
    EXPECT_EQ(before, slot);
    EXPECT_EQ(7.0f, static_cast<float*>(slot->data)[3]);
    FreeNiftiImage(slot);
    FreeNiftiImage(source);
}

TEST(NiftiImage, CopiesNeverShareAnExtensionList) {
    nifti_image* source = MakeImage(2, 2, 2, 1, DT_UINT8_CODE, 1);
    source->num_ext = 1;
    source->ext_list = new nifti1_extension[1];
    source->ext_list[0].esize = 8;
    source->ext_list[0].ecode = 6;
    source->ext_list[0].edata = static_cast<char*>(std::calloc(8, 1));
    std::memcpy(source->ext_list[0].edata, "comment", 8);

    nifti_image* copy = nullptr;
    FullCopyInto(copy, source);
    ASSERT_EQ(1, copy->num_ext);
    EXPECT_NE(source->ext_list, copy->ext_list);
    EXPECT_NE(source->ext_list[0].edata, copy->ext_list[0].edata);
    EXPECT_STREQ("comment", copy->ext_list[0].edata);
    // Releasing both is clean (no double free under the sanitizer).
    FreeNiftiImage(copy);
    FreeNiftiImage(source);
}

TEST(NiftiImage, CopiesIntoTheirOwnSourceKeepNamesAndHeader) {
    nifti_image* image = MakeImage(2, 2, 1, 1, DT_INT16_CODE, 2);
    static_cast<int16_t*>(image->data)[3] = 42;
    image->pixdim[1] = 2.5f;

    nifti_image* slot = image;
    EXPECT_EQ(image, FullCopyInto(slot, image));
    EXPECT_EQ(42, static_cast<int16_t*>(image->data)[3]);
    EXPECT_EQ(std::u16string(u"/data/sub1/a.nii"), std::u16string(image->fname, image->fname_len));

    // A header copy into itself renames and gives fresh zero voxels, reading the old names first.
    EXPECT_EQ(image, HeaderCopyInto(slot, image, u'w'));
    EXPECT_EQ(std::u16string(u"/data/sub1/wa.nii"), std::u16string(image->fname, image->fname_len));
    EXPECT_EQ(std::u16string(u"/data/sub1/wa.nii"), std::u16string(image->iname, image->iname_len));
    EXPECT_EQ(2.5f, image->pixdim[1]);
    EXPECT_EQ(0, static_cast<int16_t*>(image->data)[3]);
    FreeNiftiImage(image);
}
