// Timed run: the two-pass covariate regression (fit over all volumes, then removal volume by volume)
// of a 61 x 73 x 61 x 230 int16 series on six motion regressors, on all cores and on one thread
// (identical results checked), beside numpy's lstsq for the same brain voxels in the same run
// (regression_reference.py). Also prints the process's peak memory.
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr int kNx = 61, kNy = 73, kNz = 61, kNt = 230;
constexpr int64_t kVoxels = int64_t{kNx} * kNy * kNz;
constexpr int kRepeats = 3;

nifti_image* MakeVolume(int32_t datatype, int nt) {
    auto* image = new nifti_image();
    image->nx = image->dim[1] = kNx;
    image->ny = image->dim[2] = kNy;
    image->nz = image->dim[3] = kNz;
    image->nt = image->dim[4] = nt;
    image->nu = image->nv = image->nw = 1;
    image->ndim = image->dim[0] = nt > 1 ? 4 : 3;
    image->nvox = static_cast<int32_t>(kVoxels * nt);
    image->datatype = datatype;
    image->nbyper = datatype == DT_UINT8_CODE ? 1 : datatype == DT_INT16_CODE ? 2 : 4;
    image->scl_slope = 1.0f;
    image->nifti_type = 1;
    image->data = std::calloc(static_cast<size_t>(NiftiDataBytes(image)), 1);
    return image;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct RunResult {
    double seconds = 0.0;
    uint64_t outputHash = 1469598103934665603ull;  // FNV-1a of every output volume
    std::vector<double> betas;                      // brain voxels x 7
};

RunResult Run(nifti_image* series, nifti_image* mask, nifti_image* tissue, std::vector<MOTIONPAR>& motion) {
    KVQ_fMRIProcessing processing;
    RunResult result;
    REGINFO info{1, 0, 0, 0, 0};  // the six motion parameters
    nifti_image* volume = MakeVolume(DT_INT16_CODE, 1);
    std::free(volume->data);
    const auto start = std::chrono::steady_clock::now();
    REGRESSPAR* par = nullptr;
    for (int t = 0; t < kNt; ++t) {
        volume->data = static_cast<int16_t*>(series->data) + t * kVoxels;  // a view, not owned
        processing.ObtainRegressCoefNew(&info, volume, mask, tissue, tissue, t, kNt, motion.data(), &par);
    }
    for (int t = 0; t < kNt; ++t) {
        volume->data = static_cast<int16_t*>(series->data) + t * kVoxels;
        nifti_image* out = processing.RegressOutCovNew(&info, volume, mask, tissue, tissue, t, motion.data(), par);
        const unsigned char* bytes = static_cast<const unsigned char*>(out->data);
        for (int64_t b = 0; b < kVoxels * 4; b += 61) result.outputHash = (result.outputHash ^ bytes[b]) * 1099511628211ull;
    }
    result.seconds = Seconds(start);
    volume->data = nullptr;
    FreeNiftiImage(volume);
    const uint8_t* inside = static_cast<const uint8_t*>(mask->data);
    for (int64_t v = 0; v < kVoxels; ++v)
        if (inside[v]) result.betas.insert(result.betas.end(), par[v].dbCoef, par[v].dbCoef + 7);
    processing.RegressUninitialize();
    return result;
}
}  // namespace

