#pragma once
// Ray casting and layer compositing. A view looks along one axis of the volume; every pixel of its
// layer owns one ray, so the rays run on all cores and give the same image as one thread.
//
//   Template pass: the grey template seen through the opacity volume, voxel by voxel from the
//   viewer's side.
//   Cell cast: every 2 x 2 x 2 cell on a ray is coloured by a classifier and composited front to
//   back. Cells with a corner of label 0 are skipped by every classifier, so only the cells whose
//   corners lie in written runs of voxels are visited (the same image as visiting all of them).

#include "quorvel/image_records.h"
#include "render_volumes.h"
#include "thread_budget.h"

#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <climits>
#include <cstdint>

// Where a view looks from and how a ray's position maps to a layer pixel. The ray runs along
// `alongAxis` (0 x, 1 y, 2 z) from high to low indexes when fromHigh; the other two axes give the
// pixel: u = uOrigin + uStep * coordinate[uAxis], v = vOrigin + vStep * coordinate[vAxis], with
// steps +1 or -1 (-1 mirrors).
struct RayView {
    int alongAxis = 2;
    bool fromHigh = true;
    int uAxis = 0, uOrigin = 0, uStep = 1;
    int vAxis = 1, vOrigin = 0, vStep = 1;
};

// From above: column (x, y) to pixel (x + du, y + dv), rays from high z down.
inline RayView SuperiorView(int du = 0, int dv = 0) { return RayView{2, true, 0, du, 1, 1, dv, 1}; }
// From below: the same columns, rays from low z up.
inline RayView InferiorView(int du = 0, int dv = 0) { return RayView{2, false, 0, du, 1, 1, dv, 1}; }
// From the low-x or high-x side: (y, z) to the pixel, rays along x.
inline RayView LowXView(int uOrigin = 0, int uStep = 1, int dv = 0) {
    return RayView{0, false, 1, uOrigin, uStep, 2, dv, 1};
}
inline RayView HighXView(int uOrigin = 0, int uStep = 1, int dv = 0) {
    return RayView{0, true, 1, uOrigin, uStep, 2, dv, 1};
}

