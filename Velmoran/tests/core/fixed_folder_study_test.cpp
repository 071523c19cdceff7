// One study per fixed folder: which subject folders a new run takes out of a fixed folder of the
// data root, where they go (whole, never deleted), and what the closing message says of them; and
// the hold a run takes on the fixed folders it reads and writes: readers share a folder, a writer
// of another study is refused while one reads it (and a reader while one writes it), a run that
// reads the folder it writes works on it in place, and two subjects of one output name are
// refused before anything moves.

#include "core/fixedfolders/FixedFolderHold.h"
#include "core/fixedfolders/FixedFolderLock.h"
#include "core/fixedfolders/FixedFolderStudy.h"
#include "core/fixedfolders/FixedFolderTakeOut.h"
#include "core/fixedfolders/LockFileText.h"

#include "../temp_folder.h"
#include "folder_entries.h"
#include "missing_test_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// What an earlier run left in a fixed folder: everything, its files too, when the folder changes
// study (a study not recorded is another study), else the subject folders this study does not have.
TEST(FixedFolderStudy, OnlyTheSubjectsOfTheStudyWrittenThereBeforeThatThisOneHasStay) {
    TempFolder root;
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const fs::path fixed = root.Path() / "DetrendCoved";
    const fs::path study = root.Path() / "studies" / "two";
    const std::string three = (root.Path() / "studies" / "three").string();
    const struct {
        const char* what;
        fs::path earlier;            // the study the lock file recorded
        fs::path chosen;             // this run's study
        bool madeByThePerson;        // the person makes the subject folders
        std::set<std::string> stay;  // of Sub1, Sub2, Sub3 (notes.txt stays with them, or leaves when all leave)
        const char* into;            // below <root>/TakenOut/DetrendCoved ("" when nothing moves)
        std::string note;            // after "<moved> ", before " moved out of"
    } cases[] = {
        {"the same study, without Sub3", study, study, false, {"Sub1", "Sub2"}, "two", ", which this study does not have, was"},
        {"no study recorded", "", study, false, {}, "earlier run", " of an earlier study not recorded there were"},
        {"another study", three, study, false, {}, "three", " of the study " + three + " written there before were"},
        {"another study, spelled with a final separator", three + "/", study / "", false, {}, "three (2)",
         " of the study " + three + " written there before were"},
        {"the same study spelled otherwise", root.Path() / "studies" / "." / "two", study, false, {"Sub1", "Sub2"},
         "two (2)", ", which this study does not have, was"},
        {"another study, subject folders the person made", three, study, true, {"Sub1", "Sub2"}, "three (3)",
         ", which this study does not have, was"},
        {"no study recorded, subject folders the person made", "", study, true, {"Sub1", "Sub2"}, "earlier run (2)",
         ", which this study does not have, was"},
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
        const TakeOutRequest write{fixed, StudyOfFolder(c.chosen), c.earlier.empty() ? "" : StudyOfFolder(c.earlier),
                                   {"Sub1", "Sub2"}, c.madeByThePerson};
        ASSERT_TRUE(TakeOutOtherStudies(write, taken, error)) << error;
        EXPECT_EQ(c.stay, FoldersIn(fixed));
        const bool allLeave = c.stay.empty();
        EXPECT_NE(allLeave, fs::exists(fixed / "notes.txt"));
        EXPECT_FALSE(fs::exists(fixed / ".TakingOut"));
        const std::string note = TakenOutNote(fixed, taken);
        {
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
            EXPECT_EQ(allLeave, fs::exists(into / "notes.txt"));
            std::string names;
            for (const auto& name : moved) names += (names.empty() ? "" : ", ") + name;
            if (allLeave) names += ", notes.txt";  // after the subject folders
            EXPECT_EQ(names + c.note + " moved out of " + fixed.string() + " into " + into.string() + ".", note);
        }
        fs::remove_all(fixed);
    }
    ::unsetenv("VELMORAN_DATA_ROOT");
}

