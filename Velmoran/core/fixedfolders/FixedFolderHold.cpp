#include "core/fixedfolders/FixedFolderHold.h"

#include "core/fixedfolders/FixedFolderLock.h"
#include "core/fixedfolders/FixedFolderStudy.h"
#include "core/fixedfolders/FixedFolderTakeOut.h"
#include "core/fixedfolders/LockFileText.h"
#include "core/fixedfolders/FolderIdentity.h"
#include "core/fixedfolders/RunLeftovers.h"
#include "core/SubjectInputs.h"
#include "core/TestExitSteps.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>
#include <utility>

namespace {

const char* const kStartAgain = "; nothing was written. Start this run again when that one has ended.";

struct FolderToHold {
    std::filesystem::path folder;
    FolderUse use;
};

std::string Lowered(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Two subjects whose output folders would take one name (compared as a case-insensitive listing
// compares them): "Sub01 and sub01 would both be written to Sub01; ...". Empty when none.
std::string SharedOutputName(const std::vector<std::filesystem::path>& subjects) {
    std::map<std::string, std::filesystem::path> taken;
    for (const std::filesystem::path& subject : subjects) {
        const std::string output = SubjectOutputName(subject);
        const auto [first, isNew] = taken.emplace(Lowered(output), subject);
        if (!isNew)
            return first->second.filename().string() + " and " + subject.filename().string() +
                   " would both be written to the subject folder " + output +
                   "; nothing was written. Give each subject a folder name of its own.";
    }
    return {};
}

std::string RefusalText(const std::filesystem::path& folder, const LockRefusal& refusal) {
    switch (refusal.kind) {
        case LockRefusal::Kind::BeingRead: {
            const std::string reader = StudyOfRun(folder, RecordedStudy(refusal.lockFileText));
            return folder.string() + " is being read by another run on " + ShownStudy(reader) + kStartAgain;
        }
        case LockRefusal::Kind::BeingWritten: {
            const std::string writer = StudyBeingWritten(refusal.lockFileText);
            return folder.string() + " is being written by another run" +
                   (writer.empty() ? std::string() : " on " + ShownStudy(writer)) + kStartAgain;
        }
        default: return refusal.error;
    }
}

// A reader of a folder a run left unfinished is refused: "<folder> holds a run that did not finish:
// ...", saying what to do. A run that wrote every subject and was ended before it completed is not
// taken as complete: only its completion takes the mark away (batch/BatchRunRecord.h; what it would
// have told at its end, such as what it left out, was never told). Where the run's study folder is
// gone, that batch is run on the study meant.
std::string UnfinishedRunRefusal(const std::filesystem::path& folder, const UnfinishedRun& run) {
    std::string text = folder.string() + " holds a run that did not finish: ";
    text += run.what.empty() ? std::string("a batch") : "the run to " + run.what;
    if (!run.study.empty()) text += " on " + ShownStudy(run.study);
    if (run.subjects > 0 && run.written == run.subjects) {
        text += run.subjects == 1 ? std::string(" wrote its one subject there")
                                  : " wrote all " + std::to_string(run.subjects) + " of its subjects there";
        text += " but ended before it completed; nothing was written. ";
    } else {
        text += " wrote " + std::to_string(run.written) + " of its " + std::to_string(run.subjects) +
                (run.subjects == 1 ? " subject" : " subjects") +
                " there before it ended, and the others hold an earlier run's results or none; nothing was written. ";
    }
    std::error_code ec;
    const std::filesystem::path studyFolder = run.study.empty() ? std::filesystem::path() : StudyFolder(run.study);
    if (!studyFolder.empty() && !std::filesystem::is_directory(studyFolder, ec))
        return text + studyFolder.string() +
               " is no longer there: run that batch on the study you mean to use, and start this run once it has "
               "completed.";
    return text + "Run that batch again, and start this run once it has completed.";
}

// The run's folders in the one order every run takes them in (that of their lock files).
std::vector<FolderToHold> FoldersToHold(const FixedFolderRun& run) {
    std::vector<FolderToHold> folders;
    for (const std::filesystem::path& written : run.writtenFolders) folders.push_back({written, FolderUse::Write});
    if (const std::filesystem::path read = FixedFolderOf(run.chosenFolder); !read.empty()) {
        const bool alsoWritten = std::any_of(folders.begin(), folders.end(), [&](const FolderToHold& held) {
            return AbsoluteFolder(held.folder) == AbsoluteFolder(read);
        });
        if (!alsoWritten) folders.push_back({read, FolderUse::Read});
    }
    const auto lockFile = [](const FolderToHold& held) { return FixedFolderLock::LockFileOf(AbsoluteFolder(held.folder)); };
    std::sort(folders.begin(), folders.end(),
              [&](const FolderToHold& a, const FolderToHold& b) { return lockFile(a) < lockFile(b); });
    folders.erase(std::unique(folders.begin(), folders.end(),
                              [&](const FolderToHold& a, const FolderToHold& b) { return lockFile(a) == lockFile(b); }),
                  folders.end());
    return folders;
}

void AddLine(std::string& text, const std::string& line) {
    if (!line.empty()) text += (text.empty() ? "" : "\n") + line;
}

// The last link on the way to `folder` as spelled; empty when none.
std::filesystem::path LinkOnTheWay(const std::filesystem::path& folder) {
    std::error_code ec;
    for (std::filesystem::path at = AbsoluteFolder(folder); at.has_relative_path(); at = at.parent_path())
        if (std::filesystem::is_symlink(at, ec)) return at;
    return {};
}

// A study chosen within a folder its run writes would have its subjects written beside the study
// kept there: refused, saying what to do (and, for one reached through a link, where it leads).
// Empty when it does not.
std::string StudyWithinAWrittenFolder(const FixedFolderRun& run) {
    for (const std::filesystem::path& written : run.writtenFolders) {
        std::filesystem::path below;
        if (!FolderWithin(run.chosenFolder, written, below) || below.empty()) continue;
        const std::filesystem::path chosen = AbsoluteFolder(run.chosenFolder), link = LinkOnTheWay(chosen);
        const std::string folder = AbsoluteFolder(written).string();
        const std::filesystem::path spelledBelow = chosen.lexically_relative(folder);
        const bool throughALink = !link.empty() && (spelledBelow.empty() || *spelledBelow.begin() == "..");
        return "The study " + chosen.string() + " lies within " + folder +
               ", the folder this batch writes its results into; nothing was written. " +
               (throughALink ? link.string() + " is a link to " + RealFolder(link).string() + ": move " : "Move ") +
               below.begin()->string() + " out of " + folder + " and choose it there.";
    }
    return {};
}

// Tells the lock file of a move about to be made, so that a run a kill ends before it told the
// move leaves it for the next run that holds the folder. A move the lock file could not be told of
// is not made.
BeforeTheMove AnnounceIn(const FixedFolderLock& lock, const std::filesystem::path& folder) {
    auto tried = std::make_shared<std::filesystem::path>();
    return [&lock, folder, tried](const TakenOutSubjects& aboutToMove) {
        const std::string unwritten = lock.ChangeUntoldMoves([&](std::vector<UntoldMove>& moves) {
            // A name tried before this one is no move.
            moves.erase(std::remove_if(moves.begin(), moves.end(), [&](const UntoldMove& move) { return move.into == *tried; }),
                        moves.end());
            moves.push_back({aboutToMove.into, TakenOutNote(folder, aboutToMove)});
        });
        *tried = aboutToMove.into;
        return unwritten;
    };
}

// A run that held the folder alone has every untold move of its lock file in its note, or its
// refusal, by the time it lets go of it: the lock file forgets them.
void LetGoOfToldMoves(const FixedFolderLock& lock) {
    if (!lock.UntoldMoves().empty()) lock.WriteUntoldMoves({});
}

// Whether `text` tells `note`: holds it whole, to a line's end.
bool Tells(const std::string& text, const std::string& note) {
    if (note.empty()) return false;
    for (size_t at = text.find(note); at != std::string::npos; at = text.find(note, at + 1))
        if (at + note.size() == text.size() || text[at + note.size()] == '\n') return true;
    return false;
}

}  // namespace

std::unique_ptr<FixedFolderHold> FixedFolderHold::Take(const FixedFolderRun& run, std::string& refusal) {
    refusal = StudyWithinAWrittenFolder(run);
    // A folder whose lock file would keep the earlier study's record: this run's results there would
    // be written over by the next run of that study.
    for (const std::filesystem::path& written : run.writtenFolders)
        if (refusal.empty()) refusal = FixedFolderLock::WhyARunCouldNotRecord(written);
    if (!refusal.empty()) return nullptr;
    std::unique_ptr<FixedFolderHold> hold(new FixedFolderHold(run));
    for (const FolderToHold& wanted : FoldersToHold(run)) {
        std::string why;
        if (!hold->Hold(wanted.folder, wanted.use, why)) {
            hold->Refuse(why, refusal);
            return nullptr;
        }
    }
    return hold;
}

bool FixedFolderHold::ClearForStudy(const std::vector<std::filesystem::path>& subjectFolders, std::string& refusal) {
    refusal.clear();
    if (!m_run.writtenFolders.empty()) {
        if (const std::string shared = SharedOutputName(subjectFolders); !shared.empty()) {
            Refuse(shared, refusal);
            return false;
        }
    }
    std::vector<std::string> subjectNames;
    for (const std::filesystem::path& subject : subjectFolders) {
        subjectNames.push_back(subject.filename().string());
        subjectNames.push_back(SubjectOutputName(subject));
    }
    // A run on a fixed folder reads the study written into it from that folder's own lock file.
    const std::filesystem::path read = FixedFolderOf(m_run.chosenFolder);
    std::filesystem::path below;
    const bool readsAFixedFolder = !read.empty() && FolderWithin(m_run.chosenFolder, read, below) && below.empty();
    m_study = StudyOfRun(m_run.chosenFolder, readsAFixedFolder ? RecordedStudy(FixedFolderLock::TextOf(read)) : "");
    for (const HeldFolder& held : m_held)
        if (held.use == FolderUse::Write && !Clear(held, m_study, subjectNames, refusal)) return false;
    return true;
}

std::string FixedFolderHold::MarkUnfinished(const std::string& what, int written, int subjects) {
    if (m_study.empty())
        m_study = StudyOfRun(m_run.chosenFolder, RecordedStudy(FixedFolderLock::TextOf(m_run.chosenFolder)));
    if (m_textsBeforeTheMark.empty())
        for (const HeldFolder& held : m_held) m_textsBeforeTheMark.push_back(held.lock->Text());
    std::string unwritten;
    const UnfinishedRun run{what, m_study, written, subjects};
    for (const HeldFolder& held : m_held)
        if (held.use == FolderUse::Write && unwritten.empty())
            unwritten = held.lock->Write(WithUnfinishedRun(held.lock->Text(), run));
    return unwritten;
}

std::string FixedFolderHold::MarkFinished() {
    std::string unwritten;
    for (const HeldFolder& held : m_held)
        if (held.use == FolderUse::Write && UnfinishedRunOf(held.lock->Text()))
            AddLine(unwritten, held.lock->Write(WithUnfinishedRun(held.lock->Text(), std::nullopt)));
    return unwritten;
}

std::string FixedFolderHold::MarkAsBeforeTheRun() {
    std::string unwritten;
    for (size_t i = 0; i < m_held.size() && i < m_textsBeforeTheMark.size(); ++i)
        if (m_held[i].use == FolderUse::Write)
            AddLine(unwritten, m_held[i].lock->Write(WithUnfinishedRun(m_held[i].lock->Text(),
                                                                       UnfinishedRunOf(m_textsBeforeTheMark[i]))));
    return unwritten;
}

FixedFolderHold::FixedFolderHold(FixedFolderRun run) : m_run(std::move(run)) {}

FixedFolderHold::~FixedFolderHold() {
    // Every move this run found untold or made is in its note by now: the lock files let them go.
    for (const HeldFolder& held : m_held)
        if (held.heldAlone) LetGoOfToldMoves(*held.lock);
}

void FixedFolderHold::MovesTold(const std::string& told) {
    for (const HeldFolder& held : m_held)
        if (held.heldAlone)
            held.lock->ChangeUntoldMoves([&](std::vector<UntoldMove>& moves) {
                moves.erase(std::remove_if(moves.begin(), moves.end(),
                                           [&](const UntoldMove& move) { return Tells(told, move.note); }),
                            moves.end());
            });
}

bool FixedFolderHold::Hold(const std::filesystem::path& folder, FolderUse use, std::string& refusal) {
    LockRefusal why;
    // A reader, too, holds the folder alone at first, to put it back together.
    std::unique_ptr<FixedFolderLock> lock = FixedFolderLock::Take(folder, FolderUse::Write, why);
    const bool heldAlone = lock != nullptr;
    if (lock) {
        if (use == FolderUse::Write) {
            refusal = lock->WhyItCannotRecord(folder);
            if (!refusal.empty()) return false;
        }
        if (!PutBackTogether(folder, *lock, refusal)) {
            LetGoOfToldMoves(*lock);  // the refusal tells them
            return false;
        }
        if (use == FolderUse::Write) RemoveStagedFilesOfEndedRuns(folder);
        if (use == FolderUse::Read && !lock->ShareWithReaders()) {
            lock.reset();
            why = {LockRefusal::Kind::BeingWritten, FixedFolderLock::TextOf(folder), {}};
        }
    } else if (use == FolderUse::Read && why.kind == LockRefusal::Kind::BeingRead) {
        lock = FixedFolderLock::Take(folder, FolderUse::Read, why);  // the readers holding it put it together
    }
    // A folder a run left unfinished holds part of that run and part of an earlier one.
    const bool readWithoutAHold = !lock && use == FolderUse::Read && why.kind == LockRefusal::Kind::Failed;
    if (use == FolderUse::Read && (lock || readWithoutAHold)) {
        if (const std::optional<UnfinishedRun> unfinished =
                UnfinishedRunOf(lock ? lock->Text() : FixedFolderLock::TextOf(folder))) {
            refusal = UnfinishedRunRefusal(folder, *unfinished);
            // The refusal tells the moves this run found untold, so the next run does not tell them again.
            if (lock && heldAlone) LetGoOfToldMoves(*lock);
            return false;
        }
    }
    // A data root where this user can make no lock file (one it may only read) is read without a
    // hold.
    if (readWithoutAHold) return true;
    if (!lock) {
        refusal = RefusalText(folder, why);
        return false;
    }
    m_held.push_back({folder, use, std::move(lock), heldAlone});
    return true;
}

bool FixedFolderHold::PutBackTogether(const std::filesystem::path& folder, const FixedFolderLock& lock,
                                      std::string& refusal) {
    // Moves an earlier run made and did not live to tell. One whose folder is not there never
    // happened: the kill came before its rename.
    const std::vector<UntoldMove> untold = lock.UntoldMoves();
    std::vector<UntoldMove> made;
    for (const UntoldMove& move : untold) {
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(move.into, ec))) continue;
        made.push_back(move);
        AddLine(m_movedNote, "An earlier run ended before it told this: " + move.note);
    }
    if (made.size() != untold.size()) lock.WriteUntoldMoves(made);

