// atlas_warp_bench DATA [REPEATS]: ObtainDTIBAMask pulling the 1 mm AAL atlas onto a subject's 2 mm
// grid through "T1_seg_sn.mat" ("Affine" and a 7 x 9 x 7 x 3 DCT "Tr", make_atlas_warp_data.py),
// beside atlas_warp_reference.py doing the same work in numpy. Reading the two images is not timed;
// reading the .mat file, inverting the deformation at every reference voxel and the
// nearest-neighbour pull are. The check is the sum of the warped labels.
#include "bench_report.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/parallel_for.h"

#include <cstdint>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string folder = std::string(argv[1]) + "/atlas_warp/";
    const int repeats = RepeatsArgument(argc, argv, 2);
    KVQ_NIFTI_IO io;  // owns the images it reads
    const nifti_image* atlas = io.nifti_image_read(folder + "aal.nii");
    const nifti_image* reference = io.nifti_image_read(folder + "ref.nii");
    if (atlas == nullptr || reference == nullptr || atlas->datatype != DT_UINT8_CODE) return 1;

    KVQ_DTIProcessing dti;
    nifti_image* warped = nullptr;
    const BenchTimes times = TimeRepeats(repeats, [&] {
        if (warped != nullptr) FreeNiftiImage(warped);
        // Only named: the caller saves the result, which is not part of the work.
        warped = dti.ObtainDTIBAMask(folder + "T1_seg_sn.mat", atlas, reference, folder + "Waal.nii");
        if (warped == nullptr) std::abort();
    });
    int64_t sum = 0, labelled = 0;
    const auto* labels = static_cast<const uint8_t*>(warped->data);
    for (int64_t v = 0; v < warped->nvox; ++v) {
        sum += labels[v];
        labelled += labels[v] != 0;
    }
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(static_cast<double>(sum));
    ReportSays("ObtainDTIBAMask of aal.nii onto 91x109x91 2 mm (DCT 7x9x7 inverted per voxel), uint8, " +
               std::to_string(labelled) + " labelled voxels; label sum");
    FreeNiftiImage(warped);
    return 0;
}
