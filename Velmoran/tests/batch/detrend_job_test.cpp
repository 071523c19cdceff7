// Detrend reads every volume once: the trend is fitted and taken out of the volumes as read. A volume
// replaced on disk by one on another grid while the subject's outputs are written is no part of them:
// every detrended volume is the one a run without the replacement writes, byte for byte, on the grid
// of the series that was read. A volume of the series on another grid is named, wherever it sorts,
// and so is a volume Detrend cannot read as a time point. An image of another name beside the series
// (a mean image, a copy, a segment) is no time point: the outputs are those of a run without it, and
// the closing message names it; a folder holding no one series is refused naming every image to
// move. Run again after volumes were taken out, Detrend reads none of its own outputs as a time point
// and leaves exactly the outputs a fresh run writes.

#include "batch/BatchPipeline.h"
#include "batch/DetrendJob.h"
#include "core/DetrendFolder.h"
#include "platform/JobLauncher.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/staged_file.h"

#include "int16_volumes.h"
#include "temp_folder.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The volume the hook replaces at the first output's commit, after the series was read.
std::filesystem::path g_replaced;

void ReplaceWithAnotherGrid(const std::filesystem::path&, const std::filesystem::path&) {
    if (g_replaced.empty()) return;
    WriteInt16Volume(g_replaced, 3, 100);
    g_replaced.clear();
}

// Detrends the subject folder through the run's stages; its skip reason, empty when it was done.
std::string DetrendSubjectFolder(const std::filesystem::path& subject) {
    KVQ_fMRIProcessing processing;
    BatchWork work = DetrendWork(processing);
    JobThread thread;
    JobContext context(thread);
    if (!work.begin(context)) return "the library was busy";
    std::string skipped = "never ended";
    RunBatchPipeline({BatchItem{subject, "Sub1"}}, work.stages, context, {},
                     [&skipped](int, const std::string& why) { skipped = why; });
    work.end();
    return skipped;
}

// What a Detrend run over `subjects` left: each subject's skip reason ("" when written), the
// note of the earlier outputs it removed and whether the run counts as not done.
struct DetrendRunResult {
    std::vector<std::string> skipped;
    std::string removedNote;
    bool notDone = false;
    std::string closingNote;
};
DetrendRunResult DetrendSubjects(const std::vector<std::filesystem::path>& subjects) {
    KVQ_fMRIProcessing processing;
    BatchWork work = DetrendWork(processing);
    JobThread thread;
    JobContext context(thread);
    DetrendRunResult result;
    if (!work.begin(context)) return {{"the library was busy"}, {}, true, {}};
    std::vector<BatchItem> items;
    for (const auto& subject : subjects) items.push_back(BatchItem{subject, subject.filename().string()});
    result.skipped.assign(subjects.size(), "never ended");
    RunBatchPipeline(items, work.stages, context, {},
                     [&result](int i, const std::string& why) { result.skipped[static_cast<size_t>(i)] = why; });
    work.end();
    if (work.removedNote) result.removedNote = work.removedNote();
    if (work.notDone) result.notDone = work.notDone();
    if (work.closingNote) result.closingNote = work.closingNote();
    return result;
}

// Every file of `folder` whose name begins with `prefix`, by name, with its md5.
std::map<std::string, std::string> FilesBeginningWith(const std::filesystem::path& folder, const std::string& prefix) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            files[name] = QCryptographicHash::hash(QByteArray::fromStdString(FileBytes(entry.path())),
                                                   QCryptographicHash::Md5)
                              .toHex()
                              .toStdString();
    }
    return files;
}

// Volumes "<stem>001.nii" ... (numbers of `width` digits) of 2x2x2 int16 voxels whose values follow
// no cubic in the volume number, so that a time point more or less changes every detrended volume.
void WriteNumberedVolumes(const std::filesystem::path& subject, const std::string& stem, int count, int seed,
                          size_t width = 3) {
    std::filesystem::create_directories(subject);
    for (int t = 1; t <= count; ++t) {
        std::string number = std::to_string(t);
        number.insert(0, width - std::min(width, number.size()), '0');
        WriteInt16Volume(subject / (stem + number + ".nii"), 2,
                         static_cast<int16_t>(1000 + (t * t * t * 7 + t * 13 + seed * 31) % 97));
    }
}

