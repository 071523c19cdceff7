// quorvel_network_bench bae-sup|bae-highx|bae-r255|cast-bae-sup|cast-bae-highx [REPEATS]
//   bae-sup, bae-highx: BAEConnRayCasting3D of the Brodmann atlas (n = 84), seed 17 with 30
//                       positive partners (weights 0.75..6.2: tubes of radius 2 to 12), from above
//                       (mode 1) or from high x (mode 4): the scene, its casts, the legend strip,
//                       the template and the 24-bit bitmap built and drawn;
//   bae-r255:           the same from above with one partner at weight 2000 (a tube of radius 255,
//                       clipped to the grid: it fills the whole volume);
//   cast-bae-sup, cast-bae-highx: the template of the same view cast into the same 617 x 380 layer,
//                       as the view casts it: the part of the view every call does, and the
//                       reference the view is set beside.
#include "region_connection_bench.h"

#include "view_bench_inputs.h"

#include "bench_report.h"
#include "core/ray_casting.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kRegions = 84;
constexpr int kSeed = 17;
constexpr int kWidth = 617, kHeight = 380;

// Seed 17's row: `partners` regions the label image holds, with weights 0.75..6.2 (fixed seed), or
// one partner at 2000.
std::vector<float> SeedRow(QZ_3DReconstruct& object, const nifti_image* labels, int partners, bool widest) {
    std::vector<float> matrix(kRegions * kRegions, 0.0f);
    float* row = matrix.data() + (kSeed - 1) * kRegions;
    object.FindRegionAnchors(labels, kRegions);
    std::vector<int> found;
    for (int k = 1; k <= kRegions; ++k)
        if (k != kSeed && object.RegionAnchorFound(k)) found.push_back(k);
    std::mt19937 random(17);
    std::shuffle(found.begin(), found.end(), random);
    if (widest) {
        row[found.front() - 1] = 2000.0f;
        return matrix;
    }
    std::uniform_real_distribution<float> weight(0.75f, 6.2f);
    for (int i = 0; i < partners && i < static_cast<int>(found.size()); ++i) row[found[i] - 1] = weight(random);
    return matrix;
}

}  // namespace

int RunRegionConnectionBench(const std::string& mode, int repeats) {
    const bool view = mode == "bae-sup" || mode == "bae-highx" || mode == "bae-r255";
    const bool cast = mode == "cast-bae-sup" || mode == "cast-bae-highx";
    if (!view && !cast) return -1;
    const bool highX = mode == "bae-highx" || mode == "cast-bae-highx";
    if (!UseBenchDataRoot()) return 1;
    KVQ_3DReconstruct facade;
    QZ_3DReconstruct& object = *facade.Implementation();
    NoDrawing dc;
    ImagePtr templ, labels;
    if (!ReadViewInputs(object, kBrodmannLabels, templ, labels)) return 1;
    const int nx = templ->nx, ny = templ->ny, nz = templ->nz;
    BenchTimes times;
    if (view) {
        const bool widest = mode == "bae-r255";
        const std::vector<float> matrix = SeedRow(object, labels.get(), 30, widest);
        const int renderMode = highX ? 4 : 1;
        times = TimeRepeats(repeats, [&] {
            if (facade.BAEConnRayCasting3D(kSeed, 0, kRegions, kOpacityFile, templ.get(), labels.get(), matrix, &dc,
                                           renderMode) != 1)
                ViewRefused();
        });
        ReportTimes(times, repeats);
        ReportThreads(WorkerThreadCount());
        ReportSays(std::string("BAEConnRayCasting3D mode ") + std::to_string(renderMode) + ", Brodmann, seed 17, " +
                   (widest ? "one partner at radius 255" : "30 partners") + ", " +
                   std::to_string(object.nImageWidth) + " x " + std::to_string(object.nImageHeight) +
                   " picture and its bitmap, whole call");
        return 0;
    }
    std::vector<RGBACOLOR> layer(static_cast<size_t>(kWidth) * kHeight);
    const RayView rays = highX ? HighXView() : SuperiorView();
    const int first = highX ? 2 : 1;
    times = TimeRepeats(repeats, [&] {
        std::fill(layer.begin(), layer.end(), RGBACOLOR{});
        CastTemplate(static_cast<const uint8_t*>(templ->data), object.pOpacityVolume, nx, ny, nz, rays, first,
                     LayerTarget{layer.data(), kWidth, kHeight});
    });
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportSays(std::string("the template cast from ") + (highX ? "high x" : "above") +
               " into a 617 x 380 RGBA layer");
    return 0;
}
