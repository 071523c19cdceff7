/*
 * Turns a run's folder lists into held locks and cleared output folders, in two passes.
 * FoldersToHold settles which folders are needed and in what order; the first pass of Take locks
 * each one and repairs an interrupted take-out there. Only when every folder has been dealt with
 * does the second pass move an earlier study out and rewrite the record, so a folder in use stops
 * the run before that. Both passes index the same list, which m_locks must match entry for entry.
 * A refusal at any step returns null, and destroying the partly filled hold releases the locks
 * taken so far.
 */
#include "core/FixedFolderHold.h"

#include "core/FixedFolderLock.h"
#include "core/FixedFolderStudy.h"
#include "core/FixedFolderTakeOut.h"
#include "core/RunLeftovers.h"
#include "core/SubjectInputs.h"
#include "velmoran_common/data_root.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

const char* const kStartAgain = "; nothing was written. Start this run again when that one has ended.";

struct FolderToHold {
    std::filesystem::path folder;
    FolderUse use;
};

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for the
// negative values a plain char can hold.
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
        // emplace leaves an existing entry alone, so on a clash `first` is the earlier subject and
        // the message can name both. With outputs Sub01 and sub01, both keys are "sub01" and the
        // second insertion fails.
        const auto [first, isNew] = taken.emplace(Lowered(output), subject);
        if (!isNew)
            return first->second.filename().string() + " and " + subject.filename().string() +
                   " would both be written to the subject folder " + output +
                   "; nothing was written. Give each subject a folder name of its own.";
    }
    return {};
}

// Only the two refusals caused by another run get a text built here from the holder's record; a
// Failed one already carries its full message in `error`.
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

// The run's folders in the one order every run takes them in (that of their lock files).
std::vector<FolderToHold> FoldersToHold(const FixedFolderRun& run) {
    std::vector<FolderToHold> folders;
    for (const std::filesystem::path& written : run.writtenFolders) folders.push_back({written, FolderUse::Write});
    if (const std::filesystem::path read = FixedFolderOf(run.chosenFolder); !read.empty()) {
        const bool alsoWritten = std::any_of(folders.begin(), folders.end(), [&](const FolderToHold& held) {
            return AbsoluteFolder(held.folder) == AbsoluteFolder(read);
        });
        // One exclusive hold covers reading as well. A second entry would open the lock file
        // again, and flock treats that as a rival, so the run would refuse itself.
        if (!alsoWritten) folders.push_back({read, FolderUse::Read});
    }
    const auto lockFile = [](const FolderToHold& held) { return FixedFolderLock::LockFileOf(AbsoluteFolder(held.folder)); };
    std::sort(folders.begin(), folders.end(),
              [&](const FolderToHold& a, const FolderToHold& b) { return lockFile(a) < lockFile(b); });
    // Works only after the sort, which puts equal lock files side by side. It drops a written
    // folder listed twice, again so that the run does not meet its own lock.
    folders.erase(std::unique(folders.begin(), folders.end(),
                              [&](const FolderToHold& a, const FolderToHold& b) { return lockFile(a) == lockFile(b); }),
                  folders.end());
    return folders;
}

// The newline goes between lines, never after the last: "a" then "b" gives "a\nb", and an empty
// line adds nothing.
void AddLine(std::string& text, const std::string& line) {
    if (!line.empty()) text += (text.empty() ? "" : "\n") + line;
}

}  // namespace

// With the data root /data, /data/NewData/Sub01 gives /data/NewData and /data/FunTransf4/A/Sub01
// gives /data/FunTransf4/A. The root itself, a folder outside it and /data/FunTransf4 alone give
// an empty path.
std::filesystem::path FixedFolderOf(const std::filesystem::path& folder) {
    const std::filesystem::path root = AbsoluteFolder(DataRoot());
    std::filesystem::path below;
    if (!FolderWithin(AbsoluteFolder(folder), root, below) || below.empty()) return {};
    auto part = below.begin();
    const std::string first = part->string();
    for (const char* fixed : {"DetrendCoved", "DetrendCoved4D", "3DTO4D", "FunNetwork", "ConstructionZQV", "NewData"})
        if (first == fixed) return root / first;
    if (first == "FunTransf4" && ++part != below.end()) return root / first / *part;
    return {};
}

