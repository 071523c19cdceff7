// What names an image file and which image files the batches read as time points: one table for
// every batch, and the refusal that names the others.

#include "core/VolumeFileNames.h"

#include <gtest/gtest.h>

// Each row gives a name and the two answers expected for it. Every time point in the table is also
// an image, but upper-case letters in the extension or a .gz ending leave only the image. The last
// rows are near misses: an image extension that is not at the end, one without its dot, one with
// no name before it, and an empty name.
TEST(VolumeFileNames, AnImageInAnyCaseOrCompressedIsAnImageButOnlyLowerCaseUncompressedIsATimePoint) {
    const struct {
        const char* name;
        bool image;
        bool timePoint;
    } cases[] = {
        {"rest_001.nii", true, true},     {"rest_001.hdr", true, true},     {"rest_001.img", true, true},
        {"rest_001.NII", true, false},    {"rest_001.Nii", true, false},    {"rest_001.HDR", true, false},
        {"rest_001.IMG", true, false},    {"rest_001.nii.gz", true, false}, {"rest_001.hdr.gz", true, false},
        {"rest_001.img.gz", true, false}, {"rest_001.NII.GZ", true, false}, {"rest_001.nii.GZ", true, false},
        {"rp_rest.txt", false, false},    {"T1_seg_sn.mat", false, false},  {"notes.gz", false, false},
        {"rest_001.nii.bak", false, false}, {"rest_001nii", false, false},  {".nii", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        // The name is added to the failure text because the rows share these two lines.
        EXPECT_EQ(c.image, IsImageFileName(c.name)) << c.name;
        EXPECT_EQ(c.timePoint, IsTimePointFileName(c.name)) << c.name;
    }
}

TEST(VolumeFileNames, TheRefusalNamesTheImagesAndWhatToDo) {
    // An empty text means there is nothing to refuse.
    EXPECT_EQ("", NotTimePointsProblem("3D to 4D", {}));
    // One file takes the singular wording, and its folder is dropped from the name.
    EXPECT_EQ("vol_004.NII is an image 3D to 4D cannot read as a time point (it reads uncompressed .nii and .hdr/.img "
              "files, named in lower case), and the series is not built without it: decompress or rename it, or move "
              "it out of the folder",
              NotTimePointsProblem("3D to 4D", {"/study/Sub01/vol_004.NII"}));
    // Three names are spelled out and the rest are counted: 5 files give 3 names and "2 more".
    EXPECT_EQ("a.nii.gz, b.nii.gz, c.nii.gz and 2 more are images 3D to 4D cannot read as time points (it reads "
              "uncompressed .nii and .hdr/.img files, named in lower case), and the series is not built without them: "
              "decompress or rename them, or move them out of the folder",
              NotTimePointsProblem("3D to 4D",
                                   {"/s/a.nii.gz", "/s/b.nii.gz", "/s/c.nii.gz", "/s/d.nii.gz", "/s/e.nii.gz"}));
}
