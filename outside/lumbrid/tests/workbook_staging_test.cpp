// Workbooks are written beside their target and renamed onto it: a failed or killed write leaves
// the old workbook (or none) and nothing that looks like a workbook.
#include "lumbrid/workbook_error.h"
#include "lumbrid/xlsx_writer.h"
#include "test_support.h"
#include "velmoran_common/staged_file.h"
#include "xlsx_reader.h"

#include "child_process.h"
#include "missing_test_data.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<WorkbookSheet> OneNumber(const std::string& sheetName, double value) {
    return {WorkbookSheet{sheetName, {{WorkbookCell::Number(value)}}}};
}

// Some 200 KiB compressed, 1 MiB as sheet XML: numbers a zip stream cannot shrink much.
WorkbookSheet LargeSheet() {
    WorkbookSheet sheet{"S", {}};
    uint32_t state = 1;
    for (int r = 0; r < 4000; ++r) {
        sheet.rows.emplace_back();
        for (int c = 0; c < 8; ++c) {
            state = state * 1664525u + 1013904223u;
            sheet.rows.back().push_back(WorkbookCell::Number(state / 4294967296.0));
        }
    }
    return sheet;
}

std::set<std::string> NamesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

TEST(WorkbookStaging, AFailedWriteKeepsTheOldWorkbookAndLeavesNothingBeside) {
    TempFolder temp;
    const auto path = temp / "book.xlsx";
    WriteWorkbook(path, OneNumber("S", 1.0));
    EXPECT_THROW(WriteWorkbook(path, OneNumber("bad[name]", 2.0)), WorkbookError);
    EXPECT_EQ(WorkbookCell::Number(1.0), ReadWorkbookSheet(path, "S").At(0, 0));
    EXPECT_EQ(std::set<std::string>{"book.xlsx"}, NamesIn(path.parent_path()));
}

TEST(WorkbookStaging, AMissingFolderIsAWorkbookErrorWithNothingOnStandardError) {
    TempFolder temp;
    testing::internal::CaptureStderr();
    EXPECT_THROW(WriteWorkbook(temp / "missing" / "book.xlsx", OneNumber("S", 1.0)), WorkbookError);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST(WorkbookStaging, AWriteKilledBeforeItsRenameLeavesTheOldWorkbook) {
    TempFolder temp;
    const auto path = temp / "book.xlsx";
    WriteWorkbook(path, OneNumber("S", 1.0));
    const pid_t child = ::fork();
    if (child == 0) {
        SetStagedCommitHookForTesting(
            [](const std::filesystem::path&, const std::filesystem::path&) { std::raise(SIGKILL); });
        WriteWorkbook(path, OneNumber("S", 2.0));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(WorkbookCell::Number(1.0), ReadWorkbookSheet(path, "S").At(0, 0));
    for (const std::string& name : NamesIn(path.parent_path())) {
        if (name == "book.xlsx") continue;
        EXPECT_NE(std::string::npos, name.find(".staged")) << name;
        EXPECT_NE(".xlsx", std::filesystem::path(name).extension().string()) << name;
    }
}

// A workbook that does not fit on its disk names the system's reason, not the library's generic
// zip error. The full disk is a tmpfs of 64 KiB mounted in a child's own mount namespace.
TEST(WorkbookStaging, AFullDiskGivesTheSystemsReasonAndKeepsTheOldWorkbook) {
    TempFolder temp;
    const auto disk = temp / "disk";
    std::filesystem::create_directories(disk);
    const WorkbookSheet sheet = LargeSheet();
    const std::optional<std::string> outcome = TextFromChildProcess(false, [&] {
        const bool mounted = ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                             ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted) return std::string("no disk");
        WriteWorkbook(disk / "book.xlsx", OneNumber("S", 1.0));
        std::string why = "written";
        try {
            WriteWorkbook(disk / "book.xlsx", {sheet});
        } catch (const WorkbookError& error) {
            why = error.what();
        }
        const std::string kept = ReadWorkbookSheet(disk / "book.xlsx", "S").At(0, 0) == WorkbookCell::Number(1.0)
                                     ? "old" : "changed";
        return why + "|" + kept + "|" + std::to_string(NamesIn(disk).size());
    });
    ASSERT_TRUE(outcome.has_value());
    if (*outcome == "no disk") SKIP_FOR_MISSING_SETUP("no mount namespace can be made here, so no small disk can fill");
    EXPECT_EQ("Could not write the workbook " + (disk / "book.xlsx").string() + ": No space left on device|old|1", *outcome);
}

// The library writes a sheet's XML through a temporary file and does not check those writes. Under
// a file size limit of 64 KiB the sheet's XML is cut short while the compressed workbook still fits:
// the write fails naming the sheet, and the old workbook stays.
TEST(WorkbookStaging, ASheetCutShortOnItsWayIntoTheWorkbookFailsTheWrite) {
    TempFolder temp;
    const auto path = temp / "book.xlsx";
    const WorkbookSheet sheet = LargeSheet();
    WriteWorkbook(path, OneNumber("S", 1.0));
    const std::optional<std::string> outcome = TextFromChildProcess(false, [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 << 10, 64 << 10};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
        std::string why = "written";
        try {
            WriteWorkbook(path, {sheet});
        } catch (const WorkbookError& error) {
            why = error.what();
        }
        return why;
    });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ("Could not write the workbook " + path.string() + ": sheet \"S\" was cut short while it was written",
              *outcome);
    EXPECT_EQ(WorkbookCell::Number(1.0), ReadWorkbookSheet(path, "S").At(0, 0));
    EXPECT_EQ(std::set<std::string>{"book.xlsx"}, NamesIn(path.parent_path()));
}

}  // namespace
