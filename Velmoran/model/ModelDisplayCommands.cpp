/*
 * Connects two model dialogs to a view, turning button presses into activation renderings,
 * shortest path renderings or a spreadsheet job. A press pulls the dialog's fields into its
 * members, is refused while a job runs, and then works from a settings copy. The spreadsheet job
 * and its finish step share their results through shared pointers. The handlers capture this
 * object, so the destructor must wait for the job and withdraw them.
 */
#include "model/ModelDisplayCommands.h"

#include "core/ResultWorkbookNames.h"
#include "document/VelmoranDoc.h"
#include "model/ActivationDisplay.h"
#include "model/ShortestPathSpreadsheet.h"
#include "model/ZQVVisualizationDlg.h"
#include "model/fMRISmallWorldNetworkDlg.h"
#include "platform/CommandTable.h"
#include "platform/JobLauncher.h"
#include "platform/JobTracker.h"
#include "core/MenuCommands.h"
#include "platform/ModelessDialog.h"
#include "platform/UserPrompts.h"
#include "viewer/VelmoranView.h"

#include <QComboBox>

#include <algorithm>
#include <memory>

ModelDisplayCommands::ModelDisplayCommands(CVelmoranDoc& doc, CVelmoranView& view, QObject* parent)
    : QObject(parent), m_doc(doc), m_view(view) {
    // The launcher is made before the handlers are installed because they dereference it. It gets
    // the progress window's plain pointer as it stands now, so a window made later would not reach
    // it.
    m_launcher = new JobLauncher(JobWindow{m_doc.Prompts(), m_doc.Jobs(), m_doc.m_pProgressWin.get(),
                                           [this] { m_view.ShowProgressWin(); }},
                                 this);
    if (CfMRISmallWorldNetworkDlg* dialog = m_doc.m_pfMRISmallWorldNetworkDlg) {
        dialog->SetButtonHandler(CfMRISmallWorldNetworkDlg::IDC_ACTIVATION, [this] { OnActivation(); });
        dialog->SetButtonHandler(CfMRISmallWorldNetworkDlg::IDC_SHORTEST_PATH, [this] { OnShortestPath(); });
    }
    if (CZQVVisualizationDlg* visualization = m_doc.m_pZQVVisualizationDlg)
        visualization->drawSliceView = [this] { m_view.DrawZQVSliceView(); };
}

ModelDisplayCommands::~ModelDisplayCommands() {
    // The wait comes first because the job's finish step captures this object and uses its
    // launcher and document.
    Wait();
    // The dialogs outlive this object: their buttons go back to doing nothing.
    if (CfMRISmallWorldNetworkDlg* dialog = m_doc.m_pfMRISmallWorldNetworkDlg) {
        dialog->SetButtonHandler(CfMRISmallWorldNetworkDlg::IDC_ACTIVATION, {});
        dialog->SetButtonHandler(CfMRISmallWorldNetworkDlg::IDC_SHORTEST_PATH, {});
    }
    if (CZQVVisualizationDlg* visualization = m_doc.m_pZQVVisualizationDlg) visualization->drawSliceView = {};
}

bool ModelDisplayCommands::Running() const { return m_launcher->Running(); }

void ModelDisplayCommands::Wait() { m_launcher->Wait(); }

void ModelDisplayCommands::AddCommands(CommandTable& table) {
    table.Add(CommandTarget::View, ID_ZQV_VISUALIZATION, "show the ZQV visualization dialog",
              [this] { OnZQVVisualization(); }, WhileJobRuns::Allowed);
}

// Reads members such as nGroup1 and strRegions as they stand, so UpdateData(true) must have
// succeeded first, or the analyses get the fields' earlier values.
ModelAnalysisSettings ModelDisplayCommands::SettingsOf(CfMRISmallWorldNetworkDlg& dialog) {
    using Dlg = CfMRISmallWorldNetworkDlg;
    ModelAnalysisSettings settings;
    // Brodmann is the fallback: it is chosen whenever the AAL button is not checked.
    settings.atlas = dialog.IsChecked(Dlg::IDC_AAL) ? ModelAtlas::AAL : ModelAtlas::Brodmann;
    settings.asynchronous = dialog.IsChecked(Dlg::IDC_ASYNCHRONOUS);
    settings.excel = dialog.IsChecked(Dlg::IDC_EXCEL);
    settings.multipleModes = dialog.IsChecked(Dlg::IDC_MULTIPLE_MODES);
    settings.correctionMethod = dialog.CorrectionIndex();
    settings.alpha = dialog.fCorrect;
    const int32_t sizes[4] = {dialog.nGroup1, dialog.nGroup2, dialog.nGroup3, dialog.nGroup4};
    std::copy(sizes, sizes + 4, settings.groupSizes);
    settings.regions = dialog.strRegions.toStdString();
    settings.groupChoice = dialog.strGroupChoice.toStdString();
    settings.spRegions = dialog.strSPRegions.toStdString();
    settings.views = dialog.n3DViews;
    return settings;
}

