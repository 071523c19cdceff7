// The hold's two steps and its lock file's moves not yet told: a study chosen within a folder its
// run writes is refused before anything is held; the record and the untold moves of a lock file are
// kept apart (a refused run reads the record only); a move a kill left untold is told once, by the
// next run that holds the folder alone, and only when it was made; a lock file that is no file of
// the data root's own (a link, a pipe, a file of two names) is never written through; a reader of a
// folder a run left unfinished is told how far that run came and how to go on.

#include "core/fixedfolders/FixedFolderHold.h"
#include "core/fixedfolders/FixedFolderLock.h"
#include "core/fixedfolders/FixedFolderStudy.h"
#include "core/fixedfolders/LockFileText.h"

#include "../temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class FixedFolderHoldStepsTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("VELMORAN_DATA_ROOT", m_root.Path().c_str(), 1); }
    void TearDown() override { ::unsetenv("VELMORAN_DATA_ROOT"); }
    fs::path Root() const { return m_root.Path(); }
    TempFolder m_root;
};

std::unique_ptr<FixedFolderLock> HoldAlone(const fs::path& folder) {
    LockRefusal refusal;
    return FixedFolderLock::Take(folder, FolderUse::Write, refusal);
}

std::string BytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// While it lives, no file of the process grows beyond `bytes` (a full disk, for a file that would):
// a write past it fails with "File too large" instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit {bytes, m_before.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit m_before {};
    void (*m_handler)(int) = SIG_DFL;
};

}  // namespace

TEST_F(FixedFolderHoldStepsTest, AStudyWithinAFolderItsRunWritesIsRefusedBeforeAnythingIsHeld) {
    const fs::path detrendCoved = Root() / "DetrendCoved";
    fs::create_directories(detrendCoved / "mystudy" / "Sub1");
    fs::create_directory_symlink(detrendCoved / "mystudy", Root() / "linked");
    const std::string linked = (Root() / "linked").string();
    const struct {
        fs::path chosen;
        std::string move;
    } cases[] = {
        {detrendCoved / "mystudy", "Move mystudy"},
        {Root() / "linked", linked + " is a link to " + fs::canonical(detrendCoved / "mystudy").string() + ": move mystudy"},
    };
    for (const auto& [chosen, move] : cases) {
        SCOPED_TRACE(chosen);
        std::string refusal;
        EXPECT_FALSE(FixedFolderHold::Take({chosen, {detrendCoved}}, refusal));
        EXPECT_EQ("The study " + chosen.string() + " lies within " + detrendCoved.string() +
                      ", the folder this batch writes its results into; nothing was written. " + move + " out of " +
                      detrendCoved.string() + " and choose it there.",
                  refusal);
        EXPECT_FALSE(fs::exists(FixedFolderLock::LockFileOf(detrendCoved)));
    }
    // The folder it writes, chosen itself, is worked on in place.
    std::string refusal;
    auto inPlace = FixedFolderHold::Take({detrendCoved, {detrendCoved}}, refusal);
    ASSERT_TRUE(inPlace) << refusal;
    EXPECT_TRUE(inPlace->ClearForStudy({detrendCoved / "mystudy"}, refusal)) << refusal;
    EXPECT_TRUE(fs::is_directory(detrendCoved / "mystudy" / "Sub1"));
}

