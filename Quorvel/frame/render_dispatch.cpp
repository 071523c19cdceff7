// The seven entry points through which the program asks for a 3D picture. Each one is a table of
// (mode, flag) rows naming the renderer that draws the picture; the entry point finds the row,
// checks everything the renderer will read, loads the opacity volume where the picture shows the
// template, lets the renderer build pImage and presents it. A mode, type or flag without a row
// renders nothing and presents the last picture again.
#include "frame/qz_3dreconstruct.h"

#include "frame/render_checks.h"

#include <algorithm>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace {

using Object = QZ_3DReconstruct;

// The renderer groups: members of the implementation object with the same arguments.
using FixedAtlasView = int (Object::*)(const nifti_image*, const nifti_image*, std::span<const float>, int& side);
using RegionConnectionView = int (Object::*)(int seed, int n, const nifti_image*, const nifti_image*,
                                             std::span<const float>, int& width, int& height);
using WholeBrainView = int (Object::*)(int n, const nifti_image*, const nifti_image*, std::span<const float>,
                                       int& width, int& height);
using AllRegionsView = int (Object::*)(unsigned char slice, int n, const nifti_image*, const nifti_image*,
                                       std::span<const float>, int& side);
using SixAreasView = int (Object::*)(int seed, unsigned char slice, int n, const nifti_image*, const nifti_image*,
                                     std::span<const float>, int& side);
using ZoomedView = int (Object::*)(unsigned char slice, int n, const nifti_image*, const nifti_image*,
                                   std::span<const float>, int& width, int& height);
using ColourView = int (Object::*)(std::span<const float>, int n, const nifti_image*, const nifti_image*,
                                   COLORBARPAR** bar);
using LocalView = int (Object::*)(std::span<const float>, int n, int& side);
using LegendView = int (Object::*)(int& side);
// Renders the input view from above for seed A with matrix A, then for seed B with matrix B into
// the same pImage, writing the width and leaving the height in nImageHeight.
using TwoSeedsView = int (Object::*)(int seedA, int seedB, unsigned char flag, int n, const nifti_image*,
                                     const nifti_image*, std::span<const float> matrixA,
                                     std::span<const float> matrixB, int& width);

using Renderer = std::variant<FixedAtlasView, RegionConnectionView, WholeBrainView, AllRegionsView, SixAreasView,
                              ZoomedView, ColourView, LocalView, LegendView, TwoSeedsView>;

constexpr int kEitherFlag = -1;  // a row for flag 0 and flag 1 alike
constexpr int kNoFlag = -2;      // the entry point has no flag (or does not use it)

struct DispatchRow {
    int mode;
    int flag;  // 0, 1 or kEitherFlag
    Renderer renderer;
};

// ---- the tables ----

const DispatchRow kRayCasting3D[] = {
    {1, kEitherFlag, &Object::BANetSupView},
    {2, kEitherFlag, &Object::BANetArrowInfView},
    {3, kEitherFlag, &Object::BANetLowXView},
    {4, kEitherFlag, &Object::BANetHighXView},
    {5, kEitherFlag, &Object::BANetHighYView},
    {6, kEitherFlag, &Object::BANetLowYView},
    {7, kEitherFlag, &Object::MixedSuperiorViewRayCasting},
    {8, kEitherFlag, &Object::BANetTypedLowXView},
};

const DispatchRow kBAEConnRayCasting3D[] = {
    {1, 0, &Object::BAEConnSupViewPos},
    {1, 1, &Object::BAEConnSupViewNeg},
    {2, 0, &Object::BAEConnInfViewPos},
    {2, 1, &Object::BAEConnInfViewNeg},
    {3, 0, &Object::BAEConnLowXViewPos},
    {3, 1, &Object::BAEConnLowXViewNeg},
    {4, 0, &Object::BAEConnHighXViewPos},
    {4, 1, &Object::BAEConnHighXViewNeg},
    {5, kEitherFlag, &Object::BANetHighYView},
    {6, kEitherFlag, &Object::BANetLowYView},
    {7, kEitherFlag, &Object::MixedSuperiorViewRayCasting},
    {8, kEitherFlag, &Object::BANetTypedLowXView},
    {9, kEitherFlag, &Object::OutputSupViewEfConNet},
    {10, kEitherFlag, &Object::SytheticSViewBARayCasting},
    {11, kEitherFlag, &Object::OutputAsySViewEfConNet},
    {12, kEitherFlag, &Object::OutputZoominSViewEfCNet},
    {13, kEitherFlag, &Object::OutputZoominAsySViewEfCNet},
    {16, kEitherFlag, &Object::OutputSViewColorActive},
    {17, kEitherFlag, &Object::LowXViewColorActive},
    {18, kEitherFlag, &Object::CutInfViewColorActive},
};

