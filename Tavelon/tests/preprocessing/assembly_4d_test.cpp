/*
 * Feeds volumes one at a time, each with its time index, to KVQ_fMRIProcessing and checks the
 * header and raw voxels of the 4D series it hands back. A call returns the series as built so far,
 * so the tests look at the pointer from the last call and find time point t at t times the voxels
 * per volume. Refused input gives a null pointer and a message in the RecordingSink, which is
 * attached before the first call.
 */
#include "QZ_fMRIProcessing.h"
#include "velmoran_common/message_sink.h"
#include "support/test_images.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Assembly4D, ThreeInt16VolumesStackInOrder) {
    KVQ_fMRIProcessing processing;
    ImagePtr volumes[3];
    for (int t = 0; t < 3; ++t) {
        volumes[t] = MakeImage(4, 4, 2, 1, DT_INT16_CODE, "/study/sub1/DvolA.nii");
        // The values of the three volumes do not overlap (0 to 31, 100 to 131, 200 to 231), so a
        // swapped or repeated slot shows up in the byte comparison below.
        for (int v = 0; v < 32; ++v) Voxels<int16_t>(volumes[t])[v] = static_cast<int16_t>(100 * t + v);
    }
    nifti_image* series = nullptr;
    for (int t = 0; t < 3; ++t) series = processing.Obtain4DNiftiImageNew(volumes[t].get(), t, 3);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->dim[0], 4);
    EXPECT_EQ(series->dim[4], 3);
    EXPECT_EQ(series->nt, 3);
    EXPECT_EQ(series->ndim, 4);
    EXPECT_EQ(series->nvox, 96);
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(std::memcmp(static_cast<char*>(series->data) + t * 64, volumes[t]->data, 64), 0) << t;
    // A one-file volume names both files by its path.
    EXPECT_EQ(NameText(series->fname, series->fname_len), "/study/sub1/DvolA.nii");
    EXPECT_EQ(NameText(series->iname, series->iname_len), "/study/sub1/DvolA.nii");
}

TEST(Assembly4D, Float32VolumeLandsInItsSlotAndOtherTypesCopyNothing) {
    KVQ_fMRIProcessing processing;
    ImagePtr volume = MakeImage(3, 2, 2, 1, DT_FLOAT32_CODE);
    for (int v = 0; v < 12; ++v) Voxels<float>(volume)[v] = 0.5f + v;
    nifti_image* series = processing.Obtain4DNiftiImageNew(volume.get(), 2, 5);
    ASSERT_NE(series, nullptr);
    const float* data = static_cast<const float*>(series->data);
    // Slot 2 is floats 24 to 35. The other slots must read zero, so a new series has to start out
    // cleared.
    for (int t = 0; t < 5; ++t)
        for (int v = 0; v < 12; ++v) EXPECT_EQ(data[t * 12 + v], t == 2 ? 0.5f + v : 0.0f);

    ImagePtr bytes = MakeImage(3, 2, 2, 1, DT_UINT8_CODE, "/other/mask.nii");
    std::memset(bytes->data, 7, 12);
    series = processing.Obtain4DNiftiImageNew(bytes.get(), 3, 5);
    // The header follows the latest volume even when its voxels are not copied.
    EXPECT_EQ(series->datatype, DT_UINT8_CODE);
    EXPECT_EQ(NameText(series->fname, series->fname_len), "/other/mask.nii");
    EXPECT_EQ(data[3 * 12], 0.0f);  // nothing was copied into slot 3
}

TEST(Assembly4D, OlderAssemblyWritesAConsistentHeader) {
    KVQ_fMRIProcessing processing;
    // Obtain4DNiftiImage takes no count, so the length of 6 expected in nt has to be set here
    // first.
    processing.fMRIProcessingInitialize(6);
    ImagePtr volume = MakeImage(2, 2, 2, 1, DT_INT16_CODE, "/d/v.nii");
    Voxels<int16_t>(volume)[0] = 9;
    nifti_image* series = processing.Obtain4DNiftiImage(volume.get(), 4);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->ndim, 4);
    EXPECT_EQ(series->nt, 6);
    EXPECT_EQ(series->nvox, 48);
    EXPECT_EQ(series->dt, 2.0f);  // the volume's time step, not the count
    EXPECT_EQ(static_cast<int16_t*>(series->data)[4 * 8], 9);
}

TEST(Assembly4D, TimePointOutsideTheSeriesIsRefused) {
    KVQ_fMRIProcessing processing;
    RecordingSink sink;
    processing.SetMessageSink(&sink);
    ImagePtr volume = MakeImage(2, 2, 2, 1, DT_INT16_CODE);
    // Valid time points run from 0 to count - 1, so 3 of 3 is the first one past the end.
    EXPECT_EQ(processing.Obtain4DNiftiImageNew(volume.get(), 3, 3), nullptr);
    EXPECT_EQ(processing.Obtain4DNiftiImageNew(volume.get(), -1, 3), nullptr);
    EXPECT_EQ(sink.messages.size(), 2u);
}

TEST(Assembly4D, ASeriesGivenAsAVolumeIsRefusedAsSuch) {
    KVQ_fMRIProcessing processing;
    RecordingSink sink;
    processing.SetMessageSink(&sink);
    ImagePtr series = MakeImage(2, 2, 2, 230, DT_INT16_CODE, "/study/Sub02/W4D02.nii");
    // Time point 0 of 231 is in range, so the refusal can only come from the 230 volumes in the
    // image.
    EXPECT_EQ(processing.Obtain4DNiftiImageNew(series.get(), 0, 231), nullptr);
    EXPECT_EQ(sink.messages, std::vector<std::string>{"The image for time point 0 is a series of 230 volumes, not one volume."});
}

TEST(Assembly4D, LargerSecondSubjectGrowsTheSeriesBuffer) {
    // The detrend job releases the series only after all subjects; a larger second subject must not
    // write past the first subject's buffer.
    KVQ_fMRIProcessing processing;
    ImagePtr small = MakeImage(2, 2, 2, 1, DT_INT16_CODE);
    for (int t = 0; t < 3; ++t) processing.Obtain4DNiftiImageNew(small.get(), t, 3);
    ImagePtr large = MakeImage(6, 5, 4, 1, DT_FLOAT32_CODE);
    for (int v = 0; v < 120; ++v) Voxels<float>(large)[v] = static_cast<float>(v);
    nifti_image* series = nullptr;
    // The same object goes from 3 x 8 int16 values (48 bytes) to 10 x 120 floats (4800 bytes).
    for (int t = 0; t < 10; ++t) series = processing.Obtain4DNiftiImageNew(large.get(), t, 10);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->nvox, 1200);
    EXPECT_EQ(static_cast<float*>(series->data)[9 * 120 + 119], 119.0f);
}
