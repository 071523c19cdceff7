/*
 * Builds the batch jobs that go through areas 1 to 84 and connects them, together with the two
 * centrality jobs, to the command table and the dialog's buttons. Each batch job is a BatchWork
 * whose closures share one run object: listItems stores the folder and names the areas, begin
 * checks the files and takes the libraries, step handles one area, end gives the libraries back
 * and closingNote reports the count. begin has to come before step, because it fills the voxel
 * counts that step looks up by area - 1. The menu-less commands average an area's records into one
 * row, while the dialog's job outputs a row per record.
 */
#include "network/VoxelMeasureCommands.h"

#include "core/NetworkMeasureRun.h"
#include "core/ResultWorkbookNames.h"
#include "document/VelmoranDoc.h"
#include "lumbrid/KVQ_Excel.h"
#include "lumbrid/network_measure_workbooks.h"
#include "network/FibreConnectivityBuilder.h"
#include "network/SmallWorldNetworkDlg.h"
#include "network/VoxelCentralityJobs.h"
#include "network/VoxelMeasures.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "ostrel/network_measure.h"
#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "platform/UserPrompts.h"

#include <QWidget>

namespace {

// Areas count from 1 and vectors from 0. CheckVoxelMeasureAreas fills its counts by position in
// AllAreas, so looking them up by area - 1 fits only while the first area is 1.
constexpr int kFirstArea = 1;
constexpr int kLastArea = 84;

// What sets one area command apart from the next. The sign travels through VoxelRecordStep into
// the functional network's settings, and finished becomes the closing caption, so a new variant
// needs a row here and a workbook name for its id.
struct AreaCommand {
    int id;
    VoxelMeasure measure;
    int sign;
    const char* finished;
    const char* what;
};

const AreaCommand kAreaCommands[] = {
    {ID_NODAL_DEGREE_POSITIVE, VoxelMeasure::NodalDegree, 1, "Nodal degree output finish",
     "compute the voxel nodal degree"},
    {ID_NODAL_DEGREE_NEGATIVE, VoxelMeasure::NodalDegree, 2, " Nodal degree output finish (Negative)",
     "compute the negative voxel nodal degree"},
    {ID_NEGATIVE_CENTRALITY_VOXEL, VoxelMeasure::Centrality, 2, "Negative Centrality(Voxel) output finish",
     "compute the negative voxel centrality"},
};

BatchCaptions AreaCaptions(const QString& finished) {
    BatchCaptions captions;
    captions.running = QStringLiteral("Procedure is running, please waiting ....");
    captions.firstPosition = 5;
    captions.scale = ProgressScale::FiveToHundred;
    captions.finished = finished;
    captions.itemsNoun = QStringLiteral("areas");
    return captions;
}

// The item's name is the only carrier of the area number to the step: area 7 becomes "BA7", which
// AreaOf turns back into 7. The two functions must agree on the two-letter prefix.
std::vector<BatchItem> AreaItems(const std::filesystem::path& folder) {
    std::vector<BatchItem> items;
    for (int area = kFirstArea; area <= kLastArea; ++area)
        items.push_back({folder, "BA" + std::to_string(area)});
    return items;
}

std::vector<int> AllAreas() {
    std::vector<int> areas;
    for (int area = kFirstArea; area <= kLastArea; ++area) areas.push_back(area);
    return areas;
}

// Skips the two characters "BA" and parses the rest, so "BA79" gives 79. std::stoi throws when no
// number follows, so pass only items made by AreaItems.
int AreaOf(const BatchItem& item) { return std::stoi(item.name.substr(2)); }

// What one run of 32841, 32842 or 32844 holds on its worker.
struct AreaMeasureRun {
    AreaMeasureRun(KVQ_fMRIProcessing& processing, KVQ_DTIProcessing& dti) : libraries(processing, dti) {
        // The workbook keeps reporting to the address of kept, so the run must not be copied or
        // moved after construction. kept is declared before excel and is therefore destroyed after
        // it.
        excel.SetMessageSink(&kept);
    }
    VoxelLibraries libraries;
    std::filesystem::path folder;
    std::filesystem::path workbook;
    std::vector<AreaVoxelCounts> counts;  // by area - 1
    VoxelAccumulator accumulator;
    RecordingSink kept;  // the workbook's messages: LastFailure() names a failed row instead
    KVQ_Excel excel;
    int written = 0;
};

// What one run of "Nodal Degree(Voxel)" holds on its worker.
struct NodalDegreeVoxelRun {
    explicit NodalDegreeVoxelRun(KVQ_DTIProcessing& dti) : dti(dti) {}
    KVQ_DTIProcessing& dti;
    // Owns nothing until begin has locked the library; the library object itself is the lockable.
    std::unique_lock<KVQ_DTIProcessing> dtiLock;
    std::filesystem::path folder;
    std::vector<AreaVoxelCounts> counts;  // by area - 1
    // Sparsity and mode are copied from the dialog before the start, so editing its fields during
    // a run does not change the networks of later areas.
    float sparsity = 0.1f;
    int mode = 0;
    int workbooks = 0;
};

// One run of 32841, 32842 or 32844 with the document's processing and DTI libraries.
BatchWork AreaMeasureWork(const AreaCommand& areaCommand, KVQ_fMRIProcessing& processing, KVQ_DTIProcessing& dti) {
    const AreaCommand* command = &areaCommand;
    const int commandId = command->id;
    // Each closure holds a share of the run, so it lives for as long as the job keeps one of them,
    // well past the return of this function.
    auto run = std::make_shared<AreaMeasureRun>(processing, dti);
    // The empty last member leaves the timing callback unset, so Run reports no step times for
    // these commands.
    VoxelRecordStep step{processing, dti, command->measure, command->sign, {}};
    BatchWork work;
    work.what = QString::fromUtf8(command->what);
    work.listItems = [run](const std::filesystem::path& chosen) {
        run->folder = chosen;
        return AreaItems(chosen);
    };
    work.begin = [run, commandId](JobContext& context) {
        // Every area's files are checked before the first result: a failure writes nothing.
        std::string failure;
        if (!CheckVoxelMeasureAreas(run->folder, AllAreas(), run->counts, failure)) {
            context.ShowMessage(failure, std::string(), MessageSeverity::Error);
            return false;
        }
        // Comes after the file checks, so a bad folder never occupies the libraries. Take has
        // reported the reason itself when it returns false.
        if (!run->libraries.Take(&context)) return false;
        run->workbook = run->folder / ResultWorkbookName(commandId);
        run->excel.BeginNodalPropertyWorkbook(run->workbook);
        return true;
    };
    // Sums an area's records by voxel index, then writes their means as one row. The returned text
    // is the failure; an empty string means the area succeeded.
    work.step = [run, step](const BatchItem& item, JobContext&) -> std::string {
        const int area = AreaOf(item);
        std::string failure;
        // Forgetting the largest count as well makes Largest() below this area's own: after an
        // area of 300 voxels, one whose largest record has 120 passes on 120 values, not 300 with
        // a tail of zeros.
        run->accumulator.Reset(true);
        if (!AccumulateArea(run->folder, area, run->counts[static_cast<size_t>(area - 1)], step, run->accumulator,
                            failure))
            return failure;
        std::vector<float> functional, structural;
        const int count = run->accumulator.Largest();
        run->accumulator.Means(count, functional, structural);
        // Drops the messages earlier areas left behind, so the sink holds those of this row alone.
        run->kept.Clear();
        // Structural values go first here, the reverse of the order in Means. Area 84 passes row
        // index 83 and the final flag 1; the areas before it pass 0.
        if (run->excel.OutputNodalPropertyExcel(structural.data(), functional.data(), count, area, area - 1,
                                                area == kLastArea ? 1 : 0) != 1)
            return run->excel.LastFailure();
        ++run->written;
        return {};
    };
    // Release tests what is held, so this also works when begin failed before or during Take.
    work.end = [run] { run->libraries.Release(); };
    work.closingNote = [run] {
        if (run->written == 0) return std::string("No area written.");
        return std::to_string(run->written) + (run->written == 1 ? " area" : " areas") + " written to " +
               run->workbook.string();
    };
    return work;
}

}  // namespace

