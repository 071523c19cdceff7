// Staged files: the temporary name, commit and clean-up, and writers killed before their rename.
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/staged_file.h"

#include "missing_test_data.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <climits>
#include <sched.h>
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

TEST_F(StagedFolder, TheNameLiesBesideTheTargetAndCarriesThisProcess) {
    struct Case {
        std::string target;
        StagedEnding ending;
        std::string startsWith;
        std::string endsWith;
    };
    const Case cases[] = {
        {"a.nii", StagedEnding::Tagged, "a.nii.staged", ""},
        {"a.nii.gz", StagedEnding::Tagged, "a.nii.gz.staged", ""},
        {"a.nii.gz", StagedEnding::KeepExtension, "a.nii.staged", ".gz"},
        {"Book.xlsx", StagedEnding::KeepExtension, "Book.staged", ".xlsx"},
        {"README", StagedEnding::KeepExtension, "README.staged", ""},
    };
    for (const Case& c : cases) {
        StagedFile staged(folder / c.target, c.ending);
        const std::string name = staged.Path().filename().string();
        EXPECT_EQ("", staged.Failure()) << c.target;
        EXPECT_EQ(folder, staged.Path().parent_path()) << c.target;
        EXPECT_EQ(0u, name.rfind(c.startsWith, 0)) << name;
        EXPECT_EQ(::getpid(), StagedFileProcess(name)) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(staged.Path())) << name;  // made at once, exclusively
        if (!c.endsWith.empty()) {
            EXPECT_TRUE(EndsWith(name, c.endsWith)) << name;
        }
        // A tagged name ends in no extension of the target: no scanner takes it for a result.
        if (c.ending == StagedEnding::Tagged) {
            EXPECT_FALSE(EndsWith(name, staged.Target().extension().string()));
        }
    }
}

