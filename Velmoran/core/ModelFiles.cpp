/*
 * Reads and writes the model's binary files: causal connectivity matrices, regression matrices and
 * activation files. The first two are a row of equal blocks, one per subject, so a subject's place
 * follows from the block size alone. Readers check the file's length and the wanted slice first,
 * read into a local vector and hand it over only when everything succeeded. Writers go through a
 * staged file that replaces the target at the end. Failures come back as false with a message in
 * `error`.
 */
#include "ModelFiles.h"

#include <algorithm>
#include <bit>
#include <climits>

#include "velmoran_common/atomic_file.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/regular_file.h"
#include "velmoran_common/staged_file.h"

#include <cerrno>
#include <cstdio>

// The records are read and written as raw memory, without swapping bytes, so the machine's order
// must be the files' order.
static_assert(std::endian::native == std::endian::little, "the model files are little-endian");

namespace {

constexpr float kAbsent = 100000.0f;  // no connection / no p value
constexpr int kListCapacity = 200;    // entries of each MLREGPAR list

std::string Quoted(const std::filesystem::path& file) {
    std::string quoted = "\"";
    quoted += file.string();
    quoted += '"';
    return quoted;
}

std::string AtlasTag(ModelAtlas atlas) { return atlas == ModelAtlas::Brodmann ? "BA" : "AAL"; }

std::string Subjects(int64_t count) { return std::to_string(count) + (count == 1 ? " subject" : " subjects"); }

// The slice must lie within the file's whole number of blocks.
bool CheckSlice(const std::filesystem::path& file, size_t blockBytes, SubjectSlice slice, std::string& error) {
    // Counting also checks that the file can be opened and its length fits the block size, so
    // callers need no separate check.
    int subjects = 0;
    if (!CountSubjects(file, blockBytes, subjects, error)) return false;
    // The sum is made in 64 bits so that it cannot overflow an int. In a file of 10 subjects the
    // slice {8, 3} reaches 11 and is refused, with subjects 9 to 11 named in the message. An empty
    // slice at the very end passes.
    if (slice.first < 0 || slice.count < 0 || int64_t(slice.first) + slice.count > subjects) {
        error = "The file " + Quoted(file) + " holds " + Subjects(subjects) + "; subjects " +
                std::to_string(int64_t(slice.first) + 1) + " to " + std::to_string(int64_t(slice.first) + slice.count) +
                " were asked for.";
        return false;
    }
    return true;
}

// Reads the blocks of a checked slice into `into`.
bool ReadBlocks(const std::filesystem::path& file, size_t blockBytes, SubjectSlice slice, void* into,
                std::string& error) {
    // The file is opened anew here, after CheckSlice has closed it, so its content may have
    // changed since; the count read is therefore checked again below.
    RegularFileStream in;
    std::string reason;
    if (!in.Open(file, reason)) {
        error = "The file " + Quoted(file) + " could not be read: " + reason + ".";
        return false;
    }
    const auto bytes = static_cast<std::streamsize>(blockBytes * static_cast<size_t>(slice.count));
    // Block n starts at n times the block size, since the file has no header.
    in.seekg(static_cast<std::streamoff>(blockBytes * static_cast<size_t>(slice.first)));
    if (in) in.read(static_cast<char*>(into), bytes);
    if (!in || in.gcount() != bytes) {
        error = "The file " + Quoted(file) + " could not be read.";
        return false;
    }
    return true;
}

// Checks the four lists of one record before it is handed to a caller. `subject` and `region`
// serve the message only and count from 1, while the region indices in the lists count from 0.
bool CheckRegressionRecord(const std::filesystem::path& file, const MLREGPAR& record, int regions, int subject,
                           int region, std::string& error) {
    const std::string where = "The regression file " + Quoted(file) + ", subject " + std::to_string(subject) +
                              ", region " + std::to_string(region) + ": ";
    for (int list = 0; list < 4; ++list) {
        const int32_t count = record.nCount[list];
        // Must come before the loop below, which uses the count to walk a list of fixed capacity.
        if (count < 0 || count > kListCapacity) {
            error = where + "list " + std::to_string(list) + " claims " + std::to_string(count) +
                    " entries (0 to 200 are possible).";
            return false;
        }
        for (int k = 0; k < count; ++k) {
            const int32_t index = record.nIndex[list][k];
            // With 116 regions the indices 0 to 115 pass and 116 is refused. Entries past the
            // list's count are not looked at.
            if (index < 0 || index >= regions) {
                error = where + "list " + std::to_string(list) + " names region index " + std::to_string(index) +
                        ", outside 0 to " + std::to_string(regions - 1) + ".";
                return false;
            }
        }
    }
    return true;
}

bool CreateModelFolder(const std::filesystem::path& file, std::string& error) {
    std::error_code ec;
    // A folder that exists already is no error, so rewriting a file passes through here too.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        error = "The folder " + Quoted(file.parent_path()) + " could not be created: " + ec.message();
        return false;
    }
    return true;
}

