// quorvel_network_bench zoom-warm|zoom-onepass|six-area [REPEATS]
//   zoom-warm:    BAEConnRayCasting3D mode 12 (the zoomed network view, warm tubes) of one AAL slice
//                 (n = 116): 40 regions with node values 0.7..2 (balls of radius 2 to 6), 150 links
//                 among them with weights 0.2..3 (tubes of radius 1 to 4): a region renderer call
//                 per row and per ball, the merge, the 24-bit bitmap built and drawn;
//   zoom-onepass: the peer: the same layout, tubes, arrowheads and balls laid once into one volume
//                 of the picture's full 60 slices, tubes cast once into one layer and balls once
//                 into another, and the same merge: no library draws this schematic, and one pass
//                 is the floor of the per-region layering;
//   six-area:     BAEConnRayCasting3D mode 10 (the six-area view) of the Brodmann atlas, seed 17
//                 with 30 partners, 765 x 765 with its bitmap (beside cast-765, its template cast).
#include "zoomed_network_bench.h"

#include "view_bench_inputs.h"

#include "bench_report.h"
#include "core/arrowheads.h"
#include "core/rasterise.h"
#include "core/ray_casting.h"
#include "slice_networks/network_scene.h"
#include "slice_networks/zoomed_network_layout.h"
#include "slice_networks/zoomed_network_view.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "velmoran_common/parallel_for.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kAAL = 116;

// One AAL slice: 40 regions with node values 0.7..2, 150 links among them (fixed seed).
std::vector<float> ZoomSlice() {
    std::vector<float> slice(static_cast<size_t>(kAAL) * kAAL, 0.0f);
    auto at = [&](int r, int c) -> float& { return slice[static_cast<size_t>(r - 1) * kAAL + c]; };
    std::mt19937 random(40);
    std::uniform_int_distribution<int> region(1, kAAL);
    std::uniform_real_distribution<float> value(0.7f, 2.0f), weight(0.2f, 3.0f);
    std::vector<int> chosen;
    while (chosen.size() < 40) {
        const int r = region(random);
        if (at(r, 0) > 0.0f) continue;
        at(r, 0) = value(random);
        chosen.push_back(r);
    }
    std::uniform_int_distribution<size_t> pick(0, chosen.size() - 1);
    for (int l = 0; l < 150;) {
        const int p = chosen[pick(random)], q = chosen[pick(random)];
        if (p == q || at(p, q - 1) > 0.0f) continue;
        at(p, q - 1) = weight(random);
        ++l;
    }
    return slice;
}

// The peer: every glyph of the slice laid once, each kind cast once, merged as the view merges.
void OnePassZoom(QZ_3DReconstruct& object, const std::vector<float>& slice, std::vector<RGBACOLOR>& image) {
    BACOORdPAR* positions = object.ReadRegionCentres(kAAL);
    const ZoomedLayout layout = LayOutZoomedNetwork(positions, kAAL, slice.data());
    const int W = layout.width, H = layout.height, D = ZoomedLayout::kDepth;
    auto entry = [&](int r, int c) { return slice[static_cast<size_t>(r - 1) * kAAL + c]; };
    RenderVolumes volumes(W, H, D);
    const VolumeView view = volumes.View();
    std::vector<TubeRequest> tubes;
    for (int r : layout.regions)
        for (int k = 1; k < kAAL; ++k)
            if (entry(r, k) > 0.0f && layout.selected[static_cast<size_t>(k + 1)])
                tubes.push_back({IntPoint3{positions[r].x, positions[r].y, positions[r].z},
                                 IntPoint3{positions[k + 1].x, positions[k + 1].y, positions[k + 1].z},
                                 WholeNetworkTubeRadius(entry(r, k))});
    DrawTubes(view, tubes, TubeBoundary::RadiusInCore);
    for (const TubeRequest& t : tubes) {
        const int dx = t.to.x - t.from.x, dy = t.to.y - t.from.y;
        POINT3F base, tip;
        if (ArrowHeadEnds(TubeSamples(t.from, t.to), std::sqrt(static_cast<float>(dx * dx + dy * dy)), 0.65, base, tip))
            DrawArrowHeadXY(view, t.radius, base, tip);
    }
    std::vector<RGBACOLOR> edges(static_cast<size_t>(W) * H), nodes(edges.size());
    image.assign(edges.size(), RGBACOLOR{});
    const int16_t* labels = volumes.Labels();
    const float* distance = volumes.Distance();
    const uint8_t* radius = volumes.Radius();
    CastCells(labels, W, H, D, VoxelBox::Whole(W - 1, H - 1, D - 1), volumes.Written(), SuperiorView(),
              LayerTarget{edges.data(), W, H}, [&](const int* cell, float* colour, int* skip) {
                  object.ShadePositiveCell(radius, distance, labels, W, H, cell, colour, skip);
              });
    volumes.Clear();
    for (int r : layout.regions)
        DrawRegionBall(view, IntPoint3{positions[r].x, positions[r].y, positions[r].z},
                       WholeNetworkBallRadius(entry(r, 0), kLargestNetworkBall), r, true);
    CastCells(labels, W, H, D, VoxelBox::Whole(W - 1, H - 1, D - 1), volumes.Written(), SuperiorView(),
              LayerTarget{nodes.data(), W, H}, [&](const int* cell, float* colour, int* skip) {
                  object.ShadeRegionCell(radius, distance, labels, W, H, cell, colour, skip);
              });
    MergeZoomedLayers(image.data(), edges.data(), nodes.data(), static_cast<int64_t>(image.size()));
}

