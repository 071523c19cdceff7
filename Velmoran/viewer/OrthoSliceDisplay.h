#pragma once
// The three-pane slice display without its widget: pane records, display parameters, cross-hair
// switch, cursor picking and the display-parameter drag. The view forwards its client size and
// mouse positions here and paints the composed picture the document's slice bitmaps hold.

#include "document/ThreePaneGeometry.h"

class CVelmoranDoc;

class OrthoSliceDisplay {
public:
    explicit OrthoSliceDisplay(CVelmoranDoc& doc) : m_doc(doc) {}

    // Composes the three panes of the document's slice bitmaps for a W x H client area, with the
    // cross-hair of the cursor voxel when it is switched on. False before the first image.
    bool DrawOrthoSlices(int W, int H);

    // Left button down or dragged: the voxel under (px, py) becomes the cursor, the slices are
    // rebuilt there with the display parameters and composed again. False when nothing changed.
    bool Pick(int W, int H, int px, int py);

    // Moves the cursor to `voxel` (clamped to the grid), rebuilds the slices there and composes
    // them with the cross-hair on it. Only while an image is shown; false otherwise.
    bool SetCursorVoxel(int W, int H, VoxelIndex voxel);
    // Marks `voxel` with the cross-hair on the slices of the cursor, which stays where it is. Only
    // while an image is shown; false otherwise.
    bool ShowCursorAt(int W, int H, VoxelIndex voxel);

    // Right button down at a screen position: the drag anchor, with the parameters as they are now.
    bool BeginParameterDrag(int W, int H, int screenX, int screenY);
    // Right button dragged: each parameter is its value at the press plus the offset from the
    // anchor shifted right by 4 (x -> P2, y -> P1).
    bool DragParameters(int W, int H, int screenX, int screenY);

    void SetCrossHair(bool on) { m_bCrossHair = on ? 1 : 0; }
    bool CrossHair() const { return m_bCrossHair == 1; }
    int IntensityP1() const { return m_nIntensityP1; }
    int IntensityP2() const { return m_nIntensityP2; }
    const ThreePanes& Panes() const { return m_panes; }

private:
    // The panes of the document's slice bitmaps with the cross-hair at `mark`, whatever the switch.
    void ComposeWithCrossHairAt(int W, int H, VoxelIndex mark);

    CVelmoranDoc& m_doc;
    int m_nIntensityP1 = 300;
    int m_nIntensityP2 = 500;
    int m_bCrossHair = 1;
    int m_anchorX = 0, m_anchorY = 0;
    int m_pressP1 = 300, m_pressP2 = 500;
    int m_dragOffsetX = 0, m_dragOffsetY = 0;
    ThreePanes m_panes;
};
