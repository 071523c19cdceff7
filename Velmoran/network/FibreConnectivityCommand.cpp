/*
 * Turns one button press into one background build. The press handler checks the dialog's fields
 * and asks for the folder first, then starts a worker that gets the mode, the folder and the
 * library pointers as copies. The worker changes no dialog field directly: its time reports are
 * queued to this object's thread, and its closing text waits in a shared string until the finish
 * callback reads it.
 */
#include "network/FibreConnectivityCommand.h"

#include "document/DocumentView.h"
#include "document/VelmoranDoc.h"
#include "network/FibreConnectivityBuilder.h"
#include "network/SmallWorldNetworkDlg.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "platform/ChosenFolderReadHold.h"
#include "platform/CommandTable.h"
#include "platform/Countdown.h"
#include "platform/JobLauncher.h"
#include "platform/ProgressWin.h"
#include "platform/UserPrompts.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <QMetaObject>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

FibreConnectivityCommand* FibreConnectivityCommand::InstallOn(CSmallWorldNetworkDlg& dialog) {
    // The dialog is the QObject parent and deletes the command, so the button handler can keep a
    // plain pointer.
    auto* command = new FibreConnectivityCommand(dialog);
    dialog.SetButtonHandler(CSmallWorldNetworkDlg::IDC_BA_CONNECTION, [command] { command->OnBAConnection(); });
    return command;
}

FibreConnectivityCommand::FibreConnectivityCommand(CSmallWorldNetworkDlg& dialog)
    : QObject(&dialog), m_dialog(dialog) {}

// The launcher is a child of this object, and QObject deletes children only after this body has
// run, so it still exists during the wait.
FibreConnectivityCommand::~FibreConnectivityCommand() {
    // The job posts to this object: it ends before this object goes.
    if (m_launcher != nullptr) m_launcher->Wait();
}

