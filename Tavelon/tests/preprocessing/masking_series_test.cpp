// Masking, float32-to-int16 conversion and the time-series outputs.
#include "velmoran_common/message_sink.h"
#include "support/test_images.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// Checks three kinds of work done by KVQ_fMRIProcessing: conversion of float32 images to int16,
// masking in place, and collecting values from volumes into time series. The conversion and
// masking tests use images of a few voxels. The time-series tests share a larger grid, filled by
// SeriesMask and by SeriesVolume or TypedSeries with small known values, so the expected means can
// be worked by hand. Output buffers come back through pointers that start null and are passed
// again on later calls, which add to or enlarge the same series. Refused calls are counted through
// a RecordingSink attached beforehand.
TEST(Float32ToInt16, ScalesByTheLargestMagnitude) {
    KVQ_fMRIProcessing processing;
    ImagePtr image = MakeImage(3, 1, 1, 1, DT_FLOAT32_CODE);
    const float values[3] = {-2.0f, 0.5f, 1.0f};
    std::memcpy(image->data, values, sizeof values);
    // The conversion works in place: the pointer returned is the image passed in, whose data, type
    // and slope now describe int16 voxels.
    ASSERT_EQ(processing.FLOAT32TOINT16(image.get()), image.get());
    EXPECT_EQ(image->datatype, DT_INT16_CODE);
    EXPECT_EQ(image->nbyper, 2);
    EXPECT_FLOAT_EQ(image->scl_slope, 2.0f / 32767.0f);
    EXPECT_EQ(Voxels<int16_t>(image)[0], -32767);
    // Fractions are cut off, not rounded: 0.5 / (2 / 32767) = 8191.75 is stored as 8191, and 1.0
    // gives 16383.5, stored as 16383.
    EXPECT_EQ(Voxels<int16_t>(image)[1], 8191);
    EXPECT_EQ(Voxels<int16_t>(image)[2], 16383);

    // With a largest magnitude of 0 there is nothing to scale by; the slope becomes 0 and the
    // voxels stay 0.
    ImagePtr zeros = MakeImage(2, 2, 1, 1, DT_FLOAT32_CODE);
    processing.FLOAT32TOINT16(zeros.get());
    EXPECT_EQ(zeros->scl_slope, 0.0f);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(Voxels<int16_t>(zeros)[v], 0);
}

TEST(Float32ToInt16, AnInt16ImageIsLeftAsItIs) {
    KVQ_fMRIProcessing processing;
    RecordingSink sink;
    processing.SetMessageSink(&sink);
    ImagePtr image = MakeImage(2, 1, 1, 1, DT_INT16_CODE);
    Voxels<int16_t>(image)[0] = 1234;
    Voxels<int16_t>(image)[1] = -5;
    // A null return means refused, so a caller must not replace its image pointer with the result
    // unchecked.
    EXPECT_EQ(processing.FLOAT32TOINT16(image.get()), nullptr);
    EXPECT_EQ(image->datatype, DT_INT16_CODE);
    EXPECT_EQ(Voxels<int16_t>(image)[0], 1234);
    EXPECT_EQ(Voxels<int16_t>(image)[1], -5);
    EXPECT_EQ(image->scl_slope, 1.0f);
    EXPECT_EQ(sink.messages.size(), 1u);
}

