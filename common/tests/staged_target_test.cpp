// What a staged write does to the file it replaces: a target this user may not write is refused as
// a write into it would be, a replaced file keeps its mode (and owner and group where the writer may
// keep them), and a symbolic link is written through. Run as root, the writes are made by the user
// "nobody" in a child process, so that permissions apply.
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/staged_file.h"

#include "child_process.h"
#include "missing_test_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {


std::optional<std::string> ContentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Outcome {
    bool written = false;
    std::string failure;
};

// Runs `write` in a child process with umask 022: as "nobody" when `asNobody` (this process being
// root), else as this process's user.
Outcome InChild(bool asNobody, const std::function<Outcome()>& write) {
    const std::optional<std::string> message = TextFromChildProcess(asNobody, [&write] {
        const Outcome outcome = write();
        return (outcome.written ? "1" : "0") + outcome.failure;
    });
    if (!message || message->empty()) return {false, "the child failed"};
    return {(*message)[0] == '1', message->substr(1)};
}

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class StagedTarget : public testing::Test {
protected:
    void SetUp() override {
        root = ::geteuid() == 0;
        folder = std::filesystem::temp_directory_path() /
                 ("velmoran_target_" + std::to_string(::getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        GiveToWriter(folder);
    }
    void TearDown() override {
        std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(folder, ignored);
    }
    // The files of a case belong to the user who writes them.
    void GiveToWriter(const std::filesystem::path& path) const {
        if (root) {
            ASSERT_EQ(0, ::lchown(path.c_str(), kNobodyUser, kNobodyUser)) << path;
        }
    }
    void MakeFile(const std::string& name, mode_t mode) const {
        std::ofstream(folder / name) << "old";
        GiveToWriter(folder / name);
        ::chmod((folder / name).c_str(), mode);
    }
    bool root = false;
    std::filesystem::path folder;
    std::error_code ignored;
};

TEST_F(StagedTarget, AProtectedTargetIsRefusedWithItsReasonAndAReplacedFileKeepsItsMode) {
    struct Case {
        const char* what;
        std::string name;  // written, under the case folder
        bool written;
        const char* failure;
        std::string holder;  // the file whose content and mode are looked at afterwards
        mode_t mode;
    };
    // Before each case: "ro" 0444, "private" 0640, "own" 0600, "shared" 0664, "locked/" 0555 holding
    // "kept" 0644, "link" -> "private", "chain" -> "link", "dangling" -> "made".
    const Case cases[] = {
        {"a read-only file", "ro", false, "Permission denied", "ro", 0444},
        {"a file in a folder without write permission", "locked/kept", false, "Permission denied", "locked/kept", 0644},
        {"a new file in such a folder", "locked/new", false, "Permission denied", "locked/new", 0},
        {"a private file keeps 640", "private", true, "", "private", 0640},
        {"a file of its owner only keeps 600", "own", true, "", "own", 0600},
        {"a group-writable file keeps 664", "shared", true, "", "shared", 0664},
        {"a new file gets the default mode", "new", true, "", "new", 0644},
        {"a link is written through", "link", true, "", "private", 0640},
        {"a chain of links is written through", "chain", true, "", "private", 0640},
        {"a link to no file makes its file", "dangling", true, "", "made", 0644},
    };
    for (const Case& c : cases) {
        std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_all, ignored);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry, ignored);
        MakeFile("ro", 0444);
        MakeFile("private", 0640);
        MakeFile("own", 0600);
        MakeFile("shared", 0664);
        std::filesystem::create_directory(folder / "locked");
        MakeFile("locked/kept", 0644);
        GiveToWriter(folder / "locked");
        ::chmod((folder / "locked").c_str(), 0555);
        std::filesystem::create_symlink("private", folder / "link");
        std::filesystem::create_symlink("link", folder / "chain");
        std::filesystem::create_symlink("made", folder / "dangling");
        for (const char* link : {"link", "chain", "dangling"}) GiveToWriter(folder / link);

        const std::filesystem::path target = folder / c.name;
        const Outcome staged = InChild(root, [&] {
            StagedFile file(target);
            if (!file.Failure().empty()) return Outcome{false, file.Failure()};  // refused before any work
            std::ofstream(file.Path(), std::ios::binary) << "new";
            const bool committed = file.Commit();
            return Outcome{committed, file.Failure()};
        });
        EXPECT_EQ(c.written, staged.written) << c.what;
        EXPECT_EQ(c.failure, staged.failure) << c.what;
        const std::filesystem::path holder = folder / c.holder;
        EXPECT_EQ(c.written ? std::optional<std::string>("new") : (c.mode == 0 ? std::nullopt : std::optional<std::string>("old")),
                  ContentOf(holder))
            << c.what;
        EXPECT_EQ(c.mode, ModeOf(holder)) << c.what;
        for (const char* link : {"link", "chain", "dangling"})
            EXPECT_TRUE(std::filesystem::is_symlink(folder / link)) << c.what << ": " << link;
        // Nothing else is left: no staged file beside the target, none in the locked folder.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) names.insert(entry.path().filename());
        for (const std::string& name : names) EXPECT_EQ(std::string::npos, name.find(".staged")) << c.what << ": " << name;
    }
}

// A target protected while the work ran is refused at the commit, through the atomic writer too.
TEST_F(StagedTarget, ATargetProtectedDuringTheWriteIsRefusedAtTheCommit) {
    MakeFile("late", 0644);
    const std::filesystem::path target = folder / "late";
    const Outcome outcome = InChild(root, [&] {
        std::string why;
        const bool written = WriteFileAtomically(target, [&](std::FILE* out) {
            ::chmod(target.c_str(), 0444);
            return std::fputs("new", out) >= 0;
        }, &why);
        return Outcome{written, why};
    });
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ("Permission denied", outcome.failure);
    EXPECT_EQ("old", ContentOf(target));
    EXPECT_EQ(mode_t(0444), ModeOf(target));
}

// Root may keep another user's ownership of the file it replaces.
TEST_F(StagedTarget, AFileReplacedByRootKeepsItsOwnerAndGroup) {
    if (!root) SKIP_FOR_MISSING_SETUP("only root may write another user's file and hand the new one back");
    MakeFile("theirs", 0640);
    const Outcome outcome = InChild(false, [&] {
        std::string why;
        const bool written = WriteBytesAtomically(folder / "theirs", "new", 3, &why);
        return Outcome{written, why};
    });
    ASSERT_TRUE(outcome.written) << outcome.failure;
    struct stat status {};
    ASSERT_EQ(0, ::stat((folder / "theirs").c_str(), &status));
    EXPECT_EQ(kNobodyUser, status.st_uid);
    EXPECT_EQ(kNobodyUser, status.st_gid);
    EXPECT_EQ(mode_t(0640), status.st_mode & 07777);
}

}  // namespace
