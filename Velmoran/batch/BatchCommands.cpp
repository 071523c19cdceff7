#include "batch/BatchCommands.h"

#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "batch/BandPassFilterDlg.h"
#include "batch/Build4DJob.h"
#include "batch/CovariateRegressionDlg.h"
#include "batch/CovariateRegressionJob.h"
#include "batch/DetrendJob.h"
#include "document/VelmoranDoc.h"
#include "platform/ModelessDialog.h"
#include "platform/UserPrompts.h"

BatchCommands::BatchCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window)
    : QObject(&window),
      m_doc(doc),
      m_jobs(doc, view),
      m_bandPassJob(m_jobs.Make(BandPassCaptions())),
      m_regressionJob(m_jobs.Make(CovariateRegressionCaptions())) {
    m_bandPassDlg = new CBandPassFilterDlg(&window);
    m_bandPassDlg->setWindowFlags(m_bandPassDlg->windowFlags() | Qt::Dialog);
    m_bandPassDlg->onStartingFilter = [this] { OnStartingFilter(); };
    m_regressionDlg = new CcovariateRegressionDlg(&window);
    m_regressionDlg->onStartingRegression = [this] { OnStartingRegression(); };
}

void BatchCommands::AddCommands(CommandTable& table) {
    // Showing a dialog touches no job's data: the launchers also run while a job does.
    table.Add(CommandTarget::View, ID_PREPROCESS_BANDPASS, "show the band-pass filter", [this] { OnBandPassFilter(); },
              WhileJobRuns::Allowed);
    table.Add(CommandTarget::View, ID_PREPROCESS_COV_OUT, "show the covariate regression",
              [this] { OnCovariateRegression(); }, WhileJobRuns::Allowed);
    m_jobs.Add(table, ID_PREPROCESS_DETREND, "detrend the volumes", DetrendCaptions(),
               [this] { return DetrendWork(*m_doc.m_pfMRIProcessing); }, CommandTarget::View);
    m_jobs.Add(table, ID_PREPROCESS_3DTO4D, "construct the 4D series", Build4DCaptions(Build4DVariant::ViewJob),
               [this] { return Build4DWork(*m_doc.m_pfMRIProcessing, Build4DVariant::ViewJob); }, CommandTarget::View);
    m_jobs.Add(table, ID_PREPROCESS_3DTO4D, "construct the 4D series", Build4DCaptions(Build4DVariant::DocumentCopy),
               [this] { return Build4DWork(*m_doc.m_pfMRIProcessing, Build4DVariant::DocumentCopy); });
    m_jobs.Add(table, ID_BATCH_3DTO4D_COPY, "construct the 4D series of every subject",
               Build4DCaptions(Build4DVariant::DocumentBatch),
               [this] { return Build4DWork(*m_doc.m_pfMRIProcessing, Build4DVariant::DocumentBatch); });
}

void BatchCommands::OnBandPassFilter() {
    ShowModelessDialog(m_bandPassDlg.data(), m_bandPassTimesMade, m_doc.Prompts(),
                       QStringLiteral("Creating bandpass filter dialog failed"));
}

void BatchCommands::OnCovariateRegression() {
    ShowModelessDialog(m_regressionDlg.data(), m_regressionTimesMade, m_doc.Prompts(),
                       QStringLiteral("Creating covariate regression dialog failed"));
}

namespace {
// A button press while another job runs is refused like a menu pick.
bool RefusedWhileAJobRuns(CVelmoranDoc& doc) {
    if (doc.Jobs().IsIdle()) return false;
    doc.Prompts().ShowMessage(kAnotherJobIsRunning);
    return true;
}
}  // namespace

void BatchCommands::OnStartingFilter() {
    if (m_bandPassDlg == nullptr || RefusedWhileAJobRuns(m_doc)) return;
    // Settings the filter refuses are told before the folder question: nothing is read or written.
    const std::optional<BandPassSettings> settings = m_bandPassDlg->ReadSettings(m_doc.Prompts());
    if (!settings) return;
    m_bandPassJob.Start(BandPassWork(*m_doc.m_pfMRIProcessing, *settings));
}

void BatchCommands::OnStartingRegression() {
    if (m_regressionDlg == nullptr || RefusedWhileAJobRuns(m_doc)) return;
    if (!m_regressionDlg->ReadNumberOfFiles(m_doc.Prompts())) return;
    m_regressionJob.Start(CovariateRegressionWork(*m_doc.m_pfMRIProcessing, m_regressionDlg->Covariates()));
}