const DispatchRow kInputBAEConRCasting3D[] = {
    {1, 0, &Object::InputBAEConnSupViewPos},
    {1, 1, &Object::InputBAEConnSupViewNeg},
    {2, 0, &Object::InputBAEConnInfViewPos},
    {2, 1, &Object::InputBAEConnInfViewNeg},
    {3, 0, &Object::InputBAEConnLowXViewPos},
    {3, 1, &Object::InputBAEConnLowXViewNeg},
    {4, 0, &Object::InputBAEConnHighXViewPos},
    {4, 1, &Object::InputBAEConnHighXViewNeg},
    {5, kEitherFlag, &Object::BANetHighYView},
    {6, kEitherFlag, &Object::BANetLowYView},
    {7, kEitherFlag, &Object::MixedSuperiorViewRayCasting},
    {8, kEitherFlag, &Object::BANetTypedLowXView},
    {9, kEitherFlag, &Object::InputSupViewEfConNet},
};

const DispatchRow kInputBAEConRCst3DTest[] = {
    {1, kEitherFlag, &Object::InputBAEConnTwoSeeds},
};

const DispatchRow kLocalRayCasting3D[] = {
    {1, kEitherFlag, &Object::LocalNetSupView},
    {7, kEitherFlag, &Object::MixedLocalSuperiorViewRayCasting},
};

const DispatchRow kBARayCasting3D[] = {
    {1, kEitherFlag, &Object::BALegendView},
};

const DispatchRow kBRECRayCasting3D[] = {
    {1, 0, &Object::BRECSupViewPos},
    {1, 1, &Object::BRECSupViewNeg},
    {2, 0, &Object::BRECInfViewPos},
    {2, 1, &Object::BRECInfViewNeg},
    {3, 0, &Object::BRECLowXViewPos},
    {3, 1, &Object::BRECLowXViewNeg},
    {4, 0, &Object::BRECHighXViewPos},
    {4, 1, &Object::BRECHighXViewNeg},
    {5, kEitherFlag, &Object::OutputSViewColorActive},
    {16, kEitherFlag, &Object::OutputSViewColorActive},
    {6, kEitherFlag, &Object::LowXViewColorActive},
    {17, kEitherFlag, &Object::LowXViewColorActive},
    {7, kEitherFlag, &Object::CutInfViewColorActive},
    {18, kEitherFlag, &Object::CutInfViewColorActive},
    {8, kEitherFlag, &Object::CutSupViewColorActive},
    {9, kEitherFlag, &Object::CutHighXViewColorActive},
    {19, kEitherFlag, &Object::CutHighXViewColorActive},
    {10, kEitherFlag, &Object::CutLowXViewColorActive},
    {11, kEitherFlag, &Object::OutputAsySViewEfConNet},
    {12, kEitherFlag, &Object::OutputZoominSViewEfCNet},
    {13, kEitherFlag, &Object::OutputZoominAsySViewEfCNet},
};

// ---- running a row ----

// What an entry point was given.
struct DispatchCall {
    int seed = 0, seedB = 0;
    unsigned char flag = 0;
    int n = 0;
    std::string rawFile;
    const nifti_image* templateImage = nullptr;
    const nifti_image* labels = nullptr;
    std::span<const float> matrix, matrixB;
    COLORBARPAR** bar = nullptr;  // where a colour view's bar record is handed out (BRECRayCasting3D)
    // The matrix is the activation display's table, not a stack of network slices
    // (BRECRayCasting3D): the network views get it laid out as one slice.
    bool activationTable = false;
};

