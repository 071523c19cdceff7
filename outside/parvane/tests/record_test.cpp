// The layer's record services: copies, names, headers from memory, ownership, scaling and writes
// that fail cleanly.

#include "parvane/KVQ_NIFTI_IO.h"
#include "test_support.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/voxel_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace parvane_test;

namespace {

const char* kFunctional = "/usr/lib/python3/dist-packages/nibabel/tests/data/functional.nii";

// A small float32 image of our own, with one comment extension.
nifti_image* MakeImage(const std::string& fname, const std::string& iname) {
    auto* image = new nifti_image();
    image->ndim = image->dim[0] = 3;
    image->nx = image->dim[1] = 3;
    image->ny = image->dim[2] = 2;
    image->nz = image->dim[3] = 2;
    image->nt = image->nu = image->nv = image->nw = 1;
    for (int d = 4; d < 8; ++d) image->dim[d] = 1;
    image->nvox = 12;
    image->datatype = 16;
    image->nbyper = 4;
    image->dx = image->dy = image->dz = 1.5f;
    for (int d = 1; d < 8; ++d) image->pixdim[d] = d <= 3 ? 1.5f : 1.0f;
    image->nifti_type = fname == iname ? 1 : 2;
    image->data = std::calloc(12, 4);
    for (int v = 0; v < 12; ++v) static_cast<float*>(image->data)[v] = 0.5f * v - 2.0f;
    image->num_ext = 1;
    image->ext_list = new nifti1_extension[1];
    image->ext_list[0].esize = 32;
    image->ext_list[0].ecode = 6;
    image->ext_list[0].edata = static_cast<char*>(std::calloc(32, 1));
    std::memcpy(image->ext_list[0].edata, "a comment", 10);
    SetNiftiNames(image, Utf8ToUtf16(fname), Utf8ToUtf16(iname));
    return image;
}

}  // namespace

TEST(Record, FullCopyWritesIntoTheCallersBuffers) {
    KVQ_NIFTI_IO io;
    nifti_image* source = io.nifti_image_read(kFunctional, 1);
    ASSERT_NE(nullptr, source);

    // The full copy idiom: the caller makes names and voxels of the source's sizes.
    auto* copy = new nifti_image();
    copy->fname = new char16_t[source->fname_len];
    copy->iname = new char16_t[source->iname_len];
    copy->fname_len = source->fname_len;
    copy->iname_len = source->iname_len;
    copy->data = std::calloc(static_cast<size_t>(NiftiDataBytes(source)), 1);
    char16_t* fname = copy->fname;
    void* data = copy->data;
    EXPECT_EQ(1, io.NiftiImageCopy(copy, source));
    EXPECT_EQ(fname, copy->fname);
    EXPECT_EQ(data, copy->data);
    ExpectSameHeader(source, copy);
    ExpectSameVoxels(source, copy);
    EXPECT_EQ(NameOf(source->iname, source->iname_len), NameOf(copy->iname, copy->iname_len));

    // The source can go first; the copy stands alone (the sanitizer run checks for use after free).
    EXPECT_EQ(1, io.ReleaseImage(source));
    EXPECT_EQ(0u, io.OwnedImageCount());
    EXPECT_EQ(152439152.0, StoredSum(copy));
    FreeNiftiImage(copy);
}

TEST(Record, HeaderCopyKeepsTargetNamesAndVoxelsAndNeverSharesExtensions) {
    KVQ_NIFTI_IO io;
    nifti_image* source = MakeImage("/a/src.nii", "/a/src.nii");
    nifti_image* target = MakeImage("/b/Dtarget.hdr", "/b/Dtarget.img");
    void* data = target->data;
    source->pixdim[1] = 9.0f;
    source->descrip[0] = u'Q';
    EXPECT_EQ(1, io.NiftiParCopy(target, source));
    EXPECT_EQ(9.0f, target->pixdim[1]);
    EXPECT_EQ(u'Q', target->descrip[0]);
    EXPECT_EQ(1, target->nifti_type);
    EXPECT_EQ(u"/b/Dtarget.hdr", NameOf(target->fname, target->fname_len));
    EXPECT_EQ(u"/b/Dtarget.img", NameOf(target->iname, target->iname_len));
    EXPECT_EQ(data, target->data);
    ASSERT_EQ(1, target->num_ext);
    EXPECT_NE(source->ext_list, target->ext_list);
    EXPECT_STREQ("a comment", target->ext_list[0].edata);
    FreeNiftiImage(source);
    FreeNiftiImage(target);
    EXPECT_EQ(0, io.NiftiParCopy(nullptr, nullptr));
}

