// The voxel-value rules: whether a header scales its numbers, the stored number that reads as a value,
// and the scaling an integer output of computed values is stored by: the scaling of its input where
// that holds every value within its step, else one of its own (max |v| / 32767, intercept 0), never a
// value clipped; values stored rounded half away from zero. Hand-worked cases.
#include "velmoran_common/voxel_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Folds the list through ValueRange::Add into a range that starts empty. Since Add leaves out NaN
// and infinities, a list of nothing else gives a range still marked empty, whose low and high mean
// nothing.
ValueRange RangeOf(std::initializer_list<double> values) {
    ValueRange range;
    for (double v : values) range.Add(v);
    return range;
}

// One row of the table below. Braces left empty for a scaling mean slope 1 and intercept 0, so the
// stored number is the value itself.
struct ScalingCase {
    const char* what;
    ValueRange range;
    VoxelScaling input;
    VoxelScaling expected;
};

TEST(Int16OutputScalingTest, KeepsTheInputsScalingWhereItHoldsEveryValueElseChoosesOneThatDoes) {
    // max |v| / 32767 as the header's float holds it (numpy.float32).
    const double own40000 = 1.2207404375076294;
    const double own33000 = 1.007110834121704;
    // The end decides after rounding, not before. 32767.4 rounds to 32767 and fits, while 32767.5
    // rounds away from zero to 32768 and forces slope 32767.5 / 32767. With slope 0.5, 16383.7 /
    // 0.5 = 32767.4 still fits. A range without a finite value gives nothing to choose by, so the
    // input's scaling stays.
    const ScalingCase cases[] = {
        {"unscaled, values fit", RangeOf({-100.0, 30000.0}), {}, {}},
        {"unscaled, -32768.4 rounds to -32768", RangeOf({-32768.4, 32767.4}), {}, {}},
        {"unscaled, 32767.5 rounds past 32767", RangeOf({0.0, 32767.5}), {}, {1.0000152587890625, 0.0}},
        {"unscaled, 40000", RangeOf({0.0, 40000.0}), {}, {own40000, 0.0}},
        {"slope 0.5, 16383.7 is stored 32767", RangeOf({-16000.0, 16383.7}), {0.5, 0.0}, {0.5, 0.0}},
        {"intercept 1000, -31000..33000 stored -32000..32000", RangeOf({-31000.0, 33000.0}), {1.0, 1000.0},
         {1.0, 1000.0}},
        {"intercept 1000, -33000 stored -34000", RangeOf({-33000.0, 0.0}), {1.0, 1000.0}, {own33000, 0.0}},
        {"no finite value", RangeOf({std::nan(""), std::numeric_limits<double>::infinity()}), {0.5, 3.0}, {0.5, 3.0}},
    };
    for (const ScalingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const VoxelScaling got = Int16OutputScaling(c.range, c.input);
        // Exact comparison works because the expected slopes are written out as the float's value
        // widened to double. A slope left in double precision would fail here.
        EXPECT_EQ(c.expected.slope, got.slope);
        EXPECT_EQ(c.expected.intercept, got.intercept);
        // Whatever was chosen holds the range's ends within half a step.
        for (double end : {c.range.low, c.range.high}) {
            // An empty range has no ends to store and read back.
            if (c.range.empty) continue;
            const double back = StoredInt16(end, got) * got.slope + got.intercept;
            // Rounding to the nearest stored number is off by half a slope at most, and 1e-9
            // allows for double arithmetic. For 16383.7 with slope 0.5, 32767 reads back as
            // 16383.5, off by 0.2 where 0.25 is allowed. A clipped end would miss by more.
            EXPECT_LE(std::fabs(back - end), got.slope / 2 + 1e-9) << end;
        }
    }
}

