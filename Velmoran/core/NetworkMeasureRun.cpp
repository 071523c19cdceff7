/*
 * Runs one graph measure over the records of a connectivity file and words the messages for its
 * failures. The measure selects a row of a constant table, which tells whether shortest paths are
 * computed and which text ends the run. Each record then goes in file order from raw counts to a
 * thresholded adjacency, to path lengths if needed, to the measure and into the workbook. The
 * first step that fails ends the run, and the result keeps the number of records written until
 * then. The sparsity is used as given, so callers check it with CheckSparsity beforehand.
 */
#include "core/NetworkMeasureRun.h"

#include "core/StructuralConnectivityFiles.h"

#include "lumbrid/network_measure_workbooks.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "velmoran_common/records.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/message_sink.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// The flag must be true for a measure that reads path lengths: with false, RunNetworkMeasure
// passes ComputeNetworkMeasure a null pointer for them. Lookup goes by the measure, not by
// position, but the first row also serves as the fallback.
const NetworkMeasureCommand kCommands[] = {
    {NetworkMeasure::GlobalEfficiency, true, "Network global efficiency output finish"},
    {NetworkMeasure::LocalEfficiency, true, "Network local efficiency output finish"},
    {NetworkMeasure::CharacteristicPathLength, true, "Network shortest path length output finish"},
    // Small World finishes with the global-efficiency text; people know the message by it.
    {NetworkMeasure::SmallWorldness, true, "Network global efficiency output finish"},
    {NetworkMeasure::NodalPathLength, true, "Network nodal shortest path length output finish"},
    {NetworkMeasure::NodalGlobalEfficiency, true, "Network nodal global efficiency output finish"},
    {NetworkMeasure::NodalLocalEfficiency, true, "Network nodal local efficiency output finish"},
    {NetworkMeasure::Centrality, true, "Nodal centrality output finish"},
    {NetworkMeasure::NetworkDegree, false, "Network degree output finish"},
    {NetworkMeasure::NetworkClustering, false, "Network clster coefficient output finish"},
    {NetworkMeasure::NodalDegree, false, "Nodal degree output finish"},
};

}  // namespace

const NetworkMeasureCommand& NetworkMeasureCommandOf(NetworkMeasure measure) {
    for (const NetworkMeasureCommand& command : kCommands) {
        if (command.measure == measure) return command;
    }
    // A measure without a row gets the first row, so the returned reference is valid for any
    // input.
    return kCommands[0];
}

bool CheckSparsity(float sparsity, std::string& error) {
    // Written as the accepted range, so that NaN, for which both comparisons are false, falls
    // through to the refusal.
    if (sparsity > 0.0f && sparsity <= 1.0f) return true;
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(sparsity));
    error = "Sparsity: " + std::string(text) +
            " is no share of the possible connections; a network keeps more than 0 and at most 1 of them (0.1 "
            "keeps a tenth). Nothing was read or written.";
    return false;
}

std::string FibreConnectivityReadFailure(int networkMode) {
    std::filesystem::path file;
    int nodes = 0;
    // The call also fills in the file and node count that the texts below use, so it comes before
    // the switch.
    if (!TemplateConnectivityFile(networkMode, file, nodes))
        return std::string(kReadFibreConnectivityFailed) + "\nDTI mode " + std::to_string(networkMode) +
               " has no fibre connectivity file: the modes are 0 (BAMask), 1 (AALMask) and 2 (LocalBA).";
    std::string text = std::string(kReadFibreConnectivityFailed) + "\n" + file.string() + "\n";
    switch (networkMode) {
        case 0:
            return text + "It is made from DTI tracking by the Brodmann fibre connectivity command "
                          "(velmoran --command 32794), or by \"BA Connection\" with DTI mode 0 (BAMask).";
        case 1:
            return text + "It is made from DTI tracking by \"BA Connection\" with DTI mode 1 (AALMask).";
        default:
            return text + "No command of this program makes it: it holds the fibre counts between the " +
                   std::to_string(nodes) + " local Brodmann nodes, one record per subject.";
    }
}

