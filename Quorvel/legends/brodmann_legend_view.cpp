// The colour legend of the 84 Brodmann-area regions: one ball per region in the region's colours of
// the region colour table, 8 to a row (regions 1-8 in the bottom row), seen from above. The program
// writes the region numbers of the first and last rows beside it.
#include "core/label_scene.h"

#include "core/rasterise.h"
#include "core/ray_casting.h"
#include "frame/qz_3dreconstruct.h"

namespace {

constexpr int kLegendSide = 400;   // the picture, and the volume's x and y
constexpr int kLegendDepth = 50;   // the volume's z
constexpr int kLegendRadius = 10;  // centres lie 30 voxels apart, so the balls' cubes never touch
constexpr int kLegendRegions = 84;
constexpr int kLegendColumns = 8;

}  // namespace

int QZ_3DReconstruct::BALegendView(int& side) {
    // The colours first: without them there is no legend to draw.
    if (LoadBrainRegionColors() != 0) return 0;
    LabelScene& scene = Scratch().AtlasWorkScene(RenderScratch::WorkScene::Legend);
    if (!scene.Prepare(kLegendSide, kLegendSide, kLegendDepth, 1)) {
        ShowMessage("There is not enough memory for the region legend.");
        return 0;
    }
    // Region k at column (k - 1) mod 8 + 1 and row (k - 1) div 8: (30 c, 30 (r + 1), 15). Only the
    // inside of a ball gets its distance; the legend's shader reads no radius.
    const VolumeView view = scene.View(0);
    for (int k = 1; k <= kLegendRegions; ++k) {
        const int column = (k - 1) % kLegendColumns + 1, row = (k - 1) / kLegendColumns;
        DrawRegionBall(view, IntPoint3{30 * column, 30 * (row + 1), 15}, kLegendRadius, k);
    }

    side = kLegendSide;
    ReplaceImage(pImage, kLegendSide, kLegendSide);
    ReplaceImage(pTemplateLayer, kLegendSide, kLegendSide);
    const int16_t* labels = scene.Labels();
    const float* distance = scene.Distance(0);
    CastCells(labels, kLegendSide, kLegendSide, kLegendDepth,
              VoxelBox::Whole(kLegendSide - 1, kLegendSide - 1, kLegendDepth - 1), scene.Written(), SuperiorView(),
              LayerTarget{pImage, kLegendSide, kLegendSide}, [&](const int* cell, float* colour, int* skip) {
                  ShadeBALegendCell(distance, labels, kLegendSide, kLegendSide, cell, colour, skip);
              });
    // Not smoothed: the 3-tap smoothing kernel this view could apply is never filled, so it would
    // leave the picture as it is.
    return 1;
}
