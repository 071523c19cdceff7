// The running minimum and maximum of the published preparation, reduced to the extremes of the
// values; the per-value function is inline in the header.
#include "model/series_preparation.h"

#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <mutex>

namespace tavelon {

ValueSummary::ValueSummary()
    : smallest(std::numeric_limits<float>::infinity()), largest(-std::numeric_limits<float>::infinity()) {}

void ValueSummary::Merge(const ValueSummary& other) {
    if (other.smallest < smallest) smallest = other.smallest;
    if (other.largest > largest) largest = other.largest;
    anyNaN = anyNaN || other.anyNaN;
    anyNegativeZero = anyNegativeZero || other.anyNegativeZero;
}

namespace {

// Four floats at a time, two vectors per step (GCC vector extensions, which the baseline x86-64
// instructions hold; a comparison gives an integer mask per lane).
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));

ValueSummary SummariseRun(const float* values, int64_t count) {
    const float infinity = std::numeric_limits<float>::infinity();
    Floats4 smallest[2] = {{infinity, infinity, infinity, infinity}, {infinity, infinity, infinity, infinity}};
    Floats4 largest[2] = {-smallest[0], -smallest[0]};
    Ints4 nan = {}, negativeZero = {};
    const Ints4 negativeZeroBits = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    int64_t i = 0;
    for (; i + 8 <= count; i += 8)
        for (int h = 0; h < 2; ++h) {
            Floats4 v;
            std::memcpy(&v, values + i + 4 * h, sizeof v);
            smallest[h] = v < smallest[h] ? v : smallest[h];  // a NaN lane keeps the old value
            largest[h] = v > largest[h] ? v : largest[h];
            nan |= v != v;
            Ints4 bits;
            std::memcpy(&bits, &v, sizeof bits);
            negativeZero |= bits == negativeZeroBits;
        }
    ValueSummary summary;
    for (int h = 0; h < 2; ++h)
        for (int l = 0; l < 4; ++l) {
            if (smallest[h][l] < summary.smallest) summary.smallest = smallest[h][l];
            if (largest[h][l] > summary.largest) summary.largest = largest[h][l];
        }
    for (int l = 0; l < 4; ++l) {
        summary.anyNaN = summary.anyNaN || nan[l] != 0;
        summary.anyNegativeZero = summary.anyNegativeZero || negativeZero[l] != 0;
    }
    for (; i < count; ++i) summary.Add(values[i]);
    return summary;
}

}  // namespace

ValueSummary SummariseValues(const float* values, int64_t count) {
    ValueSummary total;
    std::mutex merge;
    ParallelFor(
        count,
        [&](int64_t begin, int64_t end) {
            const ValueSummary part = SummariseRun(values + begin, end - begin);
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
    m_divisorNearest = static_cast<double>(m_divisor);
    m_changesNothing = m_shift == 0.0f && m_maximum == 1.0 && ordinaryValues;
}

namespace {

// True when the float nearest the double q is certainly the float nearest every number within two
// units of q (q = x / d rounded, d = the extended divisor rounded: both steps together move the
// exact quotient by at most about 1.5 units of q). A float keeps the top 23 of the 52 fraction bits;
// the 29 bits below are 0x10000000 at a point halfway between two floats. Zero is exact; results
// outside the normal floats (exponent below -126 or above 127) and non-finite ones are left to the
// extended division.
inline bool NearestFloatIsCertain(double q) {
    uint64_t bits;
    std::memcpy(&bits, &q, sizeof bits);
    const uint64_t exponent = (bits >> 52) & 0x7FF;
    const uint64_t below = bits & 0x1FFFFFFFu;
    const bool zero = (bits << 1) == 0;
    const bool normalFloat = exponent >= 1023 - 126 && exponent <= 1023 + 127;
    const bool nearHalfway = below - (0x10000000u - 8u) <= 16u;
    return zero || (normalFloat && !nearHalfway);
}

}  // namespace

bool SeriesPreparation::PrepareInPlace(float* values, int64_t count) const {
    const float shift = m_shift;
    if (m_rule == PreparationRule::ShiftOnly) {
        for (int64_t i = 0; i < count; ++i) values[i] = values[i] + shift;
        return false;
    }
    if (m_rule == PreparationRule::SubtractMinimum) {
        for (int64_t i = 0; i < count; ++i) values[i] = values[i] - shift;
        return false;
    }
    bool careful = false;
    constexpr int kBlock = 256;
    const double divisor = m_divisorNearest;
    double quotient[kBlock];
    for (int64_t start = 0; start < count; start += kBlock) {
        float* block = values + start;
        const int size = static_cast<int>(std::min<int64_t>(kBlock, count - start));
        for (int l = 0; l < size; ++l) quotient[l] = static_cast<double>(block[l] + shift) / divisor;
        bool uncertain = false;
        for (int l = 0; l < size; ++l) uncertain |= !NearestFloatIsCertain(quotient[l]);
        if (uncertain)
            for (int l = 0; l < size; ++l)
                if (!NearestFloatIsCertain(quotient[l])) quotient[l] = static_cast<double>(Apply(block[l]));
        careful = careful || uncertain;
        for (int l = 0; l < size; ++l) block[l] = static_cast<float>(quotient[l]);
    }
    return careful;
}

bool SeriesPreparation::SummaryAfter(const ValueSummary& before, ValueSummary& after) const {
    // The preparation is monotone, so ordinary values (finite, no NaN, no -0) keep their order and
    // their extremes become the prepared extremes; a finite value over a positive finite divisor
    // stays finite, and no shift of a value other than -0 gives -0. (A quotient that rounds to -0
    // is below the normal floats and so took the careful path, which the caller is told of.)
    const bool ordinary = !before.anyNaN && !before.anyNegativeZero && std::isfinite(before.smallest) &&
                          std::isfinite(before.largest) && std::isfinite(static_cast<double>(m_divisor));
    if (!ordinary) return false;
    after = ValueSummary();
    after.smallest = Apply(before.smallest);
    after.largest = Apply(before.largest);
    return true;
}

}  // namespace tavelon
