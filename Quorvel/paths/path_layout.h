#pragma once
// Where the regions of a shortest path stand in its flat diagram. Every region starts at its last
// voxel (in scan order) of the label image; the path's regions are then stretched over the diagram
// (x and y each scaled by an integer factor of at most 3, held 20 pixels inside the far edges) and
// pushed apart, so that every two of them stand about 100 pixels apart along at least one axis.

#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"

#include <span>

// For every region index k in 0..n - 1, anchors[k] := the last voxel (z outermost, then y, then x)
// of label k + 1 in the uint8 label image; regions without a voxel keep what anchors[k] held.
void FindLastRegionVoxels(const nifti_image* labels, int n, BACOORdPAR* anchors);

// Scales and spreads the anchors of the path's regions (0-based indexes into anchors) over a
// width x height diagram of a label image nx x ny; other anchors keep their places.
void LayOutPathRegions(std::span<const int> path, BACOORdPAR* anchors, int nx, int ny, int width, int height);
