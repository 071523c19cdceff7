// The one series a batch takes from a subject folder: one naming, one volume per number, and nothing else.
#include "core/SubjectSeries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace subject_series_test {

// The paths are only composed below one made-up folder; nothing in these tests creates them on
// disk. What a test expects therefore has to follow from the names and their listing alone.
std::vector<std::filesystem::path> Files(const std::vector<std::string>& names) {
    std::vector<std::filesystem::path> files;
    for (const std::string& name : names) files.push_back(std::filesystem::path("/study/Sub01") / name);
    return files;
}

// stem + numbers first..last with `width` digits at least + ending, e.g. Numbered("swr_", 1, 3, 3) = swr_001.nii ...
std::vector<std::string> Numbered(const std::string& stem, int first, int last, int width,
                                  const std::string& ending = ".nii") {
    // `width` is a minimum: Numbered("swr_", 998, 1001, 1) runs swr_998, swr_999, swr_1000,
    // swr_1001, so the names grow by a digit on the way.
    std::vector<std::string> names;
    for (int n = first; n <= last; ++n) {
        std::string digits = std::to_string(n);
        // The size check has to come before the subtraction: both sides are unsigned, so a number
        // longer than `width` would wrap to a huge count of zeros. With width 3, 7 gets two zeros
        // and becomes 007.
        if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
        names.push_back(stem + digits + ending);
    }
    return names;
}

// The names `format` gives volumes first..last, with the acquisition and the image number of each:
// Formatted("fMQ0123-0005-%05d-%06d-01.nii", 1, 12) = SPM's import names fMQ0123-0005-00001-000001-01.nii ...
std::vector<std::string> Formatted(const char* format, int first, int last, int acquisitionStep = 1,
                                   int imageStep = 1, int firstImage = 1) {
    // `format` has to hold exactly two int conversions, the acquisition first and the image number
    // second. It is not a literal at the snprintf call, so a wrong one may pass without a compiler
    // warning.
    std::vector<std::string> names;
    for (int n = first; n <= last; ++n) {
        // snprintf would cut a longer name short without an error. The longest name used here,
        // DswrfMQ0123-0005-00001-000001-01.nii, has 36 characters.
        char name[128];
        // Both numbers are counted from volume 1, not from `first`. A step of 0 holds a number
        // still: steps 0 and 36 give volume 12 the acquisition 1 and the image number 1 + 11 * 36
        // = 397. With firstImage 2 and an image step of 2, the image numbers run 2, 4, ... 24.
        std::snprintf(name, sizeof name, format, 1 + (n - 1) * acquisitionStep, firstImage + (n - 1) * imageStep);
        names.push_back(name);
    }
    return names;
}

// Each name in `out` has to be present in `names`: find returns end() for a missing one, and
// erasing end() is undefined. `names` is taken by value, so the caller's list stays whole and can
// be used again for another case.
std::vector<std::string> Without(std::vector<std::string> names, const std::vector<std::string>& out) {
    for (const std::string& name : out) names.erase(std::find(names.begin(), names.end(), name));
    return names;
}

// Appends without sorting or dropping duplicates, so the order of the arguments is the order in
// which the images are listed. The tests use this to put strays before the series or behind it.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The order is kept, so comparing the result with an expected list checks the order of the volumes
// as well as which ones were taken.
std::vector<std::string> Names(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.filename().string());
    return names;
}

// Describes each group as the messages do: a group of several volumes reads like "swr_* (24
// volumes)", a single image reads as its file name. The order of leftOut is kept, and some tests
// rely on it.
std::vector<std::string> LeftOutNames(const SubjectSeries& taken) {
    std::vector<std::string> names;
    for (const NumberedSeries& group : taken.leftOut) names.push_back(DescribeSeries(group));
    return names;
}


// An image of a name no other image shares is no time point: it is left out, and the series is the same
// as without it.
TEST(SubjectSeries, SingleImagesBesideTheSeriesAreLeftOut) {
    // The first two strays carry the number 001, which volume swr_001.nii has too. They must not
    // count as a second volume 1, because the rest of their name differs.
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
        // The strays are listed before the series, so a rule that simply took the first group it
        // met would fail here.
        const SubjectSeries taken = TakeSubjectSeries(Files(Joined(c.besides, series)));
        // A failed ASSERT returns from the whole test, so the cases after it do not run. It guards
        // the reads below, which make sense only for a series that was taken.
        ASSERT_TRUE(taken.Taken()) << taken.refusal;
        EXPECT_EQ(series, Names(taken.series.volumes));
        // Together with the loop below this demands one group per stray: WBA.nii and c2rwT1.nii
        // must come back as two groups of one volume, not as one group of two.
        EXPECT_EQ(c.besides.size(), taken.leftOut.size());
        for (const NumberedSeries& left : taken.leftOut) EXPECT_EQ(1u, left.volumes.size());
    }
}

