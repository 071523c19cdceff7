#include "lumbrid/KVQ_Excel.h"

#include <algorithm>

#include "lumbrid/region_coord_sheet.h"
#include "xlsx_reader.h"

KVQ_Excel::KVQ_Excel() = default;
KVQ_Excel::~KVQ_Excel() = default;

BACOORdPAR* KVQ_Excel::ReadBACoordExcel(std::filesystem::path path) {
    return ReadRegionCoords(path, kBrodmannCoordSheet);
}

BACOORdPAR* KVQ_Excel::ReadAALCoordExcel(std::filesystem::path path) {
    return ReadRegionCoords(path, kAALCoordSheet);
}

BACOORdPAR* KVQ_Excel::ReadRegionCoords(const std::filesystem::path& path, const char* sheetName) {
    m_regionCoords.clear();
    m_regionCount = 0;
    std::vector<BACOORdPAR> centres = ParseRegionCoordSheet(
        ReadWorkbookSheet(path, sheetName), "sheet \"" + std::string(sheetName) + "\" of \"" + path.string() + "\"");
    m_regionCount = static_cast<int>(centres.size()) - 1;
    centres.resize(std::max<size_t>(centres.size(), kRegionCoordMinimumEntries));
    m_regionCoords = std::move(centres);
    return m_regionCoords.data();
}
