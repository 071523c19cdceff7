// tensor_bench [REPEATS]: the log-linear tensor fit of a 96 x 96 x 60 x 65 series, dipy's small_64D
// (10 x 10 x 10 x 65) tiled and cut to size, beside dipy_reference.py doing the same with dipy's LS
// fit. Reading small_64D and tiling it are not timed.
#include "bench_report.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "dti/tensor_fit.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/parallel_for.h"

#include <fstream>
#include <vector>

int main(int argc, char** argv) {
    const int repeats = RepeatsArgument(argc, argv, 1);
    const std::string files = "/usr/lib/python3/dist-packages/dipy/data/files/";
    KVQ_NIFTI_IO io;
    nifti_image* small = io.nifti_image_read(files + "small_64D.nii", 1);
    if (small == nullptr) return 1;
    std::ifstream bvalIn(files + "small_64D.bval"), bvecIn(files + "small_64D.bvec");
    std::vector<double> b;
    for (double v; bvalIn >> v;) b.push_back(v);
    std::vector<std::array<double, 3>> g(b.size());
    for (auto& row : g) {
        for (double& c : row) {
            std::string text;
            bvecIn >> text;
            // Stream extraction into a double would fail on "nan" and block every later read,
            // hence the detour through text. A zero component keeps NaN out of the fit.
            c = text == "nan" ? 0.0 : std::stod(text);
        }
    }

    const int nx = 96, ny = 96, nz = 60, nt = small->nt;
    const int64_t voxels = static_cast<int64_t>(nx) * ny * nz;
    const auto* source = static_cast<const int16_t*>(small->data);
    std::vector<std::vector<float>> signals(nt, std::vector<float>(voxels));
    for (int t = 0; t < nt; ++t)
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x)
                    signals[t][(static_cast<int64_t>(z) * ny + y) * nx + x] =
                        source[((static_cast<int64_t>(t) * small->nz + z % small->nz) * small->ny + y % small->ny) *
                                   small->nx +
                               x % small->nx];
    std::vector<ostrel::GradientVolume> volumes;
    // One index t joins signal, b-value and direction, so both text files must follow the volume
    // order of the series. The signal is passed by pointer, so signals must not be resized
    // afterwards.
    for (int t = 0; t < nt; ++t) volumes.push_back({signals[t].data(), b[t], g[t]});

    // Allocated outside the timed lambda, with six tensor values per voxel; repeats overwrite the
    // same buffers.
    std::vector<float> tensor(6 * voxels), fa(voxels);
    std::string reason;
    const BenchTimes times = TimeRepeats(repeats, [&] {
        if (!ostrel::FitTensorsLogLinear(volumes, voxels, tensor.data(), fa.data(), reason)) std::abort();
    });
    // Summed in double, since adding 552960 values in float32 would lose low digits and blur the
    // comparison of means.
    double sum = 0;
    for (float v : fa) sum += v;
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(sum / voxels);
    ReportSays("log-linear LS tensor fit of 96x96x60x65 float32, eigenvalues clipped, float32 tensor + FA; mean FA");
    return 0;
}
