// Timed run: task activation of one group of 40 AAL subjects (SingleGrpTask_Activity), 116 regions,
// 250 blocks of 4 steps (task and rest alternating, 4 chosen regions), on the 40 models the
// construction benchmark builds (model_bench.cpp: the same planted series and causal matrices, then
// SingleIOBAEncodePar and MLREGParMethodOne per subject). The construction is not timed; its models
// are kept in DATA/task_activation/models.bin (raw MLREGPAR records, subject after subject) for the
// peer, task_reference.py, which plays the same paradigm in Python.
//
//   task_bench DATA ours REPEATS     the row's lines for our side (bench_report.h)
//   task_bench DATA models           only writes the models (and the paradigm) when missing
// Also checks that one thread gives the same activation, byte for byte.
#include "bench_report.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "QZ_fMRIProcessing.h"
#include "atlas_labels.h"
#include "model/task_blocks.h"
#include "mni_grid.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/windows_rand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int kSubjects = 40, kRegions = 116, kVolumes = 230, kBlocks = 250, kSteps = 4;
constexpr int kChosen[] = {0, 28, 56, 84};

double Normal(WindowsRandom& random) {
    double s = 0.0;
    for (int k = 0; k < 12; ++k) s += random.Next() / 32768.0;
    return s - 6.0;
}

