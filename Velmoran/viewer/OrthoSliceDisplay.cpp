/*
 * Lays out the coronal, sagittal and axial panes for a client area and has the document's slice
 * bitmaps composed into one picture there. Picking, marking a voxel and dragging the intensity
 * parameters first rebuild those bitmaps, then compose, because the layout reads the sizes the
 * rebuild leaves. The layout stays in m_panes, from which Pick takes the pane sizes, so a picture
 * must have been composed before a pick. DragParameters needs an earlier BeginParameterDrag for
 * its anchor and starting values.
 */
#include "viewer/OrthoSliceDisplay.h"

#include "document/VelmoranDoc.h"

bool OrthoSliceDisplay::DrawOrthoSlices(int W, int H) {
    CSliceBitmaps& bitmaps = m_doc.m_SliceBitmaps;
    if (!bitmaps.HasPanes()) return false;
    m_panes = LayoutThreePanes(W, H, bitmaps.CoronalWidth(), bitmaps.CoronalHeight(), bitmaps.SagittalWidth(),
                               bitmaps.SagittalHeight(), bitmaps.AxialWidth(), bitmaps.AxialHeight(), m_doc.Cursor());
    if (m_bCrossHair == 1) {
        const ThreeCrossHairs lines = CrossHairsOf(m_panes, m_doc.Cursor());
        bitmaps.ComposeThreePanesWithCursor(W, H, lines.coronal, bitmaps.CoronalBits(), m_panes.coronal,
                                            lines.sagittal, bitmaps.SagittalBits(), m_panes.sagittal, lines.axial,
                                            bitmaps.AxialBits(), m_panes.axial);
    } else {
        bitmaps.ComposeThreePanes(W, H, bitmaps.CoronalBits(), m_panes.coronal, bitmaps.SagittalBits(),
                                  m_panes.sagittal, bitmaps.AxialBits(), m_panes.axial);
    }
    return true;
}

bool OrthoSliceDisplay::Pick(int W, int H, int px, int py) {
    if (m_doc.m_bImageShown != 1 || !m_doc.m_SliceBitmaps.HasPanes()) return false;
    // Pane centres of the current client size; sizes as the last redraw left them.
    const ThreePanes current = LayoutThreePanes(W, H, m_panes.coronal.width, m_panes.coronal.height,
                                                m_panes.sagittal.width, m_panes.sagittal.height, m_panes.axial.width,
                                                m_panes.axial.height, m_doc.Cursor());
    // A point that yields no voxel returns before anything is changed, so cursor, bitmaps and
    // m_panes stay as they were.
    const std::optional<VoxelIndex> voxel = PickVoxel(current, px, py, m_doc.Cursor());
    if (!voxel) return false;
    // The cursor goes first: BuildSliceBitmaps is given the intensities only, and takes the slice
    // position from the document.
    m_doc.SetCursor(*voxel);
    m_doc.BuildSliceBitmaps(m_nIntensityP1, m_nIntensityP2);
    return DrawOrthoSlices(W, H);
}

void OrthoSliceDisplay::ComposeWithCrossHairAt(int W, int H, VoxelIndex mark) {
    CSliceBitmaps& bitmaps = m_doc.m_SliceBitmaps;
    m_panes = LayoutThreePanes(W, H, bitmaps.CoronalWidth(), bitmaps.CoronalHeight(), bitmaps.SagittalWidth(),
                               bitmaps.SagittalHeight(), bitmaps.AxialWidth(), bitmaps.AxialHeight(), m_doc.Cursor());
    // The panes are laid out for the document's cursor, but the lines are drawn for mark, which
    // may be another voxel.
    const ThreeCrossHairs lines = CrossHairsOf(m_panes, mark);
    bitmaps.ComposeThreePanesWithCursor(W, H, lines.coronal, bitmaps.CoronalBits(), m_panes.coronal, lines.sagittal,
                                        bitmaps.SagittalBits(), m_panes.sagittal, lines.axial, bitmaps.AxialBits(),
                                        m_panes.axial);
}

bool OrthoSliceDisplay::SetCursorVoxel(int W, int H, VoxelIndex voxel) {
    if (m_doc.m_bImageShown != 1 || !m_doc.m_SliceBitmaps.HasPanes()) return false;
    m_doc.SetCursor(voxel);
    m_doc.BuildSliceBitmaps(m_nIntensityP1, m_nIntensityP2);
    // Tested again after the rebuild, because ComposeWithCrossHairAt composes without checking for
    // panes.
    if (!m_doc.m_SliceBitmaps.HasPanes()) return false;
    // Read back from the document, since SetCursor may have clamped voxel to the grid.
    ComposeWithCrossHairAt(W, H, m_doc.Cursor());
    return true;
}

bool OrthoSliceDisplay::ShowCursorAt(int W, int H, VoxelIndex voxel) {
    if (m_doc.m_bImageShown != 1 || !m_doc.m_SliceBitmaps.HasPanes()) return false;
    m_doc.BuildSliceBitmaps(m_nIntensityP1, m_nIntensityP2);
    if (!m_doc.m_SliceBitmaps.HasPanes()) return false;
    ComposeWithCrossHairAt(W, H, voxel);
    return true;
}

bool OrthoSliceDisplay::BeginParameterDrag(int W, int H, int screenX, int screenY) {
    if (m_doc.m_bImageShown != 1) return false;
    m_anchorX = screenX;
    m_anchorY = screenY;
    m_dragOffsetX = 0;
    m_dragOffsetY = 0;
    // Each drag move starts from these saved values, so offsets do not add up from one mouse event
    // to the next.
    m_pressP1 = m_nIntensityP1;
    m_pressP2 = m_nIntensityP2;
    m_doc.BuildSliceBitmaps(m_nIntensityP1, m_nIntensityP2);
    return DrawOrthoSlices(W, H);
}

bool OrthoSliceDisplay::DragParameters(int W, int H, int screenX, int screenY) {
    if (m_doc.m_bImageShown != 1) return false;
    // The shift rounds down: 40 pixels right gives 2 and takes P2 from 500 to 502, 15 right gives
    // 0, but 1 pixel left already gives -1.
    m_dragOffsetX = (screenX - m_anchorX) >> 4;  // arithmetic shift: 16 pixels per step
    m_dragOffsetY = (screenY - m_anchorY) >> 4;
    m_nIntensityP2 = m_pressP2 + m_dragOffsetX;
    m_nIntensityP1 = m_pressP1 + m_dragOffsetY;
    m_doc.BuildSliceBitmaps(m_nIntensityP1, m_nIntensityP2);
    return DrawOrthoSlices(W, H);
}
