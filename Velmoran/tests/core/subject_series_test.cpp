// The one series a batch takes from a subject folder: one stem, one volume per number, and nothing else.
#include "core/SubjectSeries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace subject_series_test {

std::vector<std::filesystem::path> Files(const std::vector<std::string>& names) {
    std::vector<std::filesystem::path> files;
    for (const std::string& name : names) files.push_back(std::filesystem::path("/study/Sub01") / name);
    return files;
}

// stem + numbers first..last with `width` digits at least + ending, e.g. Numbered("swr_", 1, 3, 3) = swr_001.nii ...
std::vector<std::string> Numbered(const std::string& stem, int first, int last, int width,
                                  const std::string& ending = ".nii") {
    std::vector<std::string> names;
    for (int n = first; n <= last; ++n) {
        std::string digits = std::to_string(n);
        if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
        names.push_back(stem + digits + ending);
    }
    return names;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> Names(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.filename().string());
    return names;
}

std::vector<std::string> LeftOutNames(const SubjectSeries& taken) {
    std::vector<std::string> names;
    for (const NumberedSeries& group : taken.leftOut) names.push_back(DescribeSeries(group));
    return names;
}


// An image of a name no other image shares is no time point: it is left out, and the series is the same
// as without it.
TEST(SubjectSeries, SingleImagesBesideTheSeriesAreLeftOut) {
    const struct {
        std::vector<std::string> besides;
    } cases[] = {
        {{"meanswr_001.nii"}},                        // realignment's mean image, numbered like a volume
        {{"swr_copy_001.nii"}},                       // a stray copy
        {{"WBA.nii", "c2rwT1.nii"}},                   // a reference and a segment
        {{"swr.nii"}},                                // the 4D series beside its split volumes
    };
    const std::vector<std::string> series = Numbered("swr_", 1, 24, 3);
    for (const auto& c : cases) {
        const SubjectSeries taken = TakeSubjectSeries(Files(Joined(c.besides, series)));
        ASSERT_TRUE(taken.Taken()) << taken.refusal;
        EXPECT_EQ(series, Names(taken.series.volumes));
        EXPECT_EQ(c.besides.size(), taken.leftOut.size());
        for (const NumberedSeries& left : taken.leftOut) EXPECT_EQ(1u, left.volumes.size());
    }
}

TEST(SubjectSeries, TheVolumesComeInTheOrderOfTheirNumbersAndAPairIsOneVolume) {
    const std::vector<std::string> unpadded = Numbered("swr_", 1, 12, 1);
    const std::vector<std::string> headers = Numbered("swr_", 998, 1001, 1, ".hdr");
    const std::vector<std::string> images = Numbered("swr_", 998, 1001, 1, ".img");
    std::vector<std::string> shuffled(unpadded.rbegin(), unpadded.rend());
    SubjectSeries taken = TakeSubjectSeries(Files(shuffled));
    ASSERT_TRUE(taken.Taken()) << taken.refusal;
    EXPECT_EQ(unpadded, Names(taken.series.volumes));
    EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), taken.series.numbers);

    taken = TakeSubjectSeries(Files(Joined(images, headers)));
    ASSERT_TRUE(taken.Taken()) << taken.refusal;
    EXPECT_EQ(headers, Names(taken.series.volumes));
    EXPECT_TRUE(taken.leftOut.empty());
    taken = TakeSubjectSeries(Files(Joined(images, headers)), {PairListedBy::Image});
    EXPECT_EQ(images, Names(taken.series.volumes));

    // Dummy scans dropped from the front: the numbers need not start at 1.
    taken = TakeSubjectSeries(Files(Numbered("swr_", 5, 16, 1)));
    ASSERT_TRUE(taken.Taken()) << taken.refusal;
    EXPECT_EQ(12u, taken.series.volumes.size());
}

