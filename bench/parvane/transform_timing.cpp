// parvane_transform_timing SERIES TEMPLATE [REPEATS]
// Puts every volume of SERIES on TEMPLATE's grid with NiftiImageTransformTrilinearInter, for
// bench/run.sh (beside resample_reference.py, nibabel's resample_from_to with order 1). The inputs
// are read once, untimed; each timed run makes the result and releases it.

#include "bench_report.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/parallel_for.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SERIES TEMPLATE [REPEATS]\n", argv[0]);
        return 2;
    }
    const int repeats = RepeatsArgument(argc, argv, 3);
    KVQ_NIFTI_IO io;
    nifti_image* series = io.nifti_image_read(argv[1], 1);
    nifti_image* grid = io.nifti_image_read(argv[2], 0);
    if (series == nullptr || grid == nullptr || series->datatype != DT_FLOAT32_CODE) {
        std::fprintf(stderr, "cannot read %s and %s as a float32 series and a template\n", argv[1], argv[2]);
        return 1;
    }
    double check = 0.0;
    bool ok = true;
    const BenchTimes times = TimeRepeats(repeats, [&] {
        nifti_image* result = io.NiftiImageTransformTrilinearInter(series, grid, "/nonexistent/out.nii", "nii");
        ok = ok && result != nullptr;
        if (result == nullptr) return;
        // The sum of the last volume, as the reference sums its result.
        const int64_t volume = static_cast<int64_t>(result->nx) * result->ny * result->nz;
        const float* last = static_cast<const float*>(result->data) + (result->nvox - volume);
        check = 0.0;
        for (int64_t v = 0; v < volume; ++v) check += last[v];
        io.ReleaseImage(result);
    });
    if (!ok) {
        std::fprintf(stderr, "the transform failed: %s\n", io.LastOperationFailure().c_str());
        return 1;
    }
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(check);
    ReportSays("every volume trilinear onto the template grid, float32 result in memory (sum of the last volume)");
    return 0;
}
