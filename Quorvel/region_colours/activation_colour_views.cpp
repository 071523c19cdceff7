// The activation colour views: every region of the label image painted by its value (column n - 2
// of the table, row L - 1 for label L) where it is the first valued region on a pixel's ray, over
// the brightened grey template, with a bar of coloured blocks at the right whose end values the
// program writes beside it. The six members differ only in the rays they walk (from above, from
// the low-x side, or from a plane through the world origin) and in which pixel a ray lands; one
// pass structure serves them all:
//   value list -> scale case; first-hit label pass; bar blocks and record; template cast;
//   brighten; merge where the picture is neither painted nor a coloured block; clean-up of pixels
//   the visible template does not cover (up to the template's nx + 9, as the views always did).
#include "frame/qz_3dreconstruct.h"

#include "core/ray_casting.h"
#include "core/thread_budget.h"
#include "frame/render_checks.h"
#include "frame/view_preamble.h"
#include "parvane/KVQ_NIFTI_IO.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Object = QZ_3DReconstruct;

enum class Member { Above, LowX, CutInf, CutSup, CutHighX, CutLowX };

// How many values the table holds and how they colour.
enum class Scale { NoValue, OneValue, Signed, Positive };
struct ValueScale {
    Scale scale = Scale::NoValue;
    float low = 0.0f, high = 0.0f;  // the smallest and the largest listed value (u twice for one value)
};

// A value that is not a number counts as no value at all: it is neither listed nor painted.
bool Listed(float v) { return v != 0.0f && !std::isnan(v); }

ValueScale ScaleOf(std::span<const float> table, int n) {
    ValueScale s;
    int count = 0;
    for (int j = 0; j < n; ++j) {
        const float v = table[static_cast<size_t>(j) * n + n - 2];
        if (!Listed(v)) continue;
        s.low = count == 0 ? v : std::min(s.low, v);
        s.high = count == 0 ? v : std::max(s.high, v);
        ++count;
    }
    if (count == 0) s.scale = Scale::NoValue;
    else if (count == 1) s.scale = Scale::OneValue;
    else s.scale = s.low < 0.0f ? Scale::Signed : Scale::Positive;
    return s;
}

// The colour a region of value v paints (alpha 1); false when it lets the ray pass.
bool PaintColour(const ValueScale& s, float v, RGBACOLOR& c) {
    if (!Listed(v)) return false;
    switch (s.scale) {
    case Scale::NoValue: return false;
    case Scale::OneValue:
        c = v > 0.0f ? RGBACOLOR{1.0f, 1.0f, 0.0f, 1.0f} : RGBACOLOR{0.0f, 1.0f, 1.0f, 1.0f};
        return true;
    case Scale::Signed:
        if (v > 0.0f) c = RGBACOLOR{1.0f, static_cast<float>(v / (s.high + 0.000001)), 0.0f, 1.0f};
        else c = RGBACOLOR{0.0f, static_cast<float>(v / (s.low - 0.000000001)), 1.0f, 1.0f};
        return true;
    case Scale::Positive:
        if (v <= 0.0f) return false;
        c = RGBACOLOR{1.0f, static_cast<float>(v / (s.high + 0.000001)), 0.0f, 1.0f};
        return true;
    }
    return false;
}

// The bar: how many blocks and the colour of block b (1-based).
int BlockCount(Scale scale) {
    switch (scale) {
    case Scale::NoValue: return 6;
    case Scale::OneValue: return 8;
    case Scale::Signed: return 20;
    case Scale::Positive: return 10;
    }
    return 0;
}
RGBACOLOR BlockColour(const ValueScale& s, int b) {
    const float tenth = static_cast<float>(b) / 10.0f;
    switch (s.scale) {
    case Scale::NoValue: return RGBACOLOR{0.0f, 0.0f, 0.0f, 1.0f};
    case Scale::OneValue:
        return s.high > 0.0f ? RGBACOLOR{1.0f, 1.0f, 0.0f, 1.0f} : RGBACOLOR{0.0f, 1.0f, 1.0f, 1.0f};
    case Scale::Signed:
        return b <= 10 ? RGBACOLOR{0.0f, 1.0f - tenth, 1.0f, 1.0f}
                       : RGBACOLOR{1.0f, static_cast<float>(b - 10) / 10.0f, 0.0f, 1.0f};
    case Scale::Positive: return RGBACOLOR{1.0f, tenth, 0.0f, 1.0f};
    }
    return {};
}

