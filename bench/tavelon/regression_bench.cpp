// tavelon_regression_bench DATA [REPEATS]: the two-pass covariate regression of DATA/series_i16.nii
// (61 x 73 x 61 x 230 int16) on the six motion parameters of DATA/motion.txt inside DATA/mask.nii:
// ObtainRegressCoefNew for every volume (the fit), then RegressOutCovNew for every volume (the
// removal, float32 volumes). Reading the files is not timed. The check is the sum of the output
// values inside the mask.
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "bench_report.h"
#include "velmoran_common/parallel_for.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATA [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string data = argv[1];
    const int repeats = RepeatsArgument(argc, argv, 2);
    KVQ_NIFTI_IO io;
    nifti_image* series = io.nifti_image_read(data + "/series_i16.nii");
    nifti_image* mask = io.nifti_image_read(data + "/mask.nii");
    if (!series || !mask) {
        std::fprintf(stderr, "cannot read the bench data in %s\n", data.c_str());
        return 1;
    }
    const int nt = series->nt;
    const int64_t voxels = static_cast<int64_t>(series->nx) * series->ny * series->nz;
    std::vector<MOTIONPAR> motion(static_cast<size_t>(nt));
    std::ifstream table(data + "/motion.txt");
    for (MOTIONPAR& m : motion)
        for (int i = 0; i < 6; ++i) table >> m.dbValue[i];
    if (!table) {
        std::fprintf(stderr, "cannot read %s/motion.txt\n", data.c_str());
        return 1;
    }
    // No tissue regressor here; the maps are read for the inside rule only.
    nifti_image tissue = *mask;
    std::vector<uint8_t> noTissue(static_cast<size_t>(voxels), 0);
    tissue.data = noTissue.data();
    tissue.fname = tissue.iname = nullptr;
    tissue.ext_list = nullptr;
    tissue.num_ext = 0;

    nifti_image volume = *series;  // one volume of the series: a view, not owned
    volume.nt = volume.dim[4] = 1;
    volume.ndim = volume.dim[0] = 3;
    volume.nvox = static_cast<int32_t>(voxels);
    volume.ext_list = nullptr;
    volume.num_ext = 0;
    const uint8_t* inside = static_cast<const uint8_t*>(mask->data);
    KVQ_fMRIProcessing processing;
    REGINFO info{1, 0, 0, 0, 0};  // the six motion parameters
    // Both passes over the series; `sum` (the check) is taken only on the untimed run after the
    // timed ones, so adding it up costs our side nothing.
    bool ok = true;
    auto regress = [&](double* sum) {
        REGRESSPAR* par = nullptr;
        for (int t = 0; t < nt; ++t) {
            volume.data = static_cast<int16_t*>(series->data) + t * voxels;
            processing.ObtainRegressCoefNew(&info, &volume, mask, &tissue, &tissue, t, nt, motion.data(), &par);
        }
        ok &= par != nullptr;  // the fit returns 0 whether or not it worked; the records show it did
        for (int t = 0; t < nt; ++t) {
            volume.data = static_cast<int16_t*>(series->data) + t * voxels;
            const nifti_image* out =
                processing.RegressOutCovNew(&info, &volume, mask, &tissue, &tissue, t, motion.data(), par);
            ok &= out != nullptr;
            if (!out || !sum) continue;
            const float* values = static_cast<const float*>(out->data);
            for (int64_t v = 0; v < voxels; ++v)
                if (inside[v]) *sum += values[v];
        }
    };
    const BenchTimes times = TimeRepeats(repeats, [&] { regress(nullptr); });
    double sum = 0.0;
    regress(&sum);
    volume.data = nullptr;
    volume.fname = volume.iname = nullptr;
    tissue.data = nullptr;
    if (!ok) {
        std::fprintf(stderr, "the regression failed\n");
        return 1;
    }
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(sum);
    ReportSays("ObtainRegressCoefNew + RegressOutCovNew over 230 volumes: per brain voxel a least-squares fit of "
               "constant + 6 motion regressors (double), fit without its constant removed, float32 volumes");
    return 0;
}
