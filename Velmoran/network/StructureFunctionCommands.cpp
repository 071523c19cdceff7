/*
 * Adds the commands that summarise functional, fibre and distance matrices through the DTI library
 * and write the results as rows of a workbook. Each command is a row of kCommands, which names its
 * kind of inputs and the library method to apply. SummaryWork turns that row into a batch job
 * whose callbacks share one SummaryRun: listing fills in its areas or files, begin checks them and
 * takes the DTI library, each step adds rows, and end gives the library back. The order is
 * binding, since the steps rely on the counts, buffers and lock that begin has prepared.
 */
#include "network/StructureFunctionCommands.h"

#include "core/ResultWorkbookNames.h"
#include "document/VelmoranDoc.h"
#include "lumbrid/KVQ_Excel.h"
#include "network/StructureFunctionSummaries.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/regular_file.h"

#include <QWidget>

#include <mutex>

namespace {

using SummaryMethod = int (KVQ_DTIProcessing::*)(const float*, const int*, const float*, int, RATIOPAR**);

// Decides both where the matrices come from and how rows are made. AreasAveraged gives one
// averaged row per area, AreaRecords one row per record of its area, WholeBrain a single row from
// three files of fixed name, and FunctionalFiles one averaged row per functional file found in the
// folder.
enum class Inputs { AreasAveraged, AreaRecords, WholeBrain, FunctionalFiles };

struct SummaryCommand {
    int id;
    Inputs inputs;
    // The methods share one signature, so commands with the same inputs can differ in this pointer
    // alone. A result other than 1 counts as failure.
    SummaryMethod method;
    const char* finished;
    const char* what;
};

// The callbacks keep pointers and references to these rows long after AddCommands has returned, so
// the table must stay at namespace scope and not become a local.
const SummaryCommand kCommands[] = {
    {ID_OUTPUT_BA_EULER_DIST_EXCEL, Inputs::AreasAveraged, &KVQ_DTIProcessing::ObtainfMRIandDTIInfo,
     "Output Euler distance excel finish", "summarise the areas 79 to 84"},
    {ID_OUTPUT_LOCAL_EULER_DIST_EXCEL, Inputs::AreaRecords, &KVQ_DTIProcessing::ObtainfMRIandDTIInfo,
     "Output Euler distance excel finish", "summarise the records of area 3"},
    {ID_OUTPUT_EULER_DIST_EXCEL, Inputs::WholeBrain, &KVQ_DTIProcessing::ObtainGlobalfMRIandDTIConnInfo,
     "Output Euler distance excel finish", "summarise the whole-brain connectivity"},
    {ID_OUTPUT_FCSC_CORRELATION, Inputs::FunctionalFiles, &KVQ_DTIProcessing::ObtainGlobalfMRIandDTIConnInfo,
     "Output correlation of FC and SC  excel finish", "correlate FC and SC"},
    {ID_OUTPUT_FCSC_CORRELATION_NEW, Inputs::FunctionalFiles, &KVQ_DTIProcessing::GlobalfMRIandDTIConnInfoNew,
     "Output correlation of FC and SC  excel finish", "correlate the ranks of FC and SC"},
    {ID_OUTPUT_FCSC_INTRAHEMISPHERIC, Inputs::FunctionalFiles, &KVQ_DTIProcessing::GlobalfMRIandDTIConnInfoIntra,
     "Output strength of FC and SC intrahemispheric by excel finish", "correlate FC and SC within the hemispheres"},
    {ID_OUTPUT_FCSC_INTERHEMISPHERIC, Inputs::FunctionalFiles, &KVQ_DTIProcessing::GlobalfMRIandDTIConnInfoInter,
     "Output strength of FC and SC interhemispheric by excel finish", "correlate FC and SC across the hemispheres"},
};

// Also the origin of the row numbers: AreaStep writes area 79 to row 0 and area 84 to row 5.
constexpr int kFirstAveragedArea = 79;
constexpr int kLastAveragedArea = 84;
constexpr int kLocalArea = 3;

// What one run holds on its worker.
struct SummaryRun {
    // One object per run, shared by all of its callbacks. The workbook's messages are sent to kept
    // from the start, so none of them goes anywhere else during the run.
    explicit SummaryRun(KVQ_DTIProcessing& dti) : dti(dti) { excel.SetMessageSink(&kept); }
    KVQ_DTIProcessing& dti;
    // Uses the DTI object itself as the lockable. It is empty until begin succeeds in taking it,
    // and end asks owns_lock() before letting go.
    std::unique_lock<KVQ_DTIProcessing> dtiLock;
    bool seriesOpen = false;
    std::filesystem::path folder;
    std::filesystem::path workbook;
    std::vector<int> areas;
    std::vector<AreaVoxelCounts> counts;  // by entry of areas
    ConnectivityFileTable files;
    std::vector<int> subjects;  // by functional file
    // The three matrix buffers, sized once to the largest record of the run.
    std::vector<float> functional;
    std::vector<int32_t> fibres;
    std::vector<float> distances;
    SummaryAccumulator accumulator;
    RecordingSink kept;  // the workbook's messages: LastFailure() names a failed row instead
    // Declared after kept on purpose: members are destroyed in reverse order, so the workbook goes
    // before the sink it points to.
    KVQ_Excel excel;
    int rows = 0;

