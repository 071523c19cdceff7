#pragma once
// The lock of one fixed folder of the data root ("DetrendCoved", "DetrendCoved4D", ...): an
// advisory lock (flock) on the file ".<folder name>.lock" beside the folder. A run that writes the
// folder holds it exclusively; runs that only read it share it. Taking never waits: a lock held
// the other way is refused at once, so runs that take several folders cannot deadlock. The lock
// goes with the process: a run that is killed leaves no hold behind.
//
// The lock file's text (core/fixedfolders/LockFileText.h) is the folder's record, followed by a line for each move
// of an earlier study that no run has told yet (written before the move, taken away once the run that
// made or found it has its note, so a move a kill cut off from its closing message is told by the
// next run that holds the folder). This class reads and writes that text whole, so that a kill
// part-way leaves its first line whole.
//
// The lock file is the data root's own: a regular file of one name, never followed through a link
// nor written through one. Anything else under its name (a link, perhaps to a person's file; a
// named pipe; a file another name shares, as in a data root copied with hard links) keeps no record:
// it is read as a folder whose study is not recorded, and a run that takes the folder puts a lock
// file of its own in its place, or is refused, naming it, where it cannot.
//
// On a data root several users share, the lock file is made writable to every user who may write
// the folder (the classes and the group the folder gives write permission), whatever the umask of
// its maker. A lock file this user may not write (one made under other rules) still
// gives the hold, and where the data root lets this user replace it, a run holding it exclusively
// puts a lock file of its own in its place: a user who may write the folder may run the batch. Where
// it does not (another user's lock file on a data root where only a file's owner may replace it, as
// in a folder with the sticky bit), the hold records nothing, and a run that writes the folder is
// refused (WhyItCannotRecord): the folder would hold its study under the earlier study's record, for
// the next run of that one to write over.

#include "core/fixedfolders/LockFileText.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

enum class FolderUse { Read, Write };

// Why a folder could not be locked.
struct LockRefusal {
    enum class Kind { None, BeingWritten, BeingRead, Failed };
    Kind kind = Kind::None;
    std::string lockFileText;  // the holder's record (its untold moves aside), for BeingWritten and BeingRead
    std::string error;         // for Failed: "could not hold <folder> for this run: <why>"
};

class FixedFolderLock {
public:
    // Locks `folder` for `use`: shared for reading, exclusive for writing. Null, with why in
    // `refusal`, when another run holds it the other way (or exclusively), or the lock file
    // cannot be made.
    static std::unique_ptr<FixedFolderLock> Take(const std::filesystem::path& folder, FolderUse use,
                                                 LockRefusal& refusal);
    ~FixedFolderLock();  // releases the folder
    FixedFolderLock(const FixedFolderLock&) = delete;
    FixedFolderLock& operator=(const FixedFolderLock&) = delete;

    // The lock file of a folder.
    static std::filesystem::path LockFileOf(const std::filesystem::path& folder);
    // The lock file's record read without holding it (empty when there is none).
    static std::string TextOf(const std::filesystem::path& folder);
    // Why a run that writes `folder` could not record its study there, looked at without holding it,
    // so that such a run is refused before it holds anything: its lock file is one this user may
    // neither write nor replace. Names the lock file, its owner and what to do; empty when it could.
    static std::string WhyARunCouldNotRecord(const std::filesystem::path& folder);

    // The lock file's record: its text without the untold moves.
    std::string Text() const;
    // Replaces the record; the untold moves stay (a lock file this user could neither write nor
    // replace keeps its own text). The room for the new text is taken first, and the text then goes
    // over the old from the start before the file is cut to its length: a full disk leaves the old
    // text whole, and a kill in between leaves the new first line. Empty when written; otherwise
    // "could not write the lock file <file>: <why>", and the old text stands.
    std::string Write(const std::string& record) const;
    // The moves the lock file names as untold, and their replacement (the record stays); the
    // replacement says why it could not be written, as Write does.
    std::vector<UntoldMove> UntoldMoves() const;
    std::string WriteUntoldMoves(const std::vector<UntoldMove>& moves) const;
    // Changes the untold moves in one step (the record stays). Each reading and writing of the text
    // is one step, so threads sharing the lock may change it side by side.
    std::string ChangeUntoldMoves(const std::function<void(std::vector<UntoldMove>&)>& change) const;
    // Why this hold of `folder` cannot change the lock file's text, as WhyARunCouldNotRecord says it;
    // empty when it can.
    std::string WhyItCannotRecord(const std::filesystem::path& folder) const;
    // An exclusive hold becomes a shared one. False when another run took the folder in between
    // (the hold is then gone).
    bool ShareWithReaders();

private:
    FixedFolderLock(int descriptor, bool writable, std::filesystem::path lockFile)
        : m_descriptor(descriptor), m_writable(writable), m_lockFile(std::move(lockFile)) {}
    std::string WriteWhole(const std::string& text) const;
    int m_descriptor;
    bool m_writable;  // false for a lock file this user could neither write nor replace
    std::filesystem::path m_lockFile;
    mutable std::mutex m_text;
};
