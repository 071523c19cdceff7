#pragma once
// The pieces every encoding builder shares: listing a matrix row into one of a region's lists, the
// descending exchange sort of a list, and the checks of the arguments the builders take.

#include "velmoran_common/records.h"

#include <string>

namespace tavelon {

inline constexpr int kListCapacity = 200;  // entries of one list, so also the largest region count

// Appends j to the list for every entry row[j] > 0 (strictly), j = 0 .. n - 1 in order; the entry
// becomes the list value when withValues. The list must be able to take n more entries.
void AppendPositiveEntries(const float* row, int n, DCMIOBAENCODEPAR& record, int list, bool withValues);

// Sorts count (index, value) pairs by value, descending, exactly by these steps: for each position
// p from the first to the last but one, each later position q in increasing order exchanges its
// pair with the pair now at p when its value is strictly greater. Equal values therefore end in the
// order these exchanges give (2a, 1b, 2c, 3d -> 3d, 2c, 2a, 1b), which the lists' order keeps.
void DescendingExchangeSort(int count, int* indexes, float* values);

// The message for a region count outside 1 .. 200, or empty when n is usable.
std::string RegionCountProblem(int n);

}  // namespace tavelon
