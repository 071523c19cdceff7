/*
 * Finds, checks and reads binary connectivity files whose record sizes are not stored in the
 * matrix files themselves. For whole-brain files the node count fixes the record size, so the
 * file's length gives the number of records. For an area, the Pixels file is read first: its voxel
 * counts give the size and offset of each matrix in the other files, and AreaMatrixReader keeps a
 * copy of them from Open on. CheckAreaFiles runs this sequence once without keeping a matrix, so a
 * command can stop early. Refusals come back as false with a text that names the file and the
 * reason.
 */
#include "core/StructuralConnectivityFiles.h"

#include "velmoran_common/counted_noun.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/regular_file.h"

#include <algorithm>
#include <system_error>

// For an unknown mode path and nodes keep the values the caller gave them, so they mean something
// only after true.
bool TemplateConnectivityFile(int networkMode, std::filesystem::path& path, int& nodes) {
    switch (networkMode) {
        case 0: path = DataRootPath("D:\\WorkSpace\\Template\\BAConn.dat"); nodes = 84; return true;
        case 1: path = DataRootPath("D:\\WorkSpace\\Template\\AALConn.dat"); nodes = 116; return true;
        case 2: path = DataRootPath("D:\\WorkSpace\\Template\\LocalBAConn.dat"); nodes = 2109; return true;
        default: return false;
    }
}

// The count of records is reset first and set last, so a refused file leaves none to read.
// FileFound stays true when only the size was refused, which tells a damaged file from one that
// could not be opened.
bool ConnectivityRecordReader::Open(const std::filesystem::path& path, int nodes, std::string& problem) {
    m_records = 0;
    m_nodes = nodes;
    std::string reason;
    m_found = m_file.Open(path, reason);
    if (!m_found) {
        problem = path.string() + " (" + (reason == kNotAFileReason ? reason : "it cannot be read") + ")";
        return false;
    }
    const int64_t bytes = static_cast<int64_t>(m_file.Size());
    // The 64-bit 4 comes first so the whole product is 64-bit: 84 nodes give 4 x 84 x 84 = 28224
    // bytes.
    const int64_t recordBytes = int64_t{4} * nodes * nodes;
    // The test for zero must come before the remainder, which would otherwise divide by zero for 0
    // nodes. An empty file passes, as 0 whole records.
    if (recordBytes <= 0 || bytes % recordBytes != 0) {
        problem = path.string() + " (it holds " + Counted(bytes, "byte") + ", not whole records of " +
                  std::to_string(recordBytes) + " bytes)";
        m_file.Close();
        return false;
    }
    m_records = CompleteRecordCount(bytes, recordBytes);
    return true;
}

bool ConnectivityRecordReader::Read(int64_t index, std::vector<int32_t>& counts) {
    if (index < 0 || index >= m_records) return false;
    const int64_t values = static_cast<int64_t>(m_nodes) * m_nodes;
    counts.resize(static_cast<size_t>(values));
    // An earlier read that failed leaves its error state on the stream, and the new read would
    // fail with it unless it is cleared.
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(index * values * 4));
    // The bytes go into the integers as they lie in the file, so this relies on a little-endian
    // machine.
    m_file.read(reinterpret_cast<char*>(counts.data()), static_cast<std::streamsize>(values * 4));
    return static_cast<bool>(m_file);
}

// ---- The per-area files ------------------------------------------------------------------------

std::filesystem::path AreaFilePath(const std::filesystem::path& folder, int area, AreaFile file) {
    // Set before the switch so that a value outside the enumeration still leaves a valid pointer.
    const char* suffix = "Pixels.dat";
    switch (file) {
        case AreaFile::Pixels: suffix = "Pixels.dat"; break;
        case AreaFile::Conn: suffix = "Conn.dat"; break;
        case AreaFile::Correlation: suffix = "PandNZVale.dat"; break;
        case AreaFile::EulerDist: suffix = "EulerDist.dat"; break;
    }
    return folder / ("BA" + std::to_string(area) + suffix);
}