// Seed 17's row of the Brodmann matrix: 30 partners above 0 (fixed seed).
std::vector<float> SixAreaRow() {
    std::vector<float> matrix(84 * 84, 0.0f);
    std::mt19937 random(17);
    std::uniform_int_distribution<int> region(1, 84);
    for (int placed = 0; placed < 30;) {
        float& w = matrix[16 * 84 + region(random) - 1];
        if (w > 0.0f) continue;
        w = 1.0f;
        ++placed;
    }
    return matrix;
}

}  // namespace

int RunZoomedNetworkBench(const std::string& mode, int repeats) {
    if (mode != "zoom-warm" && mode != "zoom-onepass" && mode != "six-area") return -1;
    if (!UseBenchDataRoot()) return 1;
    KVQ_3DReconstruct facade;
    QZ_3DReconstruct& object = *facade.Implementation();
    NoDrawing dc;
    const bool sixArea = mode == "six-area";
    ImagePtr templ, labels;
    if (!ReadViewInputs(object, sixArea ? kBrodmannLabels : kAALLabels, templ, labels, true)) return 1;
    BenchTimes times;
    if (sixArea) {
        const std::vector<float> matrix = SixAreaRow();
        times = TimeRepeats(repeats, [&] {
            if (facade.BAEConnRayCasting3D(17, 0, 84, kOpacityFile, templ.get(), labels.get(), matrix, &dc, 10) != 1)
                ViewRefused();
        });
        ReportTimes(times, repeats);
        ReportThreads(WorkerThreadCount());
        ReportCheck(LastPictureSum(object));
        ReportSays("BAEConnRayCasting3D mode 10, Brodmann, seed 17, 30 partners, 765 x 765 picture and its bitmap, "
                   "whole call");
        return 0;
    }
    const std::vector<float> slice = ZoomSlice();
    if (mode == "zoom-warm") {
        times = TimeRepeats(repeats, [&] {
            if (facade.BAEConnRayCasting3D(0, 0, kAAL, kOpacityFile, templ.get(), labels.get(), slice, &dc, 12) != 1)
                ViewRefused();
        });
        ReportTimes(times, repeats);
        ReportThreads(WorkerThreadCount());
        ReportCheck(LastPictureSum(object));
        ReportSays("BAEConnRayCasting3D mode 12, AAL, 40 regions, 150 links, " + std::to_string(object.nImageWidth) +
                   " x " + std::to_string(object.nImageHeight) + " x 60 picture volume and its bitmap, whole call");
        return 0;
    }
    std::vector<RGBACOLOR> image;
    times = TimeRepeats(repeats, [&] { OnePassZoom(object, slice, image); });
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(PictureSum(image.data(), static_cast<int64_t>(image.size())));
    ReportSays("the same glyphs laid once into one full-depth volume, tubes and balls each cast once, merged");
    return 0;
}