// The part of a name that counts the volumes stands anywhere: SPM's import names count them twice (the
// acquisition and the image number rise together) and share the patient id, the series number and the
// echo; a tail may follow the number. Each is one series, in the order of its numbers however listed,
// and the images beside it (the realignment's mean image, the segments, an image without number) are
// left out, each by name: the segments c1rwT1, c2rwT1 and c3rwT1 are no series of three.
TEST(SubjectSeries, TheNumberThatCountsTheVolumesMayStandAnywhereInTheName) {
    // c1rwT1, c2rwT1 and c3rwT1 differ in one digit that runs 1, 2, 3 without a gap, so they look
    // like a numbered series. The two names built on fMQ0123 carry the same numbers as the first
    // volume and differ from it in the prefix.
    const std::vector<std::string> besides{"meanfMQ0123-0005-00001-000001-01.nii", "c1rwT1.nii", "c2rwT1.nii",
                                           "c3rwT1.nii", "rp_afMQ0123-0005-00001-000001-01.nii"};
    const struct {
        const char* what;
        std::vector<std::string> series;
        // In the description a star replaces each number that changes from volume to volume, while
        // a number that stays the same is written out: with the acquisition fixed, 00001 remains.
        // The ending .nii is dropped when the star stands last, as in rest*, and kept when a tail
        // follows it, as in s_*_01.nii.
        std::string described;
    } cases[] = {
        {"SPM's import names", Formatted("fMQ0123-0005-%05d-%06d-01.nii", 1, 12),
         "fMQ0123-0005-*-*-01.nii (12 volumes)"},
        {"smoothed, normalised and realigned", Formatted("swrfMQ0123-0005-%05d-%06d-01.nii", 1, 12),
         "swrfMQ0123-0005-*-*-01.nii (12 volumes)"},
        {"without the echo", Formatted("fMQ0123-0005-%05d-%06d.nii", 1, 12), "fMQ0123-0005-*-* (12 volumes)"},
        {"the acquisition fixed", Formatted("fMQ0123-0005-%05d-%06d-01.nii", 1, 12, 0),
         "fMQ0123-0005-00001-*-01.nii (12 volumes)"},
        {"the image numbers in steps of two", Formatted("fMQ0123-0005-%05d-%06d-01.nii", 1, 12, 1, 2),
         "fMQ0123-0005-*-*-01.nii (12 volumes)"},
        {"the acquisition fixed, the image numbers counting 36 slices a volume",
         Formatted("fMQ0123-0005-%05d-%06d-01.nii", 1, 12, 0, 36), "fMQ0123-0005-00001-*-01.nii (12 volumes)"},
        {"the acquisition fixed, the image numbers counting two echoes a volume",
         Formatted("fMQ0123-0005-%05d-%06d-01.nii", 1, 12, 0, 2), "fMQ0123-0005-00001-*-01.nii (12 volumes)"},
        {"a constant tail", Numbered("s_", 1, 12, 3, "_01.nii"), "s_*_01.nii (12 volumes)"},
        {"a pair", Numbered("s_", 1, 12, 3, "_01.hdr"), "s_*_01.hdr (12 volumes)"},
        {"a 4D series split", Numbered("rest", 0, 11, 4), "rest* (12 volumes)"},
    };
    for (const auto& c : cases) {
        // Adds the case's label to any failure reported in this round of the loop, so the checks
        // below need not repeat it.
        SCOPED_TRACE(c.what);
        // rest.nii is added for all the cases, but it matters most for the last one: it shares the
        // stem of rest0000.nii to rest0011.nii and has no number, so it must not be taken for one
        // of them.
        std::vector<std::string> images = Joined(Joined({"rest.nii"}, besides), c.series);
        // Reversed, the volumes arrive with the highest number first. A result that merely kept
        // the order of the listing would fail the comparison with c.series.
        std::reverse(images.begin(), images.end());
        // Only the headers of a pair are in c.series, so their images are added here, after the
        // reversal. They are in neither expected list: each .img has to merge into its header's
        // volume instead of being taken or left out by itself.
        if (c.series.front().ends_with(".hdr"))
            for (const std::string& header : c.series) images.push_back(header.substr(0, header.size() - 4) + ".img");
        const SubjectSeries taken = TakeSubjectSeries(Files(images));
        ASSERT_EQ(SeriesOutcome::Taken, taken.Outcome()) << taken.refusal;
        EXPECT_EQ(c.series, Names(taken.series.volumes));
        EXPECT_EQ(c.described, DescribeSeries(taken.series));
        // Both lists are sorted before they are compared, since this test is about which images
        // are left out and not about their order.
        std::vector<std::string> leftOut = LeftOutNames(taken);
        std::sort(leftOut.begin(), leftOut.end());
        std::vector<std::string> expected = Joined({"rest.nii"}, besides);
        std::sort(expected.begin(), expected.end());
        // Six single names are expected. Had the three segments been grouped, one description with
        // a star would stand in place of their three names.
        EXPECT_EQ(expected, leftOut);
    }
}