// The volume WriteNumberedVolumes writes, as a ".hdr"/".img" pair "<stem>001.hdr" ...
void WriteNumberedPairs(const std::filesystem::path& subject, const std::string& stem, int count, int seed) {
    WriteNumberedVolumes(subject, stem, count, seed);
    for (int t = 1; t <= count; ++t) {
        std::string number = std::to_string(t);
        number.insert(0, 3 - std::min<size_t>(3, number.size()), '0');
        const std::filesystem::path one = subject / (stem + number + ".nii");
        std::string header = FileBytes(one).substr(0, 352);
        const float atTheStart = 0.0f;
        std::memcpy(&header[108], &atTheStart, 4);
        std::memcpy(&header[344], "ni1", 4);
        std::ofstream(subject / (stem + number + ".hdr"), std::ios::binary) << header.substr(0, 348);
        std::ofstream(subject / (stem + number + ".img"), std::ios::binary) << FileBytes(one).substr(352);
        std::filesystem::remove(one);
    }
}

// Moves the files of `from` whose names begin with one of `prefixes` into `to`.
void MoveFiles(const std::filesystem::path& from, const std::vector<std::string>& prefixes,
               const std::filesystem::path& to) {
    std::filesystem::create_directories(to);
    for (const std::string& prefix : prefixes)
        for (const auto& [name, md5] : FilesBeginningWith(from, prefix))
            std::filesystem::rename(from / name, to / name);
}

void WriteSeries(const std::filesystem::path& subject) {
    std::filesystem::create_directory(subject);
    for (int t = 1; t <= 8; ++t)
        WriteInt16Volume(subject / ("vol_00" + std::to_string(t) + ".nii"), 2, static_cast<int16_t>(100 + t * t));
}

}  // namespace

TEST(DetrendJob, AVolumeReplacedWithAnotherGridWhileTheOutputsAreWrittenIsNoPartOfThem) {
    TempFolder study;
    const std::filesystem::path untouched = study.Path() / "untouched" / "Sub1";
    const std::filesystem::path replaced = study.Path() / "replaced" / "Sub1";
    std::filesystem::create_directories(untouched.parent_path());
    std::filesystem::create_directories(replaced.parent_path());
    WriteSeries(untouched);
    WriteSeries(replaced);
    ASSERT_EQ("", DetrendSubjectFolder(untouched));

    g_replaced = replaced / "vol_004.nii";
    SetStagedCommitHookForTesting(ReplaceWithAnotherGrid);
    const std::string skipped = DetrendSubjectFolder(replaced);
    SetStagedCommitHookForTesting(nullptr);

    EXPECT_TRUE(g_replaced.empty()) << "the hook never ran: no output was committed";
    EXPECT_EQ("", skipped);
    for (int t = 1; t <= 8; ++t) {
        const std::string name = "Dvol_00" + std::to_string(t) + ".nii";
        const std::string expected = FileBytes(untouched / name);
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_EQ(expected, FileBytes(replaced / name)) << name;
    }
}

// A volume of the series on another grid (a segment copied over it) is named whatever its place in
// number order, with its grid and the grid the others share; the subject is skipped and nothing written.
TEST(DetrendJob, AVolumeOfTheSeriesOnAnotherGridIsNamedWhereverItSorts) {
    const std::string oneOdd = " differs from the other volumes in size or type: it is 3x2x2 int16, the other 7 are "
                               "2x2x2 int16";
    const struct {
        std::vector<std::string> odd;
        std::string why;
    } cases[] = {
        {{"vol_001.nii"}, "vol_001.nii" + oneOdd},
        {{"vol_004.nii"}, "vol_004.nii" + oneOdd},
        {{"vol_008.nii"}, "vol_008.nii" + oneOdd},
        {{"vol_002.nii", "vol_007.nii"},
         "vol_002.nii (3x2x2 int16), vol_007.nii (3x2x2 int16) differ from the other volumes in size or type: the "
         "other 6 are 2x2x2 int16"},
    };
    for (const auto& c : cases) {
        TempFolder study;
        const std::filesystem::path subject = study.Path() / "Sub1";
        WriteSeries(subject);
        for (const std::string& odd : c.odd) WriteInt16Volume(subject / odd, 3, 7);
        EXPECT_EQ(c.why, DetrendSubjectFolder(subject)) << c.odd.front();
        EXPECT_TRUE(FilesBeginningWith(subject, "D").empty()) << c.odd.front();
    }
}