// The activation display's table (side m = regions + 2: signed weights in columns 0..m - 3,
// asynchronous ones negative, the activation in column m - 2) as the one n x n slice the network
// views draw, n = m - 2: column 0 the activation (so only regions with a positive activation get a
// ball), column k the weight to region k + 1, negated for flag 1, so that flag 0 draws the
// synchronous links and flag 1 the asynchronous ones. The weight to region 1 has no column.
std::vector<float> ActivationSlice(std::span<const float> table, int m, unsigned char flag) {
    const int n = m - 2;
    const float sign = flag == 1 ? -1.0f : 1.0f;
    std::vector<float> slice(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
        const float* row = table.data() + static_cast<size_t>(i) * m;
        float* out = slice.data() + static_cast<size_t>(i) * n;
        out[0] = row[m - 2];
        for (int k = 1; k < n; ++k) out[k] = sign * row[k];
    }
    return slice;
}

enum class Presentation { Bitmap, GLSquare, GLWide };

// Checks one group's inputs, renders and records the picture's size. Each returns false (with one
// message shown) when the call is refused; nothing of the object has changed then.
class RowRunner {
public:
    RowRunner(Object& object, const DispatchCall& call) : o(object), c(call) {}

    bool operator()(FixedAtlasView view) {
        if (!ImagesFit(int64_t{84} * 84)) return false;
        int side = 0;
        if (!(o.*view)(c.templateImage, c.labels, c.matrix, side)) return false;
        return Square(side);
    }
    bool operator()(RegionConnectionView view) {
        if (!Fits(RegionCountProblem(c.n)) || !Fits(RegionNumberProblem(c.seed, c.n)) ||
            !ImagesFit(static_cast<int64_t>(c.seed) * c.n))
            return false;
        int width = 0, height = 0;
        if (!(o.*view)(c.seed, c.n, c.templateImage, c.labels, c.matrix, width, height)) return false;
        return Sized(width, height);
    }
    bool operator()(WholeBrainView view) {
        // Connections of regions 1..n - 2 and every region's value in column n - 2.
        if (!Fits(RegionCountProblem(c.n, 2)) || !ImagesFit(static_cast<int64_t>(c.n) * c.n - 1)) return false;
        int width = 0, height = 0;
        if (!(o.*view)(c.n, c.templateImage, c.labels, c.matrix, width, height)) return false;
        return Sized(width, height);
    }
    bool operator()(AllRegionsView view) {
        NetworkSlice net;
        if (!SliceToDraw(net)) return false;
        int side = 0;
        if (!(o.*view)(net.slice, net.n, c.templateImage, c.labels, net.matrix, side)) return false;
        return Square(side);
    }
    bool operator()(SixAreasView view) {
        if (!Fits(RegionCountProblem(c.n)) || !Fits(RegionNumberProblem(c.seed, c.n)) ||
            !ImagesFit(int64_t{c.flag} * c.n * c.n + static_cast<int64_t>(c.seed) * c.n))
            return false;
        int side = 0;
        if (!(o.*view)(c.seed, c.flag, c.n, c.templateImage, c.labels, c.matrix, side)) return false;
        return Square(side);
    }
    bool operator()(ZoomedView view) {
        NetworkSlice net;
        if (!SliceToDraw(net)) return false;
        int width = 0, height = 0;
        if (!(o.*view)(net.slice, net.n, c.templateImage, c.labels, net.matrix, width, height)) return false;
        if (!Sized(width, height)) return false;
        o.nViewSize = width;  // no legend strip
        return true;
    }
    bool operator()(ColourView view) {
        // Every row's value is read (entry j n + n - 2), and label L's from row L - 1.
        if (!Fits(RegionCountProblem(c.n, 2)) || !Fits(TemplateAndLabelsProblem(c.templateImage, c.labels)) ||
            !Fits(LabelAboveCountProblem(c.labels, c.n)) || !ImagesFit(static_cast<int64_t>(c.n) * c.n - 1))
            return false;
        COLORBARPAR* bar = nullptr;
        if (!(o.*view)(c.matrix, c.n, c.templateImage, c.labels, &bar) || !bar) return false;
        if (!Sized(bar->width, bar->height)) return false;
        if (c.bar) *c.bar = bar;
        return true;
    }
    bool operator()(LocalView view) {
        int side = 0;
        if (!(o.*view)(c.matrix, c.n, side)) return false;
        return Square(side);
    }
    bool operator()(LegendView view) {
        int side = 0;
        if (!(o.*view)(side)) return false;
        return Square(side);
    }
    bool operator()(TwoSeedsView view) {
        if (!Fits(RegionCountProblem(c.n)) || !Fits(RegionNumberProblem(c.seed, c.n)) ||
            !Fits(RegionNumberProblem(c.seedB, c.n)) || !Fits(TableProblem(c.matrixB, int64_t{c.seedB} * c.n)) ||
            !ImagesFit(static_cast<int64_t>(c.seed) * c.n))
            return false;
        int width = 0;
        if (!(o.*view)(c.seed, c.seedB, c.flag, c.n, c.templateImage, c.labels, c.matrix, c.matrixB, width))
            return false;
        return Sized(width, o.nImageHeight);
    }

private:
    // What a network view draws: slice `slice` of an n x n stack.
    struct NetworkSlice {
        unsigned char slice = 0;
        int n = 0;
        std::span<const float> matrix;
        std::vector<float> relaid;  // the activation table laid out as one slice
    };
    // The flag as the slice of the stack, or the activation table laid out as slice 0.
    bool SliceToDraw(NetworkSlice& net) {
        if (!c.activationTable) {
            if (!Fits(RegionCountProblem(c.n)) || !ImagesFit((c.flag + int64_t{1}) * c.n * c.n)) return false;
            net.slice = c.flag, net.n = c.n, net.matrix = c.matrix;
            return true;
        }
        if (c.n < 3 || c.n - 2 > 119)
            return Fits("The activation table's side " + std::to_string(c.n) + " lies outside 3 to 121.");
        if (!ImagesFit(static_cast<int64_t>(c.n) * (c.n - 2))) return false;
        net.relaid = ActivationSlice(c.matrix, c.n, c.flag);
        net.slice = 0, net.n = c.n - 2, net.matrix = net.relaid;
        return true;
    }
    bool Fits(const std::string& problem) {
        if (problem.empty()) return true;
        o.ShowMessage(problem);
        return false;
    }
    // The template and labels, the table the renderer reads, then the opacity volume of the
    // template (whose loader shows its own message).
    bool ImagesFit(int64_t valuesRead) {
        if (!Fits(TemplateAndLabelsProblem(c.templateImage, c.labels)) || !Fits(TableProblem(c.matrix, valuesRead)))
            return false;
        return o.LoadRawVolume(c.rawFile, GridVoxels(c.templateImage)) != nullptr;
    }
    bool Sized(int width, int height) {
        if (width <= 0 || height <= 0 || !o.pImage) return false;
        o.nImageWidth = width;
        o.nImageHeight = height;
        return true;
    }
    // A square picture has no legend strip: the view is the whole picture.
    bool Square(int side) {
        if (!Sized(side, side)) return false;
        o.nViewSize = side;
        return true;
    }

