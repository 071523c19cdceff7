#pragma once
// The typed region list of the region-list weights: 1-based region numbers, each closed by a
// backslash ("3\12\40\").

#include <string>
#include <vector>

namespace tavelon {

// The numbers of the closed tokens in order, each read as the C run-time's wide atoi reads it
// (leading white space, an optional sign, the digits up to the first other character, 0 without
// digits). Text after the last backslash is ignored. Numbers outside 1..n are dropped, and so is
// every number after the first maxCount kept ones.
std::vector<int> ParseRegionList(const std::u16string& list, int n, int maxCount);

}  // namespace tavelon