// What macOS and a Linux desktop leave in a folder (a "._" file beside every file, ".DS_Store",
// ".Trash-1000"): a subject folder moves whole, its hidden files in it; when the folder changes study,
// the hidden entries leave with everything else; for the same study a hidden folder is no subject
// folder the study lacks, and stays with the hidden files beside it.
TEST(FixedFolderStudy, HiddenEntriesMoveInsideTheSubjectFoldersAndAreNoSubjectFolderOfTheirOwn) {
    TempFolder root;
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const fs::path fixed = root.Path() / "DetrendCoved";
    const fs::path study = root.Path() / "studies" / "two";
    const struct {
        const char* what;
        fs::path earlier;  // the study the lock file recorded
        const char* into;  // below <root>/TakenOut/DetrendCoved
    } cases[] = {
        {"the same study, without Sub3", study, "two"},
        {"another study", root.Path() / "studies" / "three", "three"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* subject : {"Sub1", "Sub3"}) {
            fs::create_directories(fixed / subject);
            std::ofstream(fixed / subject / "CDswr_001.nii") << subject;
            std::ofstream(fixed / subject / "._CDswr_001.nii") << "AppleDouble of " << subject;
        }
        std::ofstream(fixed / ".DS_Store") << "Finder";
        fs::create_directories(fixed / ".Trash-1000" / "files");
        std::ofstream(fixed / ".Trash-1000" / "files" / "old.nii") << "trashed";
        const std::map<std::string, std::string> before = EntriesBelow(fixed);
        const bool sameStudy = c.earlier == study;
        std::map<std::string, std::string> stay, leave;  // by the path below the fixed folder
        for (const auto& [below, content] : before) {
            const std::string top = fs::path(below).begin()->string();
            const bool stays = sameStudy && (top.front() == '.' || top == "Sub1");
            (stays ? stay : leave)[below] = content;
        }
        TakenOutSubjects taken;
        std::string error;
        const TakeOutRequest write{fixed, StudyOfFolder(study), StudyOfFolder(c.earlier), {"Sub1"}};
        ASSERT_TRUE(TakeOutOtherStudies(write, taken, error)) << error;
        EXPECT_EQ(stay, EntriesBelow(fixed));
        EXPECT_EQ(leave, EntriesBelow(root.Path() / "TakenOut" / "DetrendCoved" / c.into));
        fs::remove_all(fixed);
    }
    ::unsetenv("VELMORAN_DATA_ROOT");
}

// What a disk or a share keeps in a fixed folder for itself (a NAS's "@eaDir" and "#recycle", the
// "lost+found" of a fixed folder at the top of its disk, Windows' "$RECYCLE.BIN" and "System Volume
// Information") is no study's: it stays where it is, whole, whether the folder changes study or the
// same study is written without Sub3; the subjects move as they do without it.
TEST(FixedFolderStudy, TheFoldersOfADiskOrAShareStayWhicheverStudyCameBefore) {
    TempFolder root;
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const fs::path fixed = root.Path() / "DetrendCoved";
    const fs::path study = root.Path() / "studies" / "two";
    const char* const systemFolders[] = {"@eaDir", "#recycle", "lost+found", "$RECYCLE.BIN",
                                         "System Volume Information"};
    for (const fs::path& earlier : {study, root.Path() / "studies" / "three"}) {
        const bool sameStudy = earlier == study;
        SCOPED_TRACE(sameStudy ? "the same study, without Sub3" : "another study");
        for (const char* subject : {"Sub1", "Sub3"}) {
            fs::create_directories(fixed / subject / "@eaDir");
            std::ofstream(fixed / subject / "CDswr_001.nii") << subject;
            std::ofstream(fixed / subject / "@eaDir" / "CDswr_001.nii@SynoEAStream") << "index of " << subject;
        }
        for (const char* system : systemFolders) {
            fs::create_directories(fixed / system);
            std::ofstream(fixed / system / "kept") << system;
        }
        std::map<std::string, std::string> stay, leave;  // by the path below the fixed folder
        for (const auto& [below, content] : EntriesBelow(fixed)) {
            const std::string top = fs::path(below).begin()->string();
            const bool stays = top.rfind("Sub", 0) != 0 || (sameStudy && top == "Sub1");
            (stays ? stay : leave)[below] = content;
        }
        TakenOutSubjects taken;
        std::string error;
        const TakeOutRequest write{fixed, StudyOfFolder(study), StudyOfFolder(earlier), {"Sub1"}};
        ASSERT_TRUE(TakeOutOtherStudies(write, taken, error)) << error;
        EXPECT_EQ(stay, EntriesBelow(fixed));
        EXPECT_EQ(leave, EntriesBelow(root.Path() / "TakenOut" / "DetrendCoved" / earlier.filename()));
        const std::vector<std::string> moved =
            sameStudy ? std::vector<std::string>{"Sub3"} : std::vector<std::string>{"Sub1", "Sub3"};
        EXPECT_EQ(moved, taken.subjects);
        fs::remove_all(fixed);
    }
    ::unsetenv("VELMORAN_DATA_ROOT");
}