// Writers of one target at the same time each stage a file of their own. (A name may come back once
// its file is gone: the random part is short, and only files that exist at once must differ.)
TEST_F(StagedFolder, EveryObjectGetsItsOwnName) {
    std::vector<std::unique_ptr<StagedFile>> writers;
    std::set<std::filesystem::path> names;
    for (int i = 0; i < 200; ++i) {
        writers.push_back(std::make_unique<StagedFile>(folder / "same.dat"));
        names.insert(writers.back()->Path());
    }
    EXPECT_EQ(200u, names.size());
    EXPECT_EQ(200u, NamesIn(folder).size());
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

// The six letters a staged name of this machine and namespace carries after ".staged".
std::string ThisHost() {
    const std::string name = StagedNameOfProcess("x", 1);
    return name.substr(name.rfind(".staged") + 7, 6);
}

TEST(StagedFileNames, TheProcessIsReadFromAStagedNameOfThisMachineAndNamespaceOnly) {
    const std::string host = ThisHost();
    std::string other = host;
    other[0] = other[0] == 'a' ? 'b' : 'a';  // another machine, or a container on this one
    const struct {
        std::string name;
        long pid;
    } cases[] = {
        {"W4D02.nii.staged" + host + "4711_k2qz", 4711},
        {"a.nii.staged" + host + "12_aaaa.gz", 12},  // the writer kept ".gz"
        {"Book.staged" + host + "900_2345.xlsx", 900},
        {"x.staged" + host + "1_abcd.staged" + host + "77_abcd", 77},  // the last tag counts
        {"W4D02.nii.staged" + other + "4711_k2qz", 0},
        {"W4D02.nii.staged4711_1", 0},                   // no machine: no proof whose it is
        {"W4D02.nii", 0},
        {"notes.staged.txt", 0},
        {"a.nii.staged" + host + "12_", 0},              // no random part
        {"a.nii.staged" + host + "_abcd", 0},            // no process
        {"a.nii.staged" + host + "12_ab", 0},            // a short random part
        {"a.nii.staged" + host + "12_abcd.nii.gz", 0},   // two extensions: no writer names its files so
        {"a.nii.staged" + host + "12_abcd.", 0},
        {".staged" + host + "12_abcd", 0},               // nothing before the tag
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
    const long ended = EndedProcess();
    std::string foreign = StagedNameOfProcess("W4D01.nii", ended);
    const size_t hostAt = foreign.rfind(".staged") + 7;
    foreign[hostAt] = foreign[hostAt] == 'a' ? 'b' : 'a';
    const std::set<std::string> kept = {
        "W4D01.nii",
        StagedNameOfProcess("W4D01.nii", living),     // its writer still runs
        StagedNameOfProcess("W4D01.nii", ::getpid()),  // this process's own
        foreign,                                       // another machine's or namespace's: its process may run
        "W4D01.nii.staged" + std::to_string(ended) + "_1",  // no machine in the name: no proof
        "notes.staged.txt",
    };
    const std::set<std::string> stale = {StagedNameOfProcess("W4D02.nii", ended),
                                         StagedNameOfProcess("W4D03.nii", ended)};
    for (const std::string& name : kept) std::ofstream(folder / name) << "x";
    for (const std::string& name : stale) std::ofstream(folder / name) << "x";
    const std::string staledFolder = StagedNameOfProcess("sub", ended);
    std::filesystem::create_directories(folder / staledFolder);  // a folder is no staged file

    { StagedFile first(folder / "W4D03.nii"); }
    std::set<std::string> expected = kept;
    expected.insert(staledFolder);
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

// Bytes of `text` up to the end of its last whole UTF-8 sequence are whole sequences.
bool CutsNoCharacter(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// A name that fits its folder gives a staged name that fits too: as long as 255 bytes, in a path
// as long as PATH_MAX allows, also a name too short to give room for the staging tag there.
TEST_F(StagedFolder, AStagedNameFitsWhereverItsTargetFits) {
    // Folders of up to 250 bytes below which a 100-byte name makes the longest path the system takes.
    constexpr size_t deepName = 100;
    std::filesystem::path deep = folder;
    for (size_t left = PATH_MAX - 1 - deepName - 1 - folder.string().size(); left > 0;) {
        const size_t component = std::min<size_t>(left - 1, 250);
        deep /= std::string(component, 'd');
        left -= component + 1;
        if (left == 1) {  // no room for one more folder: the last grows by a byte
            deep += "d";
            left = 0;
        }
    }
    std::filesystem::create_directories(deep);
    ASSERT_EQ(size_t(PATH_MAX - 1), (deep / std::string(deepName, 'w')).string().size());
    // Below it, folders that leave room for a 9-byte and a 5-byte name only.
    const std::filesystem::path deeperForNine = deep / std::string(deepName - 9 - 1, 'e');
    const std::filesystem::path deeperForFive = deep / std::string(deepName - 5 - 1, 'f');
    std::filesystem::create_directories(deeperForNine);
    std::filesystem::create_directories(deeperForFive);
    ASSERT_EQ(size_t(PATH_MAX - 1), (deeperForNine / "W4D01.nii").string().size());
    ASSERT_EQ(size_t(PATH_MAX - 1), (deeperForFive / "a.hdr").string().size());
    std::string accented;
    while (accented.size() + 2 + 4 <= 253) accented += "\xc3\xa9";  // "é" until 253 bytes with ".nii"

    struct Case {
        std::filesystem::path target;
        StagedEnding ending;
        std::string extension;  // the target's, which a tagged name never ends in
    };
    const Case cases[] = {
        {folder / (std::string(242 - 4, 'v') + ".nii"), StagedEnding::Tagged, ".nii"},
        {folder / (std::string(254 - 4, 'v') + ".hdr"), StagedEnding::Tagged, ".hdr"},
        {folder / (std::string(255 - 4, 'v') + ".img"), StagedEnding::Tagged, ".img"},
        {folder / (std::string(254 - 7, 'v') + ".nii.gz"), StagedEnding::KeepExtension, ".nii.gz"},
        {folder / (accented + ".nii"), StagedEnding::Tagged, ".nii"},
        {deep / (std::string(deepName - 4, 'w') + ".nii"), StagedEnding::Tagged, ".nii"},
        {deep / (std::string(deepName - 7, 'w') + ".nii.gz"), StagedEnding::KeepExtension, ".nii.gz"},
        {deeperForNine / "W4D01.nii", StagedEnding::Tagged, ".nii"},
        {deeperForFive / "a.hdr", StagedEnding::Tagged, ".hdr"},
    };
    for (const Case& c : cases) {
        const std::string target = c.target.filename().string();
        {
            StagedFile staged(c.target, c.ending);
            const std::string name = staged.Path().filename().string();
            ASSERT_EQ("", staged.Failure()) << target.size() << " bytes: " << target;
            EXPECT_LE(staged.Path().string().size(), c.target.string().size()) << name;
            EXPECT_EQ(::getpid(), StagedFileProcess(name)) << name;
            EXPECT_TRUE(CutsNoCharacter(name)) << name;
            EXPECT_FALSE(EndsWith(name, c.extension)) << name;  // no scanner takes it for a volume
            if (c.ending == StagedEnding::KeepExtension) {
                EXPECT_TRUE(EndsWith(name, ".gz")) << name;
            }
            std::ofstream(staged.Path()) << "v";
            EXPECT_TRUE(staged.Commit()) << name << ": " << staged.Failure();
        }
        EXPECT_EQ("v", Content(c.target)) << target;
        std::error_code ignored;
        std::filesystem::remove(c.target, ignored);
    }
    EXPECT_EQ(1u, NamesIn(folder).size());
    EXPECT_TRUE(std::filesystem::is_empty(deeperForNine));
    EXPECT_TRUE(std::filesystem::is_empty(deeperForFive));
    std::filesystem::remove(deeperForNine);
    std::filesystem::remove(deeperForFive);
    EXPECT_TRUE(std::filesystem::is_empty(deep));
}

// Two writers that both run as process 1, each in a process-id namespace of its own (two containers
// sharing a data root), stage one target at the same time: each has a staged file of its own, both
// commits succeed and the target holds the last one's bytes.
TEST_F(StagedFolder, WritersWithOneProcessIdInTwoNamespacesEachWriteTheirOwnStagedFile) {
    const std::filesystem::path target = folder / "W4D01.nii";
    struct Writer {
        pid_t child = -1;
        int report[2] = {-1, -1};  // writer -> test: its staged name, then '1' or '0' for its commit
        int go[2] = {-1, -1};      // test -> writer: commit now
    };
    Writer writers[2];
    const char contents[2] = {'A', 'B'};
    for (int w = 0; w < 2; ++w) {
        Writer& writer = writers[w];
        ASSERT_EQ(0, ::pipe(writer.report));
        ASSERT_EQ(0, ::pipe(writer.go));
        writer.child = ::fork();
        if (writer.child == 0) {
            // Root makes the namespace at once; another user within a user namespace of its own.
            if (::unshare(CLONE_NEWPID) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) ::_exit(77);
            const pid_t first = ::fork();  // process 1 of the new namespace
            if (first == 0) {
                StagedFile staged(target);
                std::ofstream(staged.Path(), std::ios::binary) << std::string(4096, contents[w]);
                const std::string name = staged.Path().filename().string() + "\n";
                if (::write(writer.report[1], name.data(), name.size()) != ssize_t(name.size())) ::_exit(3);
                char go = 0;
                if (::read(writer.go[0], &go, 1) != 1) ::_exit(4);
                const char committed = staged.Commit() ? '1' : '0';
                ::_exit(::write(writer.report[1], &committed, 1) == 1 ? 0 : 5);
            }
            int status = 0;
            ::waitpid(first, &status, 0);
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 6);
        }
        ::close(writer.report[1]);
        ::close(writer.go[0]);
    }
    auto readUntil = [](int from, char end) {
        std::string text;
        char c = 0;
        while (::read(from, &c, 1) == 1 && c != end) text += c;
        return text;
    };
    auto readOne = [](int from) {
        char c = 0;
        return ::read(from, &c, 1) == 1 ? c : '?';
    };
    // Both have staged before either commits.
    const std::string names[2] = {readUntil(writers[0].report[0], '\n'), readUntil(writers[1].report[0], '\n')};
    char committed[2] = {'?', '?'};
    for (int w = 0; w < 2; ++w) {
        const char go = 'g';
        if (::write(writers[w].go[1], &go, 1) == 1) committed[w] = readOne(writers[w].report[0]);
    }
    int exits[2] = {0, 0};
    for (int w = 0; w < 2; ++w) {
        ::close(writers[w].go[1]);
        ::close(writers[w].report[0]);
        int status = 0;
        ::waitpid(writers[w].child, &status, 0);
        exits[w] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (exits[0] == 77 || exits[1] == 77) SKIP_FOR_MISSING_SETUP("this system makes no process-id namespace for this user");
    EXPECT_EQ(0, exits[0]);
    EXPECT_EQ(0, exits[1]);
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(0, StagedFileProcess(names[0]));  // process 1 of another namespace: not this one's
    EXPECT_EQ('1', committed[0]);
    EXPECT_EQ('1', committed[1]);
    EXPECT_EQ(std::string(4096, 'B'), Content(target));
    EXPECT_EQ(std::set<std::string>{"W4D01.nii"}, NamesIn(folder));
}

}  // namespace
