// The Brodmann-area network seen from five sides, and its two typed variants: the 84 regions as
// fixed balls at the workbook's centres, the matrix entries as one-voxel lines between them, both
// over the grey template. Balls are cast cell by cell; lines are painted afterwards in one solid
// colour wherever the line of sight crosses a line voxel, so they show in front of balls and brain.
#include "brodmann_networks/brodmann_scene.h"
#include "core/label_scene.h"

#include "core/ray_casting.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>

namespace {

enum class Side { Superior, LowX, HighX, HighY, LowY };

// Where a view looks from, for an nx x ny x nz template.
struct ViewGeometry {
    RayView rays;                   // the pixel of a voxel, and the cast's direction
    int templateFirst = 0;          // template voxels on a ray, counted from the viewer's side
    int templateLast = kToFarSide;
    VoxelBox cells;                 // the cell origins the network cast visits
    LineScan scan;                  // how the line paint looks for line voxels
    // From low x the picture is mirrored: pixel column y shows voxel row ny - 1 - y. The cast of
    // column y paints the line colour of voxel row y into column ny - 1 - y, a column that may be
    // cast later; that order is kept within each pixel row, because a half-transparent paint (the
    // typed view's type 2) lets a later cast composite behind it.
    bool mirroredColumns = false;
};

ViewGeometry GeometryOf(Side side, int nx, int ny, int nz) {
    ViewGeometry g;
    switch (side) {
    case Side::Superior:  // pixel (x, y); rays from high z
        g.rays = SuperiorView();
        g.cells = VoxelBox::Whole(nx - 1, ny - 1, nz - 1);
        g.scan = {2, true};
        break;
    case Side::LowX:  // pixel (ny - 1 - y, z); rays from x = 0 to nx - 2
        g.rays = LowXView(ny - 1, -1);
        g.templateLast = nx - 2;
        g.cells = VoxelBox::Whole(nx - 1, ny - 1, nz - 1);
        g.scan = {0, true};
        g.mirroredColumns = true;
        break;
    case Side::HighX:  // pixel (y, z); rays from x = nx - 3 down
        g.rays = HighXView();
        g.templateFirst = 2;
        g.cells = VoxelBox::Whole(nx - 2, ny - 1, nz - 1);
        g.scan = {0, true};
        break;
    case Side::HighY:  // pixel (nx - 1 - x, z); rays from y = ny - 3 down
        g.rays = RayView{1, true, 0, nx - 1, -1, 2, 0, 1};
        g.templateFirst = 2;
        g.cells = VoxelBox::Whole(nx - 1, ny - 2, nz - 1);
        g.scan = {1, false};
        break;
    case Side::LowY:  // pixel (x, z); rays from y = 0 to ny - 3
        g.rays = RayView{1, false, 0, 0, 1, 2, 0, 1};
        g.templateLast = ny - 3;
        g.cells = VoxelBox::Whole(nx - 1, ny - 2, nz - 1);
        g.scan = {1, true};
        break;
    }
    return g;
}

constexpr RGBACOLOR Rgb255(int r, int g, int b, float a = 1.0f) {
    return RGBACOLOR{r / 255.0f, g / 255.0f, b / 255.0f, a};
}

// Which entries become lines and how they look.
struct LineStyle {
    bool aboveZeroOnly = true;  // otherwise every entry that is not exactly 10000 (NaN included)
    int types = 0;              // 0: one kind of line (label 100); k: values 1..k exactly, label 100 + v
    RGBACOLOR colours[6];       // the plain line's colour, or the colour of each type
    float tint[3] = {0.56f, 0.52f, 0.53f};
    bool mergeOnBlueToo = false;  // the template fills pixels dark in red and green (and blue)

