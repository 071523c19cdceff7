/*
 * Builds the picture seen from above out of three separately cast parts: template, tubes and
 * balls. Each glyph passes alone through the shared work volumes in a fixed cycle of clear, draw,
 * cast and accumulate, so its layer holds one cast while the accumulator gathers them all. Once
 * every glyph is in, the tinted template becomes the base image and the two accumulators are
 * merged onto it.
 */
#include "whole_brain_networks/whole_brain_composite.h"

#include "core/arrowheads.h"
#include "core/ray_casting.h"

#include <cmath>

namespace {

LayerTarget Layer(RGBACOLOR* pixels, int width, int height) { return LayerTarget{pixels, width, height}; }

}  // namespace

// Fills only the template layer; pImage and the recorded picture size stay as they were.
void RenderTemplateOnly(QZ_3DReconstruct& object, const CompositeScene& scene, int width, int height) {
    QZ_3DReconstruct::ReplaceImage(object.pTemplateLayer, width, height);
    CastTemplate(scene.templ, object.pOpacityVolume, scene.nx, scene.ny, scene.nz, SuperiorView(), 1,
                 Layer(object.pTemplateLayer, width, height));
}

void RenderComposite(QZ_3DReconstruct& object, RenderVolumes& work, const CompositeScene& scene, int width,
                     int height) {
    // Widened before multiplying, so the product is not computed in int.
    const int64_t pixels = static_cast<int64_t>(width) * height;
    QZ_3DReconstruct::ReplaceImage(object.pImage, width, height);
    QZ_3DReconstruct::ReplaceImage(object.pEdgeLayer, width, height);
    QZ_3DReconstruct::ReplaceImage(object.pEdgeAccum, width, height);
    QZ_3DReconstruct::ReplaceImage(object.pNodeLayer, width, height);
    QZ_3DReconstruct::ReplaceImage(object.pNodeAccum, width, height);
    RenderTemplateOnly(object, scene, width, height);

    const VoxelBox allCells = VoxelBox::Whole(scene.nx - 1, scene.ny - 1, scene.nz - 1);
    for (const SceneTube& tube : scene.tubes) {
        // Without this the earlier tubes would still be in the volumes and be cast and accumulated
        // again.
        work.Clear();
        VolumeView view = work.View();
        DrawTube(view, tube.from, tube.to, tube.radius);
        const std::vector<TubeSample> samples = TubeSamples(tube.from, tube.to);
        const float length = std::sqrt(static_cast<float>((tube.to.x - tube.from.x) * (tube.to.x - tube.from.x) +
                                                          (tube.to.y - tube.from.y) * (tube.to.y - tube.from.y) +
                                                          (tube.to.z - tube.from.z) * (tube.to.z - tube.from.z)));
        // The arrowhead goes through the work volumes' view so its barbs, which leave the tube's
        // box, are cast with the tube and cleared before the next one.
        POINT3F base, tip;
        // The window is 4 voxels long whatever the tube's length: at length 40 it runs from 0.65
        // to 0.75 of the way. The length test comes first because two ends at one point would
        // divide by zero.
        if (length > 0.0f && ArrowWindowEnds(samples, 0.65f, 0.65f + 4.0f / length, base, tip))
            DrawArrowHeadXY(view, tube.radius, base, tip);
        const PixelRect cast = CastCells(
            work.Labels(), scene.nx, scene.ny, scene.nz, allCells, work.Written(), SuperiorView(),
            Layer(object.pEdgeLayer, width, height), [&](const int* cell, float* colour, int* skip) {
                object.ShadePositiveCell(work.Radius(), work.Distance(), work.Labels(), scene.nx, scene.ny, cell,
                                         colour, skip);
            });
        // Only the rectangle this cast returned is added, as the loop itself does not reset the
        // layer between tubes.
        AccumulateLayer(object.pEdgeLayer, object.pEdgeAccum, width, cast);
    }
    for (const SceneBall& ball : scene.balls) {
        work.Clear();
        DrawRegionBall(work.View(), ball.centre, ball.radius, ball.region, true);
        const PixelRect cast = CastCells(
            work.Labels(), scene.nx, scene.ny, scene.nz, allCells, work.Written(), SuperiorView(),
            Layer(object.pNodeLayer, width, height), [&](const int* cell, float* colour, int* skip) {
                object.ShadeRegionCell(work.Radius(), work.Distance(), work.Labels(), scene.nx, scene.ny, cell,
                                       colour, skip);
            });
        AccumulateLayer(object.pNodeLayer, object.pNodeAccum, width, cast);
    }
    // The tint has to come before the sum, which reads the template layer into pImage.
    TintTemplate(object.pTemplateLayer, pixels, 0.53f, 0.51f, 0.52f);
    TemplateSum(object.pImage, object.pTemplateLayer, pixels);
    ThresholdOrBlendMerge(object.pImage, object.pEdgeAccum, pixels, 0.25f, 0.45f, 0.55f);
    // Balls are merged after the tubes, onto an image that already holds them, so swapping the two
    // merges would change the pixels where they overlap.
    ThresholdOrBlendMerge(object.pImage, object.pNodeAccum, pixels, 0.095f, 0.095f, 0.095f);
    object.nImageWidth = width;
    object.nImageHeight = height;
}