VoxelMeasureCommands::VoxelMeasureCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window)
    : QObject(&window),
      m_doc(doc),
      m_jobs(doc, view),
      m_nodalDegreeVoxelJob(m_jobs.Make(AreaCaptions(QStringLiteral("DTI Nodal degree output finish")))) {
    m_viewJob = std::make_unique<VoxelCentralityViewJob>(m_doc);
    // Without a dialog m_dialogJob stays null, which is harmless because the handler set in this
    // block is its one user.
    if (CSmallWorldNetworkDlg* dialog = m_doc.m_pSmallWorldNetworkDlg) {
        m_dialogJob = std::make_unique<CentralityVoxelDialogJob>(m_doc, *dialog);
        dialog->SetButtonHandler(CSmallWorldNetworkDlg::IDC_NODAL_DEGREE_VOXEL, [this] { OnNodalDegreeVoxel(); });
        dialog->SetButtonHandler(CSmallWorldNetworkDlg::IDC_CENTRALITY_VOXEL,
                                 [this] { m_dialogJob->OnCentralityVoxel(); });
    }
}

VoxelMeasureCommands::~VoxelMeasureCommands() {
    // The dialog outlives this object: its buttons go back to greyed, with no handler.
    if (CSmallWorldNetworkDlg* dialog = m_doc.m_pSmallWorldNetworkDlg) {
        // The handlers capture this. The destructor's body runs before the members are destroyed,
        // so the buttons are cut off while both jobs still exist.
        dialog->SetButtonHandler(CSmallWorldNetworkDlg::IDC_NODAL_DEGREE_VOXEL, {});
        dialog->SetButtonHandler(CSmallWorldNetworkDlg::IDC_CENTRALITY_VOXEL, {});
    }
}

