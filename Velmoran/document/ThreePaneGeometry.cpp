#include "document/ThreePaneGeometry.h"

PaneEdges EdgesOf(const PaneRecord& pane) {
    PaneEdges e;
    e.left = pane.cx - (pane.width >> 1);
    e.right = e.left + pane.width;
    e.top = pane.cy - (pane.height >> 1);
    e.bottom = e.top + pane.height;
    return e;
}

ThreePanes LayoutThreePanes(int clientWidth, int clientHeight, int coronalWidth, int coronalHeight,
                            int sagittalWidth, int sagittalHeight, int axialWidth, int axialHeight,
                            VoxelIndex cursor) {
    const int qW = clientWidth >> 2, qH = clientHeight >> 2;
    ThreePanes panes;
    panes.coronal = PaneRecord{coronalWidth, coronalHeight, cursor.y, qW, qH};
    panes.sagittal = PaneRecord{sagittalWidth, sagittalHeight, cursor.x, 3 * qW, qH};
    panes.axial = PaneRecord{axialWidth, axialHeight, cursor.z, qW, 3 * qH};
    return panes;
}

ThreeCrossHairs CrossHairsOf(const ThreePanes& panes, VoxelIndex voxel) {
    // Rows and the mirrored sagittal columns are counted back from the pane's far edge: B - 1 - z is
    // qH + (h >> 1) - z for an odd height, and for an even one it is the row that shows z (the
    // centre-based form would put the line one pixel off, for z = 0 below the pane).
    const PaneEdges coronal = EdgesOf(panes.coronal);
    const PaneEdges sagittal = EdgesOf(panes.sagittal);
    const PaneEdges axial = EdgesOf(panes.axial);
    ThreeCrossHairs lines;
    lines.coronal.column = coronal.left + voxel.x;
    lines.coronal.row = coronal.bottom - 1 - voxel.z;
    lines.sagittal.column = sagittal.right - 1 - voxel.y;
    lines.sagittal.row = sagittal.bottom - 1 - voxel.z;
    lines.axial.column = axial.left + voxel.x;
    lines.axial.row = axial.bottom - 1 - voxel.y;
    return lines;
}

namespace {
bool Inside(const PaneEdges& e, int px, int py) {
    return e.left < px && px < e.right && e.top < py && py < e.bottom;
}
}  // namespace

std::optional<VoxelIndex> PickVoxel(const ThreePanes& panes, int px, int py, VoxelIndex current) {
    // The panes are drawn upright: picture row T + r shows the bitmap's row r from the top, that is
    // row h - 1 - r from the bottom, so pixel row py shows z (or y) = B - 1 - py. The sagittal pane
    // is mirrored: picture column L + c shows y = w - 1 - c = R - 1 - px.
    const PaneEdges coronal = EdgesOf(panes.coronal);
    if (Inside(coronal, px, py)) {
        current.x = px - coronal.left;
        current.z = coronal.bottom - 1 - py;
        return current;
    }
    const PaneEdges sagittal = EdgesOf(panes.sagittal);
    if (Inside(sagittal, px, py)) {
        current.y = sagittal.right - 1 - px;
        current.z = sagittal.bottom - 1 - py;
        return current;
    }
    const PaneEdges axial = EdgesOf(panes.axial);
    if (Inside(axial, px, py)) {
        current.x = px - axial.left;
        current.y = axial.bottom - 1 - py;
        return current;
    }
    return std::nullopt;
}
