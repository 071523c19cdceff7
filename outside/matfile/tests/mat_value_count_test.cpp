// The count of values a variable's sizes claim and whether its data holds them, worked by hand for
// sizes that fit, empty sizes, and products that pass the largest size_t (where a product taken
// without care wraps to a small number and lets a short block through).
#include "mat_value_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr size_t kTwo32 = size_t{1} << 32;

struct ClaimCase {
    const char* what;
    std::vector<size_t> sizes;
    size_t bytesHeld;
    bool held;
};

}  // namespace

TEST(MatValueCount, DataHoldsTheValuesItsSizesClaimOnlyWhenAllAreThere) {
    const ClaimCase cases[] = {
        {"4 x 4 with 16 doubles", {4, 4}, 128, true},
        {"4 x 4 with one byte short", {4, 4}, 127, false},
        {"4 x 4 with one double", {4, 4}, 8, false},
        {"4 x 4 with no data", {4, 4}, 0, false},
        {"1 x 3 with more bytes than needed", {1, 3}, 32, true},
        {"3 x 4 x 3 x 3 with all 108 doubles", {3, 4, 3, 3}, 864, true},
        {"3 x 4 x 3 x 3 with 107 doubles", {3, 4, 3, 3}, 856, false},
        {"0 x 4 with no data", {0, 4}, 0, true},
        {"4 x 0 x 3 with no data", {4, 0, 3}, 0, true},
        {"a size of 0 after sizes whose product overflows", {kTwo32, kTwo32, 0}, 0, true},
        // 2^32 x 2^32 wraps to 0 values when multiplied in size_t.
        {"2^32 x 2^32 with no data", {kTwo32, kTwo32}, 0, false},
        {"2^32 x 2^32 with 16 doubles", {kTwo32, kTwo32}, 128, false},
        {"SIZE_MAX x 2", {SIZE_MAX, 2}, SIZE_MAX, false},
        // The count fits, its bytes do not: 2^61 doubles are 2^64 bytes, which wrap to 0.
        {"2^61 x 1 with no data", {size_t{1} << 61, 1}, 0, false},
        {"2^61 x 1 with every byte there is", {size_t{1} << 61, 1}, SIZE_MAX, false},
    };
    for (const ClaimCase& c : cases) {
        EXPECT_EQ(DataHoldsClaimedValues(c.sizes.data(), static_cast<int>(c.sizes.size()), c.bytesHeld, 8), c.held)
            << c.what;
    }
}

TEST(MatValueCount, ClaimedCountIsTheProductOfTheSizesOrNothingWhenItOverflows) {
    const size_t square[] = {4, 4};
    EXPECT_EQ(ClaimedValueCount(square, 2), 16u);
    const size_t field[] = {3, 4, 3, 3};
    EXPECT_EQ(ClaimedValueCount(field, 4), 108u);
    EXPECT_EQ(ClaimedValueCount(nullptr, 0), 1u);  // no sizes: one value
    const size_t empty[] = {5, 0};
    EXPECT_EQ(ClaimedValueCount(empty, 2), 0u);
    const size_t huge[] = {kTwo32, kTwo32};
    EXPECT_FALSE(ClaimedValueCount(huge, 2).has_value());
    const size_t largest[] = {kTwo32 - 1, kTwo32 + 1};  // 2^64 - 1: the largest product that fits
    EXPECT_EQ(ClaimedValueCount(largest, 2), SIZE_MAX);
    EXPECT_FALSE(ClaimedValueCount(nullptr, 2).has_value());
    EXPECT_FALSE(ClaimedValueCount(square, -1).has_value());
}
