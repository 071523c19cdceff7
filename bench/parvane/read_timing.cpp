// parvane_read_timing FILE [REPEATS]
// Reads FILE (header and voxels, in the stored type) through KVQ_NIFTI_IO and releases it, for
// bench/run.sh. Uncompressed voxels are read in chunks on all cores; a gzip member is inflated on one
// (libdeflate), after its compressed bytes were read on all cores.

#include "parvane/KVQ_NIFTI_IO.h"
#include "bench_report.h"
#include "velmoran_common/parallel_for.h"

#include <cstdio>
#include <string>

namespace {

// The sum of the stored voxel values, as the reference sums its array.
double StoredSum(const nifti_image* image) {
    double sum = 0.0;
    const int64_t count = static_cast<int64_t>(image->nvox);
    switch (image->datatype) {
        case DT_UINT8_CODE: for (int64_t v = 0; v < count; ++v) sum += static_cast<const uint8_t*>(image->data)[v]; break;
        case DT_INT16_CODE: for (int64_t v = 0; v < count; ++v) sum += static_cast<const int16_t*>(image->data)[v]; break;
        case DT_FLOAT32_CODE: for (int64_t v = 0; v < count; ++v) sum += static_cast<const float*>(image->data)[v]; break;
        default: break;
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int repeats = RepeatsArgument(argc, argv, 2);
    KVQ_NIFTI_IO io;
    bool ok = true;
    const BenchTimes times = TimeRepeats(repeats, [&] {
        nifti_image* image = io.nifti_image_read(path, 1);
        ok = ok && image != nullptr;
        if (image) io.ReleaseImage(image);
    });
    nifti_image* image = io.nifti_image_read(path, 1);
    if (!ok || image == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const bool compressed = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    ReportTimes(times, repeats);
    ReportThreads(compressed ? 1 : WorkerThreadCount());
    ReportCheck(StoredSum(image));
    ReportSays("header and every voxel in the stored type (float32 here) into memory, file closed");
    io.ReleaseImage(image);
    return 0;
}