// An image of another name beside the series (a realignment's mean image, a copy, a segment on another
// grid, a reference, a 4D series; compressed or not) is no time point of it: each subject's "D" files
// are byte for byte those of a Detrend of its series alone, and the closing message names the images
// left out. So also once the earlier stages of a folder holding every stage are moved out: the last
// stage's series is detrended beside the realignment's mean image.
TEST(DetrendJob, AnImageOfAnotherNameIsNoTimePointAndTheClosingMessageNamesIt) {
    TempFolder study, alone;
    const std::filesystem::path beside = study.Path() / "Sub1", stages = study.Path() / "Sub2";
    WriteNumberedVolumes(beside, "swr_", 16, 1);
    std::filesystem::copy_file(beside / "swr_001.nii", beside / "swr_copy_001.nii");
    WriteInt16Volume(beside / "meanswr_001.nii", 2, 1040);
    WriteInt16Volume(beside / "c2rwT1.nii", 3, 1);
    WriteInt16Volume(beside / "c3rwT1.nii.gz", 3, 1);
    WriteNumberedVolumes(stages, "swarest_", 16, 2, 4);
    WriteInt16Volume(stages / "meanarest_0001.nii", 2, 1040);
    WriteInt16Volume(stages / "WBA.nii", 3, 2);
    for (const auto& subject : {beside, stages}) {
        const std::filesystem::path series = alone.Path() / subject.filename();
        std::filesystem::create_directories(series);
        for (const std::string stem : {"swr_0", "swarest_"})
            for (const auto& [name, md5] : FilesBeginningWith(subject, stem))
                std::filesystem::copy_file(subject / name, series / name);
    }
    const std::map<std::string, std::string> inputs[] = {FilesBeginningWith(beside, ""),
                                                          FilesBeginningWith(stages, "")};

    const DetrendRunResult run = DetrendSubjects({beside, stages});
    EXPECT_EQ((std::vector<std::string>{"", ""}), run.skipped);
    EXPECT_EQ("Left out, as no time point of the subject's series:\n"
              "Sub1: c2rwT1.nii, c3rwT1.nii.gz, meanswr_001.nii and swr_copy_001.nii (beside swr_* (16 volumes))\n"
              "Sub2: WBA.nii and meanarest_0001.nii (beside swarest_* (16 volumes))",
              run.closingNote);
    EXPECT_FALSE(run.notDone);
    const DetrendRunResult fresh = DetrendSubjects({alone.Path() / "Sub1", alone.Path() / "Sub2"});
    ASSERT_EQ((std::vector<std::string>{"", ""}), fresh.skipped);
    EXPECT_EQ("", fresh.closingNote);
    for (size_t s = 0; s < 2; ++s) {
        const std::filesystem::path subject = s == 0 ? beside : stages;
        const std::map<std::string, std::string> expected = FilesBeginningWith(alone.Path() / subject.filename(), "D");
        EXPECT_EQ(16u, expected.size()) << subject;
        EXPECT_EQ(expected, FilesBeginningWith(subject, "D")) << subject;  // no Dmeanswr_001, no Dswr_copy_001
        std::map<std::string, std::string> left = FilesBeginningWith(subject, "");
        for (const auto& [name, md5] : expected) left.erase(name);
        EXPECT_EQ(1u, left.erase("velmoran-detrend.from")) << subject;  // the record of what they were made from
        EXPECT_EQ(inputs[s], left) << subject;
    }
}