// The rays of a member. The label pass walks voxel indexes from..to (both included) along `along`
// (0 x, 2 z); pixel row r is voxel r of the other axis across (y for the views along z, z for
// those along x) and pixel column c is voxel c of the axis across (x, or y), or voxel ny - 2 - c
// when mirrored. The template pass casts the same view through CastTemplate.
struct ColourRays {
    int along = 2;
    int from = 0, to = 0;
    int step = -1;  // +1: the ray walks up the axis; a ray with (to - from) * step < 0 is empty
    bool mirrored = false;
    int columns = 0, rows = 0;  // label pixels 0..columns - 1, 0..rows - 1
    int brainWidth = 0;         // B: where the bar goes
    RayView templ;
    int templFirst = 0, templLast = kToFarSide;
    RayColumns templColumns;
};

ColourRays RaysOf(Member member, int nx, int ny, int nz, int I, int K, Scale scale) {
    ColourRays r;
    const bool alongX = member == Member::LowX || member == Member::CutHighX || member == Member::CutLowX;
    r.along = alongX ? 0 : 2;
    r.brainWidth = alongX ? ny : nx;
    r.columns = alongX ? ny - 1 : nx - 1;
    r.rows = alongX ? nz - 1 : ny - 1;
    // The views along x cast the template over the label range; those along z over the whole grid.
    if (alongX) r.templColumns = RayColumns{ny - 2, nz - 2};
    switch (member) {
    case Member::Above:
        r.from = nz - 2, r.to = 0;
        r.templ = SuperiorView(), r.templFirst = 1;
        break;
    case Member::CutInf:  // the plane z = K included
        r.from = K, r.to = nz - 2, r.step = 1;
        r.templ = InferiorView(), r.templFirst = K, r.templLast = nz - 2;
        break;
    case Member::CutSup:  // from the plane's lower neighbour down
        r.from = K - 1, r.to = 0;
        r.templ = SuperiorView(), r.templFirst = nz - K;
        break;
    case Member::LowX:
        r.from = 0, r.to = nx - 1, r.step = 1, r.mirrored = true;
        r.templ = LowXView(ny - 2, -1);
        break;
    case Member::CutLowX:
        r.from = I + 1, r.to = nx - 1, r.step = 1, r.mirrored = true;
        r.templ = LowXView(ny - 2, -1), r.templFirst = I + 1;
        break;
    case Member::CutHighX:
        r.from = I - 1, r.to = 0;
        if (scale == Scale::Positive) r.columns = ny - 2;
        r.templ = HighXView(), r.templFirst = nx - I;
        r.templColumns.uLast = ny - 3;
        break;
    }
    return r;
}

// First-hit label pass: each pixel takes the colour of the first voxel on its ray whose region
// paints. Rows of pixels run on all cores; each pixel's result depends on its own ray only.
void PaintRegions(RGBACOLOR* image, int S, const ColourRays& r, const uint8_t* labels, int nx, int ny,
                  std::span<const float> table, int n, const ValueScale& scale) {
    const int step = r.step;
    if (scale.scale == Scale::NoValue || r.columns <= 0 || (r.to - r.from) * step < 0) return;
    const int rows = std::min(r.rows, S), columns = std::min(r.columns, S);
    const int64_t sliceStride = static_cast<int64_t>(nx) * ny;
    auto paintOf = [&](int label, RGBACOLOR& c) {
        return label != 0 && PaintColour(scale, table[static_cast<size_t>(label - 1) * n + n - 2], c);
    };
    const int64_t work = static_cast<int64_t>(rows) * columns * 16;
    ParallelFor(rows, [&](int64_t begin, int64_t end) {
        std::vector<uint8_t> open(static_cast<size_t>(columns));
        RGBACOLOR colour;
        for (int64_t row = begin; row < end; ++row) {
            RGBACOLOR* pixels = image + row * S;
            if (r.along == 0) {
                // Each ray runs along one row of x: walk it voxel by voxel.
                for (int c = 0; c < columns; ++c) {
                    const int y = r.mirrored ? ny - 2 - c : c;
                    const uint8_t* line = labels + row * sliceStride + static_cast<int64_t>(y) * nx;
                    for (int x = r.from;; x += step) {
                        if (paintOf(line[x], colour)) {
                            pixels[c] = colour;
                            break;
                        }
                        if (x == r.to) break;
                    }
                }
                continue;
            }
            // Rays along z: a row of pixels slice by slice, so neighbouring rays read neighbouring
            // voxels.
            std::fill(open.begin(), open.end(), uint8_t{1});
            int remaining = columns;
            for (int z = r.from; remaining > 0; z += step) {
                const uint8_t* line = labels + z * sliceStride + row * nx;
                for (int x = 0; x < columns; ++x) {
                    if (!open[static_cast<size_t>(x)] || !paintOf(line[x], colour)) continue;
                    pixels[x] = colour;
                    open[static_cast<size_t>(x)] = 0;
                    --remaining;
                }
                if (z == r.to) break;
            }
        }
    }, 0, nullptr, ThreadsForWork(work));
}