bool ModelDisplayCommands::RefusedWhileAJobRuns() {
    // A job of any window may hold the library objects these use; the window thread never waits
    // for one.
    if (m_doc.Jobs().IsIdle()) return false;
    m_doc.Prompts().ShowMessage(kAnotherJobIsRunning);
    return true;
}

void ModelDisplayCommands::OnActivation() {
    CfMRISmallWorldNetworkDlg* dialog = m_doc.m_pfMRISmallWorldNetworkDlg;
    if (dialog == nullptr || !dialog->UpdateData(true)) return;
    // The document pointer is tested first, so a dialog without one returns silently, even during
    // a job.
    if (dialog->pDoc == nullptr || RefusedWhileAJobRuns()) return;
    RunActivationDisplay(m_doc, m_view, *m_launcher, SettingsOf(*dialog), {dialog->pTemplateCopy, dialog->pMaskCopy});
}

void ModelDisplayCommands::OnShortestPath() {
    CfMRISmallWorldNetworkDlg* dialog = m_doc.m_pfMRISmallWorldNetworkDlg;
    if (dialog == nullptr || !dialog->UpdateData(true)) return;
    if (dialog->pDoc == nullptr || RefusedWhileAJobRuns()) return;
    // The job captures this copy by value, so edits made in the dialog while it runs do not change
    // its settings.
    const ModelAnalysisSettings settings = SettingsOf(*dialog);
    if (!settings.excel) {
        RunShortestPath3D(m_doc, m_view, *m_launcher, settings, {dialog->pTemplateCopy, dialog->pMaskCopy});
        return;
    }
    // Unusable settings are refused here, before a job is started or a library object touched.
    if (const std::string problem = ShortestPathSettingsProblem(settings); !problem.empty()) {
        m_doc.Prompts().RefuseSetting(QString::fromStdString(problem));
        return;
    }
    // Forty subjects take seconds: the rows are measured on the job's thread, which owns the
    // library objects until it ends (commands that use them are refused meanwhile).
    KVQ_fMRIProcessing* processing = m_doc.m_pfMRIProcessing.get();
    // These are borrowed pointers: the document keeps ownership and must not replace the objects
    // before the job ends. If one is missing, the press ends without a message.
    KVQ_DTIProcessing* dti = m_doc.m_pDTIProcessing.get();
    KVQ_Excel* excel = m_doc.m_pExcel.get();
    if (processing == nullptr || dti == nullptr || excel == nullptr) return;
    // Both outlive this method: the work function fills them and the finish step reads them, each
    // holding its own reference.
    const auto error = std::make_shared<std::string>();
    const auto rows = std::make_shared<ShortestPathRows>();
    JobOptions options;
    options.what = QStringLiteral("output the shortest paths");
    options.rangeLo = 1;
    options.rangeHi = 100;
    options.firstPosition = 10;
    options.finish = [this, error, rows](bool succeeded) {
        if (succeeded) {
            m_launcher->ShowWindowThreadWorkStep(100, QString::fromUtf8(kSpreadsheetCompleted));
            m_doc.Prompts().ShowMessage(
                QString::fromStdString(WorkbookWrittenMessage(kSpreadsheetCompleted, rows->workbook)),
                MessageSeverity::Information);
            return JobOutcome::Completed;
        }
        // A failure that left no text gets no message here, but still counts as failed.
        if (!error->empty()) m_doc.Prompts().ShowMessage(QString::fromStdString(*error));
        return JobOutcome::Failed;
    };
    m_launcher->Start(options, [settings, processing, dti, excel, error, rows](JobContext& context) {
        context.ReportRemainTimeLine(kSpreadsheetRunning);
        return RunShortestPathRows(settings, *processing, *dti, *excel, *rows, *error,
                                   [&context](int subject, int subjects) {
                                       // Multiplying before dividing keeps the integer fraction:
                                       // subject 20 of 40 gives 10 + 1780 / 40 = 54, where 20 / 40
                                       // alone would be 0. The scale starts at firstPosition, 10,
                                       // and subject 40 of 40 gives 99, leaving 100 to the finish
                                       // step.
                                       context.ReportProgress(10 + 89 * subject / subjects);
                                   });
    });
}

void ModelDisplayCommands::OnZQVVisualization() {
    // As the Olvessa dialog: docked at the view's top-right corner.
    ShowModelessDialog(m_doc.m_pZQVVisualizationDlg, m_doc.m_nZQVVisualizationCount, m_doc.Prompts(),
                       QStringLiteral("Creating ZQV visualization dialog is failure"),
                       [this](QDialog& dialog) { DockAtTopRight(dialog, m_view); });
}
