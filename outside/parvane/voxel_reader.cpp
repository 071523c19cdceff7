/*
 * Picks a reader by the file's leading bytes, fills one buffer and then reverses the units in
 * place if asked. A plain file is read in parallel into separate parts of the buffer, a gzip
 * stream in sequence by one thread. Either reader succeeds only once the full byte count has
 * arrived; otherwise the buffer is freed before null is returned.
 */
#include "voxel_reader.h"

#include "velmoran_common/parallel_for.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parvane {
namespace {

constexpr int64_t kChunk = 8 << 20;  // bytes per parallel read

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// A file that cannot be opened or holds fewer than two bytes counts as not gzip and goes to the
// plain reader, which then decides whether it can be read.
bool IsGzip(const std::string& path) {
    unsigned char magic[2] = {0, 0};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    size_t got = std::fread(magic, 1, 2, file);
    std::fclose(file);
    return got == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

// A plain file: read in chunks by all cores, so that the copy out of the page cache and the first
// touch of the new pages are shared out.
bool ReadPlain(const std::string& path, int64_t offset, size_t bytes, char* to) {
    FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return false;
    struct stat info;
    // The first comparison keeps the difference from going negative, so the unsigned cast cannot
    // wrap.
    if (::fstat(file.fd, &info) != 0 || info.st_size < offset ||
        static_cast<uint64_t>(info.st_size - offset) < bytes)
        return false;
    // Rounds up so that a short last chunk counts: 20 MiB gives 3 chunks, the last of 4 MiB.
    const int64_t chunks = (static_cast<int64_t>(bytes) + kChunk - 1) / kChunk;
    std::atomic<bool> ok{true};
    ParallelFor(chunks, [&](int64_t begin, int64_t end) {
        for (int64_t c = begin; c < end && ok.load(std::memory_order_relaxed); ++c) {
            size_t done = static_cast<size_t>(c * kChunk);
            const size_t stop = std::min(bytes, static_cast<size_t>((c + 1) * kChunk));
            while (done < stop) {
                // pread takes its own offset and leaves the descriptor's position alone, so the
                // threads can share one descriptor. It may return less than asked for, hence the
                // loop; 0 here means the file ended early.
                ssize_t got = ::pread(file.fd, to + done, stop - done, offset + static_cast<off_t>(done));
                if (got <= 0) {
                    ok = false;
                    break;
                }
                done += static_cast<size_t>(got);
            }
        }
    }, 1);
    return ok;
}

// A gzip stream is inflated in order: one thread, large reads.
bool ReadGzip(const std::string& path, int64_t offset, size_t bytes, char* to) {
    gzFile file = ::gzopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    ::gzbuffer(file, 1 << 18);
    // The offset counts uncompressed bytes, so zlib has to inflate and discard what comes before
    // it.
    bool ok = offset == 0 || ::gzseek(file, static_cast<z_off_t>(offset), SEEK_SET) == offset;
    size_t done = 0;
    while (ok && done < bytes) {
        // gzread returns its count as an int, so a request is capped at 1 GiB to fit.
        const unsigned want = static_cast<unsigned>(std::min<size_t>(bytes - done, 1u << 30));
        int got = ::gzread(file, to + done, want);
        if (got <= 0) ok = false;
        else done += static_cast<size_t>(got);
    }
    ::gzclose(file);
    return ok && done == bytes;
}

void SwapUnits(char* data, size_t bytes, int swapsize) {
    // The division drops a remainder: of 10 bytes with swapsize 4, two units are reversed and the
    // last 2 bytes stay as read.
    const int64_t units = static_cast<int64_t>(bytes / static_cast<size_t>(swapsize));
    ParallelFor(units, [&](int64_t begin, int64_t end) {
        for (int64_t u = begin; u < end; ++u) {
            char* unit = data + u * swapsize;
            std::reverse(unit, unit + swapsize);
        }
    });
}

}  // namespace

void* ReadVoxelBytes(const std::string& path, int64_t offset, size_t bytes, int swapsize, bool swap) {
    if (offset < 0 || bytes == 0) return nullptr;
    char* data = static_cast<char*>(std::malloc(bytes));
    if (data == nullptr) return nullptr;
    const bool ok = IsGzip(path) ? ReadGzip(path, offset, bytes, data) : ReadPlain(path, offset, bytes, data);
    if (!ok) {
        std::free(data);
        return nullptr;
    }
    if (swap && swapsize > 1) SwapUnits(data, bytes, swapsize);
    return data;
}

}  // namespace parvane