std::unique_ptr<FixedFolderHold> FixedFolderHold::Take(const FixedFolderRun& run, std::string& refusal,
                                                       std::string& movedNote) {
    movedNote.clear();
    if (!run.writtenFolders.empty()) {
        refusal = SharedOutputName(run.subjectFolders);
        if (!refusal.empty()) return nullptr;
    }
    std::unique_ptr<FixedFolderHold> hold(new FixedFolderHold());
    const std::vector<FolderToHold> folders = FoldersToHold(run);
    for (const FolderToHold& wanted : folders) {
        // A reader, too, holds the folder alone at first, to put back a take-out a kill interrupted.
        LockRefusal why;
        std::unique_ptr<FixedFolderLock> lock = FixedFolderLock::Take(wanted.folder, FolderUse::Write, why);
        if (!lock && wanted.use == FolderUse::Read && why.kind == LockRefusal::Kind::BeingRead)
            lock = FixedFolderLock::Take(wanted.folder, FolderUse::Read, why);  // other readers did that
        else if (lock) {
            TakenOutSubjects taken;
            std::string error;
            const bool whole = FinishInterruptedTakeOut(wanted.folder, RecordedStudy(lock->Text()), taken, error);
            // Added before the result is checked, so moves made ahead of a failure are still told.
            AddLine(movedNote, TakenOutNote(wanted.folder, taken));
            if (!whole) {
                refusal = error + "; nothing was written.";
                return nullptr;
            }
            if (wanted.use == FolderUse::Write) RemoveStagedFilesOfEndedRuns(wanted.folder);
            // Changing a flock from exclusive to shared is not atomic: another run can take the
            // folder in between. The hold is then gone, so the refusal is rebuilt from the lock
            // file's present text.
            if (wanted.use == FolderUse::Read && !lock->ShareWithReaders()) {
                lock.reset();
                why = {LockRefusal::Kind::BeingWritten, FixedFolderLock::TextOf(wanted.folder), {}};
            }
        }
        if (!lock && wanted.use == FolderUse::Read && why.kind == LockRefusal::Kind::Failed) {
            // A data root where this user can make no lock file (one it may only read) is read as
            // it always was, without a hold.
            hold->m_locks.push_back(nullptr);
            // The null entry keeps m_locks in step with `folders`. Only a Read folder gets one,
            // and the second pass skips those before it uses the lock.
            continue;
        }
        if (!lock) {
            refusal = RefusalText(wanted.folder, why);
            return nullptr;
        }
        hold->m_locks.push_back(std::move(lock));
    }

    std::vector<std::string> subjectNames;
    for (const std::filesystem::path& subject : run.subjectFolders) {
        subjectNames.push_back(subject.filename().string());
        subjectNames.push_back(SubjectOutputName(subject));
    }
    // TextOf needs no hold, so this also works where the chosen folder was left without a lock. It
    // gives an empty text when there is no lock file.
    const std::string study = StudyOfRun(run.chosenFolder, RecordedStudy(FixedFolderLock::TextOf(run.chosenFolder)));
    for (size_t i = 0; i < folders.size(); ++i) {
        if (folders[i].use != FolderUse::Write) continue;
        const FixedFolderLock& lock = *hold->m_locks[i];
        std::filesystem::path below;
        // A run that reads the folder it writes (or a folder within it) works on it in place: its
        // study stays the one written there.
        if (FolderWithin(AbsoluteFolder(run.chosenFolder), AbsoluteFolder(folders[i].folder), below)) continue;
        // Must be read before the next line replaces the record; it is also what is put back if
        // the take-out fails.
        const std::string earlier = RecordedStudy(lock.Text());
        lock.Write(StudyRecordText(earlier, study));  // names this run to a run refused meanwhile
        TakenOutSubjects taken;
        std::string error;
        const TakeOutRequest request{folders[i].folder, study, earlier, subjectNames, run.subjectFoldersMadeByThePerson};
        const bool cleared = TakeOutOtherStudies(request, taken, error);
        AddLine(movedNote, TakenOutNote(folders[i].folder, taken));
        if (!cleared) {
            // Drops this run's study from the record again, since the earlier one may still be in
            // the folder.
            lock.Write(StudyRecordText(earlier));
            refusal = error + "; nothing was written.";
            return nullptr;
        }
        // Only now, with the earlier study out, is the folder this study's.
        lock.Write(StudyRecordText(study));
        EndHereWhenATestAsks("recorded");
    }
    hold->m_movedNote = movedNote;
    return hold;
}

// Defined here because the header only declares FixedFolderLock, and destroying the unique_ptrs
// needs the complete type.
FixedFolderHold::~FixedFolderHold() = default;
