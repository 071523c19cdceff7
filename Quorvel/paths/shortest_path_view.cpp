// The shortest path between two regions as a flat diagram seen from above: the path's regions as
// balls at their laid-out positions (paths/path_layout.h), the steps between them as tubes with
// arrowheads, on black. All steps and balls share one set of work volumes (kept between calls);
// after each glyph only the voxels it wrote are zeroed again, and each glyph is cast over its own
// box.
#include "frame/qz_3dreconstruct.h"

#include "core/arrowheads.h"
#include "core/rasterise.h"
#include "core/ray_casting.h"
#include "core/render_volumes.h"
#include "frame/render_checks.h"
#include "paths/path_layout.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Region ball labels reach 3 n + 2, which must fit the int16 label volume.
constexpr int kMostPathRegions = (32767 - 2) / 3;

// A glyph's box: `margin` around the two points, clamped to the W x H x D grid.
VoxelBox GlyphBox(const BACOORdPAR& a, const BACOORdPAR& b, int margin, int W, int H, int D) {
    VoxelBox box;
    const int lo[3] = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    const int hi[3] = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    const int size[3] = {W, H, D};
    for (int axis = 0; axis < 3; ++axis) {
        box.lo[axis] = std::max(0, lo[axis] - margin);
        box.hi[axis] = std::min(size[axis] - 1, hi[axis] + margin);
    }
    return box;
}

// The cells the casts visit for a glyph box: pixel rows and columns up to the box's high end - 2,
// cells from its high z - 2 down to its low z.
VoxelBox CastCellsOf(VoxelBox box) {
    for (int axis = 0; axis < 3; ++axis) box.hi[axis] -= 2;
    return box;
}

IntPoint3 PointOf(const BACOORdPAR& p) { return IntPoint3{p.x, p.y, p.z}; }

float Blend(float p, float e) { return static_cast<float>((p * p + e * e) / (p + e + 0.00001)); }

}  // namespace

int QZ_3DReconstruct::ShortestPath3D(int firstRegion, int lastRegion, int n, const nifti_image* labels,
                                     std::span<const int> path, std::span<const float> table, BACOORdPAR** nodes,
                                     int& width, int& height) {
    if (!RenderShortestPath(firstRegion, lastRegion, n, labels, path, table, nodes, width, height)) return 0;
    return BuildDIB(pImage, width, height);
}

int QZ_3DReconstruct::RenderShortestPath(int /*firstRegion*/, int /*lastRegion*/, int n, const nifti_image* labels,
                                         std::span<const int> path, std::span<const float> table, BACOORdPAR** nodes,
                                         int& width, int& height) {
    // Everything the picture reads is checked first, so a refused call changes nothing.
    auto refuse = [&](const std::string& text) {
        ShowMessage(text);
        return 0;
    };
    if (std::string problem = LabelImageProblem(labels); !problem.empty()) return refuse(problem);
    if (n < 1 || n > kMostPathRegions)
        return refuse("The region count " + std::to_string(n) + " of the shortest path lies outside 1 to " +
                      std::to_string(kMostPathRegions) + ".");
    const int64_t stride = static_cast<int64_t>(n) + 2;
    if (std::string problem = TableProblem(table, n * stride); !problem.empty()) return refuse(problem);
    for (size_t i = 0; i < path.size(); ++i)
        if (path[i] < 0 || path[i] >= n)
            return refuse("Entry " + std::to_string(i + 1) + " of the shortest path names region index " +
                          std::to_string(path[i]) + ", outside 0 to " + std::to_string(n - 1) + ".");
    // Tube and ball radii grow with the values' size: values outside -1..1 (not normalised) would
    // make glyphs larger than the picture.
    auto valueFits = [&](int64_t index) { return std::fabs(table[static_cast<size_t>(index)]) <= 1.0f; };
    for (size_t i = 0; i + 1 < path.size(); ++i)
        if (!valueFits(path[i] * stride + path[i + 1]))
            return refuse("The connection from region index " + std::to_string(path[i]) + " to " +
                          std::to_string(path[i + 1]) + " lies outside -1 to 1.");
    for (int k : path)
        if (!valueFits(k * stride + n))
            return refuse("The activation of region index " + std::to_string(k) + " lies outside -1 to 1.");
    const int W = labels->nx + 100, H = labels->ny + 100, D = labels->nz;
    if (W > 32767 || H > 32767)
        return refuse("The label image is too large for the shortest-path picture.");

    // One set of work volumes for every glyph, had before anything of the object is replaced.
    RenderVolumes& volumes = Scratch().GlyphVolumes(W, H, D);

    BACOORdPAR* anchors = ReplaceRegionAnchors(n);
    FindLastRegionVoxels(labels, n, anchors);
    LayOutPathRegions(path, anchors, labels->nx, labels->ny, W, H);
    width = W;
    height = H;
    if (nodes) *nodes = anchors;
    ReplaceImage(pImage, W, H);
    ReplaceImage(pEdgeLayer, W, H);

    for (size_t i = 0; i + 1 < path.size(); ++i) {
        RenderPathEdge(volumes, anchors, W, H, D, path[i], path[i + 1], n, table);
        volumes.Clear();
    }
    for (int k : path) {
        RenderPathNode(volumes, anchors, W, H, D, k, n, table);
        volumes.Clear();
    }

    // Where no ball shows, the tubes: the blend of the black ball layer and the tube layer.
    RGBACOLOR* image = pImage;
    const RGBACOLOR* edges = pEdgeLayer;
    ParallelFor(static_cast<int64_t>(W) * H, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            RGBACOLOR& p = image[i];
            if (!(p.r < 0.005f && p.g < 0.005f && p.b < 0.005f)) continue;
            const RGBACOLOR& e = edges[i];
            p = RGBACOLOR{Blend(p.r, e.r), Blend(p.g, e.g), Blend(p.b, e.b), Blend(p.a, e.a)};
        }
    });
    return 1;
}

