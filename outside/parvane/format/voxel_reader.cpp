#include "voxel_reader.h"

#include "velmoran_common/parallel_for.h"
#include "velmoran_common/regular_file.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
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

// A buffer for `bytes` bytes, released with free(). A large one is marked for transparent huge
// pages, so the kernel maps it 2 MiB at a time instead of taking a fault every 4 KiB (page faults,
// not the copy, dominate filling a fresh buffer); with `touchPages` its pages are also mapped on
// all cores before it is filled by one thread. Contents are not initialised.
char* AllocateVoxelBuffer(size_t bytes, bool touchPages) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    char* buffer = static_cast<char*>(std::malloc(bytes));
    if (buffer == nullptr || bytes < 4 * kHugePage) return buffer;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(buffer) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // advice only
    if (touchPages) {
        constexpr int64_t kPage = 4096;
        const int64_t pages = static_cast<int64_t>((bytes + kPage - 1) / kPage);
        ParallelFor(pages, [buffer](int64_t b, int64_t e) {
            for (int64_t page = b; page < e; ++page) buffer[page * kPage] = 0;
        }, 512);
    }
    return buffer;
}

bool PathIsGzip(const std::string& path) {
    unsigned char magic[2] = {0, 0};
    std::string reason;
    FdCloser file{OpenRegularFileForReading(path, reason)};
    if (file.fd < 0) return false;
    const ssize_t got = ::read(file.fd, magic, 2);
    return got == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

// How the reasons speak of the file the voxels are read from.
struct FileWords {
    std::string file;        // "the file", or "its image file x.img"
    std::string gzipStream;  // "the gzip stream", or "the gzip stream of its image file x.img.gz"
};

FileWords WordsFor(const std::string& path, VoxelFile which) {
    if (which == VoxelFile::TheFileRead) return {"the file", "the gzip stream"};
    const std::string named = "its image file " + std::filesystem::path(path).filename().string();
    return {named, "the gzip stream of " + named};
}

std::string ShorterThanItsHeaderSays(const FileWords& words, uint64_t holds, size_t bytes, int64_t offset) {
    return words.file + " is shorter than its header says (" + std::to_string(holds) + " of the " +
           std::to_string(bytes) + " voxel bytes from byte " + std::to_string(offset) + " are there)";
}

// The reason of a buffer that could not be had, marked as memory running out.
std::string NoMemoryFor(size_t bytes, bool& memoryRanOut) {
    memoryRanOut = true;
    return "there is not enough memory for its " + std::to_string(bytes) + " voxel bytes";
}

// A plain file: its length is checked first, then it is read in chunks by all cores, so that the
// copy out of the page cache and the first touch of the new pages are shared out.
char* ReadPlain(const std::string& path, const FileWords& words, int64_t offset, size_t bytes, std::string& problem,
                bool& memoryRanOut) {
    std::string reason;
    FdCloser file{OpenRegularFileForReading(path, reason)};
    struct stat info;
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) {
        problem = reason == kNotAFileReason ? reason : words.file + " could not be opened";
        return nullptr;
    }
    const uint64_t holds = info.st_size > offset ? static_cast<uint64_t>(info.st_size - offset) : 0;
    if (holds < bytes) {
        problem = ShorterThanItsHeaderSays(words, holds, bytes, offset);
        return nullptr;
    }
    // Held until it is handed out: a loop that throws (a stop request, say) must not leak it.
    std::unique_ptr<char, FreeBytes> buffer(AllocateVoxelBuffer(bytes, false));  // each chunk maps its own pages
    char* to = buffer.get();
    if (to == nullptr) {
        problem = NoMemoryFor(bytes, memoryRanOut);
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
        problem = words.file + " could not be read";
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

std::atomic<uint64_t> wholeMemberLimit{0};

// What the system says a new allocation can have without swapping ("MemAvailable"), or 0 unknown.
uint64_t AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib) {
        if (key == "MemAvailable:") return kib * 1024;
        std::getline(meminfo, unit);
    }
    return 0;
}

// Deflate cannot expand by more than 1032:1 (zlib's figure), so a header that claims more than the
// compressed file can hold goes to the stream, which stops where the stream does.
constexpr uint64_t kDeflateMaxRatio = 1032;

// Moves data[offset, offset + bytes) to the front of the buffer, on all cores. Each chunk moves
// its own bytes within itself; the `offset` bytes each chunk takes from the start of the next one
// are saved before any chunk writes.
void ShiftToFront(char* data, size_t offset, size_t bytes) {
    constexpr size_t kShiftChunk = 8 << 20;
    const size_t chunks = (bytes + kShiftChunk - 1) / kShiftChunk;
    if (offset == 0) return;
    if (offset >= kShiftChunk / 2 || chunks < 2) {
        std::memmove(data, data + offset, bytes);
        return;
    }
    std::vector<char> borrowed((chunks - 1) * offset);
    for (size_t c = 0; c + 1 < chunks; ++c)
        std::memcpy(borrowed.data() + c * offset, data + (c + 1) * kShiftChunk, offset);
    ParallelFor(static_cast<int64_t>(chunks), [&](int64_t begin, int64_t end) {
        for (int64_t chunk = begin; chunk < end; ++chunk) {
            const size_t c = static_cast<size_t>(chunk);
            const size_t first = c * kShiftChunk;
            if (c + 1 == chunks) {  // its source runs past every destination: nothing to borrow
                std::memmove(data + first, data + first + offset, bytes - first);
            } else {
                std::memmove(data + first, data + first + offset, kShiftChunk - offset);
                std::memcpy(data + first + kShiftChunk - offset, borrowed.data() + c * offset, offset);
            }
        }
    }, 1);
}

