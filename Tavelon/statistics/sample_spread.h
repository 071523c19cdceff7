#pragma once
// Whether a sample has any spread at all, decided from its values rather than from a computed mean.
//
// A mean taken as sum / m can miss the common value of equal values by a unit in the last place, so
// their deviations and sums of squares come out near 1e-31 instead of 0 and a statistic divided by
// them is rounding noise. Every test that divides by a variance or a pooled error asks these first:
// a sample whose values are all equal has exactly the mean of its first value and no variance.

#include <cstddef>

namespace tavelon {

// True when the count values spaced `stride` apart are all equal (also for fewer than two values).
template <typename Value>
bool AllEqual(const Value* values, int count, std::ptrdiff_t stride = 1) {
    for (int k = 1; k < count; ++k)
        if (values[k * stride] != values[0]) return false;
    return true;
}

// The sample's mean sum / divisor, or exactly its common value when all values are equal (and the
// divisor is the count), so deviations from it are exactly 0.
template <typename Value>
double SampleMean(const Value* values, int count, double sum, double divisor) {
    if (count > 0 && divisor == count && AllEqual(values, count)) return static_cast<double>(values[0]);
    return sum / divisor;
}

}  // namespace tavelon
