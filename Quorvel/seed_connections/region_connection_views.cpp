// The region connection views: one seed region's connections of one sign over the ray-cast
// template, seen from above, below, high x or low x, with the arrowheads pointing away from the seed
// (its outputs) or towards it (its inputs), and a legend strip of the drawn regions' balls. The
// sixteen members are rows of one table (seed_connections/region_connection_scene.cpp) and run one
// algorithm: lay the scene into the glyph volumes, cast its balls and then its tubes into the
// picture (so balls lie in front of tubes on every ray, whatever the depth), cast the legend and the
// template, tint the template and merge it under the scene.
//
// The picture is (M + 400) x H with M = max(nx, ny, nz) and H = M + 100, or more when the legend's
// rows of ten need it (617 x 380 for the 84 Brodmann regions, 617 x 500 for the 116 AAL regions).
// The brain view lies at the picture's origin: from above and below pixel (x, y) is the ray through
// column (x, y) (the view from below is not mirrored); from high x pixel (y, z), from low x pixel
// (ny - 1 - y, z).
#include "frame/qz_3dreconstruct.h"

#include "core/legend_strip.h"
#include "core/ray_casting.h"
#include "core/render_volumes.h"
#include "frame/render_checks.h"
#include "frame/view_preamble.h"
#include "seed_connections/region_connection_scene.h"

#include <algorithm>

namespace {

using Object = QZ_3DReconstruct;

// How a side casts: the scene's cells and rays, the template's rays and the brain view's size.
struct SideCasts {
    RayView scene;
    VoxelBox cells;  // cell origins (each cell's far corners lie inside the volume)
    RayView templ;
    int templFirst = 0;  // the template's voxels along the ray, counted from the viewer's side
    int templLast = kToFarSide;
    int columns = 0, rows = 0;
};

SideCasts CastsOf(ConnectionSide side, int nx, int ny, int nz) {
    SideCasts c;
    switch (side) {
    case ConnectionSide::Above:
        // The top slice is not sampled.
        c.scene = SuperiorView(), c.templ = SuperiorView(), c.templFirst = 1;
        c.cells = VoxelBox::Whole(nx - 1, ny - 1, nz - 1);
        c.columns = nx, c.rows = ny;
        break;
    case ConnectionSide::Below:
        c.scene = InferiorView(), c.templ = InferiorView(), c.templLast = nz - 2;
        c.cells = VoxelBox::Whole(nx - 1, ny - 1, nz - 1);
        c.columns = nx, c.rows = ny;
        break;
    case ConnectionSide::HighX:
        // The planes x = nx - 2 and nx - 1 are not sampled: rays start at x = nx - 3.
        c.scene = HighXView(), c.templ = HighXView(), c.templFirst = 2;
        c.cells = VoxelBox::Whole(nx - 2, ny - 1, nz - 1);
        c.columns = ny, c.rows = nz;
        break;
    case ConnectionSide::LowX:
        c.scene = LowXView(ny - 1, -1), c.templ = LowXView(ny - 1, -1);
        c.cells = VoxelBox::Whole(nx - 1, ny - 1, nz - 1);
        c.columns = ny, c.rows = nz;
        break;
    }
    return c;
}

int RenderRegionConnections(Object& o, const char* memberName, int seed, int n, const nifti_image* templateImage,
                            const nifti_image* labels, std::span<const float> matrix, int& width, int& height) {
    const RegionConnectionMember& member = *FindRegionConnectionMember(memberName);
    // The dispatchers check all of this before they call; a member called another way refuses alike.
    if (!InputsFitAndColoursLoaded(o, {RegionCountProblem(n), RegionNumberProblem(seed, n),
                                       TemplateAndLabelsProblem(templateImage, labels),
                                       TableProblem(matrix, static_cast<int64_t>(seed) * n),
                                       OpacityProblem(o.OpacityCount(), GridVoxels(templateImage))}))
        return 0;

    const int nx = templateImage->nx, ny = templateImage->ny, nz = templateImage->nz;
    const int M = std::max({nx, ny, nz});
    const int W = M + 400, H = LegendStrip::PictureHeight(M, n);
    const SideCasts casts = CastsOf(member.side, nx, ny, nz);

    // The work volumes first, so nothing of the object is replaced when they cannot be had.
    RenderVolumes& volumes = o.Scratch().GlyphVolumes(nx, ny, nz);
    LegendStrip& legend = o.Scratch().RegionLegendStrip(H);
    o.nViewSize = M;
    width = W;
    height = H;
    ReplaceViewImages(o, ViewImages{W, H});

    // Only the regions the label image holds have an anchor to draw at.
    RegionPlaces places;
    places.anchors = o.FindRegionAnchors(labels, n);
    places.found.resize(static_cast<size_t>(n) + 1);
    for (int k = 1; k <= n; ++k) places.found[static_cast<size_t>(k)] = places.anchors && o.RegionAnchorFound(k);
    const std::span<const float> weights = matrix.subspan(static_cast<size_t>(seed - 1) * n, static_cast<size_t>(n));

    // The scene, then its balls and its tubes cast into the picture: a pixel the balls made opaque
    // takes no tube.
    const VoxelBox ballCubes = LayRegionConnections(volumes.View(), member, seed, weights, places);
    const int16_t* sceneLabels = volumes.Labels();
    const float* distance = volumes.Distance();
    const uint8_t* radius = volumes.Radius();
    const LayerTarget picture{o.pImage, W, H};
    // The balls' cells lie in their cubes: a wide tube that fills the grid leaves the ball pass
    // only those to visit.
    VoxelBox ballCells = casts.cells;
    for (int a = 0; a < 3; ++a) {
        ballCells.lo[a] = std::max(ballCells.lo[a], ballCubes.lo[a]);
        ballCells.hi[a] = std::min(ballCells.hi[a], ballCubes.hi[a]);
    }
    if (!ballCubes.Empty() && !ballCells.Empty())
        CastCells(sceneLabels, nx, ny, nz, ballCells, volumes.Written(), casts.scene, picture,
                  [&](const int* cell, float* colour, int* skip) {
                      o.ShadeRegionCell(radius, distance, sceneLabels, nx, ny, cell, colour, skip);
                  });
    CastCells(sceneLabels, nx, ny, nz, casts.cells, volumes.Written(), casts.scene, picture,
              [&](const int* cell, float* colour, int* skip) {
                  (o.*member.tubeShader)(radius, distance, sceneLabels, nx, ny, cell, colour, skip);
              });
    volumes.Clear();

    // The legend, seen from above from every side.
    for (int region : LegendRegions(member, seed, weights, places)) legend.LayBall(region, kPartnerBallRadius);
    legend.Cast(o, true, o.pImage, W, H, M + 30);

    // The template, tinted towards white, under the scene.
    CastTemplate(static_cast<const uint8_t*>(templateImage->data), o.pOpacityVolume, nx, ny, nz, casts.templ,
                 casts.templFirst, LayerTarget{o.pTemplateLayer, W, H}, casts.templLast);
    TintTemplate(o.pTemplateLayer, static_cast<int64_t>(W) * H, 0.53f, 0.51f, 0.52f);
    MergeSceneWithTemplate(o.pImage, o.pTemplateLayer, W, casts.columns, casts.rows, member.merge);
    return 1;
}

}  // namespace