    TakenOutSubjects taken;
    std::string error;
    const bool whole = FinishInterruptedTakeOut(folder, RecordedStudy(lock.Text()), taken, error, AnnounceIn(lock, folder));
    AddLine(m_movedNote, TakenOutNote(folder, taken));
    if (!taken.subjects.empty()) m_movedOut = true;
    if (!whole) refusal = error + "; nothing was written.";
    return whole;
}

bool FixedFolderHold::Clear(const HeldFolder& written, const std::string& study,
                            const std::vector<std::string>& subjectNames, std::string& refusal) {
    // The folder the run reads its subjects from is worked on in place: its study stays the one
    // written there. Read as well, it is refused while a run of another study left it unfinished.
    if (std::filesystem::path below; FolderWithin(m_run.chosenFolder, written.folder, below) && below.empty()) {
        const std::optional<UnfinishedRun> unfinished = UnfinishedRunOf(written.lock->Text());
        if (!unfinished || unfinished->study == study) return true;
        Refuse(UnfinishedRunRefusal(written.folder, *unfinished), refusal);
        return false;
    }
    const FixedFolderLock& lock = *written.lock;
    const std::string earlier = RecordedStudy(lock.Text());
    // A run left unfinished stays marked while its subjects stay here: until this run marks its own,
    // and after a failure.
    const std::optional<UnfinishedRun> unfinished = UnfinishedRunOf(lock.Text());
    if (earlier.empty() && !unfinished) m_earlierRuns.noEarlierRun.push_back(written.folder);
    // Names this run to a run refused meanwhile. A lock file that cannot be written could record
    // neither this study nor an unfinished mark: the run ends here, with nothing moved.
    if (const std::string unwritten = lock.Write(WithUnfinishedRun(StudyRecordText(earlier, study), unfinished));
        !unwritten.empty()) {
        Refuse(unwritten + "; nothing was moved or written.", refusal);
        return false;
    }
    TakenOutSubjects taken;
    std::string error;
    const TakeOutRequest request{written.folder, study, earlier, subjectNames, m_run.subjectFoldersMadeByThePerson};
    if (!TakeOutOtherStudies(request, taken, error, AnnounceIn(lock, written.folder))) {
        static_cast<void>(lock.Write(WithUnfinishedRun(StudyRecordText(earlier), unfinished)));
        Refuse(error + "; nothing was written.", refusal);
        return false;
    }
    AddLine(m_movedNote, TakenOutNote(written.folder, taken));
    if (!taken.subjects.empty()) m_movedOut = true;
    // Only now, with the earlier study out, is the folder this study's. An earlier study's
    // unfinished run left with its subjects (unless the person's own subject folders stay).
    const bool earlierRunStays = earlier == study || m_run.subjectFoldersMadeByThePerson;
    if (const std::string unwritten =
            lock.Write(WithUnfinishedRun(StudyRecordText(study), earlierRunStays ? unfinished : std::nullopt));
        !unwritten.empty()) {
        // The folder keeps the earlier study's record with this one as being written: the next run
        // of either study finds nothing of the other there.
        Refuse(unwritten + "; nothing was written.", refusal);
        return false;
    }
    EndHereWhenATestAsks(test_exit::kRecorded);
    return true;
}

void FixedFolderHold::Refuse(const std::string& why, std::string& refusal) const {
    refusal = why;
    AddLine(refusal, m_movedNote);
}
