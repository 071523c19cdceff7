// The rule an int16 output of computed values is stored by: the scaling of its input where that holds
// every value within its step, else one of its own (max |v| / 32767, intercept 0), never a value
// clipped; values stored rounded half away from zero. Hand-worked cases.
#include "velmoran_common/voxel_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

ValueRange RangeOf(std::initializer_list<double> values) {
    ValueRange range;
    for (double v : values) range.Add(v);
    return range;
}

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
        EXPECT_EQ(c.expected.slope, got.slope);
        EXPECT_EQ(c.expected.intercept, got.intercept);
        // Whatever was chosen holds the range's ends within half a step.
        for (double end : {c.range.low, c.range.high}) {
            if (c.range.empty) continue;
            const double back = StoredInt16(end, got) * got.slope + got.intercept;
            EXPECT_LE(std::fabs(back - end), got.slope / 2 + 1e-9) << end;
        }
    }
}

TEST(Int16OutputScalingTest, AnOutputOfZerosAloneThatItsInputCannotHoldIsUnscaled) {
    // Intercept 1e6 with slope 1: 0 would be stored -1e6.
    const VoxelScaling got = Int16OutputScaling(RangeOf({0.0}), {1.0, 1e6});
    EXPECT_TRUE(IsUnscaled(got));
}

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
    SetScaling(image, VoxelScaling{});
    EXPECT_EQ(0.0f, image.scl_slope);
    SetScaling(image, VoxelScaling{0.25, -4.0});
    EXPECT_EQ(0.25f, image.scl_slope);
    EXPECT_EQ(-4.0f, image.scl_inter);
    MarkUnscaled(image);
    EXPECT_EQ(0.0f, image.scl_slope);
    EXPECT_EQ(0.0f, image.scl_inter);
    const VoxelScaling read = ScalingOf(image);
    EXPECT_TRUE(IsUnscaled(read));
}

}  // namespace