TEST(SubjectSeries, TheVolumesComeInTheOrderOfTheirNumbersAndAPairIsOneVolume) {
    // Without padding the order of the text differs from that of the numbers: swr_10.nii sorts
    // before swr_2.nii. Sorting by name would therefore fail.
    const std::vector<std::string> unpadded = Numbered("swr_", 1, 12, 1);
    // The range crosses from three digits to four on purpose: as text, swr_1000 comes before
    // swr_998.
    const std::vector<std::string> headers = Numbered("swr_", 998, 1001, 1, ".hdr");
    const std::vector<std::string> images = Numbered("swr_", 998, 1001, 1, ".img");
    std::vector<std::string> shuffled(unpadded.rbegin(), unpadded.rend());
    SubjectSeries taken = TakeSubjectSeries(Files(shuffled));
    ASSERT_TRUE(taken.Taken()) << taken.refusal;
    EXPECT_EQ(unpadded, Names(taken.series.volumes));
    // `numbers` runs parallel to `volumes`: the entry at an index is the number read from the name
    // at the same index.
    EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), taken.series.numbers);

    // Eight files make four volumes here. Without a rule given, a pair is listed by its .hdr,
    // although the images come first in the listing.
    taken = TakeSubjectSeries(Files(Joined(images, headers)));
    ASSERT_TRUE(taken.Taken()) << taken.refusal;
    EXPECT_EQ(headers, Names(taken.series.volumes));
    // The .img files are part of the volumes taken, so they must not be reported as left out.
    EXPECT_TRUE(taken.leftOut.empty());
    // The same files under the other setting: the volumes and their order stay as they were, and
    // just the file that stands for each pair changes. The second setting of the rule keeps its
    // default.
    taken = TakeSubjectSeries(Files(Joined(images, headers)), {PairListedBy::Image});
    EXPECT_EQ(images, Names(taken.series.volumes));

    // Dummy scans dropped from the front: the numbers need not start at 1.
    taken = TakeSubjectSeries(Files(Numbered("swr_", 5, 16, 1)));
    ASSERT_TRUE(taken.Taken()) << taken.refusal;
    // 5 to 16 are 12 numbers without a gap. What counts is that the run is unbroken between its
    // own first and last number.
    EXPECT_EQ(12u, taken.series.volumes.size());
}

