#pragma once
// The fibre-connectivity files: headerless little-endian records, one per subject, back to back.
// The whole-brain files hold one n x n int32 count matrix per record ("BAConn.dat" n = 84,
// "AALConn.dat" n = 116, "LocalBAConn.dat" n = 2109). A trailing partial record is ignored. Sizes
// and offsets are 64-bit: a file of the 2109-node network passes 4 GiB after about 240 subjects.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
    // False when the file cannot be opened (the reader then holds no record).
    bool Open(const std::filesystem::path& path, int nodes);
    int64_t RecordCount() const { return m_records; }
    // Reads record `index` (from 0) into counts (n * n values). False on a read failure.
    bool Read(int64_t index, std::vector<int32_t>& counts);

private:
    std::ifstream m_file;
    int m_nodes = 0;
    int64_t m_records = 0;
};