int main() {
    std::printf("series %d x %d x %d x %d int16, six motion regressors, %d threads\n", kNx, kNy, kNz, kNt,
                WorkerThreadCount());
    nifti_image* series = MakeVolume(DT_INT16_CODE, kNt);
    nifti_image* mask = MakeVolume(DT_UINT8_CODE, 1);
    nifti_image* tissue = MakeVolume(DT_UINT8_CODE, 1);  // not a regressor here; read for the inside rule
    // A brain-like ellipsoid mask.
    int64_t brain = 0;
    for (int z = 0; z < kNz; ++z)
        for (int y = 0; y < kNy; ++y)
            for (int x = 0; x < kNx; ++x) {
                const double dx = (x - 30) / 28.0, dy = (y - 36) / 34.0, dz = (z - 30) / 27.0;
                const bool in = dx * dx + dy * dy + dz * dz <= 1.0;
                static_cast<uint8_t*>(mask->data)[(int64_t{z} * kNy + y) * kNx + x] = in ? 1 : 0;
                brain += in;
            }
    std::vector<MOTIONPAR> motion(kNt);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int t = 0; t < kNt; ++t)
        for (int i = 0; i < 6; ++i) motion[t].dbValue[i] = 0.3 * std::sin(0.05 * t * (i + 1)) + 0.05 * noise(rng);
    for (int t = 0; t < kNt; ++t)
        for (int64_t v = 0; v < kVoxels; ++v)
            static_cast<int16_t*>(series->data)[t * kVoxels + v] = static_cast<int16_t>(
                800 + (v % 400) + 40 * motion[t].dbValue[v % 6] + 20 * noise(rng));
    std::vector<double> motionTable;
    for (const MOTIONPAR& m : motion) motionTable.insert(motionTable.end(), m.dbValue, m.dbValue + 6);

    bool allSame = true;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {  // every voxel inside, as a whole-box fit
            std::memset(mask->data, 1, static_cast<size_t>(kVoxels));
            brain = kVoxels;
        }
        bool same = false;
        // Best of three runs on each side (numpy too), so a cold first run or a busy moment does not
        // decide the figure; every run must give the same results.
        RunResult all = Run(series, mask, tissue, motion);
        const double firstSeconds = all.seconds;
        bool repeatable = true;
        for (int repeat = 1; repeat < kRepeats; ++repeat) {
            const RunResult again = Run(series, mask, tissue, motion);
            repeatable = repeatable && again.outputHash == all.outputHash && again.betas == all.betas;
            all.seconds = std::min(all.seconds, again.seconds);
        }
        ::setenv("VELMORAN_THREADS", "1", 1);
        const RunResult one = Run(series, mask, tissue, motion);
        ::unsetenv("VELMORAN_THREADS");
        same = repeatable && all.outputHash == one.outputHash && all.betas == one.betas;
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const double peakMb = usage.ru_maxrss / 1024.0;

        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / ("tavelon_regression_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        auto save = [&](const char* name, const void* data, size_t bytes) {
            std::ofstream(dir / name, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
            std::string quoted(1, '\'');  // built by appends: GCC 12 warns falsely on "'" + string
            quoted += (dir / name).string();
            quoted += "' ";
            return quoted;
        };
        std::string command = std::string(VELMORAN_PYTHON) + " " + TAVELON_REGRESSION_SCRIPT + " ";
        command += save("series.i16", series->data, static_cast<size_t>(NiftiDataBytes(series)));
        command += save("mask.u8", mask->data, static_cast<size_t>(kVoxels));
        command += save("motion.f64", motionTable.data(), motionTable.size() * sizeof(double));
        command += save("betas.f64", all.betas.data(), all.betas.size() * sizeof(double));
        char sizes[96];
        std::snprintf(sizes, sizeof sizes, "%d %d %d %d %d", kNx, kNy, kNz, kNt, kRepeats);
        command += sizes;
        double lstsq = 0.0, lstsqFirst = 0.0, difference = -1.0;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char name[64];
            double value;
            while (std::fscanf(pipe, "%63s %lf", name, &value) == 2) {
                if (std::strcmp(name, "lstsq") == 0) lstsq = value;
                if (std::strcmp(name, "lstsq_first") == 0) lstsqFirst = value;
                if (std::strcmp(name, "max_beta_difference") == 0) difference = value;
            }
            ::pclose(pipe);
        }
        fs::remove_all(dir);

        std::printf("%s: %lld of %lld voxels\n", pass == 0 ? "brain-shaped mask" : "whole box", static_cast<long long>(brain), static_cast<long long>(kVoxels));
        std::printf("two-pass regression, first run   all threads %7.3f s   numpy lstsq %7.3f s   speed-up %5.1fx\n",
                    firstSeconds, lstsqFirst, lstsqFirst / firstSeconds);
        std::printf("two-pass regression, best of %d   all threads %7.3f s   one thread %7.3f s   numpy lstsq %7.3f s   "
                    "speed-up %5.1fx   identical to one thread: %s\n",
                    kRepeats, all.seconds, one.seconds, lstsq, lstsq / all.seconds, same ? "yes" : "NO");
        std::printf("largest coefficient difference from lstsq (relative to max(1, |beta|)): %.3e\n", difference);
        std::printf("peak memory of the benchmark process: %.0f MB (series %.0f MB)\n", peakMb,
                    NiftiDataBytes(series) / 1048576.0);
        allSame = allSame && same;
    }
    FreeNiftiImage(series);
    FreeNiftiImage(mask);
    FreeNiftiImage(tissue);
    return allSame ? 0 : 1;
}
