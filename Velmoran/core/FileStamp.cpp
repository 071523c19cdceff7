/*
 * Identifies a file by length, modification time as text and, where wanted, a 128-bit XXH3 digest,
 * and decides whether a file is still the one a stamp states. Checks go from cheap to costly:
 * length first, then time, and the bytes are read only when the time differs or is a whole second.
 * Times and digests are compared as text, so their fixed formats are part of the rule. When a
 * staged file would be indistinguishable by length and time from the one it replaces, its time is
 * moved forward.
 */
#include "core/FileStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

std::string WrittenText(const timespec& time) {
    char text[48];
    // The nanoseconds are padded to nine digits: 5 ns gives ".000000005", where an unpadded 5
    // would read as half a second.
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(time.tv_sec),
                  static_cast<long>(time.tv_nsec));
    return text;
}

std::string DigestText(const XXH128_hash_t& hash) {
    char text[40];
    // Zero padding keeps the text at 32 lowercase hex digits, the only form IsDigestText accepts.
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash.high64),
                  static_cast<unsigned long long>(hash.low64));
    return text;
}

bool RegularStat(const std::filesystem::path& file, struct stat& status) {
    return ::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

StampedFile StampOfStatus(const struct stat& status, const std::string& name) {
    return StampedFile{name, static_cast<uint64_t>(status.st_size), WrittenText(status.st_mtim), {}};
}

// A time a nanosecond, or a second, past `time`.
timespec Later(timespec time, bool bySecond) {
    if (bySecond) {
        ++time.tv_sec;
    } else if (++time.tv_nsec == 1000000000L) {
        time.tv_nsec = 0;
        ++time.tv_sec;
    }
    return time;
}

}  // namespace

std::optional<StampedFile> StampOf(const std::filesystem::path& file, const std::string& name) {
    struct stat status {};
    if (!RegularStat(file, status)) return std::nullopt;
    return StampOfStatus(status, name);
}

std::string DigestOfBytes(const void* bytes, size_t size) { return DigestText(XXH3_128bits(bytes, size)); }

namespace {

// The digest of the open file's bytes; false on a read error.
bool DigestOfDescriptor(int descriptor, std::string& digest) {
    // Hashes in pieces of 1 MiB, so memory use does not grow with the file; the result equals
    // DigestOfBytes over the same bytes. `digest` is set only on success.
    XXH3_state_t* state = XXH3_createState();
    if (state == nullptr || XXH3_128bits_reset(state) == XXH_ERROR) {
        XXH3_freeState(state);
        return false;
    }
    std::vector<char> buffer(size_t{1} << 20);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            // A read interrupted by a signal has consumed nothing and is simply repeated.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        XXH3_128bits_update(state, buffer.data(), static_cast<size_t>(got));
    }
    if (ok) digest = DigestText(XXH3_128bits_digest(state));
    XXH3_freeState(state);
    return ok;
}

}  // namespace

bool DigestOfFile(const std::filesystem::path& file, std::string& digest) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the
    // S_ISREG test on the descriptor then turns it away.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return false;
    struct stat status {};
    const bool ok =
        ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && DigestOfDescriptor(descriptor, digest);
    ::close(descriptor);
    return ok;
}

std::optional<StampedFile> StampWithDigestOf(const std::filesystem::path& file, const std::string& name) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return std::nullopt;
    struct stat before {}, after {};
    std::string digest;
    // Status is taken before and after the read on the same descriptor. If length or time moved
    // meanwhile, the digest may mix old and new bytes, so no stamp is given.
    const bool ok = ::fstat(descriptor, &before) == 0 && S_ISREG(before.st_mode) &&
                    DigestOfDescriptor(descriptor, digest) && ::fstat(descriptor, &after) == 0 &&
                    before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
                    before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
    ::close(descriptor);
    if (!ok) return std::nullopt;
    StampedFile stamp = StampOfStatus(after, name);
    stamp.digest = std::move(digest);
    return stamp;
}

