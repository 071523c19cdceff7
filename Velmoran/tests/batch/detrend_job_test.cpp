// Detrend reads every volume once: the trend is fitted and taken out of the volumes as read. A volume
// replaced on disk by one on another grid while the subject's outputs are written is no part of them:
// every detrended volume is the one a run without the replacement writes, byte for byte, on the grid
// of the series that was read. A stray file on another grid is named, wherever it sorts, and so is an
// image Detrend cannot read as a time point.

#include "batch/BatchPipeline.h"
#include "batch/DetrendJob.h"
#include "platform/JobLauncher.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/staged_file.h"

#include "int16_volumes.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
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

// A file copied in beside the volumes (a segment, on another grid) is named whatever its place in
// name order, with its grid and the grid the volumes share; the subject is skipped and nothing written.
TEST(DetrendJob, AStrayFileOnAnotherGridIsNamedWhereverItSorts) {
    const struct {
        std::vector<std::string> strays;
        std::string why;
    } cases[] = {
        {{"c2rwT1.nii"}, "c2rwT1.nii differs from the other volumes in size or type: it is 3x2x2 int16, the other 8 are 2x2x2 int16"},
        {{"vol_004b.nii"}, "vol_004b.nii differs from the other volumes in size or type: it is 3x2x2 int16, the other 8 are 2x2x2 int16"},
        {{"z.nii"}, "z.nii differs from the other volumes in size or type: it is 3x2x2 int16, the other 8 are 2x2x2 int16"},
        {{"c2rwT1.nii", "c3rwT1.nii"},
         "c2rwT1.nii (3x2x2 int16), c3rwT1.nii (3x2x2 int16) differ from the other volumes in size or type: the other 8 are 2x2x2 int16"},
    };
    for (const auto& c : cases) {
        TempFolder study;
        const std::filesystem::path subject = study.Path() / "Sub1";
        WriteSeries(subject);
        for (const std::string& stray : c.strays) WriteInt16Volume(subject / stray, 3, 7);
        EXPECT_EQ(c.why, DetrendSubjectFolder(subject)) << c.strays.front();
        EXPECT_FALSE(std::filesystem::exists(subject / "Dvol_001.nii")) << c.strays.front();
    }
}

// Every image in the folder is a time point: one Detrend cannot read (compressed, or its extension in
// capitals) skips the subject naming it, where the trend was fitted as if that time point were not
// there. Nothing is written.
TEST(DetrendJob, AnImageItCannotReadAsATimePointSkipsTheSubjectNamingIt) {
    const char* kCannotRead = " Detrend cannot read as a time point (it reads uncompressed .nii and .hdr/.img files, "
                              "named in lower case); every image in the folder is one, so decompress or rename it, or "
                              "move it out of the folder";
    const struct {
        std::vector<std::string> others;
        std::string why;
    } cases[] = {
        {{"vol_009.nii.gz"}, std::string("vol_009.nii.gz is an image") + kCannotRead},
        {{"vol_000.NII"}, std::string("vol_000.NII is an image") + kCannotRead},
        {{"vol_009.hdr.gz", "vol_009.img.gz"}, "vol_009.hdr.gz, vol_009.img.gz are images Detrend cannot read as time "
                                               "points (it reads uncompressed .nii and .hdr/.img files, named in lower "
                                               "case); every image in the folder is one, so decompress or rename them, "
                                               "or move them out of the folder"},
        {{"a.nii.gz", "b.nii.gz", "c.nii.gz", "d.nii.gz", "e.nii.gz"},
         "a.nii.gz, b.nii.gz, c.nii.gz and 2 more are images Detrend cannot read as time points (it reads uncompressed "
         ".nii and .hdr/.img files, named in lower case); every image in the folder is one, so decompress or rename "
         "them, or move them out of the folder"},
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
