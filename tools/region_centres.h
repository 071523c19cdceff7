#pragma once
// The centre voxel of each region of a label volume: the region's voxel nearest to its centroid
// (the mean of its voxel indexes), the first in scan order (z, then y, then x) among equally near
// ones. Unlike the centroid itself it always lies inside the region, also for curved regions.

#include <vector>

#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"

// Element r (1..count) is region r's centre voxel; regions without a voxel get (0, 0, 0) and
// found[r] = false. The volume must hold 8-bit labels.
std::vector<BACOORdPAR> RegionCentreVoxels(const nifti_image& labels, int count, std::vector<bool>& found);
