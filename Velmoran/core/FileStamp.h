#pragma once
// A file as the records beside results state it (the model's "<file>.from", Detrend's
// "velmoran-detrend.from"): its length, its time of last modification and a digest of its bytes. A
// record vouches for a file only while it is the one recorded:
//   * its length is the record's, and
//   * its time is the record's, or, where only the time differs, its digest is: a copy that did not
//     keep times (cp -r), a disk that keeps whole seconds, a `touch` and a run written again within
//     one tick of the clock leave the bytes as they were, and the digest says so.
// The time is the fast answer (no byte is read while it holds); the digest is read only where the
// time cannot tell. A time of whole seconds (no part below the second, recorded or now) tells
// nothing by itself: an archive that keeps whole seconds, or a disk that does, gives a study
// delivered again within the same second the time of the earlier one, so there the digest decides.
// A record written before digests were kept has none: its files are vouched for by
// length and time alone. The digest is XXH3's 128-bit hash (xxHash, from the distribution's
// packages), 32 hexadecimal digits; it tells content apart, it guards against no forger.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct StampedFile {
    std::string name;     // as the record names it: a name in its folder, or a path below its study
    uint64_t bytes = 0;
    std::string written;  // "seconds.nanoseconds", as stat gives it
    std::string digest;   // 32 hexadecimal digits; empty where the record kept none

    bool operator==(const StampedFile&) const = default;
};

// `file` (followed through links) as it is now, named `name`, without its digest; none when it is no
// regular file there.
std::optional<StampedFile> StampOf(const std::filesystem::path& file, const std::string& name = {});
// The same with the digest of its bytes; none when it is no regular file or cannot be read whole
// (its length and time are read again after the bytes: a file changing while read gives none).
std::optional<StampedFile> StampWithDigestOf(const std::filesystem::path& file, const std::string& name = {});

// The digest of `size` bytes, and of a file's bytes (false when it cannot be read).
std::string DigestOfBytes(const void* bytes, size_t size);
bool DigestOfFile(const std::filesystem::path& file, std::string& digest);

enum class StampCheck { Same, Changed, Gone };
// Whether `file` is the file `recorded` states (see above); `now`, when given, gets its stamp as read
// (with its digest where it was read).
StampCheck CheckStamp(const StampedFile& recorded, const std::filesystem::path& file,
                      std::optional<StampedFile>* now = nullptr);

// Whether two records' stamps state the same bytes: of one length, and of one digest where both keep
// one, else of one time that has a part below the second.
bool SameBytes(const StampedFile& a, const StampedFile& b);

// Keeps a staged file's stamp apart from that of the file it will replace, `target`, where both are
// of one length and one time but not of the same bytes (written within one tick of the clock): the
// staged file's time is moved a nanosecond past, or a second on a disk that keeps whole seconds. A
// record written for the staged file then never vouches for the earlier file, should the staged one
// never be put in place. False when the two cannot be told apart. `staged` is updated.
bool KeepStampApart(const std::filesystem::path& stagedFile, StampedFile& staged,
                    const std::filesystem::path& target);

// A length as a record writes it: decimal digits only, at most 19 of them.
bool ParseRecordedCount(const std::string& text, uint64_t& value);
// Whether `text` is a digest as records write it.
bool IsDigestText(const std::string& text);
// Whether a recorded time has no part below the second ("1718035012.000000000"), or is no time with one.
bool IsWholeSecond(const std::string& written);
