// Dragging the cursor over a 61 x 73 x 61 x 230 int16 series: every mouse move rebuilds the three
// slice bitmaps (and composes the three-pane picture). Each must take well under one frame of a
// 60 Hz display, 16.7 ms: printed beside that reference ("frame_ms"), with the time of one move as
// a fraction of the frame ("frame_fraction", e.g. 21m = 0.021).

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/nifti_image.h"
#include "viewer/SliceBitmaps.h"
#include "viewer/ThreePaneGeometry.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

struct Series {
    std::vector<int16_t> voxels;
    nifti_image image;
    Series() {
        image.nx = 61;
        image.ny = 73;
        image.nz = 61;
        image.nt = 230;
        image.nvox = 61 * 73 * 61 * 230;
        image.nbyper = 2;
        image.datatype = 4;
        voxels.resize(static_cast<size_t>(image.nvox));
        uint32_t state = 12345;
        for (int16_t& v : voxels) {
            state = state * 1664525u + 1013904223u;
            v = static_cast<int16_t>(state >> 20);
        }
        image.data = voxels.data();
    }
};

Series& TheSeries() {
    static Series series;
    return series;
}

void ReportFrameFraction(benchmark::State& state) {
    state.counters["frame_ms"] = kFrameSeconds * 1e3;
    state.counters["frame_fraction"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SliceBitmapsOfOneMove(benchmark::State& state) {
    Series& series = TheSeries();
    KVQ_NIFTI_IO io;
    unsigned char* bits = nullptr;
    int w = 0, h = 0, move = 0;
    for (auto _ : state) {
        const int x = move % 61, y = (move * 7) % 73, z = (move * 3) % 61;
        io.ObtainAxial24BitsBmp(&series.image, z, 300, 500, &bits, w, h);
        io.ObtainCoronal24BitsBmp(&series.image, y, 300, 500, &bits, w, h);
        io.ObtainSagittal24BitsBmp(&series.image, x, 300, 500, &bits, w, h);
        benchmark::DoNotOptimize(bits);
        ++move;
    }
    ReportFrameFraction(state);
}
BENCHMARK(SliceBitmapsOfOneMove)->Unit(benchmark::kMillisecond)->UseRealTime();

void SlicesAndComposedPictureOfOneMove(benchmark::State& state) {
    Series& series = TheSeries();
    KVQ_NIFTI_IO io;
    CSliceBitmaps bitmaps;
    unsigned char* bits = nullptr;
    int w = 0, h = 0, move = 0;
    const int W = 1440, H = 860;
    for (auto _ : state) {
        const VoxelIndex cursor{move % 61, (move * 7) % 73, (move * 3) % 61};
        io.ObtainAxial24BitsBmp(&series.image, cursor.z, 300, 500, &bits, w, h);
        bitmaps.SetAxialBitmap(bits, w, h);
        io.ObtainCoronal24BitsBmp(&series.image, cursor.y, 300, 500, &bits, w, h);
        bitmaps.SetCoronalBitmap(bits, w, h);
        io.ObtainSagittal24BitsBmp(&series.image, cursor.x, 300, 500, &bits, w, h);
        bitmaps.SetSagittalBitmap(bits, w, h);
        const ThreePanes panes =
            LayoutThreePanes(W, H, bitmaps.CoronalWidth(), bitmaps.CoronalHeight(), bitmaps.SagittalWidth(),
                             bitmaps.SagittalHeight(), bitmaps.AxialWidth(), bitmaps.AxialHeight(), cursor);
        const ThreeCrossHairs lines = CrossHairsOf(panes, cursor);
        bitmaps.ComposeThreePanesWithCursor(W, H, lines.coronal, bitmaps.CoronalBits(), panes.coronal, lines.sagittal,
                                            bitmaps.SagittalBits(), panes.sagittal, lines.axial, bitmaps.AxialBits(),
                                            panes.axial);
        benchmark::DoNotOptimize(bitmaps.ComposedBits().data());
        ++move;
    }
    ReportFrameFraction(state);
}
BENCHMARK(SlicesAndComposedPictureOfOneMove)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
