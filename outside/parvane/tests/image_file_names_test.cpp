// The one file-name rule of written images: the names a chosen path and a requested extension give,
// as the result writers and the document's File Save use them.

#include "parvane/image_file_names.h"
#include "test_support.h"
#include "velmoran_common/file_names.h"

#include <gtest/gtest.h>

#include <string>

using namespace parvane_test;

TEST(ResultNames, FollowTheExtensionAndRefuseOthers) {
    struct Case {
        const char* path;
        const char* extension;
        const char* fname;
        const char* iname;
        int type;
    };
    const Case cases[] = {
        {"/d/out.nii", "nii", "/d/out.nii", "/d/out.nii", 1},
        {"/d/out", ".nii", "/d/out.nii", "/d/out.nii", 1},
        {"/d/out.img", "hdr", "/d/out.hdr", "/d/out.img", 2},
        {"/d/out.hdr", "", "/d/out.hdr", "/d/out.img", 2},
        {"/d/out.nii.gz", "gz", "/d/out.nii.gz", "/d/out.nii.gz", 1},
        // The path's own one-file name is kept as it was written: the file is where the caller asked.
        {"/d/out.NII", "", "/d/out.NII", "/d/out.NII", 1},
        {"/d/out.NII", "nii", "/d/out.nii", "/d/out.nii", 1},
        {"/d/out.nii", "IMG", "/d/out.hdr", "/d/out.img", 2},
        // Compressed pairs, by the path's own extension or by the requested one.
        {"/d/out.hdr.gz", "", "/d/out.hdr.gz", "/d/out.img.gz", 2},
        {"/d/out.nii", "img.gz", "/d/out.hdr.gz", "/d/out.img.gz", 2},
        {"/d/out.img.gz", "gz", "/d/out.hdr.gz", "/d/out.img.gz", 2},
        {"/d/out.txt", "", nullptr, nullptr, 0},
        {"/d/out", "", nullptr, nullptr, 0},
        {"/d/out", "gz", nullptr, nullptr, 0},
        {"/d/out.nii", "bmp", nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " / " + c.extension);
        nifti_image image;
        std::string problem;
        const bool named = parvane::NameResult(image, c.path, c.extension, problem);
        EXPECT_EQ(c.fname != nullptr, named);
        if (!named) {
            EXPECT_NE("", problem);
            EXPECT_EQ(nullptr, image.fname);  // a refused name leaves the record as it was
            continue;
        }
        EXPECT_EQ(Utf8ToUtf16(c.fname), NameOf(image.fname, image.fname_len));
        EXPECT_EQ(Utf8ToUtf16(c.iname), NameOf(image.iname, image.iname_len));
        EXPECT_EQ(c.type, image.nifti_type);
        delete[] image.fname;
        delete[] image.iname;
    }
}

// File Save's choices: a path chosen in the save dialog, by its own extension only.
TEST(ImageFileNames, AChosenPathGivesOneFileOrAPairByItsOwnExtension) {
    struct Case {
        const char* chosen;
        const char* header;
        const char* voxels;
        int type;
    };
    const Case cases[] = {
        {"/d/out.hdr", "/d/out.hdr", "/d/out.img", 2},
        {"/d/out.img", "/d/out.hdr", "/d/out.img", 2},
        {"/d/copy.NII", "/d/copy.NII", "/d/copy.NII", 1},
        {"/d/one.nii.gz", "/d/one.nii.gz", "/d/one.nii.gz", 1},
        {"/d/pair.hdr.gz", "/d/pair.hdr.gz", "/d/pair.img.gz", 2},
        {"/d/other.IMG.gz", "/d/other.hdr.gz", "/d/other.img.gz", 2},
        {"/d/mixed.Hdr.GZ", "/d/mixed.hdr.GZ", "/d/mixed.img.GZ", 2},
        {"/d/a.b.nii", "/d/a.b.nii", "/d/a.b.nii", 1},
        {"/d.x/a.img", "/d.x/a.hdr", "/d.x/a.img", 2},
        {"C:\\d\\w.hdr", "C:\\d\\w.hdr", "C:\\d\\w.img", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const auto names = parvane::ImageFileNamesFor(c.chosen);
        ASSERT_TRUE(names.has_value());
        EXPECT_EQ(c.header, names->header);
        EXPECT_EQ(c.voxels, names->voxels);
        EXPECT_EQ(c.type, names->niftiType);
    }
    // No extension, another one, or a name that is only an extension: no names, nothing is written.
    for (const char* refused : {"/d/x.txt", "/d/x", "/d/x.gz", "/d/x.txt.gz", "/d/x.hd", "/d/.nii", "/d/.nii.gz",
                                "/d/.hdr.gz", "/d/", "/d.x/y", "C:\\d\\.nii", ""})
        EXPECT_FALSE(parvane::ImageFileNamesFor(refused).has_value()) << refused;
}
