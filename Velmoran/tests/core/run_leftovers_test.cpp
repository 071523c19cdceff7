// What a writer killed part-way left in a fixed folder: its staged files go, in the folder and in
// every folder below it, before the next run that holds the folder alone moves or writes anything;
// every other file stays, and so do the staged files of processes that may still write them.

#include "core/fixedfolders/FixedFolderHold.h"
#include "core/fixedfolders/RunLeftovers.h"

#include "../temp_folder.h"
#include "folder_entries.h"
#include "velmoran_common/staged_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A process of this machine that has ended: a child that exited at once and was reaped.
long EndedWriter() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void Put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

}  // namespace

TEST(RunLeftovers, OnlyTheStagedFilesOfEndedWritersGoFromTheFolderAndTheFoldersBelowIt) {
    TempFolder root;
    const fs::path fixed = root.Path() / "DetrendCoved";
    const pid_t living = ::fork();  // a writer that still runs
    if (living == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(living, 0);
    const long ended = EndedWriter();
    std::string foreign = StagedNameOfProcess("CDswr_002.nii", ended);  // another machine's writer
    foreign[foreign.rfind(".staged") + 7] ^= 1;

    // What an ended writer left: beside a subject's outputs, in a subject folder below a subject,
    // in the fixed folder itself.
    const std::set<std::string> left = {
        "Sub01/" + StagedNameOfProcess("CDswr_001.nii", ended),
        "Sub02/run1/" + StagedNameOfProcess("CDswr_001.nii", ended),
        StagedNameOfProcess("SeriesAtCoordinate.xlsx", ended),
    };
    for (const std::string& file : left) Put(fixed / file, "half");
    Put(fixed / "Sub01" / "CDswr_001.nii", "whole");
    Put(fixed / "Sub01" / StagedNameOfProcess("CDswr_002.nii", living), "being written");
    Put(fixed / "Sub01" / StagedNameOfProcess("CDswr_003.nii", ::getpid()), "being written here");
    Put(fixed / "Sub01" / foreign, "maybe being written");
    Put(fixed / "Sub01" / "notes.staged.txt", "a name like one");
    Put(fixed / "Sub02" / "run1" / "CDswr_001.nii", "whole");
    fs::create_directories(fixed / "Sub02" / StagedNameOfProcess("run2", ended));  // a folder is no staged file
    fs::create_symlink(fixed / "Sub01" / "CDswr_001.nii", fixed / "Sub02" / StagedNameOfProcess("link", ended));
    // An earlier study taken out into the fixed folder (a mount point), and a subject folder that
    // links out of it: neither is this folder's to clear.
    Put(fixed / ".TakenOut" / "A" / "Sub01" / StagedNameOfProcess("CDswr_001.nii", ended), "half");
    Put(root.Path() / "elsewhere" / StagedNameOfProcess("CDswr_001.nii", ended), "half");
    fs::create_directory_symlink(root.Path() / "elsewhere", fixed / "Sub03");

    std::map<std::string, std::string> expected = EntriesBelow(fixed);
    for (const std::string& file : left) expected.erase(file);
    const std::map<std::string, std::string> outside = EntriesBelow(root.Path() / "elsewhere");

    EXPECT_EQ(3, RemoveStagedFilesOfEndedRuns(fixed));
    EXPECT_EQ(expected, EntriesBelow(fixed));
    EXPECT_EQ(outside, EntriesBelow(root.Path() / "elsewhere"));
    EXPECT_EQ(0, RemoveStagedFilesOfEndedRuns(root.Path() / "missing"));

    ::kill(living, SIGKILL);
    ::waitpid(living, nullptr, 0);
}

// A writer of study A killed before its renames, then a run of study B: A's subjects go to
// TakenOut with every output they hold and without the killed writer's staged files.
TEST(RunLeftovers, AStudyTakenOutAfterAKilledWriterCarriesNoStagedFile) {
    TempFolder root;
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const fs::path fixed = root.Path() / "DetrendCoved";
    const fs::path a = root.Path() / "studies" / "A", b = root.Path() / "studies" / "B";
    for (const fs::path& study : {a, b}) fs::create_directories(study / "Sub01");
    std::string refusal;
    const auto holdAndClear = [&](const fs::path& study) {
        std::unique_ptr<FixedFolderHold> hold = FixedFolderHold::Take({study, {fixed}}, refusal);
        if (hold && !hold->ClearForStudy({study / "Sub01"}, refusal)) hold.reset();
        return hold;
    };
    ASSERT_TRUE(holdAndClear(a)) << refusal;
    Put(fixed / "Sub01" / "CDswr_001.nii", "A's output");
    const std::map<std::string, std::string> outputs = EntriesBelow(fixed);
    const long killed = EndedWriter();
    Put(fixed / "Sub01" / StagedNameOfProcess("CDswr_001.nii", killed), "half");
    Put(fixed / "Sub01" / StagedNameOfProcess("CDswr_002.nii", killed), "half");

    const auto held = holdAndClear(b);
    ASSERT_TRUE(held) << refusal;
    EXPECT_EQ(outputs, EntriesBelow(root.Path() / "TakenOut" / "DetrendCoved" / "A")) << held->MovedNote();
    EXPECT_FALSE(fs::exists(fixed / "Sub01"));
}
