#include "core/fixedfolders/FixedFolderLock.h"

#include "core/fixedfolders/LockFileText.h"
#include "core/fixedfolders/WritePermissionRequest.h"
#include "velmoran_common/staged_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string TextOfDescriptor(int descriptor) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    off_t at = 0;
    while (text.size() < 65536 && (got = ::pread(descriptor, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
        at += got;
    }
    return text;
}

bool TakeWithoutWaiting(int descriptor, int how = LOCK_EX) {
    int locked = 0;
    do locked = ::flock(descriptor, how | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    return locked == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Why what the lock file's name gives is no lock file of the data root's own; empty when it is one,
// a regular file of one name. A link may lead to a person's own file, a pipe keeps nothing, and a
// file of two names (a data root copied with hard links) is another root's record as well: none
// is ever read as a record or written through.
std::string NotItsOwn(const struct stat& status) {
    if (S_ISLNK(status.st_mode)) return "a symbolic link";
    if (S_ISDIR(status.st_mode)) return "a folder";
    if (S_ISFIFO(status.st_mode)) return "a named pipe";
    if (S_ISSOCK(status.st_mode)) return "a socket";
    if (!S_ISREG(status.st_mode)) return "a device";
    if (status.st_nlink != 1) return "a file of " + std::to_string(status.st_nlink) + " names (hard links)";
    return {};
}

// Why a run that writes `folder` cannot record its study in `lockFile`, another user's
// that this user may neither write nor replace, and what to do. Where this user may not write the
// folder either, the request names it too: a writable lock file alone would not let the run write.
std::string CannotRecordText(const std::filesystem::path& folder, const std::filesystem::path& lockFile) {
    struct stat folderStatus {};
    const bool folderThere = ::stat(folder.c_str(), &folderStatus) == 0;
    const bool folderToo = folderThere && ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0;
    // The classes the program itself would let write it: those the folder lets write (see
    // ShareWithFolderWriters); for a folder this user may not write, those the data root lets write.
    struct stat shared {};
    const bool others = folderThere && !folderToo
                            ? (folderStatus.st_mode & S_IWOTH) != 0
                            : ::stat(lockFile.parent_path().c_str(), &shared) == 0 && (shared.st_mode & S_IWOTH) != 0;
    const std::string owner = OwnerName(lockFile);
    std::string ask = AskToLetYouWrite({lockFile}, others);
    ask[0] = 'A';  // it opens a sentence
    if (folderToo)
        ask = "You may not write " + folder.string() + " either: " + AskToLetYouWrite({lockFile, folder}, others);
    return folder.string() + " cannot record the study this run writes: its lock file " + lockFile.string() +
           " belongs to " + owner + ", who alone may write it, and " + lockFile.parent_path().string() +
           " does not let you put one of your own in its place; nothing was written. " + ask +
           ", then start this run again.";
}

// Whether this user may put a file in place of the lock file (`status`): it may write the folder the
// lock file lies in, and where that folder has the sticky bit (as a data root a lab shares), it owns
// the lock file or the folder.
bool MayReplace(const std::filesystem::path& lockFile, const struct stat& status) {
    const std::filesystem::path parent = lockFile.parent_path();
    struct stat folder {};
    if (::stat(parent.c_str(), &folder) != 0 || ::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    const uid_t user = ::geteuid();
    return (folder.st_mode & S_ISVTX) == 0 || status.st_uid == user || folder.st_uid == user;
}

// The lock file opened neither through a link nor waiting for a pipe's other end; -1 with errno.
int OpenLockFile(const std::filesystem::path& lockFile, int flags) {
    return ::open(lockFile.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
}

// Whether `descriptor` is still the file the lock file's name gives: a run that could not write an
// earlier lock file puts a new one in its place, and a hold on the replaced file holds nothing.
bool StillTheLockFile(int descriptor, const std::filesystem::path& lockFile) {
    struct stat held {}, named {};
    return ::fstat(descriptor, &held) == 0 && ::lstat(lockFile.c_str(), &named) == 0 && SameFile(held, named);
}

// Why a run could not take the lock file `descriptor` another run holds (`how`: exclusive, or shared).
void RefuseHeld(int descriptor, int how, const std::string& cannotHold, LockRefusal& refusal) {
    const int why = errno;
    if (why != EWOULDBLOCK) {
        refusal.kind = LockRefusal::Kind::Failed;
        refusal.error = cannotHold + std::strerror(why);
        return;
    }
    // Held exclusively, or (for a writer) shared by readers: a shared hold of our own tells which.
    refusal.kind = how == LOCK_EX && TakeWithoutWaiting(descriptor, LOCK_SH) ? LockRefusal::Kind::BeingRead
                                                                             : LockRefusal::Kind::BeingWritten;
    refusal.lockFileText = RecordOf(TextOfDescriptor(descriptor));
}

// Lets every user who may write the output folder write its lock file as well, whatever the
// creator's umask: read and write for the classes (owner, group, others) the folder gives write
// permission, in the folder's group. Only the lock file's owner may do so; for others it stays.
void ShareWithFolderWriters(int descriptor, const std::filesystem::path& outputFolder,
                            const std::filesystem::path& lockFile) {
    struct stat file {}, folder {};
    if (::fstat(descriptor, &file) != 0 || file.st_uid != ::geteuid()) return;
    if (::stat(outputFolder.c_str(), &folder) != 0 && ::stat(lockFile.parent_path().c_str(), &folder) != 0) return;
    mode_t mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    if ((folder.st_mode & S_IWGRP) != 0) mode |= S_IWGRP;
    if ((folder.st_mode & S_IWOTH) != 0) mode |= S_IWOTH;
    if (file.st_gid != folder.st_gid && ::fchown(descriptor, static_cast<uid_t>(-1), folder.st_gid) != 0) {
        // Not a member of the folder's group: those of its members this file's group leaves out
        // still hold the folder, through a descriptor that only reads (see Take).
    }
    if ((file.st_mode & 0777) != mode) ::fchmod(descriptor, mode);
}

struct Replacement {
    int descriptor = -1;   // the new lock file, held alone; -1 when none took the name
    bool changed = false;  // the name gave another file meanwhile: look again
    int error = 0;         // else why none took it
};

// A lock file of this user's, holding `text`, in place of `replaced` (what the lock file's name gave):
// made beside it, held before it takes the name, so no run ever finds it free. Replacements in one
// folder are made one at a time, under a hold on the folder, each only while the name still gives
// the file it replaces: a run never puts its file over one another run has just put there.
Replacement ReplaceLockFile(const std::filesystem::path& lockFile, const struct stat& replaced, const std::string& text) {
    Replacement result;
    const int folder = ::open(lockFile.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int held = folder < 0 ? -1 : 0;
    while (folder >= 0 && (held = ::flock(folder, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat named {};
    if (held != 0) {
        result.error = errno;
    } else if (::lstat(lockFile.c_str(), &named) != 0 || !SameFile(named, replaced)) {
        result.changed = true;
    } else {
        const std::filesystem::path made =
            lockFile.parent_path() / StagedNameOfProcess(lockFile.filename().string(), static_cast<long>(::getpid()));
        const int descriptor = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            result.error = errno;
        } else if (!TakeWithoutWaiting(descriptor) ||
                   (!text.empty() && ::write(descriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ||
                   ::rename(made.c_str(), lockFile.c_str()) != 0) {
            result.error = errno;
            ::unlink(made.c_str());
            ::close(descriptor);
        } else {
            result.descriptor = descriptor;
        }
    }
    if (folder >= 0) ::close(folder);
    return result;
}

// What the lock file's name gives in place of a lock file of the data root's own (`named`) keeps no
// record: a lock file of this run's, held alone, takes its place, once no run holds a file of two
// names there (a run that held it before the data root was copied). The new file's descriptor; -1
// with `changed` when the name gave another file meanwhile, or with `refusal` when none could take it.
int ReplaceNotItsOwn(const std::filesystem::path& lockFile, const struct stat& named, const std::string& cannotHold,
                     bool& changed, LockRefusal& refusal) {
    int old = -1;
    if (S_ISREG(named.st_mode)) {
        struct stat opened {};
        old = OpenLockFile(lockFile, O_RDONLY);
        if (old >= 0 && (::fstat(old, &opened) != 0 || !SameFile(opened, named))) {
            ::close(old);
            changed = true;
            return -1;
        }
        if (old >= 0 && !TakeWithoutWaiting(old)) {
            RefuseHeld(old, LOCK_EX, cannotHold, refusal);
            ::close(old);
            return -1;
        }
    }
    const Replacement replacement = ReplaceLockFile(lockFile, named, {});
    if (old >= 0) ::close(old);
    changed = replacement.changed;
    if (replacement.descriptor < 0 && !changed) {
        refusal.kind = LockRefusal::Kind::Failed;
        refusal.error = cannotHold + lockFile.string() + " is " + NotItsOwn(named) +
                        ", not a lock file of its own, and could not be replaced: " + std::strerror(replacement.error);
    }
    return replacement.descriptor;
}

}  // namespace

std::filesystem::path FixedFolderLock::LockFileOf(const std::filesystem::path& folder) {
    std::filesystem::path normal = folder.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    std::string name = ".";
    name += normal.filename().string();
    name += ".lock";
    return normal.parent_path() / name;
}

std::string FixedFolderLock::TextOf(const std::filesystem::path& folder) {
    const int descriptor = OpenLockFile(LockFileOf(folder), O_RDONLY);
    if (descriptor < 0) return {};
    struct stat status {};
    const bool own = ::fstat(descriptor, &status) == 0 && NotItsOwn(status).empty();
    const std::string text = own ? TextOfDescriptor(descriptor) : std::string();
    ::close(descriptor);
    return RecordOf(text);
}

std::string FixedFolderLock::WhyARunCouldNotRecord(const std::filesystem::path& folder) {
    const std::filesystem::path lockFile = LockFileOf(folder);
    struct stat named {};
    // None yet, or none of its own: a run makes one, or is refused naming what is there.
    if (::lstat(lockFile.c_str(), &named) != 0 || !NotItsOwn(named).empty()) return {};
    const int descriptor = OpenLockFile(lockFile, O_RDWR);
    if (descriptor >= 0) {
        ::close(descriptor);
        return {};
    }
    if (errno != EACCES || MayReplace(lockFile, named)) return {};
    return CannotRecordText(folder, lockFile);
}

std::unique_ptr<FixedFolderLock> FixedFolderLock::Take(const std::filesystem::path& folder, FolderUse use,
                                                       LockRefusal& refusal) {
    refusal = {};
    const std::filesystem::path lockFile = LockFileOf(folder);
    const std::string cannotHold = "could not hold " + folder.string() + " for this run: ";
    const int how = use == FolderUse::Write ? LOCK_EX : LOCK_SH;
    std::error_code ec;
    std::filesystem::create_directories(lockFile.parent_path(), ec);
    // A few tries: each one that loses its file to a replacement starts again on the new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat named {};
        if (::lstat(lockFile.c_str(), &named) == 0 && !NotItsOwn(named).empty()) {
            bool changed = false;
            const int replacement = ReplaceNotItsOwn(lockFile, named, cannotHold, changed, refusal);
            if (changed) continue;
            if (replacement < 0) return nullptr;
            if (how == LOCK_SH) {
                ::close(replacement);  // taken shared as any lock file
                continue;
            }
            ShareWithFolderWriters(replacement, folder, lockFile);
            return std::unique_ptr<FixedFolderLock>(new FixedFolderLock(replacement, true, lockFile));
        }
        int descriptor = OpenLockFile(lockFile, O_RDWR | O_CREAT);
        bool writable = descriptor >= 0;
        // Another user's lock file this user may not write still takes a hold: flock needs no write.
        if (descriptor < 0 && errno == EACCES) descriptor = OpenLockFile(lockFile, O_RDONLY);
        if (descriptor < 0 && (errno == ELOOP || errno == EISDIR || errno == ENXIO)) continue;  // put there meanwhile
        if (descriptor < 0) {
            refusal.kind = LockRefusal::Kind::Failed;
            refusal.error = cannotHold + lockFile.string() + ": " + std::strerror(errno);
            return nullptr;
        }
        struct stat opened {};
        if (::fstat(descriptor, &opened) != 0 || !NotItsOwn(opened).empty()) {
            ::close(descriptor);
            continue;
        }
        if (!TakeWithoutWaiting(descriptor, how)) {
            RefuseHeld(descriptor, how, cannotHold, refusal);
            ::close(descriptor);
            return nullptr;
        }
        if (!StillTheLockFile(descriptor, lockFile)) {
            ::close(descriptor);
            continue;
        }
        if (!writable && how == LOCK_EX) {
            // Holding the old file, a new one of this user's takes its name, with its text; then
            // the old one goes. Only an exclusive holder may: readers sharing the old file would hold nothing.
            const Replacement replacement = ReplaceLockFile(lockFile, opened, TextOfDescriptor(descriptor));
            if (replacement.descriptor >= 0) {
                ::close(descriptor);
                descriptor = replacement.descriptor;
                writable = true;
            }
        }
        ShareWithFolderWriters(descriptor, folder, lockFile);
        return std::unique_ptr<FixedFolderLock>(new FixedFolderLock(descriptor, writable, lockFile));
    }
    refusal.kind = LockRefusal::Kind::Failed;
    refusal.error = cannotHold + lockFile.string() + " keeps being replaced";
    return nullptr;
}

std::string FixedFolderLock::Text() const {
    const std::lock_guard<std::mutex> one(m_text);
    return RecordOf(TextOfDescriptor(m_descriptor));
}

std::string FixedFolderLock::Write(const std::string& record) const {
    const std::lock_guard<std::mutex> one(m_text);
    return WriteWhole(WithUntoldMoves(record, UntoldMovesOf(TextOfDescriptor(m_descriptor))));
}

std::vector<UntoldMove> FixedFolderLock::UntoldMoves() const {
    const std::lock_guard<std::mutex> one(m_text);
    return UntoldMovesOf(TextOfDescriptor(m_descriptor));
}

std::string FixedFolderLock::WriteUntoldMoves(const std::vector<UntoldMove>& moves) const {
    return ChangeUntoldMoves([&](std::vector<UntoldMove>& untold) { untold = moves; });
}

std::string FixedFolderLock::ChangeUntoldMoves(const std::function<void(std::vector<UntoldMove>&)>& change) const {
    const std::lock_guard<std::mutex> one(m_text);
    const std::string text = TextOfDescriptor(m_descriptor);
    std::vector<UntoldMove> moves = UntoldMovesOf(text);
    change(moves);
    return WriteWhole(WithUntoldMoves(RecordOf(text), moves));
}

std::string FixedFolderLock::WriteWhole(const std::string& text) const {
    // A hold on a lock file this user could neither write nor replace (a reader's, on a shared data
    // root) changes nothing: its text stays the writer's. A writer never holds such a one.
    if (!m_writable) return {};
    const std::string cannot = "could not write the lock file " + m_lockFile.string() + ": ";
    // The room for the whole text is taken before its first byte is written, so a full disk (or a file
    // size limit) leaves the earlier text whole, never the start of the new one over the rest of it: a
    // record cut short could lose a run's unfinished mark.
    const off_t length = static_cast<off_t>(text.size());
    if (const int room = text.empty() ? 0 : ::posix_fallocate(m_descriptor, 0, length); room != 0)
        return cannot + SystemErrorText(room);
    for (size_t written = 0; written < text.size();) {
        const ssize_t wrote =
            ::pwrite(m_descriptor, text.data() + written, text.size() - written, static_cast<off_t>(written));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return cannot + SystemErrorText(wrote < 0 ? errno : EIO);
        written += static_cast<size_t>(wrote);
    }
    if (::ftruncate(m_descriptor, length) != 0) return cannot + SystemErrorText(errno);
    return {};
}

std::string FixedFolderLock::WhyItCannotRecord(const std::filesystem::path& folder) const {
    if (m_writable) return {};
    return CannotRecordText(folder, LockFileOf(folder));
}

bool FixedFolderLock::ShareWithReaders() { return TakeWithoutWaiting(m_descriptor, LOCK_SH); }

FixedFolderLock::~FixedFolderLock() {
    // The text stays: the next holder reads it.
    ::flock(m_descriptor, LOCK_UN);
    ::close(m_descriptor);
}
