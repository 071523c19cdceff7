/*
 * Makes the two model folders that analysis tests read, and gives each test a data root that links
 * to them. The accessors build a folder on first use and keep the result, a failure included. A
 * failed build returns an empty path and leaves its reason in a string both builds share, so
 * callers check the path first and then ask for the problem. The folders carry the process id and
 * are registered for removal when the process ends. Tests reach them through symbolic links, so
 * anything written through such a link changes the model for the tests that follow.
 */
#include "model_analysis_roots.h"

#include "model/ModelJobs.h"
#include "model_study.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "shell_quoted.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Stays empty until a build fails. Both builds write here, so a second failure replaces the text
// of the first.
std::string g_problem;

// An earlier process with the same id may have left a folder behind, so it is cleared first.
// Errors of that clearing are ignored, while a folder that can't be created throws.
fs::path ProcessFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("velmoran-model-" + name + "-" + std::to_string(::getpid()));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    return folder;
}

// Removed when the test process ends.
struct ProcessFolders {
    std::vector<fs::path> folders;
    ~ProcessFolders() {
        std::error_code ignored;
        for (const fs::path& folder : folders) fs::remove_all(folder, ignored);
    }
};
ProcessFolders g_folders;

fs::path MakeBuiltModel() {
    const ModelStudy& study = SharedModelStudy();
    if (!study.problem.empty()) {
        g_problem = study.problem;
        return {};
    }
    const fs::path folder = ProcessFolder("built");
    g_folders.folders.push_back(folder);
    // The jobs write under the data root: this folder, for as long as they run.
    const char* before = std::getenv("VELMORAN_DATA_ROOT");
    // Copied because setenv may invalidate the text getenv pointed to; afterwards the old pointer
    // is only compared with null.
    const std::string previous = before != nullptr ? before : "";
    setenv("VELMORAN_DATA_ROOT", folder.c_str(), 1);
    KVQ_fMRIProcessing processing;
    ModelJobSettings settings;
    settings.study = study.study;
    settings.timePoints = kStudyVolumes;
    std::string failure;
    bool built = true;
    for (CausalKind kind : {CausalKind::Synchronous, CausalKind::Asynchronous}) {
        settings.kind = kind;
        // After the first failure the && skips the remaining jobs, so the failure text stays that
        // of the job that failed.
        built = built && RunCausalConnectivityJob(settings, processing, {}, failure);
    }
    built = built && RunRegressionCoefficientJob(settings, processing, {}, failure);
    // Restored before the result is looked at, so a failed build doesn't leave later tests on this
    // root. A variable that was unset is unset again, not set to empty.
    if (before != nullptr)
        setenv("VELMORAN_DATA_ROOT", previous.c_str(), 1);
    else
        unsetenv("VELMORAN_DATA_ROOT");
    if (!built) {
        g_problem = "the model jobs failed: " + failure;
        return {};
    }
    return folder;
}

fs::path MakeSyntheticModel() {
    const fs::path folder = ProcessFolder("synthetic");
    g_folders.folders.push_back(folder);
    int status = 0;
    std::string output = RunAnalysisReference("write " + ShellQuoted(folder.string()) + " BA " +
                                                  std::to_string(kSyntheticBASubjects) + " 7",
                                              status);
    // Both atlases go into the same folder. The second write runs only after the first succeeded,
    // so the output reported below belongs to the call that failed.
    if (status == 0)
        output = RunAnalysisReference("write " + ShellQuoted(folder.string()) + " AAL " +
                                          std::to_string(kSyntheticAALSubjects) + " 11",
                                      status);
    if (status != 0) {
        g_problem = "model_analysis_reference.py write failed: " + output;
        return {};
    }
    return folder;
}

}  // namespace

// The arguments go to the shell as they are, so callers quote paths themselves. Error output is
// merged in, which lets a failure message carry the script's own complaint.
std::string RunAnalysisReference(const std::string& arguments, int& status) {
    const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                                ShellQuoted(VELMORAN_TEST_DATA "/model/model_analysis_reference.py") + " " + arguments +
                                " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
    // Releasing the pointer first keeps its deleter from closing the pipe a second time; closing
    // it by hand is what yields the exit status.
    const int raw = pclose(pipe.release());
    // A script that exits with 2 gives 2; one ended by a signal has no exit code and gives -1, as
    // does a pipe that never opened.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

const fs::path& BuiltModelFolder() {
    static const fs::path folder = MakeBuiltModel();
    return folder;
}

const fs::path& SyntheticModelFolder() {
    static const fs::path folder = MakeSyntheticModel();
    return folder;
}

std::string ModelFolderProblem() { return g_problem; }

std::string StudyNotKnownLines(std::initializer_list<fs::path> files) {
    std::string lines;
    for (const fs::path& file : files)
        lines += "\nThe study of \"" + file.string() +
                 "\" is not known: no record of the step that made it vouches for it, so it was read as it is.";
    return lines;
}

std::string NotKnownEitherLine(const fs::path& made) {
    return "\nSo the study of \"" + made.string() + "\", made from it, is not known either.";
}

void LinkDataRoot(const fs::path& root, const fs::path& model, std::initializer_list<RootPart> without) {
    const auto wanted = [&](RootPart part) {
        for (RootPart left : without)
            if (left == part) return false;
        return true;
    };
    fs::create_directories(root / "ZQV");
    const fs::path prepared = SharedModelStudy().preparedRoot / "ZQV";
    // One part may own several rows: leaving out RenderTemplate drops three links.
    const struct {
        RootPart part;
        fs::path from;
        const char* name;
    } kParts[] = {
        {RootPart::Causal, model / "ZQV" / "CausalConnectivity", "CausalConnectivity"},
        {RootPart::Regression, model / "ZQV" / "RegressCoefficient", "RegressCoefficient"},
        {RootPart::Task, prepared / "Task", "Task"},
        {RootPart::RenderTemplate, prepared / "RenderTemplate", "RenderTemplate"},
        {RootPart::RenderTemplate, prepared / "ExcelTemplate", "ExcelTemplate"},  // the region centres
        {RootPart::RenderTemplate, prepared / "BrainRegionColors", "BrainRegionColors"},
    };
    for (const auto& part : kParts) {
        if (!wanted(part.part)) continue;
        // A document made on this root may have made the folder already.
        std::error_code ignored;
        // An existing name would make the link call throw. If the name is already a link, only the
        // link is removed, not the shared folder behind it.
        fs::remove_all(root / "ZQV" / part.name, ignored);
        fs::create_directory_symlink(part.from, root / "ZQV" / part.name);
    }
}
