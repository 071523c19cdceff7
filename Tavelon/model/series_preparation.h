#pragma once
// The data preparation of the time-domain regressions, as published, applied in place to a float32
// series before its region means are taken:
//   minimum  an integer that starts at 10000 and becomes a value truncated toward zero whenever a
//            value is smaller (a smallest value of -3.7 gives -3);
//   shift    ShiftAndScale and ShiftOnly ADD the minimum's absolute value to every value (so a
//            positive minimum moves the values up); SubtractMinimum subtracts the minimum itself;
//   maximum  (ShiftAndScale) an integer that starts at 0 and becomes a shifted value truncated
//            toward zero whenever one is greater;
//   scale    (ShiftAndScale) every shifted value divided by (maximum + 1e-8), sum and quotient in
//            extended precision, stored as float (all shifted values below 1: divided by 1e-8).
//
// Rounding is monotone, so these running values follow from the smallest and the largest value
// alone, and the preparation is one function of each value: a scan for the two extremes, then one
// pass that writes every value. A ShiftAndScale whose maximum was at least 1 usually leaves values
// whose next minimum is 0 and next maximum 1 (not always: values in 5.5 .. 5.9 become 1.05 .. 1.09);
// dividing a float by 1 + 1e-8 gives it back (the quotient moves it by less than a fifth of its
// spacing), so when the extremes say so that preparation changes no value and is skipped.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavelon {

enum class PreparationRule { ShiftAndScale, ShiftOnly, SubtractMinimum };

// The extremes of a run of floats, and whether it holds a NaN or a negative zero (the two values a
// preparation by 0 would still change: the shift turns -0 into +0 and quiets a signalling NaN).
struct ValueSummary {
    float smallest;
    float largest;
    bool anyNaN = false;
    bool anyNegativeZero = false;
    ValueSummary();
    // Branch-free, as it runs for every value of a series (a NaN compares false and is only flagged).
    void Add(float value) {
        smallest = value < smallest ? value : smallest;
        largest = value > largest ? value : largest;
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        anyNaN |= value != value;
        anyNegativeZero |= bits == 0x80000000u;
    }
    void Merge(const ValueSummary& other);
};

// The extremes of count floats, scanned on all cores.
ValueSummary SummariseValues(const float* values, int64_t count);

class SeriesPreparation {
public:
    SeriesPreparation(PreparationRule rule, const ValueSummary& values);

    // True when Apply returns every value of the summarised run bit for bit.
    bool ChangesNothing() const { return m_changesNothing; }

    // One value, as published (the scale's quotient in extended precision).
    float Apply(float value) const {
        switch (m_rule) {
            case PreparationRule::ShiftOnly:
                return value + m_shift;
            case PreparationRule::SubtractMinimum:
                return value - m_shift;
            case PreparationRule::ShiftAndScale:
                break;
        }
        const float shifted = value + m_shift;
        return static_cast<float>(static_cast<long double>(shifted) / m_divisor);
    }

    // count values prepared in place; the same floats as Apply. The scale divides in double first,
    // which vectorises: the float nearest the exact quotient is the float nearest the double one
    // unless the double one lies within a few of its units of a point halfway between two floats
    // (or outside the normal floats); only those values are divided again in extended precision.
    // Returns true when some value took that careful path.
    bool PrepareInPlace(float* values, int64_t count) const;

    // The summary after a preparation that took no careful path, from the summary before; false
    // (the values must be scanned) when the values before held a NaN, a -0 or an infinity.
    bool SummaryAfter(const ValueSummary& before, ValueSummary& after) const;

    // Whether the shift keeps the summarised values finite as floats: it can carry a finite value
    // past the largest float (3e38 shifted by the magnitude of a minimum of -3e38), which the scale
    // then turns into 0 or NaN.
    bool KeepsFinite(const ValueSummary& values) const {
        const float shift = m_rule == PreparationRule::SubtractMinimum ? -m_shift : m_shift;
        return std::isfinite(values.smallest + shift) && std::isfinite(values.largest + shift);
    }

    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }

private:
    PreparationRule m_rule;
    double m_minimum = 10000.0;
    double m_maximum = 0.0;
    float m_shift = 0.0f;  // added (ShiftAndScale, ShiftOnly) or subtracted (SubtractMinimum)
    long double m_divisor = 1.0L;
    double m_divisorNearest = 1.0;  // m_divisor rounded to double
    bool m_changesNothing = false;
};

}  // namespace tavelon
