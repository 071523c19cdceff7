// The colour key of the 116 AAL regions: one ball of radius 12 per region in its region colours,
// ten to a row 30 voxels apart, rows 40 apart from the bottom up (the region connection views'
// legend grid), cast from above into a strip 400 columns wide right of where those views draw the
// brain. The brain's columns stay black. Nothing in the program calls it.
//
// The picture is as high as the whole-brain network views': max(M + 100, 40 x 12 + 20), 500, so
// all twelve rows of balls fit; its balls lie in a volume of their own, 400 x 500 x 50.
#include "frame/qz_3dreconstruct.h"

#include "core/legend_strip.h"
#include "core/rasterise.h"
#include "core/ray_casting.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

namespace {

constexpr int kAALRegions = 116;
constexpr int kKeyWidth = 400;  // the strip and its volume
constexpr int kKeyDepth = 50;
constexpr int kKeyBallRadius = 12;

// Region r's ball: label 3r and the distance and radius byte 24 inside (d < 12), label 3r + 1 on
// the rest of its cube (no surface class: d = 12 counts as outside).
void LayKeyBall(const VolumeView& view, IntPoint3 c, int region) {
    const int R = kKeyBallRadius;
    for (int dz = -R; dz <= R; ++dz)
        for (int dy = -R; dy <= R; ++dy)
            for (int dx = -R; dx <= R; ++dx) {
                const int x = c.x + dx, y = c.y + dy, z = c.z + dz;
                if (!view.Inside(x, y, z)) continue;
                const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
                const int64_t i = view.Index(x, y, z);
                if (d < static_cast<float>(R)) {
                    view.labels[i] = static_cast<int16_t>(3 * region);
                    view.distance[i] = d;
                    view.radius[i] = static_cast<uint8_t>(2 * R);
                } else {
                    view.labels[i] = static_cast<int16_t>(3 * region + 1);
                }
                view.Touch(x, y, z);
            }
}

}  // namespace

int QZ_3DReconstruct::AALLegendView(int seed, unsigned char /*slice*/, int /*n*/, const nifti_image* templateImage,
                                    const nifti_image* /*labels*/, std::span<const float> /*matrix*/, int& width,
                                    int& height) {
    // Only the template's grid is read: it sizes the picture.
    if (!templateImage || templateImage->nx < 1 || templateImage->ny < 1 || templateImage->nz < 1) {
        ShowMessage("The AAL legend needs a template image to size its picture.");
        return 0;
    }
    if (LoadBrainRegionColors() != 0) return 0;  // its message is shown
    const int M = std::max({templateImage->nx, templateImage->ny, templateImage->nz});
    const int W = M + 30 + kKeyWidth, H = LegendStrip::PictureHeight(M, kAALRegions);
    RenderVolumes volumes;
    try {
        volumes.Resize(kKeyWidth, H, kKeyDepth);
    } catch (const std::bad_alloc&) {
        ShowMessage("There is not enough memory for the AAL legend.");
        return 0;
    }
    const VolumeView view = volumes.View();
    for (int r = 1; r <= kAALRegions; ++r) LayKeyBall(view, LegendStrip::Slot(r), r);
    // The selected region again, the same ball at the same place (a seed outside 1..116 has none).
    if (seed >= 1 && seed <= kAALRegions) LayKeyBall(view, LegendStrip::Slot(seed), seed);

    nViewSize = M;
    width = W;
    height = H;
    ReplaceImage(pImage, W, H);
    ReplaceImage(pTemplateLayer, W, H);
    const int16_t* labels = volumes.Labels();
    const float* distance = volumes.Distance();
    const uint8_t* radius = volumes.Radius();
    // Rays over x = 0..398, y = 0..H - 2, from z = 48 down, onto column M + 30 + x.
    CastCells(labels, kKeyWidth, H, kKeyDepth, VoxelBox::Whole(kKeyWidth - 1, H - 1, kKeyDepth - 1),
              volumes.Written(), SuperiorView(M + 30, 0), LayerTarget{pImage, W, H},
              [&](const int* cell, float* colour, int* skip) {
                  ShadeRegionCell(radius, distance, labels, kKeyWidth, H, cell, colour, skip);
              });
    return 1;
}