TEST(Record, ChangeFilePathReplacesBothNamesAndLengths) {
    KVQ_NIFTI_IO io;
    nifti_image* image = MakeImage("/a/x.nii", "/a/x.nii");
    EXPECT_EQ(1, io.ChangeFilePath(image, "/data/sub01/wé.hdr", "/data/sub01/wé.img"));
    EXPECT_EQ(u"/data/sub01/wé.hdr", NameOf(image->fname, image->fname_len));
    EXPECT_EQ(18, image->iname_len);  // UTF-16 units, not UTF-8 bytes
    FreeNiftiImage(image);
    EXPECT_EQ(0, io.ChangeFilePath(nullptr, "a", "b"));
}

TEST(Record, HeaderFromMemoryInEitherByteOrder) {
    // The first 348 bytes of a little-endian and of a big-endian file.
    for (const char* name : {"functional.nii", "anatomical.nii"}) {
        const std::string path = std::string("/usr/lib/python3/dist-packages/nibabel/tests/data/") + name;
        std::vector<char> bytes = ReadBytes(path);
        ASSERT_GE(bytes.size(), 348u);
        nifti_1_header header;
        std::memcpy(&header, bytes.data(), sizeof(header));
        KVQ_NIFTI_IO io;
        nifti_image* fromHeader = io.nifti_hdr_read(header, "/templates/RGB.nii");
        nifti_image* fromFile = io.nifti_image_read(path, 0);
        ASSERT_NE(nullptr, fromHeader) << name;
        ASSERT_NE(nullptr, fromFile);
        EXPECT_EQ(nullptr, fromHeader->data);
        ExpectSameHeader(fromFile, fromHeader);
        EXPECT_EQ(u"/templates/RGB.nii", NameOf(fromHeader->fname, fromHeader->fname_len));
        EXPECT_EQ(u"/templates/RGB.nii", NameOf(fromHeader->iname, fromHeader->iname_len));
        EXPECT_EQ(2u, io.OwnedImageCount());
    }
    // A pair's header is named by the .hdr and its voxels by the .img.
    KVQ_NIFTI_IO io;
    nifti_image* image = MakeImage("/t/RGB.hdr", "/t/RGB.img");
    nifti_1_header header;
    {
        TempFolder folder;
        io.ChangeFilePath(image, folder / "RGB.hdr", folder / "RGB.img");
        ASSERT_EQ(1, io.nifti_image_write(image));
        std::vector<char> bytes = ReadBytes(folder / "RGB.hdr");
        std::memcpy(&header, bytes.data(), sizeof(header));
    }
    nifti_image* pair = io.nifti_hdr_read(header, "/t/RGB.hdr");
    ASSERT_NE(nullptr, pair);
    EXPECT_EQ(2, pair->nifti_type);
    EXPECT_EQ(u"/t/RGB.img", NameOf(pair->iname, pair->iname_len));
    FreeNiftiImage(image);
}

TEST(Record, TheObjectOwnsWhatItReturnsUntilReleased) {
    nifti_image* mine = MakeImage("/a/x.nii", "/a/x.nii");
    {
        KVQ_NIFTI_IO io;
        nifti_image* first = io.nifti_image_read(kFunctional, 1);
        nifti_image* second = io.nifti_image_read(kFunctional, 1);
        ASSERT_NE(nullptr, first);
        ASSERT_NE(first, second);
        EXPECT_EQ(2u, io.OwnedImageCount());
        EXPECT_EQ(1, io.ReleaseImage(first));
        EXPECT_EQ(0, io.ReleaseImage(first));  // once only
        EXPECT_EQ(0, io.ReleaseImage(mine));   // not the object's to free
        EXPECT_EQ(0, io.ReleaseImage(nullptr));
        EXPECT_EQ(1u, io.OwnedImageCount());
        // `second` is freed with the object: the sanitizer run reports a leak otherwise.
    }
    EXPECT_EQ(-2.0f, static_cast<float*>(mine->data)[0]);
    FreeNiftiImage(mine);
}

TEST(Record, ScaleSlopeZeroOrNaNMeansUnscaled) {
    nifti_image image;
    struct Case { float slope, inter, useSlope, useInter; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{0.0f, 5.0f, 1.0f, 0.0f}, Case{nan, 5.0f, 1.0f, 0.0f}, Case{inf, 5.0f, 1.0f, 0.0f},
                          Case{2.0f, 5.0f, 2.0f, 5.0f}, Case{-0.5f, nan, -0.5f, 0.0f}}) {
        image.scl_slope = c.slope;
        image.scl_inter = c.inter;
        EXPECT_EQ(c.useSlope, ScalingOf(image).slope) << c.slope;
        EXPECT_EQ(c.useInter, ScalingOf(image).intercept) << c.slope;
    }
}