// Writes `file` through a staged file beside it and puts it in place with `commit` (or
// StagedFile::Commit). False when `write` fails (having set `error`, or leaving the system's cause in
// `cause`), when the staged file cannot be made, written or closed (`cause`), or when the commit
// fails (its message in `error`); the target is then left as it was.
bool WriteStaged(const std::filesystem::path& file, const std::function<bool(std::FILE*)>& write,
                 const ModelFileCommit& commit, std::string& cause, std::string& error) {
    std::function<bool(StagedFile&)> putInPlace;
    // The wrapper lends `error` to the caller's commit. Without a commit, `putInPlace` stays
    // empty.
    if (commit) putInPlace = [&](StagedFile& staged) { return commit(staged, error); };
    return WriteFileAtomically(file, write, &cause, putInPlace);
}

// Asks `block` for subjects 0 to subjects - 1 in order, once each, and writes each block before
// asking for the next, so a source may reuse one buffer. A null block ends the write as a failure.
template <typename Record>
bool WriteBlocks(const std::filesystem::path& file, size_t recordsPerBlock, int subjects,
                 const SubjectBlockSource<Record>& block, std::string& error, const ModelFileCommit& commit) {
    // Cleared first because the end of the method takes an empty `error` to mean that no one has
    // explained the failure yet.
    error.clear();
    if (!CreateModelFolder(file, error)) return false;
    std::string cause;
    const bool written = WriteStaged(file, [&](std::FILE* out) {
        for (int subject = 0; subject < subjects; ++subject) {
            // The source gets `error` and may say there why it has no block; that message then
            // stands.
            const Record* records = block(subject, error);
            if (records == nullptr) return false;
            if (std::fwrite(records, sizeof(Record), recordsPerBlock, out) != recordsPerBlock) return false;
        }
        return true;
    }, commit, cause, error);
    // Only a failure nobody described, such as a full disk, is worded from the system's cause.
    if (!written && error.empty()) error = "The file " + Quoted(file) + " could not be written: " + cause + ".";
    return written;
}

}  // namespace

// The number sets the size of every block, so a file read with the wrong atlas is judged by the
// wrong block length. Any value other than Brodmann counts as the second atlas, as in AtlasTag.
int RegionCount(ModelAtlas atlas) { return atlas == ModelAtlas::Brodmann ? 84 : 116; }

// Brodmann with Synchronous gives the file name BAMatrixSynchCConn.dat. The path is spelled as a
// Windows one and DataRootPath turns it into the path used.
std::filesystem::path CausalConnectivityPath(ModelAtlas atlas, CausalKind kind) {
    const std::string kindName = kind == CausalKind::Synchronous ? "Synch" : "Asynch";
    return DataRootPath(R"(D:\ZQV\CausalConnectivity\)" + AtlasTag(atlas) + "Matrix" + kindName + "CConn.dat");
}

// One file per atlas, such as AALRegressMatrix.dat; there is no split by kind as for the causal
// matrices.
std::filesystem::path RegressionMatrixPath(ModelAtlas atlas) {
    return DataRootPath(R"(D:\ZQV\RegressCoefficient\)" + AtlasTag(atlas) + "RegressMatrix.dat");
}

std::filesystem::path ActivationFolder() { return DataRootPath(R"(D:\ZQV\Activation)"); }

// A subject's block is a full square of region pairs: 84 regions make 7056 records, 116 make
// 13456. The casts keep the product in size_t.
size_t CausalBlockBytes(int regions) {
    return static_cast<size_t>(regions) * static_cast<size_t>(regions) * sizeof(PBCONNPR);
}

// One record per region, so the block grows with the regions and not with their square.
size_t RegressionBlockBytes(int regions) { return static_cast<size_t>(regions) * sizeof(MLREGPAR); }

// Turns a subject number counted from 1 into a slice counted from 0: subject 3 becomes {2, 1}.
// Subject 0 would give a first of -1, which CheckSlice refuses.
SubjectSlice SingleSubject(int subject) { return {subject - 1, 1}; }

