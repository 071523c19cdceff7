// The whole-brain network views: every connection of one sign of an effective-connectivity table as
// a shaded tube with an arrowhead pointing at its target, every region with a node value as a ball
// in the region's colours, over the tinted template seen from above, below or either side, and a
// legend strip of the regions' balls, ten to a row, at the right. The eight members differ only in
// the direction they look from and the sign they draw; one algorithm serves them all.
//
// The table is n x n floats, row i describing region i + 1: columns 0..n - 3 its connections,
// column n - 2 its node value. Each row's tubes are cast into the edge layer and each region's
// ball into the node layer; neither layer is cleared between rows, so where glyphs of two regions
// cover one pixel the lower-numbered region lies in front, whatever the depth.
#include "frame/qz_3dreconstruct.h"

#include "core/legend_strip.h"
#include "core/ray_casting.h"
#include "core/render_volumes.h"
#include "frame/render_checks.h"
#include "frame/view_preamble.h"
#include "whole_brain_networks/network_glyphs.h"

#include <algorithm>
#include <cmath>

namespace {

using Object = QZ_3DReconstruct;
using TubeShader = void (Object::*)(const uint8_t*, const float*, const int16_t*, int, int, const int*, float*,
                                    int*) const;

enum class Direction { Above, Below, LowX, HighX };

// What a member looks from and what it draws.
struct WholeBrainMember {
    Direction direction;
    LinkSign sign;
};

// How a direction casts: the glyph layers and the template layer, their ray ranges, and where the
// arrowheads' barbs lie.
struct DirectionCasts {
    bool sideView = false;   // layers ny x nz (columns y, rows z) instead of nx x ny
    RayView glyphs;          // cell casts of tubes and balls into the layer-sized images
    VoxelBox cells;          // their cell origins
    RayView templ;           // the template cast into the picture-sized template layer
    int templFirst = 0;      // its voxels along the ray, counted from the viewer's side
    int templLast = kToFarSide;
    RayColumns templColumns;
    ArrowPlane arrows = ArrowPlane::XY;
    bool legendFromAbove = false;
};

DirectionCasts CastsOf(Direction direction, int nx, int ny, int nz) {
    DirectionCasts c;
    // Cells stop at x = nx - 2 in every view: a cell at x = nx - 1 would take its far corners from
    // the next row of voxels.
    switch (direction) {
    case Direction::Above:
        c.glyphs = SuperiorView();
        c.cells = VoxelBox::Whole(nx - 1, ny - 1, nz - 1);
        c.templ = SuperiorView();
        c.templFirst = 1;  // from z = nz - 2 down
        c.legendFromAbove = true;
        break;
    case Direction::Below:
        c.glyphs = InferiorView();
        c.cells = VoxelBox::Whole(nx - 1, ny - 1, nz - 1);
        c.templ = InferiorView();
        c.templLast = nz - 2;  // from z = 0 up to nz - 2
        break;
    case Direction::LowX:
        // The view mirrors y; the template lands one column right of the glyphs (ny - 1 - y against
        // ny - 2 - y), as the views have always drawn it.
        c.sideView = true;
        c.glyphs = LowXView(ny - 2, -1);
        c.cells = VoxelBox::Whole(nx - 1, ny - 1, nz - 2);
        c.templ = LowXView(ny - 1, -1);
        c.templColumns = RayColumns{ny - 2, nz - 3};
        c.arrows = ArrowPlane::YZ;
        break;
    case Direction::HighX:
        c.sideView = true;
        c.glyphs = HighXView();
        c.cells = VoxelBox::Whole(nx - 1, ny - 1, nz - 2);
        c.templ = HighXView();
        c.templFirst = 2;  // from x = nx - 3 down
        c.templColumns = RayColumns{ny - 2, nz - 3};
        c.arrows = ArrowPlane::YZ;
        break;
    }
    return c;
}

// Blends the accumulated glyph layer into the picture where it lies (layerWidth x layerHeight at the
// picture's origin): a pixel reaching a threshold replaces, a faint one is blended by its weight.
void MergeLayer(RGBACOLOR* image, int W, const RGBACOLOR* accum, int layerWidth, int layerHeight, float red,
                float green, float blue) {
    for (int row = 0; row < layerHeight; ++row)
        ThresholdOrBlendMerge(image + static_cast<int64_t>(row) * W, accum + static_cast<int64_t>(row) * layerWidth,
                              layerWidth, red, green, blue);
}

int RenderWholeBrainNetwork(Object& o, const WholeBrainMember& member, int n, const nifti_image* templateImage,
                            const nifti_image* labels, std::span<const float> table, int& width, int& height) {
    // The dispatcher checks all of this before it calls; a member called another way refuses alike.
    if (!InputsFitAndColoursLoaded(o, {RegionCountProblem(n, 2), TemplateAndLabelsProblem(templateImage, labels),
                                       TableProblem(table, static_cast<int64_t>(n) * n - 1),
                                       OpacityProblem(o.OpacityCount(), GridVoxels(templateImage))}))
        return 0;

    // 1. Geometry.
    const int nx = templateImage->nx, ny = templateImage->ny, nz = templateImage->nz;
    const int M = std::max({nx, ny, nz});
    const int W = M + 400, H = LegendStrip::PictureHeight(M, n);
    const DirectionCasts casts = CastsOf(member.direction, nx, ny, nz);
    const int layerWidth = casts.sideView ? ny : nx, layerHeight = casts.sideView ? nz : ny;

    // 2. Buffers: the work volumes first, so nothing of the object is replaced when they cannot be
    // had.
    RenderVolumes& volumes = o.Scratch().GlyphVolumes(nx, ny, nz);
    LegendStrip& legend = o.Scratch().RegionLegendStrip(H);
    o.nViewSize = M;
    width = W;
    height = H;
    ReplaceViewImages(o, ViewImages{W, H, true, layerWidth, layerHeight});
    RegionPlaces places;
    places.anchors = o.FindRegionAnchors(labels, n);
    places.found.resize(static_cast<size_t>(n) + 1);
    for (int k = 1; k <= n; ++k) places.found[static_cast<size_t>(k)] = o.RegionAnchorFound(k) ? 1 : 0;

    const int16_t* volumeLabels = volumes.Labels();
    const float* distance = volumes.Distance();
    const uint8_t* radius = volumes.Radius();
    const LayerTarget edgeLayer{o.pEdgeLayer, layerWidth, layerHeight};
    const LayerTarget nodeLayer{o.pNodeLayer, layerWidth, layerHeight};
    const TubeShader tubeShader =
        member.sign == LinkSign::Positive ? &Object::ShadePositiveCell : &Object::ShadeNegativeCell;
    const float* values = table.data();
    auto entry = [&](int i, int j) { return values[static_cast<int64_t>(i) * n + j]; };

    // 3. Connection passes: one row's tubes at a time.
    for (int i = 0; i <= n - 3; ++i) {
        bool any = false;
        for (int j = 0; j <= n - 3 && !any; ++j) any = HasSign(entry(i, j), member.sign);
        if (!any) continue;
        volumes.Clear();
        if (LayConnectionTubes(volumes.View(), i, member.sign, places, table, n, casts.arrows) == 0) continue;
        const PixelRect rect = CastCells(volumeLabels, nx, ny, nz, casts.cells, volumes.Written(), casts.glyphs,
                                         edgeLayer, [&](const int* cell, float* colour, int* skip) {
                                             (o.*tubeShader)(radius, distance, volumeLabels, nx, ny, cell, colour,
                                                             skip);
                                         });
        AccumulateLayer(o.pEdgeLayer, o.pEdgeAccum, layerWidth, rect);
    }

    // 4. Ball passes: one region's ball at a time.
    for (int i = 0; i < n; ++i) {
        const int R = NodeBallRadius(entry(i, n - 2), kLargestRegionBall);
        if (R < 0 || !places.Has(i + 1)) continue;
        volumes.Clear();
        LayRegionBall(volumes.View(), i + 1, places.At(i + 1), R);
        const PixelRect rect = CastCells(volumeLabels, nx, ny, nz, casts.cells, volumes.Written(), casts.glyphs,
                                         nodeLayer, [&](const int* cell, float* colour, int* skip) {
                                             o.ShadeRegionCell(radius, distance, volumeLabels, nx, ny, cell, colour,
                                                               skip);
                                         });
        AccumulateLayer(o.pNodeLayer, o.pNodeAccum, layerWidth, rect);
    }
    volumes.Clear();

    // 5. Legend: every region with a ball, straight into the picture beside the brain.
    for (int i = 0; i < n; ++i) {
        const int R = NodeBallRadius(entry(i, n - 2), LegendStrip::kLargestRadius);
        if (R >= 0 && places.Has(i + 1)) legend.LayBall(i + 1, R);
    }
    legend.Cast(o, casts.legendFromAbove, o.pImage, W, H, M + 30);

    // 6. Template layer.
    CastTemplate(static_cast<const uint8_t*>(templateImage->data), o.pOpacityVolume, nx, ny, nz, casts.templ,
                 casts.templFirst, LayerTarget{o.pTemplateLayer, W, H}, casts.templLast, casts.templColumns);

    // 7. Tint and merge: the template, tinted towards white, under everything.
    const int64_t pixels = static_cast<int64_t>(W) * H;
    TintTemplate(o.pTemplateLayer, pixels, 0.53f, 0.51f, 0.52f);
    TemplateSum(o.pImage, o.pTemplateLayer, pixels);

    // 8. Composition: tubes, then balls over them.
    MergeLayer(o.pImage, W, o.pEdgeAccum, layerWidth, layerHeight, 0.25f, 0.45f, 0.55f);
    MergeLayer(o.pImage, W, o.pNodeAccum, layerWidth, layerHeight, 0.095f, 0.095f, 0.095f);
    return 1;
}

constexpr WholeBrainMember kSupPos{Direction::Above, LinkSign::Positive};
constexpr WholeBrainMember kSupNeg{Direction::Above, LinkSign::Negative};
constexpr WholeBrainMember kInfPos{Direction::Below, LinkSign::Positive};
constexpr WholeBrainMember kInfNeg{Direction::Below, LinkSign::Negative};
constexpr WholeBrainMember kLowXPos{Direction::LowX, LinkSign::Positive};
constexpr WholeBrainMember kLowXNeg{Direction::LowX, LinkSign::Negative};
constexpr WholeBrainMember kHighXPos{Direction::HighX, LinkSign::Positive};
constexpr WholeBrainMember kHighXNeg{Direction::HighX, LinkSign::Negative};

}  // namespace

