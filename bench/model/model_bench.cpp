// Timed run: the model's construction for 40 subjects x 116 AAL regions x 230 volumes, as the
// regression job does it: SingleIOBAEncodePar over the 40 subjects' causal matrices, then
// MLREGParMethodOne per subject on a fresh copy of a 61 x 73 x 61 x 230 float32 series (the copy is
// not timed). Beside it, in the same run, numpy doing the same per subject (model_reference.py:
// degree matrices, lists, preparation, region means by np.add.reduceat, lstsq per region and pass).
// Checks that one thread gives the same models (first two subjects) and that the lists equal
// numpy's. Usage: model_bench [subjects]
// As a row of bench/run.sh: model_bench SUBJECTS ours|numpy REPEATS prints the lines of
// bench_report.h for one side (numpy's through model_reference.py), the construction run once
// untimed and REPEATS times timed.
#include "bench_report.h"
#include "planted_model_study.h"
#include "QZ_fMRIProcessing.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kRegions = kModelRegions, kVolumes = kModelVolumes;
constexpr float kAlpha = 0.05f;

double Seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the whole process (all threads), to tell work from waiting on a busy machine.
double ProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void Save(const std::filesystem::path& path, const void* data, size_t bytes) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

struct Construction {
    double encodeSeconds = 0.0;
    double regressionSeconds = 0.0;
    double regressionProcessorSeconds = 0.0;
    std::vector<MLREGPAR> models;  // subjects x regions
};

Construction Construct(int subjects, std::vector<PBCONNPR>& synchronous, std::vector<PBCONNPR>& asynchronous,
                       BAMASKPAR* tables, const nifti_image* base, nifti_image* work) {
    QZ_fMRIProcessing q;
    Construction c;
    CORRECTPAR settings;
    settings.nGrpSize[0] = subjects;
    settings.nCorrectMethod = 2;
    settings.fAlpha = kAlpha;
    auto start = std::chrono::steady_clock::now();
    const DCMIOBAENCODEPAR* encoded = q.SingleIOBAEncodePar(kRegions, synchronous.data(), asynchronous.data(), 1, &settings);
    c.encodeSeconds = Seconds(start);
    const std::vector<DCMIOBAENCODEPAR> lists(encoded, encoded + static_cast<size_t>(subjects) * kRegions);
    const size_t bytes = static_cast<size_t>(NiftiDataBytes(base));
    for (int s = 0; s < subjects; ++s) {
        std::memcpy(work->data, base->data, bytes);  // the subject's series as read from its file
        std::vector<DCMIOBAENCODEPAR> own(lists.begin() + s * kRegions, lists.begin() + (s + 1) * kRegions);
        start = std::chrono::steady_clock::now();
        const double processor = ProcessorSeconds();
        const MLREGPAR* model = q.MLREGParMethodOne(kRegions, tables, work, own.data());
        c.regressionSeconds += Seconds(start);
        c.regressionProcessorSeconds += ProcessorSeconds() - processor;
        c.models.insert(c.models.end(), model, model + kRegions);
    }
    return c;
}