    void AllocConnBuffers(int largestSide) {
        // Widened before multiplying: a side of 50,000 needs 2,500,000,000 values, more than a
        // 32-bit int holds. Only capacity is reserved; the vectors stay empty until a record is
        // read into them.
        const size_t values = static_cast<size_t>(largestSide) * static_cast<size_t>(largestSide);
        functional.reserve(values);
        fibres.reserve(values);
        distances.reserve(values);
    }
    // One summary of the buffers; null after the library's message.
    const RATIOPAR* Summarise(SummaryMethod method, int m) {
        // Filled in by the library method. The callers use the summary at once, and nothing here
        // frees it.
        RATIOPAR* summary = nullptr;
        if ((dti.*method)(functional.data(), fibres.data(), distances.data(), m, &summary) != 1) return nullptr;
        return summary;
    }
    // Writes one row, counted from 0, and returns an empty text on success or the reason it
    // failed. Clearing the sink first drops the messages of earlier rows. Only rows that were
    // written are counted, and the closing note reports that count.
    std::string Output(const RATIOPAR& summary, int row, bool last, int label) {
        kept.Clear();
        if (excel.OutputLocalEulerDistExcel(&summary, row, last ? 1 : 0, label) != 1) return excel.LastFailure();
        ++rows;
        return {};
    }
};

BatchCaptions Captions(const SummaryCommand& command) {
    BatchCaptions captions;
    captions.running = QStringLiteral("Procedure is running, please waiting ....");
    captions.firstPosition = 5;
    captions.scale = ProgressScale::FiveToHundred;
    captions.finished = QString::fromUtf8(command.finished);
    switch (command.inputs) {
        case Inputs::AreasAveraged:
        case Inputs::AreaRecords: captions.itemsNoun = QStringLiteral("areas"); break;
        case Inputs::WholeBrain:
        case Inputs::FunctionalFiles: captions.itemsNoun = QStringLiteral("files"); break;
    }
    // A folder without a functional file reaches the check of the inputs, whose refusal names the name
    // rule and the files that came close, rather than the frame's "No file in <folder>".
    captions.emptyListFinishes = command.inputs == Inputs::FunctionalFiles;
    return captions;
}

// The items of a run: areas "BA79" ..., or the functional files by name.
std::vector<BatchItem> ListItems(const SummaryCommand& command, SummaryRun& run) {
    std::vector<BatchItem> items;
    switch (command.inputs) {
        case Inputs::AreasAveraged:
            // Appends to the list, so it relies on a fresh SummaryRun; SummaryWork makes a new one
            // at each call.
            for (int area = kFirstAveragedArea; area <= kLastAveragedArea; ++area) run.areas.push_back(area);
            break;
        case Inputs::AreaRecords: run.areas = {kLocalArea}; break;
        case Inputs::WholeBrain:
            // Only the functional file becomes an item. The structural and distance files are
            // opened along with it in WholeBrainStep.
            run.files.functional = {run.folder / "BAPandNZVale.dat"};
            run.files.structural = run.folder / "BAConn.dat";
            run.files.distance = run.folder / "BAEuclDist.dat";
            break;
        case Inputs::FunctionalFiles: run.files = ScanConnectivityFiles(run.folder); break;
    }
    // A command fills either the areas or the functional files, so just one of these two loops
    // yields items. The step callback finds its input again by the name "BA79" or by the path, so
    // both must stay as they are written here.
    for (int area : run.areas) items.push_back({run.folder, "BA" + std::to_string(area)});
    for (const auto& file : run.files.functional) items.push_back({file, file.filename().string()});
    return items;
}

// Every input checked before the first row; false with the failing file's message.
bool CheckInputs(const SummaryCommand& command, SummaryRun& run, std::string& failure) {
    if (command.inputs == Inputs::FunctionalFiles && run.files.functional.empty()) {
        failure = NoFunctionalFileRefusal(run.folder, run.files);
        return false;
    }
    int largest = 0;
    run.counts.assign(run.areas.size(), AreaVoxelCounts{});
    for (size_t a = 0; a < run.areas.size(); ++a) {
        if (!CheckSummaryArea(run.folder, run.areas[a], run.counts[a], failure)) return false;
        // The largest voxel count over all records of all areas fixes the buffer size for the run.
        largest = std::max(largest, run.counts[a].LargestCount());
    }
    if (!run.files.functional.empty()) {
        const char* missing[] = {"Opening DTI file failed ", "Opening Eurla file failed "};
        const char* marks[] = {"Con", "Dis"};
        const std::filesystem::path* found[] = {&run.files.structural, &run.files.distance};
        // Only a scanned folder can fail here, as WholeBrain has set both paths by name. Whether
        // those files exist and fit is left to CheckWholeBrainFiles.
        for (int k = 0; k < 2; ++k) {
            if (found[k]->empty()) {
                failure = std::string(missing[k]) + run.folder.string() + " (no file in it has \"" + marks[k] +
                          "\" three characters before its extension)";
                return false;
            }
        }
        // May replace the value outright, because a run with functional files has no areas.
        largest = kWholeBrainNodes;
    }
    // Holds one subject count per functional file; CheckWholeBrainFiles fills it and
    // WholeBrainStep loops up to it.
    run.subjects.assign(run.files.functional.size(), 0);
    for (size_t f = 0; f < run.files.functional.size(); ++f)
        if (!CheckWholeBrainFiles(run.files.functional[f], run.files.structural, run.files.distance, run.subjects[f],
                                  failure))
            return false;
    // Comes last, so a run that is refused reserves no memory.
    run.AllocConnBuffers(largest);
    return true;
}

// One area's records, summarised and averaged (32828) or each written as a row (32853).
std::string AreaStep(const SummaryCommand& command, SummaryRun& run, size_t areaIndex) {
    const int area = run.areas[areaIndex];
    const AreaVoxelCounts& counts = run.counts[areaIndex];
    AreaMatrixReader readers[3];
    // This order is the one the reads below depend on: reader 0 fills functional, 1 fills fibres
    // and 2 fills distances.
    const AreaFile files[3] = {AreaFile::Correlation, AreaFile::Conn, AreaFile::EulerDist};
    for (int k = 0; k < 3; ++k) {
        std::string problem;
        const std::filesystem::path path = AreaFilePath(run.folder, area, files[k]);
        if (!readers[k].Open(path, counts, problem)) return SummaryFileFailure(files[k]) + path.string();
    }
    const bool averaged = command.inputs == Inputs::AreasAveraged;
    // The accumulator is shared by all steps, so without this an area's average would take in the
    // records of the area before.
    run.accumulator.Reset();
    const int records = counts.RecordCount();
    for (int j = 1; j <= records; ++j) {
        // Takes one record from each file per turn, which keeps the three in step. A failure ends
        // the area at once, before a summary could mix matrices of different records.
        if (!readers[0].ReadNext(run.functional) || !readers[1].ReadNext(run.fibres) ||
            !readers[2].ReadNext(run.distances))
            return "record " + std::to_string(j) + " cannot be read";
        // Records are numbered from 1 for messages but stored from 0. The count passed on is this
        // record's own matrix side, which may be smaller than the side the buffers were reserved
        // for.
        const RATIOPAR* summary = run.Summarise(command.method, counts.counts[static_cast<size_t>(j - 1)]);
        if (summary == nullptr) return "the summary of record " + std::to_string(j) + " could not be made";
        if (averaged) {
            run.accumulator.Add(*summary);
        } else if (std::string failed = run.Output(*summary, j - 1, j == records, area); !failed.empty()) {
            return failed;
        }
    }
    if (!averaged) return {};
    // Area 81 goes to row 81 - 79 = 2 with the label 81, and area 84 is flagged as the last row.
    return run.Output(run.accumulator.Average(false), area - kFirstAveragedArea, area == kLastAveragedArea, area);
}

// One functional file's subjects with the structural and distance files, averaged into one row.
std::string WholeBrainStep(const SummaryCommand& command, SummaryRun& run, size_t fileIndex) {
    // Checked before the run; a file replaced since then fails its first record.
    RegularFileStream functional, fibres, distances;
    std::string reason;
    // The results and the reason go unused: as noted above, a file that will not open shows up as
    // an unreadable first record.
    functional.Open(run.files.functional[fileIndex], reason);
    fibres.Open(run.files.structural, reason);
    distances.Open(run.files.distance, reason);
    run.accumulator.Reset();
    const int subjects = run.subjects[fileIndex];
    for (int s = 0; s < subjects; ++s) {
        // The same subject number is read from all three files, so record s must belong to the
        // same subject in each. Messages count from 1: s = 0 is reported as "subject 1".
        if (!ReadWholeBrainRecord(functional, s, run.functional) || !ReadWholeBrainRecord(fibres, s, run.fibres) ||
            !ReadWholeBrainRecord(distances, s, run.distances))
            return "subject " + std::to_string(s + 1) + " cannot be read";
        const RATIOPAR* summary = run.Summarise(command.method, kWholeBrainNodes);
        if (summary == nullptr) return "the summary of subject " + std::to_string(s + 1) + " could not be made";
        run.accumulator.Add(*summary);
    }
    const bool family = command.inputs == Inputs::FunctionalFiles;
    const int count = static_cast<int>(run.files.functional.size());
    const int index = static_cast<int>(fileIndex);
    // For a folder of five files the third has index 2, so it goes to row 2 with the label 3 and
    // is not the last. The WholeBrain command has one file, which gives row 0, label 0 and the
    // last-row flag.
    return run.Output(run.accumulator.Average(family), family ? index : 0, index == count - 1,
                      family ? index + 1 : 0);
}

// One command's run over the chosen folder, with the document's DTI library.
BatchWork SummaryWork(const SummaryCommand& summary, KVQ_DTIProcessing& dti) {
    const SummaryCommand* command = &summary;
    const int commandId = command->id;
    // Each callback holds a share, so the run with its buffers and workbook lives as long as any
    // of them does.
    auto run = std::make_shared<SummaryRun>(dti);
    BatchWork work;
    work.what = QString::fromUtf8(command->what);
    work.listItems = [run, command](const std::filesystem::path& chosen) {
        run->folder = chosen;
        return ListItems(*command, *run);
    };
    work.begin = [run, command, commandId](JobContext& context) {
        std::string failure;
        if (!CheckInputs(*command, *run, failure)) {
            context.ShowMessage(failure, std::string(), MessageSeverity::Error);
            return false;
        }
        // Does not wait: if another job holds the library, the run is refused with a message. The
        // inputs were checked before this point, so a bad folder is reported without taking the
        // library at all.
        run->dtiLock = std::unique_lock<KVQ_DTIProcessing>(run->dti, std::try_to_lock);
        if (!run->dtiLock.owns_lock()) {
            context.ShowMessage("The DTI library is busy with another job.", std::string(), MessageSeverity::Error);
            return false;
        }
        run->dti.fMRIandDTIInfInitialize();
        // Set only after the library's series has been opened, so that end closes a series that
        // was begun and skips one that was not.
        run->seriesOpen = true;
        run->workbook = run->folder / ResultWorkbookName(commandId);
        run->excel.BeginSummaryWorkbook(run->workbook);
        return true;
    };
    work.step = [run, command](const BatchItem& item, JobContext&) -> std::string {
        // Finds the position in areas or files from the item, because the counts, subjects and row
        // numbers are all kept by that position.
        for (size_t a = 0; a < run->areas.size(); ++a)
            if (item.name == "BA" + std::to_string(run->areas[a])) return AreaStep(*command, *run, a);
        for (size_t f = 0; f < run->files.functional.size(); ++f)
            if (item.path == run->files.functional[f]) return WholeBrainStep(*command, *run, f);
        return "it is not an input of the command";
    };
    work.end = [run] {
        // The series is closed while the lock is still held; the other way round, another job
        // could take the library with this series still open. Both tests let end follow a begin
        // that was refused halfway.
        if (run->seriesOpen) run->dti.fMRIandDTIInfUninitialize();
        run->seriesOpen = false;
        if (run->dtiLock.owns_lock()) run->dtiLock.unlock();
        // The matrix buffers go with the run (FreeConnBuffers).
    };
    work.closingNote = [run] {
        // Reads "No row written.", "1 row written to ..." or "6 rows written to ...", by the rows
        // that Output has counted.
        std::string note = run->rows == 0 ? std::string("No row written.")
                                          : std::to_string(run->rows) + (run->rows == 1 ? " row" : " rows") +
                                                " written to " + run->workbook.string();
        // A file the name rule leaves out is named, never dropped without a word.
        if (!run->files.notTaken.empty())
            note += "\n" + Counted(static_cast<int64_t>(run->files.notTaken.size()), "file") +
                    " left out (a functional file is named BAPandNZVale<number>.dat): " +
                    NamedFileList(run->files.notTaken, run->files.notTaken.size());
        return note;
    };
    // Files left out by the name rule make the run count as not fully done, even when every listed
    // item succeeded.
    work.notDone = [run] { return !run->files.notTaken.empty(); };
    return work;
}

}  // namespace

StructureFunctionCommands::StructureFunctionCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window)
    : QObject(&window), m_doc(doc), m_jobs(doc, view) {}

void StructureFunctionCommands::AddCommands(CommandTable& table) {
    // The loop variable must stay a reference: the lambda captures it and runs after the loop has
    // ended, when a copy would be gone. The DTI object is looked up when the lambda runs, not when
    // the command is added.
    for (const SummaryCommand& command : kCommands)
        m_jobs.Add(table, command.id, command.what, Captions(command), [this, &command] { return SummaryWork(command, *m_doc.m_pDTIProcessing); });
}