// A folder holding no one series is refused naming every image the person is asked to move, and
// nothing is written: the volumes numbered under two paddings side by side, every preprocessing stage
// lying together with the realignment's mean image, a volume of a ".hdr"/".img" series whose header
// is missing (it would be a time point missing from the series), a gap. Moved out as the refusal
// says, the stage left is detrended.
TEST(DetrendJob, AFolderHoldingNoOneSeriesIsRefusedNamingEveryImageToMove) {
    const std::string oneVolumePerNumber = " of swr_*, where a series holds one volume per number: move the volumes "
                                           "of one naming (an earlier run's, or the volumes before a renumbering) out "
                                           "of the folder, then run again";
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        std::string why;
    } cases[] = {
        {"two paddings",
         [](const std::filesystem::path& subject) {
             WriteNumberedVolumes(subject, "swr_", 16, 1);
             WriteNumberedVolumes(subject, "swr_", 16, 2, 1);
         },
         "swr_001.nii and swr_1.nii are both volume 1; swr_002.nii and swr_2.nii are both volume 2; swr_003.nii and "
         "swr_3.nii are both volume 3; and 13 more numbers of the series have two volumes" + oneVolumePerNumber},
        {"every stage",
         [](const std::filesystem::path& subject) {
             for (const std::string stem : {"rest_", "arest_", "swarest_"})
                 WriteNumberedVolumes(subject, stem, 16, 1, 4);
             WriteInt16Volume(subject / "meanarest_0001.nii", 2, 1040);
         },
         "the folder holds 3 numbered series of different names, arest_* (16 volumes), rest_* (16 volumes) and "
         "swarest_* (16 volumes), where one series of the subject was expected: move the series that is not the "
         "subject's (an earlier run's, or its volumes before a rename) out of the folder, then run again "
         "(meanarest_0001.nii is no time point of any of them and may stay: a single image is left out of the series)"},
        {"a header missing",
         [](const std::filesystem::path& subject) {
             WriteNumberedPairs(subject, "swr_", 12, 1);
             std::filesystem::remove(subject / "swr_005.hdr");
         },
         "swr_005.img has no header (swr_005.hdr) beside it, so volume 5 of swr_* cannot be read: put its header "
         "back, or move the volume out of the folder, then run again"},
        {"a gap",
         [](const std::filesystem::path& subject) {
             WriteNumberedVolumes(subject, "swr_", 16, 1);
             std::filesystem::remove(subject / "swr_007.nii");
         },
         "swr_* holds 15 volumes, but its numbers run from 1 to 16 (missing 7): the series would lack a time point; "
         "put the missing volumes back, or number the series again"},
    };
    for (const auto& c : cases) {
        TempFolder study;
        const std::filesystem::path subject = study.Path() / "Sub1";
        std::filesystem::create_directories(subject);
        c.make(subject);
        const std::map<std::string, std::string> before = FilesBeginningWith(subject, "");
        const DetrendRunResult run = DetrendSubjects({subject});
        EXPECT_EQ(std::vector<std::string>{c.why}, run.skipped) << c.what;
        EXPECT_EQ(before, FilesBeginningWith(subject, "")) << c.what;

        if (std::string(c.what) != "every stage") continue;
        MoveFiles(subject, {"rest_", "arest_"}, study.Path() / "earlier stages");
        const DetrendRunResult moved = DetrendSubjects({subject});
        EXPECT_EQ(std::vector<std::string>{""}, moved.skipped);
        EXPECT_EQ("Left out, as no time point of the subject's series:\nSub1: meanarest_0001.nii (beside swarest_* "
                  "(16 volumes))",
                  moved.closingNote);
        EXPECT_EQ(16u, FilesBeginningWith(subject, "Dswarest_").size());
        EXPECT_EQ(17u + 16u + 1u, FilesBeginningWith(subject, "").size());  // and the record
    }
}

