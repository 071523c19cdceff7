// tavelon_preprocessing_bench bandpass|detrend DATA [REPEATS]
//   bandpass: BandPassFilter of DATA/series_f32.nii (61 x 73 x 61 x 230 float32, filtered in place)
//             keeping 0.003-0.103 Hz at TR 2 s: bins 3..105 of the 512-point spectrum on each side.
//   detrend:  ObtainDetrendInfo on DATA/series_i16.nii, then Detrend of each of its 230 volumes into
//             one int16 output series (the cubic trend without its constant removed).
// Reading the files is not timed. The check is the sum of the output values.
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "bench_report.h"
#include "velmoran_common/parallel_for.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int BandPass(nifti_image* series, int repeats) {
    const size_t bytes = static_cast<size_t>(NiftiDataBytes(series));
    const std::vector<char> original(static_cast<char*>(series->data), static_cast<char*>(series->data) + bytes);
    KVQ_fMRIProcessing processing;
    processing.FilterInitialize();
    BANDPASSPAR bins{151, 253, 259, 361};
    bool ok = true;
    // Filtering in place changes the values, not the work: every run does the same transforms.
    const BenchTimes times = TimeRepeats(repeats, [&] { ok &= processing.BandPassFilter(series, &bins) != nullptr; });
    std::memcpy(series->data, original.data(), bytes);
    ok &= processing.BandPassFilter(series, &bins) != nullptr;
    processing.FilterUninitialize();
    if (!ok) return 1;
    double sum = 0.0;
    const float* values = static_cast<const float*>(series->data);
    for (int64_t v = 0; v < static_cast<int64_t>(series->nvox); ++v) sum += values[v];
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(sum);
    ReportSays("BandPassFilter: per voxel a 512-point FFT (double) of the float32 series less its mean, zero-padded, "
               "bins outside 3..105 zeroed, inverse FFT, float32 result in place");
    return 0;
}

int Detrend(nifti_image* series, int repeats) {
    const int64_t voxels = static_cast<int64_t>(series->nx) * series->ny * series->nz;
    const int nt = series->nt;
    std::vector<int16_t> out(static_cast<size_t>(voxels * nt));
    KVQ_fMRIProcessing processing;
    nifti_image volume = *series;  // one volume of the series: a view, not owned
    volume.nt = volume.dim[4] = 1;
    volume.ndim = volume.dim[0] = 3;
    volume.nvox = static_cast<int32_t>(voxels);
    volume.ext_list = nullptr;
    volume.num_ext = 0;
    bool ok = true;
    const BenchTimes times = TimeRepeats(repeats, [&] {
        LINEARTRENDPAR* trends = nullptr;
        ok &= processing.ObtainDetrendInfo(series, nullptr, &trends) == 1;
        for (int t = 0; t < nt; ++t) {
            volume.data = static_cast<int16_t*>(series->data) + t * voxels;
            const nifti_image* result = processing.Detrend(&volume, t, trends);
            ok &= result != nullptr;
            if (result) std::memcpy(out.data() + t * voxels, result->data, static_cast<size_t>(voxels) * 2);
        }
    });
    volume.data = nullptr;
    volume.fname = volume.iname = nullptr;
    if (!ok) return 1;
    double sum = 0.0;
    for (int16_t v : out) sum += v;
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(sum);
    ReportSays("ObtainDetrendInfo + Detrend of every volume: least-squares cubic per voxel (double sums, float "
               "coefficients), trend without its constant removed, int16 output rounded half away from zero");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s bandpass|detrend DATA [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1], data = argv[2];
    const int repeats = RepeatsArgument(argc, argv, 3);
    KVQ_NIFTI_IO io;
    nifti_image* series = io.nifti_image_read(data + (mode == "bandpass" ? "/series_f32.nii" : "/series_i16.nii"));
    if (!series) {
        std::fprintf(stderr, "cannot read the bench data in %s\n", data.c_str());
        return 1;
    }
    if (mode == "bandpass") return BandPass(series, repeats);
    if (mode == "detrend") return Detrend(series, repeats);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