TEST(FixedFolderStudy, AFolderThatCannotBeMovedEndsTheRunNamingIt) {
    TempFolder root;
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const fs::path fixed = root.Path() / "DetrendCoved";
    fs::create_directories(fixed / "Sub3");
    // A file where the taken-out folders go: it is named, and nothing goes there.
    std::ofstream(root.Path() / "TakenOut") << "in the way";
    TakenOutSubjects taken;
    std::string error;
    const fs::path two = root.Path() / "two";
    EXPECT_FALSE(TakeOutOtherStudies({fixed, StudyOfFolder(two), StudyOfFolder(root.Path() / "three"), {"Sub1"}},
                                     taken, error));
    EXPECT_EQ((root.Path() / "TakenOut").string() + " is a file, not a folder of the take-out's own, so nothing was moved",
              error);
    EXPECT_TRUE(fs::is_directory(fixed / "Sub3"));
    EXPECT_EQ(std::set<std::string>{"Sub3"}, FoldersIn(fixed));  // put back, nothing gathered left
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
    EXPECT_TRUE(TakeOutOtherStudies({fixed, StudyOfFolder(two), StudyOfFolder(root.Path() / "three"), {"Sub1"}}, taken,
                                    error))
        << error;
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
    EXPECT_EQ("<data root>/DetrendCoved", StudyOfRun(upstream, ""));
    const std::string earlier = StudyOfRun(upstream, "/studies/three");
    EXPECT_EQ("<data root>/DetrendCoved from /studies/three", earlier);
    EXPECT_EQ(upstream.string() + " from /studies/three", ShownStudy(earlier));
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
        const TakeOutRequest write{fixed, StudyOfRun(upstream, c.upstreamStudy), earlier, {"Sub1", "Sub2"}};
        ASSERT_TRUE(TakeOutOtherStudies(write, taken, error)) << error;
        EXPECT_EQ(c.stay, FoldersIn(fixed));
        EXPECT_EQ(c.stay.empty(), taken.otherStudy);
        fs::remove_all(fixed);
        fs::remove_all(root.Path() / "TakenOut");
    }
    ::unsetenv("VELMORAN_DATA_ROOT");
}

