#include "velmoran_common/regular_file.h"

#include "velmoran_common/folder_listing.h"

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why `path` could not be opened: a path that is there but is no regular file (a socket refuses
// open itself) is no file; otherwise the system's reason, with a broken link's target.
std::string OpenFailure(const std::filesystem::path& path, int openError) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return kNotAFileReason;
    std::string reason = UnreadableReason(path);
    return reason.empty() ? std::strerror(openError) : reason;
}

}  // namespace

int OpenRegularFileForReading(const std::filesystem::path& path, std::string& reason) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        reason = OpenFailure(path, errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        reason = std::strerror(errno);
        ::close(descriptor);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        reason = kNotAFileReason;
        return -1;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reason = std::strerror(errno);
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool IsReadableRegularFile(const std::filesystem::path& path) {
    std::string reason;
    const int descriptor = OpenRegularFileForReading(path, reason);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
}

bool ReadRegularFile(const std::filesystem::path& path, std::string& bytes, std::string& reason) {
    const int descriptor = OpenRegularFileForReading(path, reason);
    if (descriptor < 0) return false;
    std::string read;
    char chunk[64 << 10];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got > 0) {
            read.append(chunk, static_cast<size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            reason = std::strerror(errno);
            ::close(descriptor);
            return false;
        }
    }
    ::close(descriptor);
    bytes = std::move(read);
    return true;
}

RegularFileStream::RegularFileStream() : std::istream(nullptr) {}

RegularFileStream::~RegularFileStream() = default;

bool RegularFileStream::Open(const std::filesystem::path& path, std::string& reason) {
    Close();
    const int descriptor = OpenRegularFileForReading(path, reason);
    if (descriptor < 0) return false;
    struct stat status {};
    m_size = ::fstat(descriptor, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
    // The buffer owns the descriptor and closes it with itself.
    m_buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(descriptor, std::ios::in | std::ios::binary);
    rdbuf(m_buffer.get());
    clear();
    return true;
}

void RegularFileStream::Close() {
    rdbuf(nullptr);  // also sets badbit: a closed stream reads nothing
    m_buffer.reset();
    m_size = 0;
}
