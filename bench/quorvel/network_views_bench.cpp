// quorvel_network_bench brec-sup|brec-inf|brec-lowx|brec-highx|cast-sup|cast-inf|cast-lowx|cast-highx|composite
//                       [REPEATS]
//   brec-*:    BRECRayCasting3D of the AAL atlas (n = 118) from one side, positive links: 40 regions
//              with node values 1..7 (balls of radius 2 to 14), 200 links with weights 0.2..4.8
//              (tubes of radius 1 to 6), the legend strip, the 24-bit bitmap built and drawn;
//   cast-*:    the template of the same side cast into the same 617 x 500 layer, as the view casts
//              it: the part of the view every call does, and the reference the view is set beside;
//   composite: BRECRayCasting3D mode 1 of the Brodmann atlas (n = 86): 20 balls and 20 links.
//   colour-sup, colour-cutinf: BRECRayCasting3D modes 5 and 7 (the activation colour views from
//              above and cut at the world origin) of the AAL atlas (n = 118), all 116 regions with
//              values of both signs, the 24-bit bitmap built and drawn;
//   cast-317, cast-317-cutinf: the template of the same view cast into the same 317 x 317 layer.
//   efcon-warm, efcon-input: BAEConnRayCasting3D mode 9 (the whole-network view, warm tubes) and
//              InputBAEConRCasting3D mode 9 (the whole-network view with input arrows) of one AAL
//              slice (n = 116): 40 regions with node values 1..7, 200 links with weights 0.2..4.8,
//              the legend panel, the 24-bit bitmap built and drawn;
//   cast-765:  the template cast from above into the same 765 x 765 layer, as those views cast it.
// All on the data root the tool prepares from the real atlases (once per build folder).
#include "region_connection_bench.h"
#include "view_bench_inputs.h"
#include "zoomed_network_bench.h"