TEST(Int16OutputScalingTest, AnOutputOfZerosAloneThatItsInputCannotHoldIsUnscaled) {
    // Intercept 1e6 with slope 1: 0 would be stored -1e6.
    const VoxelScaling got = Int16OutputScaling(RangeOf({0.0}), {1.0, 1e6});
    // The largest magnitude is 0 here, so max |v| / 32767 would give slope 0, which cannot be
    // divided by. The unscaled result stores 0 as 0.
    EXPECT_TRUE(IsUnscaled(got));
}

// Saturation keeps an oversized value from wrapping round to the other sign. NaN needs a number
// chosen for it, because converting it to an integer is undefined in C++.
TEST(StoredInt16Test, RoundsHalvesAwayFromZeroSaturatesAndStoresNaNAsZero) {
    struct Case {
        double value;
        VoxelScaling scaling;
        int16_t stored;
    };
    const Case cases[] = {
        {2.5, {}, 3},           {-2.5, {}, -3},           {2.49, {}, 2},
        {1e9, {}, 32767},       {-1e9, {}, -32768},       {std::nan(""), {}, 0},
        {1001.25, {0.5, 1000.0}, 3},  // (1001.25 - 1000) / 0.5 = 2.5
        {998.75, {0.5, 1000.0}, -3},
    };
    for (const Case& c : cases) EXPECT_EQ(c.stored, StoredInt16(c.value, c.scaling)) << c.value;
}

// A single infinity let in as an end would make any slope derived from the range infinite, so the
// ends must come from 3, -2 and 7.5 alone.
TEST(ValueRangeTest, LeavesOutNaNAndInfinities) {
    const ValueRange range = RangeOf({std::nan(""), -std::numeric_limits<double>::infinity(), 3.0, -2.0, 7.5});
    EXPECT_FALSE(range.empty);
    EXPECT_EQ(-2.0, range.low);
    EXPECT_EQ(7.5, range.high);
}

TEST(ScalingHeaderTest, AnUnscaledHeaderKeepsItsBytesAndAFloatOutputDropsACopiedScaling) {
    nifti_image image{};
    image.scl_slope = 0.0f;  // NIfTI's "unscaled"
    image.scl_inter = 0.0f;
    // Slope 0 and slope 1 with intercept 0 both mean unscaled, so setting the default scaling on a
    // header that already says so must leave the 0 and not write a 1.
    SetScaling(image, VoxelScaling{});
    EXPECT_EQ(0.0f, image.scl_slope);
    SetScaling(image, VoxelScaling{0.25, -4.0});
    EXPECT_EQ(0.25f, image.scl_slope);
    EXPECT_EQ(-4.0f, image.scl_inter);
    MarkUnscaled(image);
    EXPECT_EQ(0.0f, image.scl_slope);
    EXPECT_EQ(0.0f, image.scl_inter);
    // The slope of 0 in the header has to come back as a usable scaling, not as a slope of 0 that
    // would turn every voxel into the intercept.
    const VoxelScaling read = ScalingOf(image);
    EXPECT_TRUE(IsUnscaled(read));
}

TEST(ScaledHeaderTest, NiftisSlopeRuleAndWhetherTheNumbersBecomeOtherValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The two answers differ for slope 1 with intercept 0: the header does set a scaling, yet each
    // number reads as itself. A slope of 0, NaN or infinity sets none, whatever the intercept
    // holds.
    struct Case {
        float slope, inter;
        bool setsScaling, scaled;
    };
    const Case cases[] = {
        {0.0f, 5.0f, false, false},  // slope 0: unscaled, the intercept unused
        {nan, 5.0f, false, false},   {inf, 5.0f, false, false},  {1.0f, 0.0f, true, false},
        {1.0f, 3.0f, true, true},    {2.0f, 0.0f, true, true},   {-0.5f, nan, true, true},
    };
    for (const Case& c : cases) {
        nifti_image image{};
        image.scl_slope = c.slope;
        image.scl_inter = c.inter;
        EXPECT_EQ(c.setsScaling, HeaderSetsScaling(image)) << c.slope << " " << c.inter;
        EXPECT_EQ(c.scaled, IsScaled(image)) << c.slope << " " << c.inter;
    }
}