// Each text ends in a blank because CheckAreaFiles puts the path straight after it.
const char* AreaFileFailure(AreaFile file) {
    switch (file) {
        case AreaFile::Pixels: return "Opening Pixels file failed ";
        case AreaFile::Conn: return "Opening DTI file failed ";
        case AreaFile::Correlation: return "Opening fMRI file failed ";
        case AreaFile::EulerDist: return "Opening Eurla file failed ";
    }
    return "Opening file failed ";
}

int AreaVoxelCounts::LargestCount() const {
    int largest = 0;
    for (int32_t m : counts) largest = std::max(largest, static_cast<int>(m));
    return largest;
}

// Adds up the squares anew at each call. With counts 3, 2, 5, record 2 starts after 9 + 4 = 13
// values; a record past the end gives the total.
int64_t AreaVoxelCounts::ValuesBefore(int record) const {
    int64_t values = 0;
    for (int j = 0; j < record && j < RecordCount(); ++j) {
        // Widened before squaring: from 46341 voxels on, m x m no longer fits 32 bits.
        const int64_t m = counts[static_cast<size_t>(j)];
        values += m * m;
    }
    return values;
}

namespace {

// Why an area file could not be opened, as the commands say it: a FIFO, folder or device is no
// file; anything else cannot be read.
std::string UnopenedAreaFile(const std::string& reason) {
    return reason == kNotAFileReason ? reason : "it cannot be read";
}

// How an area file's refusal ends every command's message: the file, then why.
std::string AreaFileProblem(const std::filesystem::path& path, const std::string& why) {
    return path.string() + " (" + why + ")";
}

// Puts the number together byte by byte, whatever the machine's byte order. The bytes are made
// unsigned 32-bit before the shift, as a high byte moved by 24 would reach the sign bit of an int.
int32_t LittleEndianInt32(const unsigned char* bytes) {
    const uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(value);
}

// ReadAreaVoxelCounts with `why` alone, not naming the file.
bool ReadCountsOrSayWhy(const std::filesystem::path& path, AreaVoxelCounts& counts, std::string& why) {
    counts.counts.clear();
    RegularFileStream file;
    std::string reason;
    if (!file.Open(path, reason)) {
        why = UnopenedAreaFile(reason);
        return false;
    }
    const uint64_t size = file.Size();
    unsigned char head[4];
    if (size < 4 || !file.read(reinterpret_cast<char*>(head), 4)) {
        why = "it holds " + Counted(static_cast<int64_t>(size), "byte") + ", fewer than its record count's 4";
        return false;
    }
    const int32_t records = LittleEndianInt32(head);
    if (records < 0) {
        why = "its record count " + std::to_string(records) + " is negative";
        return false;
    }
    // Comparing with the file's real size before the buffer is made keeps a damaged count from
    // asking for gigabytes. Three records need 4 + 4 x 3 = 16 bytes.
    const uint64_t needed = 4 + 4 * static_cast<uint64_t>(records);
    if (size != needed) {
        why = "it holds " + std::to_string(size) + " bytes; " + std::to_string(records) +
                  (records == 1 ? " record needs " : " records need ") + std::to_string(needed);
        return false;
    }
    std::vector<unsigned char> bytes(4 * static_cast<size_t>(records));
    if (!bytes.empty() && !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        why = "it cannot be read";
        return false;
    }
    counts.counts.resize(static_cast<size_t>(records));
    for (int32_t j = 0; j < records; ++j) {
        const int32_t m = LittleEndianInt32(bytes.data() + 4 * static_cast<size_t>(j));
        if (m < 0) {
            // No partly filled list is left behind: after a refusal the counts are empty.
            counts.counts.clear();
            why = "the voxel count " + std::to_string(m) + " of record " + std::to_string(j + 1) + " is negative";
            return false;
        }
        counts.counts[static_cast<size_t>(j)] = m;
    }
    // Matrix files of more than 2^62 bytes exist nowhere; such counts are no area's.
    uint64_t values = 0;
    // Keeps later offsets within 64 bits. One square is below 2^62 and the sum before it at most
    // 2^60, so the addition cannot wrap, and 4 times an accepted sum is at most 2^62.
    for (int32_t m : counts.counts) {
        values += static_cast<uint64_t>(m) * static_cast<uint64_t>(m);
        if (values > (uint64_t{1} << 60)) {
            counts.counts.clear();
            why = "its voxel counts need matrix files of more than 2^62 bytes";
            return false;
        }
    }
    return true;
}

}  // namespace

