// File names are bytes: an image whose folder and name are not valid UTF-8 (written by a system with
// another encoding) is read and written under its own bytes, and a name made from it keeps them.
// A write that fails says why in the system's words.
#include "parvane/KVQ_NIFTI_IO.h"
#include "test_support.h"
#include "velmoran_common/file_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace parvane_test;

namespace {

TEST(FileNameBytes, AnImageNamedInAnotherEncodingIsReadAndItsOutputNamedByItsBytes) {
    TempFolder folder;
    const std::filesystem::path subject = folder.path() / "Sub\xe9";
    std::filesystem::create_directories(subject);
    const struct {
        std::string header;
        std::string voxels;
        std::string output;  // the header of the output named with the prefix "D"
        std::string outputVoxels;
    } cases[] = {
        {"swr_024\xe9.nii", "swr_024\xe9.nii", "Dswr_024\xe9.nii", "Dswr_024\xe9.nii"},
        {"p\xe9\xff.hdr", "p\xe9\xff.img", "Dp\xe9\xff.hdr", "Dp\xe9\xff.img"},
    };
    for (const auto& c : cases) {
        KVQ_NIFTI_IO io;
        nifti_image* made = SmallImage(io, (subject / c.header).string(), (subject / c.voxels).string());
        ASSERT_EQ(1, io.nifti_image_write(made)) << io.LastOperationFailure();
        FreeNiftiImage(made);
        ASSERT_TRUE(std::filesystem::exists(subject / c.voxels)) << c.voxels;

        nifti_image* read = io.nifti_image_read((subject / c.header).string());
        ASSERT_NE(nullptr, read) << c.header << ": " << io.LastReadFailure();
        EXPECT_EQ((subject / c.header).string(), Utf16ToUtf8(read->fname, read->fname_len));
        EXPECT_EQ(7, static_cast<unsigned char*>(read->data)[7]);

        nifti_image* output = nullptr;
        ASSERT_NE(nullptr, FullCopyInto(output, read));
        SetNiftiNames(output, InsertPrefixAfterLastSeparator(NameOf(read->fname, read->fname_len), u'D'),
                      InsertPrefixAfterLastSeparator(NameOf(read->iname, read->iname_len), u'D'));
        EXPECT_EQ(1, io.nifti_image_write(output)) << io.LastOperationFailure();
        FreeNiftiImage(output);
        EXPECT_TRUE(std::filesystem::exists(subject / c.output)) << c.output;
        EXPECT_TRUE(std::filesystem::exists(subject / c.outputVoxels)) << c.outputVoxels;
    }
    for (const auto& entry : std::filesystem::directory_iterator(subject))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find("\xEF\xBF\xBD")) << entry.path();
}

TEST(FileNameBytes, AFailedWriteGivesTheSystemsReason) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path() / "taken.nii");
    const struct {
        std::string path;
        const char* cause;
    } cases[] = {
        {folder / "missing/a.nii", "No such file or directory"},
        {folder / (std::string(252, 'n') + ".nii"), "File name too long"},
        {folder / "taken.nii", "Is a directory"},
    };
    for (const auto& c : cases) {
        KVQ_NIFTI_IO io;
        nifti_image* image = SmallImage(io, c.path, c.path);
        EXPECT_EQ(0, io.nifti_image_write(image)) << c.cause;
        EXPECT_EQ(c.cause, io.LastOperationFailure());
        FreeNiftiImage(image);
    }
}

}  // namespace
