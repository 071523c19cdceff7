#pragma once
// The fibre-connectivity files: headerless little-endian records, one per subject, back to back.
// The whole-brain files hold one n x n int32 count matrix per record ("BAConn.dat" n = 84,
// "AALConn.dat" n = 116, "LocalBAConn.dat" n = 2109). A file that is not a whole number of records
// (a copy cut short, a disk that filled) is refused whole: no subject of it is read. Sizes and
// offsets are 64-bit: a file of the 2109-node network passes 4 GiB after about 240 subjects.
//
// The per-area set of area k (1..84) in a chosen folder: "BA<k>Pixels.dat" holds int32 k_records,
// then the voxel count m_j of every record; "BA<k>Conn.dat" (int32 fibre counts), "BA<k>PandNZVale.dat"
// (float32 functional values) and "BA<k>EulerDist.dat" (float32 distances in mm) hold one m_j x m_j
// matrix per record, row-major, record j at byte 4 x (m_1^2 + ... + m_(j-1)^2).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "velmoran_common/regular_file.h"

// The template file and node count of a network mode (0 Brodmann areas, 1 AAL, 2 local Brodmann
// nodes) under the data root; false for any other mode.
bool TemplateConnectivityFile(int networkMode, std::filesystem::path& path, int& nodes);

// Complete records of `bytesPerRecord` in a file of `fileBytes` (integer division).
inline int64_t CompleteRecordCount(int64_t fileBytes, int64_t bytesPerRecord) {
    return bytesPerRecord > 0 && fileBytes > 0 ? fileBytes / bytesPerRecord : 0;
}

// Reads the n x n count records of one whole-brain file in order.
class ConnectivityRecordReader {
public:
    // False, with `problem` naming the file and saying why, when the file cannot be opened ("/t/BAConn.dat
    // (it cannot be read)", "(it is not a file)") or its last record is cut off ("/t/BAConn.dat (it holds
    // 56548 bytes, not whole records of 28224 bytes)"); the reader then holds no record.
    bool Open(const std::filesystem::path& path, int nodes, std::string& problem);
    // Whether the last Open found the file itself (false: missing, unreadable or no file).
    bool FileFound() const { return m_found; }
    int64_t RecordCount() const { return m_records; }
    // Reads record `index` (from 0) into counts (n * n values). False on a read failure.
    bool Read(int64_t index, std::vector<int32_t>& counts);

private:
    RegularFileStream m_file;
    bool m_found = false;
    int m_nodes = 0;
    int64_t m_records = 0;
};

// ---- The per-area files ------------------------------------------------------------------------

enum class AreaFile { Pixels, Conn, Correlation, EulerDist };

// folder/"BA<area>Pixels.dat", "BA<area>Conn.dat", "BA<area>PandNZVale.dat", "BA<area>EulerDist.dat".
std::filesystem::path AreaFilePath(const std::filesystem::path& folder, int area, AreaFile file);

// The message that stops a command when the file cannot be used, as the commands have always
// said it: "Opening fMRI file failed " (the correlation file), "Opening DTI file failed " (the
// fibre file), "Opening Pixels file failed ", "Opening Eurla file failed ".
const char* AreaFileFailure(AreaFile file);

// The voxel counts of one area's records, read whole from its Pixels file.
struct AreaVoxelCounts {
    std::vector<int32_t> counts;  // m_1 .. m_k
    int RecordCount() const { return static_cast<int>(counts.size()); }
    int LargestCount() const;
    // Values of the matrices before record `record` (from 0): m_1^2 + ... + m_record^2.
    int64_t ValuesBefore(int record) const;
    int64_t TotalValues() const { return ValuesBefore(RecordCount()); }
};

// Reads a Pixels file whole: it must hold exactly 4 + 4k bytes, with k >= 0 and every count >= 0.
// False, with `problem` naming the file and saying why in parentheses, as the commands' messages
// end after their own words ("/d/BA3Pixels.dat (it cannot be read)"; "it is not a file" for a FIFO,
// folder or device, "its record count -1 is negative", "it holds 12 bytes; 3 records need 16", "the
// voxel count -2 of record 2 is negative"), otherwise.
bool ReadAreaVoxelCounts(const std::filesystem::path& path, AreaVoxelCounts& counts, std::string& problem);

// Reads the matrices of one area's Conn, PandNZVale or EulerDist file (4-byte elements). Open
// checks that the file holds at least 4 x (m_1^2 + ... + m_k^2) bytes; later bytes are ignored.
class AreaMatrixReader {
public:
    // False, with `problem` naming the file and saying why as ReadAreaVoxelCounts does
    // ("/d/BA3Conn.dat (it holds 400 bytes; its 2 records need 1600)"), when the file cannot be
    // opened or is short.
    bool Open(const std::filesystem::path& path, const AreaVoxelCounts& counts, std::string& problem);
    // Record `record` (from 0) into values (m^2 elements), from its 64-bit offset. T is int32_t or
    // float. False on a read failure or a record outside the counts.
    template <class T>
    bool Read(int record, std::vector<T>& values) {
        static_assert(sizeof(T) == 4, "the area matrices hold 4-byte elements");
        const size_t bytes = Resize(record, values);  // before data(): resizing may move the values
        return ReadBytes(record, values.data(), bytes);
    }
    // The records in order, as the sequential readers take them: the record after the last one read.
    template <class T>
    bool ReadNext(std::vector<T>& values) {
        return Read(m_next, values);
    }

private:
    template <class T>
    size_t Resize(int record, std::vector<T>& values) {
        if (record < 0 || record >= m_counts.RecordCount()) return 0;
        const size_t m = static_cast<size_t>(m_counts.counts[static_cast<size_t>(record)]);
        values.resize(m * m);
        return m * m * 4;
    }
    bool ReadBytes(int record, void* data, size_t bytes);

    RegularFileStream m_file;
    AreaVoxelCounts m_counts;
    int m_next = 0;
};

// One area's files checked before any result: its Pixels file read, and each matrix file named
// in `matrices` opened and checked against it. False with the failing file's message
// (AreaFileFailure), its path and why, e.g. "Opening DTI file failed /d/BA3Conn.dat (it holds 400
// bytes; its 2 records need 1600)".
bool CheckAreaFiles(const std::filesystem::path& folder, int area, const std::vector<AreaFile>& matrices,
                    AreaVoxelCounts& counts, std::string& failure);