int QZ_3DReconstruct::BRECSupViewPos(int n, const nifti_image* templateImage, const nifti_image* labels,
                                     std::span<const float> table, int& width, int& height) {
    return RenderWholeBrainNetwork(*this, kSupPos, n, templateImage, labels, table, width, height);
}
int QZ_3DReconstruct::BRECSupViewNeg(int n, const nifti_image* templateImage, const nifti_image* labels,
                                     std::span<const float> table, int& width, int& height) {
    return RenderWholeBrainNetwork(*this, kSupNeg, n, templateImage, labels, table, width, height);
}
int QZ_3DReconstruct::BRECInfViewPos(int n, const nifti_image* templateImage, const nifti_image* labels,
                                     std::span<const float> table, int& width, int& height) {
    return RenderWholeBrainNetwork(*this, kInfPos, n, templateImage, labels, table, width, height);
}
int QZ_3DReconstruct::BRECInfViewNeg(int n, const nifti_image* templateImage, const nifti_image* labels,
                                     std::span<const float> table, int& width, int& height) {
    return RenderWholeBrainNetwork(*this, kInfNeg, n, templateImage, labels, table, width, height);
}
int QZ_3DReconstruct::BRECLowXViewPos(int n, const nifti_image* templateImage, const nifti_image* labels,
                                      std::span<const float> table, int& width, int& height) {
    return RenderWholeBrainNetwork(*this, kLowXPos, n, templateImage, labels, table, width, height);
}
int QZ_3DReconstruct::BRECLowXViewNeg(int n, const nifti_image* templateImage, const nifti_image* labels,
                                      std::span<const float> table, int& width, int& height) {
    return RenderWholeBrainNetwork(*this, kLowXNeg, n, templateImage, labels, table, width, height);
}
int QZ_3DReconstruct::BRECHighXViewPos(int n, const nifti_image* templateImage, const nifti_image* labels,
                                       std::span<const float> table, int& width, int& height) {
    return RenderWholeBrainNetwork(*this, kHighXPos, n, templateImage, labels, table, width, height);
}
int QZ_3DReconstruct::BRECHighXViewNeg(int n, const nifti_image* templateImage, const nifti_image* labels,
                                       std::span<const float> table, int& width, int& height) {
    return RenderWholeBrainNetwork(*this, kHighXNeg, n, templateImage, labels, table, width, height);
}
