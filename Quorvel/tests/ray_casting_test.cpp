#include "core/arrowheads.h"
#include "core/ray_casting.h"
#include "core/rasterise.h"
#include "frame/qz_3dreconstruct.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

namespace {

// The cast as defined, with nothing skipped: every pixel, every cell of its ray from nz - 2 down to 0,
// every cell handed to the classifier, one thread.
template <class Classify>
void ReferenceSuperiorCast(const RenderVolumes& v, std::vector<RGBACOLOR>& layer, int width, Classify&& classify) {
    for (int y = 0; y <= v.Ny() - 2; ++y)
        for (int x = 0; x <= v.Nx() - 2; ++x) {
            RGBACOLOR& p = layer[static_cast<size_t>(y * width + x)];
            for (int z = v.Nz() - 2; z >= 0; --z) {
                int cell[3] = {x, y, z}, skip = 0;
                float colour[4];
                classify(cell, colour, &skip);
                if (skip) continue;
                if (p.a >= 1.0f) break;
                const float before = p.a, a = (1.0f - before) * colour[3], after = before + a;
                p.a = after;
                p.r = static_cast<float>((p.r * before + colour[0] * a) / (after + 0.0001));
                p.g = static_cast<float>((p.g * before + colour[1] * a) / (after + 0.0001));
                p.b = static_cast<float>((p.b * before + colour[2] * a) / (after + 0.0001));
            }
        }
}

// The cast as defined in any view: every pixel, every cell of its ray from the viewer's side, every
// cell handed to the classifier, one thread.
template <class Classify>
void ReferenceCast(const RenderVolumes& v, const RayView& view, std::vector<RGBACOLOR>& layer, int width, int height,
                   Classify&& classify) {
    const int dims[3] = {v.Nx(), v.Ny(), v.Nz()};
    const int cellsAlong = dims[view.alongAxis] - 1;
    for (int cv = 0; cv <= dims[view.vAxis] - 2; ++cv)
        for (int cu = 0; cu <= dims[view.uAxis] - 2; ++cu) {
            const int px = view.uOrigin + view.uStep * cu, py = view.vOrigin + view.vStep * cv;
            if (px < 0 || px >= width || py < 0 || py >= height) continue;
            RGBACOLOR& p = layer[static_cast<size_t>(py * width + px)];
            for (int n = 0; n < cellsAlong; ++n) {
                int cell[3];
                cell[view.uAxis] = cu, cell[view.vAxis] = cv;
                cell[view.alongAxis] = view.fromHigh ? cellsAlong - 1 - n : n;
                int skip = 0;
                float colour[4];
                classify(cell, colour, &skip);
                if (skip) continue;
                if (p.a >= 1.0f) break;
                const float before = p.a, a = (1.0f - before) * colour[3], after = before + a;
                p.a = after;
                p.r = static_cast<float>((p.r * before + colour[0] * a) / (after + 0.0001));
                p.g = static_cast<float>((p.g * before + colour[1] * a) / (after + 0.0001));
                p.b = static_cast<float>((p.b * before + colour[2] * a) / (after + 0.0001));
            }
        }
}

bool SamePixels(const std::vector<RGBACOLOR>& a, const std::vector<RGBACOLOR>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b || a[i].a != b[i].a) return false;
    return true;
}

}  // namespace

TEST(RayCasting, CompositingStepByHand) {
    RGBACOLOR p;
    const float sample[4] = {1.0f, 0.5f, 0.0f, 0.5f};
    CompositeSample(p, sample);
    // a = 0.5, alpha 0.5, red = 0.5 / 0.5001.
    EXPECT_FLOAT_EQ(p.a, 0.5f);
    EXPECT_FLOAT_EQ(p.r, static_cast<float>(0.5 / 0.5001));
    CompositeSample(p, sample);
    // A = 0.5: a = 0.25, alpha 0.75, red = (0.99980 * 0.5 + 0.25) / 0.7501.
    EXPECT_FLOAT_EQ(p.a, 0.75f);
    EXPECT_FLOAT_EQ(p.r, static_cast<float>((static_cast<float>(0.5 / 0.5001) * 0.5f + 0.25f) / 0.7501));
}