std::string FibreConnectivityCutOff(const std::string& problem) {
    return std::string(kReadFibreConnectivityFailed) + "\n" + problem +
           ": its last record is cut off, so no record of it was read and nothing was written.";
}

NetworkMeasureResult RunNetworkMeasure(NetworkMeasure measure, int networkMode, float sparsity,
                                       KVQ_DTIProcessing& dti, MessageSink* sink,
                                       const std::function<void(int64_t, int64_t)>& progress) {
    const NetworkMeasureCommand& command = NetworkMeasureCommandOf(measure);
    std::filesystem::path file;
    int n = 0;
    ConnectivityRecordReader reader;
    std::string problem;
    // The order matters: the first call supplies the path and the node count n that Open needs,
    // and Open is skipped when the mode has no file.
    if (!TemplateConnectivityFile(networkMode, file, n) || !reader.Open(file, n, problem)) {
        // A missing file is told with what makes it; a cut-off one by its length.
        const std::string text = reader.FileFound() ? FibreConnectivityCutOff(problem)
                                                    : FibreConnectivityReadFailure(networkMode);
        ShowMessageThrough(sink, text, MessageSeverity::Error);
        return {};
    }
    const int64_t records = reader.RecordCount();
    // Handled before the workbooks are created. The run counts as completed with 0 written, so a
    // caller cannot take completed to mean that rows exist.
    if (records == 0) {
        ShowMessageThrough(sink, file.string() + " holds no complete record", MessageSeverity::Warning);
        ShowMessageThrough(sink, command.finishText, MessageSeverity::Information);
        return {0, true};
    }
    EXCELINPUTPAR settings;
    settings.nNodes = n;
    settings.nNetworkMode = networkMode;
    NetworkMeasureWorkbooks workbooks(sink, NetworkMeasureFolder(), sparsity, static_cast<int>(records));
    // Taken before the first call on dti and held until the function returns, early returns
    // included, so another thread that locks the same object waits for the whole run, not for one
    // record.
    std::scoped_lock hold(dti);
    std::vector<int32_t> counts;
    NetworkMeasureResult result;
    for (int64_t i = 0; i < records; ++i) {
        // A failure at the third record returns written = 2 and completed = false, since the two
        // earlier records have already been handed to the workbooks.
        if (!reader.Read(i, counts)) {
            ShowMessageThrough(sink, FibreConnectivityReadFailure(networkMode), MessageSeverity::Error);
            return result;
        }
        // The whole-brain networks use the same proportional threshold as the local ones.
        float* adjacency = nullptr;
        // The count matrix is n by n. Any result but 1 ends the run here without a message from
        // this function, so the caller learns of it from completed.
        if (dti.ObtainAdjMatrix(counts.data(), n, n, sparsity, &adjacency) != 1) return result;
        // Stays null for the degree and clustering measures, whose table rows say they need no
        // paths.
        float* pathLengths = nullptr;
        if (command.needsShortestPaths) {
            int* paths = nullptr;
            if (dti.ObtainShortestPathInfo(adjacency, n, &paths, &pathLengths) != 1) return result;
        }
        // The last argument is true for the final record only: with 3 records, at i = 2. A run
        // that stops earlier never passes true.
        if (workbooks.Output(NetworkMeasureName(measure), ComputeNetworkMeasure(measure, adjacency, pathLengths, n),
                             settings, static_cast<int>(i), i == records - 1) != 1)
            return result;
        ++result.written;
        // Reported after the row is written, so done matches result.written: 3 records give (1,
        // 3), (2, 3), (3, 3).
        if (progress) progress(i + 1, records);
    }
    ShowMessageThrough(sink, command.finishText, MessageSeverity::Information);
    // Reached only when no record failed; this and the empty file are the two ways to a completed
    // result.
    result.completed = true;
    return result;
}
