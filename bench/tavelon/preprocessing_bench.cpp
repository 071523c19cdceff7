// Timed run: band-pass filtering and cubic detrending of a 61 x 73 x 61 x 230 series on all cores,
// checked against a one-thread run, beside scipy / numpy on the same data (reference.py).
#include "QZ_fMRIProcessing.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/parallel_for.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include <unistd.h>

namespace {
constexpr int kNx = 61, kNy = 73, kNz = 61, kNt = 230;
constexpr int64_t kVoxels = int64_t{kNx} * kNy * kNz;

nifti_image* MakeSeries(int32_t datatype) {
    auto* image = new nifti_image();
    image->nx = image->dim[1] = kNx;
    image->ny = image->dim[2] = kNy;
    image->nz = image->dim[3] = kNz;
    image->nt = image->dim[4] = kNt;
    image->ndim = image->dim[0] = 4;
    image->nvox = static_cast<int32_t>(kVoxels * kNt);
    image->datatype = datatype;
    image->nbyper = datatype == DT_INT16_CODE ? 2 : 4;
    image->nifti_type = 1;
    image->data = std::calloc(static_cast<size_t>(NiftiDataBytes(image)), 1);
    return image;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Detrends every volume of the series (fit, then one Detrend call per volume).
double TimeDetrend(KVQ_fMRIProcessing& processing, nifti_image* series, std::vector<int16_t>& out) {
    const auto start = std::chrono::steady_clock::now();
    LINEARTRENDPAR* trends = nullptr;
    processing.ObtainDetrendInfo(series, nullptr, &trends);
    nifti_image volume;
    volume.nx = volume.dim[1] = kNx;
    volume.ny = volume.dim[2] = kNy;
    volume.nz = volume.dim[3] = kNz;
    volume.nt = volume.dim[4] = 1;
    volume.ndim = volume.dim[0] = 3;
    volume.nvox = static_cast<int32_t>(kVoxels);
    volume.datatype = DT_INT16_CODE;
    volume.nbyper = 2;
    volume.nifti_type = 1;
    for (int t = 0; t < kNt; ++t) {
        volume.data = static_cast<int16_t*>(series->data) + t * kVoxels;  // a view, not owned
        nifti_image* result = processing.Detrend(&volume, t, trends);
        std::memcpy(out.data() + t * kVoxels, result->data, static_cast<size_t>(kVoxels * 2));
    }
    volume.data = nullptr;
    return Seconds(start);
}
}  // namespace

int main() {
    std::printf("series %d x %d x %d x %d, %d threads\n", kNx, kNy, kNz, kNt, WorkerThreadCount());
    nifti_image* floats = MakeSeries(DT_FLOAT32_CODE);
    nifti_image* shorts = MakeSeries(DT_INT16_CODE);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    for (int t = 0; t < kNt; ++t)
        for (int64_t v = 0; v < kVoxels; ++v) {
            const float value = 1000.0f + 0.002f * static_cast<float>(v % 5000) * t + noise(rng);
            static_cast<float*>(floats->data)[t * kVoxels + v] = value;
            static_cast<int16_t*>(shorts->data)[t * kVoxels + v] = static_cast<int16_t>(value);
        }
    const size_t floatBytes = static_cast<size_t>(NiftiDataBytes(floats));
    std::vector<float> original(static_cast<float*>(floats->data), static_cast<float*>(floats->data) + kVoxels * kNt);

    KVQ_fMRIProcessing processing;
    BANDPASSPAR bins{151, 253, 259, 361};
    processing.FilterInitialize();
    auto start = std::chrono::steady_clock::now();
    processing.BandPassFilter(floats, &bins);
    const double filterAll = Seconds(start);
    std::vector<float> filteredAll(static_cast<float*>(floats->data), static_cast<float*>(floats->data) + kVoxels * kNt);

    std::memcpy(floats->data, original.data(), floatBytes);
    ::setenv("VELMORAN_THREADS", "1", 1);
    start = std::chrono::steady_clock::now();
    processing.BandPassFilter(floats, &bins);
    const double filterOne = Seconds(start);
    const bool filterSame = std::memcmp(floats->data, filteredAll.data(), floatBytes) == 0;

    std::vector<int16_t> detrendOneOut(static_cast<size_t>(kVoxels * kNt));
    std::vector<int16_t> detrendAllOut(static_cast<size_t>(kVoxels * kNt));
    const double detrendOne = TimeDetrend(processing, shorts, detrendOneOut);
    ::unsetenv("VELMORAN_THREADS");
    const double detrendAll = TimeDetrend(processing, shorts, detrendAllOut);
    const bool detrendSame = detrendOneOut == detrendAllOut;
    processing.FilterUninitialize();

    // The same data for the references.
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tavelon_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "series.f32", std::ios::binary)
        .write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(floatBytes));
    std::ofstream(dir / "series.i16", std::ios::binary)
        .write(static_cast<const char*>(shorts->data), static_cast<std::streamsize>(NiftiDataBytes(shorts)));
    const std::string command = std::string(VELMORAN_PYTHON) + " " + TAVELON_BENCH_SCRIPT + " '" +
                                (dir / "series.f32").string() + "' '" + (dir / "series.i16").string() + "' " +
                                std::to_string(kNx) + " " + std::to_string(kNy) + " " + std::to_string(kNz) + " " +
                                std::to_string(kNt);
    double reference[3] = {0, 0, 0};  // copy, bandpass, detrend
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char name[32];
        double seconds;
        while (std::fscanf(pipe, "%31s %lf", name, &seconds) == 2) {
            if (std::strcmp(name, "copy") == 0) reference[0] = seconds;
            if (std::strcmp(name, "bandpass") == 0) reference[1] = seconds;
            if (std::strcmp(name, "detrend") == 0) reference[2] = seconds;
        }
        ::pclose(pipe);
    }
    fs::remove_all(dir);

    std::printf("memory copy of the series (numpy)     %8.3f s\n", reference[0]);
    std::printf("band-pass  all threads %8.3f s   one thread %8.3f s   scipy rfft/irfft %8.3f s   speed-up %5.1fx   "
                "identical to one thread: %s\n",
                filterAll, filterOne, reference[1], reference[1] / filterAll, filterSame ? "yes" : "NO");
    std::printf("detrend    all threads %8.3f s   one thread %8.3f s   numpy polyfit    %8.3f s   speed-up %5.1fx   "
                "identical to one thread: %s\n",
                detrendAll, detrendOne, reference[2], reference[2] / detrendAll, detrendSame ? "yes" : "NO");
    FreeNiftiImage(floats);
    FreeNiftiImage(shorts);
    return filterSame && detrendSame ? 0 : 1;
}