TEST(RayCasting, CellCastOfBallsAndTubesEqualsTheFullSingleThreadedCast) {
    QZ_3DReconstruct object;
    RenderVolumes v(48, 40, 36);
    DrawTube(v.View(), {5, 6, 20}, {40, 30, 12}, 3);
    DrawTube(v.View(), {40, 5, 5}, {8, 33, 30}, 2);
    const int width = 60, height = 45;
    std::vector<RGBACOLOR> fast(static_cast<size_t>(width * height)), reference(fast.size());
    auto shade = [&](const int* cell, float* colour, int* skip) {
        object.ShadePositiveCell(v.Radius(), v.Distance(), v.Labels(), v.Nx(), v.Ny(), cell, colour, skip);
    };
    CastCells(v.Labels(), v.Nx(), v.Ny(), v.Nz(), VoxelBox::Whole(v.Nx() - 1, v.Ny() - 1, v.Nz() - 1), v.Written(),
              SuperiorView(), LayerTarget{fast.data(), width, height}, shade);
    ReferenceSuperiorCast(v, reference, width, shade);
    EXPECT_TRUE(SamePixels(fast, reference));
    int coloured = 0;
    for (const RGBACOLOR& p : fast) coloured += p.r > 0.0f;
    EXPECT_GT(coloured, 100);

    // A later glyph composited onto the same layer: again identical to the full cast.
    v.Clear();
    DrawFixedBall(v.View(), {20, 20, 18}, 6);
    auto fixed = [&](const int* cell, float* colour, int* skip) {
        object.ClassifyCellFixed(v.Labels(), v.Nx(), v.Ny(), cell, colour, skip);
    };
    CastCells(v.Labels(), v.Nx(), v.Ny(), v.Nz(), VoxelBox::Whole(v.Nx() - 1, v.Ny() - 1, v.Nz() - 1), v.Written(),
              SuperiorView(), LayerTarget{fast.data(), width, height}, fixed);
    ReferenceSuperiorCast(v, reference, width, fixed);
    EXPECT_TRUE(SamePixels(fast, reference));
}

TEST(RayCasting, SaturatedPixelIsNotChangedByLaterGlyphs) {
    QZ_3DReconstruct object;
    object.pRegionColors = new REGIONCOLORPAR[kRegionColorCount]();
    object.pRegionColors[2].fInnColor = RGBACOLOR{0.5f, 0.2f, 0.1f, 0.3f};
    RenderVolumes v(20, 20, 20);
    DrawRegionBall(v.View(), {10, 10, 10}, 5, 2);
    std::vector<RGBACOLOR> layer(400);
    auto shade = [&](const int* cell, float* colour, int* skip) {
        object.ShadeRegionCell(v.Radius(), v.Distance(), v.Labels(), 20, 20, cell, colour, skip);
    };
    const VoxelBox all = VoxelBox::Whole(19, 19, 19);
    CastCells(v.Labels(), 20, 20, 20, all, v.Written(), SuperiorView(), LayerTarget{layer.data(), 20, 20}, shade);
    const RGBACOLOR centre = layer[10 * 20 + 10];
    EXPECT_GE(centre.a, 1.0f);  // the ball's inside has opacity above 1: saturated at the first inner cell
    v.Clear();
    object.pRegionColors[3].fInnColor = RGBACOLOR{0.0f, 0.9f, 0.0f, 0.3f};
    DrawRegionBall(v.View(), {10, 10, 4}, 3, 3);
    CastCells(v.Labels(), 20, 20, 20, all, v.Written(), SuperiorView(), LayerTarget{layer.data(), 20, 20}, shade);
    EXPECT_EQ(layer[10 * 20 + 10].g, centre.g);
    EXPECT_EQ(layer[10 * 20 + 10].r, centre.r);
}