// The sum of every model's constant and the coefficients of its two input lists: the number both
// sides of the row compute from their models.
double CoefficientSum(const std::vector<MLREGPAR>& models) {
    double sum = 0.0;
    for (const MLREGPAR& m : models) {
        sum += m.fConstant;
        for (int k = 0; k < 2; ++k)
            for (int c = 0; c < m.nCount[k]; ++c) sum += m.fCoef[k][c];
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    const int subjects = argc > 1 ? std::atoi(argv[1]) : 40;
    const std::string rowSide = argc > 2 ? argv[2] : "";
    const int repeats = RepeatsArgument(argc, argv, 3);
    PlantedModelStudy study = MakePlantedModelStudy(subjects);
    if (!study.labels) {
        std::printf("mricron-data's AAL atlas is missing; nothing measured\n");
        return 1;
    }
    nifti_image* labels = study.labels.get();
    const int nx = labels->nx, ny = labels->ny, nz = labels->nz;
    const int64_t volume = static_cast<int64_t>(nx) * ny * nz;
    if (rowSide.empty())
        std::printf("model construction: %d subjects x %d AAL regions x %d volumes (%d x %d x %d float32), %d threads\n",
                subjects, kRegions, kVolumes, nx, ny, nz, WorkerThreadCount());
    const nifti_image* base = study.series.get();
    OwnedImage workCopy = MakeModelSeries(nx, ny, nz);
    nifti_image* work = workCopy.get();
    std::vector<PBCONNPR>& synchronous = study.synchronous;
    std::vector<PBCONNPR>& asynchronous = study.asynchronous;
    const size_t cells = static_cast<size_t>(kRegions) * kRegions;

    QZ_fMRIProcessing tableMaker;
    BAMASKPAR* tables = tableMaker.ObtainMaskInfo(labels, kRegions);

    if (rowSide == "ours") {
        Construct(subjects, synchronous, asynchronous, tables, base, work);  // untimed first run
        std::vector<double> seconds;
        Construction last;
        for (int r = 0; r < repeats; ++r) {
            last = Construct(subjects, synchronous, asynchronous, tables, base, work);
            seconds.push_back(last.encodeSeconds + last.regressionSeconds);
        }
        std::sort(seconds.begin(), seconds.end());
        ReportTimes({seconds.front(), seconds[seconds.size() / 2]}, repeats);
        ReportThreads(WorkerThreadCount());
        ReportCheck(CoefficientSum(last.models));
        ReportSays("encoding lists, then per subject the pruned float32 regressions of " + std::to_string(kRegions) +
                   " AAL regions on a 61x73x61x230 series, " + std::to_string(subjects) + " subjects");
        return 0;
    }

    // numpy's side of the row needs only the inputs; the comparison run also needs our models.
    const bool numpyRow = rowSide == "numpy";
    const Construction all = numpyRow ? Construction{} : Construct(subjects, synchronous, asynchronous, tables, base, work);
    const int checked = numpyRow ? 0 : std::min(subjects, 2);
    ::setenv("VELMORAN_THREADS", "1", 1);
    const Construction one = numpyRow ? Construction{} : Construct(checked, synchronous, asynchronous, tables, base, work);
    ::unsetenv("VELMORAN_THREADS");
    const bool same = numpyRow || std::memcmp(all.models.data(), one.models.data(), checked * kRegions * sizeof(MLREGPAR)) == 0;

    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("model_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Save(dir / "series.f32", base->data, static_cast<size_t>(NiftiDataBytes(base)));
    Save(dir / "labels.u8", labels->data, static_cast<size_t>(volume));
    std::vector<float> causal;  // per subject: synchronous weights, p, asynchronous weights, p
    for (int s = 0; s < subjects; ++s)
        for (const std::vector<PBCONNPR>* stack : {&synchronous, &asynchronous}) {
            for (size_t c = 0; c < cells; ++c) causal.push_back((*stack)[s * cells + c].fSynchWeight);
            for (size_t c = 0; c < cells; ++c) causal.push_back((*stack)[s * cells + c].fSynchP);
        }
    Save(dir / "causal.f32", causal.data(), causal.size() * sizeof(float));
    Save(dir / "models.bin", all.models.data(), all.models.size() * sizeof(MLREGPAR));
    const std::string command = "'" VELMORAN_PYTHON "' '" MODEL_BENCH_SCRIPT "' '" + dir.string() + "' " +
                                std::to_string(subjects) + " " + std::to_string(nx) + " " + std::to_string(ny) + " " +
                                std::to_string(nz) + " " + std::to_string(kVolumes) + " " + std::to_string(kRegions) +
                                (numpyRow ? " row " + std::to_string(repeats) : " > '" + (dir / "numpy.txt").string() + "'");
    std::fflush(stdout);
    const bool numpyRan = std::system(command.c_str()) == 0;
    if (numpyRow) {  // the script printed the row's lines itself
        fs::remove_all(dir);
        return numpyRan ? 0 : 1;
    }
    double numpySeconds = 0.0;
    std::string numpyReport;
    if (numpyRan) {
        std::ifstream in(dir / "numpy.txt");
        std::string key;
        while (in >> key) {
            if (key == "numpy_seconds") in >> numpySeconds;
            else {
                std::string value;
                in >> value;
                numpyReport += " " + key + " " + value;
            }
        }
    }
    fs::remove_all(dir);

    const double ours = all.encodeSeconds + all.regressionSeconds;
    std::printf("%-34s %10s %10s %8s\n", "row", "tavelon_s", "numpy_s", "speed-up");
    const std::string row = "model construction (" + std::to_string(subjects) + " subjects)";
    std::printf("%-34s %10.3f %10.3f %7.1fx\n", row.c_str(), ours, numpySeconds,
                ours > 0 ? numpySeconds / ours : 0.0);
    std::printf("  encoding lists %.3f s, pruned regressions %.3f s (%.1f ms per subject, %.1f ms processor time)\n",
                all.encodeSeconds, all.regressionSeconds, 1000.0 * all.regressionSeconds / subjects,
                1000.0 * all.regressionProcessorSeconds / subjects);
    std::printf("  identical to one thread (first %d subjects): %s\n", checked, same ? "yes" : "NO");
    std::printf("  numpy:%s\n", numpyRan ? numpyReport.c_str() : " did not run");
    return same && numpyRan ? 0 : 1;
}
