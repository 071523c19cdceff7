#include "core/OutputFolderLock.h"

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

// What the holder wrote into the lock file: the folder its run works on.
std::string HolderFolder(int descriptor) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    off_t at = 0;
    while (text.size() < 65536 && (got = ::pread(descriptor, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
        at += got;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    return text;
}

bool TakeWithoutWaiting(int descriptor) {
    int locked = 0;
    do locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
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
// -1 when the lock file's folder does not let this user replace it.
int ReplaceLockFile(const std::filesystem::path& lockFile) {
    const std::filesystem::path made =
        lockFile.parent_path() / StagedNameOfProcess(lockFile.filename().string(), static_cast<long>(::getpid()));
    const int descriptor = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) return -1;
    if (!TakeWithoutWaiting(descriptor) || ::rename(made.c_str(), lockFile.c_str()) != 0) {
        ::unlink(made.c_str());
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

}  // namespace

std::filesystem::path OutputFolderLock::LockFileOf(const std::filesystem::path& outputFolder) {
    std::filesystem::path folder = outputFolder.lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    return folder.parent_path() / ("." + folder.filename().string() + ".lock");
}

std::string OutputFolderLock::StudyWrittenInto(const std::filesystem::path& outputFolder) {
    const int descriptor = ::open(LockFileOf(outputFolder).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return {};
    const std::string study = HolderFolder(descriptor);
    ::close(descriptor);
    return study;
}

std::unique_ptr<OutputFolderLock> OutputFolderLock::Take(const std::filesystem::path& outputFolder,
                                                         const std::filesystem::path& runFolder,
                                                         std::string& refusal) {
    const std::filesystem::path lockFile = LockFileOf(outputFolder);
    const std::string cannotHold = "could not hold " + outputFolder.string() + " for this run: ";
    std::error_code ec;
    std::filesystem::create_directories(lockFile.parent_path(), ec);
    // A few tries: each one that loses its file to a replacement starts again on the new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        bool writable = descriptor >= 0;
        // Another user's lock file this user may not write still takes a hold: flock needs no write.
        if (descriptor < 0 && errno == EACCES) descriptor = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            refusal = cannotHold + lockFile.string() + ": " + std::strerror(errno);
            return nullptr;
        }
        if (!TakeWithoutWaiting(descriptor)) {
            const int why = errno;
            const std::string holder = why == EWOULDBLOCK ? HolderFolder(descriptor) : std::string();
            ::close(descriptor);
            if (why != EWOULDBLOCK) {
                refusal = cannotHold + std::strerror(why);
                return nullptr;
            }
            refusal = outputFolder.string() + " is being written by another run" +
                      (holder.empty() ? std::string() : " on " + holder) +
                      "; nothing was written. Start this run again when that one has ended.";
            return nullptr;
        }
        if (!StillTheLockFile(descriptor, lockFile)) {
            ::close(descriptor);
            continue;
        }
        const std::string earlierRun = HolderFolder(descriptor);
        if (!writable) {
            // Holding the old file, a new one of this user's takes its name; then the old one goes.
            const int replacement = ReplaceLockFile(lockFile);
            if (replacement >= 0) {
                ::close(descriptor);
                descriptor = replacement;
                writable = true;
            }
        }
        ShareWithFolderWriters(descriptor, outputFolder, lockFile);
        std::unique_ptr<OutputFolderLock> held(new OutputFolderLock(descriptor, writable, earlierRun));
        held->Record(runFolder);
        return held;
    }
    refusal = cannotHold + lockFile.string() + " keeps being replaced";
    return nullptr;
}

void OutputFolderLock::Record(const std::filesystem::path& runFolder) const {
    // Read by a run refused meanwhile, and by the next holder as the study written before; a
    // failure here (a lock file this user could neither write nor replace) leaves the earlier record.
    const std::string record = runFolder.empty() ? std::string() : runFolder.string() + "\n";
    if (m_writable && ::ftruncate(m_descriptor, 0) == 0 && !record.empty()) {
        [[maybe_unused]] const ssize_t written = ::pwrite(m_descriptor, record.data(), record.size(), 0);
    }
}

OutputFolderLock::~OutputFolderLock() {
    // The record stays: it is only read while the lock is held, and the next holder rewrites it.
    ::flock(m_descriptor, LOCK_UN);
    ::close(m_descriptor);
}
