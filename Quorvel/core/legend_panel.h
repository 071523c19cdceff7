#pragma once
// The region legend panel beside the square network views: one ball per region in the region's
// colours, eight to a row, 30 voxels apart, rows 30 apart from the bottom up, region 1 at the
// bottom left. The balls lie in a volume of their own, 400 voxels wide, as high as the regions'
// rows need (400 for the 84 Brodmann regions, 500 for the 116 AAL ones) and 80 or 50 deep, and are
// cast from above straight into the picture beside the brain. The grid goes on past region 88, so
// every region of the colour table has a place.

#include "core/cell_shaders.h"
#include "core/rasterise.h"
#include "core/render_volumes.h"
#include "quorvel/image_records.h"

// The depth of a panel's volume and the height of its balls' centres above the floor.
struct PanelDepth {
    int depth;
    int centreZ;
};
// The whole-network view's panel (80 deep, centres 30 up) and the input-arrow, six-area and pair
// views' (50 deep, centres 15 up).
inline constexpr PanelDepth kDeepLegendPanel{80, 30};
inline constexpr PanelDepth kShallowLegendPanel{50, 15};

class LegendPanel {
public:
    static constexpr int kWidth = 400;
    static constexpr int kPerRow = 8;
    static constexpr int kSpacing = 30;

    // The panel's height for regions 1..regions: max(400, 30 (ceil(regions / 8) + 1) + 20).
    static int HeightFor(int regions);

    // Makes the panel for regions 1..regions at the given depth, all zero.
    void Reset(int regions, PanelDepth depth);
    int Height() const { return m_height; }
    // The largest ball radius the panel holds: the balls' height above its floor.
    int LargestRadius() const { return m_depth.centreZ; }

    // The centre of region k's ball (k >= 1): (30 ((k - 1) mod 8 + 1), 30 ((k - 1) div 8 + 1), centre z).
    IntPoint3 Slot(int region) const;

    // Region k's ball at its slot, radius capped at LargestRadius(): labels 3k inside, 3k + 1 in the
    // cube outside, 3k + 2 on the radius; with wholeCube every voxel of the cube gets its distance
    // and the radius byte 2R, otherwise only the inside ones. Later balls are laid over earlier ones.
    void LayBall(int region, int radius, bool wholeCube);
    // The same ball of region `region` at the slot of region `slot` (the pair view's legend shows
    // one region's ball at another's slot).
    void LayBallAt(int slot, int region, int radius, bool wholeCube);

    // Casts the panel with the region shader into `image` (imageWidth x imageHeight) from
    // above: the cells x = 0..398, y = 0..Height() - 2, from z = the depth - 2 down to 0, land on
    // picture column left + x, row y.
    void Cast(const CellShading& shader, RGBACOLOR* image, int imageWidth, int imageHeight, int left) const;

    const RenderVolumes& Volumes() const { return m_volumes; }

private:
    RenderVolumes m_volumes;
    int m_height = 0;
    PanelDepth m_depth = kDeepLegendPanel;
};
