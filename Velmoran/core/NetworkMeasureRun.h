#pragma once
// One graph measure over every record of the template connectivity file of a network mode: per
// record, the structural adjacency at the sparsity, the shortest paths where the measure needs
// them, and the record's row of the measure's workbook under <data root>/WorkSpace/NetworkMeasures.
// No widgets: the dialog runs it as a job, the tests call it directly. A file of the 2109-node
// network takes seconds per record for the path and efficiency measures and minutes per file, so a
// run belongs on a worker thread.

#include "core/ResultWorkbookNames.h"
#include "ostrel/network_measure.h"

#include <filesystem>

#include <cstdint>
#include <functional>
#include <string>

class KVQ_DTIProcessing;
class MessageSink;

struct NetworkMeasureCommand {
    NetworkMeasure measure;
    bool needsShortestPaths;
    const char* finishText;
};

// The eleven measures with their finish texts, in button order of the dialog.
const NetworkMeasureCommand& NetworkMeasureCommandOf(NetworkMeasure measure);

// Messages the run can give besides the finish text.
inline constexpr const char* kReadFibreConnectivityFailed = "Read BA Fibre connnectivity file failed";

// kReadFibreConnectivityFailed, then the file the mode reads and what makes that file; for a mode
// without a file, the modes there are.
std::string FibreConnectivityReadFailure(int networkMode);

// kReadFibreConnectivityFailed, then the reader's `problem` for a file that is not a whole number
// of records (ConnectivityRecordReader::Open) and that nothing of it was used.
std::string FibreConnectivityCutOff(const std::string& problem);

// Refuses a "Sparsity" outside (0, 1] (NaN among them): no network keeps that share of its
// connections. The text names the field and says nothing was read or written.
bool CheckSparsity(float sparsity, std::string& error);


struct NetworkMeasureResult {
    int64_t written = 0;     // records whose rows were written
    bool completed = false;  // every record of the file written (true for a file without a record)
};

// Runs one measure. A file that cannot be read (or a mode other than 0, 1, 2) gives
// FibreConnectivityReadFailure and nothing else, a file whose last record is cut off
// FibreConnectivityCutOff and nothing else; an empty file gives
// "<file> holds no complete record" and then the finish text, writing nothing; otherwise every
// record gets its row and the finish text follows. `progress` (may be empty) hears (done, total)
// after each record. `dti` is held locked for the run.
NetworkMeasureResult RunNetworkMeasure(NetworkMeasure measure, int networkMode, float sparsity,
                                       KVQ_DTIProcessing& dti, MessageSink* sink,
                                       const std::function<void(int64_t, int64_t)>& progress = {});