// Expects the groups to lie one after another in the file. Sizes 10, 12, 8 and 9 with group 3 give
// first 22 and count 8. `slice` is set only on success; whether the file really holds that many
// subjects is for CheckSlice to find.
bool GroupSlice(const int32_t groupSizes[4], int group, SubjectSlice& slice, std::string& error) {
    // All four sizes are checked, even those after the wanted group, so a bad size is reported
    // whichever group is asked for.
    for (int g = 0; g < 4; ++g) {
        if (groupSizes[g] < 0) {
            error = "Group " + std::to_string(g + 1) + " has a negative size (" + std::to_string(groupSizes[g]) + ").";
            return false;
        }
    }
    if (group < 1 || group > 4) {
        error = "There is no group " + std::to_string(group) + "; groups are 1 to 4.";
        return false;
    }
    int64_t first = 0;
    for (int g = 0; g < group - 1; ++g) first += groupSizes[g];
    // Summed in 64 bits, so the test itself cannot overflow; once it passes, the start and the
    // count both fit an int.
    if (first + groupSizes[group - 1] > INT32_MAX) {
        error = "The group sizes add up to more subjects than a file can hold.";
        return false;
    }
    slice = {static_cast<int>(first), groupSizes[group - 1]};
    return true;
}

// Returns an empty string when the file can be read, so callers can use the result as the test.
// Otherwise `text` comes first, then the file with the reason, then a note on the data root if
// there is one.
std::string ModelFileNotOpened(const std::filesystem::path& file, const char* text) {
    const std::string reason = UnreadableReason(file);
    if (reason.empty()) return {};
    std::string message = std::string(text) + "\n" + file.string() + ": " + reason;
    if (const std::string note = MissingDataRootNote(); !note.empty()) message += "\n" + note;
    return message;
}

// Derives the count from the length alone, without reading a record: 300 bytes in blocks of 100
// are 3 subjects, and 250 bytes are refused as cut short or of another layout. An empty file
// counts as 0 subjects. `subjects` is set only on success.
bool CountSubjects(const std::filesystem::path& file, size_t blockBytes, int& subjects, std::string& error) {
    RegularFileStream in;
    std::string reason;
    if (!in.Open(file, reason)) {
        error = "The file " + Quoted(file) + " could not be opened: " + reason + ".";
        return false;
    }
    const uint64_t length = in.Size();
    // A block size of 0 is caught first, since the remainder would divide by it.
    if (blockBytes == 0 || length % blockBytes != 0) {
        error = "The file " + Quoted(file) + " is " + std::to_string(length) +
                " bytes long, which is not a whole number of subject blocks of " + std::to_string(blockBytes) +
                " bytes.";
        return false;
    }
    if (length / blockBytes > static_cast<uint64_t>(INT32_MAX)) {
        error = "The file " + Quoted(file) + " holds more subject blocks than can be counted.";
        return false;
    }
    subjects = static_cast<int>(length / blockBytes);
    return true;
}

// Lets a caller test a slice before reading, with the same rules and messages the readers apply.
bool CheckSubjectSlice(const std::filesystem::path& file, size_t blockBytes, SubjectSlice slice, std::string& error) {
    return CheckSlice(file, blockBytes, slice, error);
}

bool ReadCausalConnectivity(const std::filesystem::path& file, int regions, SubjectSlice slice,
                            std::vector<PBCONNPR>& pairs, std::string& error) {
    // Checked before the vector is made, so a negative count or one beyond the file does not reach
    // the allocation.
    if (!CheckSlice(file, CausalBlockBytes(regions), slice, error)) return false;
    std::vector<PBCONNPR> read(static_cast<size_t>(regions) * static_cast<size_t>(regions) *
                               static_cast<size_t>(slice.count));
    if (!ReadBlocks(file, CausalBlockBytes(regions), slice, read.data(), error)) return false;
    // Moved over only after a full read; on failure the caller's `pairs` keeps what it held.
    pairs = std::move(read);
    return true;
}