TEST(MaskNIm, OnlyMaskByteOneKeepsAValue) {
    KVQ_fMRIProcessing processing;
    RecordingSink sink;
    processing.SetMessageSink(&sink);
    ImagePtr mask = MakeImage(4, 1, 1, 1, DT_UINT8_CODE);
    const uint8_t bytes[4] = {1, 0, 2, 1};
    std::memcpy(mask->data, bytes, 4);
    for (int32_t datatype : {DT_INT16_CODE, DT_FLOAT32_CODE}) {
        ImagePtr image = MakeImage(4, 1, 1, 2, datatype);  // two volumes: only the first is masked
        for (int v = 0; v < 8; ++v) {
            // Both fills avoid 0, so a zero found after masking can only come from the mask.
            if (datatype == DT_INT16_CODE) Voxels<int16_t>(image)[v] = static_cast<int16_t>(v + 1);
            else Voxels<float>(image)[v] = v + 1.5f;
        }
        ASSERT_EQ(processing.MaskNIm(image.get(), mask.get()), image.get());
        // The mask bytes 1, 0, 2, 1 keep values 1 and 4 and clear 2 and 3; entries 5 to 8 belong
        // to the second volume and stay.
        const double expected[8] = {1, 0, 0, 4, 5, 6, 7, 8};
        for (int v = 0; v < 8; ++v) {
            // Taking 0.5 off the float values lets both types share one table. A cleared float
            // voxel then reads 0 - 0.5 = -0.5, which is why the next line expects that instead of
            // 0.
            const double got = datatype == DT_INT16_CODE ? Voxels<int16_t>(image)[v] : Voxels<float>(image)[v] - 0.5;
            EXPECT_EQ(got, expected[v] == 0 && datatype == DT_FLOAT32_CODE ? -0.5 : expected[v]) << v;
        }
    }
    // A mask smaller than the image, or not uint8: refused, image untouched.
    ImagePtr image = MakeImage(4, 1, 1, 1, DT_INT16_CODE);
    Voxels<int16_t>(image)[3] = 9;
    ImagePtr small = MakeImage(2, 1, 1, 1, DT_UINT8_CODE);
    ImagePtr floatMask = MakeImage(4, 1, 1, 1, DT_FLOAT32_CODE);
    EXPECT_EQ(processing.MaskNIm(image.get(), small.get()), nullptr);
    EXPECT_EQ(processing.MaskNIm(image.get(), floatMask.get()), nullptr);
    EXPECT_EQ(Voxels<int16_t>(image)[3], 9);
    EXPECT_EQ(sink.messages.size(), 2u);
}

namespace {
// A 50 x 43 x 46 grid holds both fixed voxels (48, 41, 45) and (48, 41, 5).
constexpr int kMaskNx = 50, kMaskNy = 43, kMaskNz = 46;
// 50 * 43 * 46 = 98900 voxels in one volume.
constexpr int64_t kMaskVoxels = int64_t{kMaskNx} * kMaskNy * kMaskNz;
// x runs fastest, then y, then z. For example At(48, 41, 45) = (45 * 43 + 41) * 50 + 48 = 98848,
// just inside the 98900 voxels.
int64_t At(int x, int y, int z) { return (static_cast<int64_t>(z) * kMaskNy + y) * kMaskNx + x; }

// Mask: byte 1 at four voxels, byte 2 at one (not inside).
ImagePtr SeriesMask() {
    ImagePtr mask = MakeImage(kMaskNx, kMaskNy, kMaskNz, 1, DT_UINT8_CODE);
    for (int64_t v : {At(0, 0, 0), At(1, 0, 0), At(48, 41, 45), At(48, 41, 5)}) Voxels<uint8_t>(mask)[v] = 1;
    Voxels<uint8_t>(mask)[At(2, 0, 0)] = 2;
    return mask;
}

// T must be the C++ type that belongs to datatype, because the voxels are written through a T
// pointer. The argument t is the number of the first volume made: volume i holds 10, 20, 30 and 40
// plus t + i at the four inside voxels, so their sum is 100 + 4 * (t + i).
template <typename T>
ImagePtr SeriesVolume(int t, int32_t datatype, int nt = 1) {
    ImagePtr volume = MakeImage(kMaskNx, kMaskNy, kMaskNz, nt, datatype);
    for (int i = 0; i < nt; ++i) {
        // Volumes lie one after another in the data, so volume i starts i * kMaskVoxels values in.
        T* data = static_cast<T*>(volume->data) + i * kMaskVoxels;
        const int s = t + i;
        data[At(0, 0, 0)] = static_cast<T>(10 + s);
        data[At(1, 0, 0)] = static_cast<T>(20 + s);
        // The value is large so that a wrong count shows: for s = 0 the mean is 100 / 4 = 25, but
        // with this voxel included it would be 1100 / 5 = 220.
        data[At(2, 0, 0)] = static_cast<T>(1000);  // mask byte 2: not in the mean
        data[At(48, 41, 45)] = static_cast<T>(30 + s);
        data[At(48, 41, 5)] = static_cast<T>(40 + s);
    }
    return volume;
}
}  // namespace

