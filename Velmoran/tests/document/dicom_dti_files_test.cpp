// The no-widget rules of the DICOM and DTI commands: the next file of a DICOM series, the order of
// a diffusion folder's files, and the b-value and b-vector files.
#include "document/DicomSeriesNames.h"
#include "document/DtiSeriesFiles.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// A run of nines gains a place (IM99 gives IM100), while shorter numbers keep their leading zeros
// (0009 gives 0010). The run of twenty nines is beyond a 64-bit integer and must still count up.
// Letters after the digits stay, and an extension takes part when it holds the last run, as in
// scan.001. An empty result means that there is no next name.
TEST(DicomSeriesNames, TheLastRunOfDigitsGrowsByOneKeepingItsWidth) {
    const std::pair<const char*, const char*> cases[] = {
        {"/d/IM0005.dcm", "/d/IM0006.dcm"},
        {"/d/IM0009.IMA", "/d/IM0010.IMA"},
        {"/d/S3A.dcm", "/d/S4A.dcm"},
        {"/d/12.dcm", "/d/13.dcm"},
        {"/d/IM7", "/d/IM8"},
        {"/d/IM99", "/d/IM100"},
        {"/d/se2_im019.dcm", "/d/se2_im020.dcm"},
        {"/d/scan.001", "/d/scan.002"},
        {"/d/IM99999999999999999999.dcm", "/d/IM100000000000000000000.dcm"},
        {"C:\\d2\\IM5.dcm", "C:\\d2\\IM6.dcm"},
        {"/series7/scan.dcm", ""},  // digits of the folder are not the file's number
        {"/d/IMAGE", ""},
    };
    for (const auto& [path, next] : cases)
        EXPECT_EQ(NextSeriesFileName(QString::fromUtf8(path)), QString::fromUtf8(next)) << path;
}

TEST(OrderDTIFiles, VolumesTakeTheirPlaceFromTheNumberInTheirName) {
    const std::filesystem::path folder = "/study/dti_data3";  // "_" and digits in the folder don't count
    std::vector<std::filesystem::path> files;
    // Volume 10 goes in first, and a text sort would put dwi_10 before dwi_2, so neither the input
    // order nor the alphabetical one gives the expected list.
    for (int k : {10, 2, 1, 3, 4, 5, 6, 7, 8, 9}) {
        files.push_back(folder / ("dwi_" + std::to_string(k) + ".hdr"));
        files.push_back(folder / ("dwi_" + std::to_string(k) + ".img"));
    }
    files.push_back(folder / "data.bvals");
    files.push_back(folder / "data.BVECS");
    // A file that is neither a volume nor a gradient file is passed over and does not refuse the
    // folder.
    files.push_back(folder / "scan_log.txt");
    DtiSeriesFiles series;
    std::string problem;
    ASSERT_TRUE(OrderDTIFiles(files, series, problem)) << problem;
    EXPECT_EQ(series.bvalFile, folder / "data.bvals");
    EXPECT_EQ(series.bvecFile, folder / "data.BVECS");
    ASSERT_EQ(series.volumes.size(), 10u);
    // Volume k lands at index k - 1, and each pair is listed by its .hdr alone: twenty files give
    // ten entries.
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(series.volumes[k - 1], folder / ("dwi_" + std::to_string(k) + ".hdr"));
}

TEST(OrderDTIFiles, GapsRepeatsAndUnnumberedVolumesRefuseTheFolder) {
    const std::filesystem::path f = "/study";
    struct Case {
        std::vector<std::filesystem::path> files;
        const char* says;
    };
    // Numbers must run from 1 without a gap. The stem plays no part, so dwi_2 and b_2 collide, and
    // 0 counts as no number. The last folder has both gradient files but no volume, since a.nii is
    // not taken as one.
    const std::vector<Case> cases = {
        {{f / "dwi_1.hdr", f / "dwi_2.hdr", f / "dwi_4.hdr"}, "Volume 3 is missing"},
        {{f / "dwi_1.hdr", f / "dwi_2.hdr", f / "b_2.hdr"}, "Volume 2 is there twice"},
        {{f / "dwi_0.hdr", f / "dwi_1.hdr"}, "dwi_0.hdr has no number"},
        {{f / "dwi_1.hdr", f / "mean.hdr"}, "mean.hdr has no number"},
        {{f / "dwi_2.hdr", f / "dwi_3.hdr"}, "Volume 1 is missing"},
        {{f / "a.bval", f / "a.bvec", f / "a.nii"}, "holds no diffusion volumes"},
    };
    for (const Case& c : cases) {
        DtiSeriesFiles series;
        std::string problem;
        EXPECT_FALSE(OrderDTIFiles(c.files, series, problem)) << c.says;
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    }
}

class GradientFiles : public ::testing::Test {
protected:
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = m_folder.Path() / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a reader opens it.
        std::ofstream(path) << text;
        return path;
    }
    TempFolder m_folder;
};

