// The atlas views as the program asks for them, each call whole: the workbook's centres read, the
// work volume rasterised, the template and the network cast, tint and merge. Timed in the same run
// as the template cast alone (the part every Brodmann view shares), on the data root the tool
// prepares from the real atlases. The target is 200 ms a view on 8 cores.
#include "prepared_data_root.h"

#include "frame/qz_3dreconstruct.h"
#include "core/ray_casting.h"
#include "frame/render_checks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct ViewFixture {
    QZ_3DReconstruct object;
    ImagePtr templ, labels;

    ViewFixture() {
        std::string why;
        if (UsePreparedDataRoot(why).empty()) {
            std::fprintf(stderr, "no data root: %s\n", why.c_str());
            std::exit(1);
        }
        templ = ReadDataRootImage(kRenderTemplate);
        labels = ReadDataRootImage(kBrodmannLabels);
        if (!templ || !labels || !object.LoadRawVolume(kOpacityFile, GridVoxels(templ.get()))) {
            std::fprintf(stderr, "cannot read the data root's template, labels or opacity volume\n");
            std::exit(1);
        }
    }
};

ViewFixture& Views() {
    static ViewFixture fixture;
    return fixture;
}

// `count` connections between random distinct regions (fixed seed), every other entry `fill`.
std::vector<float> RandomConnections(int count, float fill, float value) {
    std::vector<float> m(84 * 84, fill);
    std::mt19937 random(30);
    std::uniform_int_distribution<int> region(0, 83);
    for (int k = 0; k < count;) {
        const int i = region(random), j = region(random);
        if (i == j || m[static_cast<size_t>(i * 84 + j)] == value) continue;
        m[static_cast<size_t>(i * 84 + j)] = value;
        ++k;
    }
    return m;
}

using FixedView = int (QZ_3DReconstruct::*)(const nifti_image*, const nifti_image*, std::span<const float>, int&);

void RunFixedView(benchmark::State& state, FixedView view, const std::vector<float>& matrix) {
    ViewFixture& f = Views();
    int side = 0;
    for (auto _ : state) {
        if (!(f.object.*view)(f.templ.get(), f.labels.get(), matrix, side)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(f.object.pImage);
    }
}

// The template from above into a 335-square layer, as BANetSupView casts it.
void BM_CastTemplate(benchmark::State& state) {
    ViewFixture& f = Views();
    std::vector<RGBACOLOR> layer(335 * 335);
    const nifti_image* t = f.templ.get();
    for (auto _ : state) {
        std::fill(layer.begin(), layer.end(), RGBACOLOR{});
        CastTemplate(static_cast<const uint8_t*>(t->data), f.object.pOpacityVolume, t->nx, t->ny, t->nz,
                     SuperiorView(), 0, LayerTarget{layer.data(), 335, 335});
        benchmark::DoNotOptimize(layer.data());
    }
}

void BM_BANetSupView_20Lines(benchmark::State& state) {
    RunFixedView(state, &QZ_3DReconstruct::BANetSupView, RandomConnections(20, 0.0f, 1.0f));
}

void BM_BANetHighYView_ZeroMatrix_6972Lines(benchmark::State& state) {
    RunFixedView(state, &QZ_3DReconstruct::BANetHighYView, std::vector<float>(84 * 84, 0.0f));
}

void BM_BANetArrowInfView_40Tubes(benchmark::State& state) {
    RunFixedView(state, &QZ_3DReconstruct::BANetArrowInfView, RandomConnections(40, 10000.0f, 1.0f));
}

void BM_LocalNetSupView_116Nodes(benchmark::State& state) {
    ViewFixture& f = Views();
    // A ring of 116 nodes with a chord from every node to the node 29 places on.
    std::vector<float> m(116 * 116, 0.0f);
    for (int i = 0; i < 116; ++i) m[static_cast<size_t>(i * 116 + (i + 1) % 116)] = m[static_cast<size_t>(i * 116 + (i + 29) % 116)] = 1.0f;
    int side = 0;
    for (auto _ : state) {
        f.object.LocalNetSupView(m, 116, side);
        benchmark::DoNotOptimize(f.object.pImage);
    }
}

void BM_BALegendView(benchmark::State& state) {
    ViewFixture& f = Views();
    int side = 0;
    for (auto _ : state) {
        f.object.BALegendView(side);
        benchmark::DoNotOptimize(f.object.pImage);
    }
}

}  // namespace

BENCHMARK(BM_CastTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BANetSupView_20Lines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BANetHighYView_ZeroMatrix_6972Lines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BANetArrowInfView_40Tubes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LocalNetSupView_116Nodes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BALegendView)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