// Every volume of the series is a time point: one Detrend cannot read (compressed, or its extension in
// capitals) skips the subject naming it, since a trend fitted without that time point is not the
// series' trend. Nothing is written. (Such an image of another name is left out: the test below.)
TEST(DetrendJob, AnImageItCannotReadAsATimePointSkipsTheSubjectNamingIt) {
    const char* kCannotRead = " Detrend cannot read as a time point (it reads uncompressed .nii and .hdr/.img files, "
                              "named in lower case), and the series is not built without it: decompress or rename it, "
                              "or move it out of the folder";
    const struct {
        std::vector<std::string> others;
        std::string why;
    } cases[] = {
        {{"vol_009.nii.gz"}, std::string("vol_009.nii.gz is an image") + kCannotRead},
        {{"vol_000.NII"}, std::string("vol_000.NII is an image") + kCannotRead},
        {{"vol_009.hdr.gz", "vol_009.img.gz"}, "vol_009.hdr.gz and vol_009.img.gz are images Detrend cannot read as time "
                                               "points (it reads uncompressed .nii and .hdr/.img files, named in lower "
                                               "case), and the series is not built without them: decompress or rename "
                                               "them, or move them out of the folder"},
        {{"vol_009.nii.gz", "vol_010.nii.gz", "vol_011.nii.gz", "vol_012.nii.gz", "vol_013.nii.gz"},
         "vol_009.nii.gz, vol_010.nii.gz, vol_011.nii.gz and 2 more are images Detrend cannot read as time points (it "
         "reads uncompressed "
         ".nii and .hdr/.img files, named in lower case), and the series is not built without them: decompress or "
         "rename them, or move them out of the folder"},
    };
    for (const auto& c : cases) {
        TempFolder study;
        const std::filesystem::path subject = study.Path() / "Sub1";
        WriteSeries(subject);
        for (const std::string& other : c.others) WriteInt16Volume(subject / other, 2, 7);
        EXPECT_EQ(c.why, DetrendSubjectFolder(subject)) << c.others.front();
        EXPECT_FALSE(std::filesystem::exists(subject / "Dvol_001.nii")) << c.others.front();
    }

    // Files beside the volumes that are no images are no time points.
    TempFolder study;
    const std::filesystem::path subject = study.Path() / "Sub1";
    WriteSeries(subject);
    for (const char* other : {"rp_a.txt", "notes.gz", "T1_seg_sn.mat"}) WriteFileBytes(subject / other, {'x'});
    EXPECT_EQ("", DetrendSubjectFolder(subject));
    EXPECT_TRUE(std::filesystem::exists(subject / "Dvol_008.nii"));
}

// Volumes dropped after a first pass (dummy scans from the front of one subject, the last volumes of
// another; volumes taken from the middle leave a gap, refused above) and Detrend run again: the
// earlier run's outputs, whose volumes are gone, are no time points, and they go with the rest of that
// run's set; each subject is left with exactly the "D" files a fresh Detrend of the volumes left
// writes, byte for byte, and the closing note names every file removed.
TEST(DetrendJob, RunAgainAfterVolumesWereTakenOutItLeavesWhatAFreshRunOfTheVolumesLeftWrites) {
    TempFolder study, fresh;
    const std::vector<std::filesystem::path> subjects{study.Path() / "Sub1", study.Path() / "Sub2"};
    for (size_t s = 0; s < subjects.size(); ++s) WriteNumberedVolumes(subjects[s], "swr_", 16, static_cast<int>(s));
    const DetrendRunResult first = DetrendSubjects(subjects);
    ASSERT_EQ((std::vector<std::string>{"", ""}), first.skipped);
    ASSERT_EQ(16u, FilesBeginningWith(subjects[0], "Dswr_").size());

    const std::vector<std::vector<int>> takenOut{{1, 2, 3, 4}, {13, 14, 15, 16}};
    std::string removedNote;
    for (size_t s = 0; s < subjects.size(); ++s) {
        std::vector<std::string> names;
        for (int t : takenOut[s]) {
            const std::string name = "swr_" + std::string(t < 10 ? "00" : "0") + std::to_string(t) + ".nii";
            ASSERT_TRUE(std::filesystem::remove(subjects[s] / name));
            names.push_back("D" + name);
        }
        removedNote += std::string(s == 0 ? "" : "\n") + "Removed from " + subjects[s].string() +
                       " the files of this batch's numbering that this run did not write again: " + names[0] + ", " +
                       names[1] + ", " + names[2] + " and " + names[3] + ".";
        // The volumes left, alone in a folder of their own: what a fresh run of them writes.
        const std::filesystem::path alone = fresh.Path() / subjects[s].filename();
        std::filesystem::create_directories(alone);
        for (const auto& [name, bytes] : FilesBeginningWith(subjects[s], "swr_"))
            std::filesystem::copy_file(subjects[s] / name, alone / name);
    }
    const DetrendRunResult again = DetrendSubjects(subjects);
    EXPECT_EQ((std::vector<std::string>{"", ""}), again.skipped);
    EXPECT_EQ(removedNote, again.removedNote);
    EXPECT_FALSE(again.notDone);

    const DetrendRunResult freshRun = DetrendSubjects({fresh.Path() / "Sub1", fresh.Path() / "Sub2"});
    ASSERT_EQ((std::vector<std::string>{"", ""}), freshRun.skipped);
    EXPECT_EQ("", freshRun.removedNote);
    for (const auto& subject : subjects) {
        const std::map<std::string, std::string> expected = FilesBeginningWith(fresh.Path() / subject.filename(), "D");
        EXPECT_EQ(12u, expected.size()) << subject;
        EXPECT_EQ(expected, FilesBeginningWith(subject, "D")) << subject;  // no Dswr_001 ..., no DDswr_...
    }
}

