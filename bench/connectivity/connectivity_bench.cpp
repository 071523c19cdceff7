// connectivity_bench DATA [REPEATS]: the region-pair correlation matrix of bench/run.sh's series
// (DATA/series_f32.nii, 61 x 73 x 61 x 230 float32) on the 116 AAL regions of DATA/aal_3mm.nii,
// through AALCorrelationPbConn. Reading the files is not timed.
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "bench_report.h"
#include "velmoran_common/parallel_for.h"

#include <cstdio>
#include <string>

// Returns 2 for a missing argument, 1 when the data cannot be read or the correlation fails, and 0
// after a full report.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATA [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string data = argv[1];
    const int repeats = RepeatsArgument(argc, argv, 2);
    KVQ_NIFTI_IO io;
    nifti_image* series = io.nifti_image_read(data + "/series_f32.nii");
    nifti_image* labels = io.nifti_image_read(data + "/aal_3mm.nii");
    if (!series || !labels) {
        std::fprintf(stderr, "cannot read the bench data in %s\n", data.c_str());
        return 1;
    }
    KVQ_fMRIProcessing processing;
    BAMASKPAR* aal = processing.ObtainAALInfo(labels, 116);
    PBCONNPR* m = nullptr;
    int status = 1;
    // The status starts at 1 and is combined with each result, so a single 0 from any run, the
    // untimed first one included, marks the whole benchmark as failed. With 5 repeats that covers
    // 6 calls.
    const BenchTimes times =
        TimeRepeats(repeats, [&] { status &= processing.AALCorrelationPbConn(series, aal, 116, &m); });
    if (status != 1 || m == nullptr) {
        std::fprintf(stderr, "AALCorrelationPbConn failed\n");
        return 1;
    }
    double distances = 0.0;
    // Sums each unordered pair once, above the diagonal: 116 * 115 / 2 = 6670 records. Region pair
    // (0, 1) is record 1, and the last pair, (114, 115), is 114 * 116 + 115 = 13339.
    for (int i = 0; i < 116; ++i)
        for (int j = i + 1; j < 116; ++j) distances += m[i * 116 + j].fDistance;
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(distances);
    ReportSays("AALCorrelationPbConn: float64 region sums to float32 means, then per pair r, its t-test p, the "
               "change-direction weight and the centroid distance (mm), float32 records");
    return 0;
}
