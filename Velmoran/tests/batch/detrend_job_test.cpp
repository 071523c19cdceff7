// Detrend reads every volume twice: once to fit the trend, once to take it out. A volume replaced
// between the two reads by one on another grid fails the subject by name and nothing of the subject
// is written, instead of its detrended volume being written on the wrong grid.

#include "batch/DetrendJob.h"
#include "platform/JobLauncher.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/staged_file.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

// An int16 one-file image of nx x 2 x 2 voxels, each `value`.
void WriteVolume(const std::filesystem::path& path, int nx, int16_t value) {
    char header[352] = {};
    const auto put16 = [&header](int at, int v) { std::memcpy(header + at, &v, 2); };
    const int32_t size = 348;
    std::memcpy(header, &size, 4);
    put16(40, 3), put16(42, nx), put16(44, 2), put16(46, 2), put16(48, 1), put16(70, 4), put16(72, 16);
    const float one = 1.0f, offset = 352.0f;
    for (int d = 0; d < 4; ++d) std::memcpy(header + 76 + 4 * d, &one, 4);
    std::memcpy(header + 108, &offset, 4);
    std::memcpy(header + 344, "n+1", 4);
    std::ofstream out(path, std::ios::binary);
    out.write(header, sizeof header);
    for (int v = 0; v < nx * 4; ++v) out.write(reinterpret_cast<const char*>(&value), 2);
}

// The volume the hook replaces at the first output's commit, between the two reads of the series.
std::filesystem::path g_replaced;

void ReplaceWithAnotherGrid(const std::filesystem::path&, const std::filesystem::path&) {
    if (g_replaced.empty()) return;
    WriteVolume(g_replaced, 3, 100);
    g_replaced.clear();
}

}  // namespace

TEST(DetrendJob, AVolumeReplacedWithAnotherGridBetweenTheTwoReadsFailsItsSubjectAndWritesNothing) {
    TempFolder study;
    const std::filesystem::path subject = study.Path() / "Sub1";
    std::filesystem::create_directory(subject);
    for (int t = 1; t <= 8; ++t)
        WriteVolume(subject / ("vol_00" + std::to_string(t) + ".nii"), 2, static_cast<int16_t>(100 + t * t));

    KVQ_fMRIProcessing processing;
    BatchWork work = DetrendWork(processing);
    JobThread thread;
    JobContext context(thread);
    ASSERT_TRUE(work.begin(context));
    g_replaced = subject / "vol_004.nii";
    SetStagedCommitHookForTesting(ReplaceWithAnotherGrid);
    const std::string skipped = work.step(BatchItem{subject, "Sub1"}, context);
    SetStagedCommitHookForTesting(nullptr);
    work.end();

    EXPECT_TRUE(g_replaced.empty()) << "the hook never ran: no output was written before the fourth volume";
    EXPECT_EQ("vol_004.nii differs from the first volume in size or type", skipped);
    for (const auto& entry : std::filesystem::directory_iterator(subject))
        EXPECT_EQ(0u, entry.path().filename().string().rfind("vol_", 0)) << entry.path();
}
