// The names of a subject folder's volumes read as text and numbers, and the one series a 3D-to-4D
// batch stacks through the subject series rule: the detrended naming beside the split series, a
// numbering with gaps refused.
#include "core/NumberedSeries.h"
#include "core/SubjectSeries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::filesystem::path> Files(const std::vector<std::string>& names) {
    std::vector<std::filesystem::path> files;
    for (const std::string& name : names) files.push_back(std::filesystem::path("/study/Sub02") / name);
    return files;
}

std::vector<std::string> Split(const std::string& stem, int first, int last, int width, const char* extension) {
    std::vector<std::string> names;
    for (int n = first; n <= last; ++n) {
        std::string digits = std::to_string(n);
        names.push_back(stem + std::string(width > static_cast<int>(digits.size()) ? width - digits.size() : 0, '0') +
                        digits + extension);
    }
    return names;
}

// The series 3D to 4D stacks from a folder of `names`.
SubjectSeries Stacked(const std::vector<std::string>& names) {
    return TakeSubjectSeries(Files(names), {PairListedBy::Header, DetrendedBesideInput::StackDetrended});
}

std::vector<std::string> LeftOut(const SubjectSeries& taken) {
    std::vector<std::string> described;
    for (const NumberedSeries& group : taken.leftOut) described.push_back(DescribeSeries(group));
    return described;
}

}  // namespace

// A name is read as text and the digit runs that may count volumes: those that end the name or stand
// before a '-', '_' or '.'; a run within a word (the 1 of "c1rw") or of more than 18 digits is text.
TEST(NumberedSeries, NamesAreReadAsTextAndTheDigitRunsThatMayCount) {
    const struct {
        const char* name;
        std::vector<std::string> texts, digits;
        const char* ending;
    } cases[] = {
        {"W4D02_0017.nii", {"W4D", "_", ""}, {"02", "0017"}, ".nii"},
        {"DW4D02_0230.nii.gz", {"DW4D", "_", ""}, {"02", "0230"}, ".nii.gz"},
        {"vol10.img", {"vol", ""}, {"10"}, ".img"},
        {"mean.nii", {"mean"}, {}, ".nii"},
        {"c1rwT1.nii", {"c1rwT", ""}, {"1"}, ".nii"},
        {"fMQ0123-0005-00001-000001-01.nii", {"fMQ", "-", "-", "-", "-", ""}, {"0123", "0005", "00001", "000001", "01"},
         ".nii"},
        {"s_001_01.hdr", {"s_", "_", ""}, {"001", "01"}, ".hdr"},
        {"swr_005 (copy).nii", {"swr_005 (copy)"}, {}, ".nii"},
        {"x_1234567890123456789.nii", {"x_1234567890123456789"}, {}, ".nii"},
    };
    for (const auto& c : cases) {
        const VolumeName read = ReadVolumeName(c.name);
        EXPECT_EQ(c.texts, read.texts) << c.name;
        EXPECT_EQ(c.digits, read.digits) << c.name;
        EXPECT_EQ(c.ending, read.ending) << c.name;
    }
}

TEST(NumberedSeries, TheDetrendedStemBesideTheSplitSeriesIsStackedAndTheOthersNamed) {
    std::vector<std::string> names = Split("DW4D02_", 1, 230, 4, ".nii");
    const std::vector<std::string> split = Split("W4D02_", 1, 230, 4, ".nii");
    names.insert(names.end(), split.begin(), split.end());
    names.push_back("W4D02.nii");
    const SubjectSeries taken = Stacked(names);
    ASSERT_TRUE(taken.Taken()) << taken.refusal;
    EXPECT_EQ("DW4D02_*", taken.series.Naming());
    ASSERT_EQ(230u, taken.series.volumes.size());
    EXPECT_EQ("DW4D02_0001.nii", taken.series.volumes.front().filename());
    EXPECT_EQ("DW4D02_0230.nii", taken.series.volumes.back().filename());
    EXPECT_EQ((std::vector<std::string>{"W4D02_* (230 volumes)", "W4D02.nii"}), LeftOut(taken));
}

TEST(NumberedSeries, OneStemIsTakenAsItIsAndNumberedInOrder) {
    // Listed out of order, a header-and-image pair counted once, numbers without padding.
    const SubjectSeries taken = Stacked({"vol10.nii", "vol2.hdr", "vol2.img", "vol1.nii", "vol3.nii", "vol4.nii",
                                         "vol5.nii", "vol6.nii", "vol7.nii", "vol8.nii", "vol9.nii"});
    ASSERT_TRUE(taken.Taken()) << taken.refusal;
    EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), taken.series.numbers);
    EXPECT_EQ("vol2.hdr", taken.series.volumes[1].filename());
    EXPECT_TRUE(taken.leftOut.empty());
    // The series is taken over a stray file.
    const SubjectSeries withMean = Stacked({"rest_001.nii", "rest_002.nii", "meanrest.nii"});
    ASSERT_TRUE(withMean.Taken());
    EXPECT_EQ("rest_*", withMean.series.Naming());
    EXPECT_EQ((std::vector<std::string>{"meanrest.nii"}), LeftOut(withMean));
}