    Object& o;
    const DispatchCall& c;
};

const DispatchRow* FindRow(std::span<const DispatchRow> table, int mode, int flag) {
    for (const DispatchRow& row : table)
        if (row.mode == mode && (flag == kNoFlag || row.flag == flag || (row.flag == kEitherFlag && (flag == 0 || flag == 1))))
            return &row;
    return nullptr;
}

// `what` names the selector in the message ("mode" or "type").
int Dispatch(Object& o, std::span<const DispatchRow> table, const char* what, int mode, int flag,
             const DispatchCall& call, Presentation presentation, DeviceContext* dc) {
    const DispatchRow* row = FindRow(table, mode, flag);
    if (!row) {
        // Nothing to render: the last picture is presented again, as the entry point presents.
        if (o.HasLastPicture()) return o.PresentLastPicture(dc, presentation == Presentation::Bitmap) ? 1 : 0;
        std::string text = std::string("There is no rendering for ") + what + " " + std::to_string(mode);
        if (flag != kNoFlag) text += " with flag " + std::to_string(flag);
        o.ShowMessage(text + ".");
        return 0;
    }
    if (!std::visit(RowRunner(o, call), row->renderer)) return 0;
    o.KeepLastPicture();
    switch (presentation) {
    case Presentation::Bitmap: return o.PresentRendering(dc, true);
    case Presentation::GLSquare: return o.ShowImageGL(o.pImage, o.nImageWidth, dc);
    case Presentation::GLWide: return o.ShowImageGL(o.pImage, o.nImageWidth, o.nImageHeight, dc);
    }
    return 0;
}

}  // namespace

