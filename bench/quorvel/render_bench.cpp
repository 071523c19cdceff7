// quorvel_bench cast WIDTH HEIGHT [REPEATS]
//   cast: the 181 x 217 x 181 template (mricron-data's ch2bet) seen from above through its opacity
//         volume, into a WIDTH x HEIGHT layer: one ray per voxel column, nearest samples, no
//         shading. (The whole-brain composite of the network views is timed as the network views
//         draw it: quorvel_network_bench composite.)
#include "composite_scene.h"

#include "parvane/KVQ_NIFTI_IO.h"
#include "bench_report.h"
#include "velmoran_common/parallel_for.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s cast WIDTH HEIGHT [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const int repeats = RepeatsArgument(argc, argv, 4);
    QZ_3DReconstruct object;
    nifti_image* templ = object.pNiftiIO->nifti_image_read("/usr/share/mricron/templates/ch2bet.nii.gz");
    if (!templ) {
        std::fprintf(stderr, "cannot read ch2bet.nii.gz (mricron-data)\n");
        return 1;
    }
    const auto* voxels = static_cast<const uint8_t*>(templ->data);
    const int64_t count = NiftiDataBytes(templ);
    const std::vector<uint8_t> opacity = OpacityFromTemplate(voxels, count);
    const std::string raw = "/tmp/quorvel_bench_opacity_" + std::to_string(::getpid()) + ".dat";
    std::FILE* f = std::fopen(raw.c_str(), "wb");
    std::fwrite(opacity.data(), 1, opacity.size(), f);
    std::fclose(f);
    object.LoadRawVolume(raw, count);
    std::remove(raw.c_str());
    FillSceneRegionColors(object);
    CompositeScene scene;
    scene.templ = voxels;
    scene.nx = templ->nx, scene.ny = templ->ny, scene.nz = templ->nz;

    BenchTimes times;
    if (mode == "cast") {
        times = TimeRepeats(repeats, [&] { RenderTemplateOnly(object, scene, width, height); });
        ReportSays("CastTemplate: " + std::to_string(scene.nx * scene.ny) +
                   " rays (one per voxel column, any image size), nearest samples, opacity volume, no shading, "
                   "float RGBA layer");
    } else {
        return 2;
    }
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    return 0;
}
