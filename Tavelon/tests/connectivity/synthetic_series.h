#pragma once
// Small synthetic fMRI series for the connectivity tests: a grid of 2 x 2 x 2 voxel blocks, one
// block per region, each region's voxels carrying the region's signal plus a little voxel noise.

#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"

#include <memory>
#include <vector>

namespace synthetic {

// A series image that frees itself. Volumes beyond `timePoints` are not allocated, so a read past
// the end is caught by the address sanitizer.
struct Series {
    std::unique_ptr<nifti_image, void (*)(nifti_image*)> image{nullptr, FreeNiftiImage};
    int regions = 0;
    int timePoints = 0;
};

// One signal per region (regions x timePoints, region-major), written into region r's block of
// 8 voxels with voxel noise of the given size. int16 series store round(1000 + 100 * value).
Series MakeSeries(const std::vector<std::vector<double>>& signals, int datatype, double voxelNoise,
                  unsigned seed = 7);

// Region tables of the series' blocks: label-indexed (slot k = region k, slot 0 empty) and the
// mask form (slot k - 1 = region k, count and series length in slot 0). The voxel lists live in
// the table object.
struct Table {
    std::vector<std::vector<BACOORdPAR>> voxels;
    std::vector<BAMASKPAR> slots;
    BAMASKPAR* data() { return slots.data(); }
};
Table LabelIndexedTable(int regions, const std::vector<int>& emptyRegions = {});
Table MaskTable(int regions, int seriesLength);

// Signals: a smooth driver (two slow sines and a little noise), independent white noise, and a
// follower that repeats a driver one step later (sign -1 for an opposite follower).
std::vector<double> SmoothDriver(int timePoints, unsigned seed);
std::vector<double> WhiteNoise(int timePoints, unsigned seed);
std::vector<double> Follower(const std::vector<double>& driver, double sign, unsigned seed);

}  // namespace synthetic