TEST(TimeSeries, MaskMeanWeightedValueAndFixedVoxel) {
    KVQ_fMRIProcessing processing;
    ImagePtr mask = SeriesMask();
    ImagePtr map1 = MakeImage(kMaskNx, kMaskNy, kMaskNz, 1, DT_FLOAT32_CODE);
    // The weight is set at the fixed voxel that OutputTimeSeries reads, so the weighted series is
    // half the plain one.
    Voxels<float>(map1)[At(48, 41, 45)] = 0.5f;
    // The pointers start null and keep their values between calls; each call in the loop writes
    // entry t of the same four series.
    short* voxel = nullptr;
    float *mean = nullptr, *weighted = nullptr, *value = nullptr;
    const int nt = 3;
    for (int t = 0; t < nt; ++t) {
        ImagePtr volume = SeriesVolume<int16_t>(t, DT_INT16_CODE);
        EXPECT_EQ(processing.OutputTimeSeries(volume.get(), mask.get(), map1.get(), nullptr, t, nt, &voxel, &mean,
                                              &weighted, &value),
                  0);
    }
    for (int t = 0; t < nt; ++t) {
        // The small term added to the count hardly moves a real mean, and it keeps the division
        // defined when no voxel is inside, as in the empty mask below.
        EXPECT_NEAR(mean[t], (100.0 + 4 * t) / (4 + 1e-7), 1e-4) << t;  // 10 + 20 + 30 + 40 + 4t
        EXPECT_FLOAT_EQ(weighted[t], 0.5f * (30 + t));
        EXPECT_FLOAT_EQ(value[t], 30.0f + t);
        EXPECT_EQ(voxel[t], 30 + t);
    }
    // The float32 twin reads float32 volumes; an all-zero mask gives a mean of 0.
    ImagePtr empty = MakeImage(kMaskNx, kMaskNy, kMaskNz, 1, DT_UINT8_CODE);
    ImagePtr floats = SeriesVolume<float>(1, DT_FLOAT32_CODE);
    // The buffers filled above are passed again, so entry 1 is overwritten with results from the
    // float volume.
    processing.OutputfloatTimeSeries(floats.get(), empty.get(), map1.get(), nullptr, 1, nt, &voxel, &mean, &weighted,
                                     &value);
    EXPECT_EQ(mean[1], 0.0f);
    // The fixed voxel is read whatever the mask says: the mask is empty here, yet volume 1 still
    // gives 30 + 1.
    EXPECT_FLOAT_EQ(value[1], 31.0f);

    // Average series: uint8 maps with slope 0 (unscaled), fixed voxel (48, 41, 5).
    ImagePtr m1 = MakeImage(kMaskNx, kMaskNy, kMaskNz, 1, DT_UINT8_CODE), m2 = MakeImage(kMaskNx, kMaskNy, kMaskNz, 1, DT_UINT8_CODE);
    // A slope of 0 must not be used as a factor, or both map series would come out 0; the bytes 2
    // and 3 count as they are.
    m1->scl_slope = 0.0f;
    m2->scl_slope = 0.0f;
    Voxels<uint8_t>(m1)[At(0, 0, 0)] = 2;
    Voxels<uint8_t>(m2)[At(1, 0, 0)] = 3;
    float *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    ImagePtr volume = SeriesVolume<int16_t>(0, DT_INT16_CODE);
    processing.OutputAverageTimeSeries(volume.get(), mask.get(), m1.get(), m2.get(), 0, nt, &a, &b, &c, &d);
    // The four outputs are, in order, the value at (48, 41, 5), the mask mean, and the means
    // weighted by each map: 2 * 10 / 4 = 5 and 3 * 20 / 4 = 15.
    EXPECT_FLOAT_EQ(a[0], 40.0f);
    EXPECT_NEAR(b[0], 100.0 / 4, 1e-4);
    EXPECT_NEAR(c[0], 2.0 * 10 / 4, 1e-5);
    EXPECT_NEAR(d[0], 3.0 * 20 / 4, 1e-5);
}

