/*
 * Checks that default-constructed image records read as zero and that selected fields keep fixed
 * byte offsets.
 */
#include "quorvel/image_records.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

TEST(ImageRecords, NewImageIsBlackAndTransparent) {
    // No parentheses after the array, so nothing is value-initialised: the zeros must come from
    // RGBACOLOR's own default initialisation.
    std::unique_ptr<RGBACOLOR[]> image(new RGBACOLOR[12]);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(image[i].r, 0.0f);
        EXPECT_EQ(image[i].g, 0.0f);
        EXPECT_EQ(image[i].b, 0.0f);
        EXPECT_EQ(image[i].a, 0.0f);
    }
    POINT3F point;
    EXPECT_EQ(point.x + point.y + point.z, 0.0f);
}

TEST(ImageRecords, ColorBarStartsAtZeroInAllEightFields) {
    COLORBARPAR bar;
    EXPECT_EQ(bar.width, 0);
    EXPECT_EQ(bar.height, 0);
    EXPECT_EQ(bar.maxValue, 0.0f);
    EXPECT_EQ(bar.minValue, 0.0f);
    EXPECT_EQ(bar.maxLabelX, 0);
    EXPECT_EQ(bar.maxLabelY, 0);
    EXPECT_EQ(bar.minLabelX, 0);
    EXPECT_EQ(bar.minLabelY, 0);
}

TEST(ImageRecords, RegionColourRecordHasTheColourFileLayout) {
    EXPECT_EQ(offsetof(REGIONCOLORPAR, fOuterColor), 0u);
    EXPECT_EQ(offsetof(REGIONCOLORPAR, fInnColor), 16u);
    EXPECT_EQ(offsetof(REGIONCOLORPAR, fEdgeColor), 32u);
    // Two 4-byte fields precede maxValue, hence 8; minLabelY follows seven, hence 7 * 4 = 28,
    // which leaves no room for padding.
    EXPECT_EQ(offsetof(COLORBARPAR, maxValue), 8u);
    EXPECT_EQ(offsetof(COLORBARPAR, minLabelY), 28u);
}