void QZ_3DReconstruct::RenderPathEdge(RenderVolumes& volumes, const BACOORdPAR* anchors, int W, int H, int D,
                                      int from, int to, int n, std::span<const float> table) {
    const float w = table[static_cast<size_t>((static_cast<int64_t>(n) + 2) * from + to)];
    if (w == 0.0f) return;  // a step without a connection shows nothing
    const int r = static_cast<int>(std::fabs(w) * 10 + 2);
    const BACOORdPAR& a = anchors[from];
    const BACOORdPAR& b = anchors[to];
    const VolumeView view = volumes.View();
    DrawTube(view, PointOf(a), PointOf(b), r);

    // The arrowhead: its base at the first and its tip at the last sample of the window from 65 %
    // of the step to 4 voxels beyond, so the head points on toward region b. A window with fewer
    // than two samples (regions less than about 3 voxels apart, inside each other's balls) has no
    // tip of its own and draws no head.
    const std::vector<TubeSample> samples = TubeSamples(PointOf(a), PointOf(b));
    const int dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
    POINT3F base, tip;
    if (ArrowHeadEnds(samples, length, 0.65, base, tip)) ::DrawArrowHeadXY(view, r, base, tip);

    const VoxelBox cells = CastCellsOf(GlyphBox(a, b, r + 22, W, H, D));
    const int16_t* labels = volumes.Labels();
    const float* distance = volumes.Distance();
    const uint8_t* radius = volumes.Radius();
    const bool positive = w > 0.0f;
    CastCells(labels, W, H, D, cells, volumes.Written(), SuperiorView(), LayerTarget{pEdgeLayer, W, H},
              [&](const int* cell, float* colour, int* skip) {
                  if (positive)
                      ShadePositiveCell(radius, distance, labels, W, H, cell, colour, skip);
                  else
                      ShadeNegativeCell(radius, distance, labels, W, H, cell, colour, skip);
              });
}

void QZ_3DReconstruct::RenderPathNode(RenderVolumes& volumes, const BACOORdPAR* anchors, int W, int H, int D, int k,
                                      int n, std::span<const float> table) {
    const float v = table[static_cast<size_t>((static_cast<int64_t>(n) + 2) * k + n)];
    if (v == 0.0f) return;  // an inactive region shows no ball
    const int r = static_cast<int>(std::fabs(v) * 15 + 4);
    const BACOORdPAR& c = anchors[k];
    DrawRegionBall(volumes.View(), PointOf(c), r, k + 1);

    const VoxelBox cells = CastCellsOf(GlyphBox(c, c, r + 10, W, H, D));
    const int16_t* labels = volumes.Labels();
    const float* distance = volumes.Distance();
    const uint8_t* radius = volumes.Radius();
    const bool positive = v > 0.0f;
    CastCells(labels, W, H, D, cells, volumes.Written(), SuperiorView(), LayerTarget{pImage, W, H},
              [&](const int* cell, float* colour, int* skip) {
                  if (positive)
                      ShadePathPositiveCell(radius, distance, labels, W, H, cell, colour, skip);
                  else
                      ShadePathNegativeCell(radius, distance, labels, W, H, cell, colour, skip);
              });
}