TEST_F(GradientFiles, BValuesInAnyFormEachCountedAndStoppedAt100Or230) {
    struct Case {
        std::string text;
        size_t n;
        int nB0, nB1000;
    };
    std::string many;
    for (int i = 0; i < 240; ++i) many += i % 10 == 0 ? "0 " : "1000 ";
    // A value of 100 ends the reading and is itself dropped, so "0 1000 100 1000" keeps two. Of
    // the 240 values in many, the first 230 stay: 23 zeros and 207 others. In the fourth text 0, 5
    // and 50 count as b0, while 51 already falls in the other group with 992.9, 1001 and 2000. An
    // empty file is a success with no values.
    const std::vector<Case> cases = {
        {"0 0 1000 1000 1000", 5, 2, 3},
        {"0 1000 100 1000", 2, 1, 1},
        {many, 230, 23, 207},
        {"0.000000000000000000e+00 9.928797843126392308e+02\n1.001e3 5 50 51 2000", 7, 3, 4},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        DtiGradients g;
        std::string problem;
        ASSERT_TRUE(ReadBValues(Write("x.bval", c.text), g, problem)) << problem;
        EXPECT_EQ(g.bValues.size(), c.n) << c.text.substr(0, 40);
        EXPECT_EQ(g.nB0, c.nB0) << c.text.substr(0, 40);
        EXPECT_EQ(g.nB1000, c.nB1000) << c.text.substr(0, 40);
    }
    DtiGradients g;
    std::string unused;
    ASSERT_TRUE(ReadBValues(Write("y.bval", "0 9.928797843126392308e+02"), g, unused));
    EXPECT_FLOAT_EQ(g.bValues[1], 992.8797843f);

    std::string problem;
    // A token that is not a number fails the whole read, and the message quotes it.
    EXPECT_FALSE(ReadBValues(Write("z.bval", "0 1000 b=1000"), g, problem));
    EXPECT_NE(problem.find("\"b=1000\""), std::string::npos) << problem;
    EXPECT_FALSE(ReadBValues(m_folder.Path() / "missing.bval", g, problem));
    EXPECT_EQ(problem, "Opening file *.BVAL failed: missing.bval: No such file or directory");
    // With an empty path the message has neither a file name nor a system reason.
    EXPECT_FALSE(ReadBValues(std::filesystem::path(), g, problem));
    EXPECT_EQ(problem, "Opening file *.BVAL failed");
}

TEST_F(GradientFiles, BVectorsAsThreeRunsOrAsRowsWithNanAsZero) {
    DtiGradients g;
    std::string problem;
    // The b-values go first, because their count of 4 decides how many directions ReadBVectors
    // accepts.
    ASSERT_TRUE(ReadBValues(Write("a.bval", "0 1000 1000 1000"), g, problem));
    // Directions are stored flat, x y z for each volume. Volume 2 takes the third column of the
    // runs file, or the third row of the rows file, and gives 0, 0.6, 0.8 at indices 6 to 8.
    const std::vector<float> expected = {0, 0, 0, 1, 0, 0, 0, 0.6f, 0.8f, 0, -1, 0};
    ASSERT_TRUE(ReadBVectors(Write("runs.bvec", "nan 1 0 0\nnan 0 0.6 -1\nnan 0 0.8 0\n"), g, problem)) << problem;
    EXPECT_EQ(g.directions, expected);
    // The same g is read into again, so the second read must replace the twelve floats and not
    // append to them.
    ASSERT_TRUE(ReadBVectors(Write("rows.bvec", "nan nan nan\n1 0 0\n0 0.6 0.8\n0 -1 0\n"), g, problem)) << problem;
    EXPECT_EQ(g.directions, expected);
    EXPECT_FALSE(ReadBVectors(Write("short.bvec", "0 1 0\n0 0 0\n0 0 0\n"), g, problem));
    EXPECT_NE(problem.find("3 directions for each of the 4 b-values"), std::string::npos) << problem;
    EXPECT_FALSE(ReadBVectors(m_folder.Path() / "none.bvec", g, problem));
    EXPECT_EQ(problem, "Opening file *.BVEC failed: none.bvec: No such file or directory");
}

// dipy's small_64D files as shipped: 65 b-values in exponent form on one line, 65 rows of 3.
TEST_F(GradientFiles, DipysSmall64DReadsAs65Volumes) {
    // The test needs dipy's data installed at this system path; without it the first assertion
    // stops the test.
    const std::filesystem::path files = "/usr/lib/python3/dist-packages/dipy/data/files";
    DtiGradients g;
    std::string problem;
    ASSERT_TRUE(ReadBValues(files / "small_64D.bval", g, problem)) << problem;
    ASSERT_TRUE(ReadBVectors(files / "small_64D.bvec", g, problem)) << problem;
    EXPECT_EQ(g.bValues.size(), 65u);
    EXPECT_EQ(g.nB0, 1);
    EXPECT_EQ(g.nB1000, 64);
    EXPECT_EQ(g.directions[0], 0.0f);  // the b0's "nan nan nan"
    // Index 3 is the x of volume 1. The tolerances leave room for rounding to float, which is
    // coarser near 1 than near 0.004.
    EXPECT_NEAR(g.directions[3], 4.163478118279527636e-03, 1e-9);
    EXPECT_NEAR(g.directions[4], 9.999827048187632794e-01, 1e-7);
}

}  // namespace
