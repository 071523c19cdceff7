#include "core/StructuralConnectivityFiles.h"

#include "velmoran_common/data_root.h"

#include <system_error>

bool TemplateConnectivityFile(int networkMode, std::filesystem::path& path, int& nodes) {
    switch (networkMode) {
        case 0: path = DataRootPath("D:\\WorkSpace\\Template\\BAConn.dat"); nodes = 84; return true;
        case 1: path = DataRootPath("D:\\WorkSpace\\Template\\AALConn.dat"); nodes = 116; return true;
        case 2: path = DataRootPath("D:\\WorkSpace\\Template\\LocalBAConn.dat"); nodes = 2109; return true;
        default: return false;
    }
}

bool ConnectivityRecordReader::Open(const std::filesystem::path& path, int nodes) {
    m_records = 0;
    m_nodes = nodes;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return false;
    m_file = std::ifstream(path, std::ios::binary);
    if (!m_file) return false;
    m_records = CompleteRecordCount(static_cast<int64_t>(size), int64_t{4} * nodes * nodes);
    return true;
}

bool ConnectivityRecordReader::Read(int64_t index, std::vector<int32_t>& counts) {
    if (index < 0 || index >= m_records) return false;
    const int64_t values = static_cast<int64_t>(m_nodes) * m_nodes;
    counts.resize(static_cast<size_t>(values));
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(index * values * 4));
    m_file.read(reinterpret_cast<char*>(counts.data()), static_cast<std::streamsize>(values * 4));
    return static_cast<bool>(m_file);
}
