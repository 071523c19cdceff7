// One study per fixed folder: which subject folders a new run takes out of a fixed folder of the
// data root, where they go (whole, never deleted), and what the closing message says of them.

#include "core/FixedFolderStudy.h"

#include "../temp_folder.h"
#include "missing_test_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::set<std::string> FoldersIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_directory()) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

TEST(FixedFolderStudy, OnlyTheSubjectsOfTheStudyWrittenThereBeforeThatThisOneHasStay) {
    TempFolder root;
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const fs::path fixed = root.Path() / "DetrendCoved";
    const fs::path study = root.Path() / "studies" / "two";
    const struct {
        const char* what;
        fs::path earlier;            // the study the lock file recorded
        fs::path chosen;             // this run's study
        bool madeByThePerson;        // the person makes the subject folders
        std::set<std::string> stay;  // of Sub1, Sub2, Sub3
        const char* into;            // below <root>/TakenOut/DetrendCoved ("" when nothing moves)
        std::string note;            // after "<moved> ", before " moved out of"
    } cases[] = {
        {"the same study, without Sub3", study, study, false, {"Sub1", "Sub2"}, "two", ", which this study does not have, was"},
        {"no study recorded", "", study, false, {"Sub1", "Sub2"}, "earlier run", ", which this study does not have, was"},
        {"another study", root.Path() / "studies" / "three", study, false, {}, "three",
         " of the study " + (root.Path() / "studies" / "three").string() + " written there before were"},
        {"another study, spelled with a final separator", root.Path() / "studies" / "three/", study / "", false, {},
         "three (2)", " of the study " + (root.Path() / "studies" / "three").string() + " written there before were"},
        {"the same study spelled otherwise", root.Path() / "studies" / "." / "two", study, false, {"Sub1", "Sub2"},
         "two (2)", ", which this study does not have, was"},
        {"another study, subject folders the person made", root.Path() / "studies" / "three", study, true,
         {"Sub1", "Sub2"}, "three (3)", ", which this study does not have, was"},
        {"the fixed folder itself read as the study", root.Path() / "studies" / "three", fixed, false,
         {"Sub1", "Sub2", "Sub3"}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* subject : {"Sub1", "Sub2", "Sub3"}) {
            fs::create_directories(fixed / subject);
            std::ofstream(fixed / subject / "CDswr_001.nii") << subject;
        }
        std::ofstream(fixed / "notes.txt") << "kept";
        TakenOutSubjects taken;
        std::string error;
        const FixedFolderWrite write{fixed, c.chosen, c.chosen, c.earlier, {"Sub1", "Sub2"}, c.madeByThePerson};
        ASSERT_TRUE(TakeOutOtherStudies(write, taken, error)) << error;
        EXPECT_EQ(c.stay, FoldersIn(fixed));
        EXPECT_TRUE(fs::exists(fixed / "notes.txt"));
        const std::string note = TakenOutNote(write, taken);
        if (c.into[0] == '\0') {
            EXPECT_EQ("", note);
            EXPECT_TRUE(taken.subjects.empty());
            EXPECT_TRUE(taken.inPlace);
        } else {
            const fs::path into = root.Path() / "TakenOut" / "DetrendCoved" / c.into;
            std::set<std::string> moved;
            for (const char* subject : {"Sub1", "Sub2", "Sub3"}) {
                if (c.stay.count(subject) > 0) continue;
                moved.insert(subject);
                std::ifstream in(into / subject / "CDswr_001.nii");
                std::string text;
                in >> text;
                EXPECT_EQ(subject, text);  // moved whole
            }
            EXPECT_EQ(moved, FoldersIn(into));
            std::string names;
            for (const auto& name : moved) names += (names.empty() ? "" : ", ") + name;
            EXPECT_EQ(names + c.note + " moved out of " + fixed.string() + " into " + into.string() + ".", note);
        }
        fs::remove_all(fixed);
    }
    ::unsetenv("VELMORAN_DATA_ROOT");
}