TEST(RayCasting, CellBoxAndViewDirectionLimitTheCast) {
    QZ_3DReconstruct object;
    RenderVolumes v(16, 16, 16);
    DrawFixedBall(v.View(), {8, 8, 8}, 4);
    auto fixed = [&](const int* cell, float* colour, int* skip) {
        object.ClassifyCellFixed(v.Labels(), 16, 16, cell, colour, skip);
    };
    std::vector<RGBACOLOR> above(256), below(256), side(256);
    const VoxelBox all = VoxelBox::Whole(15, 15, 15);
    CastCells(v.Labels(), 16, 16, 16, all, v.Written(), SuperiorView(), LayerTarget{above.data(), 16, 16}, fixed);
    CastCells(v.Labels(), 16, 16, 16, all, v.Written(), InferiorView(), LayerTarget{below.data(), 16, 16}, fixed);
    // The ball is symmetric in z about 8 but its cells (origins 4..11) are not, so the two casts
    // differ only through the order of the same colours; both cover the same pixels.
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(above[i].a > 0.0f, below[i].a > 0.0f) << i;
    // Side view mirrored in y: pixel u = 15 - y, v = z.
    CastCells(v.Labels(), 16, 16, 16, all, v.Written(), LowXView(15, -1), LayerTarget{side.data(), 16, 16}, fixed);
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y)
            EXPECT_EQ(side[static_cast<size_t>(z * 16 + (15 - y))].a > 0.0f, above[static_cast<size_t>(z * 16 + y)].a > 0.0f);
    // A box that holds no cell of the ball leaves the layer untouched.
    std::vector<RGBACOLOR> boxed(256);
    VoxelBox corner = VoxelBox::Whole(3, 3, 3);
    CastCells(v.Labels(), 16, 16, 16, corner, v.Written(), SuperiorView(), LayerTarget{boxed.data(), 16, 16}, fixed);
    for (const RGBACOLOR& p : boxed) EXPECT_EQ(p.a, 0.0f);
}

TEST(RayCasting, TemplatePassByHand) {
    // One column of 3 voxels seen from above: top voxel (z = 2) opacity 0.5 grey 255, then (z = 1)
    // opacity 1 grey 0, then (z = 0) opacity 1 grey 255, never reached.
    const uint8_t templ[3] = {255, 0, 255};
    const float opacity[3] = {1.0f, 1.0f, 0.5f};  // z = 0, 1, 2
    RGBACOLOR layer;
    CastTemplate(templ, opacity, 1, 1, 3, SuperiorView(), 0, LayerTarget{&layer, 1, 1});
    // z = 2: a = 0.5, alpha 0.5, channel (0 + 1 * 0.5) / 0.5001.
    const float r1 = static_cast<float>(1.0 * 0.5 / 0.5001);
    // z = 1: a = 1 * 0.5, alpha 1, grey 0: (r1 * 0.5 + 0) / 1.0001.
    const float r2 = static_cast<float>(r1 * 0.5f / 1.0001);
    EXPECT_FLOAT_EQ(layer.a, 1.0f);
    EXPECT_FLOAT_EQ(layer.r, r2);
    EXPECT_FLOAT_EQ(layer.b, r2);
    // Starting one voxel in (top slice nz - 2) skips the first voxel.
    RGBACOLOR inner;
    CastTemplate(templ, opacity, 1, 1, 3, SuperiorView(), 1, LayerTarget{&inner, 1, 1});
    EXPECT_FLOAT_EQ(inner.a, 1.0f);
    EXPECT_FLOAT_EQ(inner.r, 0.0f);
    // Ending at the first voxel (far bound 0) keeps only the top voxel's half opacity.
    RGBACOLOR top;
    CastTemplate(templ, opacity, 1, 1, 3, SuperiorView(), 0, LayerTarget{&top, 1, 1}, 0);
    EXPECT_FLOAT_EQ(top.a, 0.5f);
    EXPECT_FLOAT_EQ(top.r, r1);
    // From below, the bottom voxel (opacity 1, grey 255) alone decides.
    RGBACOLOR bottom;
    CastTemplate(templ, opacity, 1, 1, 3, InferiorView(), 0, LayerTarget{&bottom, 1, 1}, 1);
    EXPECT_FLOAT_EQ(bottom.a, 1.0f);
    EXPECT_FLOAT_EQ(bottom.r, static_cast<float>(1.0 / 1.0001));
}

TEST(RayCasting, TemplatePassBlendsEachChannelOfAColouredPixel) {
    // A pixel already half covered in colour (0.2, 0.4, 0.6) takes one voxel of opacity 0.5 and grey
    // 255: a = 0.5 * (1 - 0.5) = 0.25, alpha 0.75, each channel (c * 0.5 + 1 * 0.25) / 0.7501. A grey
    // pixel's three channels come out of one division; a coloured one's each keep their own.
    const uint8_t templ[1] = {255};
    const float opacity[1] = {0.5f};
    RGBACOLOR layer;
    layer.r = 0.2f, layer.g = 0.4f, layer.b = 0.6f, layer.a = 0.5f;
    CastTemplate(templ, opacity, 1, 1, 1, SuperiorView(), 0, LayerTarget{&layer, 1, 1});
    EXPECT_FLOAT_EQ(layer.a, 0.75f);
    EXPECT_FLOAT_EQ(layer.r, static_cast<float>((0.2 * 0.5 + 0.25) / 0.7501));
    EXPECT_FLOAT_EQ(layer.g, static_cast<float>((0.4 * 0.5 + 0.25) / 0.7501));
    EXPECT_FLOAT_EQ(layer.b, static_cast<float>((0.6 * 0.5 + 0.25) / 0.7501));
}