TEST(TimeSeries, OutputSeriesModesFourAndThree) {
    KVQ_fMRIProcessing processing;
    ImagePtr mask = SeriesMask();
    void* voxelSeries = nullptr;
    void* meanSeries = nullptr;
    // Mode 4 on int16 and float32 series of 5 volumes: the voxel (48.7, 41.2, 45.9) -> (48, 41, 45).
    for (int32_t datatype : {DT_INT16_CODE, DT_FLOAT32_CODE}) {
        // Mode 4 takes a whole series in one image and fills an entry for each of its volumes in a
        // single call, so the index and length arguments can be 0.
        ImagePtr series = datatype == DT_INT16_CODE ? SeriesVolume<int16_t>(0, datatype, 5)
                                                    : SeriesVolume<float>(0, datatype, 5);
        EXPECT_EQ(processing.OutputSeries(series.get(), mask.get(), 4, 48.7f, 41.2f, 45.9f, 0, 0, &voxelSeries,
                                          &meanSeries),
                  0);
        // The buffers are handed out as void pointers but hold floats, whichever type the series
        // has.
        const float* voxel = static_cast<const float*>(voxelSeries);
        const float* mean = static_cast<const float*>(meanSeries);
        for (int i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(voxel[i], 30.0f + i) << datatype;
            EXPECT_NEAR(mean[i], (100.0 + 4 * i) / 4, 1e-4) << datatype;
        }
    }
    // Mode 3 with index 4 writes only entry 4 of each buffer; a voxel off the grid gives 0.
    KVQ_fMRIProcessing fresh;
    ImagePtr volume = SeriesVolume<int16_t>(2, DT_INT16_CODE);
    // The pointers passed in still name the first object's buffers, which hold 30 to 34. The zeros
    // expected below show that the new object does not carry those entries over. Entry 4 gets 20 +
    // 2 = 22 at voxel (1, 0, 0) and the mean 108 / 4 = 27.
    fresh.OutputSeries(volume.get(), mask.get(), 3, 1.0f, 0.0f, 0.0f, 4, 6, &voxelSeries, &meanSeries);
    const float* voxel = static_cast<const float*>(voxelSeries);
    const float* mean = static_cast<const float*>(meanSeries);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(voxel[i], i == 4 ? 22.0f : 0.0f) << i;
        EXPECT_NEAR(mean[i], i == 4 ? 108.0 / 4 : 0.0, 1e-4) << i;
    }
    // x = 500 lies past the 50 columns and y = -3 before the first row, so no voxel may be read
    // for this entry.
    fresh.OutputSeries(volume.get(), mask.get(), 3, 500.0f, -3.0f, 0.0f, 5, 6, &voxelSeries, &meanSeries);
    EXPECT_EQ(static_cast<const float*>(voxelSeries)[5], 0.0f);
    // A later series longer than the first: the buffers grow instead of being written past.
    ImagePtr longer = SeriesVolume<int16_t>(0, DT_INT16_CODE, 240);
    fresh.OutputSeries(longer.get(), mask.get(), 4, 0, 0, 0, 0, 0, &voxelSeries, &meanSeries);
    // The length comes from the 240 volumes, not from the 0 passed in. The pointer is read again
    // from voxelSeries because growing a buffer can move it.
    EXPECT_FLOAT_EQ(static_cast<const float*>(voxelSeries)[239], 10.0f + 239);
}

