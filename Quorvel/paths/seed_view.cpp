// Seed regions on the template seen from above: each listed region as a ball of radius 16 at its
// anchor, in the colours of the colour record of its place in the list, over the grey template
// tinted towards white.
#include "frame/qz_3dreconstruct.h"

#include "core/rasterise.h"
#include "core/ray_casting.h"
#include "core/render_volumes.h"
#include "frame/render_checks.h"
#include "paths/seed_list.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kSeedListBallRadius = 16;
// The colour table's records 1..119 colour the seeds at list positions 0..118.
constexpr int kMostSeeds = kRegionColorCount - 1;
// The tinted template shows through a seed's pixel below this in every channel.
constexpr float kSeedThreshold = 0.095f;

}  // namespace

int QZ_3DReconstruct::SeedRayCasting3D(const std::string& seeds, int n, const std::string& rawFile,
                                       const nifti_image* templateImage, const nifti_image* labels,
                                       DeviceContext* dc) {
    if (std::string problem = TemplateAndLabelsProblem(templateImage, labels); !problem.empty()) {
        ShowMessage(problem);
        return 0;
    }
    if (!LoadRawVolume(rawFile, GridVoxels(templateImage))) return 0;
    if (!RenderSeeds(seeds, n, templateImage, labels, nImageWidth, nImageHeight)) return 0;
    return PresentRendering(dc, true);
}

int QZ_3DReconstruct::RenderSeeds(const std::string& seeds, int n, const nifti_image* templateImage,
                                  const nifti_image* labels, int& width, int& height) {
    if (std::string problem = TemplateAndLabelsProblem(templateImage, labels); !problem.empty()) {
        ShowMessage(problem);
        return 0;
    }
    const int nx = templateImage->nx, ny = templateImage->ny, nz = templateImage->nz;
    if (std::string problem = OpacityProblem(OpacityCount(), GridVoxels(templateImage)); !problem.empty()) {
        ShowMessage(problem);
        return 0;
    }
    if (LoadBrainRegionColors() != 0) return 0;  // its message is shown

    const int M = std::max({nx, ny, nz});
    const int W = M + 400, H = M + 100;
    // The work volumes first: nothing of the object is replaced when they cannot be had.
    RenderVolumes& volumes = Scratch().GlyphVolumes(nx, ny, nz);
    nViewSize = M;
    width = W;
    height = H;
    ReplaceImage(pImage, W, H);
    ReplaceImage(pTemplateLayer, W, H);
    ReplaceImage(pNodeLayer, nx, ny);
    ReplaceImage(pNodeAccum, nx, ny);
    ReplaceImage(pEdgeLayer, nx, ny);
    ReplaceImage(pEdgeAccum, nx, ny);

    // Labels above 255 cannot occur in a uint8 image, so no anchor is sought for them.
    const BACOORdPAR* anchors = FindRegionAnchors(labels, std::clamp(n, 0, 255));
    const std::vector<int> list = ParseSeedList(seeds);
    if (static_cast<int>(list.size()) > kMostSeeds)
        ShowMessage(std::to_string(list.size()) + " seeds were listed; only the first " + std::to_string(kMostSeeds) +
                    " are drawn, as the region colour table has colours for " + std::to_string(kMostSeeds) + ".");

    // Each seed is cast over the cells of its own ball (no other cell holds a label) into the node
    // layer, which keeps what earlier seeds left: an earlier seed stays in front.
    const int16_t* volumeLabels = volumes.Labels();
    const float* distance = volumes.Distance();
    const uint8_t* radius = volumes.Radius();
    const int drawn = std::min(static_cast<int>(list.size()), kMostSeeds);
    for (int i = 0; i < drawn; ++i) {
        const int seed = list[static_cast<size_t>(i)];
        // A seed that is no region of this label image keeps its place (and the later seeds their
        // colours) but has no anchor to draw at.
        if (seed < 1 || seed > n || !RegionAnchorFound(seed)) continue;
        const BACOORdPAR& c = anchors[seed];
        DrawRegionBall(volumes.View(), IntPoint3{c.x, c.y, c.z}, kSeedListBallRadius, i + 1);
        const PixelRect rect =
            CastCells(volumeLabels, nx, ny, nz, VoxelBox::Whole(nx - 1, ny - 1, nz - 1), volumes.Written(),
                      SuperiorView(), LayerTarget{pNodeLayer, nx, ny}, [&](const int* cell, float* colour, int* skip) {
                          ShadeRegionCell(radius, distance, volumeLabels, nx, ny, cell, colour, skip);
                      });
        AccumulateLayer(pNodeLayer, pNodeAccum, nx, rect);
        volumes.Clear();
    }

    // The template from above (its top slice left out), tinted, as the picture's base.
    CastTemplate(static_cast<const uint8_t*>(templateImage->data), pOpacityVolume, nx, ny, nz, SuperiorView(), 1,
                 LayerTarget{pTemplateLayer, W, H});
    const int64_t pixels = static_cast<int64_t>(W) * H;
    TintTemplate(pTemplateLayer, pixels, 0.53f, 0.51f, 0.52f);
    TemplateSum(pImage, pTemplateLayer, pixels);
    // The seeds over it, row by row (the node image is nx wide, the picture W).
    for (int y = 0; y < ny; ++y)
        ThresholdOrBlendMerge(pImage + static_cast<int64_t>(y) * W, pNodeAccum + static_cast<int64_t>(y) * nx, nx,
                              kSeedThreshold, kSeedThreshold, kSeedThreshold);
    return 1;
}
