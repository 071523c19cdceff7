/*
 * Makes the tests' shared study on disk and hands out its paths, then builds variant studies as
 * folders of symbolic links into it. The first SharedModelStudy call of a process runs MakeOnce,
 * which holds a file lock while it compares the stamp with the makers' identity and, when they
 * differ, runs the tool and then the script on the root the tool wrote. A failed step leaves its
 * output in `problem` instead of a stamp.
 */
#include "model_study.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kScript = VELMORAN_TEST_DATA "/model/make_model_study.py";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Appends what the command prints on either stream to `output`; -1 stands for a pipe that did not
// open or a command that did not exit by itself.
int RunShell(const std::string& command, std::string& output) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) return -1;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
    // release() keeps the deleter from closing the stream a second time; this pclose is called by
    // hand because its result carries the exit status.
    const int status = pclose(pipe.release());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tool and the script the study was made with, and when they were last built or changed.
std::string MakersIdentity() {
    std::ostringstream identity;
    for (const char* maker : {PREPARE_DATA_ROOT_TOOL, kScript}) {
        std::error_code error;
        const auto written = fs::last_write_time(maker, error);
        identity << maker << ' ' << (error ? 0 : written.time_since_epoch().count()) << '\n';
    }
    return identity.str();
}

std::string FileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ModelStudy MakeOnce() {
    ModelStudy made;
    const fs::path folder = MODEL_STUDY_FOLDER;
    made.preparedRoot = folder / "root";
    made.study = folder / "study";
    fs::create_directories(folder.parent_path());
    // The lock file lies beside the folder, because remove_all below would delete one inside it
    // while other processes wait on it.
    const int lock = ::open((folder.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        made.problem = "cannot lock " + folder.string();
        if (lock >= 0) ::close(lock);
        return made;
    }
    const fs::path stamp = folder / "made-by.txt";
    const std::string identity = MakersIdentity();
    // A missing stamp reads as empty text, which never equals the two-line identity.
    if (FileText(stamp) != identity) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::create_directories(folder);
        std::string output;
        if (RunShell("VELMORAN_DATA_ROOT=" + Quoted(made.preparedRoot.string()) + " " + Quoted(PREPARE_DATA_ROOT_TOOL),
                     output) != 0) {
            made.problem = "prepare-data-root failed: " + output;
        } else if (RunStudyScript("study " + Quoted(made.preparedRoot.string()) + " " + Quoted(made.study.string()) +
                                      " " + std::to_string(kStudySubjects) + " " + std::to_string(kStudyVolumes),
                                  output) != 0) {
            made.problem = "make_model_study.py failed: " + output;
        } else {
            // Written after both steps exit with 0, so the next process tries a failed making
            // again.
            std::ofstream(stamp) << identity;
        }
    }
    ::close(lock);
    return made;
}

}  // namespace

int RunStudyScript(const std::string& arguments, std::string& error) {
    return RunShell(Quoted(VELMORAN_PYTHON) + " " + Quoted(kScript) + " " + arguments, error);
}

const ModelStudy& SharedModelStudy() {
    static const ModelStudy made = MakeOnce();
    return made;
}

void LinkSubjects(const fs::path& into, int subjects) {
    const ModelStudy& shared = SharedModelStudy();
    for (int s = 1; s <= subjects; ++s) {
        const std::string name = "Sub" + std::to_string(s);
        fs::create_directories(into / name);
        // create_symlink throws when the name exists, so `into` must not hold these links yet.
        for (const auto& file : fs::directory_iterator(shared.study / name))
            fs::create_symlink(file.path(), into / name / file.path().filename());
    }
}

void LinkRotatedSubjects(const fs::path& into) {
    const ModelStudy& shared = SharedModelStudy();
    for (int s = 1; s <= kStudySubjects; ++s) {
        const fs::path subject = into / ("Sub" + std::to_string(s));
        fs::create_directories(subject);
        for (const auto& file : fs::directory_iterator(shared.study / ("Sub" + std::to_string(s % kStudySubjects + 1))))
            fs::create_symlink(file.path(), subject / file.path().filename());
    }
}