// A gzip file inflated whole by libdeflate (about twice zlib's speed): the compressed file is read
// into memory, its one member inflated into a buffer of header and voxels, the voxels moved to
// its front and the rest given back. Used only when the member's recorded length (the trailer's
// ISIZE, modulo 2^32) is what the header asks for, the ratio is possible and the compressed file
// and the image fit in the memory available; null otherwise or on any failure (damage, a member
// that ends early or holds more), and the caller then follows the stream with zlib, which also
// words the refusals.
char* InflateWholeMember(const std::string& path, const FileWords& words, int64_t offset, size_t bytes) {
    const uint64_t wanted = static_cast<uint64_t>(offset) + bytes;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || info.st_size < 18) return nullptr;  // gzip's header and trailer
    const uint64_t compressed = static_cast<uint64_t>(info.st_size);
    if (wanted / kDeflateMaxRatio > compressed) return nullptr;
    const uint64_t limit = WholeGzipLimit();
    if (compressed + wanted > limit || wanted > SIZE_MAX) return nullptr;

    std::string problem;
    bool memoryRanOut = false;  // the stream is followed instead, which says so if it runs out too
    std::unique_ptr<char, FreeBytes> input(
        ReadPlain(path, words, 0, static_cast<size_t>(compressed), problem, memoryRanOut));
    if (input == nullptr) return nullptr;
    const auto* end = reinterpret_cast<const unsigned char*>(input.get()) + compressed;
    const uint32_t recorded = static_cast<uint32_t>(end[-4]) | static_cast<uint32_t>(end[-3]) << 8 |
                              static_cast<uint32_t>(end[-2]) << 16 | static_cast<uint32_t>(end[-1]) << 24;
    if (recorded != static_cast<uint32_t>(wanted)) return nullptr;

    std::unique_ptr<char, FreeBytes> output(AllocateVoxelBuffer(static_cast<size_t>(wanted), true));
    if (output == nullptr) return nullptr;
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (inflater == nullptr) return nullptr;
    size_t consumed = 0, delivered = 0;
    const libdeflate_result result =
        libdeflate_gzip_decompress_ex(inflater.get(), input.get(), static_cast<size_t>(compressed), output.get(),
                                      static_cast<size_t>(wanted), &consumed, &delivered);
    input.reset();  // the compressed bytes are no longer needed
    if (result != LIBDEFLATE_SUCCESS || delivered != wanted) return nullptr;
    ShiftToFront(output.get(), static_cast<size_t>(offset), bytes);
    // Shrinking keeps the block where it is (or moves it); either way the header's bytes go back.
    char* voxels = static_cast<char*>(std::realloc(output.get(), bytes));
    if (voxels == nullptr) return output.release();  // still holds the voxels at its front
    output.release();
    return voxels;
}

// A gzip stream is inflated in order, by one thread. The buffer starts small and doubles as the
// stream delivers (glibc moves large blocks by remapping, not copying), so a header that claims
// more than the stream holds costs no more memory than the stream itself.
char* ReadGzip(const std::string& path, const FileWords& words, int64_t offset, size_t bytes, std::string& problem,
               bool& memoryRanOut) {
    constexpr size_t kFirstCapacity = 16u << 20;
    gzFile file = ::gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        problem = words.file + " could not be opened";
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
                problem = NoMemoryFor(bytes, memoryRanOut);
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
    if (to == nullptr) problem = NoMemoryFor(bytes, memoryRanOut);
    else if (!direct && zlibError == Z_BUF_ERROR)  // zlib's "unexpected end of file": the stream is cut
        problem = words.file + " is shorter than its header says (its gzip stream breaks off)";
    else if (!direct && zlibError != Z_OK) problem = words.gzipStream + " is damaged (" + zlibMessage + ")";
    else problem = ShorterThanItsHeaderSays(words, done, bytes, offset);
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

uint64_t WholeGzipLimit() {
    const uint64_t set = wholeMemberLimit.load();
    if (set != 0) return set;
    return AvailableMemory();
}

void SetWholeGzipLimit(uint64_t bytes) { wholeMemberLimit.store(bytes); }

std::string ZlibMessageWithoutPath(const std::string& message, const std::string& path) {
    const std::string prefix = path + ": ";
    return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}

void* ReadVoxelBytes(const std::string& path, VoxelFile which, int64_t offset, size_t bytes, int swapsize,
                     bool swap, std::string& problem, bool& memoryRanOut) {
    memoryRanOut = false;
    if (offset < 0 || bytes == 0) {
        problem = "the header gives no voxels to read";
        return nullptr;
    }
    const FileWords words = WordsFor(path, which);
    std::unique_ptr<char, FreeBytes> data;
    if (!PathIsGzip(path)) data.reset(ReadPlain(path, words, offset, bytes, problem, memoryRanOut));
    else {
        data.reset(InflateWholeMember(path, words, offset, bytes));
        if (data == nullptr) data.reset(ReadGzip(path, words, offset, bytes, problem, memoryRanOut));
    }
    if (data == nullptr) return nullptr;
    if (swap && swapsize > 1) SwapUnits(data.get(), bytes, swapsize);
    return data.release();
}

}  // namespace parvane
