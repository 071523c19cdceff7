/*
 * Checks the region colour table through its byte form and through its colour rules. The first
 * test sends the records to bytes and back, then reads one float at a fixed offset, because a
 * round trip alone would also pass if writer and reader shared a changed layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "data_root_builder/region_colors.h"

TEST(RegionColors, TheTableIs5760BytesAndReadsBackAsWritten) {
    const auto records = MakeRegionColors();
    const auto bytes = RegionColorBytes(records);
    ASSERT_EQ(bytes.size(), 5760u);
    const auto back = RegionColorsFromBytes(bytes);
    ASSERT_EQ(back.size(), 120u);
    for (size_t k = 0; k < back.size(); ++k) {
        EXPECT_EQ(back[k].outer, records[k].outer) << k;
        EXPECT_EQ(back[k].inner, records[k].inner) << k;
        EXPECT_EQ(back[k].edge, records[k].edge) << k;
    }
    // Record k starts at byte 48 k: record 3's inner green is float 5 of the record.
    float innerGreen;
    std::memcpy(&innerGreen, &bytes[48 * 3 + 4 * 5], 4);
    EXPECT_EQ(innerGreen, records[3].inner[1]);
}

TEST(RegionColors, HalvesOfOneAreaAlikeNeighbouringAreasDistinct) {
    const auto records = MakeRegionColors();
    for (float value : records[0].inner) EXPECT_EQ(value, 0.0f);
    // Compares the three colour channels only; the fourth is left out.
    auto distance = [&](int a, int b) {
        double sum = 0;
        for (int c = 0; c < 3; ++c) sum += std::pow(records[a].inner[c] - records[b].inner[c], 2);
        return std::sqrt(sum);
    };
    // Pairs are (1, 2), (3, 4) up to (117, 118); record 119 has no partner and is compared only
    // with 118.
    for (int left = 1; left + 1 < 120; left += 2) {
        EXPECT_EQ(distance(left, left + 1), 0.0) << "regions " << left << " and " << left + 1;
        if (left + 2 < 120) {
            EXPECT_GT(distance(left + 1, left + 2), 0.3) << "regions " << left + 1 << " and " << left + 2;
        }
    }
    // Record 0 is skipped: its inner values are all zero, so the 0.003 check would fail on it.
    for (const auto& record : std::vector(records.begin() + 1, records.end())) {
        EXPECT_FLOAT_EQ(record.inner[3], 0.003f);
        for (int c = 0; c < 3; ++c) {
            // The ball layer replaces the brain where a shell channel reaches 0.095.
            EXPECT_LT(record.outer[c], 0.095f);
            EXPECT_LE(record.edge[c], 0.2f);
        }
    }
}