// The bar's blocks (clipped to the picture) and the record.
void DrawBar(RGBACOLOR* image, int S, int B, const ValueScale& scale, COLORBARPAR& bar) {
    const int blocks = BlockCount(scale.scale);
    for (int b = 1; b <= blocks; ++b) {
        const RGBACOLOR colour = BlockColour(scale, b);
        for (int row = 15 * b; row <= 15 * b + 14 && row < S; ++row)
            for (int column = B + 10; column <= B + 29 && column < S; ++column)
                image[static_cast<int64_t>(row) * S + column] = colour;
    }
    bar.width = bar.height = S;
    switch (scale.scale) {
    case Scale::NoValue: bar.maxValue = bar.minValue = 0.0f; break;
    case Scale::OneValue: bar.maxValue = bar.minValue = scale.high; break;
    case Scale::Signed: bar.maxValue = scale.high, bar.minValue = scale.low; break;
    case Scale::Positive: bar.maxValue = scale.high, bar.minValue = 0.0f; break;
    }
    bar.maxLabelX = bar.minLabelX = B + 40;
    // Above the highest block, or 10 lines above the six invisible ones.
    bar.maxLabelY = scale.scale == Scale::NoValue ? S - 115 : S - 15 * (blocks + 1);
    bar.minLabelY = S - 15;
}

// Template under the picture: brightened, added where the picture is neither painted nor a
// coloured block, and the picture cleared where the template stays dark.
void ComposeTemplate(RGBACOLOR* image, RGBACOLOR* templ, int S, int cleanColumns) {
    const int64_t pixels = static_cast<int64_t>(S) * S;
    TintTemplate(templ, pixels, 0.53f, 0.51f, 0.52f);
    ParallelFor(S, [&](int64_t begin, int64_t end) {
        for (int64_t row = begin; row < end; ++row) {
            RGBACOLOR* p = image + row * S;
            const RGBACOLOR* t = templ + row * S;
            for (int c = 0; c < S; ++c) {
                if (p[c].r < 1.0f && p[c].b < 1.0f) {
                    p[c].r += t[c].r, p[c].g += t[c].g, p[c].b += t[c].b, p[c].a += t[c].a;
                }
                if (c < cleanColumns && t[c].r < 0.1f && t[c].g < 0.1f && t[c].b < 0.1f) p[c] = RGBACOLOR{};
            }
        }
    }, 0, nullptr, ThreadsForWork(pixels, kPixelsPerThread));
}

bool IsCut(Member m) {
    return m == Member::CutInf || m == Member::CutSup || m == Member::CutHighX || m == Member::CutLowX;
}

