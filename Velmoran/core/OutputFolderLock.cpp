#include "core/OutputFolderLock.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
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

}  // namespace

std::filesystem::path OutputFolderLock::LockFileOf(const std::filesystem::path& outputFolder) {
    std::filesystem::path folder = outputFolder.lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    return folder.parent_path() / ("." + folder.filename().string() + ".lock");
}

std::unique_ptr<OutputFolderLock> OutputFolderLock::Take(const std::filesystem::path& outputFolder,
                                                         const std::filesystem::path& runFolder,
                                                         std::string& refusal) {
    const std::filesystem::path lockFile = LockFileOf(outputFolder);
    std::error_code ec;
    std::filesystem::create_directories(lockFile.parent_path(), ec);
    const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        refusal = "could not hold " + outputFolder.string() + " for this run: " + lockFile.string() + ": " +
                  std::strerror(errno);
        return nullptr;
    }
    int locked = 0;
    do locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int why = errno;
        const std::string holder = why == EWOULDBLOCK ? HolderFolder(descriptor) : std::string();
        ::close(descriptor);
        if (why != EWOULDBLOCK) {
            refusal = "could not hold " + outputFolder.string() + " for this run: " + std::strerror(why);
            return nullptr;
        }
        refusal = outputFolder.string() + " is being written by another run" +
                  (holder.empty() ? std::string() : " on " + holder) +
                  "; nothing was written. Start this run again when that one has ended.";
        return nullptr;
    }
    // Recorded for a run refused meanwhile; a failure here only leaves that run without the name.
    const std::string record = runFolder.string() + "\n";
    if (::ftruncate(descriptor, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(descriptor, record.data(), record.size(), 0);
    }
    return std::unique_ptr<OutputFolderLock>(new OutputFolderLock(descriptor));
}

OutputFolderLock::~OutputFolderLock() {
    // The record stays: it is only read while the lock is held, and the next holder rewrites it.
    ::flock(m_descriptor, LOCK_UN);
    ::close(m_descriptor);
}
