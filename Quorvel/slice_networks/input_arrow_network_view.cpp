// The whole-network view with input arrows: the connections of every region of one n x n slice seen
// from above, each drawn as entering the region whose row holds it. Every region whose row holds an
// entry above 0 gets a layer of its own: its ball, a tube of radius (int)(w + 0.5) to each region
// its row connects it with, an arrowhead at the middle of each tube pointing back at the region,
// and the balls of those regions (radius (int)(3 w)). The pixels each layer's glyphs coloured (not
// the faint outside of their cubes and sleeves, core/glyph_pixels.h) are copied into the picture in
// row order; the template fills the dark rest of the brain view, and a legend panel beside it holds
// one ball of radius 10 for each drawn region.
//
// The tubes are walked with integer offsets around each axis sample rounded half away from zero:
// first the sleeves of all of a layer's tubes (offsets beyond the radius), then their cores (offsets
// within it; offsets exactly at the radius get neither). The work volumes and the layer are kept for
// the whole call and cleared only where the last layer wrote.
#include "slice_networks/whole_network_glyphs.h"

#include "core/legend_panel.h"

#include <algorithm>
#include <cmath>

namespace {

using Object = QZ_3DReconstruct;
using TubeShader = NetworkScene::TubeShader;

constexpr int kLegendBallRadius = 10;

// Casts the laid layer into `layer`: the balls first, then the tubes and arrowheads behind what the
// balls left in each pixel; with `glyphs`, the pixels they coloured are marked in it. Returns the
// pixels the casts may have changed.
PixelRect CastLayer(Object& o, NetworkScene& scene, const LayerTarget& layer, TubeShader tubeShader,
                    GlyphPixels* glyphs = nullptr) {
    PixelRect balls = scene.CastBalls(o, layer, glyphs);
    const PixelRect tubes = scene.CastTubes(o, tubeShader, layer, glyphs);
    if (balls.Empty()) return tubes;
    if (!tubes.Empty())
        balls = PixelRect{std::min(balls.x0, tubes.x0), std::min(balls.y0, tubes.y0), std::max(balls.x1, tubes.x1),
                          std::max(balls.y1, tubes.y1)};
    return balls;
}

// The first column of row m - 1 with an entry above 0, or -1.
int FirstPositiveColumn(const NetworkScene& scene, int m) {
    for (int k = 0; k < scene.Regions(); ++k)
        if (scene.Entry(m - 1, k) > 0.0f) return k;
    return -1;
}

bool RegionAndColumnFit(Object& o, int m, int c, int n) {
    if (m >= 1 && m <= n && c >= 0 && c < n) return true;
    o.ShowMessage("The region " + std::to_string(m) + " or column " + std::to_string(c) + " lies outside the " +
                  std::to_string(n) + " x " + std::to_string(n) + " matrix.");
    return false;
}

}  // namespace

int QZ_3DReconstruct::InputSupViewEfConNet(unsigned char slice, int n, const nifti_image* templateImage,
                                           const nifti_image* labels, std::span<const float> matrix, int& side) {
    std::optional<NetworkScene> found = NetworkScene::Prepare(*this, slice, n, templateImage, labels, matrix, true);
    if (!found) return 0;
    NetworkScene& scene = *found;
    const int nx = scene.Nx(), ny = scene.Ny(), nz = scene.Nz();

    // 1. Geometry and buffers.
    const int S = WholeNetworkSide(nx, ny, nz);
    LegendPanel& legend = Scratch().RegionLegendPanel(n, kShallowLegendPanel);
    side = S;
    ReplaceImage(pImage, S, S);
    ReplaceImage(pTemplateLayer, S, S);
    ReplaceImage(pNodeLayer, S, S);
    const LayerTarget layer{pNodeLayer, S, S};

    // 2. Region layers, in row order: the pixels each one's glyphs coloured over the picture.
    GlyphPixels glyphs;
    glyphs.Reset(S, S);
    PixelRect last;
    for (int m = 1; m <= n; ++m) {
        const int c = FirstPositiveColumn(scene, m);
        if (c < 0) continue;
        ClearLayerRect(pNodeLayer, S, last);
        glyphs.Clear(last);
        LayIncomingLayer(scene, m, c);
        last = CastLayer(*this, scene, layer, &Object::ShadeConnCell, &glyphs);
        AccumulateGlyphPixels(pNodeLayer, glyphs, pImage, S, last);
    }
    scene.Volumes().Clear();

    // 3. Legend panel: a ball of radius 10 for every drawn region.
    for (int m = 1; m <= n; ++m)
        if (FirstPositiveColumn(scene, m) >= 0) legend.LayBall(m, kLegendBallRadius, false);
    legend.Cast(*this, pImage, S, S, nx + 30);

    // 4. Template: cast, tinted, and taken where the brain view is dark in all three channels.
    CastTintedTemplate(*this, templateImage, S);
    for (int y = 0; y < ny; ++y)
        DarkPixelMergeRGB(pImage + static_cast<int64_t>(y) * S, pTemplateLayer + static_cast<int64_t>(y) * S, nx,
                          0.08f);
    return 1;
}

int QZ_3DReconstruct::RenderInputEfConRegion(int m, int firstColumn, unsigned char slice, int n,
                                             const nifti_image* templateImage, const nifti_image* labels,
                                             std::span<const float> matrix, int& side) {
    std::optional<NetworkScene> scene = NetworkScene::Prepare(*this, slice, n, templateImage, labels, matrix, false);
    if (!scene || !RegionAndColumnFit(*this, m, firstColumn, n)) return 0;
    const int S = WholeNetworkSide(scene->Nx(), scene->Ny(), scene->Nz());
    side = S;
    ReplaceImage(pNodeLayer, S, S);
    LayIncomingLayer(*scene, m, firstColumn);
    CastLayer(*this, *scene, LayerTarget{pNodeLayer, S, S}, &Object::ShadeConnCell);
    scene->Volumes().Clear();
    return 1;
}

int QZ_3DReconstruct::RenderOutputEfConLayerAsy(int m, int firstColumn, unsigned char slice, int n,
                                                const nifti_image* templateImage, const nifti_image* labels,
                                                std::span<const float> matrix, int& side) {
    std::optional<NetworkScene> found = NetworkScene::Prepare(*this, slice, n, templateImage, labels, matrix, false);
    if (!found || !RegionAndColumnFit(*this, m, firstColumn, n)) return 0;
    NetworkScene& scene = *found;
    const int S = WholeNetworkSide(scene.Nx(), scene.Ny(), scene.Nz());
    side = S;
    ReplaceImage(pNodeLayer, S, S);
    LayOutgoingLayerAsy(scene, m, firstColumn);
    CastLayer(*this, scene, LayerTarget{pNodeLayer, S, S}, &Object::ShadeNegativeCell);
    scene.Volumes().Clear();
    return 1;
}