    // The label an entry draws, 0 for none.
    int16_t LabelOf(float value) const {
        if (aboveZeroOnly ? !(value > 0.0f) : value == 10000.0f) return 0;
        if (types == 0) return kLine;
        for (int v = 1; v <= types; ++v)
            if (value == static_cast<float>(v)) return static_cast<int16_t>(kLine + v);
        return 0;  // a positive value of no type: its samples would be walked and nothing written
    }
    int16_t LowestLabel() const { return static_cast<int16_t>(types == 0 ? kLine : kLine + 1); }
    int16_t HighestLabel() const { return static_cast<int16_t>(kLine + types); }
    const RGBACOLOR& ColourOf(int16_t label) const { return colours[types == 0 ? 0 : label - kLine - 1]; }
};

constexpr RGBACOLOR kSuperiorLineColour = Rgb255(227, 116, 237);
constexpr RGBACOLOR kLateralLineColour{0.0f, 1.0f, 0.0f, 1.0f};

LineStyle PlainLines(bool aboveZeroOnly, RGBACOLOR colour, float tintRed = 0.56f) {
    LineStyle style;
    style.aboveZeroOnly = aboveZeroOnly;
    style.colours[0] = colour;
    style.tint[0] = tintRed;
    return style;
}

int RenderBrodmannNetwork(QZ_3DReconstruct& object, Side side, const LineStyle& style,
                          const nifti_image* templateImage, const nifti_image* labels, std::span<const float> matrix,
                          int& sideOut) {
    if (!BrodmannInputsFit(object, templateImage, labels, matrix)) return 0;
    const std::vector<IntPoint3> centres = BrodmannCentres(object);
    if (centres.empty()) return 0;
    const int nx = templateImage->nx, ny = templateImage->ny, nz = templateImage->nz;
    LabelScene& scene = object.Scratch().AtlasWorkScene(RenderScratch::WorkScene::Brodmann);
    if (!scene.Prepare(nx, ny, nz)) {
        object.ShowMessage("There is not enough memory for the network rendering.");
        return 0;
    }

    // Lines first, then the balls over them.
    const VolumeView view = scene.View();
    for (int i = 0; i < kBrodmannRegions; ++i)
        for (int j = 0; j < kBrodmannRegions; ++j) {
            const int16_t label = style.LabelOf(matrix[static_cast<size_t>(i * kBrodmannRegions + j)]);
            const IntPoint3& from = centres[static_cast<size_t>(i + 1)];
            const IntPoint3& to = centres[static_cast<size_t>(j + 1)];
            if (label != 0 && HasCentre(from) && HasCentre(to)) DrawLine(view, from, to, label);
        }
    for (int k = 1; k <= kBrodmannRegions; ++k)
        if (HasCentre(centres[static_cast<size_t>(k)]))
            DrawFixedBall(view, centres[static_cast<size_t>(k)], kBrodmannBallRadius);

    const int s = BrodmannViewSide(nx, ny, nz);
    sideOut = s;
    QZ_3DReconstruct::ReplaceImage(object.pImage, s, s);
    QZ_3DReconstruct::ReplaceImage(object.pTemplateLayer, s, s);
    const int64_t pixels = static_cast<int64_t>(s) * s;
    const ViewGeometry g = GeometryOf(side, nx, ny, nz);

    CastTemplate(static_cast<const uint8_t*>(templateImage->data), object.pOpacityVolume, nx, ny, nz, g.rays,
                 g.templateFirst, LayerTarget{object.pTemplateLayer, s, s}, g.templateLast);

    const int16_t* volume = scene.Labels();
    auto classify = [&](const int* cell, float* colour, int* skip) {
        object.ClassifyCellFixed(volume, nx, ny, cell, colour, skip);
    };
    const std::vector<int16_t> paint =
        FirstLabelPerPixel(scene, g.rays, g.scan, style.LowestLabel(), style.HighestLabel(), s, s);
    if (!g.mirroredColumns) {
        CastCells(volume, nx, ny, nz, g.cells, scene.Written(), g.rays, LayerTarget{object.pImage, s, s}, classify);
        RGBACOLOR* image = object.pImage;
        ParallelFor(pixels, [&](int64_t begin, int64_t end) {
            for (int64_t p = begin; p < end; ++p)
                if (paint[static_cast<size_t>(p)] != 0) image[p] = style.ColourOf(paint[static_cast<size_t>(p)]);
        });
    } else {
        // Pixel rows z = 0..nz - 2 are independent; within a row the columns keep their order.
        const WrittenVoxels& written = scene.Written();
        const int64_t sliceSize = static_cast<int64_t>(nx) * ny;
        ParallelFor(nz - 1, [&](int64_t begin, int64_t end) {
            int cell[3];
            float colour[4];
            for (int64_t z = begin; z < end; ++z) {
                RGBACOLOR* row = object.pImage + z * s;
                cell[2] = static_cast<int>(z);
                for (int y = 0; y <= ny - 2; ++y) {
                    // Column y takes the cells of voxel row ny - 1 - y, from x = 0 on. The cells of
                    // row ny - 1 reach outside the volume and add nothing.
                    const int yCell = ny - 1 - y;
                    RGBACOLOR& pixel = row[y];
                    if (yCell <= ny - 2) {
                        XRun run = written.CellRun(yCell, cell[2]);
                        run.hi = std::min(run.hi, nx - 2);
                        cell[1] = yCell;
                        const int16_t* line = volume + yCell * static_cast<int64_t>(nx) + z * sliceSize;
                        for (int x = std::max(run.lo, 0); x <= run.hi && pixel.a < 1.0f; ++x) {
                            if (line[x] == 0) continue;
                            cell[0] = x;
                            int skip = 0;
                            classify(cell, colour, &skip);
                            if (!skip) CompositeSample(pixel, colour);
                        }
                    }
                    const int painted = ny - 1 - y;
                    const int16_t label = paint[static_cast<size_t>(z * s + painted)];
                    if (label != 0) row[painted] = style.ColourOf(label);
                }
            }
        });
    }

    TintTemplate(object.pTemplateLayer, pixels, style.tint[0], style.tint[1], style.tint[2]);
    if (style.mergeOnBlueToo)
        DarkPixelMergeRGB(object.pImage, object.pTemplateLayer, pixels, 0.1f);
    else
        DarkPixelMerge(object.pImage, object.pTemplateLayer, pixels, 0.1f);
    return 1;
}

}  // namespace

