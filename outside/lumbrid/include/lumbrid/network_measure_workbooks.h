#pragma once
// The workbooks of the eleven network measures. One run computes one measure for every record of
// a connectivity file (one record per subject; the graph work is ostrel's network_measure.h) and
// hands the records' values over one at a time; each measure has its own workbook
//
//     <folder>/<measure>_<BA|AAL|LocalBA>_<sparsity>.xlsx
//
// (with "_Area<k>" before ".xlsx" when the settings' nFirst is 1 and nFourth is area k), laid out
// as a result workbook of KVQ_Excel: sheet "Regions", a row per record ("Record 1", "Record 2",
// ...), a network measure in one column, a nodal measure in a column per node (an area's records,
// whose voxel counts differ, give rows of different lengths). The workbook is
// rewritten whole after every record, so a stopped run leaves every record so far.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lumbrid/KVQ_Excel.h"

class MessageSink;
struct EXCELINPUTPAR;

// The workbook a record of the measure named `measureName` (e.g. "GlobalEfficiency") goes to.
std::filesystem::path NetworkMeasureWorkbookPath(const std::filesystem::path& folder, const std::string& measureName,
                                                 const EXCELINPUTPAR& settings, float sparsity);

// Writes the records of one run. Each workbook has a result-workbook object of its own, begun at
// its first record, so measures (or areas) may take turns without one workbook restarting another.
class NetworkMeasureWorkbooks {
public:
    // Failures are told to `sink` (standard error without one).
    NetworkMeasureWorkbooks(MessageSink* sink, std::filesystem::path folder, float sparsity, int recordCount)
        : m_sink(sink), m_folder(std::move(folder)), m_sparsity(sparsity), m_recordCount(recordCount) {}

    // Writes the values of record `record` (from 0) of the measure named `measureName` into its
    // workbook: one value of a network measure, one per node of a nodal one (ostrel's
    // ComputeNetworkMeasure gives them). Returns 1 when the workbook was written, 0 (one message to
    // the sink) when it was not.
    int Output(const std::string& measureName, std::vector<float> values, const EXCELINPUTPAR& settings, int record,
               int isLast);

private:
    MessageSink* m_sink;
    std::filesystem::path m_folder;
    float m_sparsity;
    int m_recordCount;
    std::map<std::filesystem::path, std::unique_ptr<KVQ_Excel>> m_workbooks;
};
