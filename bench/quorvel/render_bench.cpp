// Casting the 181 x 217 x 181 template alone, and one full composite with 20 tubes (with arrowheads)
// and 20 region balls, rasterisation included, at the two image sizes the views use.
#include "tests/composite_scene.h"

#include "parvane/KVQ_NIFTI_IO.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace {

struct Fixture {
    QZ_3DReconstruct object;
    nifti_image* templ = nullptr;
    CompositeScene scene;
    std::unique_ptr<RenderVolumes> work;

    Fixture() {
        templ = object.pNiftiIO->nifti_image_read("/usr/share/mricron/templates/ch2bet.nii.gz");
        if (!templ) {
            std::fprintf(stderr, "cannot read ch2bet.nii.gz (mricron-data)\n");
            std::exit(1);
        }
        const auto* voxels = static_cast<const uint8_t*>(templ->data);
        const int64_t count = NiftiDataBytes(templ);
        const std::vector<uint8_t> opacity = OpacityFromTemplate(voxels, count);
        const std::string raw = "/tmp/quorvel_bench_opacity.dat";
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        std::fwrite(opacity.data(), 1, opacity.size(), f);
        std::fclose(f);
        object.LoadRawVolume(raw, count);
        FillSceneRegionColors(object);
        scene.templ = voxels;
        scene.nx = templ->nx, scene.ny = templ->ny, scene.nz = templ->nz;
        // 20 regions inside the brain; 20 connections between them, radii as the views draw them.
        std::mt19937 random(84);
        std::uniform_int_distribution<int> x(40, 140), y(40, 175), z(50, 140), tubeRadius(2, 4);
        std::vector<IntPoint3> centres;
        for (int k = 1; k <= 20; ++k) {
            centres.push_back({x(random), y(random), z(random)});
            scene.balls.push_back({k, centres.back(), 8 + k % 5});
        }
        for (int k = 0; k < 20; ++k)
            scene.tubes.push_back({centres[static_cast<size_t>(k)], centres[static_cast<size_t>((k * 7 + 3) % 20)],
                                   tubeRadius(random)});
        work = std::make_unique<RenderVolumes>(scene.nx, scene.ny, scene.nz);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_CastTemplate(benchmark::State& state) {
    Fixture& f = Shared();
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    for (auto _ : state) {
        RenderTemplateOnly(f.object, f.scene, width, height);
        benchmark::DoNotOptimize(f.object.pTemplateLayer);
    }
}

void BM_Composite20Tubes20Balls(benchmark::State& state) {
    Fixture& f = Shared();
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    for (auto _ : state) {
        RenderComposite(f.object, *f.work, f.scene, width, height);
        f.object.BuildDIB(f.object.pImage, width, height);
        benchmark::DoNotOptimize(f.object.pDIBBits);
    }
}

}  // namespace

BENCHMARK(BM_CastTemplate)->Args({617, 317})->Args({765, 765})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Composite20Tubes20Balls)
    ->Args({617, 317})
    ->Args({765, 765})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
