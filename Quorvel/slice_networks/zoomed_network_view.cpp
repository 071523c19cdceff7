// The zoomed network view: the regions of one n x n slice with a node value above 0, laid out
// afresh in one plane (slice_networks/zoomed_network_layout.h), as balls in their region colours, and
// every connection above 0 between two of them as a tube with an arrowhead 65 % of the way along,
// pointing at the target; no template, no legend, the picture as large as the layout. The warm
// member shades tubes and arrowheads in warm colours, the cool (Asy) member in cool ones.
//
// Each region's tubes are cast into the edge layer and its ball into the node layer, and the
// pixels the glyphs of each layer coloured (core/glyph_pixels.h) are copied into the accumulation
// images in region order; then the tubes, and the balls over them, are merged into the black
// picture (a bright enough pixel replaces, a faint one is blended). One set of work volumes serves the whole call
// (slice_networks/zoomed_network_view.h): a volume of the picture's full 60 slices for every region
// renderer would take 1.3 GB at 85 regions.
#include "slice_networks/zoomed_network_view.h"

#include "core/arrowheads.h"
#include "core/rasterise.h"
#include "frame/qz_3dreconstruct.h"
#include "frame/render_checks.h"
#include "frame/view_preamble.h"
#include "slice_networks/network_scene.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace {

using Object = QZ_3DReconstruct;
using TubeShader = NetworkScene::TubeShader;

IntPoint3 PointOf(const BACOORdPAR& p) { return IntPoint3{p.x, p.y, p.z}; }

// Region `region`'s tubes: a tube of radius (int)(w + 1.5) toward region k + 1 for every column
// k = 1..n - 1 with w above 0, when both ends are laid out (a region left out keeps its workbook
// centre, which need not lie in the picture volume). Its own column draws nothing: the ends
// coincide.
std::vector<TubeRequest> ZoominTubes(const ZoominScene& scene, int region) {
    std::vector<TubeRequest> tubes;
    if (!scene.Selected(region)) return tubes;
    for (int k = 1; k < scene.n; ++k) {
        const float w = scene.Entry(region, k);
        if (!(w > 0.0f) || !scene.Selected(k + 1)) continue;
        tubes.push_back(TubeRequest{PointOf(scene.positions[region]), PointOf(scene.positions[k + 1]),
                                    WholeNetworkTubeRadius(w)});
    }
    return tubes;
}

// The work volumes cleared of the last region renderer's glyphs, seen with their depth origin.
VolumeView ClearedView(ZoominScene& scene) {
    scene.volumes->Clear();
    VolumeView view = scene.volumes->View();
    view.zOrigin = scene.zOrigin;
    return view;
}

// Casts the volumes from above into a W x H layer: rays over x = 0..W - 2, y = 0..H - 2, from the
// top of the picture volume down (cells above the slab are empty), marking in `glyphs` the pixels
// the glyphs themselves coloured.
template <class Shade>
PixelRect CastZoominLayer(const ZoominScene& scene, RGBACOLOR* layer, GlyphPixels& glyphs, GlyphFamily family,
                          Shade&& shade) {
    const RenderVolumes& v = *scene.volumes;
    const int W = scene.Width(), H = scene.Height();
    return CastCells(v.Labels(), v.Nx(), v.Ny(), v.Nz(), VoxelBox::Whole(v.Nx() - 1, v.Ny() - 1, v.Nz() - 1),
                     v.Written(), SuperiorView(), LayerTarget{layer, W, H},
                     glyphs.Marking(SuperiorView(), family, v.Labels(), v.Nx(), v.Ny(), shade));
}