#include "bench_report.h"
#include "core/ray_casting.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// An effective-connectivity table of `regions` regions ((regions + 2) square) as the processing
// library makes it: `balls` regions with node values 1..7 and `links` positive links among all
// regions, with weights below 5 (fixed seed).
std::vector<float> NetworkTable(int regions, int balls, int links) {
    const int n = regions + 2;
    std::vector<float> table(static_cast<size_t>(n) * n, 0.0f);
    auto at = [&](int i, int j) -> float& { return table[static_cast<size_t>(i) * n + j]; };
    for (int i = 0; i < regions; ++i) at(i, n - 1) = static_cast<float>(i + 1);
    std::mt19937 random(118);
    std::uniform_int_distribution<int> region(0, regions - 1);
    std::uniform_real_distribution<float> value(1.0f, 7.0f), weight(0.2f, 4.8f);
    for (int b = 0; b < balls;) {
        float& v = at(region(random), n - 2);
        if (v != 0.0f) continue;
        v = value(random);
        ++b;
    }
    for (int l = 0; l < links;) {
        const int i = region(random), j = region(random);
        if (i == j || at(i, j) != 0.0f) continue;
        at(i, j) = weight(random);
        ++l;
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int repeats = RepeatsArgument(argc, argv, 2);
    if (const int status = RunRegionConnectionBench(mode, repeats); status >= 0) return status;
    if (const int status = RunZoomedNetworkBench(mode, repeats); status >= 0) return status;
    const char* sides[] = {"sup", "inf", "lowx", "highx"};
    int side = 0;
    bool view = false;
    for (int s = 0; s < 4; ++s) {
        if (mode == std::string("brec-") + sides[s]) side = s + 1, view = true;
        if (mode == std::string("cast-") + sides[s]) side = s + 1;
    }
    if (mode == "composite") side = 1, view = true;
    const bool efcon = mode == "efcon-warm" || mode == "efcon-input";
    if (efcon || mode == "cast-765") side = 1;
    const bool colour = mode == "colour-sup" || mode == "colour-cutinf";
    const bool colourCast = mode == "cast-317" || mode == "cast-317-cutinf";
    const bool cut = mode == "colour-cutinf" || mode == "cast-317-cutinf";
    if (colour || colourCast) side = 1;
    if (side == 0) {
        std::fprintf(stderr, "usage: %s brec-SIDE|cast-SIDE|composite|colour-sup|colour-cutinf|cast-317|cast-317-cutinf|efcon-warm|efcon-input|cast-765|bae-sup|bae-highx|bae-r255|cast-bae-sup|cast-bae-highx|zoom-warm|zoom-onepass|six-area [REPEATS] (SIDE: sup, inf, lowx, highx)\n",
                     argv[0]);
        return 2;
    }
    if (!UseBenchDataRoot()) return 1;
    KVQ_3DReconstruct facade;
    QZ_3DReconstruct& object = *facade.Implementation();
    NoDrawing dc;
    const bool brodmann = mode == "composite";
    ImagePtr templ, labels;
    if (!ReadViewInputs(object, brodmann ? kBrodmannLabels : kAALLabels, templ, labels)) return 1;
    const int nx = templ->nx, ny = templ->ny, nz = templ->nz;
    BenchTimes times;
    if (colour) {
        const int n = 118;
        std::vector<float> table(static_cast<size_t>(n) * n, 0.0f);
        for (int i = 0; i < 116; ++i) {
            table[static_cast<size_t>(i) * n + n - 1] = static_cast<float>(i + 1);
            table[static_cast<size_t>(i) * n + n - 2] = static_cast<float>((i % 13) - 6) * 0.5f;
        }
        THREEDPAR settings;
        settings.flag = 0, settings.n = n, settings.mode = cut ? 7 : 5;
        COLORBARPAR* bar = nullptr;
        times = TimeRepeats(repeats, [&] {
            if (facade.BRECRayCasting3D(&settings, kOpacityFile, templ.get(), labels.get(), table, &dc, &bar) != 1)
                ViewRefused();
        });
        ReportTimes(times, repeats);
        ReportThreads(WorkerThreadCount());
        ReportCheck(LastPictureSum(object));
        ReportSays(std::string("BRECRayCasting3D mode ") + (cut ? "7" : "5") + ", AAL, 116 values, " +
                   std::to_string(object.nImageWidth) + " x " + std::to_string(object.nImageHeight) +
                   " picture and its bitmap, whole call");
        return 0;
    }
    if (efcon) {
        // One slice of the stack the network views draw: column 0 the node values, column k the
        // weight to region k + 1 (the (regions + 2)-square table's first 116 rows and columns,
        // shifted one column).
        const int n = 116;
        const std::vector<float> table = NetworkTable(n, 40, 200);
        std::vector<float> slice(static_cast<size_t>(n) * n, 0.0f);
        for (int i = 0; i < n; ++i) {
            slice[static_cast<size_t>(i) * n] = table[static_cast<size_t>(i) * (n + 2) + n];
            for (int k = 1; k < n; ++k)
                slice[static_cast<size_t>(i) * n + k] = table[static_cast<size_t>(i) * (n + 2) + k - 1];
        }
        const bool input = mode == "efcon-input";
        times = TimeRepeats(repeats, [&] {
            const int drawn = input ? facade.InputBAEConRCasting3D(0, 0, n, kOpacityFile, templ.get(), labels.get(),
                                                                   slice, &dc, 9)
                                    : facade.BAEConnRayCasting3D(0, 0, n, kOpacityFile, templ.get(), labels.get(),
                                                                 slice, &dc, 9);
            if (drawn != 1) ViewRefused();
        });
        ReportTimes(times, repeats);
        ReportThreads(WorkerThreadCount());
        ReportCheck(LastPictureSum(object));
        ReportSays(std::string(input ? "InputBAEConRCasting3D" : "BAEConnRayCasting3D") +
                   " mode 9, AAL, 40 balls, 200 links, " + std::to_string(object.nImageWidth) + " x " +
                   std::to_string(object.nImageHeight) + " picture and its bitmap, whole call");
        return 0;
    }
    if (mode == "cast-765") {
        const int S = 765;
        std::vector<RGBACOLOR> layer(static_cast<size_t>(S) * S);
        times = TimeRepeats(repeats, [&] {
            std::fill(layer.begin(), layer.end(), RGBACOLOR{});
            CastTemplate(static_cast<const uint8_t*>(templ->data), object.pOpacityVolume, nx, ny, nz, SuperiorView(), 1,
                         LayerTarget{layer.data(), S, S});
        });
        ReportTimes(times, repeats);
        ReportThreads(WorkerThreadCount());
        ReportSays("the template cast from above into a 765 x 765 RGBA layer");
        return 0;
    }
        if (colourCast) {
        // The colour view's template cast: from above below the top slice, or the cut's upward rays
        // from the plane of the world origin.
        const int S = std::max(nx, ny) + 100;
        std::vector<RGBACOLOR> layer(static_cast<size_t>(S) * S);
        RayView rays = SuperiorView();
        int first = 1, last = kToFarSide;
        if (cut) {
            KVQ_NIFTI_IO io;
            int I = 0, J = 0, K = 0;
            io.NiftiCoordxyzToIjk(labels.get(), 0.0f, 0.0f, 0.0f, I, J, K);
            rays = InferiorView(), first = K, last = nz - 2;
        }
        times = TimeRepeats(repeats, [&] {
            std::fill(layer.begin(), layer.end(), RGBACOLOR{});
            CastTemplate(static_cast<const uint8_t*>(templ->data), object.pOpacityVolume, nx, ny, nz, rays, first,
                         LayerTarget{layer.data(), S, S}, last);
        });
        ReportTimes(times, repeats);
        ReportThreads(WorkerThreadCount());
        ReportSays(std::string("the template cast ") + (cut ? "up from the origin's plane" : "from above") +
                   " into a 317 x 317 RGBA layer");
        return 0;
    }
    if (view) {
        const int regions = brodmann ? 84 : 116;
        const std::vector<float> table = brodmann ? NetworkTable(84, 20, 20) : NetworkTable(116, 40, 200);
        THREEDPAR settings;
        settings.flag = 0, settings.n = regions + 2, settings.mode = side;
        times = TimeRepeats(repeats, [&] {
            if (facade.BRECRayCasting3D(&settings, kOpacityFile, templ.get(), labels.get(), table, &dc, nullptr) != 1)
                ViewRefused();
        });
        ReportTimes(times, repeats);
        ReportThreads(WorkerThreadCount());
        ReportCheck(LastPictureSum(object));
        ReportSays(std::string("BRECRayCasting3D mode ") + std::to_string(side) + ", " +
                   (brodmann ? "Brodmann, 20 balls, 20 links" : "AAL, 40 balls, 200 links") + ", " +
                   std::to_string(object.nImageWidth) + " x " + std::to_string(object.nImageHeight) +
                   " picture and its bitmap, whole call");
        return 0;
    }
    // The template cast of the view from this side into a 617 x 500 layer, with the view's rays.
    std::vector<RGBACOLOR> layer(617 * 500);
    RayView rays = SuperiorView();
    int first = 0, last = kToFarSide;
    RayColumns columns;
    if (side == 1) first = 1;
    if (side == 2) rays = InferiorView(), last = nz - 2;
    if (side == 3) rays = LowXView(ny - 1, -1), columns = RayColumns{ny - 2, nz - 3};
    if (side == 4) rays = HighXView(), first = 2, columns = RayColumns{ny - 2, nz - 3};
    times = TimeRepeats(repeats, [&] {
        std::fill(layer.begin(), layer.end(), RGBACOLOR{});
        CastTemplate(static_cast<const uint8_t*>(templ->data), object.pOpacityVolume, nx, ny, nz, rays, first,
                     LayerTarget{layer.data(), 617, 500}, last, columns);
    });
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportSays(std::string("the template cast from ") + sides[side - 1] + " into a 617 x 500 RGBA layer");
    return 0;
}
