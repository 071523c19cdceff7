/*
 * Computes voxel centrality from the correlation and fibre files of an area on a worker thread,
 * averages it over the records and writes the means to a workbook. The view's job takes one area
 * in two procedures, run one after the other; each lowers a shared counter and posts OnJobDone,
 * which writes the workbook on the object's own thread once both have ended. The dialog's job goes
 * through a range of areas and writes each from the worker, posting captions and countdown changes
 * to the dialog. Both hold the chosen folder for reading while they work.
 */
#include "network/VoxelCentralityJobs.h"

#include "core/ResultWorkbookNames.h"
#include "document/DocumentView.h"
#include "document/VelmoranDoc.h"
#include "lumbrid/KVQ_Excel.h"
#include "network/SmallWorldNetworkDlg.h"
#include "platform/ChosenFolderReadHold.h"
#include "platform/CommandTable.h"
#include "platform/Countdown.h"
#include "core/MenuCommands.h"
#include "platform/ProgressWin.h"
#include "platform/UserPrompts.h"
#include "velmoran_common/counted_noun.h"

#include <QMetaObject>

#include <chrono>
#include <cstdio>

std::mutex VoxelCentralityLock;
// Set to 5 at a launch and lowered by one as each procedure ends; 3 tells OnJobDone that both are
// through. It is one counter for the program, not one per job object.
std::atomic<int> VoxelCentralityCounter{0};

