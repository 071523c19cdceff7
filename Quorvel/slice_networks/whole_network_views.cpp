// The whole-network connection view: the outgoing connections of every region of one n x n slice
// at once, seen from above over the tinted template. Every positive weight of a region's row is a
// tube from the region's centre to its target's with an arrowhead 65 % of the way along pointing at
// the target; every positive node value is a ball in the region's colours, radius (int)(3 v) up to 15; a
// legend panel beside the brain shows each such region's ball, eight to a row. The warm member
// shades tubes and arrowheads in warm colours, the cool (Asy) member in cool ones; both draw the
// same entries.
//
// Each region's tubes are cast into the edge layer and its ball into the node layer, and the
// pixels the glyphs of each layer coloured (not the faint outside of their cubes and sleeves,
// core/glyph_pixels.h) are copied into the accumulation images in region order, so where two
// regions cover one pixel the higher-numbered one owns it. The work volumes and the two layers
// are kept for the whole call and cleared only where the last region wrote.
#include "slice_networks/whole_network_glyphs.h"

#include "core/legend_panel.h"
#include "frame/view_preamble.h"

#include <algorithm>
#include <cmath>

namespace {

using Object = QZ_3DReconstruct;
using TubeShader = NetworkScene::TubeShader;

// The edge helper and the node helper: one region's layer into a fresh nx x ny image.
int RenderEdges(Object& o, int region, unsigned char slice, int n, const nifti_image* templateImage,
                const nifti_image* labels, std::span<const float> matrix, TubeShader shader) {
    std::optional<NetworkScene> scene = NetworkScene::Prepare(o, slice, n, templateImage, labels, matrix, false);
    if (!scene) return 0;
    if (region < 1 || region > n) {
        o.ShowMessage("The region number " + std::to_string(region) + " lies outside 1 to " + std::to_string(n) + ".");
        return 0;
    }
    LayOutgoingTubes(*scene, region);
    Object::ReplaceImage(o.pEdgeLayer, scene->Nx(), scene->Ny());
    scene->CastTubes(o, shader, LayerTarget{o.pEdgeLayer, scene->Nx(), scene->Ny()});
    scene->Volumes().Clear();
    return 1;
}

int RenderNode(Object& o, int region, int column, unsigned char slice, int n, const nifti_image* templateImage,
               const nifti_image* labels, std::span<const float> matrix) {
    std::optional<NetworkScene> scene = NetworkScene::Prepare(o, slice, n, templateImage, labels, matrix, false);
    if (!scene) return 0;
    if (region < 1 || region > n || column < 0 || column >= n) {
        o.ShowMessage("The region " + std::to_string(region) + " or column " + std::to_string(column) +
                      " lies outside the " + std::to_string(n) + " x " + std::to_string(n) + " matrix.");
        return 0;
    }
    LayNodeBall(*scene, region, column);
    Object::ReplaceImage(o.pNodeLayer, scene->Nx(), scene->Ny());
    scene->CastBalls(o, LayerTarget{o.pNodeLayer, scene->Nx(), scene->Ny()});
    scene->Volumes().Clear();
    return 1;
}

int RenderWholeNetwork(Object& o, unsigned char slice, int n, const nifti_image* templateImage,
                       const nifti_image* labels, std::span<const float> matrix, int& side, TubeShader shader) {
    std::optional<NetworkScene> found = NetworkScene::Prepare(o, slice, n, templateImage, labels, matrix, true);
    if (!found) return 0;
    NetworkScene& scene = *found;
    const int nx = scene.Nx(), ny = scene.Ny(), nz = scene.Nz();

    // 1. Geometry and buffers.
    const int S = WholeNetworkSide(nx, ny, nz);
    LegendPanel& legend = o.Scratch().RegionLegendPanel(n, kDeepLegendPanel);
    side = S;
    ReplaceViewImages(o, ViewImages{S, S, true, nx, ny});
    const LayerTarget edgeLayer{o.pEdgeLayer, nx, ny}, nodeLayer{o.pNodeLayer, nx, ny};

    // 2. Tubes: every row with an entry above 0, the higher-numbered region last. Each layer is
    // cleared where the previous region's cast wrote, so the last region's layer stays.
    GlyphPixels glyphs;
    glyphs.Reset(nx, ny);
    PixelRect lastEdges;
    for (int i = 0; i < n; ++i) {
        bool any = false;
        for (int k = 0; k < n && !any; ++k) any = scene.Entry(i, k) > 0.0f;
        if (!any) continue;
        ClearLayerRect(o.pEdgeLayer, nx, lastEdges);
        glyphs.Clear(lastEdges);
        LayOutgoingTubes(scene, i + 1);
        lastEdges = scene.CastTubes(o, shader, edgeLayer, &glyphs);
        AccumulateGlyphPixels(o.pEdgeLayer, glyphs, o.pEdgeAccum, nx, lastEdges);
    }

    // 3. Balls: every region with a node value above 0.
    glyphs.Reset(nx, ny);
    PixelRect lastNode;
    for (int i = 0; i < n; ++i) {
        if (!(scene.Entry(i, 0) > 0.0f)) continue;
        ClearLayerRect(o.pNodeLayer, nx, lastNode);
        glyphs.Clear(lastNode);
        LayNodeBall(scene, i + 1, 0);
        lastNode = scene.CastBalls(o, nodeLayer, &glyphs);
        AccumulateGlyphPixels(o.pNodeLayer, glyphs, o.pNodeAccum, nx, lastNode);
    }
    scene.Volumes().Clear();

    // 4. Legend panel: every region with a node value, its ball as in the brain view (at most as
    // large as the panel holds), cast straight into the picture beside the brain.
    const int largestLegendBall = std::min(kLargestNetworkBall, legend.LargestRadius());
    for (int i = 0; i < n; ++i) {
        const float v = scene.Entry(i, 0);
        if (v > 0.0f) legend.LayBall(i + 1, WholeNetworkBallRadius(v, largestLegendBall), true);
    }
    legend.Cast(o, o.pImage, S, S, nx + 30);

    // 5. Template: cast, tinted and added to the whole picture (the legend lies outside it).
    CastTintedTemplate(o, templateImage, S);
    TemplateSum(o.pImage, o.pTemplateLayer, static_cast<int64_t>(S) * S);

    // 6. Tubes, then balls over them: a bright enough pixel replaces, a faint one is blended.
    for (int y = 0; y < ny; ++y) {
        RGBACOLOR* row = o.pImage + static_cast<int64_t>(y) * S;
        ThresholdOrBlendMerge(row, o.pEdgeAccum + static_cast<int64_t>(y) * nx, nx, 0.25f, 0.45f, 0.55f);
        ThresholdOrBlendMerge(row, o.pNodeAccum + static_cast<int64_t>(y) * nx, nx, 0.05f, 0.05f, 0.05f);
    }
    return 1;
}

// The region renderer nothing calls: one region's tubes and arrowheads as the edge helper lays them,
// then its own ball from entry (region - 1, column) and, for k = 1.. with column + k still in the
// row, a ball of radius (int)(3 w) at region k + 1's centre for every entry w = (region - 1,
// column + k) above 0 (k + 1 != region), carrying region region + 1's colours. Balls are cast into
// a fresh pNodeLayer, tubes into a fresh pEdgeLayer.
int RenderRegion(Object& o, int region, int column, unsigned char slice, int n, const nifti_image* templateImage,
                 const nifti_image* labels, std::span<const float> matrix, TubeShader shader) {
    std::optional<NetworkScene> found = NetworkScene::Prepare(o, slice, n, templateImage, labels, matrix, false);
    if (!found) return 0;
    NetworkScene& scene = *found;
    if (region < 1 || region > n || column < 0 || column >= n) {
        o.ShowMessage("The region " + std::to_string(region) + " or column " + std::to_string(column) +
                      " lies outside the " + std::to_string(n) + " x " + std::to_string(n) + " matrix.");
        return 0;
    }
    const int nx = scene.Nx(), ny = scene.Ny();
    Object::ReplaceImage(o.pNodeLayer, nx, ny);
    Object::ReplaceImage(o.pEdgeLayer, nx, ny);
    LayOutgoingTubes(scene, region);
    const VolumeView view = scene.Volumes().View();
    const float own = scene.Entry(region - 1, column);
    if (own > 0.0f && scene.HasCentre(region))
        DrawRegionBall(view, scene.Centre(region), WholeNetworkBallRadius(own, kLargestNetworkBall), region, true);
    // The targets' entries run from column + 1 to the end of the row; the rest of the row's
    // targets have no entry of their own.
    for (int k = 1; column + k < n; ++k) {
        const float w = scene.Entry(region - 1, column + k);
        if (!(w > 0.0f) || k + 1 == region || !scene.HasCentre(k + 1)) continue;
        DrawRegionBall(view, scene.Centre(k + 1), WholeNetworkBallRadius(w, kLargestNetworkBall), region + 1, true);
    }
    scene.CastBalls(o, LayerTarget{o.pNodeLayer, nx, ny});
    scene.CastTubes(o, shader, LayerTarget{o.pEdgeLayer, nx, ny});
    scene.Volumes().Clear();
    return 1;
}

}  // namespace

