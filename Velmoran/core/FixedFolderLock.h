#pragma once
// The lock of one fixed folder of the data root ("DetrendCoved", "DetrendCoved4D", ...): an
// advisory lock (flock) on the file ".<folder name>.lock" beside the folder. A run that writes the
// folder holds it exclusively; runs that only read it share it. Taking never waits: a lock held
// the other way is refused at once, so runs that take several folders cannot deadlock. The lock
// goes with the process: a run that is killed leaves no hold behind.
//
// The lock file's text is kept for the study record (core/FixedFolderStudy.h), followed by a line
// for each move of an earlier study that no run has told yet (written before the move, taken away
// once the run that made or found it has its note, so a move a kill cut off from its closing message
// is told by the next run that holds the folder). This class only reads and writes that text, and
// writes it so that a kill part-way leaves its first line whole.
//
// The lock file is the data root's own: a regular file of one name, never followed through a link
// nor written through one. Anything else under its name (a link, perhaps to a person's file; a
// named pipe; a file another name shares, as in a data root copied with hard links) keeps no record:
// it is read as a folder whose study is not recorded, and a run that takes the folder puts a lock
// file of its own in its place, or is refused, naming it, where it cannot.
//
// On a data root several users share, the lock file is made writable to every user who may write
// the folder (the classes and the group the folder gives write permission), whatever the umask of
// its maker. A lock file this user may not write (made before that, or under other rules) still
// gives the hold, and where the data root lets this user replace it, a run holding it exclusively
// puts a lock file of its own in its place: a user who may write the folder may run the batch.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class FolderUse { Read, Write };

// A move of an earlier study out of the folder that no run has told yet: where it went, and the note
// that tells it (core/FixedFolderTakeOut.h).
struct UntoldMove {
    std::filesystem::path into;
    std::string note;
};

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

    // The lock file's record: its text without the untold moves.
    std::string Text() const;
    // Replaces the record; the untold moves stay (a lock file this user could neither write nor
    // replace keeps its own text). The new text goes over the old from the start before the file is
    // cut to its length, so a kill in between leaves the new first line.
    void Write(const std::string& record) const;
    // The moves the lock file names as untold, and their replacement (the record stays).
    std::vector<UntoldMove> UntoldMoves() const;
    void WriteUntoldMoves(const std::vector<UntoldMove>& moves) const;
    // Changes the untold moves in one step (the record stays). Each reading and writing of the text
    // is one step, so threads sharing the lock may change it side by side.
    void ChangeUntoldMoves(const std::function<void(std::vector<UntoldMove>&)>& change) const;
    // An exclusive hold becomes a shared one. False when another run took the folder in between
    // (the hold is then gone).
    bool ShareWithReaders();

private:
    FixedFolderLock(int descriptor, bool writable) : m_descriptor(descriptor), m_writable(writable) {}
    void WriteWhole(const std::string& text) const;
    int m_descriptor;
    bool m_writable;  // false for a lock file this user could neither write nor replace
    mutable std::mutex m_text;
};
