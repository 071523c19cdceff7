// Times the region-pair connectivity family on one 61x73x61x230 float32 series with the 116 AAL
// regions, and prints beside it the time numpy takes for the region means and correlation matrix
// of the same data (reference.py, run in the same run).
#include "tavelon/KVQ_fMRIProcessing.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

double Seconds(const std::function<void()>& work, int repeats = 3) {
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmoran_connectivity_bench";
    std::filesystem::create_directories(dir);
    const std::string python = VELMORAN_PYTHON, script = std::string(CONNECTIVITY_BENCH_DIR) + "/reference.py";
    const std::string labelPath = (dir / "labels.raw").string(), dataPath = (dir / "data.raw").string();
    if (Run(python + " " + script + " labels " + labelPath) != "61 73 61\n") {
        std::fprintf(stderr, "could not make the AAL label volume\n");
        return 1;
    }
    const int nx = 61, ny = 73, nz = 61, nt = 230, volume = nx * ny * nz;

    nifti_image labels;
    labels.nx = nx; labels.ny = ny; labels.nz = nz; labels.nt = 1;
    labels.nvox = volume; labels.nbyper = 1; labels.datatype = DT_UINT8_CODE;
    std::vector<uint8_t> labelData(volume);
    std::ifstream(labelPath, std::ios::binary).read(reinterpret_cast<char*>(labelData.data()), volume);
    labels.data = labelData.data();

    // A series with region-shared slow signals, voxel noise and a lagged pair of regions.
    nifti_image series;
    series.nx = nx; series.ny = ny; series.nz = nz; series.nt = nt;
    series.nvox = volume * nt; series.nbyper = 4; series.datatype = DT_FLOAT32_CODE;
    series.dx = series.dy = series.dz = 3.0f;
    std::vector<float> data(static_cast<size_t>(volume) * nt);
    uint32_t state = 12345;
    auto noise = [&state]() { state = state * 1664525u + 1013904223u; return (state >> 8) * (1.0f / 16777216.0f) - 0.5f; };
    for (int t = 0; t < nt; ++t)
        for (int v = 0; v < volume; ++v) {
            const int label = labelData[v];
            const int lag = label == 2 ? 1 : 0;  // region 2 follows region 1
            const int driver = label == 2 ? 1 : label;
            data[static_cast<size_t>(t) * volume + v] =
                100.0f + std::sin(0.07f * driver * (t - lag) + driver) + 0.5f * noise();
        }
    series.data = data.data();
    std::ofstream(dataPath, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), sizeof(float) * data.size());

    KVQ_fMRIProcessing processing;
    // The AAL table (slot k = region k) and the mask table of the causal members (slots 0..115).
    BAMASKPAR* aal = processing.ObtainAALInfo(&labels, 116);
    BAMASKPAR* mask = processing.ObtainMaskInfo(&labels, 116);
    if (!aal || !mask) {
        std::fprintf(stderr, "could not build the region tables\n");
        return 1;
    }

    PBCONNPR* m = nullptr;
    int n = 0;
    const double correlation = Seconds([&] { processing.AALCorrelationPbConn(&series, aal, 116, &m); });
    const double synchCausal = Seconds([&] { processing.ObtainSynchCausalConn(&series, mask, &m, n); });
    const double asynCausal = Seconds([&] { processing.ObtainAsynCausalConn(&series, mask, &m, n); });
    const double family = Seconds([&] {
        processing.ObtainSynchCausalConn(&series, mask, &m, n);
        processing.ObtainAsynCausalConn(&series, mask, &m, n);
        processing.AALCorrelationPbConn(&series, aal, 116, &m);
        processing.AALSynchEntropyConn(&series, aal, 116, &m);
        processing.AALAsynEntropyConn(&series, aal, 116, &m);
        processing.AALPowerSpecturm(&series, aal, 116, &m);
    }, 1);
    processing.ObtainSynchCausalConn(&series, mask, &m, n);
    const float planted = m[0 * 116 + 1].fSynchWeight;

    const std::string numpy = Run(python + " " + script + " time " + dataPath + " " + labelPath);
    std::printf("116 x 116 AAL matrices of a 61x73x61x230 float32 series (best of 3)\n");
    std::printf("  correlation matrix (AALCorrelationPbConn): %8.1f ms\n", 1e3 * correlation);
    std::printf("  numpy region means + corrcoef + arctanh:  %8.1f ms\n", 1e3 * std::atof(numpy.c_str()));
    std::printf("  synchronous causal matrix:                 %8.1f ms\n", 1e3 * synchCausal);
    std::printf("  asynchronous causal matrix:                %8.1f ms\n", 1e3 * asynCausal);
    std::printf("  whole family (2 causal, correlation, 2 entropy, power): %.2f s\n", family);
    std::printf("  planted pair 1 -> 2 causal weight: %.3f\n", planted);

    labels.data = nullptr;
    series.data = nullptr;
    std::filesystem::remove_all(dir);
    return 0;
}
