// Staged files: the temporary name, commit and clean-up, and writers killed before their rename.
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/staged_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class StagedFolder : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("velmoran_staged_" + std::to_string(::getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        SetStagedCommitHookForTesting(nullptr);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

std::optional<std::string> Content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> NamesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(StagedFolder, TheNameLiesBesideTheTargetAndCarriesTheProcessAndACount) {
    const std::string pid = std::to_string(::getpid());
    struct Case {
        std::string target;
        StagedEnding ending;
        std::string startsWith;
        std::string endsWith;
    };
    const Case cases[] = {
        {"a.nii", StagedEnding::Tagged, "a.nii.staged" + pid + "_", ""},
        {"a.nii.gz", StagedEnding::Tagged, "a.nii.gz.staged" + pid + "_", ""},
        {"a.nii.gz", StagedEnding::KeepExtension, "a.nii.staged" + pid + "_", ".gz"},
        {"Book.xlsx", StagedEnding::KeepExtension, "Book.staged" + pid + "_", ".xlsx"},
        {"README", StagedEnding::KeepExtension, "README.staged" + pid + "_", ""},
    };
    for (const Case& c : cases) {
        StagedFile staged(folder / c.target, c.ending);
        const std::string name = staged.Path().filename().string();
        EXPECT_EQ(folder, staged.Path().parent_path()) << c.target;
        EXPECT_EQ(0u, name.rfind(c.startsWith, 0)) << name;
        if (!c.endsWith.empty()) { EXPECT_TRUE(EndsWith(name, c.endsWith)) << name; }
        // A tagged name ends in no extension of the target: no scanner takes it for a result.
        if (c.ending == StagedEnding::Tagged) { EXPECT_FALSE(EndsWith(name, staged.Target().extension().string())); }
    }
}

TEST_F(StagedFolder, EveryObjectGetsItsOwnName) {
    std::set<std::filesystem::path> names;
    for (int i = 0; i < 200; ++i) names.insert(StagedFile(folder / "same.dat").Path());
    EXPECT_EQ(200u, names.size());
}

TEST_F(StagedFolder, CommitRenamesOntoTheTargetAndDiscardLeavesItAlone) {
    const auto target = folder / "out.dat";
    std::ofstream(target) << "old";
    {
        StagedFile staged(target);
        std::ofstream(staged.Path()) << "half";
        // Destroyed without a commit: the staged file goes, the target stays.
    }
    EXPECT_EQ("old", Content(target));
    EXPECT_EQ(std::set<std::string>{"out.dat"}, NamesIn(folder));

    StagedFile staged(target);
    std::ofstream(staged.Path()) << "new";
    EXPECT_TRUE(staged.Commit());
    EXPECT_FALSE(staged.Commit());
    EXPECT_EQ("new", Content(target));
    EXPECT_EQ(std::set<std::string>{"out.dat"}, NamesIn(folder));
}

TEST_F(StagedFolder, AFailedRenameRemovesTheStagedFileAndKeepsTheTarget) {
    const auto target = folder / "occupied";
    std::filesystem::create_directories(target / "inside");  // a folder with content cannot be replaced
    StagedFile staged(target);
    std::ofstream(staged.Path()) << "new";
    EXPECT_FALSE(staged.Commit());
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
    EXPECT_EQ(std::set<std::string>{"occupied"}, NamesIn(folder));
}

// Forks a child that runs `write` and is killed where the case says; returns true when the child
// died of SIGKILL.
template <class Write>
bool KilledWhileWriting(bool killAtTheRename, Write write) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (killAtTheRename) {
            SetStagedCommitHookForTesting([](const std::filesystem::path&, const std::filesystem::path&) {
                std::raise(SIGKILL);
            });
        }
        write();
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Whatever the moment of the kill, the target is the old file or absent, and what else is left
// carries the staging tag instead of the target's name and extension.
TEST_F(StagedFolder, AWriterKilledBeforeItsRenameLeavesTheOldFileOrNone) {
    const std::string whole(1 << 16, 'n');
    struct Case {
        const char* what;
        bool oldFile;
        bool killAtTheRename;  // else killed halfway through the write
        bool throughStagedFile;  // else through WriteFileAtomically
    };
    const Case cases[] = {
        {"atomic write, killed halfway, old file", true, false, false},
        {"atomic write, killed halfway, no file", false, false, false},
        {"atomic write, killed at the rename, old file", true, true, false},
        {"atomic write, killed at the rename, no file", false, true, false},
        {"staged file, killed at the rename, old file", true, true, true},
        {"staged file, killed at the rename, no file", false, true, true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const auto target = folder / "result.dat";
        if (c.oldFile) std::ofstream(target) << "old";
        const bool killed = KilledWhileWriting(c.killAtTheRename, [&] {
            if (c.throughStagedFile) {
                StagedFile staged(target);
                std::ofstream(staged.Path(), std::ios::binary) << whole;
                staged.Commit();
                return;
            }
            WriteFileAtomically(target, [&](std::FILE* out) {
                std::fwrite(whole.data(), 1, whole.size() / 2, out);
                std::fflush(out);
                if (!c.killAtTheRename) std::raise(SIGKILL);
                std::fwrite(whole.data() + whole.size() / 2, 1, whole.size() - whole.size() / 2, out);
                return true;
            });
        });
        ASSERT_TRUE(killed) << c.what;
        EXPECT_EQ(c.oldFile ? std::optional<std::string>("old") : std::nullopt, Content(target)) << c.what;
        for (const std::string& name : NamesIn(folder)) {
            if (name == "result.dat") continue;
            EXPECT_NE(std::string::npos, name.find(".staged")) << c.what << ": " << name;
            EXPECT_FALSE(EndsWith(name, ".dat")) << c.what << ": " << name;
        }
    }
}

TEST(StagedFileNames, TheProcessIsReadFromAStagedNameOnly) {
    const struct {
        const char* name;
        long pid;
    } cases[] = {
        {"W4D02.nii.staged4711_1", 4711},
        {"a.nii.staged12_0.gz", 12},        // the writer kept ".gz"
        {"Book.staged900_31.xlsx", 900},
        {"x.staged1_2.staged77_3", 77},      // the last tag counts
        {"W4D02.nii", 0},
        {"notes.staged.txt", 0},             // no process and count
        {"a.nii.staged12_", 0},              // no count
        {"a.nii.staged_3", 0},               // no process
        {"a.nii.staged12x3", 0},
        {"a.nii.staged12_3.nii.gz", 0},      // two extensions: no writer names its files so
        {"a.nii.staged12_3.", 0},
        {".staged12_3", 0},                  // nothing before the tag
    };
    for (const auto& c : cases) EXPECT_EQ(c.pid, StagedFileProcess(c.name)) << c.name;
}

// A process that has ended: a child that exited at once and was reaped.
long EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST_F(StagedFolder, TheFirstStagedFileInAFolderRemovesTheStagedFilesOfEndedProcessesOnly) {
    const pid_t living = ::fork();  // a process that runs while the folder is looked at
    if (living == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(living, 0);
    const std::string ended = std::to_string(EndedProcess());
    const std::string running = std::to_string(living);
    const std::string own = std::to_string(::getpid());
    const std::set<std::string> kept = {
        "W4D01.nii",
        "W4D01.nii.staged" + running + "_1",   // its writer still runs
        "W4D01.nii.staged" + own + "_7",       // this process's own
        "notes.staged.txt",
        "W4D01.nii.staged" + ended + "_1.nii.gz",
    };
    const std::set<std::string> stale = {"W4D02.nii.staged" + ended + "_1", "Book.staged" + ended + "_0.xlsx"};
    for (const std::string& name : kept) std::ofstream(folder / name) << "x";
    for (const std::string& name : stale) std::ofstream(folder / name) << "x";
    std::filesystem::create_directories(folder / ("sub.staged" + ended + "_2"));  // a folder is no staged file

    { StagedFile first(folder / "W4D03.nii"); }
    std::set<std::string> expected = kept;
    expected.insert("sub.staged" + ended + "_2");
    EXPECT_EQ(expected, NamesIn(folder));

    // Once per folder and process: a stale file that appears later stays until the next process.
    std::ofstream(folder / *stale.begin()) << "x";
    { StagedFile second(folder / "W4D04.nii"); }
    EXPECT_EQ(1u, NamesIn(folder).count(*stale.begin()));
    EXPECT_EQ(1, RemoveStaleStagedFiles(folder));

    ::kill(living, SIGKILL);
    ::waitpid(living, nullptr, 0);
}

TEST_F(StagedFolder, AppendFileCopiesWholeFilesInTurnAndFailsOnAMissingOne) {
    const std::string big(3 << 20 | 123, 'b');  // more than one buffer's worth, not a whole number of them
    std::ofstream(folder / "a") << "first-";
    std::ofstream(folder / "b", std::ios::binary) << big;
    std::ofstream(folder / "empty");
    EXPECT_TRUE(WriteFileAtomically(folder / "joined", [&](std::FILE* out) {
        return AppendFile(folder / "a", out) && AppendFile(folder / "empty", out) && AppendFile(folder / "b", out);
    }));
    EXPECT_EQ("first-" + big, Content(folder / "joined"));

    EXPECT_FALSE(WriteFileAtomically(folder / "joined", [&](std::FILE* out) {
        return AppendFile(folder / "a", out) && AppendFile(folder / "missing", out);
    }));
    EXPECT_EQ("first-" + big, Content(folder / "joined"));  // the failed join left the earlier one

    std::FILE* readOnly = std::fopen((folder / "a").c_str(), "rb");
    ASSERT_NE(nullptr, readOnly);
    EXPECT_FALSE(AppendFile(folder / "b", readOnly));  // a file that takes no bytes
    std::fclose(readOnly);
}

}  // namespace
