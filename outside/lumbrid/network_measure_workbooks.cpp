/*
 * Each record's values go to the workbook whose path is built from the measure, the mode, the
 * sparsity and, when nFirst is 1, the area. The path is also the map key, so a new combination
 * begins a KVQ_Excel and a known one goes on with the object it already has.
 */
#include "lumbrid/network_measure_workbooks.h"

#include "lumbrid/KVQ_Excel.h"
#include "velmoran_common/records.h"

#include <cstdio>

std::filesystem::path NetworkMeasureWorkbookPath(const std::filesystem::path& folder, const std::string& measureName,
                                                 const EXCELINPUTPAR& settings, float sparsity) {
    static const char* const kModes[] = {"BA", "AAL", "LocalBA"};
    // A mode outside 0..2 is named "Network" instead of indexing past kModes.
    const char* mode = settings.nNetworkMode >= 0 && settings.nNetworkMode <= 2 ? kModes[settings.nNetworkMode]
                                                                                 : "Network";
    char sparsityText[32];
    // %g keeps six significant digits and drops trailing zeros, so 0.1f gives "0.1" and not the
    // longer double it widens to.
    std::snprintf(sparsityText, sizeof sparsityText, "%g", static_cast<double>(sparsity));
    std::string name = measureName + "_" + mode + "_" + sparsityText;
    if (settings.nFirst == 1) name += "_Area" + std::to_string(settings.nFourth);
    return folder / (name + ".xlsx");
}

int NetworkMeasureWorkbooks::Output(const std::string& measureName, std::vector<float> values,
                                    const EXCELINPUTPAR& settings, int record, int isLast) {
    const std::filesystem::path path = NetworkMeasureWorkbookPath(m_folder, measureName, settings, m_sparsity);
    // A path not seen before gets a null pointer here, which the test below takes as its first
    // record.
    std::unique_ptr<KVQ_Excel>& excel = m_workbooks[path];
    if (!excel) {
        excel = std::make_unique<KVQ_Excel>();
        excel->SetMessageSink(m_sink);
        std::vector<std::string> records;
        for (int r = 0; r < m_recordCount; ++r) records.push_back("Record " + std::to_string(r + 1));
        std::error_code ignored;
        std::filesystem::create_directories(m_folder, ignored);  // a failure shows as the write's
        // An area's voxel networks differ in size from record to record.
        excel->BeginResultWorkbook(path, std::move(records), settings.nFirst == 1);
    }
    return excel->OutputMaskExcel(values.data(), static_cast<int>(values.size()), record, isLast);
}