// A layer image the casts write into: width x height pixels, row-major from row 0.
struct LayerTarget {
    RGBACOLOR* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// The compositing step of one sample of colour c onto pixel p: a = (1 - A) c.a; A' = A + a;
// each channel := (old A + c a) / (A' + 0.0001). The caller has checked A < 1.
inline void CompositeSample(RGBACOLOR& p, const float* c) {
    const float before = p.a;
    const float a = (1.0f - before) * c[3];
    const float after = before + a;
    const double divisor = static_cast<double>(after) + 0.0001;
    p.a = after;
    p.r = static_cast<float>((p.r * before + c[0] * a) / divisor);
    p.g = static_cast<float>((p.g * before + c[1] * a) / divisor);
    p.b = static_cast<float>((p.b * before + c[2] * a) / divisor);
}

// Template pass over a uint8 template and its opacities (both nx x ny x nz): for every voxel column
// of the view, from voxel index `first` to index `last` of the ray axis (both counted from the
// viewer's side: 0 is the outermost voxel, 1 one voxel in; kToFarSide runs to the far face),
// A = pixel alpha (stop at 1), a = opacity (1 - A), alpha := A + a, channels := (old A + g a) /
// (alpha + 0.0001) with g = voxel / 255.
// `columns` limits the rays to voxel columns 0..uLast of the view's u axis and 0..vLast of its v axis
// (a side view stops short of the volume's last rows and slices).
inline constexpr int kToFarSide = INT_MAX;
struct RayColumns {
    int uLast = INT_MAX;
    int vLast = INT_MAX;
};
void CastTemplate(const uint8_t* templ, const float* opacity, int nx, int ny, int nz, const RayView& view, int first,
                  const LayerTarget& layer, int last = kToFarSide, RayColumns columns = RayColumns{});

// Pixel rectangle (inclusive) a cast touched; empty when x0 > x1.
struct PixelRect {
    int x0 = 1, y0 = 1, x1 = 0, y1 = 0;
    bool Empty() const { return x0 > x1 || y0 > y1; }
};

// Cell cast: for every pixel of the view, the cells of its ray in order from the viewer's side, each
// coloured by classify(cell, colour, skip) and composited. `cells` limits the cells (origin corners)
// visited; pass VoxelBox::Whole(nx - 1, ny - 1, nz - 1) for all of them. The cast further keeps to
// the cells whose 8 corners lie in the runs `written` records (every other cell has a corner of
// label 0 and is skipped), so a long oblique tube costs its own cells, not its bounding box. Where
// x runs across the layer, rays are walked a row of pixels at a time, slice by slice, so
// neighbouring rays read neighbouring voxels; each pixel still sees its own cells in its own order.
// Returns the pixels the cast may have changed.
template <class Classify>
PixelRect CastCells(const int16_t* labels, int nx, int ny, int nz, VoxelBox cells, const WrittenVoxels& written,
                    const RayView& view, const LayerTarget& layer, Classify&& classify) {
    PixelRect rect;
    const VoxelBox box = written.Box();
    if (box.Empty() || !layer.pixels) return rect;
    // A cell can contribute only when all 8 corners are written, so its origin lies in
    // [lo, hi - 1] of the written box.
    for (int a = 0; a < 3; ++a) {
        cells.lo[a] = std::max({cells.lo[a], box.lo[a], 0});
        cells.hi[a] = std::min({cells.hi[a], box.hi[a] - 1, (a == 0 ? nx : a == 1 ? ny : nz) - 2});
    }
    const int along = view.alongAxis, ua = view.uAxis, va = view.vAxis;
    // Keep to the pixels of the layer.
    auto clip = [](int& lo, int& hi, int origin, int step, int size) {
        const int a = step > 0 ? -origin : origin - (size - 1);
        const int b = step > 0 ? size - 1 - origin : origin;
        lo = std::max(lo, a), hi = std::min(hi, b);
    };
    clip(cells.lo[ua], cells.hi[ua], view.uOrigin, view.uStep, layer.width);
    clip(cells.lo[va], cells.hi[va], view.vOrigin, view.vStep, layer.height);
    if (cells.Empty()) return rect;
    const int uA = view.uOrigin + view.uStep * cells.lo[ua], uB = view.uOrigin + view.uStep * cells.hi[ua];
    const int vA = view.vOrigin + view.vStep * cells.lo[va], vB = view.vOrigin + view.vStep * cells.hi[va];
    rect = PixelRect{std::min(uA, uB), std::min(vA, vB), std::max(uA, uB), std::max(vA, vB)};

    const int64_t stride[3] = {1, nx, static_cast<int64_t>(nx) * ny};
    const int first = view.fromHigh ? cells.hi[along] : cells.lo[along];
    const int last = view.fromHigh ? cells.lo[along] : cells.hi[along];
    const int step = view.fromHigh ? -1 : 1;
    // The cells of row (y, z) to visit: the written cell run within the cell box.
    auto cellRun = [&](int y, int z) {
        XRun run = written.CellRun(y, z);
        run.lo = std::max(run.lo, cells.lo[0]);
        run.hi = std::min(run.hi, cells.hi[0]);
        return run;
    };
    // One cell of a pixel's ray: an unwritten origin corner makes every classifier skip it; a
    // saturated pixel has stopped its ray.
    auto visit = [&](const int* cell, int64_t index, RGBACOLOR* pixel, float* colour) {
        if (labels[index] == 0 || pixel->a >= 1.0f) return;
        int skip = 0;
        classify(cell, colour, &skip);
        if (!skip) CompositeSample(*pixel, colour);
    };
    // The cells in written runs, to judge how many threads the cast is worth.
    int64_t cellCount = 0;
    for (int z = cells.lo[2]; z <= cells.hi[2]; ++z)
        for (int y = cells.lo[1]; y <= cells.hi[1]; ++y) {
            const XRun run = cellRun(y, z);
            if (!run.Empty()) cellCount += run.hi - run.lo + 1;
        }
    if (cellCount == 0) return rect;
    const int vCount = cells.hi[va] - cells.lo[va] + 1;
    ParallelFor(vCount, [&](int64_t begin, int64_t end) {
        int cell[3];
        float colour[4];
        for (int64_t vi = begin; vi < end; ++vi) {
            cell[va] = cells.lo[va] + static_cast<int>(vi);
            RGBACOLOR* row = layer.pixels + static_cast<int64_t>(view.vOrigin + view.vStep * cell[va]) * layer.width;
            if (along == 0) {
                // Each ray runs along one row of x: walk its written cells from the viewer's side.
                for (cell[ua] = cells.lo[ua]; cell[ua] <= cells.hi[ua]; ++cell[ua]) {
                    const XRun run = cellRun(cell[1], cell[2]);
                    if (run.Empty()) continue;
                    RGBACOLOR* pixel = row + view.uOrigin + view.uStep * cell[ua];
                    cell[0] = view.fromHigh ? run.hi : run.lo;
                    int64_t index = cell[0] + cell[1] * stride[1] + cell[2] * stride[2];
                    for (int n = run.hi - run.lo; n >= 0; --n, cell[0] += step, index += step)
                        visit(cell, index, pixel, colour);
                }
                continue;
            }
            for (cell[along] = first;; cell[along] += step) {
                if (ua == 0) {
                    // x runs across the layer row: only the written run of this slice's row.
                    const XRun run = cellRun(cell[1], cell[2]);
                    if (!run.Empty()) {
                        cell[0] = run.lo;
                        int64_t index = cell[0] + cell[1] * stride[1] + cell[2] * stride[2];
                        RGBACOLOR* pixel = row + view.uOrigin + view.uStep * cell[0];
                        for (; cell[0] <= run.hi; ++cell[0], ++index, pixel += view.uStep)
                            visit(cell, index, pixel, colour);
                    }
                } else {
                    // x is the layer's row index: each cell of the slice row checks its own run.
                    cell[ua] = cells.lo[ua];
                    int64_t index = cell[0] + cell[1] * stride[1] + cell[2] * stride[2];
                    RGBACOLOR* pixel = row + view.uOrigin + view.uStep * cell[ua];
                    for (; cell[ua] <= cells.hi[ua]; ++cell[ua], index += stride[ua], pixel += view.uStep) {
                        const XRun run = cellRun(cell[1], cell[2]);
                        if (cell[0] >= run.lo && cell[0] <= run.hi) visit(cell, index, pixel, colour);
                    }
                }
                if (cell[along] == last) break;
            }
        }
    }, 0, nullptr, ThreadsForWork(cellCount));
    return rect;
}

// Runs fn(index) for the index y width + x of every pixel (x, y) of `rect` in a width-wide image,
// a band of rows per thread, on as many threads as the pixels are worth.
template <class Fn>
void ForEachPixelIn(const PixelRect& rect, int width, Fn&& fn) {
    if (rect.Empty()) return;
    const int64_t rows = rect.y1 - rect.y0 + 1;
    ParallelFor(
        rows,
        [&](int64_t begin, int64_t end) {
            for (int64_t y = rect.y0 + begin; y < rect.y0 + end; ++y)
                for (int x = rect.x0; x <= rect.x1; ++x) fn(y * width + x);
        },
        0, nullptr, ThreadsForWork(rows * (rect.x1 - rect.x0 + 1), kPixelsPerThread));
}

// ---- merges (over `count` pixels of same-sized images) ----

// Copies every layer pixel with red, green or blue above 0 into the accumulation image.
void AccumulateLayer(const RGBACOLOR* layer, RGBACOLOR* accum, int64_t count);
// The same inside one rectangle of width-wide images: after a cast into a layer that was already
// accumulated, the pixels outside the cast's rectangle are unchanged and already copied.
void AccumulateLayer(const RGBACOLOR* layer, RGBACOLOR* accum, int width, const PixelRect& rect);
// Adds the tint to each of red, green and blue that is above 0.
void TintTemplate(RGBACOLOR* templ, int64_t count, float red, float green, float blue);
// A pixel whose red and green are both below the threshold takes the template pixel.
void DarkPixelMerge(RGBACOLOR* image, const RGBACOLOR* templ, int64_t count, float threshold);
// The same where red, green and blue are all below it, so a pure blue pixel keeps its colour.
void DarkPixelMergeRGB(RGBACOLOR* image, const RGBACOLOR* templ, int64_t count, float threshold);
// image += template, channel by channel.
void TemplateSum(RGBACOLOR* image, const RGBACOLOR* templ, int64_t count);
// A pixel where the accumulation reaches any channel's threshold takes it; otherwise each channel
// becomes (P^2 + E^2) / (P + E + 0.00001).
void ThresholdOrBlendMerge(RGBACOLOR* image, const RGBACOLOR* accum, int64_t count, float redThreshold,
                           float greenThreshold, float blueThreshold);