int QZ_3DReconstruct::BANetSupView(const nifti_image* templateImage, const nifti_image* labels,
                                   std::span<const float> matrix, int& side) {
    return RenderBrodmannNetwork(*this, Side::Superior, PlainLines(true, kSuperiorLineColour), templateImage, labels,
                                 matrix, side);
}

int QZ_3DReconstruct::BANetLowXView(const nifti_image* templateImage, const nifti_image* labels,
                                    std::span<const float> matrix, int& side) {
    return RenderBrodmannNetwork(*this, Side::LowX, PlainLines(false, kLateralLineColour), templateImage, labels,
                                 matrix, side);
}

int QZ_3DReconstruct::BANetHighXView(const nifti_image* templateImage, const nifti_image* labels,
                                     std::span<const float> matrix, int& side) {
    return RenderBrodmannNetwork(*this, Side::HighX, PlainLines(false, kLateralLineColour), templateImage, labels,
                                 matrix, side);
}

int QZ_3DReconstruct::BANetHighYView(const nifti_image* templateImage, const nifti_image* labels,
                                     std::span<const float> matrix, int& side) {
    return RenderBrodmannNetwork(*this, Side::HighY, PlainLines(false, kLateralLineColour, 0.54f), templateImage,
                                 labels, matrix, side);
}

int QZ_3DReconstruct::BANetLowYView(const nifti_image* templateImage, const nifti_image* labels,
                                    std::span<const float> matrix, int& side) {
    return RenderBrodmannNetwork(*this, Side::LowY, PlainLines(false, kLateralLineColour), templateImage, labels,
                                 matrix, side);
}

int QZ_3DReconstruct::MixedSuperiorViewRayCasting(const nifti_image* templateImage, const nifti_image* labels,
                                                  std::span<const float> matrix, int& side) {
    LineStyle style;
    style.types = 4;
    style.colours[0] = {1.0f, 0.0f, 0.0f, 1.0f};
    style.colours[1] = {0.0f, 1.0f, 0.0f, 1.0f};
    style.colours[2] = Rgb255(255, 128, 0);
    style.colours[3] = {0.0f, 0.0f, 1.0f, 1.0f};
    style.mergeOnBlueToo = true;  // so the blue type 4 stays in the picture
    return RenderBrodmannNetwork(*this, Side::Superior, style, templateImage, labels, matrix, side);
}

int QZ_3DReconstruct::BANetTypedLowXView(const nifti_image* templateImage, const nifti_image* labels,
                                         std::span<const float> matrix, int& side) {
    LineStyle style;
    style.types = 6;
    style.colours[0] = {1.0f, 0.0f, 0.0f, 1.0f};
    style.colours[1] = {0.0f, 0.2f, 1.0f, 0.2f};  // half transparent: a later cast shows behind it
    style.colours[2] = Rgb255(41, 255, 44);
    style.colours[3] = Rgb255(122, 68, 219);
    style.colours[4] = Rgb255(0, 252, 213);
    style.colours[5] = Rgb255(227, 116, 237);
    return RenderBrodmannNetwork(*this, Side::LowX, style, templateImage, labels, matrix, side);
}