OwnedImage AALLabels() {
    KVQ_NIFTI_IO io;
    const fs::path templates = "/usr/share/mricron/templates";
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

// The construction benchmark's 40 models: its planted series and causal matrices, built the way the
// regression job builds them (the same generator, seed and order as model_bench.cpp).
std::vector<MLREGPAR> ConstructModels() {
    OwnedImage labels = AALLabels();
    if (!labels) return {};
    const int nx = labels->nx, ny = labels->ny, nz = labels->nz;
    const int64_t volume = static_cast<int64_t>(nx) * ny * nz;
    WindowsRandom random(7);
    std::vector<std::vector<double>> m(kRegions, std::vector<double>(kVolumes));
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
    const size_t cells = static_cast<size_t>(kRegions) * kRegions;
    std::vector<PBCONNPR> synchronous(kSubjects * cells), asynchronous(kSubjects * cells);
    for (int s = 0; s < kSubjects; ++s)
        for (int r = 0; r < kRegions; ++r) {
            for (int k = 0; k < 4; ++k) {
                PBCONNPR& c = (k == 3 ? asynchronous : synchronous)[s * cells + static_cast<size_t>(drivers[r][k]) * kRegions + r];
                c.fSynchWeight = 0.15f + (random.Next() % 1000) / 700.0f + 0.0001f * k;
                c.fSynchP = 0.001f;
            }
            for (int k = 4; k < 10; ++k) {
                PBCONNPR& c = synchronous[s * cells + static_cast<size_t>(drivers[r][k]) * kRegions + r];
                c.fSynchWeight = (random.Next() % 1000) / 2000.0f + 0.00001f * k;
                c.fSynchP = (random.Next() % 1000) / 1000.0f < 0.3f ? 0.02f : 0.3f;
            }
        }
    QZ_fMRIProcessing q;
    BAMASKPAR* tables = q.ObtainMaskInfo(labels.get(), kRegions);
    CORRECTPAR settings;
    settings.nGrpSize[0] = kSubjects;
    settings.nCorrectMethod = 2;
    settings.fAlpha = 0.05f;
    const DCMIOBAENCODEPAR* encoded = q.SingleIOBAEncodePar(kRegions, synchronous.data(), asynchronous.data(), 1, &settings);
    const std::vector<DCMIOBAENCODEPAR> lists(encoded, encoded + static_cast<size_t>(kSubjects) * kRegions);
    std::vector<MLREGPAR> models;
    for (int s = 0; s < kSubjects; ++s) {
        std::memcpy(work->data, base->data, static_cast<size_t>(NiftiDataBytes(base)));
        std::vector<DCMIOBAENCODEPAR> own(lists.begin() + s * kRegions, lists.begin() + (s + 1) * kRegions);
        const MLREGPAR* model = q.MLREGParMethodOne(kRegions, tables, work, own.data());
        if (model == nullptr) return {};
        models.insert(models.end(), model, model + kRegions);
    }
    FreeNiftiImage(base);
    FreeNiftiImage(work);
    return models;
}

// Task and rest blocks alternating, the stimulus s[t] = 0.3 + 0.2 ((37 t) mod 17) / 17 as float32.
TASKPARSSINGLEMODE Paradigm() {
    TASKPARSSINGLEMODE p;
    p.nBlocks = kBlocks;
    p.nSteps = kSteps;
    for (int b = 0; b < kBlocks; ++b) p.blockKinds.push_back(b % 2 == 0 ? 1 : 0);
    for (int t = 0; t < (kBlocks + 1) / 2 * kSteps; ++t)
        p.stimulus.push_back(static_cast<float>(0.3 + 0.2 * ((t * 37) % 17) / 17.0));
    return p;
}

std::vector<MLREGPAR> ModelsKeptIn(const fs::path& folder) {
    const fs::path file = folder / "models.bin";
    const size_t bytes = sizeof(MLREGPAR) * kSubjects * kRegions;
    std::vector<MLREGPAR> models(static_cast<size_t>(kSubjects) * kRegions);
    if (fs::exists(file) && fs::file_size(file) == bytes) {
        std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(models.data()), static_cast<std::streamsize>(bytes));
        return models;
    }
    models = ConstructModels();
    if (models.empty()) return models;
    fs::create_directories(folder);
    const fs::path partial = folder / "models.bin.part";
    std::ofstream(partial, std::ios::binary)
        .write(reinterpret_cast<const char*>(models.data()), static_cast<std::streamsize>(bytes));
    fs::rename(partial, file);
    return models;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: task_bench DATA ours REPEATS | task_bench DATA models\n");
        return 1;
    }
    const fs::path folder = fs::path(argv[1]) / "task_activation";
    const std::string side = argv[2];
    std::vector<MLREGPAR> models = ModelsKeptIn(folder);
    if (models.empty()) {
        std::printf("mricron-data's AAL atlas is missing or the construction failed; nothing measured\n");
        return 1;
    }
    if (side == "models") return 0;

    const int repeats = RepeatsArgument(argc, argv, 3);
    MASKPAR regions;
    regions.nRegionCount = kRegions;
    regions.nChosen = static_cast<int>(std::size(kChosen));
    std::copy(std::begin(kChosen), std::end(kChosen), regions.nIndex);
    TASKPARSSINGLEMODE paradigm = Paradigm();
    QZ_fMRIProcessing q;
    std::vector<ACTIVEPAR> result;
    auto run = [&] {
        CORRECTPAR settings;
        settings.nGrpChoice = 1;
        settings.nGrpSize[0] = kSubjects;
        settings.nActCorrectMethod = 1;
        settings.fActAlpha = 0.05f;
        const ACTIVEPAR* activation = q.SingleGrpTask_Activity(&regions, &paradigm, models.data(), &settings);
        result.assign(activation, activation + kRegions);
    };
    const BenchTimes times = TimeRepeats(repeats, run);
    const std::vector<ACTIVEPAR> all = result;
    ::setenv("VELMORAN_THREADS", "1", 1);
    run();
    ::unsetenv("VELMORAN_THREADS");
    const bool same = std::memcmp(all.data(), result.data(), all.size() * sizeof(ACTIVEPAR)) == 0;

    // The part this row adds to the library: the subjects' walks and pooled block energies, without
    // the activation test (whose permutation branch takes most of the operation's time).
    const tavelon::TaskParadigm p = tavelon::SingleModeParadigm(regions, paradigm);
    const BenchTimes walkTimes = TimeRepeats(repeats, [&] {
        std::vector<ENERGYPAR> table = tavelon::EmptyBlockTable(p);
        tavelon::AddGroupBlockEnergies(models.data(), kSubjects, p, kSubjects + 1e-7, kSubjects + 1e-7, table);
    });
    char walkText[96];
    std::snprintf(walkText, sizeof walkText, "; walks and pooled energies alone %.1f ms best, the test the rest",
                  1000.0 * walkTimes.best);

    double check = 0.0;
    for (const ACTIVEPAR& a : all) check += a.fMeanDiff;
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(check);
    ReportSays(std::string("group block energies (double) of ") + std::to_string(kSubjects) + " subjects x " +
               std::to_string(kRegions) + " regions, float32 node values, two-sample t per region; sum of mean "
               "differences; identical to one thread: " + (same ? "yes" : "NO") + walkText);
    return same ? 0 : 1;
}
