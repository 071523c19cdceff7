#pragma once
// The 84 Brodmann regions: the 42 areas in the order of their decimal text (1, 10, 11, 13, 17, ...),
// region 2k - 1 the left and region 2k the right half of area A(k).

#include <array>

inline constexpr std::array<int, 42> kBrodmannAreaOfIndex = {
    1,  10, 11, 13, 17, 18, 19, 2,  20, 21, 22, 23, 24, 25, 27, 28, 29, 3,  30, 31, 32,
    33, 34, 35, 36, 37, 38, 39, 4,  40, 41, 42, 43, 44, 45, 46, 47, 5,  6,  7,  8,  9};

// Area number of region label 1..84 (labels 2k - 1 and 2k give A(k)); 0 outside that range.
inline int BrodmannAreaOfRegion(int region) {
    if (region < 1 || region > 84) return 0;
    return kBrodmannAreaOfIndex[(region + 1) / 2 - 1];
}