TEST(SubjectSeries, FoldersThatHoldNoOneSeriesAreRefusedNamingWhy) {
    std::vector<std::string> missingHeader = Joined(Numbered("swr_", 1, 12, 3, ".hdr"), Numbered("swr_", 1, 12, 3, ".img"));
    missingHeader.erase(std::find(missingHeader.begin(), missingHeader.end(), "swr_005.hdr"));
    const struct {
        const char* what;
        std::vector<std::string> names;
        std::string refusal;
    } cases[] = {
        {"two paddings side by side", Joined(Numbered("swr_", 1, 16, 1), Numbered("swr_", 1, 16, 3)),
         "swr_001.nii and swr_1.nii are both volume 1; swr_002.nii and swr_2.nii are both volume 2; swr_003.nii and "
         "swr_3.nii are both volume 3; and 13 more numbers of the series have two volumes of swr_*, where a series "
         "holds one volume per number: move the volumes of one naming (an earlier run's, or the volumes before a "
         "renumbering) out of the folder, then run again"},
        {"a .nii beside a .hdr of its name", Joined(Numbered("vol", 1, 3, 2), {"vol02.hdr", "vol02.img"}),
         "vol02.hdr and vol02.nii are both volume 2 of vol*, where a series holds one volume per number: move the "
         "volumes of one naming (an earlier run's, or the volumes before a renumbering) out of the folder, then run "
         "again"},
        {"an .img without its header", missingHeader,
         "swr_005.img has no header (swr_005.hdr) beside it, so volume 5 of swr_* cannot be read: put its header "
         "back, or move the volume out of the folder, then run again"},
        {"a gap", {"vol_1.nii", "vol_2.nii", "vol_4.nii"},
         "vol_* holds 3 volumes, but its numbers run from 1 to 4 (missing 3): the series would lack a time point; put "
         "the missing volumes back, or number the series again"},
        {"every stage of preprocessing together",
         Joined(Joined(Numbered("rest_", 1, 4, 4), Numbered("arest_", 1, 4, 4)),
                Joined(Numbered("swarest_", 1, 4, 4), {"meanarest_0001.nii"})),
         "the folder holds 3 numbered series of different names, arest_* (4 volumes), rest_* (4 volumes) and "
         "swarest_* (4 volumes), where one series of the subject was expected: move the series that is not the "
         "subject's (an earlier run's, or its volumes before a rename) out of the folder, then run again "
         "(meanarest_0001.nii is no time point of any of them and may stay: a single image is left out of the "
         "series)"},
        {"the detrended volumes beside their input, for any batch but 3D to 4D",
         Joined(Numbered("swr_", 1, 3, 3), Numbered("Dswr_", 1, 3, 3)),
         "the folder holds 2 numbered series of different names, Dswr_* (3 volumes) and swr_* (3 volumes), where one "
         "series of the subject was expected: move the series that is not the subject's (an earlier run's, or its "
         "volumes before a rename) out of the folder, then run again"},
        {"no numbered image", {"rest.nii", "WBA.nii"},
         "the folder holds no numbered volumes, only WBA.nii and rest.nii, where a series of volumes numbered in "
         "their names (swr_001.nii, swr_002.nii, ...) was expected"},
        {"single images only", {"a_01.nii", "b_01.nii"},
         "the folder holds no numbered series of two or more volumes, only single images (a_01.nii and b_01.nii), "
         "where one series of the subject was expected"},
    };
    for (const auto& c : cases) {
        const SubjectSeries taken = TakeSubjectSeries(Files(c.names));
        EXPECT_FALSE(taken.Taken()) << c.what;
        EXPECT_EQ(c.refusal, taken.refusal) << c.what;
    }
}

// 3D to 4D stacks the detrended volumes beside the volumes they were made of, when they are the same volumes.
TEST(SubjectSeries, ThreeDToFourDStacksTheDetrendedVolumesBesideTheirInput) {
    const SeriesRule stack{PairListedBy::Header, DetrendedBesideInput::StackDetrended};
    const std::vector<std::string> detrended = Numbered("Dswr_", 1, 24, 3);
    SubjectSeries taken =
        TakeSubjectSeries(Files(Joined(Joined(Numbered("swr_", 1, 24, 3), detrended), {"meanswr_001.nii"})), stack);
    ASSERT_TRUE(taken.Taken()) << taken.refusal;
    EXPECT_EQ(detrended, Names(taken.series.volumes));
    EXPECT_EQ((std::vector<std::string>{"swr_* (24 volumes)", "meanswr_001.nii"}), LeftOutNames(taken));

    taken = TakeSubjectSeries(Files(Joined(Numbered("swr_", 1, 24, 3), Numbered("Dswr_", 1, 20, 3))), stack);
    EXPECT_EQ("Dswr_* (20 volumes) beside swr_* (24 volumes) are not the same volumes detrended: run Detrend on the "
              "folder again, or move one series out of it",
              taken.refusal);
}

TEST(SubjectSeries, OneImageAloneIsASeriesOfOneAndNoImageIsNoSeries) {
    SubjectSeries taken = TakeSubjectSeries(Files({"W4D02.nii", "WBA.nii"}));
    ASSERT_TRUE(taken.Taken()) << taken.refusal;
    EXPECT_EQ((std::vector<std::string>{"W4D02.nii"}), Names(taken.series.volumes));
    EXPECT_EQ((std::vector<std::string>{"WBA.nii"}), LeftOutNames(taken));

    taken = TakeSubjectSeries(Files({"notes.txt"}));
    EXPECT_FALSE(taken.Taken());
    EXPECT_TRUE(taken.refusal.empty());
}

TEST(SubjectSeries, TheClosingNoteNamesWhatEachSubjectLeftOut) {
    LeftOutImagesNote note;
    EXPECT_EQ("", note.Text());
    note.Add("Sub01", TakeSubjectSeries(Files(Joined(Numbered("swr_", 1, 24, 3), {"meanswr_001.nii"}))));
    note.Add("Sub02", TakeSubjectSeries(Files(Numbered("swr_", 1, 24, 3))));
    note.Add("Sub03", TakeSubjectSeries(Files(Joined(Numbered("swr_", 1, 24, 3), {"swr_copy_001.nii", "WBA.nii"}))));
    // However many there are, each is named.
    note.Add("Sub04", TakeSubjectSeries(Files(Joined(Numbered("swr_", 1, 24, 3), {"a.nii", "b.nii", "c.nii", "d.nii",
                                                                                   "e.nii"}))));
    EXPECT_EQ("Left out, as no time point of the subject's series:\n"
              "Sub01: meanswr_001.nii (beside swr_* (24 volumes))\n"
              "Sub03: WBA.nii and swr_copy_001.nii (beside swr_* (24 volumes))\n"
              "Sub04: a.nii, b.nii, c.nii, d.nii and e.nii (beside swr_* (24 volumes))",
              note.Text());
}

}  // namespace subject_series_test
