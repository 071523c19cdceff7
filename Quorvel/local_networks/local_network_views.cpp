// Local networks: n nodes of a network read per Brodmann area, drawn as balls on a fixed grid seen
// from above, with a one-voxel line for each connection painted over the balls.
#include "core/label_scene.h"
#include "local_networks/local_network_layout.h"

#include "core/glyph_pixels.h"
#include "core/ray_casting.h"
#include "frame/qz_3dreconstruct.h"
#include "frame/render_checks.h"
#include "velmoran_common/parallel_for.h"

#include <cmath>
#include <cstdint>
#include <vector>

int LocalNetworkVolumeSide(int n) {
    return static_cast<int>((std::pow(static_cast<double>(n), 1.0 / 3.0) + 3.0) * 40.0);
}

int LocalNetworkImageSide(int n) { return static_cast<int>(LocalNetworkVolumeSide(n) * 1.8); }

std::vector<IntPoint3> LocalNetworkGrid(int volumeSide, int wanted) {
    std::vector<IntPoint3> grid;
    if (wanted <= 0) return grid;
    grid.reserve(static_cast<size_t>(wanted));
    for (int r = 0, z = 20; z < volumeSide; ++r, z += 40)
        for (int y = 20; y < volumeSide; y += 40)
            for (int x = 20 + 20 * r; x < volumeSide; x += 40 + 20 * r) {
                grid.push_back({x, y, z});
                if (static_cast<int>(grid.size()) == wanted) return grid;
            }
    return grid;
}

namespace {

constexpr int kNodeBallRadius = 8;
constexpr RGBACOLOR kTypedColours[4] = {
    {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f, 1.0f}};
constexpr RGBACOLOR kTypedBackground{0.914f, 0.875f, 0.886f, 1.0f};

int RenderLocalNetwork(QZ_3DReconstruct& object, std::span<const float> matrix, int n, bool typed, int& side) {
    std::string problem = n < 0 ? "The node count " + std::to_string(n) + " is negative." : std::string();
    if (problem.empty()) problem = TableProblem(matrix, static_cast<int64_t>(n) * n);
    if (!problem.empty()) {
        object.ShowMessage(problem);
        return 0;
    }
    const int d = LocalNetworkVolumeSide(n);
    const int s = LocalNetworkImageSide(n);
    // The nodes beyond the grid (for most n from 390 on) have no place: they and their
    // connections are left out.
    const std::vector<IntPoint3> grid = LocalNetworkGrid(d, n + 1);
    const int placed = std::max(static_cast<int>(grid.size()) - 1, 0);

    // The cube of side D - 1 the views address.
    const int cube = d - 1;
    LabelScene& scene = object.Scratch().AtlasWorkScene(RenderScratch::WorkScene::LocalNetwork);
    if (!scene.Prepare(cube, cube, cube)) {
        object.ShowMessage("There is not enough memory for the local network of " + std::to_string(n) + " nodes.");
        return 0;
    }
    const VolumeView view = scene.View();
    for (int i = 0; i < placed; ++i)
        for (int j = 0; j < placed; ++j) {
            const float value = matrix[static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j)];
            if (!(value > 0.0f)) continue;
            int16_t label = kLine;
            if (typed) {
                label = 0;
                for (int v = 1; v <= 4; ++v)
                    if (value == static_cast<float>(v)) label = static_cast<int16_t>(kLine + v);
                if (label == 0) continue;
            }
            DrawLine(view, grid[static_cast<size_t>(i + 1)], grid[static_cast<size_t>(j + 1)], label);
        }
    for (int i = 0; i < placed; ++i) DrawFixedBall(view, grid[static_cast<size_t>(i + 1)], kNodeBallRadius);

    side = s;
    QZ_3DReconstruct::ReplaceImage(object.pImage, s, s);
    QZ_3DReconstruct::ReplaceImage(object.pTemplateLayer, s, s);
    const int16_t* volume = scene.Labels();
    const RayView fromAbove = SuperiorView();
    const VoxelBox cells = VoxelBox::Whole(cube - 1, cube - 1, cube - 1);
    const LayerTarget picture{object.pImage, s, s};
    auto classify = [&](const int* cell, float* colour, int* skip) {
        object.ClassifyCellFixed(volume, cube, cube, cell, colour, skip);
    };
    // Which pixels a ball's inside or surface reached: the cube around a ball is shaded with the
    // faint outer colour, which leaves its pixels nearly black but not black, and on the typed
    // view's light background that would draw every ball on a dark square.
    GlyphPixels ballPixels;
    if (typed) {
        ballPixels.Reset(s, s);
        CastCells(volume, cube, cube, cube, cells, scene.Written(), fromAbove, picture,
                  ballPixels.Marking(fromAbove, GlyphFamily::Fixed, volume, cube, cube, classify));
    } else {
        CastCells(volume, cube, cube, cube, cells, scene.Written(), fromAbove, picture, classify);
    }
    // Lines over the balls: the first line voxel from z = 0 up decides a pixel's colour.
    const int16_t lowest = static_cast<int16_t>(typed ? kLine + 1 : kLine);
    const int16_t highest = static_cast<int16_t>(typed ? kLine + 4 : kLine);
    const std::vector<int16_t> paint = FirstLabelPerPixel(scene, fromAbove, LineScan{2, true}, lowest, highest, s, s);
    const int corner = cube - 1;  // the pixels 0..D - 3 the rays visit
    RGBACOLOR* image = object.pImage;
    ParallelFor(corner, [&](int64_t begin, int64_t end) {
        for (int64_t y = begin; y < end; ++y)
            for (int x = 0; x < corner; ++x) {
                RGBACOLOR& pixel = image[y * s + x];
                const int16_t label = paint[static_cast<size_t>(y * s + x)];
                if (!typed) {
                    if (label != 0) pixel = RGBACOLOR{1.0f, 0.0f, 0.0f, 1.0f};
                    continue;
                }
                pixel.a = 1.0f;
                if (label != 0)
                    pixel = kTypedColours[label - kLine - 1];
                else if (!ballPixels.Marked(y * s + x))
                    pixel = kTypedBackground;  // neither a ball nor a line: the light background
            }
    });
    return 1;
}

}  // namespace

int QZ_3DReconstruct::LocalNetSupView(std::span<const float> matrix, int n, int& side) {
    return RenderLocalNetwork(*this, matrix, n, false, side);
}

int QZ_3DReconstruct::MixedLocalSuperiorViewRayCasting(std::span<const float> matrix, int n, int& side) {
    return RenderLocalNetwork(*this, matrix, n, true, side);
}