// Volumes numbered without zeros in front are the series their numbers say: swr_1 .. swr_16 are
// listed and detrended as swr_001 .. swr_016 are, byte for byte (in name order swr_10 .. swr_16 would
// come between swr_1 and swr_2, the cubic fitted over a shuffled series).
TEST(DetrendJob, VolumesNumberedWithoutZerosInFrontAreDetrendedInTheOrderOfTheirNumbers) {
    TempFolder study;
    const std::filesystem::path padded = study.Path() / "Sub1", unpadded = study.Path() / "Sub2";
    WriteNumberedVolumes(padded, "swr_", 16, 5);
    std::filesystem::create_directories(unpadded);
    const auto paddedName = [](const std::string& stem, int t) {
        return stem + std::string(t < 10 ? "00" : "0") + std::to_string(t) + ".nii";
    };
    std::vector<std::string> expected;
    for (int t = 1; t <= 16; ++t) {
        std::filesystem::copy_file(padded / paddedName("swr_", t), unpadded / ("swr_" + std::to_string(t) + ".nii"));
        expected.push_back("swr_" + std::to_string(t) + ".nii");
    }
    std::vector<std::string> listed;
    for (const auto& volume : TakeDetrendSeries(unpadded).series.volumes) listed.push_back(volume.filename().string());
    EXPECT_EQ(expected, listed);
    ASSERT_EQ((std::vector<std::string>{"", ""}), DetrendSubjects({padded, unpadded}).skipped);
    for (int t = 1; t <= 16; ++t) {
        const std::string output = FileBytes(unpadded / ("Dswr_" + std::to_string(t) + ".nii"));
        EXPECT_FALSE(output.empty()) << t;
        EXPECT_EQ(FileBytes(padded / paddedName("Dswr_", t)), output) << t;
    }
}

// A study whose own volumes begin with "D" ("Dyn_001.nii"): only "D" before a stem of the series
// marks an output, so every volume is a time point, also on a run again, and the run again leaves
// the first run's outputs as they were, byte for byte.
TEST(DetrendJob, AStudyWhoseVolumesBeginWithDIsDetrendedWhole) {
    TempFolder study;
    const std::filesystem::path subject = study.Path() / "Sub1";
    WriteNumberedVolumes(subject, "Dyn_", 16, 3);
    ASSERT_EQ(std::vector<std::string>{""}, DetrendSubjects({subject}).skipped);
    const std::map<std::string, std::string> outputs = FilesBeginningWith(subject, "DD");
    EXPECT_EQ(16u, outputs.size());
    EXPECT_EQ(16u, TakeDetrendSeries(subject).series.volumes.size());

    const DetrendRunResult again = DetrendSubjects({subject});
    EXPECT_EQ(std::vector<std::string>{""}, again.skipped);
    EXPECT_EQ("", again.removedNote);
    EXPECT_EQ(outputs, FilesBeginningWith(subject, "DD"));  // no DDDyn_...
    // The volumes, their outputs and the record of what those were made from.
    EXPECT_EQ(33, std::distance(std::filesystem::directory_iterator(subject), std::filesystem::directory_iterator()));
}

