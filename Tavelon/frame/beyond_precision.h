#pragma once
// Naming what took a regression beyond the range of the precision it computes in: the regressor
// value of largest magnitude (the likely cause), a number as a message shows it, and the message.

#include "velmoran_common/records.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

// "1e+308", "0.5", "-3e+38".
inline std::string ShownNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

struct LargestRegressor {
    int row = -1;  // the volume, from 0; -1 when there are none
    int slot = 0;
    double value = 0.0;
};

// The value of largest magnitude of valueAt(row, slot) over rows x slots; the first of equals.
template <typename ValueAt>
LargestRegressor LargestMagnitude(int rows, int slots, ValueAt valueAt) {
    LargestRegressor largest;
    for (int row = 0; row < rows; ++row)
        for (int slot = 0; slot < slots; ++slot) {
            const double value = valueAt(row, slot);
            if (largest.row < 0 || std::fabs(value) > std::fabs(largest.value)) largest = {row, slot, value};
        }
    return largest;
}

// The largest of slots 0..slots-1 of the motion table's rows 0..rows-1.
inline LargestRegressor LargestMotionValue(const MOTIONPAR* motion, int rows, int slots) {
    return LargestMagnitude(rows, slots, [motion](int row, int slot) { return motion[row].dbValue[slot]; });
}

// "<failure>: in <voxels> voxels <what> beyond its range. The largest <largestIs> of volume <row>,
// <value>; no <results> were made."
inline std::string BeyondPrecisionMessage(const std::string& failure, int64_t voxels, const std::string& what,
                                          const std::string& largestIs, const LargestRegressor& largest,
                                          const std::string& results) {
    return failure + ": in " + std::to_string(voxels) + (voxels == 1 ? " voxel " : " voxels ") + what +
           " beyond its range. The largest " + largestIs + " of volume " + std::to_string(largest.row + 1) + ", " +
           ShownNumber(largest.value) + "; no " + results + " were made.";
}
