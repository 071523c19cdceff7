#pragma once
// The region label volumes of the data root, made from the public atlases' labels.

#include <filesystem>
#include <vector>

#include "velmoran_common/nifti_image.h"

// Brodmann atlas (8-bit area numbers) -> the system's 84 regions on the same grid: a voxel of the
// area at order position k (region_names.h) becomes 2k - 1 where its world x is below 0 (left of
// the midline) and 2k elsewhere. Voxels of areas that the numbering does not list become 0. Both
// images must be 8-bit on one grid.
void SplitBrodmannAtMidline(const nifti_image& atlas, nifti_image& regions);

// The AAL label value of each region 1..116, read from the atlas's label table (lines of
// "value name code", as shipped beside the atlas): region i takes the value whose name is
// AALRegionName(i). Element 0 is 0. Throws std::runtime_error, naming the lines, when the table
// cannot be read, lacks a region's name, gives one name two values or one value two names.
std::vector<int> ReadAALLabelValues(const std::filesystem::path& labelTable);

// AAL atlas values -> region numbers 1..116 through ReadAALLabelValues' table; values the table
// does not name become 0. Both images must be 8-bit on one grid.
void MapAALLabels(const nifti_image& atlas, const std::vector<int>& valueOfRegion, nifti_image& regions);
