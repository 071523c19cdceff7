#pragma once
// Geometry of the three-pane slice display. In a W x H client area with qW = W >> 2, qH = H >> 2 the
// coronal pane is centred at (qW, qH), the sagittal pane at (3 qW, qH) and the axial pane at
// (qW, 3 qH). The coronal pane shows x across and z up, the sagittal pane y across (growing to the
// left) and z up, the axial pane x across and y up.

#include "document/SliceBitmaps.h"

#include <optional>

struct VoxelIndex {
    int x = 0;
    int y = 0;
    int z = 0;
    bool operator==(const VoxelIndex&) const = default;
};

// Edges of a pane: L = cx - (w >> 1), R = L + w, T = cy - (h >> 1), B = T + h.
struct PaneEdges {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};
PaneEdges EdgesOf(const PaneRecord& pane);

struct ThreePanes {
    PaneRecord coronal;
    PaneRecord sagittal;
    PaneRecord axial;
};

// Pane records for a client area and the three bitmap sizes, with the cursor's slice indexes.
ThreePanes LayoutThreePanes(int clientWidth, int clientHeight, int coronalWidth, int coronalHeight,
                            int sagittalWidth, int sagittalHeight, int axialWidth, int axialHeight,
                            VoxelIndex cursor);

struct ThreeCrossHairs {
    CrossHairPosition coronal;
    CrossHairPosition sagittal;
    CrossHairPosition axial;
};

// Cross-hair lines of a voxel, through the pixel that shows it:
//   coronal  column L + x,          row B - 1 - z
//   sagittal column R - 1 - y,      row B - 1 - z
//   axial    column L + x,          row B - 1 - y
// For odd pane sizes (the 181 x 217 x 181 templates) these are qH + (h >> 1) - z,
// 3 qW + (w >> 1) - y and 3 qH + (h >> 1) - y.
ThreeCrossHairs CrossHairsOf(const ThreePanes& panes, VoxelIndex voxel);

// The voxel shown under client pixel (px, py), tested against the coronal, sagittal and axial pane
// in that order with strict inequalities (L < px < R, T < py < B). The pane's two axes take the
// voxel drawn at that pixel; the third keeps its value from `current`. Nothing when the point lies
// in no pane.
std::optional<VoxelIndex> PickVoxel(const ThreePanes& panes, int px, int py, VoxelIndex current);