TEST(Record, AFailedWriteLeavesNoFileAndKeepsTheOldOne) {
    TempFolder folder;
    KVQ_NIFTI_IO io;
    const std::string target = folder / "kept.nii";
    WriteBytes(target, "old contents", 12);

    // Voxel count and grid disagree: nothing is written.
    nifti_image* image = MakeImage(target, target);
    image->nvox = 13;
    EXPECT_EQ(0, io.nifti_image_write(image));
    image->nvox = 12;
    image->datatype = 3;  // not a NIfTI-1 type
    EXPECT_EQ(0, io.nifti_image_write(image));
    image->datatype = 16;
    std::free(image->data);
    image->data = nullptr;
    EXPECT_EQ(0, io.nifti_image_write(image));
    EXPECT_EQ(0, io.nifti_image_write(nullptr));
    // A folder that does not exist.
    image->data = std::calloc(12, 4);
    io.ChangeFilePath(image, folder / "no/such/folder/x.nii", folder / "no/such/folder/x.nii");
    EXPECT_EQ(0, io.nifti_image_write(image));

    std::vector<char> bytes = ReadBytes(target);
    EXPECT_EQ("old contents", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(std::vector<std::string>{"kept.nii"}, folder.Names());  // no temporary left behind

    // A sound write replaces it whole.
    io.ChangeFilePath(image, target, target);
    EXPECT_EQ(1, io.nifti_image_write(image));
    EXPECT_EQ(352u + 32u + 48u, ReadBytes(target).size());
    EXPECT_EQ(std::vector<std::string>{"kept.nii"}, folder.Names());
    FreeNiftiImage(image);
}

// A pair is replaced only when both of its files can be written: a header that cannot be written
// leaves the old image file as it was (a new .img beside the old .hdr would be a broken pair).
TEST(Record, APairWhoseHeaderCannotBeWrittenKeepsItsOldImageFile) {
    TempFolder folder;
    KVQ_NIFTI_IO io;
    const std::string img = folder / "pair.img";
    WriteBytes(img, "old voxels", 10);
    nifti_image* image = MakeImage(folder / "no/such/folder/pair.hdr", img);
    EXPECT_EQ(0, io.nifti_image_write(image));
    std::vector<char> bytes = ReadBytes(img);
    EXPECT_EQ("old voxels", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(std::vector<std::string>{"pair.img"}, folder.Names());  // no temporary left behind

    // With both names writable the pair is written whole and reads back.
    io.ChangeFilePath(image, folder / "pair.hdr", img);
    ASSERT_EQ(1, io.nifti_image_write(image));
    EXPECT_EQ((std::vector<std::string>{"pair.hdr", "pair.img"}), folder.Names());
    nifti_image* back = io.nifti_image_read(folder / "pair.hdr", 1);
    ASSERT_NE(nullptr, back);
    ExpectSameVoxels(image, back);
    FreeNiftiImage(image);
}

TEST(Record, ExtensionsAndAnalyzeAndGzipAreWrittenAsNiftiOne) {
    TempFolder folder;
    KVQ_NIFTI_IO io;
    // An ANALYZE record is written as a NIfTI-1 pair; a .gz name is compressed.
    nifti_image* image = MakeImage(folder / "a.hdr", folder / "a.img.gz");
    image->nifti_type = 0;
    ASSERT_EQ(1, io.nifti_image_write(image));
    std::vector<char> img = ReadBytes(folder / "a.img.gz");
    ASSERT_GE(img.size(), 2u);
    EXPECT_EQ('\x1f', img[0]);
    EXPECT_EQ('\x8b', img[1]);
    nifti_image* back = io.nifti_image_read(folder / "a.hdr", 1);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(2, back->nifti_type);
    EXPECT_EQ(Utf8ToUtf16(folder / "a.img.gz"), NameOf(back->iname, back->iname_len));
    ExpectSameVoxels(image, back);
    ASSERT_EQ(1, back->num_ext);
    EXPECT_EQ(32, back->ext_list[0].esize);
    EXPECT_EQ(6, back->ext_list[0].ecode);
    EXPECT_STREQ("a comment", back->ext_list[0].edata);
    FreeNiftiImage(image);
}

TEST(Record, NonFiniteFloatVoxelsAreKeptAsStored) {
    TempFolder folder;
    KVQ_NIFTI_IO io;
    for (const char* name : {"nan.nii", "nan.nii.gz"}) {
        nifti_image* image = MakeImage(folder / name, folder / name);
        auto* v = static_cast<float*>(image->data);
        v[1] = std::numeric_limits<float>::quiet_NaN();
        v[2] = std::numeric_limits<float>::infinity();
        v[3] = -std::numeric_limits<float>::infinity();
        ASSERT_EQ(1, io.nifti_image_write(image));
        nifti_image* back = io.nifti_image_read(folder / name, 1);
        ASSERT_NE(nullptr, back);
        ExpectSameVoxels(image, back);  // bit for bit: NaN and infinities are not replaced by 0
        EXPECT_TRUE(std::isnan(static_cast<float*>(back->data)[1]));
        FreeNiftiImage(image);
    }
}