int QZ_3DReconstruct::OutputSupViewEfConNet(unsigned char slice, int n, const nifti_image* templateImage,
                                            const nifti_image* labels, std::span<const float> matrix, int& side) {
    return RenderWholeNetwork(*this, slice, n, templateImage, labels, matrix, side, &Object::ShadePositiveCell);
}
int QZ_3DReconstruct::OutputAsySViewEfConNet(unsigned char slice, int n, const nifti_image* templateImage,
                                             const nifti_image* labels, std::span<const float> matrix, int& side) {
    return RenderWholeNetwork(*this, slice, n, templateImage, labels, matrix, side, &Object::ShadeNegativeCell);
}
int QZ_3DReconstruct::RenderEfConEdges(int region, unsigned char slice, int n, const nifti_image* templateImage,
                                       const nifti_image* labels, std::span<const float> matrix) {
    return RenderEdges(*this, region, slice, n, templateImage, labels, matrix, &Object::ShadePositiveCell);
}
int QZ_3DReconstruct::RenderEfConEdgesAsy(int region, unsigned char slice, int n, const nifti_image* templateImage,
                                          const nifti_image* labels, std::span<const float> matrix) {
    return RenderEdges(*this, region, slice, n, templateImage, labels, matrix, &Object::ShadeNegativeCell);
}
int QZ_3DReconstruct::RenderEfConNode(int region, int column, unsigned char slice, int n,
                                      const nifti_image* templateImage, const nifti_image* labels,
                                      std::span<const float> matrix) {
    return RenderNode(*this, region, column, slice, n, templateImage, labels, matrix);
}
int QZ_3DReconstruct::RenderEfConNodeAsy(int region, int column, unsigned char slice, int n,
                                         const nifti_image* templateImage, const nifti_image* labels,
                                         std::span<const float> matrix) {
    return RenderNode(*this, region, column, slice, n, templateImage, labels, matrix);
}
int QZ_3DReconstruct::RenderOutputEfConRegion(int region, int column, unsigned char slice, int n,
                                              const nifti_image* templateImage, const nifti_image* labels,
                                              std::span<const float> matrix) {
    return RenderRegion(*this, region, column, slice, n, templateImage, labels, matrix, &Object::ShadePositiveCell);
}
int QZ_3DReconstruct::RenderOutputEfConRegionAsy(int region, int column, unsigned char slice, int n,
                                                 const nifti_image* templateImage, const nifti_image* labels,
                                                 std::span<const float> matrix) {
    return RenderRegion(*this, region, column, slice, n, templateImage, labels, matrix, &Object::ShadeNegativeCell);
}