namespace {
// The series of SeriesVolume in any plain number type, 5 volumes.
template <typename T>
ImagePtr TypedSeries(int32_t datatype) {
    ImagePtr series = MakeImage(kMaskNx, kMaskNy, kMaskNz, 5, DT_FLOAT32_CODE);
    // The image is made as float32 and its data is then swapped for a buffer of the wanted type.
    // The type and nbyper must be set before NiftiDataBytes is asked for the new size, and calloc
    // leaves the voxels not set below at 0.
    std::free(series->data);
    series->datatype = datatype;
    series->nbyper = static_cast<int>(sizeof(T));
    series->data = std::calloc(static_cast<size_t>(NiftiDataBytes(series.get())), 1);
    for (int i = 0; i < 5; ++i) {
        T* data = static_cast<T*>(series->data) + i * kMaskVoxels;
        data[At(0, 0, 0)] = static_cast<T>(10 + i);
        data[At(1, 0, 0)] = static_cast<T>(20 + i);
        // The value is 100 here, not 1000 as in SeriesVolume, because it has to fit int8, which
        // ends at 127.
        data[At(2, 0, 0)] = static_cast<T>(100);  // mask byte 2: not in the mean
        data[At(48, 41, 45)] = static_cast<T>(30 + i);
        data[At(48, 41, 5)] = static_cast<T>(40 + i);
    }
    return series;
}
}  // namespace

// Scanners store series as uint16 as often as int16: every integer and float type the NIfTI layer
// reads gives the same series, and a type of no plain numbers is refused with one message.
TEST(TimeSeries, EveryIntegerAndFloatTypeGivesTheSameSeries) {
    const struct {
        int32_t datatype;
        // Each code must be paired with the TypedSeries of its own C++ type, since the function
        // writes through that type and only stores the code in the header.
        ImagePtr (*make)(int32_t);
    } cases[] = {
        {DT_INT8_CODE, TypedSeries<int8_t>},     {DT_UINT8_CODE, TypedSeries<uint8_t>},
        {DT_INT16_CODE, TypedSeries<int16_t>},   {DT_UINT16_CODE, TypedSeries<uint16_t>},
        {DT_INT32_CODE, TypedSeries<int32_t>},   {DT_UINT32_CODE, TypedSeries<uint32_t>},
        {DT_INT64_CODE, TypedSeries<int64_t>},   {DT_UINT64_CODE, TypedSeries<uint64_t>},
        {DT_FLOAT32_CODE, TypedSeries<float>},   {DT_FLOAT64_CODE, TypedSeries<double>},
    };
    ImagePtr mask = SeriesMask();
    for (const auto& c : cases) {
        // A new object and sink for each type keep buffers and messages of one case out of the
        // next.
        KVQ_fMRIProcessing processing;
        RecordingSink sink;
        processing.SetMessageSink(&sink);
        ImagePtr series = c.make(c.datatype);
        void* voxelSeries = nullptr;
        void* meanSeries = nullptr;
        processing.OutputSeries(series.get(), mask.get(), 4, 48.0f, 41.0f, 45.0f, 0, 0, &voxelSeries, &meanSeries);
        // The first message is looked up only when the assertion fails, so front() is not called
        // on an empty list. Stopping here also keeps the loop below from reading buffers that were
        // not filled.
        ASSERT_TRUE(sink.messages.empty()) << c.datatype << ": " << sink.messages.front();
        for (int i = 0; i < 5; ++i) {
            // These whole numbers are exact in float, so plain equality holds for all ten types.
            EXPECT_EQ(static_cast<const float*>(voxelSeries)[i], 30.0f + i) << c.datatype;
            EXPECT_NEAR(static_cast<const float*>(meanSeries)[i], (100.0 + 4 * i) / 4, 1e-4) << c.datatype;
        }
    }
    KVQ_fMRIProcessing processing;
    RecordingSink sink;
    processing.SetMessageSink(&sink);
    // An RGB24 voxel is three colour bytes, not one number, so it has no value to put in a series.
    ImagePtr rgb = MakeImage(kMaskNx, kMaskNy, kMaskNz, 1, DT_RGB24_CODE);
    void* voxelSeries = nullptr;
    void* meanSeries = nullptr;
    processing.OutputSeries(rgb.get(), mask.get(), 4, 48.0f, 41.0f, 45.0f, 0, 0, &voxelSeries, &meanSeries);
    EXPECT_EQ(1u, sink.messages.size());
}

