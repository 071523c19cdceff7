// The running minimum and maximum of the published preparation, reduced to the extremes of the
// values; the per-value function is inline in the header.
#include "model/series_preparation.h"

#include "parallel_for.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace tavelon {

ValueSummary::ValueSummary()
    : smallest(std::numeric_limits<float>::infinity()), largest(-std::numeric_limits<float>::infinity()) {}

void ValueSummary::Add(float value) {
    if (value < smallest) smallest = value;
    if (value > largest) largest = value;
    if (value != value) anyNaN = true;
    if (value == 0.0f && std::signbit(value)) anyNegativeZero = true;
}

void ValueSummary::Merge(const ValueSummary& other) {
    if (other.smallest < smallest) smallest = other.smallest;
    if (other.largest > largest) largest = other.largest;
    anyNaN = anyNaN || other.anyNaN;
    anyNegativeZero = anyNegativeZero || other.anyNegativeZero;
}

ValueSummary SummariseValues(const float* values, int64_t count) {
    ValueSummary total;
    std::mutex merge;
    ParallelFor(
        count,
        [&](int64_t begin, int64_t end) {
            ValueSummary part;
            for (int64_t i = begin; i < end; ++i) part.Add(values[i]);
            std::lock_guard<std::mutex> lock(merge);
            total.Merge(part);  // extremes and flags do not depend on the merge order
        },
        int64_t{1} << 18);
    return total;
}

SeriesPreparation::SeriesPreparation(PreparationRule rule, const ValueSummary& values) : m_rule(rule) {
    // A value smaller than the running minimum replaces it by its truncation; as truncation is
    // monotone the last replacement is the truncated smallest value (NaN compares false).
    if (values.smallest < 10000.0f) m_minimum = std::trunc(static_cast<double>(values.smallest));
    const bool ordinaryValues = !values.anyNaN && !values.anyNegativeZero;

    if (rule == PreparationRule::SubtractMinimum) {
        m_shift = static_cast<float>(m_minimum);
        m_changesNothing = m_shift == 0.0f && ordinaryValues;
        return;
    }
    m_shift = static_cast<float>(std::fabs(m_minimum));
    if (rule == PreparationRule::ShiftOnly) {
        m_changesNothing = m_shift == 0.0f && ordinaryValues;
        return;
    }
    // The largest shifted value is the shifted largest value (float addition is monotone).
    const float largestShifted = values.largest + m_shift;
    if (largestShifted > 0.0f) m_maximum = std::trunc(static_cast<double>(largestShifted));
    m_divisor = static_cast<long double>(m_maximum) + static_cast<long double>(1e-8);
    m_changesNothing = m_shift == 0.0f && m_maximum == 1.0 && ordinaryValues;
}

}  // namespace tavelon