TEST(SubjectSeries, FoldersThatHoldNoOneSeriesAreRefusedNamingWhy) {
    std::vector<std::string> missingHeader = Joined(Numbered("swr_", 1, 12, 3, ".hdr"), Numbered("swr_", 1, 12, 3, ".img"));
    // swr_005.img stays behind without its header, while the other eleven pairs remain complete.
    missingHeader.erase(std::find(missingHeader.begin(), missingHeader.end(), "swr_005.hdr"));
    // The image numbers are 1, 37, 73, ... 397, all under acquisition 1. The cases below take
    // volumes out of this list, so the step of 36 has to be found from those that remain.
    const std::vector<std::string> slices = Formatted("fMQ0123-0005-%05d-%06d-01.nii", 1, 12, 0, 36);
    std::vector<std::string> manySingles, manyUnnumbered;
    // Each of the 26 letters yields a stem of its own, so a_1.nii to z_1.nii are 26 groups of one
    // image and no series. The messages name three and count the other 23.
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        manySingles.push_back(std::string(1, letter) + "_1.nii");
        manyUnnumbered.push_back(std::string(1, letter) + ".nii");
    }
    // Where two numbers of a name rise together, a gap is told by the first: without 00006-000011
    // the message says 6 is missing, not 11. Where the first is fixed, the image number tells it:
    // 1 + 5 * 36 = 181. With 37, 289 and 325 gone, neighbours lie 72 and 108 apart in places, yet
    // the step must still come out as 36.
    const struct {
        const char* what;
        // The order of the names does not carry over to the message, which lists them sorted with
        // capitals first: swr_ is given before Dswr_, yet Dswr_* is named first, and WBA.nii comes
        // before rest.nii.
        std::vector<std::string> names;
        // The whole text is compared, so any change of wording, punctuation or plural in the
        // messages has to be made here too. Long lists are shortened: two paddings of 16 volumes
        // clash at 16 numbers, of which three are spelled out and "13 more" are counted.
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
        {"two echoes of one run",
         Joined(Formatted("fMQ0123-0005-%05d-%06d-01.nii", 1, 12), Formatted("fMQ0123-0005-%05d-%06d-02.nii", 1, 12)),
         "the folder holds 2 numbered series of different names, fMQ0123-0005-*-*-01.nii (12 volumes) and "
         "fMQ0123-0005-*-*-02.nii (12 volumes), where one series of the subject was expected: move the series that "
         "is not the subject's (an earlier run's, or its volumes before a rename) out of the folder, then run again"},
        {"a gap where both numbers skip",
         Without(Formatted("fMQ0123-0005-%05d-%06d-01.nii", 1, 12), {"fMQ0123-0005-00006-000006-01.nii"}),
         "fMQ0123-0005-*-*-01.nii holds 11 volumes, but its numbers run from 1 to 12 (missing 6): the series would "
         "lack a time point; put the missing volumes back, or number the series again"},
        {"a gap where the image numbers step by two",
         Without(Formatted("fMQ0123-0005-%05d-%06d-01.nii", 1, 12, 1, 2), {"fMQ0123-0005-00006-000011-01.nii"}),
         "fMQ0123-0005-*-*-01.nii holds 11 volumes, but its numbers run from 1 to 12 (missing 6): the series would "
         "lack a time point; put the missing volumes back, or number the series again"},
        {"a volume taken out of image numbers counting 36 slices a volume",
         Without(slices, {"fMQ0123-0005-00001-000181-01.nii"}),
         "fMQ0123-0005-00001-*-01.nii holds 11 volumes, but its numbers run from 1 to 397 in steps of 36 (missing "
         "181): the series would lack a time point; put the missing volumes back, or number the series again"},
        {"two volumes taken out of image numbers counting 36 slices a volume",
         Without(slices, {"fMQ0123-0005-00001-000037-01.nii", "fMQ0123-0005-00001-000289-01.nii",
                          "fMQ0123-0005-00001-000325-01.nii"}),
         "fMQ0123-0005-00001-*-01.nii holds 9 volumes, but its numbers run from 1 to 397 in steps of 36 (missing "
         "37, 289 and 325): the series would lack a time point; put the missing volumes back, or number the series "
         "again"},
        {"two echoes counted across the image numbers",
         Joined(Formatted("fMQ0123-0005-%05d-%06d-01.nii", 1, 12, 1, 2),
                Formatted("fMQ0123-0005-%05d-%06d-02.nii", 1, 12, 1, 2, 2)),
         "the folder holds 2 numbered series of different names, fMQ0123-0005-*-*-01.nii (12 volumes) and "
         "fMQ0123-0005-*-*-02.nii (12 volumes), where one series of the subject was expected: move the series that "
         "is not the subject's (an earlier run's, or its volumes before a rename) out of the folder, then run again"},
        {"many single images", manySingles,
         "the folder holds no numbered series of two or more volumes, only single images (a_1.nii, b_1.nii, c_1.nii "
         "and 23 more), where one series of the subject was expected: a series is the subject's volumes named alike "
         "but for a number that counts them (swr_001.nii, swr_002.nii, ...); put such volumes in the folder, or name "
         "its volumes so, then run again"},
        {"many images without number", manyUnnumbered,
         "the folder holds no numbered volumes, only a.nii, b.nii, c.nii and 23 more, where a series of volumes "
         "numbered in their names (swr_001.nii, swr_002.nii, ...) was expected"},
        {"two series beside many single images", Joined(Joined(Numbered("swr_", 1, 3, 3), Numbered("Dswr_", 1, 3, 3)),
                                                        manySingles),
         "the folder holds 2 numbered series of different names, Dswr_* (3 volumes) and swr_* (3 volumes), where one "
         "series of the subject was expected: move the series that is not the subject's (an earlier run's, or its "
         "volumes before a rename) out of the folder, then run again (a_1.nii, b_1.nii, c_1.nii and 23 more are no "
         "time point of any of them and may stay: a single image is left out of the series)"},
        {"a gap beside an image without number",
         Joined({"rest.nii"}, Without(Numbered("rest", 0, 11, 4), {"rest0005.nii", "rest0006.nii"})),
         "rest* holds 10 volumes, but its numbers run from 0 to 11 (missing 5 and 6): the series would lack a time "
         "point; put the missing volumes back, or number the series again"},
        {"two paddings of a constant tail", Joined(Numbered("s_", 1, 3, 3, "_01.nii"), {"s_2_1.nii"}),
         "s_002_01.nii and s_2_1.nii are both volume 2 of s_*_01.nii, where a series holds one volume per number: "
         "move the volumes of one naming (an earlier run's, or the volumes before a renumbering) out of the folder, "
         "then run again"},
        {"the segments alone", {"c1rwT1.nii", "c2rwT1.nii", "c3rwT1.nii"},
         "the folder holds no numbered series of two or more volumes, only single images (c1rwT1.nii, c2rwT1.nii and "
         "c3rwT1.nii), where one series of the subject was expected: a series is the subject's volumes named alike "
         "but for a number that counts them (swr_001.nii, swr_002.nii, ...); put such volumes in the folder, or name "
         "its volumes so, then run again"},
        {"single images only", {"a_01.nii", "b_01.nii"},
         "the folder holds no numbered series of two or more volumes, only single images (a_01.nii and b_01.nii), "
         "where one series of the subject was expected: a series is the subject's volumes named alike but for a number "
         "that counts them (swr_001.nii, swr_002.nii, ...); put such volumes in the folder, or name its volumes so, "
         "then run again"},
    };
    for (const auto& c : cases) {
        const SubjectSeries taken = TakeSubjectSeries(Files(c.names));
        // EXPECT rather than ASSERT lets the remaining cases run after a failure. There is no
        // SCOPED_TRACE in this loop, so each check adds the label itself.
        EXPECT_FALSE(taken.Taken()) << c.what;
        EXPECT_EQ(c.refusal, taken.refusal) << c.what;
    }
}

