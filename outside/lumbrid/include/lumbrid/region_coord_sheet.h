#pragma once
// The sheet layout of a region-centre workbook: one sheet per atlas ("BA" for the 84 Brodmann-area
// regions, "AAL" for the 116 AAL regions). Row 1 is a header ("Region", "x", "y", "z", "Name");
// each following row holds a region number, the region's centre as voxel indexes x, y, z of the
// template grid, and the region's name. Rows end at the first row without a region number.

#include <string>
#include <vector>

#include "lumbrid/workbook_cells.h"
#include "velmoran_common/records.h"

inline constexpr const char* kBrodmannCoordSheet = "BA";
inline constexpr const char* kAALCoordSheet = "AAL";

struct RegionCentre {
    int region = 0;  // 1-based region number
    BACOORdPAR centre;
    std::string name;
};

WorkbookSheet MakeRegionCoordSheet(const std::string& sheetName, const std::vector<RegionCentre>& regions);

// Element r (1..count) of the result is region r's centre; element 0 is (0, 0, 0). The regions must
// be numbered 1..count, each once, in any row order, with whole-number coordinates that fit int16.
// Throws WorkbookError naming the cell when a region number or coordinate is missing or invalid.
// `source` names the sheet and file in messages.
std::vector<BACOORdPAR> ParseRegionCoordSheet(const SheetCells& cells, const std::string& source);