TEST_F(FixedFolderHoldStepsTest, ALockFileKeepsItsRecordApartFromItsUntoldMoves) {
    const fs::path folder = Root() / "DetrendCoved";
    // Every byte of a path and a note is kept, line breaks, tabs and backslashes among them.
    const std::vector<UntoldMove> moves = {
        {Root() / "TakenOut" / "DetrendCoved" / "x\ny\tz\\n", "Sub1 of the study /s/x\ny\tz\\n was moved."},
        {Root() / "TakenOut" / "DetrendCoved" / "A", "Sub2 was moved."},
    };
    {
        const auto lock = HoldAlone(folder);
        ASSERT_TRUE(lock);
        lock->Write(StudyRecordText("/s/A", "/s/B"));
        lock->WriteUntoldMoves(moves);
        lock->Write(StudyRecordText("/s/B"));  // the moves stay
        EXPECT_EQ("/s/B\n", lock->Text());
        ASSERT_EQ(moves.size(), lock->UntoldMoves().size());
        for (size_t m = 0; m < moves.size(); ++m) {
            EXPECT_EQ(moves[m].into, lock->UntoldMoves()[m].into);
            EXPECT_EQ(moves[m].note, lock->UntoldMoves()[m].note);
        }
        // A run refused meanwhile reads the record alone: the writer's study, not a move.
        LockRefusal refusal;
        EXPECT_FALSE(FixedFolderLock::Take(folder, FolderUse::Read, refusal));
        EXPECT_EQ("/s/B\n", refusal.lockFileText);
        EXPECT_EQ("/s/B", StudyBeingWritten(refusal.lockFileText));
    }
    EXPECT_EQ("/s/B", RecordedStudy(FixedFolderLock::TextOf(folder)));
    EXPECT_EQ("/s/B\n", FixedFolderLock::TextOf(folder));
}

// A run a kill cut short after its one rename (its move in the lock file, the folder moved out)
// and one cut short before it (its move in the lock file, nothing moved): the next run that holds
// the folder, reader or writer, tells the first once and drops the second; so does a reader that
// the killed run's unfinished mark refuses, in its refusal, and no later run tells it again.
TEST_F(FixedFolderHoldStepsTest, AMoveAKillLeftUntoldIsToldOnceByTheNextHolder) {
    const fs::path detrendCoved = Root() / "DetrendCoved";
    const fs::path made = Root() / "TakenOut" / "DetrendCoved" / "A";
    const fs::path notMade = Root() / "TakenOut" / "DetrendCoved" / "A (2)";
    const std::string madeNote = "Sub1 of the study /s/A written there before was moved out of " + detrendCoved.string() +
                                 " into " + made.string() + ".";
    const std::string notMadeNote = "Sub2 of the study /s/A written there before was moved out of " +
                                    detrendCoved.string() + " into " + notMade.string() + ".";
    const std::string record = StudyRecordText("/s/B");
    const std::string marked = WithUnfinishedRun(record, UnfinishedRun{"regress out the covariates", "/s/B", 1, 3});
    const struct {
        const char* what;
        std::vector<fs::path> written;
        std::string record;  // the killed run's
    } holders[] = {
        {"a reader", {Root() / "DetrendCoved4D"}, record},
        {"a writer", {detrendCoved}, record},
        {"a reader refused by the killed run's mark", {Root() / "DetrendCoved4D"}, marked},
    };
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.what);
        fs::remove_all(Root());
        fs::create_directories(made / "Sub1");
        fs::create_directories(detrendCoved);
        {
            const auto lock = HoldAlone(detrendCoved);
            ASSERT_TRUE(lock);
            lock->Write(holder.record);
            lock->WriteUntoldMoves({{made, madeNote}, {notMade, notMadeNote}});
        }
        const std::string told = "An earlier run ended before it told this: " + madeNote;
        std::string refusal;
        {
            const auto hold = FixedFolderHold::Take({detrendCoved, holder.written}, refusal);
            if (holder.record == marked) {
                EXPECT_FALSE(hold);
                EXPECT_EQ(0u, refusal.rfind(detrendCoved.string() + " holds a run that did not finish: ", 0)) << refusal;
                EXPECT_EQ(told, refusal.substr(refusal.find('\n') + 1)) << refusal;
            } else {
                ASSERT_TRUE(hold) << refusal;
                EXPECT_EQ(told, hold->MovedNote());
            }
        }
        const auto lock = HoldAlone(detrendCoved);
        ASSERT_TRUE(lock);
        EXPECT_TRUE(lock->UntoldMoves().empty());
        EXPECT_EQ(holder.record, lock->Text());
    }
}