#define REGION_CONNECTION_VIEW(Name)                                                                         \
    int QZ_3DReconstruct::Name(int seed, int n, const nifti_image* templateImage, const nifti_image* labels, \
                               std::span<const float> matrix, int& width, int& height) {                    \
        return RenderRegionConnections(*this, #Name, seed, n, templateImage, labels, matrix, width, height); \
    }

REGION_CONNECTION_VIEW(BAEConnSupViewPos)
REGION_CONNECTION_VIEW(BAEConnSupViewNeg)
REGION_CONNECTION_VIEW(BAEConnInfViewPos)
REGION_CONNECTION_VIEW(BAEConnInfViewNeg)
REGION_CONNECTION_VIEW(BAEConnHighXViewPos)
REGION_CONNECTION_VIEW(BAEConnHighXViewNeg)
REGION_CONNECTION_VIEW(BAEConnLowXViewPos)
REGION_CONNECTION_VIEW(BAEConnLowXViewNeg)
REGION_CONNECTION_VIEW(InputBAEConnSupViewPos)
REGION_CONNECTION_VIEW(InputBAEConnSupViewNeg)
REGION_CONNECTION_VIEW(InputBAEConnInfViewPos)
REGION_CONNECTION_VIEW(InputBAEConnInfViewNeg)
REGION_CONNECTION_VIEW(InputBAEConnHighXViewPos)
REGION_CONNECTION_VIEW(InputBAEConnHighXViewNeg)
REGION_CONNECTION_VIEW(InputBAEConnLowXViewPos)
REGION_CONNECTION_VIEW(InputBAEConnLowXViewNeg)

#undef REGION_CONNECTION_VIEW

int QZ_3DReconstruct::InputBAEConnTwoSeeds(int seedA, int seedB, unsigned char /*flag*/, int n,
                                           const nifti_image* templateImage, const nifti_image* labels,
                                           std::span<const float> matrixA, std::span<const float> matrixB,
                                           int& width) {
    // Seed A's view, then seed B's into the same buffers: only seed B's remains. The flag selects
    // nothing.
    if (!InputBAEConnSupViewPos(seedA, n, templateImage, labels, matrixA, width, nImageHeight)) return 0;
    return InputBAEConnSupViewPos(seedB, n, templateImage, labels, matrixB, width, nImageHeight);
}
