// quorvel_paths_bench cast|path|seeds|tracks [REPEATS]
//   cast:   the template seen from above through its opacity volume into the seed view's
//           617 x 317 layer: the part of the seed view every call does, and the reference the
//           other three are set beside;
//   path:   ShortestPath3D of six AAL regions with |w| = |v| = 1 (tubes of radius 12, balls of
//           radius 19), the bitmap included;
//   seeds:  SeedRayCasting3D of ten Brodmann regions over the template, bitmap built and drawn;
//   tracks: the fibre-track picture of 50,000 tracks of 40 points in a 181 x 217 x 181 volume.
// All on the data root the tool prepares from the real atlases (once per build folder).
#include "view_bench_inputs.h"

#include "bench_report.h"
#include "core/ray_casting.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "velmoran_common/parallel_for.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s cast|path|seeds|tracks [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const int repeats = RepeatsArgument(argc, argv, 2);
    if (!UseBenchDataRoot()) return 1;
    KVQ_3DReconstruct facade;
    QZ_3DReconstruct& object = *facade.Implementation();
    NoDrawing dc;
    BenchTimes times;

    if (mode == "cast" || mode == "seeds") {
        ImagePtr templ, labels;
        if (!ReadViewInputs(object, kBrodmannLabels, templ, labels)) return 1;
        if (mode == "cast") {
            std::vector<RGBACOLOR> layer(617 * 317);
            const nifti_image* t = templ.get();
            times = TimeRepeats(repeats, [&] {
                std::fill(layer.begin(), layer.end(), RGBACOLOR{});
                CastTemplate(static_cast<const uint8_t*>(t->data), object.pOpacityVolume, t->nx, t->ny, t->nz,
                             SuperiorView(), 1, LayerTarget{layer.data(), 617, 317});
            });
            ReportSays("CastTemplate: 181 x 217 rays from above through the opacity volume, float RGBA layer");
        } else {
            const std::string seeds = "1, 5, 9, 13, 17, 21, 25, 29, 33, 37";
            times = TimeRepeats(repeats, [&] {
                if (!facade.SeedRayCasting3D(seeds, 86, kOpacityFile, templ.get(), labels.get(), &dc)) std::exit(1);
            });
            ReportCheck(PictureSum(object.pImage, int64_t{617} * 317));
            ReportSays("SeedRayCasting3D: ten balls of radius 16, each cast over its box, the template cast, tint, "
                       "merge and 24-bit bitmap");
        }
    } else if (mode == "path") {
        const ImagePtr labels = ReadDataRootImage(kAALLabels);
        if (!labels) {
            std::fprintf(stderr, "cannot read the data root's AAL labels\n");
            return 1;
        }
        const int n = 116;
        const std::vector<int> path = {0, 20, 41, 62, 83, 104};
        std::vector<float> table(static_cast<size_t>(n) * (n + 2), 0.0f);
        for (size_t i = 0; i < path.size(); ++i) {
            const float sign = i % 2 == 0 ? 1.0f : -1.0f;
            table[static_cast<size_t>(path[i]) * (n + 2) + n] = sign;
            if (i + 1 < path.size()) table[static_cast<size_t>(path[i]) * (n + 2) + path[i + 1]] = -sign;
        }
        BACOORdPAR* nodes = nullptr;
        int width = 0, height = 0;
        times = TimeRepeats(repeats, [&] {
            if (!facade.ShortestPath3D(0, 104, n, labels.get(), path, table, &nodes, width, height)) std::exit(1);
        });
        ReportCheck(PictureSum(object.pImage, static_cast<int64_t>(width) * height));
        ReportSays("ShortestPath3D: six balls of radius 19, five tubes of radius 12 with arrowheads, merge and 24-bit "
                   "bitmap, 281 x 317");
    } else if (mode == "tracks") {
        const int nx = 181, ny = 217, nz = 181;
        const int64_t voxels = int64_t{nx} * ny * nz;
        std::vector<TRACKPAR> tracks(static_cast<size_t>(voxels));
        std::vector<float> directions(static_cast<size_t>(3 * voxels));
        std::vector<BACOORdPAR> points(50000 * 40);
        std::mt19937 random(113);
        std::uniform_int_distribution<int> start(20, 160), stepOf(-1, 1);
        std::uniform_real_distribution<float> component(-1.0f, 1.0f);
        for (float& d : directions) d = component(random);
        // Random walks of 40 points from 50,000 seed voxels.
        for (int k = 0; k < 50000; ++k) {
            BACOORdPAR* track = points.data() + static_cast<size_t>(k) * 40;
            BACOORdPAR p{static_cast<int16_t>(start(random)), static_cast<int16_t>(start(random) + 20),
                         static_cast<int16_t>(start(random))};
            for (int i = 0; i < 40; ++i) {
                track[i] = p;
                p.x = static_cast<int16_t>(p.x + stepOf(random));
                p.y = static_cast<int16_t>(p.y + stepOf(random));
                p.z = static_cast<int16_t>(p.z + stepOf(random));
            }
            const int64_t seed = track[0].x + int64_t{nx} * (track[0].y + int64_t{ny} * track[0].z);
            tracks[static_cast<size_t>(seed)] = TRACKPAR{track, 40};
        }
        int side = 0;
        times = TimeRepeats(repeats, [&] {
            if (!object.RenderFACTTracks(tracks.data(), directions.data(), nx, ny, nz, side)) std::exit(1);
        });
        ReportCheck(PictureSum(object.pImage, int64_t{side} * side));
        ReportSays("RenderFACTTracks: 50,000 tracks of 40 points (table of 181 x 217 x 181 voxels), highest track "
                   "voxel per column, 335 x 335 float RGBA picture");
    } else {
        return 2;
    }
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    return 0;
}