bool ReadAreaVoxelCounts(const std::filesystem::path& path, AreaVoxelCounts& counts, std::string& problem) {
    std::string why;
    if (ReadCountsOrSayWhy(path, counts, why)) return true;
    problem = AreaFileProblem(path, why);
    return false;
}

bool AreaMatrixReader::Open(const std::filesystem::path& path, const AreaVoxelCounts& counts, std::string& problem) {
    // The reader keeps its own copy, so the caller's counts may change afterwards. Both refusals
    // below empty it again, which makes later reads return false.
    m_counts = counts;
    m_next = 0;
    std::string reason;
    if (!m_file.Open(path, reason)) {
        problem = AreaFileProblem(path, UnopenedAreaFile(reason));
        m_counts = {};
        return false;
    }
    const uint64_t size = m_file.Size();
    const uint64_t needed = 4 * static_cast<uint64_t>(counts.TotalValues());
    if (size < needed) {
        problem = AreaFileProblem(path, "it holds " + std::to_string(size) + " bytes; its " +
                                            std::to_string(counts.RecordCount()) +
                                            (counts.RecordCount() == 1 ? " record needs " : " records need ") +
                                            std::to_string(needed));
        m_counts = {};
        m_file.Close();
        return false;
    }
    return true;
}

bool AreaMatrixReader::ReadBytes(int record, void* data, size_t bytes) {
    if (record < 0 || record >= m_counts.RecordCount() || !m_file.IsOpen()) return false;
    // Moved on before the read, so after a failed read ReadNext goes to the following record. A
    // record outside the counts leaves it unchanged, so ReadNext keeps returning false at the end.
    m_next = record + 1;
    // A record of 0 voxels is read successfully without touching the file; its data pointer may be
    // null.
    if (bytes == 0) return true;
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(4 * m_counts.ValuesBefore(record)));
    m_file.read(static_cast<char*>(data), static_cast<std::streamsize>(bytes));
    return static_cast<bool>(m_file);
}

// Goes over the matrix files twice: first only whether they are there, then, once the Pixels file
// has given the counts, whether they are long enough. If the first pass fails, counts is
// untouched; if the second fails, it holds what the Pixels file gave.
bool CheckAreaFiles(const std::filesystem::path& folder, int area, const std::vector<AreaFile>& matrices,
                    AreaVoxelCounts& counts, std::string& failure) {
    std::string problem;
    const std::filesystem::path pixels = AreaFilePath(folder, area, AreaFile::Pixels);
    // The matrix files are named in the order the commands have always opened them; the Pixels
    // file's own message comes only when the matrix files before it opened.
    for (AreaFile file : matrices) {
        const std::filesystem::path path = AreaFilePath(folder, area, file);
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) {
            // A link that leads nowhere does not exist by this test, so it is said to be
            // unreadable, while a folder or device is said to be no file.
            const bool there = std::filesystem::exists(path, error);
            failure = AreaFileFailure(file) + AreaFileProblem(path, there ? kNotAFileReason : "it cannot be read");
            return false;
        }
    }
    if (!ReadAreaVoxelCounts(pixels, counts, problem)) {
        failure = AreaFileFailure(AreaFile::Pixels) + problem;
        return false;
    }
    for (AreaFile file : matrices) {
        const std::filesystem::path path = AreaFilePath(folder, area, file);
        AreaMatrixReader reader;
        if (!reader.Open(path, counts, problem)) {
            failure = AreaFileFailure(file) + problem;
            return false;
        }
    }
    return true;
}