PixelRect RenderEdges(Object& o, ZoominScene& scene, int region, TubeShader shader) {
    const VolumeView view = ClearedView(scene);
    ClearLayerRect(o.pEdgeLayer, scene.Width(), scene.lastEdges);
    scene.edgeGlyphs.Clear(scene.lastEdges);
    // Sleeves of all tubes, then their cores (radius in the core), then an arrowhead on each: its
    // base the first and its tip the last axis sample from 65 % of the way to 4 voxels beyond.
    const std::vector<TubeRequest> tubes = ZoominTubes(scene, region);
    DrawTubes(view, tubes, TubeBoundary::RadiusInCore);
    for (const TubeRequest& tube : tubes) {
        const int dx = tube.to.x - tube.from.x, dy = tube.to.y - tube.from.y, dz = tube.to.z - tube.from.z;
        const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
        POINT3F base, tip;
        if (ArrowHeadEnds(TubeSamples(tube.from, tube.to), length, 0.65, base, tip))
            DrawArrowHeadXY(view, tube.radius, base, tip);
    }
    const RenderVolumes& v = *scene.volumes;
    const int16_t* labels = v.Labels();
    const float* distance = v.Distance();
    const uint8_t* radius = v.Radius();
    const int nx = v.Nx(), ny = v.Ny();
    scene.lastEdges = CastZoominLayer(scene, o.pEdgeLayer, scene.edgeGlyphs, GlyphFamily::Tube,
                                      [&](const int* cell, float* colour, int* skip) {
                                          (o.*shader)(radius, distance, labels, nx, ny, cell, colour, skip);
                                      });
    return scene.lastEdges;
}

PixelRect RenderNode(Object& o, ZoominScene& scene, int region, int column) {
    const VolumeView view = ClearedView(scene);
    ClearLayerRect(o.pNodeLayer, scene.Width(), scene.lastNode);
    scene.nodeGlyphs.Clear(scene.lastNode);
    // Radius (int)(3 v), at most 15: the whole cube, every voxel with its distance and the radius byte 2R.
    const float v = scene.Entry(region, column);
    if (v > 0.0f && scene.Selected(region)) {
        const BACOORdPAR& c = scene.positions[region];
        DrawRegionBall(view, IntPoint3{c.x, c.y, c.z - scene.zOrigin}, WholeNetworkBallRadius(v, kLargestNetworkBall),
                       region, true);
    }
    const RenderVolumes& volumes = *scene.volumes;
    const int16_t* labels = volumes.Labels();
    const float* distance = volumes.Distance();
    const uint8_t* radius = volumes.Radius();
    const int nx = volumes.Nx(), ny = volumes.Ny();
    scene.lastNode = CastZoominLayer(scene, o.pNodeLayer, scene.nodeGlyphs, GlyphFamily::Region,
                                     [&](const int* cell, float* colour, int* skip) {
                                         o.ShadeRegionCell(radius, distance, labels, nx, ny, cell, colour, skip);
                                     });
    return scene.lastNode;
}

// How far the call's glyphs reach above and below the centres' plane: the largest tube or ball
// radius, and the arrowheads' barbs, at most 4 thick, one voxel more for the rounding of the
// sub-voxel sweeps.
int DepthReach(const ZoominScene& scene) {
    int reach = 4 + 1;
    for (int r : scene.layout->regions) {
        reach = std::max(reach, WholeNetworkBallRadius(scene.Entry(r, 0), kLargestNetworkBall));
        for (const TubeRequest& tube : ZoominTubes(scene, r)) reach = std::max(reach, tube.radius + 1);
    }
    return reach;
}

}  // namespace