TEST(TimeSeries, AverageSeriesForEachKindOfTissueMap) {
    // Inside voxels (mask byte 1) hold 10, 20, 30, 40 at (0,0,0), (1,0,0), (48,41,45), (48,41,5).
    struct Case {
        const char* name;
        int32_t volumeType, mapType;
        float slope1, slope2;
        // n is the number of voxels counted, s the sum of their values, and s1 and s2 the sums
        // after weighting by each map. In the float cases 10 + 30 + 40 = 80 over 3 voxels gives a
        // mean of about 26.67.
        double n, s, s1, s2;  // hand-worked count and sums over the counted voxels
    };
    const Case cases[] = {
        // float32 maps: map1 -1 at (1,0,0) drops that voxel; map1 0.5 and map2 0.25 at (0,0,0).
        {"float maps, int16 volume", DT_INT16_CODE, DT_FLOAT32_CODE, 1, 1, 3, 80, 0.5 * 10, 0.25 * 10},
        {"float maps, float volume", DT_FLOAT32_CODE, DT_FLOAT32_CODE, 1, 1, 3, 80, 0.5 * 10, 0.25 * 10},
        // uint8 maps, each scaled by its own slope: map1 byte 2 (x 0.5) at (0,0,0), map2 byte 4
        // (x 0.25) at (1,0,0); bytes are never negative, so all four voxels count.
        {"byte maps, int16 volume", DT_INT16_CODE, DT_UINT8_CODE, 0.5f, 0.25f, 4, 100, 1.0 * 10, 1.0 * 20},
        {"byte maps, float volume", DT_FLOAT32_CODE, DT_UINT8_CODE, 0.5f, 0.25f, 4, 100, 1.0 * 10, 1.0 * 20},
    };
    for (const Case& c : cases) {
        KVQ_fMRIProcessing processing;
        ImagePtr mask = SeriesMask();
        ImagePtr m1 = MakeImage(kMaskNx, kMaskNy, kMaskNz, 1, c.mapType), m2 = MakeImage(kMaskNx, kMaskNy, kMaskNz, 1, c.mapType);
        m1->scl_slope = c.slope1;
        m2->scl_slope = c.slope2;
        // The maps must be filled through the type they were made with; the two branches set the
        // voxels described in the case table.
        if (c.mapType == DT_FLOAT32_CODE) {
            Voxels<float>(m1)[At(0, 0, 0)] = 0.5f;
            Voxels<float>(m1)[At(1, 0, 0)] = -1.0f;
            Voxels<float>(m2)[At(0, 0, 0)] = 0.25f;
        } else {
            Voxels<uint8_t>(m1)[At(0, 0, 0)] = 2;
            Voxels<uint8_t>(m2)[At(1, 0, 0)] = 4;
        }
        ImagePtr volume = c.volumeType == DT_INT16_CODE ? SeriesVolume<int16_t>(0, c.volumeType)
                                                        : SeriesVolume<float>(0, c.volumeType);
        float *a = nullptr, *b = nullptr, *m1Series = nullptr, *m2Series = nullptr;
        // The call writes entry 1 of a series of 2, which leaves entry 0 to show that nothing else
        // was touched.
        EXPECT_EQ(processing.OutputAverageTimeSeries(volume.get(), mask.get(), m1.get(), m2.get(), 1, 2, &a, &b,
                                                     &m1Series, &m2Series),
                  0);
        ASSERT_NE(m2Series, nullptr) << c.name;
        // The fixed voxel is neither weighted nor averaged, so it gives 40 in all four cases.
        EXPECT_FLOAT_EQ(a[1], 40.0f) << c.name;
        EXPECT_NEAR(b[1], c.s / (c.n + 1e-7), 1e-4) << c.name;
        EXPECT_NEAR(m1Series[1], c.s1 / (c.n + 1e-7), 1e-5) << c.name;
        EXPECT_NEAR(m2Series[1], c.s2 / (c.n + 1e-7), 1e-5) << c.name;
        EXPECT_EQ(b[0], 0.0f) << c.name;  // only entry t is written
    }
}