int RenderActivationColours(Object& o, Member member, std::span<const float> table, int n,
                            const nifti_image* templateImage, const nifti_image* labels, COLORBARPAR** bar) {
    if (InputsRefused(o, {RegionCountProblem(n, 2), TemplateAndLabelsProblem(templateImage, labels),
                          TableProblem(table, static_cast<int64_t>(n) * n - 1)}))
        return 0;
    // The labels are read only once the label image has been found whole.
    if (InputsRefused(o, {LabelAboveCountProblem(labels, n),
                          OpacityProblem(o.OpacityCount(), GridVoxels(templateImage), true)}))
        return 0;
    const int nx = labels->nx, ny = labels->ny, nz = labels->nz;
    int I = 0, J = 0, K = 0;
    if (IsCut(member)) {
        if (!o.pNiftiIO) {
            o.ShowMessage("The image library is not available for the cut views.");
            return 0;
        }
        // The nearest voxel of the world origin; the cut's plane must lie on the grid.
        o.pNiftiIO->NiftiCoordxyzToIjk(labels, 0.0f, 0.0f, 0.0f, I, J, K);
        if (I < 0 || I > nx - 1 || K < 0 || K > nz - 1) {
            o.ShowMessage("The world origin (voxel " + std::to_string(I) + ", " + std::to_string(J) + ", " +
                          std::to_string(K) + ") lies outside the label image's grid; the brain cannot be cut there.");
            return 0;
        }
    }
    if (!o.pColorBar) {
        o.pColorBar = new (std::nothrow) COLORBARPAR{};
        if (!o.pColorBar) {
            o.ShowMessage("Not enough memory for the colour bar.");
            return 0;
        }
    }

    // 1. Geometry and images.
    const int side = std::max(nx, ny);
    const int S = side + 100;
    const ValueScale scale = ScaleOf(table, n);
    const ColourRays rays = RaysOf(member, nx, ny, nz, I, K, scale.scale);
    o.nViewSize = side;
    Object::ReplaceImage(o.pImage, S, S);
    Object::ReplaceImage(o.pTemplateLayer, S, S);

    // 2. Regions, bar and record.
    PaintRegions(o.pImage, S, rays, static_cast<const uint8_t*>(labels->data), nx, ny, table, n, scale);
    DrawBar(o.pImage, S, rays.brainWidth, scale, *o.pColorBar);

    // 3. Template, on its own grid (the same as the labels').
    CastTemplate(static_cast<const uint8_t*>(templateImage->data), o.pOpacityVolume, templateImage->nx,
                 templateImage->ny, templateImage->nz, rays.templ, rays.templFirst, LayerTarget{o.pTemplateLayer, S, S},
                 rays.templLast, rays.templColumns);
    ComposeTemplate(o.pImage, o.pTemplateLayer, S, templateImage->nx + 10);

    if (bar) *bar = o.pColorBar;
    return 1;
}

}  // namespace

int QZ_3DReconstruct::OutputSViewColorActive(std::span<const float> values, int n, const nifti_image* templateImage,
                                             const nifti_image* labels, COLORBARPAR** bar) {
    return RenderActivationColours(*this, Member::Above, values, n, templateImage, labels, bar);
}
int QZ_3DReconstruct::LowXViewColorActive(std::span<const float> values, int n, const nifti_image* templateImage,
                                          const nifti_image* labels, COLORBARPAR** bar) {
    return RenderActivationColours(*this, Member::LowX, values, n, templateImage, labels, bar);
}
int QZ_3DReconstruct::CutInfViewColorActive(std::span<const float> values, int n, const nifti_image* templateImage,
                                            const nifti_image* labels, COLORBARPAR** bar) {
    return RenderActivationColours(*this, Member::CutInf, values, n, templateImage, labels, bar);
}
int QZ_3DReconstruct::CutSupViewColorActive(std::span<const float> values, int n, const nifti_image* templateImage,
                                            const nifti_image* labels, COLORBARPAR** bar) {
    return RenderActivationColours(*this, Member::CutSup, values, n, templateImage, labels, bar);
}
int QZ_3DReconstruct::CutHighXViewColorActive(std::span<const float> values, int n, const nifti_image* templateImage,
                                              const nifti_image* labels, COLORBARPAR** bar) {
    return RenderActivationColours(*this, Member::CutHighX, values, n, templateImage, labels, bar);
}
int QZ_3DReconstruct::CutLowXViewColorActive(std::span<const float> values, int n, const nifti_image* templateImage,
                                             const nifti_image* labels, COLORBARPAR** bar) {
    return RenderActivationColours(*this, Member::CutLowX, values, n, templateImage, labels, bar);
}