void FibreConnectivityCommand::OnBAConnection() {
    // A field that is no number has said so: nothing starts on a mode that was not typed.
    if (!m_dialog.UpdateData(true)) return;
    CVelmoranDoc* doc = m_dialog.pDoc;
    if (doc == nullptr || doc->m_pDTIProcessing == nullptr || doc->m_pfMRIProcessing == nullptr) return;
    // One job at a time holds the document's libraries and writes the template files.
    if (!doc->Jobs().IsIdle() || (m_launcher != nullptr && m_launcher->Running())) {
        doc->Prompts().ShowMessage(kAnotherJobIsRunning);
        return;
    }
    // The mode is checked before the folder is asked for: a 4 in the field ends here, without a
    // folder dialog.
    if (std::string refused; !CheckDtiMode(m_dialog.nDTIMode, refused)) {
        doc->Prompts().RefuseSetting(QString::fromStdString(refused));
        return;
    }
    const QString folder = doc->Prompts().ChooseFolder(QString());
    if (folder.isEmpty()) return;
    // Stored before the remaining checks, so the dialog keeps the chosen folder even when one of
    // them ends the press.
    m_dialog.strFibreFolder = folder;
    if (RefusedForMissingDataRoot(doc->Prompts())) return;  // its files go to <data root>/WorkSpace/Template
    std::shared_ptr<FixedFolderHold> held = HoldChosenFolderForReading(folder.toStdString(), doc->Prompts());
    if (!held) return;

    // The connection is made once, together with the launcher; connecting on every press would
    // deliver each position several times from the second press on.
    if (m_launcher == nullptr) {
        m_launcher = new JobLauncher(JobWindow{doc->Prompts(), doc->Jobs(), doc->m_pProgressWin.get(),
                                               [doc] {
                                                   if (doc->ActiveView()) doc->ActiveView()->ShowProgressWin();
                                               }},
                                     this);
        connect(m_launcher, &JobLauncher::Progress, this,
                [this](int position) { m_dialog.OnNetworkJobProgress(position); });
    }
    // What the job says about the remaining time reaches the dialog's minute countdown, queued.
    const auto calculating = [this] {
        m_dialog.strRemainTime = JobCountdown::kCalculating;
        m_dialog.nRemainTimeFlag = 0;
        if (m_dialog.pDoc != nullptr && m_dialog.pDoc->m_pProgressWin)
            m_dialog.pDoc->m_pProgressWin->SetRemainTimeText(m_dialog.strRemainTime);
    };
    const auto estimate = [this](float minutes) {
        m_dialog.StartCountdown(CSmallWorldNetworkDlg::kFibreTimer, minutes);
        m_dialog.strRemainTime = RemainingMinutesText(minutes);
        if (m_dialog.pDoc != nullptr && m_dialog.pDoc->m_pProgressWin)
            m_dialog.pDoc->m_pProgressWin->SetRemainTimeText(m_dialog.strRemainTime);
    };

    JobOptions options;
    options.what = QStringLiteral("build the fibre connectivity files");
    options.rangeLo = 1;
    // The build's positions fit this range: with four subjects in mode 0 they come to about 28.75,
    // 52.5, 76.25 and 100.
    options.rangeHi = 100;
    options.firstPosition = 1;
    options.caption = QString::fromUtf8(kFibreRunningCaption);
    // The build's closing line ("Output BAConn files finish"), written by the job and shown in the
    // window once the job has ended: it is the job's only word that it finished.
    const auto closingLine = std::make_shared<std::string>();
    // A failed run shows no closing line, and the countdown stops either way.
    options.finish = [this, closingLine](bool succeeded) {
        m_dialog.StopCountdown(CSmallWorldNetworkDlg::kFibreTimer);
        m_dialog.pFibreThread = nullptr;
        if (succeeded && !closingLine->empty()) m_launcher->ShowCaption(QString::fromStdString(*closingLine));
        return succeeded ? JobOutcome::Completed : JobOutcome::Failed;
    };
    // The document keeps ownership of both objects, so neither may be replaced or freed while the
    // job runs.
    KVQ_DTIProcessing* dti = doc->m_pDTIProcessing.get();
    KVQ_fMRIProcessing* processing = doc->m_pfMRIProcessing.get();
    const int mode = m_dialog.nDTIMode;
    const std::filesystem::path study = folder.toStdString();
    // Set before Start, so that the null written by the finish callback or by a refused start is
    // the last write.
    m_dialog.pFibreThread = m_launcher;
    const bool started =
        m_launcher->Start(options, [this, dti, processing, mode, study, calculating, estimate, closingLine,
                                    held = std::move(held)](JobContext& context) {
            FibreBuildReports reports;
            // The context is captured by reference, which holds because the reports are used only
            // within this call.
            reports.progress = [&context](int position) { context.ReportProgress(position); };
            reports.caption = [closingLine](const std::string& caption) { *closingLine = caption; };
            reports.calculating = [this, calculating] {
                QMetaObject::invokeMethod(this, calculating, Qt::QueuedConnection);
            };
            reports.estimate = [this, estimate](float minutes) {
                // The minutes are captured by value because the queued call runs after this report
                // has returned.
                QMetaObject::invokeMethod(
                    this, [estimate, minutes] { estimate(minutes); }, Qt::QueuedConnection);
            };
            reports.messages = &context;
            std::scoped_lock hold(*dti);
            const FibreBuildOutcome outcome = BuildFibreConnectivity(mode, study, *dti, *processing, reports);
            // A Failed outcome has already given its message; an unknown mode has not, so it gets
            // one here. Both return false to the launcher.
            if (outcome == FibreBuildOutcome::UnknownMode)
                context.ShowMessage("DTI mode " + std::to_string(mode) + " is none of 0 to 3; no file was written.", "",
                                    MessageSeverity::Warning);
            return outcome == FibreBuildOutcome::Finished;
        });
    if (!started) m_dialog.pFibreThread = nullptr;
}
