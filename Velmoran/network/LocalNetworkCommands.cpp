/*
 * Puts three drawing commands into the command table and builds local networks on a worker thread.
 * A run checks the chosen folder's files first, then fills a result object shared by the worker
 * and the finish callback. Only after a successful build does that callback move the matrix into
 * the document and hand it to the presenter.
 */
#include "network/LocalNetworkCommands.h"

#include "document/DocumentView.h"
#include "document/VelmoranDoc.h"
#include "network/VoxelMeasures.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "platform/ChosenFolderReadHold.h"
#include "platform/CommandTable.h"
#include "platform/JobLauncher.h"
#include "core/MenuCommands.h"
#include "platform/UserPrompts.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

const QString kRunningCaption = QStringLiteral("Procedure is running, please waiting ....");
const QString kDrawnCaption = QStringLiteral("3D visualization has been completed");

// What one run hands from its worker to the window thread.
struct LocalNetworkRun {
    // The worker fills both fields and the finish callback reads them after the build, so they
    // need no lock.
    std::vector<float> matrix;
    int nodes = 0;
};

}  // namespace

// The default seed is the clock in whole seconds, so two runs begun within the same second get the
// same seed.
LocalNetworkCommands::LocalNetworkCommands(CVelmoranDoc& doc, LocalNetworkPresenter present, QObject* parent)
    : QObject(parent),
      m_doc(doc),
      m_present(std::move(present)),
      m_seed([] { return static_cast<uint32_t>(std::time(nullptr)); }) {
    m_launcher = new JobLauncher(JobWindow{m_doc.Prompts(), m_doc.Jobs(), m_doc.m_pProgressWin.get(),
                                           [this] {
                                               if (m_doc.ActiveView()) m_doc.ActiveView()->ShowProgressWin();
                                           }},
                                 this);
}

LocalNetworkCommands::~LocalNetworkCommands() { Wait(); }

bool LocalNetworkCommands::Running() const { return m_launcher->Running(); }

void LocalNetworkCommands::Wait() { m_launcher->Wait(); }

// The handlers capture this object, so the table must not run them once it is gone.
void LocalNetworkCommands::AddCommands(CommandTable& table) {
    table.Add(CommandTarget::Document, ID_SHOW_LOCAL_SC_NETWORK, QStringLiteral("draw the local structural network"),
              [this] { OnShowLocalSCNetwork(); });
    table.Add(CommandTarget::Document, ID_SHOW_LOCAL_FC_NETWORK, QStringLiteral("draw the local functional network"),
              [this] { OnShowLocalFCNetwork(); });
    table.Add(CommandTarget::Document, ID_SHOW_FC_SC_PAIR_NETWORK,
              QStringLiteral("draw the functional-structural pair network"), [this] { OnShowFCSCPairNetwork(); });
}

void LocalNetworkCommands::Run(LocalNetworkKind kind) {
    const QString chosen = m_doc.Prompts().ChooseFolder(QString());
    if (chosen.isEmpty()) return;
    const std::filesystem::path folder = chosen.toStdString();
    // Taken before the check and later moved into the job, so one hold spans both the check and
    // the build that relies on it.
    std::shared_ptr<FixedFolderHold> held = HoldChosenFolderForReading(folder, m_doc.Prompts());
    if (!held) return;
    AreaVoxelCounts counts;
    std::string failure;
    if (!CheckLocalNetworkFiles(folder, kind, counts, failure)) {
        m_doc.Prompts().ShowMessage(QString::fromStdString(failure));
        return;
    }
    const int records = counts.RecordCount();
    // Without a seed function the seed is 1, which makes runs repeatable.
    const uint32_t seed = m_seed ? m_seed() : 1u;
    const int type = PlanOf(kind).renderType;
    auto run = std::make_shared<LocalNetworkRun>();
    KVQ_fMRIProcessing* processing = m_doc.m_pfMRIProcessing.get();
    KVQ_DTIProcessing* dti = m_doc.m_pDTIProcessing.get();

    JobOptions options;
    options.what = kind == LocalNetworkKind::Structural  ? QStringLiteral("average the local structural networks")
                   : kind == LocalNetworkKind::Functional ? QStringLiteral("average the local functional networks")
                                                          : QStringLiteral("classify the local network pairs");
    // With no records the range still ends at 1, and the worker's last report of 1 fills it.
    options.rangeHi = std::max(records, 1);
    options.caption = kRunningCaption;
    options.finish = [this, run, type](bool succeeded) {
        if (!succeeded) return JobOutcome::Failed;
        // Moved first because the presenter is given the document's matrix. If the presenter
        // returns false the run counts as failed, but the document already holds the new matrix;
        // an empty presenter is simply skipped.
        m_doc.m_localNetworkMatrix = std::move(run->matrix);
        if (m_present && !m_present(m_doc.m_localNetworkMatrix, run->nodes, type)) return JobOutcome::Failed;
        m_launcher->ShowCaption(kDrawnCaption);
        return JobOutcome::Completed;
    };
    // Captured by value because Run returns while the worker goes on.
    m_launcher->Start(options, [=, held = std::move(held)](JobContext& context) {
        VoxelLibraries libraries(*processing, *dti);
        // Both libraries must be taken before the build uses them.
        if (!libraries.Take(&context)) return false;
        std::string problem;
        const bool built = BuildLocalNetwork(folder, kind, counts, *processing, *dti, seed, run->matrix, run->nodes,
                                             problem, [&context](int record, int) { context.ReportProgress(record); });
        if (!built) {
            context.ShowMessage(problem, std::string(), MessageSeverity::Error);
            return false;
        }
        context.ReportProgress(std::max(records, 1));  // the bar full also when the area has no record
        return true;
    });
}
