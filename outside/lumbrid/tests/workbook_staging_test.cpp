// Workbooks are written beside their target and renamed onto it: a failed or killed write leaves
// the old workbook (or none) and nothing that looks like a workbook.
#include "lumbrid/workbook_error.h"
#include "lumbrid/xlsx_writer.h"
#include "test_support.h"
#include "velmoran_common/staged_file.h"
#include "xlsx_reader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<WorkbookSheet> OneNumber(const std::string& sheetName, double value) {
    return {WorkbookSheet{sheetName, {{WorkbookCell::Number(value)}}}};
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

}  // namespace
