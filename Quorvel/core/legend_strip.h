#pragma once
// The region legend beside a brain view: one ball per region in the region's colours, ten to a row,
// 30 pixels apart, rows 40 pixels apart from the bottom up, region 1 at the bottom left. The balls
// are laid in a volume of their own, 370 voxels wide, as high as the picture and 50 deep, and cast
// from above or below straight into the picture beside the brain.

#include "core/cell_shaders.h"
#include "core/rasterise.h"
#include "core/render_volumes.h"
#include "quorvel/image_records.h"

class LegendStrip {
public:
    static constexpr int kWidth = 370;
    static constexpr int kDepth = 50;
    static constexpr int kPerRow = 10;
    // The balls are centred 15 voxels deep in the 50-deep volume and 30 voxels apart.
    static constexpr int kLargestRadius = 15;

    // The height of a picture whose brain view is viewSize square (M) and whose legend holds
    // regions 1..regions: M + 100, or 40 per row of ten plus 20 when that is more (regions 71 and up
    // need more than M + 100 = 317 of a 217-voxel view).
    static int PictureHeight(int viewSize, int regions);
    // The centre of region k's ball (k >= 1): (30 ((k - 1) mod 10 + 1), 40 ((k - 1) div 10 + 1), 15).
    static IntPoint3 Slot(int region);

    // Makes the volume kWidth x height x kDepth and all zero.
    void Reset(int height);
    int Height() const { return m_height; }

    // Region k's ball at its slot with radius R capped at kLargestRadius: labels 3k, 3k + 1 and
    // 3k + 2; only the voxels inside the ball get their distance and the radius byte 2R. Balls are
    // laid one over another without clearing.
    void LayBall(int region, int radius);

    // Casts the strip with the region shader into `image` (imageWidth x imageHeight): the
    // cells x = 0..368, y = 0..height - 2 land on picture column left + x, row y; each ray runs
    // from z = 48 down to 0 (fromAbove) or from 0 up to 48.
    void Cast(const CellShading& shader, bool fromAbove, RGBACOLOR* image, int imageWidth, int imageHeight,
              int left) const;

    const RenderVolumes& Volumes() const { return m_volumes; }

private:
    RenderVolumes m_volumes;
    int m_height = 0;
};