TEST(TimeSeries, WeightFromAScaledByteMapAndEntriesKeptWhenABufferGrows) {
    KVQ_fMRIProcessing processing;
    ImagePtr mask = SeriesMask();
    ImagePtr map1 = MakeImage(kMaskNx, kMaskNy, kMaskNz, 1, DT_UINT8_CODE);
    map1->scl_slope = 0.5f;
    Voxels<uint8_t>(map1)[At(48, 41, 45)] = 3;  // weight 1.5
    short* voxel = nullptr;
    float *mean = nullptr, *weighted = nullptr, *value = nullptr;
    ImagePtr volume = SeriesVolume<int16_t>(0, DT_INT16_CODE);
    processing.OutputTimeSeries(volume.get(), mask.get(), map1.get(), nullptr, 0, 2, &voxel, &mean, &weighted, &value);
    EXPECT_FLOAT_EQ(weighted[0], 1.5f * 30);
    // A later call with a longer series grows the buffers; what earlier calls wrote stays.
    ImagePtr next = SeriesVolume<int16_t>(4, DT_INT16_CODE);
    // Entry 4 of a length of 5 does not fit the buffers made for 2 entries. The pointers are
    // passed by address so that the call can replace them.
    processing.OutputTimeSeries(next.get(), mask.get(), map1.get(), nullptr, 4, 5, &voxel, &mean, &weighted, &value);
    EXPECT_EQ(voxel[0], 30);
    EXPECT_FLOAT_EQ(weighted[0], 1.5f * 30);
    // This volume was made with t = 4, so the fixed voxel holds 30 + 4.
    EXPECT_FLOAT_EQ(value[4], 34.0f);
    EXPECT_NEAR(mean[0], 100.0 / 4, 1e-4);

    // Mode 3 volumes whose index runs past the length the caller gave: each entry stays.
    void* voxelSeries = nullptr;
    void* meanSeries = nullptr;
    for (int index = 0; index < 4; ++index) {
        ImagePtr v = SeriesVolume<int16_t>(index, DT_INT16_CODE);
        // The length stays 2 while the index goes up to 3, so the buffers have to grow from the
        // index as well as from the length.
        processing.OutputSeries(v.get(), mask.get(), 3, 0, 0, 0, index, 2, &voxelSeries, &meanSeries);
    }
    for (int index = 0; index < 4; ++index)
        EXPECT_FLOAT_EQ(static_cast<const float*>(voxelSeries)[index], 10.0f + index) << index;
}