TEST(FixedFolderStudy, AFolderThatCannotBeMovedEndsTheRunNamingIt) {
    TempFolder root;
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const fs::path fixed = root.Path() / "DetrendCoved";
    fs::create_directories(fixed / "Sub3");
    // A file where the taken-out folders go: no folder can be made there.
    std::ofstream(root.Path() / "TakenOut") << "in the way";
    TakenOutSubjects taken;
    std::string error;
    const fs::path two = root.Path() / "two";
    EXPECT_FALSE(TakeOutOtherStudies({fixed, two, two, root.Path() / "three", {"Sub1"}}, taken, error));
    EXPECT_EQ("could not make " + (root.Path() / "TakenOut" / "DetrendCoved" / "three").string() + ": Not a directory",
              error);
    EXPECT_TRUE(fs::is_directory(fixed / "Sub3"));
    ::unsetenv("VELMORAN_DATA_ROOT");
}

// A fixed folder that is a link to a folder on another file system: its subject folders are moved
// beside the folder it links to, where a rename takes them whole, and the run goes on.
TEST(FixedFolderStudy, AFixedFolderLinkedToAnotherFileSystemKeepsItsTakenOutBesideItsTarget) {
    TempFolder root;
    const fs::path other = fs::path("/dev/shm") / ("velmoran-fixed-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(other / "DetrendCoved" / "Sub3", ec);
    struct stat rootStatus {}, otherStatus {};
    if (ec || ::stat(root.Path().c_str(), &rootStatus) != 0 || ::stat(other.c_str(), &otherStatus) != 0 ||
        rootStatus.st_dev == otherStatus.st_dev) {
        fs::remove_all(other, ec);
        SKIP_FOR_MISSING_SETUP("no second file system at /dev/shm");
    }
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const fs::path fixed = root.Path() / "DetrendCoved";
    fs::create_directory_symlink(other / "DetrendCoved", fixed);
    TakenOutSubjects taken;
    std::string error;
    const fs::path two = root.Path() / "two";
    EXPECT_TRUE(TakeOutOtherStudies({fixed, two, two, root.Path() / "three", {"Sub1"}}, taken, error)) << error;
    EXPECT_EQ(other / "TakenOut" / "DetrendCoved" / "three", taken.into);
    EXPECT_TRUE(fs::is_directory(other / "TakenOut" / "DetrendCoved" / "three" / "Sub3"));
    EXPECT_TRUE(fs::is_empty(other / "DetrendCoved"));
    fs::remove_all(other, ec);
    ::unsetenv("VELMORAN_DATA_ROOT");
}

// Down a chain of batches (Cov Out into DetrendCoved, then 3D to 4D from it into DetrendCoved4D) the
// study a run writes is the folder it reads together with the study written into that folder, so
// a new study at the start of the chain clears the folders further down as well.
TEST(FixedFolderStudy, ABatchReadingAFixedFolderWritesTheStudyWrittenIntoIt) {
    TempFolder root;
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const fs::path upstream = root.Path() / "DetrendCoved";
    const fs::path fixed = root.Path() / "DetrendCoved4D";
    EXPECT_EQ(upstream, StudyOfRun(upstream, ""));
    const fs::path earlier = StudyOfRun(upstream, "/studies/three");
    EXPECT_EQ(upstream.string() + " from /studies/three", earlier.string());
    const struct {
        const char* what;
        std::string upstreamStudy;   // written into DetrendCoved now
        std::set<std::string> stay;  // of Sub1, Sub2, Sub3
    } cases[] = {
        {"the same study at the start of the chain, without Sub3", "/studies/three", {"Sub1", "Sub2"}},
        {"another study at the start of the chain", "/studies/two", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* subject : {"Sub1", "Sub2", "Sub3"}) fs::create_directories(fixed / subject);
        TakenOutSubjects taken;
        std::string error;
        const FixedFolderWrite write{fixed, upstream, StudyOfRun(upstream, c.upstreamStudy), earlier, {"Sub1", "Sub2"}};
        ASSERT_TRUE(TakeOutOtherStudies(write, taken, error)) << error;
        EXPECT_EQ(c.stay, FoldersIn(fixed));
        EXPECT_EQ(c.stay.empty(), taken.otherStudy);
        fs::remove_all(fixed);
        fs::remove_all(root.Path() / "TakenOut");
    }
    ::unsetenv("VELMORAN_DATA_ROOT");
}