TEST(NumberedSeries, RefusedFoldersSayWhy) {
    const std::string oneNaming = " of vol*, where a series holds one volume per number: move the volumes of one "
                                  "naming (an earlier run's, or the volumes before a renumbering) out of the folder, "
                                  "then run again";
    const std::string lacks = ": the series would lack a time point; put the missing volumes back, or number the "
                              "series again";
    const struct {
        std::vector<std::string> names;
        std::string refusal;
    } cases[] = {
        {{"vol_001.nii", "vol_002.nii", "vol_003.nii", "vol_010.nii"},
         "vol_* holds 4 volumes, but its numbers run from 1 to 10 (missing 4, 5, 6, 7 and 8, ...)" + lacks},
        {{"vol_1.nii", "vol_2.nii", "vol_4.nii"},
         "vol_* holds 3 volumes, but its numbers run from 1 to 4 (missing 3)" + lacks},
        {{"vol01.nii", "vol1.nii", "vol2.nii"}, "vol01.nii and vol1.nii are both volume 1" + oneNaming},
        {{"a_01.nii", "b_01.nii"},
         "the folder holds no numbered series of two or more volumes, only single images (a_01.nii and b_01.nii), "
         "where one series of the subject was expected: a series is the subject's volumes named alike but for a number "
         "that counts them (swr_001.nii, swr_002.nii, ...); put such volumes in the folder, or name its volumes so, "
         "then run again"},
    };
    for (const auto& c : cases) {
        const SubjectSeries taken = Stacked(c.names);
        EXPECT_FALSE(taken.Taken());
        EXPECT_EQ(c.refusal, taken.refusal);
    }
    // No image: nothing to stack, and nothing to refuse.
    const SubjectSeries none = Stacked({});
    EXPECT_FALSE(none.Taken());
    EXPECT_EQ("", none.refusal);
}
// Two numbered series of different names are no one series of a subject, whichever is the longer:
// the volumes renamed beside an earlier run's outputs of the old names. Only the detrended volumes
// beside the volumes they were made of are one series (the detrended one).
TEST(NumberedSeries, TwoSeriesOfDifferentNamesAreRefusedNamingBoth) {
    const std::string what =
        "where one series of the subject was expected: move the series that is not the subject's (an earlier run's, "
        "or its volumes before a rename) out of the folder, then run again";
    std::vector<std::string> renamed = Split("CDswr_", 1, 16, 3, ".nii");
    const std::vector<std::string> afterRename = Split("CDswrf_", 5, 16, 3, ".nii");
    renamed.insert(renamed.end(), afterRename.begin(), afterRename.end());
    std::vector<std::string> three = Split("a_", 1, 3, 1, ".nii");
    for (const char* stem : {"b_", "c_"})
        for (const std::string& name : Split(stem, 1, 2, 1, ".nii")) three.push_back(name);
    const struct {
        std::vector<std::string> names;
        std::string refusal;
    } cases[] = {
        {renamed, "the folder holds 2 numbered series of different names, CDswr_* (16 volumes) and CDswrf_* (12 "
                  "volumes), " + what},
        {three, "the folder holds 3 numbered series of different names, a_* (3 volumes), b_* (2 volumes) and c_* (2 "
                "volumes), " + what},
    };
    for (const auto& c : cases) {
        const SubjectSeries taken = Stacked(c.names);
        EXPECT_FALSE(taken.Taken());
        EXPECT_EQ(c.refusal, taken.refusal);
    }
    // One series beside single images, or the detrended volumes beside their input, is one series.
    std::vector<std::string> detrended = Split("Dswr_", 1, 4, 3, ".nii");
    for (const std::string& name : Split("swr_", 1, 4, 3, ".nii")) detrended.push_back(name);
    const SubjectSeries withSingles = Stacked({"swr_1.nii", "swr_2.nii", "W4D02.nii", "mean.nii"});
    EXPECT_TRUE(withSingles.Taken()) << withSingles.refusal;
    EXPECT_EQ(2u, withSingles.leftOut.size());
    const SubjectSeries pair = Stacked(detrended);
    ASSERT_TRUE(pair.Taken()) << pair.refusal;
    EXPECT_EQ("Dswr_*", pair.series.Naming());
}

// A gap leaves the volumes of the series known: the batch names the gap as this subject's reason.
TEST(NumberedSeries, ASeriesWithAGapKeepsItsFirstVolume) {
    std::vector<std::string> names = Split("CDswr_", 1, 6, 3, ".nii");
    for (const std::string& name : Split("CDswr_", 9, 16, 3, ".nii")) names.push_back(name);
    const SubjectSeries taken = Stacked(names);
    EXPECT_FALSE(taken.Taken());
    EXPECT_EQ("CDswr_* holds 14 volumes, but its numbers run from 1 to 16 (missing 7 and 8): the series would lack a "
              "time point; put the missing volumes back, or number the series again",
              taken.refusal);
    ASSERT_FALSE(taken.series.volumes.empty());
    EXPECT_EQ("CDswr_001.nii", taken.series.volumes.front().filename());
}
