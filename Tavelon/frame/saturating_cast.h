#pragma once
// Conversions of computed values to int16 saturate at -32768..32767 (a double out of range would
// otherwise be undefined behaviour); NaN becomes 0.

#include <cmath>
#include <cstdint>

// Truncation toward zero, saturated.
inline int16_t TruncateToInt16(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 32767.0) return 32767;
    if (value <= -32768.0) return -32768;
    return static_cast<int16_t>(value);
}