TEST(RayCasting, TransparentColumnLeavesTheTemplatePixelBlack) {
    const uint8_t templ[4] = {200, 200, 200, 200};
    const float opacity[4] = {0, 0, 0, 0};
    RGBACOLOR layer[2];
    CastTemplate(templ, opacity, 2, 1, 2, SuperiorView(), 0, LayerTarget{layer, 2, 1});
    for (const RGBACOLOR& p : layer) {
        EXPECT_EQ(p.r, 0.0f);
        EXPECT_EQ(p.a, 0.0f);
    }
}

TEST(RayCasting, Merges) {
    // Blend of a black pixel with an accumulation pixel: E^2 / (E + 0.00001).
    RGBACOLOR image[3] = {{0, 0, 0, 0}, {0.2f, 0.1f, 0.1f, 0.5f}, {0.05f, 0.05f, 0.3f, 1.0f}};
    const RGBACOLOR accum[3] = {{0.2f, 0.1f, 0.1f, 0.5f}, {0.3f, 0.0f, 0.0f, 0.2f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    ThresholdOrBlendMerge(image, accum, 3, 0.25f, 0.45f, 0.55f);
    EXPECT_FLOAT_EQ(image[0].r, static_cast<float>(0.04 / 0.20001));
    EXPECT_FLOAT_EQ(image[0].g, static_cast<float>(0.01 / 0.10001));
    EXPECT_FLOAT_EQ(image[1].r, 0.3f);  // red reaches 0.25: the pixel takes the accumulation
    EXPECT_FLOAT_EQ(image[1].a, 0.2f);
    EXPECT_FLOAT_EQ(image[2].b, static_cast<float>(0.09 / 0.30001));

    RGBACOLOR templ[2] = {{0.2f, 0.0f, 0.1f, 0.7f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    TintTemplate(templ, 2, 0.53f, 0.51f, 0.52f);
    EXPECT_FLOAT_EQ(templ[0].r, 0.73f);
    EXPECT_FLOAT_EQ(templ[0].g, 0.0f);  // only channels above 0 are tinted
    EXPECT_FLOAT_EQ(templ[0].b, 0.62f);
    EXPECT_FLOAT_EQ(templ[1].r, 0.0f);

    RGBACOLOR picture[2] = {{0.05f, 0.09f, 0.9f, 1.0f}, {0.05f, 0.2f, 0.0f, 1.0f}};
    RGBACOLOR blueKept[2] = {picture[0], {0.05f, 0.09f, 0.05f, 1.0f}};
    DarkPixelMerge(picture, templ, 2, 0.1f);
    EXPECT_FLOAT_EQ(picture[0].r, 0.73f);  // red and green below 0.1: takes the template pixel
    EXPECT_FLOAT_EQ(picture[1].g, 0.2f);
    // With blue in the test too, a blue pixel stays; one dark in all three takes the template.
    DarkPixelMergeRGB(blueKept, templ, 2, 0.1f);
    EXPECT_FLOAT_EQ(blueKept[0].b, 0.9f);
    EXPECT_FLOAT_EQ(blueKept[1].r, 0.0f);
    EXPECT_FLOAT_EQ(blueKept[1].a, 0.0f);
    TemplateSum(picture, templ, 2);
    EXPECT_FLOAT_EQ(picture[1].r, 0.05f);
    EXPECT_FLOAT_EQ(picture[0].r, 1.46f);

    const RGBACOLOR layer[2] = {{0.0f, 0.0f, 0.0f, 0.9f}, {0.0f, 0.0f, 0.01f, 0.1f}};
    RGBACOLOR gathered[2] = {{0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    AccumulateLayer(layer, gathered, 2);
    EXPECT_FLOAT_EQ(gathered[0].r, 0.5f);  // black pixel (opacity alone) is not copied
    EXPECT_FLOAT_EQ(gathered[1].b, 0.01f);
    EXPECT_FLOAT_EQ(gathered[1].a, 0.1f);
}

TEST(RayCasting, TemplatePassEqualsTheRayByRayDefinitionInEveryView) {
    // Random template and opacities with transparent stretches, cast from above, below and both sides.
    const int nx = 11, ny = 9, nz = 13;
    std::vector<uint8_t> templ(nx * ny * nz);
    std::vector<float> opacity(templ.size());
    uint32_t state = 12345;
    for (size_t i = 0; i < templ.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        templ[i] = static_cast<uint8_t>(state >> 24);
        opacity[i] = (state >> 8) % 3 == 0 ? 0.0f : static_cast<float>((state >> 12) % 100) / 400.0f;
    }
    const RayView views[] = {SuperiorView(), InferiorView(1, 2), LowXView(ny - 1, -1), HighXView()};
    for (const RayView& view : views) {
        const int dims[3] = {nx, ny, nz};
        const int width = 16, height = 16;
        std::vector<RGBACOLOR> fast(width * height), reference(width * height);
        CastTemplate(templ.data(), opacity.data(), nx, ny, nz, view, 1, LayerTarget{fast.data(), width, height});
        int voxel[3];
        for (int v = 0; v < dims[view.vAxis]; ++v)
            for (int u = 0; u < dims[view.uAxis]; ++u) {
                RGBACOLOR& p = reference[static_cast<size_t>((view.vOrigin + view.vStep * v) * width + view.uOrigin +
                                                             view.uStep * u)];
                voxel[view.vAxis] = v, voxel[view.uAxis] = u;
                const int length = dims[view.alongAxis];
                for (int n = 1; n < length; ++n) {
                    voxel[view.alongAxis] = view.fromHigh ? length - 1 - n : n;
                    const size_t i = static_cast<size_t>(voxel[0] + nx * (voxel[1] + ny * voxel[2]));
                    const float before = p.a;
                    if (before >= 1.0f) break;
                    const float a = opacity[i] * (1.0f - before);
                    const float after = before + a;
                    const double g = templ[i] / 255.0;
                    p.a = after;
                    p.r = static_cast<float>((p.r * before + g * a) / (after + 0.0001));
                    p.g = p.b = p.r;
                }
            }
        EXPECT_TRUE(SamePixels(fast, reference)) << view.alongAxis << view.fromHigh;
    }
}

TEST(RayCasting, WrittenRunsHandByHand) {
    WrittenVoxels written;
    written.Reset(3, 3);
    EXPECT_TRUE(written.CellRun(0, 0).Empty());
    for (auto [x, y, z] : {std::tuple{2, 0, 0}, {6, 0, 0}, {9, 1, 0}, {3, 1, 0}, {1, 0, 1}, {5, 0, 1}, {4, 1, 1},
                           {7, 1, 1}, {4, 1, 1}})
        written.Add(x, y, z);
    EXPECT_EQ(written.Row(1, 0).lo, 3);
    EXPECT_EQ(written.Row(1, 0).hi, 9);
    // Cell origins of row (0, 0) need x and x + 1 in all four rows 2..6, 3..9, 1..5, 4..7: only x = 4.
    const XRun cells = written.CellRun(0, 0);
    EXPECT_EQ(cells.lo, 4);
    EXPECT_EQ(cells.hi, 4);
    // Row (1, 1) has written voxels, but row (2, 1) above it has none: no cell of row (1, 0) qualifies.
    EXPECT_TRUE(written.CellRun(1, 0).Empty());
    EXPECT_EQ(written.Box().lo[0], 1);
    EXPECT_EQ(written.Box().hi[0], 9);
    EXPECT_EQ(written.Box().hi[2], 1);
    // One voxel away from the origin: the box is that voxel alone.
    WrittenVoxels single;
    single.Reset(5, 5);
    single.Add(7, 3, 4);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(single.Box().lo[axis], axis == 0 ? 7 : axis == 1 ? 3 : 4);
        EXPECT_EQ(single.Box().hi[axis], single.Box().lo[axis]);
    }
}

TEST(RayCasting, CellCastInWrittenRunsEqualsTheDefinitionInEveryViewAcrossClears) {
    // Glyph groups cast one after another onto one layer, the work volumes cleared in between, as a
    // network view does: tubes with arrowheads whose barbs leave the tubes' box, region balls cut off
    // at the border, and a fixed ball big enough for the cast to run on several threads. Each group
    // is also drawn into fresh volumes and cast by the definition; layers and volumes must agree bit
    // for bit.
    const int nx = 48, ny = 44, nz = 40;
    QZ_3DReconstruct object;
    object.pRegionColors = new REGIONCOLORPAR[kRegionColorCount]();
    object.pRegionColors[4] = REGIONCOLORPAR{{0.1f, 0.0f, 0.0f, 0.01f}, {0.2f, 0.6f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.0f, 0.02f}};
    object.pRegionColors[9] = REGIONCOLORPAR{{0.0f, 0.0f, 0.1f, 0.01f}, {0.1f, 0.2f, 0.6f, 0.05f}, {0.0f, 0.1f, 0.1f, 0.02f}};
    using Shader = std::function<void(const RenderVolumes&, const int*, float*, int*)>;
    const Shader tubes = [&](const RenderVolumes& v, const int* cell, float* colour, int* skip) {
        object.ShadePositiveCell(v.Radius(), v.Distance(), v.Labels(), v.Nx(), v.Ny(), cell, colour, skip);
    };
    const Shader regions = [&](const RenderVolumes& v, const int* cell, float* colour, int* skip) {
        object.ShadeRegionCell(v.Radius(), v.Distance(), v.Labels(), v.Nx(), v.Ny(), cell, colour, skip);
    };
    const Shader fixed = [&](const RenderVolumes& v, const int* cell, float* colour, int* skip) {
        object.ClassifyCellFixed(v.Labels(), v.Nx(), v.Ny(), cell, colour, skip);
    };
    struct Group {
        std::function<void(const VolumeView&)> draw;
        Shader shade;
    };
    const std::vector<Group> groups = {
        {[](const VolumeView& v) {
             DrawTube(v, {4, 6, 30}, {42, 38, 8}, 2);
             DrawArrowHeadXY(v, 2, {20, 20, 20}, {30, 28, 17});
             DrawTube(v, {40, 5, 6}, {6, 40, 34}, 3);
             DrawArrowHeadYZ(v, 3, {23, 22, 20}, {15, 31, 27});
         },
         tubes},
        {[](const VolumeView& v) {
             DrawRegionBall(v, {3, 40, 20}, 7, 4, true);
             DrawRegionBall(v, {30, 12, 25}, 5, 9);
         },
         regions},
        {[](const VolumeView& v) { DrawFixedBall(v, {24, 22, 20}, 18); }, fixed},
        {[](const VolumeView& v) { DrawTube(v, {10, 30, 2}, {40, 12, 37}, 4); }, tubes},
    };
    const int width = 64, height = 64;
    const RayView views[] = {SuperiorView(),
                             InferiorView(3, 2),
                             LowXView(ny - 1, -1),
                             HighXView(5, 1, 7),
                             RayView{1, true, 2, 0, 1, 0, 0, 1},   // along y; x picks the layer row
                             RayView{1, false, 0, 2, 1, 2, 60, -1}};  // along y; x across the row
    for (const RayView& view : views) {
        SCOPED_TRACE(testing::Message() << "along " << view.alongAxis << " u " << view.uAxis << " v " << view.vAxis);
        RenderVolumes work(nx, ny, nz);
        std::vector<RGBACOLOR> fast(width * height), reference(width * height);
        for (const Group& group : groups) {
            work.Clear();
            group.draw(work.View());
            RenderVolumes fresh(nx, ny, nz);
            group.draw(fresh.View());
            const size_t n = static_cast<size_t>(nx) * ny * nz;
            size_t differences = 0;
            for (size_t i = 0; i < n; ++i)
                differences += work.Labels()[i] != fresh.Labels()[i] || work.Radius()[i] != fresh.Radius()[i] ||
                               work.Distance()[i] != fresh.Distance()[i];
            EXPECT_EQ(differences, 0u);
            CastCells(work.Labels(), nx, ny, nz, VoxelBox::Whole(nx - 1, ny - 1, nz - 1), work.Written(), view,
                      LayerTarget{fast.data(), width, height},
                      [&](const int* cell, float* colour, int* skip) { group.shade(work, cell, colour, skip); });
            ReferenceCast(fresh, view, reference, width, height,
                          [&](const int* cell, float* colour, int* skip) { group.shade(fresh, cell, colour, skip); });
        }
        EXPECT_TRUE(SamePixels(fast, reference));
        int coloured = 0;
        for (const RGBACOLOR& p : fast) coloured += p.a > 0.0f;
        EXPECT_GT(coloured, 400);
    }
}