void VoxelMeasureCommands::AddCommands(CommandTable& table) {
    // Each handler keeps a reference to its row, which stays valid because kAreaCommands has
    // static lifetime. The library pointers are read when the work is built, not when the table is
    // filled.
    for (const AreaCommand& command : kAreaCommands)
        m_jobs.Add(table, command.id, command.what, AreaCaptions(command.finished), [this, &command] {
            return AreaMeasureWork(command, *m_doc.m_pfMRIProcessing, *m_doc.m_pDTIProcessing);
        });
    table.Add(CommandTarget::View, ID_CENTRALITY_VOXEL, "compute the voxel centrality of area 77",
              [this] { m_viewJob->OnCentralityVoxel(); });
}

// Reads and checks the dialog's fields first and copies them into the run; the closures below then
// work from the run and never touch the dialog.
void VoxelMeasureCommands::OnNodalDegreeVoxel() {
    CSmallWorldNetworkDlg* dialog = m_doc.m_pSmallWorldNetworkDlg;
    if (dialog == nullptr) return;
    // A field that is no number has been refused: nothing starts on values that were not typed.
    if (!dialog->UpdateData(true)) return;
    if (!m_doc.Jobs().IsIdle() || m_nodalDegreeVoxelJob.Running()) {
        m_doc.Prompts().ShowMessage(kAnotherJobIsRunning);
        return;
    }
    // Settings no network can be built with are refused before the folder is asked for.
    std::string refused;
    if (!CheckSparsity(dialog->fSparsity, refused) || !CheckDtiMode(dialog->nDTIMode, refused)) {
        m_doc.Prompts().RefuseSetting(QString::fromStdString(refused));
        return;
    }
    auto run = std::make_shared<NodalDegreeVoxelRun>(*m_doc.m_pDTIProcessing);
    run->sparsity = dialog->fSparsity;
    run->mode = dialog->nDTIMode;
    BatchWork work;
    work.what = QStringLiteral("compute the voxel nodal degree of the structural networks");
    work.listItems = [run](const std::filesystem::path& chosen) {
        run->folder = chosen;
        return AreaItems(chosen);
    };
    work.begin = [run](JobContext& context) {
        std::string failure;
        // Sized for all areas up front, so that area 1 fills element 0 and area 84 element 83.
        run->counts.assign(kLastArea, AreaVoxelCounts{});
        for (int area = kFirstArea; area <= kLastArea; ++area) {
            // The fibre counts are the one matrix file asked for, since this job builds no
            // functional network.
            if (!CheckAreaFiles(run->folder, area, {AreaFile::Conn}, run->counts[static_cast<size_t>(area - 1)],
                                failure)) {
                context.ShowMessage(failure, std::string(), MessageSeverity::Error);
                return false;
            }
        }
        // Tries once instead of waiting, so a busy library ends the job with a message rather than
        // leaving the worker blocked.
        run->dtiLock = std::unique_lock<KVQ_DTIProcessing>(run->dti, std::try_to_lock);
        if (!run->dtiLock.owns_lock()) {
            context.ShowMessage("The DTI library is busy with another job.", std::string(), MessageSeverity::Error);
            return false;
        }
        return true;
    };
    work.end = [run] {
        // begin can fail before the lock is taken, and unlocking a unique_lock that owns nothing
        // throws, so ownership is tested first.
        if (run->dtiLock.owns_lock()) run->dtiLock.unlock();
    };
    work.step = [run](const BatchItem& item, JobContext& context) -> std::string {
        const int area = AreaOf(item);
        const AreaVoxelCounts& counts = run->counts[static_cast<size_t>(area - 1)];
        const std::filesystem::path connPath = AreaFilePath(run->folder, area, AreaFile::Conn);
        AreaMatrixReader conn;
        std::string problem;
        if (!conn.Open(connPath, counts, problem)) return AreaFileFailure(AreaFile::Conn) + connPath.string();
        // One workbook object per area: each area's records fill a workbook of their own.
        NetworkMeasureWorkbooks workbooks(&context, run->folder, run->sparsity, counts.RecordCount());
        // Filled once per area; nNodes is the field that changes from record to record.
        EXCELINPUTPAR settings;
        settings.nFirst = 1;
        settings.nNetworkMode = run->mode;
        settings.nFourth = area;
        std::vector<int32_t> fibres;
        const int records = counts.RecordCount();
        // Stays false when every record of the area is without voxels, so such an area is not
        // counted in the closing note.
        bool wrote = false;
        for (int j = 1; j <= records; ++j) {
            // The reader moves on by one record per call, so it is called before the test for an
            // empty record; skipping first would pair the following matrices with the wrong
            // counts.
            if (!conn.ReadNext(fibres)) return "record " + std::to_string(j) + " of " + connPath.string() + " cannot be read";
            const int m = counts.counts[static_cast<size_t>(j - 1)];
            if (m == 0) continue;  // a record without a voxel has no degree; its row stays empty
            settings.nNodes = m;
            float* adjacency = nullptr;
            // Mode 2 takes the same builder as the structural half of VoxelRecordStep::Run; the
            // other accepted modes share ObtainAdjMatrix. Both signal success with 1.
            const int made = run->mode == 2 ? run->dti.ObtainLocalBAAdjMatrix(fibres.data(), m, m, run->sparsity, &adjacency)
                                            : run->dti.ObtainAdjMatrix(fibres.data(), m, m, run->sparsity, &adjacency);
            if (made != 1) return "the structural network of record " + std::to_string(j) + " could not be made";
            // The row index follows the record number, not the number of rows written: with voxel
            // counts 5, 0 and 7 the rows are 0 and 2.
            if (workbooks.Output(NetworkMeasureName(NetworkMeasure::NodalDegree),
                                 ComputeNetworkMeasure(NetworkMeasure::NodalDegree, adjacency, nullptr, m), settings,
                                 j - 1, j == records ? 1 : 0) != 1)
                return "its workbook could not be written";
            wrote = true;
        }
        if (wrote) ++run->workbooks;
        return {};
    };
    work.closingNote = [run] {
        return std::to_string(run->workbooks) + (run->workbooks == 1 ? " area workbook" : " area workbooks") +
               " written to " + run->folder.string();
    };
    m_nodalDegreeVoxelJob.Start(std::move(work));
}