namespace {

// Whether the lock file of `folder` is a regular file of one name.
bool OwnFile(const fs::path& folder) {
    struct stat status {};
    return ::lstat(FixedFolderLock::LockFileOf(folder).c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_nlink == 1;
}

}  // namespace

// What stands under the lock file's name but is no file of the data root's own keeps no record: a
// link to a person's file, a named pipe, a file of two names. A run holds the folder through a lock
// file of its own put in its place, reads no record there, writes its record into its own file and
// nothing through the old one, which stays as it was.
TEST_F(FixedFolderHoldStepsTest, ALockFileThatIsNoFileOfItsOwnIsReplacedNeverWrittenThrough) {
    const fs::path folder = Root() / "DetrendCoved";
    const fs::path lockFile = FixedFolderLock::LockFileOf(folder);
    const fs::path notes = Root() / "notes.txt";
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a link to a person's file", [&] { fs::create_symlink(notes, lockFile); }},
        {"a named pipe", [&] { ASSERT_EQ(0, ::mkfifo(lockFile.c_str(), 0644)); }},
        {"a file of two names", [&] { fs::create_hard_link(notes, lockFile); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(lockFile);
        std::ofstream(notes) << "/s/A\nmy own notes\n";
        c.make();
        {
            const auto lock = HoldAlone(folder);
            ASSERT_TRUE(lock);
            ASSERT_TRUE(OwnFile(folder));
            EXPECT_EQ("", lock->Text());  // no record
            lock->Write(StudyRecordText("/s/B"));
        }
        EXPECT_EQ("/s/A\nmy own notes\n", BytesOf(notes));
        EXPECT_EQ("/s/B\n", FixedFolderLock::TextOf(folder));
        const auto again = HoldAlone(folder);
        ASSERT_TRUE(again);
        EXPECT_EQ("/s/B\n", again->Text());
    }
    // Read without a hold, such a lock file records nothing and is left as it stands.
    fs::remove(lockFile);
    fs::create_symlink(notes, lockFile);
    EXPECT_EQ("", FixedFolderLock::TextOf(folder));
    EXPECT_TRUE(fs::is_symlink(lockFile));
}

// A folder where the lock file belongs cannot be replaced: the run is refused, naming it, and the
// folder stays.
TEST_F(FixedFolderHoldStepsTest, ALockFileThatCannotBeReplacedRefusesTheRunNamingIt) {
    const fs::path folder = Root() / "DetrendCoved";
    const fs::path lockFile = FixedFolderLock::LockFileOf(folder);
    fs::create_directories(lockFile / "kept");
    LockRefusal refusal;
    EXPECT_FALSE(FixedFolderLock::Take(folder, FolderUse::Write, refusal));
    EXPECT_EQ(LockRefusal::Kind::Failed, refusal.kind);
    EXPECT_EQ("could not hold " + folder.string() + " for this run: " + lockFile.string() +
                  " is a folder, not a lock file of its own, and could not be replaced: Is a directory",
              refusal.error);
    EXPECT_TRUE(fs::is_directory(lockFile / "kept"));
}

// A data root copied with hard links (cp -al) or as links (cp -rs) shares its lock files with the
// original. Whichever root a run takes first, a lock file it shares is read as no record (never as
// the other root's) and replaced by one of its own; the record it writes leaves the other root's as
// it was, and its hold refuses no run in the other root.
TEST_F(FixedFolderHoldStepsTest, TwoRootsOfALinkedCopyKeepTheirOwnChains) {
    const fs::path original = Root() / "root", copy = Root() / "copy";
    const struct {
        const char* copied;
        bool copyFirst;
        const char* firstRecord;   // what the root taken first finds
        const char* secondRecord;  // what the other finds, the first held and written
    } cases[] = {
        {"-al", true, "", "/s/A\n"},
        {"-al", false, "", "/s/A\n"},
        {"-rs", true, "", "/s/A\n"},
        {"-rs", false, "/s/A\n", ""},  // the original's lock file is its own; the copy's is a link
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("cp ") + c.copied + (c.copyFirst ? ", the copy first" : ", the original first"));
        fs::remove_all(original);
        fs::remove_all(copy);
        fs::create_directories(original / "DetrendCoved" / "Sub1");
        {
            const auto lock = HoldAlone(original / "DetrendCoved");
            ASSERT_TRUE(lock);
            lock->Write(StudyRecordText("/s/A"));
        }
        const std::string command = std::string("cp ") + c.copied + " '" + original.string() + "' '" + copy.string() + "'";
        ASSERT_EQ(0, std::system(command.c_str()));
        const fs::path first = (c.copyFirst ? copy : original) / "DetrendCoved";
        const fs::path second = (c.copyFirst ? original : copy) / "DetrendCoved";
        const auto held = HoldAlone(first);
        ASSERT_TRUE(held);
        EXPECT_EQ(c.firstRecord, held->Text());
        held->Write(StudyRecordText("/s/B"));
        const auto other = HoldAlone(second);
        ASSERT_TRUE(other);  // the hold in the other root refuses nothing here
        EXPECT_EQ(c.secondRecord, other->Text());
        EXPECT_TRUE(OwnFile(first));
        EXPECT_TRUE(OwnFile(second));
        EXPECT_EQ("/s/B\n", FixedFolderLock::TextOf(first));
    }
}

// A note told before the hold ends (a run ending without waiting for its job tells it): the moves
// it tells leave the lock file at once, so no later run tells them again; a move it does not tell
// stays for the next holder.
TEST_F(FixedFolderHoldStepsTest, AMoveToldBeforeTheHoldEndsLeavesTheLockFileAndNoOther) {
    const fs::path detrendCoved = Root() / "DetrendCoved";
    const fs::path told = Root() / "TakenOut" / "DetrendCoved" / "A";
    const fs::path untold = Root() / "TakenOut" / "DetrendCoved" / "B";
    const std::string toldNote = "Sub1 was moved out of " + detrendCoved.string() + " into " + told.string() + ".";
    const std::string untoldNote = "Sub2 was moved out of " + detrendCoved.string() + " into " + untold.string() + ".";
    fs::create_directories(told / "Sub1");
    fs::create_directories(untold / "Sub2");
    {
        const auto lock = HoldAlone(detrendCoved);
        ASSERT_TRUE(lock);
        lock->Write(StudyRecordText("/s/B"));
        lock->WriteUntoldMoves({{told, toldNote}, {untold, untoldNote}});
    }
    std::string refusal;
    const auto hold = FixedFolderHold::Take({detrendCoved, {Root() / "DetrendCoved4D"}}, refusal);
    ASSERT_TRUE(hold) << refusal;
    hold->MovesTold("An earlier run ended before it told this: " + toldNote);
    const std::string text = BytesOf(FixedFolderLock::LockFileOf(detrendCoved));
    EXPECT_EQ(std::string::npos, text.find(toldNote)) << text;
    EXPECT_NE(std::string::npos, text.find(untoldNote)) << text;
    EXPECT_EQ("/s/B\n", FixedFolderLock::TextOf(detrendCoved));
}

// A writer's unfinished run in the lock file's record: every byte of its study and what it does is
// kept, a run refused meanwhile still reads the study being written, a record without the line (an
// older lock file) is a finished run's, and the mark stays through the next writer's clear of the
// same study until that writer completes, and leaves with the subjects of a study taken out.
TEST_F(FixedFolderHoldStepsTest, AnUnfinishedRunStaysMarkedUntilAWriterCompletesOrItsStudyLeaves) {
    const fs::path detrendCoved = Root() / "DetrendCoved";
    const std::string oddStudy = "/s/x\ny\tz\\n";
    const std::string marked =
        WithUnfinishedRun(StudyRecordText("/s/A", oddStudy), UnfinishedRun{"regress\tout", oddStudy, 1, 3});
    EXPECT_EQ("/s/A", RecordedStudy(marked));
    EXPECT_EQ(oddStudy, StudyBeingWritten(marked));
    EXPECT_EQ(oddStudy, StudyBeingWritten(WithUnfinishedRun(StudyRecordText(oddStudy), UnfinishedRun{"x", oddStudy, 0, 1})));
    const std::optional<UnfinishedRun> read = UnfinishedRunOf(marked);
    ASSERT_TRUE(read);
    EXPECT_EQ("regress\tout", read->what);
    EXPECT_EQ(oddStudy, read->study);
    EXPECT_EQ(1, read->written);
    EXPECT_EQ(3, read->subjects);
    EXPECT_EQ(StudyRecordText("/s/A", oddStudy), WithUnfinishedRun(marked, std::nullopt));
    EXPECT_FALSE(UnfinishedRunOf(StudyRecordText("/s/A", "/s/B")));
    EXPECT_FALSE(UnfinishedRunOf(""));

    for (const bool sameStudy : {true, false}) {
        SCOPED_TRACE(sameStudy ? "the same study" : "another study");
        fs::remove_all(Root());
        const fs::path studyA = Root() / "studies" / "A", studyB = Root() / "studies" / "B";
        fs::create_directories(studyA / "Sub1");
        fs::create_directories(studyB / "Sub1");
        fs::create_directories(detrendCoved / "Sub1");
        const std::string recorded = StudyOfFolder(studyA);
        {
            const auto lock = HoldAlone(detrendCoved);
            ASSERT_TRUE(lock);
            lock->Write(WithUnfinishedRun(StudyRecordText(recorded), UnfinishedRun{"filter the series", recorded, 1, 2}));
        }
        std::string refusal;
        const fs::path chosen = sameStudy ? studyA : studyB;
        {
            const auto hold = FixedFolderHold::Take({chosen, {detrendCoved}}, refusal);
            ASSERT_TRUE(hold) << refusal;
            ASSERT_TRUE(hold->ClearForStudy({chosen / "Sub1"}, refusal)) << refusal;
            EXPECT_EQ(sameStudy, UnfinishedRunOf(FixedFolderLock::TextOf(detrendCoved)).has_value());
            hold->MarkUnfinished("build the series", 0, 1);
            hold->MarkFinished();
        }
        EXPECT_EQ(StudyRecordText(StudyOfFolder(chosen)), FixedFolderLock::TextOf(detrendCoved));
    }

    // Worked on in place, the folder is read: refused while a run of another study left it unfinished.
    const std::string studyA = StudyOfFolder(Root() / "studies" / "A");
    {
        const auto lock = HoldAlone(detrendCoved);
        ASSERT_TRUE(lock);
        lock->Write(WithUnfinishedRun(StudyRecordText(studyA), UnfinishedRun{"filter the series", studyA, 1, 2}));
    }
    std::string refusal;
    const auto inPlace = FixedFolderHold::Take({detrendCoved, {detrendCoved}}, refusal);
    ASSERT_TRUE(inPlace) << refusal;
    EXPECT_FALSE(inPlace->ClearForStudy({detrendCoved / "Sub1"}, refusal));
    EXPECT_EQ(detrendCoved.string() + " holds a run that did not finish: the run to filter the series on " +
                  (Root() / "studies" / "A").string() +
                  " wrote 1 of its 2 subjects there before it ended, and the others hold an earlier run's results or "
                  "none; nothing was written. Run that batch again, and start this run once it has completed.",
              refusal);
}

// A reader of a folder a run left unfinished is told how far that run came and how to go on: a run
// that wrote every subject and was ended before it completed is told as such (not as one whose other
// subjects hold an earlier run's results), and where the run's study folder is gone, "run that
// batch again" could not be done: the batch is run on the study meant instead.
TEST_F(FixedFolderHoldStepsTest, AReaderOfAFolderARunLeftUnfinishedIsToldHowFarItCameAndHowToGoOn) {
    const fs::path detrendCoved = Root() / "DetrendCoved";
    const fs::path study = Root() / "studies" / "B", gone = Root() / "studies" / "gone";
    fs::create_directories(detrendCoved / "Sub1");
    fs::create_directories(study);
    const std::string there = study.string(), notThere = gone.string();
    const std::string runAgain = "Run that batch again, and start this run once it has completed.";
    const std::string goneOn = notThere + " is no longer there: run that batch on the study you mean to use, and start "
                                          "this run once it has completed.";
    const struct {
        std::string study;  // the unfinished run's
        int written, subjects;
        std::string told;  // after "the run to regress out the covariates on "
    } cases[] = {
        {there, 1, 3, there + " wrote 1 of its 3 subjects there before it ended, and the others hold an earlier run's "
                              "results or none; nothing was written. " + runAgain},
        {there, 3, 3, there + " wrote all 3 of its subjects there but ended before it completed; nothing was written. " +
                          runAgain},
        {there, 1, 1, there + " wrote its one subject there but ended before it completed; nothing was written. " + runAgain},
        {notThere, 2, 3, notThere + " wrote 2 of its 3 subjects there before it ended, and the others hold an earlier "
                                    "run's results or none; nothing was written. " + goneOn},
        {notThere, 3, 3, notThere + " wrote all 3 of its subjects there but ended before it completed; nothing was "
                                    "written. " + goneOn},
        // A run that read a fixed folder: its study folder is that folder, there whatever became of the
        // study written into it.
        {"<data root>/DetrendCoved from " + notThere, 0, 2,
         detrendCoved.string() + " from " + notThere + " wrote 0 of its 2 subjects there before it ended, and the others "
                                                       "hold an earlier run's results or none; nothing was written. " +
             runAgain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        {
            const auto lock = HoldAlone(detrendCoved);
            ASSERT_TRUE(lock);
            lock->Write(WithUnfinishedRun(StudyRecordText(c.study),
                                          UnfinishedRun{"regress out the covariates", c.study, c.written, c.subjects}));
        }
        std::string refusal;
        EXPECT_FALSE(FixedFolderHold::Take({detrendCoved, {Root() / "DetrendCoved4D"}}, refusal));
        EXPECT_EQ(detrendCoved.string() + " holds a run that did not finish: the run to regress out the covariates on " +
                      c.told,
                  refusal);
    }
}

// A lock file on a disk without room for a longer text: the write says why, naming the lock file,
// and the earlier text stands whole, its unfinished mark included (never the start of the new text
// over it); a text that fits is written, and the file cut to it.
TEST_F(FixedFolderHoldStepsTest, ALockFileWriteThatFindsNoRoomLeavesTheEarlierTextWhole) {
    const fs::path folder = Root() / "DetrendCoved";
    const fs::path lockFile = FixedFolderLock::LockFileOf(folder);
    std::unique_ptr<FixedFolderLock> lock = HoldAlone(folder);
    ASSERT_TRUE(lock);
    const auto marked = [](int written, int subjects) {
        return WithUnfinishedRun(StudyRecordText("/studies/A"),
                                 UnfinishedRun{"regress out the covariates", "/studies/A", written, subjects});
    };
    ASSERT_EQ("", lock->Write(marked(1, 2)));
    const std::string earlier = BytesOf(lockFile);
    std::string longer, shorter;
    {
        const FileSizeLimit full(earlier.size());
        longer = lock->Write(marked(0, 10));
        shorter = lock->Write(StudyRecordText("/studies/A"));
    }
    EXPECT_EQ("could not write the lock file " + lockFile.string() + ": File too large", longer);
    EXPECT_EQ("", shorter);
    EXPECT_EQ(StudyRecordText("/studies/A"), BytesOf(lockFile));
    ASSERT_EQ("", lock->Write(marked(1, 2)));
    {
        const FileSizeLimit full(earlier.size());
        static_cast<void>(lock->Write(marked(0, 10)));
    }
    EXPECT_EQ(earlier, BytesOf(lockFile));
    const std::optional<UnfinishedRun> kept = UnfinishedRunOf(lock->Text());
    ASSERT_TRUE(kept);
    EXPECT_EQ(1, kept->written);
    EXPECT_EQ(2, kept->subjects);
}
