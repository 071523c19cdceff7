#pragma once
// The region numbering every region analysis uses, as the two index dialogs show it: the 84
// Brodmann regions (area, side, name) and the 116 AAL regions. Lines end with CR LF.

#include <array>
#include <string>

// Name of the k-th Brodmann area of the table (k = 1..42, in the order of kBrodmannAreaOfIndex).
extern const std::array<const char*, 42> kBrodmannAreaNames;
// The 54 paired AAL structures (left region 2s - 1, right region 2s) and the 8 vermis regions
// (109..116).
extern const std::array<const char*, 54> kAalPairedNames;
extern const std::array<const char*, 8> kAalVermisNames;

std::string BrodmannIndexesText();
std::string AalIndexesText();
