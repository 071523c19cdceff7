#include "batch/BatchCommands.h"

#include "platform/CommandTable.h"
#include "platform/MenuCommands.h"
#include "batch/BandPassFilterDlg.h"
#include "batch/Build4DJob.h"
#include "batch/CovariateRegressionDlg.h"
#include "batch/CovariateRegressionJob.h"
#include "batch/DetrendJob.h"
#include "document/VelmoranDoc.h"
#include "platform/ProgressWin.h"
#include "platform/UserPrompts.h"
#include "viewer/VelmoranView.h"

BatchCommands::BatchCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window)
    : QObject(&window), m_doc(doc), m_view(view) {
    m_bandPassDlg = new CBandPassFilterDlg(&window);
    m_bandPassDlg->setWindowFlags(m_bandPassDlg->windowFlags() | Qt::Dialog);
    m_bandPassDlg->onStartingFilter = [this] { OnStartingFilter(); };
    m_regressionDlg = new CcovariateRegressionDlg(&window);
    m_regressionDlg->onStartingRegression = [this] { OnStartingRegression(); };
    m_bandPassJob = std::make_unique<BatchJob>(Environment(), BandPassCaptions());
    m_regressionJob = std::make_unique<BatchJob>(Environment(), CovariateRegressionCaptions());
    m_detrendJob = std::make_unique<BatchJob>(Environment(), DetrendCaptions());
    m_build4DJob = std::make_unique<BatchJob>(Environment(), Build4DCaptions(Build4DVariant::ViewJob));
    m_document3DTo4DJob = std::make_unique<BatchJob>(Environment(), Build4DCaptions(Build4DVariant::DocumentCopy));
    m_batch3DTo4DJob = std::make_unique<BatchJob>(Environment(), Build4DCaptions(Build4DVariant::DocumentBatch));
}

BatchCommands::~BatchCommands() = default;  // each job waits for its worker

BatchEnvironment BatchCommands::Environment() {
    return BatchEnvironment{m_doc.Prompts(), m_doc.Jobs(), m_doc.m_pProgressWin.get(),
                            [this] { m_view.ShowProgressWin(); }};
}

void BatchCommands::AddCommands(CommandTable& table) {
    // Showing a dialog touches no job's data: the launchers also run while a job does.
    table.Add(CommandTarget::View, ID_PREPROCESS_BANDPASS, "show the band-pass filter", [this] { OnBandPassFilter(); },
              WhileJobRuns::Allowed);
    table.Add(CommandTarget::View, ID_PREPROCESS_COV_OUT, "show the covariate regression",
              [this] { OnCovariateRegression(); }, WhileJobRuns::Allowed);
    table.Add(CommandTarget::View, ID_PREPROCESS_DETREND, "detrend the volumes", [this] { OnDetrend(); });
    table.Add(CommandTarget::View, ID_PREPROCESS_3DTO4D, "construct the 4D series", [this] { On3DTo4DAndCopy(); });
    table.Add(CommandTarget::Document, ID_PREPROCESS_3DTO4D, "construct the 4D series",
              [this] { OnDocument3DTo4DAndCopy(); });
    table.Add(CommandTarget::Document, ID_BATCH_3DTO4D_COPY, "construct the 4D series of every subject",
              [this] { OnBatch3DTo4DCopy(); });
}

template <class Dialog>
bool BatchCommands::Launch(Dialog* dialog, bool& shown, const QString& failure) {
    if (dialog == nullptr) return false;
    if (!shown) {
        dialog->winId();  // makes the native window
        if (!dialog->testAttribute(Qt::WA_WState_Created)) {
            m_doc.Prompts().ShowMessage(failure);
            return false;
        }
        shown = true;
    }
    dialog->show();
    dialog->raise();
    return true;
}

void BatchCommands::OnBandPassFilter() {
    Launch(m_bandPassDlg.data(), m_bandPassShown, QStringLiteral("Creating bandpass filter dialog failed"));
}

void BatchCommands::OnCovariateRegression() {
    Launch(m_regressionDlg.data(), m_regressionShown, QStringLiteral("Creating covariate regression dialog failed"));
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
    m_bandPassJob->Start(BandPassWork(*m_doc.m_pfMRIProcessing, *settings));
}

void BatchCommands::OnStartingRegression() {
    if (m_regressionDlg == nullptr || RefusedWhileAJobRuns(m_doc)) return;
    if (!m_regressionDlg->ReadNumberOfFiles(m_doc.Prompts())) return;
    m_regressionJob->Start(CovariateRegressionWork(*m_doc.m_pfMRIProcessing, m_regressionDlg->Covariates()));
}

void BatchCommands::OnDetrend() { m_detrendJob->Start(DetrendWork(*m_doc.m_pfMRIProcessing)); }

void BatchCommands::On3DTo4DAndCopy() {
    m_build4DJob->Start(Build4DWork(*m_doc.m_pfMRIProcessing, Build4DVariant::ViewJob));
}

void BatchCommands::OnDocument3DTo4DAndCopy() {
    m_document3DTo4DJob->Start(Build4DWork(*m_doc.m_pfMRIProcessing, Build4DVariant::DocumentCopy));
}

void BatchCommands::OnBatch3DTo4DCopy() {
    m_batch3DTo4DJob->Start(Build4DWork(*m_doc.m_pfMRIProcessing, Build4DVariant::DocumentBatch));
}