// An image whose name carries no number is no time point, whatever it shares with the volumes' names
// ("rest.nii", the 4D series "fslsplit rest.nii rest" split into rest0000.nii ...): the outputs are those
// of the volumes alone and the closing message names it. Beside a gap it hides none: the subject is
// refused naming the gap, and nothing is written.
TEST(DetrendJob, AnImageWithoutNumberIsNoTimePointAndHidesNoGap) {
    TempFolder study, alone;
    const std::filesystem::path beside = study.Path() / "Sub1", gap = study.Path() / "Sub2";
    for (const auto& subject : {beside, gap}) {
        WriteNumberedVolumes(subject, "rest", 12, 4, 4);  // rest0001 .. rest0012
        WriteInt16Volume(subject / "rest.nii", 2, 1040);
    }
    std::filesystem::remove(gap / "rest0005.nii");
    std::filesystem::remove(gap / "rest0006.nii");
    WriteNumberedVolumes(alone.Path() / "Sub1", "rest", 12, 4, 4);

    const DetrendRunResult run = DetrendSubjects({beside, gap});
    EXPECT_EQ((std::vector<std::string>{"", "rest* holds 10 volumes, but its numbers run from 1 to 12 (missing 5 and "
                                            "6): the series would lack a time point; put the missing volumes back, "
                                            "or number the series again"}),
              run.skipped);
    EXPECT_EQ("Left out, as no time point of the subject's series:\nSub1: rest.nii (beside rest* (12 volumes))",
              run.closingNote);
    ASSERT_EQ(std::vector<std::string>{""}, DetrendSubjects({alone.Path() / "Sub1"}).skipped);
    const std::map<std::string, std::string> expected = FilesBeginningWith(alone.Path() / "Sub1", "D");
    EXPECT_EQ(12u, expected.size());
    EXPECT_EQ(expected, FilesBeginningWith(beside, "D"));  // no Drest.nii
    EXPECT_TRUE(FilesBeginningWith(gap, "D").empty());
}

// A series detrended as ".hdr"/".img" pairs and made again as ".nii" volumes of the same names (or the
// other way round): Detrend's earlier outputs in the other format are its own, no second series. The
// run again leaves exactly the outputs a fresh run of the volumes writes, and names every earlier file
// it removed.
TEST(DetrendJob, ASeriesMadeAgainInTheOtherFormatIsDetrendedAnewAndItsEarlierOutputsNamed) {
    for (const bool pairsFirst : {true, false}) {
        SCOPED_TRACE(pairsFirst ? ".hdr/.img, then .nii" : ".nii, then .hdr/.img");
        TempFolder study, fresh;
        const std::filesystem::path subject = study.Path() / "Sub1";
        const auto write = [](const std::filesystem::path& folder, bool pairs) {
            if (pairs) WriteNumberedPairs(folder, "swr_", 6, 2);
            else WriteNumberedVolumes(folder, "swr_", 6, 2);
        };
        write(subject, pairsFirst);
        ASSERT_EQ(std::vector<std::string>{""}, DetrendSubjects({subject}).skipped);
        const std::map<std::string, std::string> earlier = FilesBeginningWith(subject, "D");
        ASSERT_EQ(pairsFirst ? 12u : 6u, earlier.size());
        for (const auto& [name, md5] : FilesBeginningWith(subject, "swr_")) std::filesystem::remove(subject / name);
        write(subject, !pairsFirst);

        const DetrendRunResult again = DetrendSubjects({subject});
        EXPECT_EQ(std::vector<std::string>{""}, again.skipped);
        std::vector<std::string> removed;
        for (const auto& [name, md5] : earlier) removed.push_back(name);
        std::string list;
        for (size_t i = 0; i < removed.size(); ++i)
            list += (i == 0 ? "" : i + 1 == removed.size() ? " and " : ", ") + removed[i];
        EXPECT_EQ("Removed from " + subject.string() + " the files of this batch's numbering that this run did not "
                  "write again: " + list + ".",
                  again.removedNote);
        EXPECT_FALSE(again.notDone);
        write(fresh.Path() / "Sub1", !pairsFirst);
        ASSERT_EQ(std::vector<std::string>{""}, DetrendSubjects({fresh.Path() / "Sub1"}).skipped);
        EXPECT_EQ(FilesBeginningWith(fresh.Path() / "Sub1", "D"), FilesBeginningWith(subject, "D"));
    }
}

