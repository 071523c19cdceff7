// bench_voxel_pair_scores two|pass84 DATA [REPEATS]: voxel-pair Fisher-z sums (positive r only)
//   two:    the two 2000-voxel regions of DATA/two_regions.nii, every voxel pair (ObtainPZScores);
//   pass84: the 84 regions of DATA/slabs_84.nii on DATA/series_f32.nii, every region pair with
//           large regions subsampled (OutputPZScores).
// Reading the files and building the region tables is not timed.
#include "parvane/KVQ_NIFTI_IO.h"
#include "QZ_fMRIProcessing.h"
#include "bench_report.h"
#include "velmoran_common/parallel_for.h"

#include <cstdio>
#include <string>
#include <vector>

// Exit status 2 means a bad command line or unknown mode, 1 an input that could not be read or has
// the wrong type. The inputs and region tables are built before TimeRepeats, so only the scoring
// call is timed.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s two|pass84 DATA [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1], data = argv[2];
    const int repeats = RepeatsArgument(argc, argv, 3);
    KVQ_NIFTI_IO io;
    QZ_fMRIProcessing q;
    float* out = nullptr;
    int n = 0;
    if (mode == "two") {
        nifti_image* series = io.nifti_image_read(data + "/two_regions.nii");
        if (!series) return 1;
        // The regions are adjacent runs along x at y = z = 0: a holds x = 0 to 1999 and b holds
        // 2000 to 3999, so the series must be at least 4000 voxels wide.
        std::vector<BACOORdPAR> a(2000), b(2000);
        for (int v = 0; v < 2000; ++v) {
            a[v] = {static_cast<int16_t>(v), 0, 0};
            b[v] = {static_cast<int16_t>(2000 + v), 0, 0};
        }
        // Regions are numbered from 1 and slot 0 stays empty, hence three slots for two regions.
        // The table only points into a and b, which must outlive the timed calls.
        std::vector<BAMASKPAR> table(3);
        table[1].nVoxels = table[2].nVoxels = 2000;
        table[1].pstVoxels = a.data();
        table[2].pstVoxels = b.data();
        q.nRegionSlots = 3;
        const BenchTimes times = TimeRepeats(repeats, [&] { q.ObtainPZScores(series, table.data(), &out, n); });
        ReportTimes(times, repeats);
        ReportThreads(WorkerThreadCount());
        ReportCheck(out[1]);
        ReportSays("ObtainPZScores: r of all 2000 x 2000 voxel pairs (standardised series, double GEMM), sum of "
                   "arctanh over r > 0, divided by 2000");
        return 0;
    }
    if (mode != "pass84") return 2;
    nifti_image* series = io.nifti_image_read(data + "/series_f32.nii");
    nifti_image* labels = io.nifti_image_read(data + "/slabs_84.nii");
    // The label voxels are read through an int16_t pointer below, so any other stored type would
    // be misread.
    if (!series || !labels || labels->datatype != DT_INT16_CODE) return 1;
    std::vector<std::vector<BACOORdPAR>> lists(85);
    const int16_t* label = static_cast<const int16_t*>(labels->data);
    // v advances with x fastest, then y, then z, and is never reset, so it equals x + nx * (y + ny
    // * z). Labels outside 1 to 84 are skipped, which also keeps the index within lists.
    for (int z = 0, v = 0; z < labels->nz; ++z)
        for (int y = 0; y < labels->ny; ++y)
            for (int x = 0; x < labels->nx; ++x, ++v)
                if (label[v] >= 1 && label[v] <= 84)
                    lists[label[v]].push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)});
    // Pointers are taken only once the lists are complete, because a later push_back could
    // reallocate and leave them dangling.
    std::vector<BAMASKPAR> table(85);
    for (int r = 1; r < 85; ++r) {
        table[r].nVoxels = static_cast<int32_t>(lists[r].size());
        table[r].pstVoxels = lists[r].data();
    }
    q.nRegionSlots = 85;
    const BenchTimes times = TimeRepeats(repeats, [&] { q.OutputPZScores(series, table.data(), &out, n); });
    // Sums the full 84 x 84 result left by the last repeat.
    double total = 0.0;
    for (int e = 0; e < 84 * 84; ++e) total += out[e];
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(total);
    ReportSays("OutputPZScores: for each of the 3486 region pairs, r of the voxel pairs (every 1st/2nd/4th voxel by "
               "region size; double GEMM), sum of arctanh over r > 0, / 20000");
    return 0;
}
