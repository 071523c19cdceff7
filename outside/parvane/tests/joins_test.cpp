// Files shipped in three parts: joined only when all three are there, and atomically.

#include "parvane/KVQ_NIFTI_IO.h"
#include "parvane/file_parts.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace parvane_test;

TEST(Joins, JoinedNamesDropThePartNumber) {
    using parvane::JoinedFileName;
    using parvane::JoinedImageName;
    EXPECT_EQ("/z/RenderTemplate/GWCMask.dat", JoinedFileName("/z/RenderTemplate/GWCMask1.dat"));
    EXPECT_EQ("D:\\ZQV\\GWCMask.dat", JoinedFileName("D:\\ZQV\\GWCMask1.dat"));
    EXPECT_EQ("", JoinedFileName("/z/GWCMask2.dat"));
    EXPECT_EQ("", JoinedFileName("/z/1.dat"));      // nothing would be left of the name
    EXPECT_EQ("", JoinedFileName("/z.1/mask.dat"));  // the 1 is not in the file name
    EXPECT_EQ("/z/ch2bet2multi181217181Mask.nii", JoinedImageName("/z/ch2bet2multi181217181Mas1.nii"));
    EXPECT_EQ("", JoinedImageName("/z/ch2bet2multi181217181Mas2.nii"));
    EXPECT_EQ("", JoinedImageName("/z/AALMas1.nii.gz"));
}

TEST(Joins, SplitThenJoinGivesTheSameImage) {
    TempFolder folder;
    const std::string source = "/usr/share/mricron/templates/aal.nii.gz";
    KVQ_NIFTI_IO io;
    nifti_image* original = io.nifti_image_read(source, 1);
    ASSERT_NE(nullptr, original);
    // Unpacked, so that the parts are parts of a .nii as the render templates are.
    io.ChangeFilePath(original, folder / "whole.nii", folder / "whole.nii");
    ASSERT_EQ(1, io.nifti_image_write(original));

    const std::string p1 = folder / "AALMNI2multi181217181Mas1.nii";
    const std::string p2 = folder / "AALMNI2multi181217181Mas2.nii";
    const std::string p3 = folder / "AALMNI2multi181217181Mas3.nii";
    ASSERT_TRUE(parvane::SplitFileIntoParts(folder / "whole.nii", p1, p2, p3));
    const std::vector<char> whole = ReadBytes(folder / "whole.nii");
    EXPECT_EQ(whole.size(), ReadBytes(p1).size() + ReadBytes(p2).size() + ReadBytes(p3).size());

    ASSERT_EQ(1, io.IntegerateNImFiles(p1, p2, p3));
    EXPECT_EQ(whole, ReadBytes(folder / "AALMNI2multi181217181Mask.nii"));
    nifti_image* joined = io.nifti_image_read(folder / "AALMNI2multi181217181Mask.nii", 1);
    ASSERT_NE(nullptr, joined);
    ExpectSameVoxels(original, joined);
}

TEST(Joins, AMissingPartChangesNothing) {
    TempFolder folder;
    KVQ_NIFTI_IO io;
    WriteBytes(folder / "GWCMask1.dat", "abc", 3);
    WriteBytes(folder / "GWCMask3.dat", "ghi", 3);
    WriteBytes(folder / "GWCMask.dat", "previous", 8);
    EXPECT_EQ(0, io.IntegerateFiles(folder / "GWCMask1.dat", folder / "GWCMask2.dat", folder / "GWCMask3.dat"));
    std::vector<char> kept = ReadBytes(folder / "GWCMask.dat");
    EXPECT_EQ("previous", std::string(kept.begin(), kept.end()));
    EXPECT_EQ((std::vector<std::string>{"GWCMask.dat", "GWCMask1.dat", "GWCMask3.dat"}), folder.Names());

    // With the second part there, the three are joined in order over the old file.
    WriteBytes(folder / "GWCMask2.dat", "def", 3);
    EXPECT_EQ(1, io.IntegerateFiles(folder / "GWCMask1.dat", folder / "GWCMask2.dat", folder / "GWCMask3.dat"));
    std::vector<char> joined = ReadBytes(folder / "GWCMask.dat");
    EXPECT_EQ("abcdefghi", std::string(joined.begin(), joined.end()));

    // A first part whose name has no part number is refused rather than guessed.
    EXPECT_EQ(0, io.IntegerateFiles(folder / "GWCMask2.dat", folder / "GWCMask2.dat", folder / "GWCMask3.dat"));
    EXPECT_EQ(0, io.IntegerateNImFiles(folder / "GWCMask1.dat", folder / "GWCMask2.dat", folder / "GWCMask3.dat"));
}