// 3D to 4D stacks the detrended volumes beside the volumes they were made of, when they are the same volumes.
TEST(SubjectSeries, ThreeDToFourDStacksTheDetrendedVolumesBesideTheirInput) {
    // Under the default rule a folder with swr_* and Dswr_* is refused as holding two series, as a
    // case of the test above shows. This rule is what turns the same kind of folder into a series
    // that can be taken.
    const SeriesRule stack{PairListedBy::Header, DetrendedBesideInput::StackDetrended};
    const std::vector<std::string> detrended = Numbered("Dswr_", 1, 24, 3);
    SubjectSeries taken =
        TakeSubjectSeries(Files(Joined(Joined(Numbered("swr_", 1, 24, 3), detrended), {"meanswr_001.nii"})), stack);
    ASSERT_TRUE(taken.Taken()) << taken.refusal;
    EXPECT_EQ(detrended, Names(taken.series.volumes));
    // The input is reported as left out like any other group, as a whole series and before the
    // single image. The order is compared as it comes, without sorting.
    EXPECT_EQ((std::vector<std::string>{"swr_* (24 volumes)", "meanswr_001.nii"}), LeftOutNames(taken));

    // So under SPM's names, the realignment's mean image beside them.
    const std::vector<std::string> spm = Formatted("swrfMQ0123-0005-%05d-%06d-01.nii", 1, 12);
    // The D stands before the complete name of the input, so the two series differ in that one
    // letter and agree in all their numbers.
    const std::vector<std::string> spmDetrended = Formatted("DswrfMQ0123-0005-%05d-%06d-01.nii", 1, 12);
    // This time the detrended volumes are listed before their input, the reverse of the case
    // above; the choice must not depend on the order of the listing.
    taken = TakeSubjectSeries(Files(Joined(Joined(spmDetrended, spm), {"meanfMQ0123-0005-00001-000001-01.nii"})),
                              stack);
    ASSERT_TRUE(taken.Taken()) << taken.refusal;
    EXPECT_EQ(spmDetrended, Names(taken.series.volumes));
    EXPECT_EQ((std::vector<std::string>{"swrfMQ0123-0005-*-*-01.nii (12 volumes)",
                                        "meanfMQ0123-0005-00001-000001-01.nii"}),
              LeftOutNames(taken));

    // Each series is free of gaps by itself, 1 to 24 and 1 to 20. The refusal comes from comparing
    // the two: volumes 21 to 24 have no detrended partner.
    taken = TakeSubjectSeries(Files(Joined(Numbered("swr_", 1, 24, 3), Numbered("Dswr_", 1, 20, 3))), stack);
    EXPECT_EQ("Dswr_* (20 volumes) beside swr_* (24 volumes) are not the same volumes detrended: run Detrend on the "
              "folder again, or move one series out of it",
              taken.refusal);
}

