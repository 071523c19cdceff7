// A write that fails says why in the system's words, and leaves the old file whole: a full disk,
// a name too long, a missing folder. The full disk is a small tmpfs mounted in a child process's own
// mount namespace; where no file system can be mounted, a file size limit stands in for it.
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/staged_file.h"

#include "child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string WholeContentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class WriteFailures : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("velmoran_failures_" + std::to_string(::getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(WriteFailures, AWriteThatCannotBeMadeSaysTheSystemsReason) {
    std::filesystem::create_directories(folder / "taken.dat");
    const struct {
        std::filesystem::path target;
        const char* cause;
    } cases[] = {
        {folder / std::string(256, 'n'), "File name too long"},
        {folder / "missing" / "a.dat", "No such file or directory"},
        {folder / "taken.dat", "Is a directory"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(WriteBytesAtomically(c.target, "new", 3, &why)) << c.cause;
        EXPECT_EQ(c.cause, why);
    }
}

// In a child: a folder where 64 KiB fill the disk, or a file size limit of 64 KiB when no file
// system can be mounted. Writes 1 MiB over a file holding "old"; reports what it saw.
TEST_F(WriteFailures, AFullDiskIsNamedAndKeepsTheOldFile) {
    const std::filesystem::path disk = folder / "disk";
    std::filesystem::create_directories(disk);
    const std::optional<std::string> report = TextFromChildProcess(false, [&disk] {
        const bool mounted = ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                             ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 << 10, 64 << 10};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
        }
        const std::filesystem::path target = disk / "result.dat";
        std::ofstream(target) << "old";
        std::string why;
        const std::string big(1 << 20, 'b');
        const bool written = WriteBytesAtomically(target, big.data(), big.size(), &why);
        return std::string(mounted ? "disk:" : "limit:") + why + (written ? ":written" : "") + ":" +
               WholeContentOf(target) + ":" +
               std::to_string(std::distance(std::filesystem::directory_iterator(disk), std::filesystem::directory_iterator()));
    });
    ASSERT_TRUE(report.has_value());
    const std::string& text = *report;
    // The cause, no success, the old content, and one file in the folder (no staged file left).
    if (text.rfind("disk:", 0) == 0) {
        EXPECT_EQ("disk:No space left on device:old:1", text);
    } else {
        EXPECT_EQ("limit:File too large:old:1", text);
    }
}

}  // namespace