int RenderZoomedNetwork(Object& o, unsigned char slice, int n, std::span<const float> matrix, int& width,
                        int& height, bool cool, ZoominDepth depth) {
    if (InputsRefused(o, {RegionCountProblem(n), TableProblem(matrix, (slice + int64_t{1}) * n * n)})) return 0;
    // The workbook's positions, a fresh copy every call, into which the layout is written.
    BACOORdPAR* positions = o.ReadRegionCentres(n);
    if (!positions) return 0;  // its message is shown
    if (o.LoadBrainRegionColors() != 0) return 0;
    const float* values = matrix.data() + static_cast<size_t>(slice) * static_cast<size_t>(n) * n;
    const ZoomedLayout layout = LayOutZoomedNetwork(positions, n, values);
    if (layout.regions.empty()) {
        o.ShowMessage("No region of slice " + std::to_string(slice) +
                      " has a node value above 0: the zoomed network view has nothing to draw.");
        return 0;
    }
    const int W = layout.width, H = layout.height, D = ZoomedLayout::kDepth;

    ZoominScene scene;
    scene.positions = positions, scene.layout = &layout, scene.n = n, scene.slice = values;
    int zFirst = 0, zLast = D - 1;
    if (depth == ZoominDepth::GlyphSlab) {
        const int reach = DepthReach(scene);
        zFirst = std::max(0, ZoomedLayout::kCentreZ - reach);
        zLast = std::min(D - 1, ZoomedLayout::kCentreZ + reach);
    }
    RenderVolumes volumes;
    try {
        volumes.Resize(W, H, zLast - zFirst + 1);
    } catch (const std::bad_alloc&) {
        o.ShowMessage("There is not enough memory for the zoomed network view of " +
                      std::to_string(layout.regions.size()) + " regions (" + std::to_string(W) + " x " +
                      std::to_string(H) + ").");
        return 0;
    }
    scene.volumes = &volumes, scene.zOrigin = zFirst;
    scene.edgeGlyphs.Reset(W, H);
    scene.nodeGlyphs.Reset(W, H);

    width = W;
    height = H;
    ReplaceViewImages(o, ViewImages{W, H, false, W, H});

    // Tubes: every row with an entry above 0 (its node value counts), the higher-numbered region
    // last, so it owns a pixel both cover.
    for (int r = 1; r <= n; ++r) {
        bool any = false;
        for (int c = 0; c < n && !any; ++c) any = scene.Entry(r, c) > 0.0f;
        if (!any) continue;
        const PixelRect rect = cool ? o.RenderZoominEdgesAsy(scene, r) : o.RenderZoominEdges(scene, r);
        AccumulateGlyphPixels(o.pEdgeLayer, scene.edgeGlyphs, o.pEdgeAccum, W, rect);
    }
    // Balls: every laid-out region.
    for (int r : layout.regions) {
        const PixelRect rect = cool ? o.RenderZoominNodeAsy(scene, r, 0) : o.RenderZoominNode(scene, r, 0);
        AccumulateGlyphPixels(o.pNodeLayer, scene.nodeGlyphs, o.pNodeAccum, W, rect);
    }
    MergeZoomedLayers(o.pImage, o.pEdgeAccum, o.pNodeAccum, static_cast<int64_t>(W) * H);
    return 1;
}

void MergeZoomedLayers(RGBACOLOR* image, const RGBACOLOR* edges, const RGBACOLOR* nodes, int64_t count) {
    ThresholdOrBlendMerge(image, edges, count, 0.25f, 0.45f, 0.55f);
    ThresholdOrBlendMerge(image, nodes, count, 0.05f, 0.05f, 0.05f);
}

int QZ_3DReconstruct::OutputZoominSViewEfCNet(unsigned char slice, int n, const nifti_image* /*templateImage*/,
                                              const nifti_image* /*labels*/, std::span<const float> matrix,
                                              int& width, int& height) {
    return RenderZoomedNetwork(*this, slice, n, matrix, width, height, false, ZoominDepth::GlyphSlab);
}
int QZ_3DReconstruct::OutputZoominAsySViewEfCNet(unsigned char slice, int n, const nifti_image* /*templateImage*/,
                                                 const nifti_image* /*labels*/, std::span<const float> matrix,
                                                 int& width, int& height) {
    return RenderZoomedNetwork(*this, slice, n, matrix, width, height, true, ZoominDepth::GlyphSlab);
}
PixelRect QZ_3DReconstruct::RenderZoominEdges(ZoominScene& scene, int region) {
    return RenderEdges(*this, scene, region, &Object::ShadePositiveCell);
}
PixelRect QZ_3DReconstruct::RenderZoominEdgesAsy(ZoominScene& scene, int region) {
    return RenderEdges(*this, scene, region, &Object::ShadeNegativeCell);
}
PixelRect QZ_3DReconstruct::RenderZoominNode(ZoominScene& scene, int region, int column) {
    return RenderNode(*this, scene, region, column);
}
PixelRect QZ_3DReconstruct::RenderZoominNodeAsy(ZoominScene& scene, int region, int column) {
    return RenderNode(*this, scene, region, column);
}
