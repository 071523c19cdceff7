/*
 * Lays numbered balls on a grid of slots in its own small volumes and casts them into an image.
 * Reset must come first, since it sizes and empties the volumes that LayBall fills and Cast reads.
 */
#include "core/legend_panel.h"

#include "core/ray_casting.h"

#include <algorithm>

int LegendPanel::HeightFor(int regions) {
    // Rounds up, so one region beyond a full row opens another row.
    const int rows = (std::max(regions, 0) + kPerRow - 1) / kPerRow;
    return std::max(kWidth, kSpacing * (rows + 1) + 20);
}

void LegendPanel::Reset(int regions, PanelDepth depth) {
    const int height = HeightFor(regions);
    // Volumes of the same size are cleared instead of resized; `m_depth` is still stored because
    // its `centreZ` may differ.
    if (height == m_height && depth.depth == m_depth.depth && m_volumes.Nx() == kWidth) {
        m_depth = depth;
        m_volumes.Clear();
        return;
    }
    m_height = height;
    m_depth = depth;
    m_volumes.Resize(kWidth, height, depth.depth);
}

IntPoint3 LegendPanel::Slot(int region) const {
    // Regions count from 1, so region 1 sits one spacing from both edges.
    const int k = region - 1;
    return IntPoint3{kSpacing * (k % kPerRow + 1), kSpacing * (k / kPerRow + 1), m_depth.centreZ};
}

void LegendPanel::LayBall(int region, int radius, bool wholeCube) { LayBallAt(region, region, radius, wholeCube); }

void LegendPanel::LayBallAt(int slot, int region, int radius, bool wholeCube) {
    if (slot < 1 || region < 1) return;
    DrawRegionBall(m_volumes.View(), Slot(slot), std::clamp(radius, 0, LargestRadius()), region, wholeCube);
}

void LegendPanel::Cast(const CellShading& shader, RGBACOLOR* image, int imageWidth, int imageHeight,
                       int left) const {
    const int16_t* labels = m_volumes.Labels();
    const float* distance = m_volumes.Distance();
    const uint8_t* radius = m_volumes.Radius();
    const int depth = m_depth.depth;
    // The box is one short on each axis because the shader also reads a cell's +1 neighbours.
    CastCells(labels, kWidth, m_height, depth, VoxelBox::Whole(kWidth - 1, m_height - 1, depth - 1),
              m_volumes.Written(), SuperiorView(left, 0), LayerTarget{image, imageWidth, imageHeight},
              [&](const int* cell, float* colour, int* skip) {
                  shader.ShadeRegionCell(radius, distance, labels, kWidth, m_height, cell, colour, skip);
              });
}
