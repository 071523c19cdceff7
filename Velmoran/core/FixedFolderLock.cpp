#include "core/FixedFolderLock.h"

#include "core/OneLineText.h"
#include "velmoran_common/staged_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An untold move's line: the mark, where the move went, a tab, its note, each on one line
// (core/OneLineText.h). No record line begins so: a study is spelled as an absolute path
// (core/FixedFolderStudy.h).
const std::string kUntoldMark = "untold move: ";

struct LockFileText {
    std::string record;  // the record's lines as they stand
    std::vector<UntoldMove> untold;
};

LockFileText Parsed(const std::string& text) {
    LockFileText parsed;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, (end == std::string::npos ? text.size() : end) - start);
        if (line.compare(0, kUntoldMark.size(), kUntoldMark) != 0) {
            parsed.record += text.substr(start, next - start);
        } else if (const size_t tab = line.find('\t', kUntoldMark.size()); tab != std::string::npos) {
            parsed.untold.push_back({FromOneLine(line.substr(kUntoldMark.size(), tab - kUntoldMark.size())),
                                     FromOneLine(line.substr(tab + 1))});
        }
        start = next;
    }
    return parsed;
}

std::string Joined(const std::string& record, const std::vector<UntoldMove>& untold) {
    std::string text = record;
    if (!text.empty() && text.back() != '\n' && !untold.empty()) text += '\n';
    for (const UntoldMove& move : untold)
        text += kUntoldMark + OnOneLine(move.into.string()) + '\t' + OnOneLine(move.note) + '\n';
    return text;
}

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

// Whether `descriptor` is still the file the lock file's name gives: a run that could not write an
// earlier lock file puts a new one in its place, and a hold on the replaced file holds nothing.
bool StillTheLockFile(int descriptor, const std::filesystem::path& lockFile) {
    struct stat held {}, named {};
    return ::fstat(descriptor, &held) == 0 && ::stat(lockFile.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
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

// A lock file of this user's in place of one it may not write (made by another user under a
// narrow umask): made beside it, held before it takes the name, so no run ever finds it free.
// It takes the old file's text along. -1 when the lock file's folder does not let this user replace it.
int ReplaceLockFile(const std::filesystem::path& lockFile, int oldDescriptor) {
    const std::filesystem::path made =
        lockFile.parent_path() / StagedNameOfProcess(lockFile.filename().string(), static_cast<long>(::getpid()));
    const int descriptor = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) return -1;
    const std::string text = TextOfDescriptor(oldDescriptor);
    if (!TakeWithoutWaiting(descriptor) ||
        (!text.empty() && ::write(descriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ||
        ::rename(made.c_str(), lockFile.c_str()) != 0) {
        ::unlink(made.c_str());
        ::close(descriptor);
        return -1;
    }
    return descriptor;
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
    const int descriptor = ::open(LockFileOf(folder).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return {};
    const std::string text = TextOfDescriptor(descriptor);
    ::close(descriptor);
    return Parsed(text).record;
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
        int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        bool writable = descriptor >= 0;
        // Another user's lock file this user may not write still takes a hold: flock needs no write.
        if (descriptor < 0 && errno == EACCES) descriptor = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            refusal.kind = LockRefusal::Kind::Failed;
            refusal.error = cannotHold + lockFile.string() + ": " + std::strerror(errno);
            return nullptr;
        }
        if (!TakeWithoutWaiting(descriptor, how)) {
            const int why = errno;
            if (why != EWOULDBLOCK) {
                ::close(descriptor);
                refusal.kind = LockRefusal::Kind::Failed;
                refusal.error = cannotHold + std::strerror(why);
                return nullptr;
            }
            // Held exclusively, or (for a writer) shared by readers: a shared hold of our own tells which.
            refusal.kind = how == LOCK_EX && TakeWithoutWaiting(descriptor, LOCK_SH) ? LockRefusal::Kind::BeingRead
                                                                                     : LockRefusal::Kind::BeingWritten;
            refusal.lockFileText = Parsed(TextOfDescriptor(descriptor)).record;
            ::close(descriptor);
            return nullptr;
        }
        if (!StillTheLockFile(descriptor, lockFile)) {
            ::close(descriptor);
            continue;
        }
        if (!writable && how == LOCK_EX) {
            // Holding the old file, a new one of this user's takes its name; then the old one goes.
            // Only an exclusive holder may: readers sharing the old file would hold nothing.
            const int replacement = ReplaceLockFile(lockFile, descriptor);
            if (replacement >= 0) {
                ::close(descriptor);
                descriptor = replacement;
                writable = true;
            }
        }
        ShareWithFolderWriters(descriptor, folder, lockFile);
        return std::unique_ptr<FixedFolderLock>(new FixedFolderLock(descriptor, writable));
    }
    refusal.kind = LockRefusal::Kind::Failed;
    refusal.error = cannotHold + lockFile.string() + " keeps being replaced";
    return nullptr;
}

std::string FixedFolderLock::Text() const { return Parsed(TextOfDescriptor(m_descriptor)).record; }

void FixedFolderLock::Write(const std::string& record) const {
    WriteWhole(Joined(record, UntoldMoves()));
}

std::vector<UntoldMove> FixedFolderLock::UntoldMoves() const { return Parsed(TextOfDescriptor(m_descriptor)).untold; }

void FixedFolderLock::WriteUntoldMoves(const std::vector<UntoldMove>& moves) const { WriteWhole(Joined(Text(), moves)); }

void FixedFolderLock::WriteWhole(const std::string& text) const {
    // Read by a run refused meanwhile, and by the next holder; a failure here (a lock file this
    // user could neither write nor replace) leaves the earlier text.
    if (!m_writable) return;
    if (!text.empty() && ::pwrite(m_descriptor, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return;
    [[maybe_unused]] const int cut = ::ftruncate(m_descriptor, static_cast<off_t>(text.size()));
}

bool FixedFolderLock::ShareWithReaders() { return TakeWithoutWaiting(m_descriptor, LOCK_SH); }

FixedFolderLock::~FixedFolderLock() {
    // The text stays: the next holder reads it.
    ::flock(m_descriptor, LOCK_UN);
    ::close(m_descriptor);
}
