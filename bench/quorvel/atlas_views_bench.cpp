// The atlas views as the program asks for them, each call whole: the workbook's centres read, the
// work volume rasterised, the template and the network cast, tint and merge; beside them the
// template cast alone (the part every Brodmann view shares), on the data root the tool prepares
// from the real atlases. The target is 200 ms a view on 8 cores.
//
//   quorvel_views_bench cast|sup20|highy|arrow40|local116|local1869|legend [REPEATS]
//
// prints the lines of bench_report.h for one of them (a row of bench/run.sh).
#include "bench_report.h"
#include "view_bench_inputs.h"

#include "core/ray_casting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

struct ViewFixture {
    QZ_3DReconstruct object;
    ImagePtr templ, labels;

    ViewFixture() {
        if (!UseBenchDataRoot() || !ReadViewInputs(object, kBrodmannLabels, templ, labels)) std::exit(1);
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

}  // namespace

int main(int argc, char** argv) {
    const std::string view = argc > 1 ? argv[1] : "";
    const int repeats = RepeatsArgument(argc, argv, 2);
    ViewFixture& f = Views();
    int side = 0;
    std::function<void()> work;
    std::string says;
    const auto fixed = [&](FixedView method, std::vector<float> matrix) {
        return [&f, &side, method, matrix] {
            if (!(f.object.*method)(f.templ.get(), f.labels.get(), matrix, side)) ViewRefused();
        };
    };
    std::vector<RGBACOLOR> layer(335 * 335);
    if (view == "cast") {
        // The template from above into a 335-square layer, as BANetSupView casts it.
        const nifti_image* t = f.templ.get();
        work = [&] {
            std::fill(layer.begin(), layer.end(), RGBACOLOR{});
            CastTemplate(static_cast<const uint8_t*>(t->data), f.object.pOpacityVolume, t->nx, t->ny, t->nz,
                         SuperiorView(), 0, LayerTarget{layer.data(), 335, 335});
        };
        says = "the template cast from above into a 335-square RGBA layer";
    } else if (view == "sup20") {
        work = fixed(&QZ_3DReconstruct::BANetSupView, RandomConnections(20, 0.0f, 1.0f));
        says = "BANetSupView: Brodmann network from above, 20 lines, whole call";
    } else if (view == "highy") {
        work = fixed(&QZ_3DReconstruct::BANetHighYView, std::vector<float>(84 * 84, 0.0f));
        says = "BANetHighYView: all 6972 lines of a zero matrix, whole call";
    } else if (view == "arrow40") {
        work = fixed(&QZ_3DReconstruct::BANetArrowInfView, RandomConnections(40, 10000.0f, 1.0f));
        says = "BANetArrowInfView: 40 tubes with arrowheads from below, whole call";
    } else if (view == "local116") {
        // A ring of 116 nodes with a chord from every node to the node 29 places on.
        std::vector<float> m(116 * 116, 0.0f);
        for (int i = 0; i < 116; ++i)
            m[static_cast<size_t>(i * 116 + (i + 1) % 116)] = m[static_cast<size_t>(i * 116 + (i + 29) % 116)] = 1.0f;
        work = [&f, &side, m] { f.object.LocalNetSupView(m, 116, side); };
        says = "LocalNetSupView: 116 nodes in a ring with chords, whole call";
    } else if (view == "local1869") {
        // Area 78's 1869 voxels with about the 2 % of their pairs command 32849 draws: from every
        // node a chord to the 19 nodes 97, 194, ... places on (35,511 edges).
        const int n = 1869;
        std::vector<float> m(static_cast<size_t>(n) * n, 0.0f);
        for (int i = 0; i < n; ++i)
            for (int k = 1; k <= 19; ++k) m[static_cast<size_t>(i) * n + (i + 97 * k) % n] = 1.0f;
        work = [&f, &side, m, n] { f.object.LocalNetSupView(m, n, side); };
        says = "LocalNetSupView: 1869 nodes with 35,511 chords, whole call";
    } else if (view == "legend") {
        work = [&] { f.object.BALegendView(side); };
        says = "BALegendView: the Brodmann legend, whole call";
    } else {
        std::fprintf(stderr, "usage: %s cast|sup20|highy|arrow40|local116|local1869|legend [REPEATS]\n", argv[0]);
        return 2;
    }
    ReportTimes(TimeRepeats(repeats, work), repeats);
    ReportThreads(WorkerThreadCount());
    // The cast alone is the views' reference for time only: its picture is not theirs to compare.
    if (view != "cast") ReportCheck(PictureSum(f.object.pImage, side * side));
    ReportSays(says);
    return 0;
}