// A study is the folder itself: the same folder typed relative to two working folders is two
// studies, a link to a folder is that folder, and a folder within the data root is the data
// root's wherever the data root lives. A record keeps every byte of a study's folder names.
TEST(FixedFolderStudy, AStudyIsTheFolderItselfHoweverItIsSpelled) {
    TempFolder work;
    const fs::path root = work.Path() / "root";
    ::setenv("VELMORAN_DATA_ROOT", root.c_str(), 1);
    for (const char* folder : {"w1/study", "w2/study", "root/studies/A", "copy/studies/A"})
        fs::create_directories(work.Path() / folder);
    fs::create_directory_symlink(work.Path() / "w1" / "study", work.Path() / "linked");
    const fs::path started = fs::current_path();
    fs::current_path(work.Path() / "w1");
    const std::string fromW1 = StudyOfFolder("study");
    fs::current_path(work.Path() / "w2");
    const std::string fromW2 = StudyOfFolder("study/");
    fs::current_path(started);
    EXPECT_EQ(fs::canonical(work.Path() / "w1" / "study").string(), fromW1);
    EXPECT_EQ(fs::canonical(work.Path() / "w2" / "study").string(), fromW2);
    EXPECT_EQ(fromW1, StudyOfFolder(work.Path() / "linked"));
    EXPECT_EQ(fromW1, StudyOfFolder(work.Path() / "w2" / ".." / "w1" / "study"));

    EXPECT_EQ("<data root>/studies/A", StudyOfFolder(root / "studies" / "A"));
    EXPECT_EQ("<data root>/DetrendCoved from <data root>/studies/A",
              StudyOfRun(root / "DetrendCoved", StudyOfFolder(root / "studies" / "A")));
    const struct {
        const char* what;
        std::string lockFileText;
        std::string recorded, beingWritten;
    } records[] = {
        {"today's record", "<data root>/DetrendCoved from /s/A\n", "<data root>/DetrendCoved from /s/A",
         "<data root>/DetrendCoved from /s/A"},
        {"an absolute path, as records were once written, is read as it stands",
         root.string() + "/DetrendCoved from /s/A\n", root.string() + "/DetrendCoved from /s/A",
         root.string() + "/DetrendCoved from /s/A"},
        {"a folder name with a line break", "/s/x\\nfoo\n", "/s/x\nfoo", "/s/x\nfoo"},
        {"a folder name with a backslash before an n", "/s/x\\\\nfoo\n", "/s/x\\nfoo", "/s/x\\nfoo"},
        {"a hand-edited record ending its line with a carriage return", "/s/A\r\n", "/s/A", "/s/A"},
        {"a run writing another study meanwhile", "/s/A\n/s/B\n", "/s/A", "/s/B"},
        {"none", "", "", ""},
    };
    for (const auto& r : records) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.recorded, RecordedStudy(r.lockFileText));
        EXPECT_EQ(r.beingWritten, StudyBeingWritten(r.lockFileText));
    }
    EXPECT_EQ("/s/A\n/s/B\n", StudyRecordText("/s/A", "/s/B"));
    EXPECT_EQ("/s/A\n", StudyRecordText("/s/A", "/s/A"));
    // Every byte of a folder name is kept: names that differ after a line break or in a backslash
    // are other studies, and each reads back as itself.
    const std::string named[] = {"/s/x", "/s/x\nfoo", "/s/x\\nfoo", "/s/x\\", "/s/x\r", "/s/\\\\x"};
    for (const std::string& study : named) {
        SCOPED_TRACE(study);
        EXPECT_EQ(study, RecordedStudy(StudyRecordText(study)));
        EXPECT_EQ("/s/B\nb", StudyBeingWritten(StudyRecordText(study, "/s/B\nb")));
        for (const std::string& other : named) {
            if (other == study) continue;
            EXPECT_NE(other, RecordedStudy(StudyRecordText(study)));
        }
    }
    EXPECT_EQ(root.string() + "/DetrendCoved from /s/A", ShownStudy("<data root>/DetrendCoved from /s/A"));

    // The data root copied elsewhere: its folders are the same studies there.
    ::setenv("VELMORAN_DATA_ROOT", (work.Path() / "copy").c_str(), 1);
    EXPECT_EQ("<data root>/studies/A", StudyOfFolder(work.Path() / "copy" / "studies" / "A"));
    ::unsetenv("VELMORAN_DATA_ROOT");
}

// A study folder name at the file system's limit, taken out twice: the numbered name is cut to
// whole characters so that " (2)" fits, and the second study still goes out.
TEST(FixedFolderStudy, ANumberedNameFitsTheFileSystemsNameLimit) {
    TempFolder root;
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const fs::path fixed = root.Path() / "DetrendCoved";
    std::string name(250, 'a');
    name += "\xE2\x82\xAC\xC3\xA9";  // 255 bytes: a three-byte character at 250..252, a two-byte one
    const fs::path earlier = root.Path() / "studies" / name;
    fs::create_directories(earlier);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fs::create_directories(fixed / "Sub1");
        TakenOutSubjects taken;
        std::string error;
        ASSERT_TRUE(TakeOutOtherStudies({fixed, "/studies/B", StudyOfFolder(earlier), {"Sub1"}}, taken, error)) << error;
        const std::string got = taken.into.filename().string();
        if (round == 0) {
            EXPECT_EQ(name, got);
        } else {
            EXPECT_EQ(name.substr(0, 250) + " (2)", got);  // 251 bytes would split the three-byte character
        }
        EXPECT_TRUE(fs::is_directory(taken.into / "Sub1"));
    }
    ::unsetenv("VELMORAN_DATA_ROOT");
}