int QZ_3DReconstruct::RayCasting3D(const std::string& rawFile, const nifti_image* templateImage,
                                   const nifti_image* labels, std::span<const float> matrix, DeviceContext* dc,
                                   int mode) {
    DispatchCall call;
    call.rawFile = rawFile, call.templateImage = templateImage, call.labels = labels, call.matrix = matrix;
    return Dispatch(*this, kRayCasting3D, "mode", mode, kNoFlag, call, Presentation::GLSquare, dc);
}

int QZ_3DReconstruct::BAEConnRayCasting3D(int seed, unsigned char flag, int n, const std::string& rawFile,
                                          const nifti_image* templateImage, const nifti_image* labels,
                                          std::span<const float> matrix, DeviceContext* dc, int mode) {
    DispatchCall call;
    call.seed = seed, call.flag = flag, call.n = n, call.rawFile = rawFile;
    call.templateImage = templateImage, call.labels = labels, call.matrix = matrix;
    return Dispatch(*this, kBAEConnRayCasting3D, "mode", mode, flag, call, Presentation::Bitmap, dc);
}

int QZ_3DReconstruct::InputBAEConRCasting3D(int seed, unsigned char flag, int n, const std::string& rawFile,
                                            const nifti_image* templateImage, const nifti_image* labels,
                                            std::span<const float> matrix, DeviceContext* dc, int mode) {
    DispatchCall call;
    call.seed = seed, call.flag = flag, call.n = n, call.rawFile = rawFile;
    call.templateImage = templateImage, call.labels = labels, call.matrix = matrix;
    return Dispatch(*this, kInputBAEConRCasting3D, "mode", mode, flag, call, Presentation::Bitmap, dc);
}

int QZ_3DReconstruct::InputBAEConRCst3DTest(int seedA, int seedB, unsigned char flag, int n,
                                            const std::string& rawFile, const nifti_image* templateImage,
                                            const nifti_image* labels, std::span<const float> matrixA,
                                            std::span<const float> matrixB, DeviceContext* dc, int mode) {
    DispatchCall call;
    call.seed = seedA, call.seedB = seedB, call.flag = flag, call.n = n, call.rawFile = rawFile;
    call.templateImage = templateImage, call.labels = labels, call.matrix = matrixA, call.matrixB = matrixB;
    // The flag is handed to the renderer but selects nothing.
    return Dispatch(*this, kInputBAEConRCst3DTest, "mode", mode, kNoFlag, call, Presentation::GLWide, dc);
}

int QZ_3DReconstruct::LocalRayCasting3D(std::span<const float> matrix, int n, DeviceContext* dc, int type) {
    DispatchCall call;
    call.n = n, call.matrix = matrix;
    return Dispatch(*this, kLocalRayCasting3D, "type", type, kNoFlag, call, Presentation::GLSquare, dc);
}

int QZ_3DReconstruct::BARayCasting3D(DeviceContext* dc, int type) {
    return Dispatch(*this, kBARayCasting3D, "type", type, kNoFlag, DispatchCall{}, Presentation::GLSquare, dc);
}

int QZ_3DReconstruct::BRECRayCasting3D(const THREEDPAR* par, const std::string& rawFile,
                                       const nifti_image* templateImage, const nifti_image* labels,
                                       std::span<const float> matrix, DeviceContext* dc, COLORBARPAR** bar) {
    if (!par) {
        ShowMessage("No rendering settings were given.");
        return 0;
    }
    DispatchCall call;
    call.flag = par->flag, call.n = par->n, call.rawFile = rawFile;
    call.templateImage = templateImage, call.labels = labels, call.matrix = matrix, call.bar = bar;
    call.activationTable = true;
    return Dispatch(*this, kBRECRayCasting3D, "mode", par->mode, par->flag, call, Presentation::Bitmap, dc);
}
