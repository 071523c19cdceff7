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
#include "parvane/KVQ_NIFTI_IO.h"
#include "QZ_fMRIProcessing.h"
#include "atlas_labels.h"
#include "mni_grid.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/windows_rand.h"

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

constexpr int kRegions = 116, kVolumes = 230;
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

double Normal(WindowsRandom& random) {
    double s = 0.0;
    for (int k = 0; k < 12; ++k) s += random.Next() / 32768.0;
    return s - 6.0;
}

// The AAL regions on the 3 mm grid, made from mricron-data's atlas as prepare-data-root makes them.
OwnedImage AALLabels() {
    KVQ_NIFTI_IO io;
    const std::filesystem::path templates = "/usr/share/mricron/templates";
    const nifti_image* atlas = io.nifti_image_read((templates / "aal.nii.gz").string(), 1);
    if (atlas == nullptr) return nullptr;
    nifti_image* regions = nullptr;
    FullCopyInto(regions, atlas);
    OwnedImage oneMillimetre(regions);
    MapAALLabels(*atlas, ReadAALLabelValues(templates / "aal.nii.txt"), *oneMillimetre);
    OwnedImage grid = MakeGridImage(*oneMillimetre, kMni3mm, DT_UINT8_CODE);
    ResampleNearest(*oneMillimetre, *grid);
    return grid;
}

nifti_image* MakeSeries(int nx, int ny, int nz) {
    auto* image = new nifti_image();
    image->nx = image->dim[1] = nx;
    image->ny = image->dim[2] = ny;
    image->nz = image->dim[3] = nz;
    image->nt = image->dim[4] = kVolumes;
    image->nu = image->nv = image->nw = 1;
    image->ndim = image->dim[0] = 4;
    image->nvox = nx * ny * nz * kVolumes;
    image->datatype = DT_FLOAT32_CODE;
    image->nbyper = 4;
    image->scl_slope = 1.0f;
    image->nifti_type = 1;
    image->data = std::calloc(static_cast<size_t>(NiftiDataBytes(image)), 1);
    return image;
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
    OwnedImage labels = AALLabels();
    if (!labels) {
        std::printf("mricron-data's AAL atlas is missing; nothing measured\n");
        return 1;
    }
    const int nx = labels->nx, ny = labels->ny, nz = labels->nz;
    const int64_t volume = static_cast<int64_t>(nx) * ny * nz;
    if (rowSide.empty())
        std::printf("model construction: %d subjects x %d AAL regions x %d volumes (%d x %d x %d float32), %d threads\n",
                subjects, kRegions, kVolumes, nx, ny, nz, WorkerThreadCount());

    // Region means with a planted network: each region follows up to four others one volume later.
    WindowsRandom random(7);
    std::vector<std::vector<double>> m(kRegions, std::vector<double>(kVolumes));
    // Each region's sources are distinct and not the region itself: the first four planted (the
    // fourth as an asynchronous input), six more as weak connections.
    std::vector<std::vector<int>> drivers(kRegions);
    for (int r = 0; r < kRegions; ++r)
        while (drivers[r].size() < 10) {
            const int j = random.Next() % kRegions;
            if (j != r && std::find(drivers[r].begin(), drivers[r].end(), j) == drivers[r].end()) drivers[r].push_back(j);
        }
    for (int t = 0; t < kVolumes; ++t)
        for (int r = 0; r < kRegions; ++r) {
            double v = 0.3 * Normal(random);
            if (t > 0)
                for (int k = 0; k < 4; ++k) v += (k == 3 ? -0.1 : 0.2) * m[drivers[r][k]][t - 1];
            m[r][t] = v;
        }
    nifti_image* base = MakeSeries(nx, ny, nz);
    nifti_image* work = MakeSeries(nx, ny, nz);
    const auto* label = static_cast<const uint8_t*>(labels->data);
    float* data = static_cast<float*>(base->data);
    for (int t = 0; t < kVolumes; ++t)
        for (int64_t v = 0; v < volume; ++v) {
            const double jitter = ((v * 2654435761u + t * 40503u) % 1000) / 1000.0 - 0.5;
            data[t * volume + v] = label[v] > 0 ? static_cast<float>(900.0 + 80.0 * m[label[v] - 1][t] + 20.0 * jitter)
                                                : static_cast<float>(50.0 * (jitter + 0.5));
        }

    // Each subject's causal matrices: the planted inputs significant with subject-dependent weights,
    // plus six weaker ones of which about a third pass.
    const size_t cells = static_cast<size_t>(kRegions) * kRegions;
    std::vector<PBCONNPR> synchronous(subjects * cells), asynchronous(subjects * cells);
    for (int s = 0; s < subjects; ++s)
        for (int r = 0; r < kRegions; ++r) {
            for (int k = 0; k < 4; ++k) {
                PBCONNPR& c = (k == 3 ? asynchronous : synchronous)[s * cells + static_cast<size_t>(drivers[r][k]) * kRegions + r];
                c.fSynchWeight = 0.15f + (random.Next() % 1000) / 700.0f + 0.0001f * k;  // no ties among them
                c.fSynchP = 0.001f;
            }
            for (int k = 4; k < 10; ++k) {
                PBCONNPR& c = synchronous[s * cells + static_cast<size_t>(drivers[r][k]) * kRegions + r];
                c.fSynchWeight = (random.Next() % 1000) / 2000.0f + 0.00001f * k;  // nor among these
                c.fSynchP = (random.Next() % 1000) / 1000.0f < 0.3f ? 0.02f : 0.3f;
            }
        }

    QZ_fMRIProcessing tableMaker;
    BAMASKPAR* tables = tableMaker.ObtainMaskInfo(labels.get(), kRegions);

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
        FreeNiftiImage(base);
        FreeNiftiImage(work);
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
    const std::string command = std::string(VELMORAN_PYTHON) + " " + MODEL_BENCH_SCRIPT + " '" + dir.string() + "' " +
                                std::to_string(subjects) + " " + std::to_string(nx) + " " + std::to_string(ny) + " " +
                                std::to_string(nz) + " " + std::to_string(kVolumes) + " " + std::to_string(kRegions) +
                                (numpyRow ? " row " + std::to_string(repeats) : " > '" + (dir / "numpy.txt").string() + "'");
    std::fflush(stdout);
    const bool numpyRan = std::system(command.c_str()) == 0;
    if (numpyRow) {  // the script printed the row's lines itself
        fs::remove_all(dir);
        FreeNiftiImage(base);
        FreeNiftiImage(work);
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
    FreeNiftiImage(base);
    FreeNiftiImage(work);
    return same && numpyRan ? 0 : 1;
}
