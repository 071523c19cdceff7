// What the batches take from one subject: the kept band-pass bins, the output folder's name, the
// motion table of the rp file (n rows for n volumes, a short or broken file refused), its absolute
// form with sums.

#include "batch/BandPassJob.h"
#include "core/SubjectInputs.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

TEST(SubjectInputs, BandPassBinsFollowTheRepetitionTime) {
    const struct {
        BandPassSettings settings;
        int start1, end1, start2, end2;
    } cases[] = {
        {{0.003f, 0.103f, 2.0f}, 151, 253, 259, 361},
        {{0.0f, 0.103f, 2.0f}, 151, 256, 256, 361},  // a low edge of 0 passes the zero frequency
        {{0.009f, 0.08f, 2.0f}, 174, 247, 265, 338},   // k = trunc(1024 f + 0.5): 9 and 82
        {{0.01f, 0.1f, 3.0f}, 102, 241, 271, 410},     // k = trunc(1536 f + 0.5): 15 and 154
    };
    for (const auto& c : cases) {
        const BANDPASSPAR bins = BandPassBins(c.settings);
        EXPECT_EQ(c.start1, bins.nBand1Start);
        EXPECT_EQ(c.end1, bins.nBand1End);
        EXPECT_EQ(c.start2, bins.nBand2Start);
        EXPECT_EQ(c.end2, bins.nBand2End);
    }
}