// A study recorded as "." or "..", or as a folder whose name begins with a dot, is taken out under a
// name a listing shows: never under "TakenOut/DetrendCoved/. (2)".
TEST(FixedFolderStudy, AStudyTakenOutGoesUnderANameAListingShows) {
    TempFolder root;
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const fs::path fixed = root.Path() / "DetrendCoved", takenOut = root.Path() / "TakenOut" / "DetrendCoved";
    const struct {
        std::string earlier;
        const char* into;
    } cases[] = {
        {".", "earlier run"},      {"..", "earlier run (2)"},        {"/studies/A/..", "studies"},
        {"/studies/.", "studies (2)"}, {"/studies/.hidden", "hidden"}, {"..hidden", "hidden (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.earlier);
        fs::create_directories(fixed / "Sub1");
        TakenOutSubjects taken;
        std::string error;
        ASSERT_TRUE(TakeOutOtherStudies({fixed, "/studies/B", c.earlier, {"Sub1"}}, taken, error)) << error;
        EXPECT_EQ(takenOut / c.into, taken.into);
        EXPECT_TRUE(fs::is_directory(takenOut / c.into / "Sub1"));
    }
    ::unsetenv("VELMORAN_DATA_ROOT");
}

// A take-out a kill interrupted (some subject folders gathered in ".TakingOut"): the next holder
// puts them back, so the folder holds the earlier study whole again; one whose name was taken
// meanwhile goes on to the earlier study's TakenOut folder, and the note says so.
TEST(FixedFolderStudy, ATakeOutAKillInterruptedIsPutBackTogether) {
    TempFolder root;
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const fs::path fixed = root.Path() / "DetrendCoved";
    const struct {
        const char* what;
        std::set<std::string> inFixed;          // besides the gathered Sub1 and Sub2
        std::set<std::string> afterwards;       // in the fixed folder
        std::set<std::string> takenOut;         // in TakenOut/DetrendCoved/A
    } cases[] = {
        {"names free", {"Sub3"}, {"Sub1", "Sub2", "Sub3"}, {}},
        {"Sub2 made again meanwhile", {"Sub2", "Sub3"}, {"Sub1", "Sub2", "Sub3"}, {"Sub2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& subject : c.inFixed) fs::create_directories(fixed / subject);
        for (const char* subject : {"Sub1", "Sub2"}) {
            fs::create_directories(fixed / ".TakingOut" / subject);
            std::ofstream(fixed / ".TakingOut" / subject / "CDswr_001.nii") << "A's " << subject;
        }
        TakenOutSubjects taken;
        std::string error;
        ASSERT_TRUE(FinishInterruptedTakeOut(fixed, "/studies/A", taken, error)) << error;
        EXPECT_EQ(c.afterwards, FoldersIn(fixed));
        std::ifstream back(fixed / "Sub1" / "CDswr_001.nii");
        std::string text;
        std::getline(back, text);
        EXPECT_EQ("A's Sub1", text);
        const fs::path into = root.Path() / "TakenOut" / "DetrendCoved" / "A";
        if (c.takenOut.empty()) {
            EXPECT_EQ("", TakenOutNote(fixed, taken));
            EXPECT_FALSE(fs::exists(into));
        } else {
            EXPECT_EQ(c.takenOut, FoldersIn(into));
            EXPECT_EQ("Sub2 of the study /studies/A written there before was moved out of " + fixed.string() + " into " +
                          into.string() + ".",
                      TakenOutNote(fixed, taken));
        }
        fs::remove_all(fixed);
        fs::remove_all(root.Path() / "TakenOut");
    }
    ::unsetenv("VELMORAN_DATA_ROOT");
}

// The take-out's own folders are acted on only when they are folders: a ".TakingOut" a kill left, a
// TakenOut, or its folder of the fixed folder, that is a link to a person's folder, a file or a pipe
// is refused, naming it, and nothing moves, neither out of the person's folder nor into it.
TEST(FixedFolderStudy, TheTakeOutsOwnFoldersAreActedOnOnlyWhenTheyAreFolders) {
    TempFolder root;
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const fs::path fixed = root.Path() / "DetrendCoved";
    const fs::path person = root.Path() / "person";
    const struct {
        const char* what;
        fs::path placed;  // what stands where the take-out keeps a folder
        const char* kind;
        bool interrupted;  // a ".TakingOut" a kill left, put back together first
    } cases[] = {
        {"a gathering folder linked to a person's folder", fixed / ".TakingOut", "a symbolic link", true},
        {"a file as the gathering folder", fixed / ".TakingOut", "a file", true},
        {"TakenOut linked to a person's folder", root.Path() / "TakenOut", "a symbolic link", false},
        {"TakenOut's folder of the fixed folder linked", root.Path() / "TakenOut" / "DetrendCoved", "a symbolic link",
         false},
        {"a named pipe as TakenOut's folder of the fixed folder", root.Path() / "TakenOut" / "DetrendCoved",
         "a named pipe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(fixed);
        fs::remove_all(person);
        fs::remove_all(root.Path() / "TakenOut");
        for (const char* file : {"Sub1/CDswr_001.nii", "Sub2/CDswr_001.nii"}) {
            fs::create_directories((fixed / file).parent_path());
            std::ofstream(fixed / file) << "A's " << file;
        }
        fs::create_directories(person / "Mine");
        std::ofstream(person / "Mine" / "letter.txt") << "mine";
        std::ofstream(person / "notes.txt") << "notes";
        fs::create_directories(c.placed.parent_path());
        if (std::string(c.kind) == "a symbolic link") fs::create_directory_symlink(person, c.placed);
        else if (std::string(c.kind) == "a file") std::ofstream(c.placed) << "a file";
        else ASSERT_EQ(0, ::mkfifo(c.placed.c_str(), 0644));
        const auto fixedBefore = EntriesBelow(fixed);
        const auto personBefore = EntriesBelow(person);
        TakenOutSubjects taken;
        std::string error;
        if (c.interrupted)
            EXPECT_FALSE(FinishInterruptedTakeOut(fixed, "/studies/A", taken, error));
        else
            EXPECT_FALSE(TakeOutOtherStudies({fixed, StudyOfFolder(root.Path() / "two"), "/studies/A", {"Sub1"}}, taken,
                                             error));
        EXPECT_EQ(c.placed.string() + " is " + c.kind + ", not a folder of the take-out's own, so nothing was moved", error);
        EXPECT_EQ(fixedBefore, EntriesBelow(fixed));
        EXPECT_EQ(personBefore, EntriesBelow(person));
        EXPECT_TRUE(taken.subjects.empty());
    }
    ::unsetenv("VELMORAN_DATA_ROOT");
}

namespace {

class FixedFolderHoldTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("VELMORAN_DATA_ROOT", m_root.Path().c_str(), 1); }
    void TearDown() override { ::unsetenv("VELMORAN_DATA_ROOT"); }
    fs::path Root() const { return m_root.Path(); }
    // A study folder of the given subjects.
    fs::path Study(const std::string& name, std::initializer_list<const char*> subjects) const {
        for (const char* subject : subjects) fs::create_directories(Root() / "studies" / name / subject);
        return Root() / "studies" / name;
    }
    static std::vector<fs::path> Subjects(const fs::path& study) {
        std::vector<fs::path> subjects;
        for (const auto& entry : fs::directory_iterator(study)) subjects.push_back(entry.path());
        return subjects;
    }
    // The hold of a run on `chosen` that writes `written`, cleared for the chosen folder's subjects
    // (`subjects`, else those there). Null with why in `refusal`; what it moved in `moved`.
    static std::unique_ptr<FixedFolderHold> HoldAndClear(const fs::path& chosen, std::vector<fs::path> written,
                                                         std::string& refusal, std::string& moved,
                                                         std::optional<std::vector<fs::path>> subjects = {}) {
        moved.clear();
        std::unique_ptr<FixedFolderHold> hold = FixedFolderHold::Take({chosen, std::move(written)}, refusal);
        if (hold && !hold->ClearForStudy(subjects ? *subjects : Subjects(chosen), refusal)) hold.reset();
        if (hold) moved = hold->MovedNote();
        return hold;
    }
    TempFolder m_root;
};

}  // namespace

TEST_F(FixedFolderHoldTest, ReadersShareAFolderAndAWriterOfAnotherStudyIsRefusedNamingThem) {
    const fs::path detrendCoved = Root() / "DetrendCoved";
    const fs::path four = Root() / "DetrendCoved4D";
    const fs::path a = Study("A", {"Sub1", "Sub2"}), b = Study("B", {"Sub1"});
    std::string refusal, moved;
    // Study A written into DetrendCoved.
    {
        auto writer = HoldAndClear(a, {detrendCoved}, refusal, moved);
        ASSERT_TRUE(writer) << refusal;
        fs::create_directories(detrendCoved / "Sub1");
        fs::create_directories(detrendCoved / "Sub2");
    }
    // Two runs read it (3D to 4D into two folders): they share it.
    auto reader = HoldAndClear(detrendCoved, {four}, refusal, moved);
    ASSERT_TRUE(reader) << refusal;
    auto second = HoldAndClear(detrendCoved / "Sub1", {}, refusal, moved);
    EXPECT_TRUE(second) << refusal;
    // Study B may not write it meanwhile: refused, naming the readers' study, nothing moved.
    EXPECT_FALSE(HoldAndClear(b, {detrendCoved}, refusal, moved));
    EXPECT_EQ(detrendCoved.string() + " is being read by another run on " + detrendCoved.string() + " from " +
                  a.string() + "; nothing was written. Start this run again when that one has ended.",
              refusal);
    EXPECT_EQ((std::set<std::string>{"Sub1", "Sub2"}), FoldersIn(detrendCoved));
    EXPECT_EQ("", moved);
    reader.reset();
    second.reset();
    // A writer holds it alone: a reader is refused, naming the writer's study.
    auto writer = HoldAndClear(b, {detrendCoved}, refusal, moved);
    ASSERT_TRUE(writer) << refusal;
    EXPECT_EQ("Sub1, Sub2 of the study " + a.string() + " written there before were moved out of " +
                  detrendCoved.string() + " into " + (Root() / "TakenOut" / "DetrendCoved" / "A").string() + ".",
              moved);
    EXPECT_FALSE(HoldAndClear(detrendCoved, {four}, refusal, moved, std::vector<fs::path>{}));
    EXPECT_EQ(detrendCoved.string() + " is being written by another run on " + b.string() +
                  "; nothing was written. Start this run again when that one has ended.",
              refusal);
    EXPECT_EQ("<data root>/studies/B", RecordedStudy(FixedFolderLock::TextOf(detrendCoved)));
}

// A run that reads the fixed folder it writes works on it in place: nothing is taken out, and the
// study written there stays the one recorded.
TEST_F(FixedFolderHoldTest, ARunReadingTheFolderItWritesWorksOnItInPlace) {
    const fs::path detrendCoved = Root() / "DetrendCoved";
    const fs::path a = Study("A", {"Sub1"});
    std::string refusal, moved;
    ASSERT_TRUE(HoldAndClear(a, {detrendCoved}, refusal, moved)) << refusal;
    for (const char* subject : {"Sub1", "Sub2", "Sub3"}) fs::create_directories(detrendCoved / subject);
    ASSERT_TRUE(HoldAndClear(detrendCoved, {detrendCoved}, refusal, moved, std::vector<fs::path>{detrendCoved / "Sub1"}))
        << refusal;
    EXPECT_EQ("", moved);
    EXPECT_EQ((std::set<std::string>{"Sub1", "Sub2", "Sub3"}), FoldersIn(detrendCoved));
    EXPECT_EQ("<data root>/studies/A", RecordedStudy(FixedFolderLock::TextOf(detrendCoved)));
}

TEST_F(FixedFolderHoldTest, TwoSubjectsOfOneOutputNameAreRefusedBeforeAnythingMoves) {
    const fs::path detrendCoved = Root() / "DetrendCoved";
    fs::create_directories(detrendCoved / "Sub07");
    std::ofstream(FixedFolderLock::LockFileOf(detrendCoved)) << "/studies/earlier\n";
    const struct {
        const char* what;
        std::vector<const char*> subjects;
        std::string refusal;  // empty: taken
    } cases[] = {
        {"Sub01 beside sub01", {"Sub01", "sub01"},
         "Sub01 and sub01 would both be written to the subject folder Sub01; nothing was written. Give each subject a "
         "folder name of its own."},
        {"SUB02 beside Sub02 (a case-insensitive listing)", {"SUB02", "Sub02"},
         "SUB02 and Sub02 would both be written to the subject folder Sub02; nothing was written. Give each subject a "
         "folder name of its own."},
        {"names of their own", {"Sub01", "Sub02"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<fs::path> subjects;
        for (const char* subject : c.subjects) subjects.push_back(Root() / "studies" / "two" / subject);
        std::string refusal, moved;
        const auto hold = HoldAndClear(Root() / "studies" / "two", {detrendCoved}, refusal, moved, subjects);
        EXPECT_EQ(c.refusal, refusal);
        EXPECT_EQ(c.refusal.empty(), hold != nullptr);
        EXPECT_EQ(c.refusal.empty() ? std::set<std::string>{} : std::set<std::string>{"Sub07"}, FoldersIn(detrendCoved));
    }
}

TEST(FixedFolderOf, TheFixedFolderAFolderIsOrLiesWithin) {
    TempFolder root;
    ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    const struct {
        fs::path folder;
        fs::path fixed;
    } cases[] = {
        {root.Path() / "DetrendCoved", root.Path() / "DetrendCoved"},
        {root.Path() / "DetrendCoved4D" / "Sub1" / "", root.Path() / "DetrendCoved4D"},
        {root.Path() / "ConstructionZQV" / ".." / "ConstructionZQV", root.Path() / "ConstructionZQV"},
        {root.Path() / "FunTransf4" / "A" / "Sub1", root.Path() / "FunTransf4" / "A"},
        {root.Path() / "FunTransf4", ""},
        {root.Path() / "ZQV" / "Mask", ""},
        {root.Path(), ""},
        {"/studies/DetrendCoved", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fixed, FixedFolderOf(c.folder)) << c.folder;
    ::unsetenv("VELMORAN_DATA_ROOT");
}

// A fixed folder is known by what it is however it is reached: through a link of its own, by its
// real path while the data root is set through a link, through the link a fixed folder on another
// disk is; it is named and its study spelled as the data root's.
TEST(FixedFolderOf, AFixedFolderIsKnownHoweverItIsReached) {
    TempFolder work;
    const fs::path real = work.Path() / "disk" / "root", root = work.Path() / "linkedRoot";
    for (const char* folder : {"disk/root/DetrendCoved/Sub1", "disk/root/FunTransf4/A", "other/DC4D/Sub1", "elsewhere"})
        fs::create_directories(work.Path() / folder);
    fs::create_directory_symlink(real, root);  // a data root on another disk, linked from home
    fs::create_directory_symlink(real / "DetrendCoved", work.Path() / "dc");
    fs::create_directory_symlink(real / "FunTransf4" / "A", work.Path() / "ftA");
    fs::create_directory_symlink(work.Path() / "other" / "DC4D", real / "DetrendCoved4D");
    ::setenv("VELMORAN_DATA_ROOT", root.c_str(), 1);
    const struct {
        fs::path folder;
        fs::path fixed;
        std::string study;
    } cases[] = {
        {work.Path() / "dc", root / "DetrendCoved", "<data root>/DetrendCoved"},
        {work.Path() / "dc" / "Sub1", root / "DetrendCoved", "<data root>/DetrendCoved/Sub1"},
        {real / "DetrendCoved", root / "DetrendCoved", "<data root>/DetrendCoved"},
        {real / "DetrendCoved" / "Sub1" / "", root / "DetrendCoved", "<data root>/DetrendCoved/Sub1"},
        {work.Path() / "ftA", root / "FunTransf4" / "A", "<data root>/FunTransf4/A"},
        {real / "FunTransf4" / "A", root / "FunTransf4" / "A", "<data root>/FunTransf4/A"},
        {work.Path() / "other" / "DC4D" / "Sub1", root / "DetrendCoved4D", "<data root>/DetrendCoved4D/Sub1"},
        {work.Path() / "elsewhere", "", (fs::canonical(work.Path()) / "elsewhere").string()},
        {real / "FunTransf4", "", "<data root>/FunTransf4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(c.fixed, FixedFolderOf(c.folder));
        EXPECT_EQ(c.study, StudyOfFolder(c.folder));
    }
    ::unsetenv("VELMORAN_DATA_ROOT");
}

// A user who may only read the data root reads a fixed folder as before: no lock file can be made
// there, and the run goes on without a hold.
TEST_F(FixedFolderHoldTest, AReaderOfADataRootItMayNotWriteReadsWithoutAHold) {
    if (::geteuid() != 0) SKIP_FOR_MISSING_SETUP("another user's run needs the superuser to become that user");
    fs::create_directories(Root() / "DetrendCoved" / "Sub1");
    ::chmod(Root().c_str(), 0755);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        std::string refusal, moved;
        const auto hold = HoldAndClear(Root() / "DetrendCoved", {}, refusal, moved);
        ::_exit(hold ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(FixedFolderLock::LockFileOf(Root() / "DetrendCoved")));
}

// A take-out a kill interrupted is put back by the next run that holds the folder, a reader too,
// before it lists the subjects: the reader finds the earlier study whole.
TEST_F(FixedFolderHoldTest, AReaderPutsBackATakeOutAKillInterruptedBeforeReading) {
    const fs::path detrendCoved = Root() / "DetrendCoved";
    fs::create_directories(detrendCoved / "Sub3");
    fs::create_directories(detrendCoved / ".TakingOut" / "Sub1");
    fs::create_directories(detrendCoved / ".TakingOut" / "Sub2");
    std::ofstream(FixedFolderLock::LockFileOf(detrendCoved)) << "/studies/A\n/studies/B\n";
    std::string refusal, moved;
    const auto reader = HoldAndClear(detrendCoved, {Root() / "DetrendCoved4D"}, refusal, moved);
    ASSERT_TRUE(reader) << refusal;
    EXPECT_EQ((std::set<std::string>{"Sub1", "Sub2", "Sub3"}), FoldersIn(detrendCoved));
    EXPECT_EQ("", moved);
    EXPECT_EQ("/studies/A", RecordedStudy(FixedFolderLock::TextOf(detrendCoved)));
}
