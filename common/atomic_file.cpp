/*
 * Builds a file's content in a staged sibling and puts it in place only once the bytes are flushed
 * and closed. WriteFileAtomically drives the steps: stage, open, call the writer, close, then
 * commit or hand over. CloseWrittenFile settles whether the writing worked, and AppendFile lets a
 * writer copy in another file's bytes.
 */
#include "velmoran_common/atomic_file.h"

#include "velmoran_common/staged_file.h"

#include <cerrno>
#include <vector>

bool WriteFileAtomically(const std::filesystem::path& target, const std::function<bool(std::FILE*)>& write,
                         std::string* failure, const std::function<bool(StagedFile& staged)>& putInPlace) {
    std::string ignored;
    std::string& why = failure != nullptr ? *failure : ignored;
    why.clear();
    StagedFile staged(target);
    if (!staged.Failure().empty()) {
        why = staged.Failure();
        return false;
    }
    std::FILE* file = std::fopen(staged.Path().c_str(), "wb");
    if (file == nullptr) {
        why = SystemErrorText(errno);
        return false;
    }
    bool ok = false;
    // Cleared so that a writer returning false without a system error is reported as "the data
    // could not be made", not with a stale errno.
    errno = 0;
    try {
        ok = write(file);
    } catch (...) {
        // A writer that throws leaves neither an open file nor a temporary behind (the staged
        // file's destructor removes it).
        std::fclose(file);
        throw;
    }
    int error = 0;
    if (!CloseWrittenFile(file, ok, error)) {
        why = error != 0 ? SystemErrorText(error) : "the data could not be made";
        return false;
    }
    // The stream is already closed here, so the callback sees a complete file.
    if (putInPlace) return putInPlace(staged);
    if (!staged.Commit()) {
        why = staged.Failure();
        return false;
    }
    return true;
}

bool WriteBytesAtomically(const std::filesystem::path& target, const void* bytes, size_t size, std::string* failure) {
    // With size 0 fwrite is skipped, so an empty file results even from a null pointer.
    return WriteFileAtomically(
        target, [&](std::FILE* f) { return size == 0 || std::fwrite(bytes, 1, size, f) == size; }, failure);
}

bool CloseWrittenFile(std::FILE* file, bool ok, int& error) {
    // Read before fflush and fclose, which may overwrite errno; the earliest cause is kept.
    error = ok ? 0 : errno;
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        ok = false;
        if (error == 0) error = errno;
    }
    if (std::fclose(file) != 0) {
        ok = false;
        if (error == 0) error = errno;
    }
    return ok;
}

bool AppendFile(const std::filesystem::path& source, std::FILE* out) {
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (in == nullptr) return false;
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got > 0 && std::fwrite(buffer.data(), 1, got, out) != got) {
            ok = false;
            break;
        }
        // A short read means end or error, and ferror tells which. A source of exactly 1 MiB takes
        // a second read, which returns 0.
        if (got < buffer.size()) {
            ok = std::ferror(in) == 0;
            break;
        }
    }
    std::fclose(in);
    return ok;
}
