// Timed run: the Olvessa dialog's "Single group" analysis as the button runs it
// (RunTaskActivationAnalysis): the group's 40 AAL subjects read from the regression matrix file, the
// single-mode paradigm read from its task signal file, the library's task activation of the group,
// the activation file written. The models are the construction benchmark's (task_bench DATA models
// writes DATA/task_activation/models.bin); this program lays them out as a data root under
// DATA/task_analysis/root once. The peer, task_analysis_reference.py, reads the same file, plays the
// same walks (task_reference.py), tests with scipy and writes its activation file.
//
//   task_analysis_bench DATA ours REPEATS   the row's lines for our side (bench_report.h)
//   task_analysis_bench DATA root           only lays out the data root when missing
#include "bench_report.h"
#include "core/ModelFiles.h"
#include "core/TaskSignalFiles.h"
#include "model/TaskActivationAnalyses.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/parallel_for.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int kSubjects = 40, kRegions = 116, kBlocks = 250, kSteps = 4;

// task_bench's paradigm: task and rest blocks alternating, s[t] = 0.3 + 0.2 ((37 t) mod 17) / 17.
TASKPARSSINGLEMODE Paradigm() {
    TASKPARSSINGLEMODE p;
    p.nBlocks = kBlocks;
    p.nSteps = kSteps;
    p.nValues = (kBlocks + 1) / 2 * kSteps;
    for (int b = 0; b < kBlocks; ++b) p.blockKinds.push_back(b % 2 == 0 ? 1 : 0);
    for (int t = 0; t < p.nValues; ++t) p.stimulus.push_back(static_cast<float>(0.3 + 0.2 * ((t * 37) % 17) / 17.0));
    return p;
}

void WriteBytes(const fs::path& file, const void* data, size_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

// The data root of the row: the 40 models as the regression matrix file, both causal connectivity
// files present (the analysis only checks that they open), the paradigm's task signal file.
bool LayOutRoot(const fs::path& data, const fs::path& root) {
    const fs::path regression = root / "ZQV" / "RegressCoefficient" / "AALRegressMatrix.dat";
    const size_t bytes = sizeof(MLREGPAR) * kSubjects * kRegions;
    if (fs::exists(regression) && fs::file_size(regression) == bytes) return true;
    const fs::path models = data / "task_activation" / "models.bin";
    if (!fs::exists(models)) {
        const std::string command = std::string("'") + TASK_BENCH + "' '" + data.string() + "' models";
        if (std::system(command.c_str()) != 0) return false;
    }
    if (!fs::exists(models) || fs::file_size(models) != bytes) return false;
    for (const char* kind : {"Synch", "Asynch"})
        WriteBytes(root / "ZQV" / "CausalConnectivity" / (std::string("AALMatrix") + kind + "CConn.dat"), "", 0);
    const std::vector<uint8_t> task = TaskSignalSingleModeBytes(Paradigm());
    WriteBytes(root / "ZQV" / "Task" / "TaskSignalSingleMode.dat", task.data(), task.size());
    fs::create_directories(regression.parent_path());
    fs::copy_file(models, regression, fs::copy_options::overwrite_existing);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: task_analysis_bench DATA ours REPEATS | task_analysis_bench DATA root\n");
        return 1;
    }
    const fs::path data = argv[1];
    const fs::path root = data / "task_analysis" / "root";
    if (!LayOutRoot(data, root)) {
        std::printf("the construction benchmark's models could not be made; nothing measured\n");
        return 1;
    }
    if (std::string(argv[2]) == "root") return 0;
    ::setenv("VELMORAN_DATA_ROOT", root.c_str(), 1);

    const int repeats = RepeatsArgument(argc, argv, 3);
    TaskAnalysisSettings settings;
    settings.analysis = TaskAnalysis::SingleGroup;
    settings.atlas = ModelAtlas::AAL;
    settings.regions = "1,29,57,85";
    settings.groupChoice = "1";
    settings.groupSizes[0] = kSubjects;
    settings.groupSizes[1] = 0;
    KVQ_fMRIProcessing processing;
    TaskAnalysisOutcome outcome;
    const BenchTimes times = TimeRepeats(repeats, [&] { outcome = RunTaskActivationAnalysis(settings, processing); });
    if (!outcome.written) {
        std::printf("the analysis wrote nothing: %s\n", outcome.message.c_str());
        return 1;
    }
    std::vector<ACTIVEPAR> written;
    std::string error;
    ReadActivationFile(outcome.file, kRegions, written, error);
    double check = 0.0;
    for (const ACTIVEPAR& a : written) check += a.fMeanDiff;
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(check);
    ReportSays("regression file slice of " + std::to_string(kSubjects) + " subjects x " + std::to_string(kRegions) +
               " regions read, group block energies (double), two-sample t per region, FDR; activation file "
               "of float32 records written; sum of mean differences");
    return 0;
}
