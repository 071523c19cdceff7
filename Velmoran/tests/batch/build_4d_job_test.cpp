// Stacking a subject's numbered volumes into one series: a volume whose size or type the others do
// not share is named, wherever it sorts, and nothing is written.

#include "batch/Build4DJob.h"
#include "platform/JobLauncher.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include "int16_volumes.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