TEST(SubjectInputs, OutputFoldersAreNamedAfterTheSubjectFolderOnly) {
    const struct {
        const char* folder;
        const char* name;
    } cases[] = {
        {"/e/data/Sub07", "Sub07"},      {"/e/data/sub07", "Sub07"},   {"/e/Subjects/Sub01", "Sub01"},
        {"/e/Subjects/Patient3", "Patient3"}, {"/e/data/SUB2", "SUB2"}, {"/e/data/Sub12/", "Sub12"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.name, SubjectOutputName(c.folder)) << c.folder;
}

TEST(SubjectInputs, MotionTablesHoldOneRowPerVolumeOfSixNumbers) {
    TempFolder folder;
    const fs::path rp = folder.Path() / "rp_a.txt";
    // As the realignment writes it ("%16.10e", two spaces before each number), then with Windows
    // line breaks, blank lines and trailing white space.
    std::ofstream(rp) << "  1.0000000000e-01 -2.0000000000e-01  3.0000000000e-01 -1.0000000000e-02  2.0000000000e-02 "
                         "-3.0000000000e-02\r\n\n1 2 3 4 5 6 \t\r\n   \n7 8 9 10 11 12\n\n";
    std::vector<MOTIONPAR> table;
    std::string error;
    ASSERT_TRUE(ReadMotionTable(rp, 2, table, error)) << error;
    ASSERT_EQ(2u, table.size());
    EXPECT_DOUBLE_EQ(-0.03, table[0].dbValue[5]);
    EXPECT_DOUBLE_EQ(1.0, table[1].dbValue[0]);
    EXPECT_DOUBLE_EQ(6.0, table[1].dbValue[5]);
    EXPECT_DOUBLE_EQ(0.0, table[1].dbValue[6]);  // only six values per row are read
    ASSERT_TRUE(ReadMotionTableOfSeries(rp, 3, table, error)) << error;
    EXPECT_DOUBLE_EQ(12.0, table[2].dbValue[5]);
    EXPECT_FALSE(ReadMotionTableOfSeries(rp, 2, table, error));
    EXPECT_EQ("rp_a.txt holds 3 rows of six numbers, but the series beside it has 2 volumes", error);

    EXPECT_FALSE(ReadMotionTable(rp, 4, table, error));
    EXPECT_EQ("rp_a.txt holds 3 rows of six numbers, not 4", error);
    EXPECT_FALSE(ReadMotionTable(folder.Path() / "rp_missing.txt", 1, table, error));
    EXPECT_EQ("rp_missing.txt could not be read: No such file or directory", error);
}

TEST(SubjectInputs, AMotionTableWithARowOfOtherThanSixNumbersIsRefusedNamingTheRow) {
    const std::string six = "0.1 0.2 0.3 0.4 0.5 0.6\n";
    std::string ragged;  // seven numbers on row 3 and five on row 10: 60 numbers, ten rows' worth
    for (int row = 1; row <= 10; ++row)
        ragged += row == 3 ? "1 2 3 4 5 6 7\n" : row == 10 ? "1 2 3 4 5\n" : six;
    std::string fiveColumns;  // 24 rows of five numbers: 120 numbers, twenty rows' worth
    for (int row = 1; row <= 24; ++row) fiveColumns += "0.1 0.2 0.3 0.4 0.5\n";
    const struct {
        std::string text;
        int rows;
        const char* error;
    } cases[] = {
        {ragged, 9, "rp_a.txt row 3 holds 7 numbers, not six: 1 2 3 4 5 6 7"},
        {ragged, 10, "rp_a.txt row 3 holds 7 numbers, not six: 1 2 3 4 5 6 7"},
        {fiveColumns, 20, "rp_a.txt row 1 holds 5 numbers, not six: 0.1 0.2 0.3 0.4 0.5"},
        {six + "\n" + six + "  0.5\r\n", 2, "rp_a.txt row 4 holds 1 number, not six: 0.5"},  // rows after those taken too
        {"0.1 0.2 x 0.4 0.5 0.6\n", 1, "rp_a.txt holds \"x\" where a number belongs (row 1)"},
        // What does not print is written out: a byte-order mark inside the file (only one at its
        // start is left out), a no-break space, a control, a byte that is no UTF-8.
        {six + "\xEF\xBB\xBF" "1.63224361e-01 0.2 0.3 0.4 0.5 0.6\n", 2,
         "rp_a.txt holds \"<U+FEFF>1.63224361e-01\" where a number belongs (row 2)"},
        {"0.1 0.2\xC2\xA0" "0.3 0.4 0.5 0.6 0.7\n", 1, "rp_a.txt holds \"0.2<U+00A0>0.3\" where a number belongs (row 1)"},
        {"0.1 0.2 0.3 0.4 0.5 0.6\x01\n", 1, "rp_a.txt holds \"0.6\\x01\" where a number belongs (row 1)"},
        {"0.1 0.2 0.3 0.4 0.5 \xE9\n", 1, "rp_a.txt holds \"\\xE9\" where a number belongs (row 1)"},
        {"0.1 0.2 0.3 0.4 0.5 0.6 0.7\xC2\xA0\n", 1,
         "rp_a.txt row 1 holds 7 numbers, not six: 0.1 0.2 0.3 0.4 0.5 0.6 0.7<U+00A0>"},
    };
    TempFolder folder;
    const fs::path rp = folder.Path() / "rp_a.txt";
    for (const auto& c : cases) {
        std::ofstream(rp) << c.text;
        std::vector<MOTIONPAR> table;
        std::string error;
        EXPECT_FALSE(ReadMotionTable(rp, c.rows, table, error)) << c.text;
        EXPECT_EQ(c.error, error);
        EXPECT_FALSE(ReadMotionTableOfSeries(rp, c.rows, table, error)) << c.text;
        EXPECT_EQ(c.error, error);
    }
}

// A Windows editor begins a UTF-8 file with a byte-order mark: the table reads as without it.
TEST(SubjectInputs, AMotionTableThatBeginsWithAByteOrderMarkReadsAsWithoutIt) {
    TempFolder folder;
    const fs::path rp = folder.Path() / "rp_a.txt";
    std::ofstream(rp, std::ios::binary) << "\xEF\xBB\xBF" "  1.63224361e-01 0.2 0.3 0.4 0.5 0.6\r\n1 2 3 4 5 6\r\n";
    std::vector<MOTIONPAR> table;
    std::string error;
    ASSERT_TRUE(ReadMotionTableOfSeries(rp, 2, table, error)) << error;
    EXPECT_EQ(0.163224361, table[0].dbValue[0]);
    EXPECT_EQ(6.0, table[1].dbValue[5]);
    std::ofstream(rp, std::ios::binary) << "\xEF\xBB\xBF";  // the mark alone: no row
    EXPECT_FALSE(ReadMotionTable(rp, 1, table, error));
    EXPECT_EQ("rp_a.txt holds 0 rows of six numbers, not 1", error);
}

TEST(SubjectInputs, TheAbsoluteMotionTableSumsTranslationsAndRotations) {
    TempFolder folder;
    const fs::path rp = folder.Path() / "rp_a.txt";
    std::vector<MOTIONPAR> table;
    std::string error;
    std::ofstream(rp) << "0.1 -0.2 0.3 -0.01 0.02 -0.03\n";
    ASSERT_TRUE(ReadMotionTable(rp, 1, table, error));
    AbsoluteMotionWithSums(table);
    const double expected[6] = {0.6, 0.06, 0.3, 0.01, 0.02, 0.03};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(expected[k], table[0].dbValue[k], 1e-15) << k;
}