StampCheck CheckStamp(const StampedFile& recorded, const std::filesystem::path& file,
                      std::optional<StampedFile>* now) {
    std::optional<StampedFile> stamp = StampOf(file, recorded.name);
    // Captures `stamp` by reference, so `now` receives whatever it holds at the return: none, a
    // stamp without digest, or the one read with its digest.
    const auto result = [&](StampCheck check) {
        if (now != nullptr) *now = stamp;
        return check;
    };
    if (!stamp) return result(StampCheck::Gone);
    if (stamp->bytes != recorded.bytes) return result(StampCheck::Changed);
    // A whole-second time is not enough for Same, since a file system or copy that drops fractions
    // can give two versions the same one; the digest decides then.
    if (stamp->written == recorded.written && !IsWholeSecond(recorded.written)) return result(StampCheck::Same);
    if (recorded.digest.empty()) return result(StampCheck::Changed);
    std::optional<StampedFile> read = StampWithDigestOf(file, recorded.name);
    // An unreadable file that is still there as a regular file counts as Changed, otherwise as
    // Gone.
    if (!read) return result(StampOf(file, recorded.name) ? StampCheck::Changed : StampCheck::Gone);
    stamp = std::move(read);
    return result(stamp->bytes == recorded.bytes && stamp->digest == recorded.digest ? StampCheck::Same
                                                                                     : StampCheck::Changed);
}

bool SameBytes(const StampedFile& a, const StampedFile& b) {
    if (a.bytes != b.bytes) return false;
    if (!a.digest.empty() && !b.digest.empty()) return a.digest == b.digest;
    // With a digest missing on either side, equal times count only if they carry a fraction of a
    // second.
    return a.written == b.written && !IsWholeSecond(a.written);
}

// Works from the target as it is now, so it must run before the rename. On success
// `staged.written` agrees with the file on disk.
bool KeepStampApart(const std::filesystem::path& stagedFile, StampedFile& staged,
                    const std::filesystem::path& target) {
    struct stat earlier {};
    if (!RegularStat(target, earlier)) return true;
    const StampedFile replaced = StampOfStatus(earlier, staged.name);
    if (replaced.bytes != staged.bytes || replaced.written != staged.written) return true;
    std::string earlierDigest;
    if (!staged.digest.empty() && DigestOfFile(target, earlierDigest) && earlierDigest == staged.digest)
        return true;  // the same bytes: a record of either vouches for the same content
    // Tries a nanosecond first, then a second, reading the time back to see what the file system
    // stored. If 1718035013.000000000 plus 1 ns is stored as .000000000 again, the second pass
    // sets 1718035014.
    for (const bool bySecond : {false, true}) {
        // UTIME_OMIT leaves the access time as it is.
        const timespec times[2] = {{0, UTIME_OMIT}, Later(earlier.st_mtim, bySecond)};
        if (::utimensat(AT_FDCWD, stagedFile.c_str(), times, 0) != 0) return false;
        const std::optional<StampedFile> moved = StampOf(stagedFile, staged.name);
        if (!moved) return false;
        if (moved->written != replaced.written) {
            staged.written = moved->written;
            return true;
        }
    }
    return false;
}

bool ParseRecordedCount(const std::string& text, uint64_t& value) {
    // Nineteen digits at most: 9999999999999999999 still fits in 64 unsigned bits, so the sum
    // below cannot overflow.
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (const char c : text) {
        // `value` may hold the digits read so far when this fails ("12x" leaves 12), so callers
        // must go by the result.
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

bool IsDigestText(const std::string& text) {
    if (text.size() != 32) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool IsWholeSecond(const std::string& written) {
    const size_t point = written.find('.');
    // True for "1718035013" and "1718035013.000000000", false for "1718035013.000000001".
    return point == std::string::npos || written.find_first_not_of('0', point + 1) == std::string::npos;
}
