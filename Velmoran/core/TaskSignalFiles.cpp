/*
 * Reads the two task signal files into their paradigm records, turns such records back into file
 * bytes, and builds the default paradigms. Both readers take the same path: open, compare the
 * length with the header size, read the header, check its counts against the length, read the
 * arrays into locals, check that the task blocks have their stimulus values, and only then change
 * the caller's record. The writers lay the parts down in the order the readers take them up, so a
 * change to either side needs the same change on the other.
 */
#include "TaskSignalFiles.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "velmoran_common/counted_noun.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/regular_file.h"

// Headers and floats are copied as raw bytes with no swapping. On a big-endian machine a 32-bit 1
// in the file would be read as 16777216.
static_assert(std::endian::native == std::endian::little, "the task files are little-endian");

namespace {

// The records are the file layout itself, padding included. The refusal texts below speak of 16
// and 20 bytes, so a change to either record changes the format and makes those texts wrong.
constexpr size_t kSingleHeaderBytes = sizeof(TASKSINGLEMODEHEAD);
constexpr size_t kMultipleHeaderBytes = sizeof(TASKMULTIPLEMODESHEAD);

// The header values that both file kinds share, checked before anything is allocated.
struct Layout {
    int blocks;
    int steps;
    int64_t values;
    int signals;
    size_t headerBytes;
};

std::string QuotedPath(const std::filesystem::path& file) {
    std::string quoted = "\"";
    quoted += file.string();
    quoted += '"';
    return quoted;
}

// The counts must be positive and the file long enough for all they announce.
bool CheckCountsAgainstLength(const std::filesystem::path& file, const Layout& layout, uint64_t length, std::string& error) {
    if (layout.blocks <= 0 || layout.steps <= 0) {
        error = "The task signal file " + QuotedPath(file) + " gives " + Counted(layout.blocks, "block") + " of " +
                Counted(layout.steps, "step") + "; both must be above 0.";
        return false;
    }
    if (layout.values < 0) {
        error = "The task signal file " + QuotedPath(file) + " gives a negative value count (" +
                std::to_string(layout.values) + ").";
        return false;
    }
    // One byte for each block and four for each float. For 250 blocks and 4000 values that is 16 +
    // 250 + 16000 = 16266 bytes in single mode and 20 + 250 + 48000 = 48270 with three signals.
    const uint64_t needed = layout.headerBytes + static_cast<uint64_t>(layout.blocks) +
                            4u * static_cast<uint64_t>(layout.signals) * static_cast<uint64_t>(layout.values);
    // Only a shorter file is refused; bytes beyond the announced ones are accepted and not read.
    if (length < needed) {
        error = "The task signal file " + QuotedPath(file) + " is " + std::to_string(length) +
                " bytes long, but its header announces " + std::to_string(needed) + " bytes (" +
                Counted(layout.blocks, "block") + " and " + std::to_string(layout.signals) + " x " +
                std::to_string(layout.values) + " values).";
        return false;
    }
    return true;
}

// The stimulus of the k-th task block runs from k * steps, so every task block needs its steps.
bool CheckValuesCoverTaskBlocks(const std::filesystem::path& file, const std::vector<uint8_t>& kinds,
                                const Layout& layout, std::string& error) {
    int64_t taskBlocks = 0;
    // Only kind 1 is a task block; any other byte counts as no task. With 125 task blocks of 4
    // steps, at least 500 values are needed. A file with no task block passes even with 0 values.
    for (uint8_t kind : kinds) taskBlocks += kind == 1 ? 1 : 0;
    if (layout.values < taskBlocks * layout.steps) {
        error = "The task signal file " + QuotedPath(file) + " has " + Counted(taskBlocks, "task block") + " of " +
                Counted(layout.steps, "step") + ", which need " + Counted(taskBlocks * layout.steps, "stimulus value") +
                ", but it gives " + std::to_string(layout.values) + ".";
        return false;
    }
    return true;
}

// The count of bytes that arrived decides, so a partly filled buffer is reported as a failure. A
// request for 0 bytes succeeds, which a file with no values relies on.
bool ReadExactly(std::istream& in, void* into, size_t bytes) {
    in.read(static_cast<char*>(into), static_cast<std::streamsize>(bytes));
    return static_cast<size_t>(in.gcount()) == bytes;
}

// The length is taken from the opened stream, so the checks made on it concern the same file that
// is then read.
bool OpenFile(const std::filesystem::path& file, RegularFileStream& in, uint64_t& length, std::string& error) {
    std::string reason;
    if (!in.Open(file, reason)) {
        error = "opening the task signal file failed: " + QuotedPath(file) + ": " + reason;
        return false;
    }
    length = in.Size();
    return true;
}

// For a read that falls short although the length check passed, as when the file is cut while it
// is being read.
std::string ShortRead(const std::filesystem::path& file) {
    return "The task signal file " + QuotedPath(file) + " could not be read to its end.";
}

// Overwrites bytes already in the vector, so offset + sizeof(T) must lie within it. The width
// written is that of the argument, so a paradigm field must be as wide as the header field at that
// offset.
template <typename T>
void PutAt(std::vector<uint8_t>& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <typename T>
void Append(std::vector<uint8_t>& bytes, const T* values, size_t count) {
    const size_t at = bytes.size();
    bytes.resize(at + count * sizeof(T));
    // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
    if (count > 0) std::memcpy(bytes.data() + at, values, count * sizeof(T));
}

// Even block numbers get 0 (rest) and odd ones 1 (task), so 5 blocks give 0 1 0 1 0. The count
// must not be negative, since the cast to size_t would make it huge.
std::vector<uint8_t> AlternatingRestAndTask(int blocks) {
    std::vector<uint8_t> kinds(static_cast<size_t>(blocks));
    for (int b = 0; b < blocks; ++b) kinds[b] = static_cast<uint8_t>(b % 2);
    return kinds;
}

}  // namespace

std::filesystem::path TaskSignalSingleModePath() { return DataRootPath(R"(D:\ZQV\Task\TaskSignalSingleMode.dat)"); }

std::filesystem::path TaskSignalMultipleModesPath() {
    return DataRootPath(R"(D:\ZQV\Task\TaskSignalMultipleModes.dat)");
}

bool ReadTaskSignalSingleMode(const std::filesystem::path& file, TASKPARSSINGLEMODE& paradigm, std::string& error) {
    RegularFileStream in;
    uint64_t length = 0;
    if (!OpenFile(file, in, length, error)) return false;
    if (length < kSingleHeaderBytes) {
        error = "The task signal file " + QuotedPath(file) + " is " + std::to_string(length) +
                " bytes long, shorter than its 16-byte header.";
        return false;
    }
    TASKSINGLEMODEHEAD head;
    if (!ReadExactly(in, &head, kSingleHeaderBytes)) {
        error = ShortRead(file);
        return false;
    }
    // The 1 is the number of signals, which multiplies the value count in the length check.
    const Layout layout{head.nBlocks, head.nSteps, head.nValues, 1, kSingleHeaderBytes};
    if (!CheckCountsAgainstLength(file, layout, length, error)) return false;

    // The counts are known to be positive or zero and covered by the file's length here, so a
    // damaged header cannot ask for more memory than the file could fill.
    std::vector<uint8_t> kinds(static_cast<size_t>(layout.blocks));
    std::vector<float> stimulus(static_cast<size_t>(layout.values));
    // The || keeps the file's order: the kinds are read first, and the stimulus only if they all
    // arrived.
    if (!ReadExactly(in, kinds.data(), kinds.size()) ||
        !ReadExactly(in, stimulus.data(), stimulus.size() * sizeof(float))) {
        error = ShortRead(file);
        return false;
    }
    // This check has to wait until the kinds are read, since the header does not say how many
    // blocks are task.
    if (!CheckValuesCoverTaskBlocks(file, kinds, layout, error)) return false;

    // Every refusal lies above this point. nThird and nFifth are handed on as read, without a
    // check.
    paradigm.nBlocks = head.nBlocks;
    paradigm.nSteps = head.nSteps;
    paradigm.nThird = head.nThird;
    paradigm.nValues = head.nValues;
    paradigm.nFifth = head.nFifth;
    paradigm.blockKinds = std::move(kinds);
    paradigm.stimulus = std::move(stimulus);
    return true;
}

bool ReadTaskSignalMultipleModes(const std::filesystem::path& file, TASKPARSMULTIPLEMODES& paradigm,
                                 std::string& error) {
    RegularFileStream in;
    uint64_t length = 0;
    if (!OpenFile(file, in, length, error)) return false;
    if (length < kMultipleHeaderBytes) {
        error = "The task signal file " + QuotedPath(file) + " is " + std::to_string(length) +
                " bytes long, shorter than its 20-byte header.";
        return false;
    }
    TASKMULTIPLEMODESHEAD head;
    if (!ReadExactly(in, &head, kMultipleHeaderBytes)) {
        error = ShortRead(file);
        return false;
    }
    // Three signals follow whatever the mode count says.
    const Layout layout{head.nBlocks, head.nSteps, head.nValues, 3, kMultipleHeaderBytes};
    if (!CheckCountsAgainstLength(file, layout, length, error)) return false;

    std::vector<uint8_t> kinds(static_cast<size_t>(layout.blocks));
    if (!ReadExactly(in, kinds.data(), kinds.size())) {
        error = ShortRead(file);
        return false;
    }
    std::vector<float> signals[3];
    // The signals lie one after another, not interleaved: with 250 blocks and 4000 values the
    // second starts at byte 20 + 250 + 16000 = 16270.
    for (auto& signal : signals) {
        signal.resize(static_cast<size_t>(layout.values));
        if (!ReadExactly(in, signal.data(), signal.size() * sizeof(float))) {
            error = ShortRead(file);
            return false;
        }
    }
    if (!CheckValuesCoverTaskBlocks(file, kinds, layout, error)) return false;

    // The mode count is kept as the file gives it, even where it differs from the three signals
    // read.
    paradigm.nModes = head.nModes;
    paradigm.nBlocks = head.nBlocks;
    paradigm.nSteps = head.nSteps;
    paradigm.nFourth = head.nFourth;
    paradigm.nValues = head.nValues;
    paradigm.nSixth = head.nSixth;
    paradigm.blockKinds = std::move(kinds);
    for (int m = 0; m < 3; ++m) paradigm.signal[m] = std::move(signals[m]);
    return true;
}

// The header is filled field by field, since copying a whole record would carry its undefined
// padding bytes into the file. The arrays are appended at their own sizes, so one shorter than its
// count gives a file the reader refuses as too short.
std::vector<uint8_t> TaskSignalSingleModeBytes(const TASKPARSSINGLEMODE& paradigm) {
    std::vector<uint8_t> bytes(kSingleHeaderBytes, 0);  // the padding bytes are written as 0
    PutAt(bytes, offsetof(TASKSINGLEMODEHEAD, nBlocks), paradigm.nBlocks);
    PutAt(bytes, offsetof(TASKSINGLEMODEHEAD, nSteps), paradigm.nSteps);
    PutAt(bytes, offsetof(TASKSINGLEMODEHEAD, nThird), paradigm.nThird);
    PutAt(bytes, offsetof(TASKSINGLEMODEHEAD, nValues), paradigm.nValues);
    PutAt(bytes, offsetof(TASKSINGLEMODEHEAD, nFifth), paradigm.nFifth);
    Append(bytes, paradigm.blockKinds.data(), paradigm.blockKinds.size());
    Append(bytes, paradigm.stimulus.data(), paradigm.stimulus.size());
    return bytes;
}

std::vector<uint8_t> TaskSignalMultipleModesBytes(const TASKPARSMULTIPLEMODES& paradigm) {
    std::vector<uint8_t> bytes(kMultipleHeaderBytes, 0);
    PutAt(bytes, offsetof(TASKMULTIPLEMODESHEAD, nModes), paradigm.nModes);
    PutAt(bytes, offsetof(TASKMULTIPLEMODESHEAD, nBlocks), paradigm.nBlocks);
    PutAt(bytes, offsetof(TASKMULTIPLEMODESHEAD, nSteps), paradigm.nSteps);
    PutAt(bytes, offsetof(TASKMULTIPLEMODESHEAD, nFourth), paradigm.nFourth);
    PutAt(bytes, offsetof(TASKMULTIPLEMODESHEAD, nValues), paradigm.nValues);
    PutAt(bytes, offsetof(TASKMULTIPLEMODESHEAD, nSixth), paradigm.nSixth);
    Append(bytes, paradigm.blockKinds.data(), paradigm.blockKinds.size());
    // The signals go out in index order, the order in which the reader fills them.
    for (const auto& signal : paradigm.signal) Append(bytes, signal.data(), signal.size());
    return bytes;
}

TASKPARSSINGLEMODE DefaultSingleModeParadigm() {
    TASKPARSSINGLEMODE paradigm;
    // The counts come from the record's own initial values, and both arrays are sized from them,
    // so header and arrays agree.
    paradigm.blockKinds = AlternatingRestAndTask(paradigm.nBlocks);
    // Every value is 1.0, not only those of task steps: the stimulus is indexed by task block, so
    // it has no places for rest.
    paradigm.stimulus.assign(static_cast<size_t>(paradigm.nValues), 1.0f);
    return paradigm;
}

TASKPARSMULTIPLEMODES DefaultMultipleModesParadigm() {
    TASKPARSMULTIPLEMODES paradigm;
    paradigm.blockKinds = AlternatingRestAndTask(paradigm.nBlocks);
    const float heights[3] = {1.0f, 0.5f, 0.25f};
    // Each signal is constant for the same reason as in single mode; only the height differs.
    for (int m = 0; m < 3; ++m) paradigm.signal[m].assign(static_cast<size_t>(paradigm.nValues), heights[m]);
    return paradigm;
}