// SPM's import names of a scanner that numbers every slice: the acquisition number fixed, the image
// number stepping by the slice count ("fMQ0123-0005-00001-000001-01.nii", "...-000037-01.nii" ..).
// They are detrended as the same volumes named swr_001 .. are, byte for byte. With one volume taken
// out, the subject is refused naming that one alone; two echoes counted across one image numbering
// (echo 1 on odd, echo 2 on even image numbers) are refused as two series, naming both. Nothing is
// written for either.
TEST(DetrendJob, ImageNumbersThatCountEverySliceAreDetrendedAsTheSameVolumesNamedSwr) {
    TempFolder study;
    const std::filesystem::path swr = study.Path() / "Sub1", slices = study.Path() / "Sub2",
                                takenOut = study.Path() / "Sub3", echoes = study.Path() / "Sub4";
    constexpr int kVolumes = 16, kSlices = 36;
    const auto spmName = [](int acquisition, int image, int echo) {
        char name[64];
        std::snprintf(name, sizeof name, "fMQ0123-0005-%05d-%06d-%02d.nii", acquisition, image, echo);
        return std::string(name);
    };
    WriteNumberedVolumes(swr, "swr_", kVolumes, 6);
    for (const auto& folder : {slices, takenOut, echoes}) std::filesystem::create_directories(folder);
    for (int t = 1; t <= kVolumes; ++t) {
        const std::filesystem::path volume =
            swr / ("swr_" + std::string(t < 10 ? "00" : "0") + std::to_string(t) + ".nii");
        std::filesystem::copy_file(volume, slices / spmName(1, 1 + (t - 1) * kSlices, 1));
        if (t != 7) std::filesystem::copy_file(volume, takenOut / spmName(1, 1 + (t - 1) * kSlices, 1));
        for (int echo = 1; echo <= 2; ++echo)
            std::filesystem::copy_file(volume, echoes / spmName(t, 2 * t - 2 + echo, echo));
    }
    const DetrendRunResult run = DetrendSubjects({swr, slices, takenOut, echoes});
    EXPECT_EQ((std::vector<std::string>{
                  "", "",
                  "fMQ0123-0005-00001-*-01.nii holds 15 volumes, but its numbers run from 1 to 541 in steps of 36 "
                  "(missing 217): the series would lack a time point; put the missing volumes back, or number the "
                  "series again",
                  "the folder holds 2 numbered series of different names, fMQ0123-0005-*-*-01.nii (16 volumes) and "
                  "fMQ0123-0005-*-*-02.nii (16 volumes), where one series of the subject was expected: move the "
                  "series that is not the subject's (an earlier run's, or its volumes before a rename) out of the "
                  "folder, then run again"}),
              run.skipped);
    for (int t = 1; t <= kVolumes; ++t) {
        const std::string output = FileBytes(slices / ("D" + spmName(1, 1 + (t - 1) * kSlices, 1)));
        EXPECT_FALSE(output.empty()) << t;
        EXPECT_EQ(FileBytes(swr / ("Dswr_" + std::string(t < 10 ? "00" : "0") + std::to_string(t) + ".nii")), output)
            << t;
    }
    EXPECT_TRUE(FilesBeginningWith(takenOut, "D").empty());
    EXPECT_TRUE(FilesBeginningWith(echoes, "D").empty());
}