// The candidate is (value - intercept) / slope. It counts only if the type can hold it and it
// reads back as exactly the value, so there is no rounding to a near number as in StoredInt16.
TEST(StoredNumberForTest, TheNumberOfEachTypeThatReadsAsTheValueOrNone) {
    const double none = std::nan("");
    // A header keeps its slope as a float, so the test uses the double that 0.3f widens to, which
    // is not the double 0.3.
    const double slope03 = static_cast<double>(0.3f);
    struct Case {
        const char* what;
        int datatype;
        VoxelScaling scaling;
        double value;
        double stored;  // NaN: no stored number reads as the value
    };
    // For uint8 with slope 128 and intercept -640, (0 + 640) / 128 = 5 is stored. With slope 2 and
    // intercept -101, 101 / 2 = 50.5 is no whole number, so no integer type has an answer.
    const Case cases[] = {
        {"int16 unscaled", DT_INT16_CODE, {}, 0.0, 0.0},
        {"int16 unscaled, 7", DT_INT16_CODE, {}, 7.0, 7.0},
        {"int16 unscaled, 7.5 is no whole number", DT_INT16_CODE, {}, 7.5, none},
        {"int16 slope 0.5", DT_INT16_CODE, {0.5, 0.0}, 0.0, 0.0},
        {"int16 slope 0.5, 1001 under intercept 1000", DT_INT16_CODE, {0.5, 1000.0}, 1001.0, 2.0},
        {"int16 intercept 1000", DT_INT16_CODE, {1.0, 1000.0}, 0.0, -1000.0},
        {"int16 slope 2, intercept -101: 50.5", DT_INT16_CODE, {2.0, -101.0}, 0.0, none},
        {"int16 intercept 40000: -40000 beyond int16", DT_INT16_CODE, {1.0, 40000.0}, 0.0, none},
        {"int16 intercept -32767", DT_INT16_CODE, {1.0, -32767.0}, 0.0, 32767.0},
        {"uint8 unscaled", DT_UINT8_CODE, {}, 0.0, 0.0},
        {"uint8 slope 128, intercept -640", DT_UINT8_CODE, {128.0, -640.0}, 0.0, 5.0},
        {"uint8 intercept -255", DT_UINT8_CODE, {1.0, -255.0}, 0.0, 255.0},
        {"uint8 intercept -256: 256 beyond uint8", DT_UINT8_CODE, {1.0, -256.0}, 0.0, none},
        {"uint8 intercept 100: -100 below uint8", DT_UINT8_CODE, {1.0, 100.0}, 0.0, none},
        {"uint8 slope 2, intercept -101: 50.5", DT_UINT8_CODE, {2.0, -101.0}, 0.0, none},
        {"int8 unscaled", DT_INT8_CODE, {}, 0.0, 0.0},
        {"int8 intercept 100", DT_INT8_CODE, {1.0, 100.0}, 0.0, -100.0},
        {"int8 slope 0.5, intercept -63.5", DT_INT8_CODE, {0.5, -63.5}, 0.0, 127.0},
        {"int8 intercept 200: -200 beyond int8", DT_INT8_CODE, {1.0, 200.0}, 0.0, none},
        {"uint16 unscaled", DT_UINT16_CODE, {}, 0.0, 0.0},
        {"uint16 intercept -65535", DT_UINT16_CODE, {1.0, -65535.0}, 0.0, 65535.0},
        {"uint16 intercept -65536: beyond uint16", DT_UINT16_CODE, {1.0, -65536.0}, 0.0, none},
        {"uint16 slope 3, intercept -10: 3.33", DT_UINT16_CODE, {3.0, -10.0}, 0.0, none},
        {"float32 unscaled", DT_FLOAT32_CODE, {}, 0.0, 0.0},
        {"float32 slope 2, intercept 10", DT_FLOAT32_CODE, {2.0, 10.0}, 0.0, -5.0},
        {"float32 slope -2: 0, not -0", DT_FLOAT32_CODE, {-2.0, 0.0}, 0.0, 0.0},
        // -1 / 0.3f as a float is -3.3333333, which reads as -1.6e-8.
        {"float32 slope 0.3, intercept 1", DT_FLOAT32_CODE, {slope03, 1.0}, 0.0, none},
        {"float64 slope 0.3, intercept 1", DT_FLOAT64_CODE, {slope03, 1.0}, 0.0, -1.0 / slope03},
        {"rgb24 holds no plain number", DT_RGB24_CODE, {}, 0.0, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<double> stored = StoredNumberFor(c.value, c.datatype, c.scaling);
        // NaN compares unequal even to itself, so the rows without an answer are told apart by
        // isnan. The message reads *stored only when the expectation fails, which is when there is
        // a number to read.
        if (std::isnan(c.stored)) {
            EXPECT_FALSE(stored.has_value()) << *stored;
            continue;
        }
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(c.stored, *stored);
        // -0.0 == 0.0 holds, so the comparison above cannot see a negative zero. With slope -2, 0
        // / -2 gives -0 unless it is put right.
        EXPECT_FALSE(std::signbit(*stored) && *stored == 0.0) << "-0";
        EXPECT_EQ(c.value, *stored * c.scaling.slope + c.scaling.intercept);
    }
}

TEST(StoredNumberForTest, TheBytesOfOneVoxelAreWrittenOnlyWhereANumberReadsAsTheValue) {
    unsigned char bytes[8];
    // The 0xAB filling shows which bytes a call has touched: an int16 may change the first two and
    // no others.
    std::memset(bytes, 0xAB, sizeof bytes);
    ASSERT_TRUE(StoredBytesFor(0.0, DT_INT16_CODE, {1.0, 1000.0}, bytes));
    int16_t int16;
    std::memcpy(&int16, bytes, 2);
    EXPECT_EQ(-1000, int16);
    EXPECT_EQ(0xAB, bytes[2]) << "written past one voxel";

    ASSERT_TRUE(StoredBytesFor(0.0, DT_UINT8_CODE, {128.0, -640.0}, bytes));
    EXPECT_EQ(5, bytes[0]);

    // Filled again so that the four zeros checked next must have been written by this call. A
    // -0.0f would leave its sign bit set in one of them.
    std::memset(bytes, 0xAB, sizeof bytes);
    ASSERT_TRUE(StoredBytesFor(0.0, DT_FLOAT32_CODE, {-2.0, 0.0}, bytes));
    for (int b = 0; b < 4; ++b) EXPECT_EQ(0, bytes[b]) << b;  // 0.0f, never -0.0f

    // 1e18 is far beyond 2^53 but is still an exact double, so the stored integer must match to
    // the last digit.
    ASSERT_TRUE(StoredBytesFor(0.0, DT_UINT64_CODE, {1.0, -1e18}, bytes));
    uint64_t uint64;
    std::memcpy(&uint64, bytes, 8);
    EXPECT_EQ(1000000000000000000ull, uint64);

    // (0 + 101) / 2 = 50.5 has no int16, so the call returns false and must leave the whole buffer
    // as it was.
    std::memset(bytes, 0xAB, sizeof bytes);
    EXPECT_FALSE(StoredBytesFor(0.0, DT_INT16_CODE, {2.0, -101.0}, bytes));
    for (unsigned char b : bytes) EXPECT_EQ(0xAB, b);
}

TEST(OwnIntegerScalingTest, SignedTypesScaleByTheLargestMagnitudeUnsignedOnesFromTheLowestValue) {
    // Slopes as the header's float holds them (numpy.float32).
    const double int16Of2 = 6.103701889514923e-05;     // 2 / 32767
    const double uint16Of20 = 0.0003051804378628731;  // 20 / 65535
    struct Case {
        const char* what;
        int datatype;
        ValueRange range;
        VoxelScaling expected;
    };
    // An unsigned type spans from the lower of 0 and the lowest value to the higher of 0 and the
    // highest. For uint8 -510 .. -100 that is 510 / 255 = 2 with intercept -510. A signed type
    // keeps intercept 0: for int8 -1 .. 254 the slope is 254 / 127 = 2.
    const Case cases[] = {
        {"int16 -2 .. 1", DT_INT16_CODE, RangeOf({-2.0, 1.0}), {int16Of2, 0.0}},
        {"int16 1 .. 2: 0 is stored 0", DT_INT16_CODE, RangeOf({1.0, 2.0}), {int16Of2, 0.0}},
        {"int8 -1 .. 254", DT_INT8_CODE, RangeOf({-1.0, 254.0}), {2.0, 0.0}},
        {"uint8 0 .. 510", DT_UINT8_CODE, RangeOf({0.0, 510.0}), {2.0, 0.0}},
        {"uint8 -255 .. 255: from the lowest value", DT_UINT8_CODE, RangeOf({-255.0, 255.0}), {2.0, -255.0}},
        {"uint8 -510 .. -100: 0 is the highest", DT_UINT8_CODE, RangeOf({-510.0, -100.0}), {2.0, -510.0}},
        {"uint16 10 .. 20", DT_UINT16_CODE, RangeOf({10.0, 20.0}), {uint16Of20, 0.0}},
        {"int16 zeros alone", DT_INT16_CODE, RangeOf({0.0}), {}},
        {"int16 no finite value", DT_INT16_CODE, RangeOf({std::nan("")}), {}},
        {"float32 is no integer type", DT_FLOAT32_CODE, RangeOf({-2.0, 1.0}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VoxelScaling got = OwnIntegerScaling(c.range, c.datatype);
        EXPECT_EQ(c.expected.slope, got.slope);
        EXPECT_EQ(c.expected.intercept, got.intercept);
        if (c.datatype == DT_FLOAT32_CODE || c.range.empty) continue;
        EXPECT_TRUE(IntegerTypeHoldsRange(c.range, got, c.datatype));
        // 0 must be storable even when the data never reaches it, as in 10 .. 20, so the range is
        // widened by 0 and checked again under the same scaling.
        ValueRange withZero = c.range;
        withZero.Add(0.0);
        EXPECT_TRUE(IntegerTypeHoldsRange(withZero, got, c.datatype)) << "0 has no stored number";
    }
}

// If the float nearest to the ideal slope lies below it, the peak divided by that slope lands past
// the type's largest number. The error shows in the 32-bit types; for 16-bit ones it is a small
// fraction of one number and rounds away.
TEST(OwnIntegerScalingTest, AFloatSlopeRoundedDownIsWidenedUntilTheRangeFits) {
    // 2^31 - 1 numbers: a float slope is off by up to ~128 of them at the range's end.
    for (double peak : {1.0, 3.0, 1234567.0, 7e10}) {
        for (int datatype : {DT_INT32_CODE, DT_UINT32_CODE, DT_INT16_CODE, DT_UINT16_CODE}) {
            // The negative low end gives the unsigned types an intercept of -peak / 3, which for a
            // peak such as 1 is no exact float either, so both header fields are rounded.
            const ValueRange range = RangeOf({-peak / 3.0, peak});
            const VoxelScaling got = OwnIntegerScaling(range, datatype);
            EXPECT_TRUE(IntegerTypeHoldsRange(range, got, datatype)) << peak << " " << datatype;
            // Slope and intercept must survive the trip through the header's floats unchanged.
            // Otherwise the range would have been checked against a scaling other than the one a
            // reader gets.
            EXPECT_EQ(got.slope, static_cast<float>(got.slope));
            EXPECT_EQ(got.intercept, static_cast<float>(got.intercept));
        }
    }
}

}  // namespace
