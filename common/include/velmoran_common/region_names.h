#pragma once
// The system's region numbering and names, used by the data-root builder and the program.
// Brodmann: 42 areas ordered by the text of their numbers (1, 10, 11, 13, 17, ..., 8, 9); area k
// (1..42) of the order gives region 2k - 1 for its left half and 2k for its right half, 84 regions.
// AAL: the 116 regions in the label order of the published AAL atlas, 54 structures as left (odd)
// then right (even), then the eight vermis regions.

#include <array>
#include <string>

struct BrodmannArea {
    int area;          // Brodmann area number
    const char* name;  // the system's name of the area
};

inline constexpr int kBrodmannAreaCount = 42;
inline constexpr int kBrodmannRegionCount = 84;
inline constexpr int kAALRegionCount = 116;

// Element k - 1 is area k of the order.
const std::array<BrodmannArea, kBrodmannAreaCount>& BrodmannAreaOrder();

// The order position k (1..42) of a Brodmann area number, or 0 when the numbering has no such area.
int BrodmannOrderOfArea(int area);

// The area number of region 1..84 (regions 2k - 1 and 2k give area k of the order); 0 outside.
int BrodmannAreaOfRegion(int region);

// "Anterior Prefrontal Cortex (L)" for region 3.
std::string BrodmannRegionName(int region);

// The AAL atlas's name of region i (1..116) with the atlas's underscores: "Frontal_Sup_Orb_L",
// "Vermis_1_2".
std::string AALRegionName(int region);

// The structure of AAL region i (1..116) as the program shows it, with spaces and without the side:
// "Frontal Sup Orb" for regions 5 and 6, "Vermis 1 2" for region 109.
std::string AALStructureName(int region);
