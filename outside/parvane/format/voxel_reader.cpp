#include "voxel_reader.h"

#include "velmoran_common/parallel_for.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parvane {
namespace {

struct FreeBytes {
    void operator()(char* bytes) const { std::free(bytes); }
};

constexpr int64_t kChunk = 8 << 20;  // bytes per parallel read

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

bool IsGzip(const std::string& path) {
    unsigned char magic[2] = {0, 0};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    size_t got = std::fread(magic, 1, 2, file);
    std::fclose(file);
    return got == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

std::string ShorterThanItsHeaderSays(uint64_t holds, size_t bytes, int64_t offset) {
    return "the file is shorter than its header says (" + std::to_string(holds) + " of the " +
           std::to_string(bytes) + " voxel bytes from byte " + std::to_string(offset) + " are there)";
}

// A plain file: its length is checked first, then it is read in chunks by all cores, so that the
// copy out of the page cache and the first touch of the new pages are shared out.
char* ReadPlain(const std::string& path, int64_t offset, size_t bytes, std::string& problem) {
    FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info;
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) {
        problem = "the file could not be opened";
        return nullptr;
    }
    const uint64_t holds = info.st_size > offset ? static_cast<uint64_t>(info.st_size - offset) : 0;
    if (holds < bytes) {
        problem = ShorterThanItsHeaderSays(holds, bytes, offset);
        return nullptr;
    }
    // Held until it is handed out: a loop that throws (a stop request, say) must not leak it.
    std::unique_ptr<char, FreeBytes> buffer(static_cast<char*>(std::malloc(bytes)));
    char* to = buffer.get();
    if (to == nullptr) {
        problem = "there is not enough memory for its " + std::to_string(bytes) + " voxel bytes";
        return nullptr;
    }
    const int64_t chunks = (static_cast<int64_t>(bytes) + kChunk - 1) / kChunk;
    std::atomic<bool> ok{true};
    ParallelFor(chunks, [&](int64_t begin, int64_t end) {
        for (int64_t c = begin; c < end && ok.load(std::memory_order_relaxed); ++c) {
            size_t done = static_cast<size_t>(c * kChunk);
            const size_t stop = std::min(bytes, static_cast<size_t>((c + 1) * kChunk));
            while (done < stop) {
                ssize_t got = ::pread(file.fd, to + done, stop - done, offset + static_cast<off_t>(done));
                if (got <= 0) {
                    ok = false;
                    break;
                }
                done += static_cast<size_t>(got);
            }
        }
    }, 1);
    if (!ok) {
        problem = "the file could not be read";
        return nullptr;
    }
    return buffer.release();
}

// Reads up to `want` bytes; stops early only at the end of the stream or on an error.
size_t GzReadFully(gzFile file, char* to, size_t want) {
    size_t done = 0;
    while (done < want) {
        const unsigned ask = static_cast<unsigned>(std::min<size_t>(want - done, 1u << 30));
        const int got = ::gzread(file, to + done, ask);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// A gzip stream is inflated in order, by one thread. The buffer starts small and doubles as the
// stream delivers (glibc moves large blocks by remapping, not copying), so a header that claims
// more than the stream holds costs no more memory than the stream itself.
char* ReadGzip(const std::string& path, int64_t offset, size_t bytes, std::string& problem) {
    constexpr size_t kFirstCapacity = 16u << 20;
    gzFile file = ::gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        problem = "the file could not be opened";
        return nullptr;
    }
    ::gzbuffer(file, 1 << 18);
    size_t capacity = std::min(bytes, kFirstCapacity);
    char* to = static_cast<char*>(std::malloc(capacity));
    bool ok = to != nullptr;
    // Skip the header (and extensions) up to the voxels.
    for (int64_t skipped = 0; ok && skipped < offset;) {
        const size_t step = static_cast<size_t>(std::min<int64_t>(offset - skipped, static_cast<int64_t>(capacity)));
        const size_t got = GzReadFully(file, to, step);
        skipped += static_cast<int64_t>(got);
        if (got < step) ok = false;
    }
    size_t done = 0;
    while (ok && done < bytes) {
        if (done == capacity) {
            const size_t grown = capacity > bytes / 2 ? bytes : capacity * 2;
            char* moved = static_cast<char*>(std::realloc(to, grown));
            if (moved == nullptr) {
                std::free(to);
                ::gzclose(file);
                problem = "there is not enough memory for its " + std::to_string(bytes) + " voxel bytes";
                return nullptr;
            }
            to = moved;
            capacity = grown;
        }
        const size_t got = GzReadFully(file, to + done, capacity - done);
        done += got;
        if (done < capacity) break;  // the stream ended (or failed) before filling the buffer
    }
    int zlibError = Z_OK;
    const char* message = ::gzerror(file, &zlibError);
    const bool direct = ::gzdirect(file) != 0;
    const std::string zlibMessage = ZlibMessageWithoutPath(message != nullptr ? message : "", path);
    ::gzclose(file);
    if (to != nullptr && done == bytes) return to;
    std::free(to);
    if (to == nullptr) problem = "there is not enough memory for its " + std::to_string(bytes) + " voxel bytes";
    else if (!direct && zlibError == Z_BUF_ERROR)  // zlib's "unexpected end of file": the stream is cut
        problem = "the file is shorter than its header says (its gzip stream breaks off)";
    else if (!direct && zlibError != Z_OK) problem = "the gzip stream is damaged (" + zlibMessage + ")";
    else problem = ShorterThanItsHeaderSays(done, bytes, offset);
    return nullptr;
}

void SwapUnits(char* data, size_t bytes, int swapsize) {
    const int64_t units = static_cast<int64_t>(bytes / static_cast<size_t>(swapsize));
    ParallelFor(units, [&](int64_t begin, int64_t end) {
        for (int64_t u = begin; u < end; ++u) {
            char* unit = data + u * swapsize;
            std::reverse(unit, unit + swapsize);
        }
    });
}

}  // namespace

std::string ZlibMessageWithoutPath(const std::string& message, const std::string& path) {
    const std::string prefix = path + ": ";
    return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}

void* ReadVoxelBytes(const std::string& path, int64_t offset, size_t bytes, int swapsize, bool swap,
                     std::string& problem) {
    if (offset < 0 || bytes == 0) {
        problem = "the header gives no voxels to read";
        return nullptr;
    }
    std::unique_ptr<char, FreeBytes> data(IsGzip(path) ? ReadGzip(path, offset, bytes, problem)
                                                       : ReadPlain(path, offset, bytes, problem));
    if (data == nullptr) return nullptr;
    if (swap && swapsize > 1) SwapUnits(data.get(), bytes, swapsize);
    return data.release();
}

}  // namespace parvane