TEST(TimeSeries, MaskOrMapOnAnotherGridIsRefused) {
    // A mask or map with as many voxels or more but another grid would be read misaligned: refused
    // with a message, nothing written.
    RecordingSink sink;
    KVQ_fMRIProcessing processing;
    processing.SetMessageSink(&sink);
    ImagePtr volume = SeriesVolume<int16_t>(0, DT_INT16_CODE);
    ImagePtr mask = SeriesMask();
    ImagePtr map = MakeImage(kMaskNx, kMaskNy, kMaskNz, 1, DT_FLOAT32_CODE);
    // 51 * 43 * 46 = 100878 voxels is more than the volume's 98900, so a check of the count alone
    // would pass. Yet voxel (0, 1, 0) is number 50 in the volume and 51 in this mask.
    ImagePtr wideMask = MakeImage(kMaskNx + 1, kMaskNy, kMaskNz, 1, DT_UINT8_CODE);
    // One row more per slice shifts the map from the second slice on: (0, 0, 1) is number 2150 in
    // the volume but 2200 here.
    ImagePtr wideMap = MakeImage(kMaskNx, kMaskNy + 1, kMaskNz, 1, DT_FLOAT32_CODE);
    short* voxel = nullptr;
    float *mean = nullptr, *weighted = nullptr, *value = nullptr;
    processing.OutputTimeSeries(volume.get(), wideMask.get(), map.get(), nullptr, 0, 2, &voxel, &mean, &weighted, &value);
    processing.OutputTimeSeries(volume.get(), mask.get(), wideMap.get(), nullptr, 0, 2, &voxel, &mean, &weighted, &value);
    // Only the second map is on another grid here. One pointer can stand for all four outputs
    // because a refused call must leave it null.
    processing.OutputAverageTimeSeries(volume.get(), mask.get(), map.get(), wideMap.get(), 0, 2, &mean, &mean, &mean,
                                       &mean);
    void* voxelSeries = nullptr;
    void* meanSeries = nullptr;
    processing.OutputSeries(volume.get(), wideMask.get(), 3, 0, 0, 0, 0, 2, &voxelSeries, &meanSeries);
    EXPECT_EQ(sink.messages.size(), 4u);
    // Null pointers show that the calls were refused before any buffer was handed out.
    EXPECT_EQ(voxel, nullptr);
    EXPECT_EQ(mean, nullptr);
    EXPECT_EQ(voxelSeries, nullptr);
}

TEST(TimeSeries, RefusedCallsGiveAMessageAndFillNothing) {
    ImagePtr mask = SeriesMask();
    ImagePtr map = MakeImage(kMaskNx, kMaskNy, kMaskNz, 1, DT_FLOAT32_CODE);
    ImagePtr volume = SeriesVolume<int16_t>(0, DT_INT16_CODE);
    ImagePtr bytes = MakeImage(kMaskNx, kMaskNy, kMaskNz, 1, DT_RGB24_CODE);
    struct Case {
        const char* name;
        // Each case makes one call that must be refused and passes back, through the second
        // argument, a buffer pointer that must still be null.
        std::function<void(KVQ_fMRIProcessing&, void**)> call;
    };
    const Case cases[] = {
        {"volume number past the series",
         [&](KVQ_fMRIProcessing& p, void** out) {
             short* voxel = nullptr;
             float* f = nullptr;
             // Volume numbers count from 0, so 3 is the first one outside a series of 3.
             p.OutputTimeSeries(volume.get(), mask.get(), map.get(), nullptr, 3, 3, &voxel, &f, &f, &f);
             *out = voxel;
         }},
        {"RGB volume (no plain numbers)",
         [&](KVQ_fMRIProcessing& p, void** out) {
             float* f = nullptr;
             p.OutputAverageTimeSeries(bytes.get(), mask.get(), map.get(), map.get(), 0, 3, &f, &f, &f, &f);
             *out = f;
         }},
        {"mode 5", [&](KVQ_fMRIProcessing& p, void** out) {
             void* other = nullptr;
             p.OutputSeries(volume.get(), mask.get(), 5, 0, 0, 0, 0, 3, out, &other);
         }},
        {"negative index in mode 3", [&](KVQ_fMRIProcessing& p, void** out) {
             void* other = nullptr;
             // A negative index would land before the start of the buffer, so it has to be refused
             // before anything is written.
             p.OutputSeries(volume.get(), mask.get(), 3, 0, 0, 0, -1, 3, out, &other);
         }},
        {"no mask", [&](KVQ_fMRIProcessing& p, void** out) {
             void* other = nullptr;
             p.OutputSeries(volume.get(), nullptr, 4, 0, 0, 0, 0, 3, out, &other);
         }},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        KVQ_fMRIProcessing processing;
        processing.SetMessageSink(&sink);
        void* handedOut = nullptr;
        c.call(processing, &handedOut);
        EXPECT_EQ(sink.messages.size(), 1u) << c.name;
        EXPECT_EQ(handedOut, nullptr) << c.name;
    }
}