TEST(SubjectSeries, OneImageAloneIsASeriesOfOneAndNoImageIsNoSeries) {
    // W4D02.nii is the one image here with a number in its name, and that makes it a series of one
    // volume beside the unnumbered WBA.nii. Two such single images, like a_01.nii and b_01.nii
    // above, are refused, since neither can be preferred.
    SubjectSeries taken = TakeSubjectSeries(Files({"W4D02.nii", "WBA.nii"}));
    ASSERT_TRUE(taken.Taken()) << taken.refusal;
    EXPECT_EQ((std::vector<std::string>{"W4D02.nii"}), Names(taken.series.volumes));
    EXPECT_EQ((std::vector<std::string>{"WBA.nii"}), LeftOutNames(taken));

    taken = TakeSubjectSeries(Files({"notes.txt"}));
    EXPECT_FALSE(taken.Taken());
    // A folder without images is neither taken nor refused with a reason. An empty refusal is
    // therefore no sign of success; Taken() or Outcome() has to be asked.
    EXPECT_TRUE(taken.refusal.empty());
}

TEST(SubjectSeries, TheClosingNoteNamesWhatEachSubjectLeftOut) {
    LeftOutImagesNote note;
    // With nothing added the text is empty, without even the heading, so a caller can test it to
    // see whether there is anything to report.
    EXPECT_EQ("", note.Text());
    note.Add("Sub01", TakeSubjectSeries(Files(Joined(Numbered("swr_", 1, 24, 3), {"meanswr_001.nii"}))));
    // This subject leaves nothing out, so it gets no line in the text expected below: Sub01 is
    // followed directly by Sub03.
    note.Add("Sub02", TakeSubjectSeries(Files(Numbered("swr_", 1, 24, 3))));
    // The copy is given before WBA.nii, but the note names WBA.nii first: the left-out images come
    // sorted, not in the order of the listing.
    note.Add("Sub03", TakeSubjectSeries(Files(Joined(Numbered("swr_", 1, 24, 3), {"swr_copy_001.nii", "WBA.nii"}))));
    // However many there are, each is named.
    note.Add("Sub04", TakeSubjectSeries(Files(Joined(Numbered("swr_", 1, 24, 3), {"a.nii", "b.nii", "c.nii", "d.nii",
                                                                                   "e.nii"}))));
    // The subjects stand in the order they were added, one line each, and no line break follows
    // the last. All five images of Sub04 are written out, where a refusal would shorten a long
    // list to three names and a count.
    EXPECT_EQ("Left out, as no time point of the subject's series:\n"
              "Sub01: meanswr_001.nii (beside swr_* (24 volumes))\n"
              "Sub03: WBA.nii and swr_copy_001.nii (beside swr_* (24 volumes))\n"
              "Sub04: a.nii, b.nii, c.nii, d.nii and e.nii (beside swr_* (24 volumes))",
              note.Text());
}

}  // namespace subject_series_test
