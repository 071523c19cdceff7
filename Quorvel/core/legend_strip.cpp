/*
 * Sizes a label, distance and radius volume, draws region balls into it and ray casts it into the
 * caller's picture; Reset has to run before LayBall and Cast.
 */
#include "core/legend_strip.h"

#include "core/ray_casting.h"

#include <algorithm>

int LegendStrip::PictureHeight(int viewSize, int regions) {
    // Rounds up to whole rows: 70 regions give 7, 71 give 8 and so 340 pixels.
    const int rows = (std::max(regions, 0) + kPerRow - 1) / kPerRow;
    return std::max(viewSize + 100, 40 * rows + 20);
}

IntPoint3 LegendStrip::Slot(int region) {
    const int k = region - 1;
    return IntPoint3{30 * (k % kPerRow + 1), 40 * (k / kPerRow + 1), 15};
}

void LegendStrip::Reset(int height) {
    // Height alone can't decide this, since m_height starts at 0 and would match a first Reset(0).
    if (m_height == height && m_volumes.Nx() == kWidth) {
        m_volumes.Clear();
        return;
    }
    m_height = height;
    m_volumes.Resize(kWidth, height, kDepth);
}

void LegendStrip::LayBall(int region, int radius) {
    // The cap equals the slot's z, keeping the ball's cube at z 0..30; a negative radius becomes
    // 0, a single voxel labelled 3k + 2.
    DrawRegionBall(m_volumes.View(), Slot(region), std::clamp(radius, 0, kLargestRadius), region);
}

void LegendStrip::Cast(const CellShading& shader, bool fromAbove, RGBACOLOR* image, int imageWidth,
                       int imageHeight, int left) const {
    const int16_t* labels = m_volumes.Labels();
    const float* distance = m_volumes.Distance();
    const uint8_t* radius = m_volumes.Radius();
    const RayView view = fromAbove ? SuperiorView(left, 0) : InferiorView(left, 0);
    // One less per axis: the last cell, x = 368, still has voxel 369 beside it.
    CastCells(labels, kWidth, m_height, kDepth, VoxelBox::Whole(kWidth - 1, m_height - 1, kDepth - 1),
              m_volumes.Written(), view, LayerTarget{image, imageWidth, imageHeight},
              [&](const int* cell, float* colour, int* skip) {
                  shader.ShadeRegionCell(radius, distance, labels, kWidth, m_height, cell, colour, skip);
              });
}