namespace {

const QString kProcedureRunning = QStringLiteral("Procedure 1 is running, please waiting ....");
const QString kFinished = QStringLiteral("Centrality(Voxel) output finish");

// The callback keeps a reference to doc, which must outlive the launcher, and asks for the active
// view at each call because there may be none by then.
JobWindow WindowOf(CVelmoranDoc& doc) {
    return JobWindow{doc.Prompts(), doc.Jobs(), doc.m_pProgressWin.get(), [&doc] {
                         if (doc.ActiveView()) doc.ActiveView()->ShowProgressWin();
                     }};
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Area 77, record 3, step 2 and 1.5 seconds give "BA77Patient3Procesure two lasting
// time:1.500000". A step outside 1 to 5 gets an empty label.
QString CentralityStepCaption(int area, int record, int step, double seconds) {
    static const char* const kLabels[] = {"Procesure one lasting time:", "Procesure two lasting time:",
                                          "Procesure three lasting time:", "Procesure four lasting time:",
                                          "Procesure five lasting time:"};
    const char* label = step >= 1 && step <= 5 ? kLabels[step - 1] : "";
    char text[64];
    std::snprintf(text, sizeof text, "%f", seconds);
    return QStringLiteral("BA%1Patient%2%3%4").arg(area).arg(record).arg(QString::fromUtf8(label), QString::fromUtf8(text));
}

// ---- the view's job (command 32846) ---------------------------------------------------------------

VoxelCentralityViewJob::VoxelCentralityViewJob(CVelmoranDoc& doc, QObject* parent)
    : QObject(parent), m_doc(doc), m_launcher(std::make_unique<JobLauncher>(WindowOf(doc))) {}

// The worker's function uses this object, so the worker must have ended before the members go
// away.
VoxelCentralityViewJob::~VoxelCentralityViewJob() { m_launcher->Wait(); }

void VoxelCentralityViewJob::Wait() { m_launcher->Wait(); }

// Either sign is enough: the state stays Running until OnJobDone or the finish callback sets it
// back, which can be later than the worker's end.
bool VoxelCentralityViewJob::Running() const { return m_state == State::Running || m_launcher->Running(); }

void VoxelCentralityViewJob::OnCentralityVoxel() {
    if (Running()) {
        m_doc.Prompts().ShowMessage(kAnotherJobIsRunning);
        return;
    }
    const QString folder = m_doc.Prompts().ChooseFolder(QString());
    if (folder.isEmpty()) return;  // cancelled: nothing is made or started
    LaunchOn(folder.toStdString());
}

bool VoxelCentralityViewJob::LaunchOn(const std::filesystem::path& folder) {
    if (Running()) {
        m_doc.Prompts().ShowMessage(kAnotherJobIsRunning);
        return false;
    }
    // Kept in a member so that the hold spans the job. It is released on a failed check, in
    // finish, or when the start is refused.
    m_readHold = HoldChosenFolderForReading(folder, m_doc.Prompts());
    if (!m_readHold) return false;
    // The files are checked before anything is made: a failure leaves nothing allocated or started.
    std::vector<AreaVoxelCounts> counts;
    std::string failure;
    if (!CheckVoxelMeasureAreas(folder, {kArea}, counts, failure)) {
        m_readHold.reset();
        m_doc.Prompts().ShowMessage(QString::fromStdString(failure), MessageSeverity::Error);
        return false;
    }
    m_folder = folder;
    m_counts = counts.front();
    m_accumulator.Reset(false);  // nMaxPixelNum stays from an earlier launch
    m_failed = false;
    // Counter and state are set before Start, because the worker may lower the counter and post
    // OnJobDone before Start has returned.
    VoxelCentralityCounter = 5;
    m_state = State::Running;

    JobOptions options;
    options.what = QStringLiteral("compute the voxel centrality");
    options.rangeLo = 1;
    options.rangeHi = 100;
    options.firstPosition = 1;
    options.caption = kProcedureRunning;
    options.countdown = true;
    options.finish = [this](bool succeeded) {
        // OnJobDone has run for both procedures (they were posted before the job's end).
        if (m_state == State::Running) m_state = State::Idle;  // failed before the counter reached 3
        m_readHold.reset();
        return succeeded ? JobOutcome::Completed : JobOutcome::Failed;
    };
    const int records = m_counts.RecordCount();
    const bool started = m_launcher->Start(options, [this, records](JobContext& context) {
        VoxelLibraries libraries(*m_doc.m_pfMRIProcessing, *m_doc.m_pDTIProcessing);
        const bool held = libraries.Take(&context);
        // Without the libraries the loop below still runs, computing nothing, so that the counter
        // gets to 3 and OnJobDone can set the state back.
        bool succeeded = held;
        // Procedure 1 takes records 1..10, procedure 2 records 11..20 (those the file holds).
        for (int number = 1; number <= 2; ++number) {
            // With 14 records the second procedure takes 11 to 14. With 8 its range is 11 to 8: it
            // opens the files, reads no record and succeeds.
            const int first = (number - 1) * kRecordsPerProcedure + 1;
            const int last = std::min(number * kRecordsPerProcedure, records);
            if (succeeded && !Procedure(number, first, last, context)) succeeded = false;
            if (!succeeded) m_failed = true;
            VoxelCentralityCounter.fetch_sub(1);
            // Queued, so OnJobDone runs on this object's thread and not on the worker. m_failed is
            // set before the post, so OnJobDone sees it.
            QMetaObject::invokeMethod(this, [this] { OnJobDone(); }, Qt::QueuedConnection);
        }
        return succeeded;
    });
    // A refused start undoes the launch here; otherwise Running would stay true and block later
    // launches.
    if (!started) {
        m_readHold.reset();
        m_state = State::Idle;
        VoxelCentralityCounter = 0;
    }
    return started;
}

bool VoxelCentralityViewJob::Procedure(int number, int first, int last, JobContext& context) {
    // Only the first procedure reports progress and remaining time; the second reports neither.
    if (number == 1) context.ReportProgress(5);
    AreaMatrixReader correlationFile, connFile;
    std::string problem;
    const std::filesystem::path correlationPath = AreaFilePath(m_folder, kArea, AreaFile::Correlation);
    const std::filesystem::path connPath = AreaFilePath(m_folder, kArea, AreaFile::Conn);
    if (!correlationFile.Open(correlationPath, m_counts, problem) || !connFile.Open(connPath, m_counts, problem)) {
        context.ShowMessage("Reading the files of area 77 failed: " + problem, std::string(), MessageSeverity::Error);
        return false;
    }
    const VoxelRecordStep step{*m_doc.m_pfMRIProcessing, *m_doc.m_pDTIProcessing, VoxelMeasure::Centrality, 1, {}};
    std::vector<float> correlations, functional, structural;
    std::vector<int32_t> fibres;
    // 0 for an empty range; the division by it further down is then not reached, as the loop makes
    // no pass.
    const int inProcedure = std::max(last - first + 1, 0);
    std::lock_guard<std::mutex> hold(VoxelCentralityLock);
    for (int t = first; t <= last; ++t) {
        const auto started = std::chrono::steady_clock::now();
        // Each record from its own offset, 4 x (m_1^2 + ... + m_(t-1)^2).
        if (!correlationFile.Read(t - 1, correlations) || !connFile.Read(t - 1, fibres)) {
            context.ShowMessage("Reading record " + std::to_string(t) + " of area 77 failed", std::string(),
                                MessageSeverity::Error);
            return false;
        }
        const int m = m_counts.counts[static_cast<size_t>(t - 1)];
        if (!step.Run(correlations.data(), fibres.data(), m, functional, structural)) return false;
        // The sums run on from the first procedure into the second; LaunchOn resets them once per
        // launch.
        m_accumulator.Add(functional.data(), structural.data(), m);
        if (number == 1) {
            const int done = t - first + 1;
            // The last record's time multiplied by the records left in this procedure, cut to
            // whole seconds: 6 left at 2.5 seconds give 15. The second procedure's records are not
            // included.
            context.ReportRemainingSeconds(static_cast<double>(static_cast<long long>((inProcedure - done) *
                                                                                      SecondsSince(started))));
            // Maps the records onto 5 to 100 in whole numbers: 3 of 10 give 285 / 10 = 28, plus 5
            // = 33.
            context.ReportProgress(done * 95 / inProcedure + 5);
        }
    }
    return true;
}

void VoxelCentralityViewJob::OnJobDone() {
    // Acts once per launch: the first procedure's end finds 4, the second's 3; a later message
    // (another view job's end) finds the job no longer running.
    if (VoxelCentralityCounter.load() != 3 || m_state != State::Running) return;
    // Set back first, so that each return below leaves the job ready for another launch.
    m_state = State::Idle;
    if (m_failed) return;
    std::vector<float> functional, structural;
    const int count = m_accumulator.Largest();
    m_accumulator.Means(count, functional, structural);
    // Declared before excel, which is given its address, so that it is destroyed after excel.
    RecordingSink kept;
    KVQ_Excel excel;
    excel.SetMessageSink(&kept);
    const std::filesystem::path path = m_folder / ResultWorkbookName(ID_CENTRALITY_VOXEL);
    excel.BeginNodalPropertyWorkbook(path);
    // The structural means go in before the functional ones, the reverse of the order in which
    // Means fills them. A result other than 1 is a failure.
    if (excel.OutputNodalPropertyExcel(structural.data(), functional.data(), count, kArea, kArea - 1, 1) != 1) {
        m_doc.Prompts().ShowMessage(QString::fromStdString(excel.LastFailure()), MessageSeverity::Error);
        return;
    }
    // The job averages the first 20 records; any further record of the file is named, not passed over silently.
    QString unread;
    const int records = m_counts.RecordCount();
    // With 23 records the note names records 21 to 23 of the 23; the single arg for %2 fills both
    // of its places.
    if (records > 2 * kRecordsPerProcedure)
        unread = QStringLiteral("\nRecords %1 to %2 of the %2 that %3 counts are not among them: this job "
                                "averages records 1 to %4.")
                     .arg(2 * kRecordsPerProcedure + 1)
                     .arg(records)
                     .arg(QString::fromStdString(AreaFilePath(m_folder, kArea, AreaFile::Pixels).filename().string()))
                     .arg(2 * kRecordsPerProcedure);
    m_doc.Prompts().ShowMessage(kFinished + QStringLiteral("\nArea 77 written to ") +
                                    QString::fromStdString(path.string()) + unread,
                                MessageSeverity::Information);
}

// ---- the dialog's job (button "Centrality(Voxel)") --------------------------------------------------

CentralityVoxelDialogJob::CentralityVoxelDialogJob(CVelmoranDoc& doc, CSmallWorldNetworkDlg& dialog, QObject* parent)
    : QObject(parent), m_doc(doc), m_dialog(&dialog), m_launcher(std::make_unique<JobLauncher>(WindowOf(doc))) {}

CentralityVoxelDialogJob::~CentralityVoxelDialogJob() { m_launcher->Wait(); }

bool CentralityVoxelDialogJob::Running() const { return m_launcher->Running(); }

void CentralityVoxelDialogJob::OnCentralityVoxel() {
    if (m_dialog == nullptr) return;
    // A press while another job runs is refused like a menu pick.
    if (!m_doc.Jobs().IsIdle() || Running()) {
        m_doc.Prompts().ShowMessage(kAnotherJobIsRunning);
        return;
    }
    const QString folder = m_doc.Prompts().ChooseFolder(QString());
    if (folder.isEmpty()) return;  // cancelled: nothing starts
    m_dialog->strVoxelFolder = folder;
    LaunchOn(folder.toStdString());
}

bool CentralityVoxelDialogJob::LaunchOn(const std::filesystem::path& folder) {
    if (m_dialog == nullptr) return false;
    // A shared pointer, moved into the worker's function below, so the folder stays held as long
    // as that function exists.
    std::shared_ptr<FixedFolderHold> held = HoldChosenFolderForReading(folder, m_doc.Prompts());
    if (!held) return false;
    JobOptions options;
    options.what = QStringLiteral("compute the voxel centrality");
    options.rangeLo = 1;
    options.rangeHi = 100;
    options.firstPosition = 1;
    options.caption = kProcedureRunning;
    options.finish = [this](bool succeeded) {
        // Timer 2 stops and the worker is let go whether or not the job reached its end.
        if (m_dialog != nullptr) {
            m_dialog->StopCountdown(CSmallWorldNetworkDlg::kVoxelTimer);
            m_dialog->pVoxelThread = nullptr;
        }
        if (!succeeded) return JobOutcome::Failed;
        // The worker writes m_closingNote as its last step before succeeding, so the note is
        // complete here.
        m_doc.Prompts().ShowMessage(kFinished + QStringLiteral("\n") + QString::fromStdString(m_closingNote),
                                    MessageSeverity::Information);
        return JobOutcome::Completed;
    };
    // Timer 2 counts down once the first record has given an estimate.
    m_dialog->StartCountdown(CSmallWorldNetworkDlg::kVoxelTimer, 0.0f);
    m_dialog->nVoxelRemainTimeFlag = 0;
    m_dialog->strRemainTime = JobCountdown::kCalculating;
    if (m_doc.m_pProgressWin) m_doc.m_pProgressWin->SetRemainTimeText(m_dialog->strRemainTime);
    // Emptied before the start, so that the note of an earlier run cannot show up in this one.
    m_closingNote.clear();
    const bool started =
        m_launcher->Start(options, [this, folder, held = std::move(held)](JobContext& context) { return Work(folder, context); });
    // The dialog only borrows the launcher, and finish sets the pointer back to null. The
    // countdown was started before the job, so a refused start has to stop it here.
    if (started)
        m_dialog->pVoxelThread = m_launcher.get();
    else
        m_dialog->StopCountdown(CSmallWorldNetworkDlg::kVoxelTimer);
    return started;
}

bool CentralityVoxelDialogJob::Work(const std::filesystem::path& folder, JobContext& context) {
    context.ReportProgress(5);
    std::vector<int> areas;
    for (int area = kFirstArea; area <= kLastArea; ++area) areas.push_back(area);
    std::vector<AreaVoxelCounts> counts;
    std::string failure;
    // Checks all areas before the first is computed, so that a bad file in the last one is not
    // discovered after the work on the others.
    if (!CheckVoxelMeasureAreas(folder, areas, counts, failure)) {
        context.ShowMessage(failure, std::string(), MessageSeverity::Error);
        return false;
    }
    VoxelLibraries libraries(*m_doc.m_pfMRIProcessing, *m_doc.m_pDTIProcessing);
    if (!libraries.Take(&context)) return false;

    const QPointer<CSmallWorldNetworkDlg> dialog = m_dialog;
    // Widgets may be changed on their own thread only, so changes travel as queued calls. The
    // dialog is tested when posting and again when the call arrives, because it may close in
    // between.
    const auto post = [dialog](std::function<void(CSmallWorldNetworkDlg&)> change) {
        if (dialog == nullptr) return;
        QMetaObject::invokeMethod(
            dialog.data(), [dialog, change = std::move(change)] {
                if (dialog != nullptr) change(*dialog);
            },
            Qt::QueuedConnection);
    };
    RecordingSink kept;
    KVQ_Excel excel;
    excel.SetMessageSink(&kept);
    const std::filesystem::path path = folder / ResultWorkbookName(kCentralityVoxelButton);
    excel.BeginNodalPropertyWorkbook(path);
    VoxelAccumulator accumulator;
    std::vector<float> functional, structural;
    for (size_t a = 0; a < areas.size(); ++a) {
        const int area = areas[a];
        // One accumulator serves all the areas; without this reset an area's means would include
        // the sums of the one before.
        accumulator.Reset(true);
        context.ReportProgress(5);
        // The timed callback reads this by reference and afterRecord moves it on, so the caption
        // names the record being computed.
        int record = 1;
        VoxelRecordStep step{*m_doc.m_pfMRIProcessing, *m_doc.m_pDTIProcessing, VoxelMeasure::Centrality, 2, {}};
        step.timed = [&](int number, double seconds) {
            const QString caption = CentralityStepCaption(area, record, number, seconds);
            post([caption](CSmallWorldNetworkDlg& d) { d.setWindowTitle(caption); });
        };
        auto started = std::chrono::steady_clock::now();
        const auto afterRecord = [&](int done, int total) {
            // The time of the record just finished multiplied by those left in this area; later
            // areas are not counted.
            const long long remaining = static_cast<long long>((total - done) * SecondsSince(started));
            post([remaining](CSmallWorldNetworkDlg& d) {
                d.StartCountdown(CSmallWorldNetworkDlg::kVoxelTimer, static_cast<float>(remaining));
                d.strRemainTime = RemainingTimeText(remaining);
                d.OnTimer(CSmallWorldNetworkDlg::kNoTimer);  // shows the line at once, counts nothing down
            });
            // 1 of 4 records gives 95 / 4 = 23, plus 5 = 28; the last record gives 100. The next
            // area starts again at 5.
            context.ReportProgress(static_cast<int>(static_cast<long long>(done) * 95 / total + 5));
            record = done + 1;
            // Taken again last, so that the reporting above is not counted in the next record's
            // time.
            started = std::chrono::steady_clock::now();
        };
        if (!AccumulateArea(folder, area, counts[a], step, accumulator, failure, afterRecord)) {
            context.ShowMessage(failure, std::string(), MessageSeverity::Error);
            return false;
        }
        const int count = accumulator.Largest();
        accumulator.Means(count, functional, structural);
        // Areas are numbered from 0 in the fifth argument, and the final one is 1 for the last
        // area only. A failure ends the run without going on to the areas after it.
        if (excel.OutputNodalPropertyExcel(structural.data(), functional.data(), count, area, area - kFirstArea,
                                           area == kLastArea ? 1 : 0) != 1) {
            context.ShowMessage(excel.LastFailure(), std::string(), MessageSeverity::Error);
            return false;
        }
    }
    m_closingNote = Counted(static_cast<int64_t>(areas.size()), "area") + " written to " + path.string();
    return true;
}