bool ReadRegressionMatrix(const std::filesystem::path& file, int regions, SubjectSlice slice,
                          std::vector<MLREGPAR>& records, std::string& error) {
    if (!CheckSlice(file, RegressionBlockBytes(regions), slice, error)) return false;
    std::vector<MLREGPAR> read(static_cast<size_t>(regions) * static_cast<size_t>(slice.count));
    if (!ReadBlocks(file, RegressionBlockBytes(regions), slice, read.data(), error)) return false;
    // The whole slice is checked before any of it is handed over, so one bad record fails the
    // read.
    for (size_t r = 0; r < read.size(); ++r) {
        // Turns the position back into numbers for the message: with 116 regions, first 2 and r
        // 117, the subject is 2 + 1 + 1 = 4 and the region is 2.
        const int subject = slice.first + static_cast<int>(r / static_cast<size_t>(regions)) + 1;
        const int region = static_cast<int>(r % static_cast<size_t>(regions)) + 1;
        if (!CheckRegressionRecord(file, read[r], regions, subject, region, error)) return false;
    }
    records = std::move(read);
    return true;
}

void MergeAsynchronousIntoSynchronous(std::vector<PBCONNPR>& synchronous, const std::vector<PBCONNPR>& asynchronous) {
    // Pairs match by position, so both vectors should cover the same regions and subjects; pairs
    // beyond the shorter one are left alone.
    const size_t count = std::min(synchronous.size(), asynchronous.size());
    for (size_t k = 0; k < count; ++k) {
        // Both kinds of file carry their weight and p value in the first and fifth floats.
        if (asynchronous[k].fSynchP != kAbsent) {
            synchronous[k].fSynchP = asynchronous[k].fSynchP;
            synchronous[k].fSynchWeight = -asynchronous[k].fSynchWeight;
        }
    }
}

// The file holds one record per region and no subject blocks, so no slice is involved.
bool ReadActivationFile(const std::filesystem::path& file, int regions, std::vector<ACTIVEPAR>& values,
                        std::string& error) {
    RegularFileStream in;
    std::string reason;
    if (!in.Open(file, reason)) {
        error = "Opening file failed: " + Quoted(file) + ": " + reason;
        return false;
    }
    const uint64_t length = in.Size();
    const uint64_t expected = static_cast<uint64_t>(regions) * sizeof(ACTIVEPAR);
    // The length must match exactly. A file made for the other atlas is refused here, where a
    // longer one would otherwise be read in part without notice.
    if (length != expected) {
        error = "The activation file " + Quoted(file) + " is " + std::to_string(length) + " bytes long; one of " +
                std::to_string(regions) + " regions is " + std::to_string(expected) + " bytes.";
        return false;
    }
    std::vector<ACTIVEPAR> read(static_cast<size_t>(regions));
    in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(expected));
    if (!in || static_cast<uint64_t>(in.gcount()) != expected) {
        error = "The activation file " + Quoted(file) + " could not be read.";
        return false;
    }
    // As in the other readers, `values` changes only once everything has been read.
    values = std::move(read);
    return true;
}

// `values` must hold at least `regions` records, because that many are written without a further
// check.
bool WriteActivationFile(const std::filesystem::path& file, const ACTIVEPAR* values, int regions, std::string& error,
                         const ModelFileCommit& commit) {
    error.clear();
    if (!CreateModelFolder(file, error)) return false;
    const size_t bytes = static_cast<size_t>(regions) * sizeof(ACTIVEPAR);
    std::string cause;
    // Written as single bytes, so the result can be compared with the byte count and a short write
    // counts as a failure.
    const bool written = WriteStaged(file, [&](std::FILE* out) { return std::fwrite(values, 1, bytes, out) == bytes; },
                                     commit, cause, error);
    // A message set by the caller's commit is kept; the general one only fills the gap.
    if (!written && error.empty()) error = "File could not be created: " + Quoted(file) + ": " + cause;
    return written;
}

// For each subject `block` must point to regions times regions records, the same layout
// ReadCausalConnectivity expects.
bool WriteCausalConnectivityFile(const std::filesystem::path& file, int regions, int subjects,
                                 const SubjectBlockSource<PBCONNPR>& block, std::string& error,
                                 const ModelFileCommit& commit) {
    return WriteBlocks(file, static_cast<size_t>(regions) * static_cast<size_t>(regions), subjects, block, error,
                       commit);
}

// Here `block` supplies one record per region. The lists in the records are written as given;
// ReadRegressionMatrix checks them when the file is read.
bool WriteRegressionMatrixFile(const std::filesystem::path& file, int regions, int subjects,
                               const SubjectBlockSource<MLREGPAR>& block, std::string& error,
                               const ModelFileCommit& commit) {
    return WriteBlocks(file, static_cast<size_t>(regions), subjects, block, error, commit);
}
