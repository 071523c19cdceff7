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
#include "planted_model_study.h"
#include "QZ_fMRIProcessing.h"
#include "model/task_blocks.h"
#include "velmoran_common/parallel_for.h"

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
constexpr int kSubjects = 40, kRegions = kModelRegions, kBlocks = 250, kSteps = 4;
constexpr int kChosen[] = {0, 28, 56, 84};

// The construction benchmark's 40 models: its planted series and causal matrices, built the way the
// regression job builds them (the same generator, seed and order as model_bench.cpp).
std::vector<MLREGPAR> ConstructModels() {
    PlantedModelStudy study = MakePlantedModelStudy(kSubjects);
    if (!study.labels) return {};
    nifti_image* base = study.series.get();
    OwnedImage work = MakeModelSeries(base->nx, base->ny, base->nz);
    QZ_fMRIProcessing q;
    BAMASKPAR* tables = q.ObtainMaskInfo(study.labels.get(), kRegions);
    CORRECTPAR settings;
    settings.nGrpSize[0] = kSubjects;
    settings.nCorrectMethod = 2;
    settings.fAlpha = 0.05f;
    const DCMIOBAENCODEPAR* encoded = q.SingleIOBAEncodePar(kRegions, study.synchronous.data(), study.asynchronous.data(), 1, &settings);
    const std::vector<DCMIOBAENCODEPAR> lists(encoded, encoded + static_cast<size_t>(kSubjects) * kRegions);
    std::vector<MLREGPAR> models;
    for (int s = 0; s < kSubjects; ++s) {
        std::memcpy(work->data, base->data, static_cast<size_t>(NiftiDataBytes(base)));
        std::vector<DCMIOBAENCODEPAR> own(lists.begin() + s * kRegions, lists.begin() + (s + 1) * kRegions);
        const MLREGPAR* model = q.MLREGParMethodOne(kRegions, tables, work.get(), own.data());
        if (model == nullptr) return {};
        models.insert(models.end(), model, model + kRegions);
    }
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
