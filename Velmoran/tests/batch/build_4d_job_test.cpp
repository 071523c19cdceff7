// Stacking a subject's numbered volumes into one series: a volume whose size or type the others do
// not share is named, wherever it sorts, and nothing is written; a folder holding no one series (two
// volumes of one number, an image without its header) is refused naming the files, and an image
// beside the series is left out of it and named.

#include "batch/Build4DJob.h"
#include "platform/JobLauncher.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include "int16_volumes.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

TEST(Build4DJob, AVolumeOffTheSeriesGridIsNamedWhereverItSorts) {
    const struct {
        int odd;  // the volume, 1 to 8, on another grid
        std::string why;
    } cases[] = {
        {1, "vol_001.nii differs from the other volumes in size or type: it is 3x2x2 int16, the other 7 are 2x2x2 int16"},
        {8, "vol_008.nii differs from the other volumes in size or type: it is 3x2x2 int16, the other 7 are 2x2x2 int16"},
    };
    const char* previous = std::getenv("VELMORAN_DATA_ROOT");
    const std::string kept = previous != nullptr ? previous : "";
    for (const auto& c : cases) {
        TempFolder root, study;
        setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
        const std::filesystem::path subject = study.Path() / "Sub1";
        std::filesystem::create_directory(subject);
        for (int t = 1; t <= 8; ++t)
            WriteInt16Volume(subject / ("vol_00" + std::to_string(t) + ".nii"), t == c.odd ? 3 : 2,
                             static_cast<int16_t>(t));
        KVQ_fMRIProcessing processing;
        BatchWork work = Build4DWork(processing, Build4DVariant::ViewJob);
        JobThread thread;
        JobContext context(thread);
        ASSERT_TRUE(work.begin(context));
        EXPECT_EQ(c.why, work.step(BatchItem{subject, "Sub1"}, context)) << c.odd;
        work.end();
        EXPECT_FALSE(std::filesystem::exists(root.Path() / "DetrendCoved4D" / "Sub1" / "W4D01.nii")) << c.odd;
    }
    if (previous != nullptr) setenv("VELMORAN_DATA_ROOT", kept.c_str(), 1);
    else unsetenv("VELMORAN_DATA_ROOT");
}

namespace {

// Sets the data root for one test and puts the one before back.
class DataRootFor {
public:
    explicit DataRootFor(const std::filesystem::path& root) {
        if (const char* previous = std::getenv("VELMORAN_DATA_ROOT"); previous != nullptr) m_previous = previous;
        m_had = std::getenv("VELMORAN_DATA_ROOT") != nullptr;
        setenv("VELMORAN_DATA_ROOT", root.c_str(), 1);
    }
    ~DataRootFor() {
        if (m_had) setenv("VELMORAN_DATA_ROOT", m_previous.c_str(), 1);
        else unsetenv("VELMORAN_DATA_ROOT");
    }

private:
    std::string m_previous;
    bool m_had = false;
};

// `stem` + number + ".nii" for each number first..last, zero-padded to `width` digits, each volume of value number.
void WriteVolumes(const std::filesystem::path& folder, const std::string& stem, int first, int last, int width) {
    for (int t = first; t <= last; ++t) {
        std::string digits = std::to_string(t);
        while (digits.size() < static_cast<size_t>(width)) digits.insert(0, 1, '0');
        WriteInt16Volume(folder / (stem + digits + ".nii"), 2, static_cast<int16_t>(t));
    }
}

// An int16 volume of 2x2x2 voxels, each `value`, as a ".hdr"/".img" pair.
void WriteInt16Pair(const std::filesystem::path& header, int16_t value) {
    const std::filesystem::path single = header.parent_path() / "single.nii";
    WriteInt16Volume(single, 2, value);
    std::vector<unsigned char> bytes = ReadFileBytes(single);
    std::filesystem::remove(single);
    const float noOffset = 0.0f;
    std::memcpy(bytes.data() + 108, &noOffset, 4);
    std::memcpy(bytes.data() + 344, "ni1", 4);
    WriteFileBytes(header, std::vector<unsigned char>(bytes.begin(), bytes.begin() + 348));
    std::filesystem::path image = header;
    image.replace_extension(".img");
    WriteFileBytes(image, std::vector<unsigned char>(bytes.begin() + 352, bytes.end()));
}

struct StackedSubject {
    bool held = false;      // what work.reads says of the folder
    std::string refusal;    // the step's
    std::string closingNote;
    std::vector<unsigned char> series;  // W4D01.nii as written; empty when none was
};

// 3D to 4D of the one subject folder `subject` ("Sub1") into DetrendCoved4D under `root`.
StackedSubject StackSubject(const std::filesystem::path& root, const std::filesystem::path& subject) {
    DataRootFor dataRoot(root);
    KVQ_fMRIProcessing processing;
    BatchWork work = Build4DWork(processing, Build4DVariant::ViewJob);
    JobThread thread;
    JobContext context(thread);
    StackedSubject stacked;
    const BatchItem item{subject, "Sub1"};
    stacked.held = work.reads.heldBy(item);
    EXPECT_TRUE(work.begin(context));
    stacked.refusal = work.step(item, context);
    work.end();
    stacked.closingNote = work.closingNote();
    const std::filesystem::path series = root / "DetrendCoved4D" / "Sub1" / "W4D01.nii";
    if (std::filesystem::exists(series)) stacked.series = ReadFileBytes(series);
    return stacked;
}

}  // namespace

// Two volumes of one number are no series: two paddings side by side (the volumes renumbered beside
// an earlier run's outputs of the other padding), or an ".img" whose ".hdr" is gone. The subject is
// refused naming the files, and no series is written.
TEST(Build4DJob, TwoVolumesOfOneNumberOrAnImageWithoutItsHeaderAreRefusedNamingTheFiles) {
    const std::string oneNaming = ", where a series holds one volume per number: move the volumes of one naming (an "
                                  "earlier run's, or the volumes before a renumbering) out of the folder, then run "
                                  "again";
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> write;
        std::string refusal;
    } cases[] = {
        {"swr_1 .. swr_16 beside swr_001 .. swr_016",
         [](const std::filesystem::path& folder) {
             WriteVolumes(folder, "swr_", 1, 16, 1);
             WriteVolumes(folder, "swr_", 1, 16, 3);
         },
         "swr_001.nii and swr_1.nii are both volume 1; swr_002.nii and swr_2.nii are both volume 2; swr_003.nii and "
         "swr_3.nii are both volume 3; and 13 more numbers of the series have two volumes of swr_*" + oneNaming},
        {"CDswr_5 .. CDswr_16 beside an earlier run's CDswr_001 .. CDswr_016",
         [](const std::filesystem::path& folder) {
             WriteVolumes(folder, "CDswr_", 1, 16, 3);
             WriteVolumes(folder, "CDswr_", 5, 16, 1);
         },
         "CDswr_005.nii and CDswr_5.nii are both volume 5; CDswr_006.nii and CDswr_6.nii are both volume 6; "
         "CDswr_007.nii and CDswr_7.nii are both volume 7; and 9 more numbers of the series have two volumes of "
         "CDswr_*" + oneNaming},
        {"swr_005.img without its header",
         [](const std::filesystem::path& folder) {
             for (int t = 1; t <= 8; ++t)
                 WriteInt16Pair(folder / ("swr_00" + std::to_string(t) + ".hdr"), static_cast<int16_t>(t));
             std::filesystem::remove(folder / "swr_005.hdr");
         },
         "swr_005.img has no header (swr_005.hdr) beside it, so volume 5 of swr_* cannot be read: put its header "
         "back, or move the volume out of the folder, then run again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root, study;
        const std::filesystem::path subject = study.Path() / "Sub1";
        std::filesystem::create_directory(subject);
        c.write(subject);
        const StackedSubject stacked = StackSubject(root.Path(), subject);
        EXPECT_TRUE(stacked.held);  // a folder of volumes, refused for its own reason
        EXPECT_EQ(c.refusal, stacked.refusal);
        EXPECT_TRUE(stacked.series.empty());
    }
}

// A mean image beside the series is no time point of it: the series stacked is the one of the
// folder without it, byte for byte, and the closing message names the mean.
TEST(Build4DJob, AMeanImageBesideTheSeriesIsLeftOutAndNamed) {
    std::vector<unsigned char> series[2];
    std::string notes[2];
    for (const bool withMean : {false, true}) {
        TempFolder root, study;
        const std::filesystem::path subject = study.Path() / "Sub1";
        std::filesystem::create_directory(subject);
        WriteVolumes(subject, "swr_", 1, 16, 3);
        if (withMean) WriteInt16Volume(subject / "meanswr_001.nii", 2, 500);
        const StackedSubject stacked = StackSubject(root.Path(), subject);
        EXPECT_TRUE(stacked.held);
        EXPECT_EQ("", stacked.refusal) << withMean;
        series[withMean ? 1 : 0] = stacked.series;
        notes[withMean ? 1 : 0] = stacked.closingNote;
    }
    // 352 header bytes and 16 volumes of 2x2x2 int16 voxels, volume t holding t.
    ASSERT_EQ(352u + 16u * 8u * 2u, series[0].size());
    for (int t = 1; t <= 16; ++t) {
        int16_t first = 0;
        std::memcpy(&first, series[0].data() + 352 + (t - 1) * 16, 2);
        EXPECT_EQ(t, first);
    }
    EXPECT_EQ(series[0], series[1]);
    EXPECT_EQ("", notes[0]);
    EXPECT_EQ("Left out, as no time point of the subject's series:\nSub1: meanswr_001.nii (beside swr_* (16 volumes))",
              notes[1]);
}
