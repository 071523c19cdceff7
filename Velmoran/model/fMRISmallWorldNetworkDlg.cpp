/*
 * Runs the model's long jobs and the analyses that read their results back, from the values typed
 * in one dialog. The two jobs go through Launch, which checks and copies the settings, hands a
 * worker to the job launcher and gets its ending in OnJobEnded; subject counts travel through
 * m_progress. The analyses run on the window thread instead and show their steps in the same
 * progress window. Both paths start with UpdateData(true), since the settings are built mainly
 * from the members. pThread marks a running job, and EnableButtons derives the buttons' state from
 * it.
 */
#include "model/fMRISmallWorldNetworkDlg.h"

#include "document/DocumentView.h"
#include "document/VelmoranDoc.h"
#include "lumbrid/KVQ_Excel.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "platform/ChosenFolderReadHold.h"
#include "platform/CommandTable.h"
#include "platform/JobLauncher.h"
#include "platform/NumberBoxes.h"
#include "platform/ProgressWin.h"
#include "platform/UserPrompts.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/run_stop.h"
#include "viewer/VelmoranView.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <utility>

// BuildTemplate has to fill the control maps before OnInitDialog and SetButtonHandler use them.
// SetButtonHandler ends in EnableButtons, which reaches the job and analysis buttons without a
// null test.
CfMRISmallWorldNetworkDlg::CfMRISmallWorldNetworkDlg(QWidget* parent)
    : QDialog(parent), m_progress(std::make_unique<ModelProgress>()) {
    // The caption is the model's name after 24 blanks.
    setWindowTitle(QString(24, QLatin1Char(' ')) + QStringLiteral("Olvessa"));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    BuildTemplate();
    OnInitDialog();
    SetButtonHandler(IDC_SINGLE_SUBJECT, [this] { OnSingleSubject(); });
    SetButtonHandler(IDC_SINGLE_GROUP, [this] { OnSingleGroup(); });
    SetButtonHandler(IDC_TWO_GROUPS, [this] { OnTwoGroups(); });
    SetButtonHandler(IDC_NODAL_DEGREE, [this] { OnNodalDegree(); });
}

CfMRISmallWorldNetworkDlg::~CfMRISmallWorldNetworkDlg() {
    // The job reports into m_progress and holds the document's processing object: let it end first.
    WaitForJob();
    FreeNiftiImage(pTemplateCopy);
    FreeNiftiImage(pMaskCopy);
}

void CfMRISmallWorldNetworkDlg::OnInitDialog() {
    CheckRadioButton(IDC_BA, IDC_AAL, IDC_BA);
    CheckRadioButton(IDC_SYNCHRONOUS, IDC_ASYNCHRONOUS, IDC_SYNCHRONOUS);
    CheckRadioButton(IDC_INPUT, IDC_OUTPUT, IDC_INPUT);
    CheckRadioButton(IDC_3D, IDC_EXCEL, IDC_3D);
    CheckRadioButton(IDC_SINGLE_MODE, IDC_MULTIPLE_MODES, IDC_SINGLE_MODE);
    m_correction->addItems({QStringLiteral("Bonferroni corrected"), QStringLiteral("FDR corrected"),
                            QStringLiteral("nocorrected")});
    // The index is passed on as the correction method, so the order of the items carries meaning:
    // 0 Bonferroni, 1 FDR, 2 no correction.
    m_correction->setCurrentIndex(1);
    // The first data exchange fills the fields from the members.
    UpdateData(false);
}

QAbstractButton* CfMRISmallWorldNetworkDlg::Button(int controlId) const {
    const auto found = m_buttons.find(controlId);
    return found == m_buttons.end() ? nullptr : found->second;
}

QLineEdit* CfMRISmallWorldNetworkDlg::EditField(int controlId) const {
    const auto found = m_fields.find(controlId);
    return found == m_fields.end() ? nullptr : found->second;
}

bool CfMRISmallWorldNetworkDlg::IsChecked(int controlId) const {
    const QAbstractButton* button = Button(controlId);
    return button != nullptr && button->isChecked();
}

// Walks the ids from first to last, so the ids of one choice must be consecutive; an id without a
// button is skipped.
void CfMRISmallWorldNetworkDlg::CheckRadioButton(int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id)
        if (QAbstractButton* button = Button(id)) button->setChecked(id == checkId);
}

int CfMRISmallWorldNetworkDlg::CorrectionIndex() const { return m_correction->currentIndex(); }

// Reading goes field by field and stops at the first one that is refused. Members before it
// already hold the new values and those after it the old ones: with 200 time points typed and
// letters in the correction field, nTimePoints is 200, fCorrect is unchanged and the result is
// false. Callers must therefore start nothing on false.
bool CfMRISmallWorldNetworkDlg::UpdateData(bool saveAndValidate) {
    struct IntField {
        int id;
        int* member;
    };
    struct TextField {
        int id;
        QString* member;
    };
    // The order of the exchange.
    const IntField timePoints{IDC_TIME_POINTS, &nTimePoints};
    // Group four stands first, so when several sizes are bad its field is refused before the
    // others.
    const IntField groups[] = {{IDC_GROUP_FOUR, &nGroup4}, {IDC_GROUP_ONE, &nGroup1},
                                       {IDC_GROUP_TWO, &nGroup2},  {IDC_GROUP_THREE, &nGroup3}};
    const TextField lists[] = {{IDC_BRAIN_REGIONS, &strRegions}, {IDC_GROUP_CHOICE, &strGroupChoice}};
    const IntField views{IDC_3D_VIEWS, &n3DViews};
    const IntField subject{IDC_SUBJECT, &nSubject};
    const TextField spRegions{IDC_SP_REGIONS, &strSPRegions};

    if (!saveAndValidate) {
        m_fields[IDC_TIME_POINTS]->setText(QString::number(nTimePoints));
        // Six significant digits hide the float's rounding: 0.05 is shown as 0.05, not as
        // 0.0500000007.
        m_fields[IDC_CORRECT]->setText(QString::number(static_cast<double>(fCorrect), 'g', 6));
        for (const IntField& field : groups) m_fields[field.id]->setText(QString::number(*field.member));
        for (const TextField& field : lists) m_fields[field.id]->setText(*field.member);
        m_fields[IDC_3D_VIEWS]->setText(QString::number(n3DViews));
        m_fields[IDC_SUBJECT]->setText(QString::number(nSubject));
        m_fields[IDC_SP_REGIONS]->setText(strSPRegions);
        return true;
    }
    const auto stop = [this](int id, const QString& text) {
        if (pDoc != nullptr) RefuseBoxValue(*m_fields[id], pDoc->Prompts(), text);
        return false;
    };
    const auto readInt = [&](const IntField& field) {
        bool ok = false;
        const int value = m_fields[field.id]->text().trimmed().toInt(&ok);
        if (ok) *field.member = value;
        return ok;
    };
    if (!readInt(timePoints)) return stop(timePoints.id, kEnterInteger);
    bool ok = false;
    const float correct = m_fields[IDC_CORRECT]->text().trimmed().toFloat(&ok);
    if (!ok) return stop(IDC_CORRECT, kEnterNumber);
    fCorrect = correct;
    for (const IntField& field : groups)
        if (!readInt(field)) return stop(field.id, kEnterInteger);
    // Lists are taken as typed; the task analyses check their characters and region numbers
    // themselves.
    for (const TextField& field : lists) *field.member = m_fields[field.id]->text();
    if (!readInt(views)) return stop(views.id, kEnterInteger);
    if (!readInt(subject)) return stop(subject.id, kEnterInteger);
    strSPRegions = m_fields[spRegions.id]->text();
    return true;
}

// Collects a copy for the worker, which then has no need to read a control from the job.
// UpdateData(true) and the folder choice must come first, because the numbers and strFolder are
// read from the members, while the radio buttons and the correction list are read directly.
ModelJobSettings CfMRISmallWorldNetworkDlg::JobSettings() const {
    ModelJobSettings settings;
    settings.study = std::filesystem::path(strFolder.toStdString());
    settings.atlas = IsChecked(IDC_AAL) ? ModelAtlas::AAL : ModelAtlas::Brodmann;
    settings.kind = IsChecked(IDC_ASYNCHRONOUS) ? CausalKind::Asynchronous : CausalKind::Synchronous;
    settings.timePoints = nTimePoints;
    settings.correct = fCorrect;
    settings.correctionMethod = CorrectionIndex();
    return settings;
}

void CfMRISmallWorldNetworkDlg::OnObtainCausalConnectivity() { Launch(Job::CausalConnectivity); }

void CfMRISmallWorldNetworkDlg::OnObtainRegressCoefficient() { Launch(Job::RegressionCoefficient); }

// Built at first use, because it needs the document's prompts, jobs and progress window. pDoc is
// not tested here, so each caller has to do that first. Later calls return the same launcher,
// still bound to the document it was built with.
JobLauncher& CfMRISmallWorldNetworkDlg::Launcher() {
    if (m_launcher == nullptr) {
        CVelmoranDoc* doc = pDoc;
        m_launcher = new JobLauncher(JobWindow{doc->Prompts(), doc->Jobs(), doc->m_pProgressWin.get(), [doc] {
                                         if (doc->ActiveView()) doc->ActiveView()->ShowProgressWin();
                                     }},
                                     this);
        connect(m_launcher, &JobLauncher::Progress, this, [this](int position) { OnModelProgress(position); });
    }
    return *m_launcher;
}

// The checks that need no folder come first, so the user is asked for one only when a job could
// run. pThread and the buttons change only after a successful Start, so a refusal or a cancelled
// choice on the way leaves the dialog as idle as before.
void CfMRISmallWorldNetworkDlg::Launch(Job job) {
    // A field that is no number has been refused: nothing starts on values that were not typed.
    if (!UpdateData(true)) return;
    if (pDoc == nullptr) return;
    // One job at a time: it holds the processing library and the dialog keeps one job's state.
    if (pThread != nullptr || !pDoc->Jobs().IsIdle()) {
        pDoc->Prompts().ShowMessage(kAnotherJobIsRunning);
        return;
    }
    KVQ_fMRIProcessing* processing = pDoc->m_pfMRIProcessing.get();
    if (processing == nullptr) return;
    const QString folder = pDoc->Prompts().ChooseFolder(QString());
    if (folder.isEmpty()) return;  // cancelled: nothing starts
    strFolder = folder;  // kept whole: a path cut at 260 characters would name another folder
    const ModelJobSettings settings = JobSettings();
    // Held before the settings are checked against the series' headers.
    std::shared_ptr<FixedFolderHold> held = HoldChosenFolderForReading(settings.study, pDoc->Prompts());
    if (!held) return;
    if (const std::string problem = ModelJobSettingsProblem(settings, job == Job::CausalConnectivity);
        !problem.empty()) {
        pDoc->Prompts().RefuseSetting(QString::fromStdString(problem));
        return;
    }
    if (RefusedForMissingDataRoot(pDoc->Prompts())) return;  // the model files live under the data root

    // Made anew for each job, so an earlier text cannot return. The worker fills them and the
    // finish handler reads them; shared ownership keeps them alive for whichever comes last.
    m_failure = std::make_shared<std::string>();
    m_note = std::make_shared<std::string>();
    JobOptions options;
    options.what = job == Job::CausalConnectivity ? QStringLiteral("obtain the causal connectivity")
                                                  : QStringLiteral("obtain the regression coefficients");
    options.rangeLo = 1;
    options.rangeHi = 100;
    options.firstPosition = 1;
    options.caption = QStringLiteral("Procedure is running, please wait ....");
    // The launcher's timer drives the model's own countdown rule, which creeps the bar as well.
    options.countdown = true;
    ModelProgress* progress = m_progress.get();
    options.countdownRule = [progress]() -> std::optional<CountdownStep> {
        const std::optional<int> position = progress->Tick();
        if (!position) return std::nullopt;
        return CountdownStep{position, progress->Snapshot().strRemainTime};
    };
    // The settings are captured by value, so the closing messages name the atlas and kind the job
    // ran with, even if the buttons were changed meanwhile.
    options.finish = [this, job, settings, failure = m_failure, note = m_note](bool succeeded) {
        OnJobEnded(job, succeeded, *failure, *note, settings);
        return succeeded ? JobOutcome::Completed : JobOutcome::Failed;
    };
    // The folder hold moves into the job's function, so the chosen folder stays held while the
    // worker reads from it.
    const bool started = Launcher().Start(
        options, [job, settings, processing, progress, failure = m_failure, note = m_note,
                  held = std::move(held)](JobContext& context) {
            return job == Job::CausalConnectivity
                       ? CausalConnWorker(settings, *processing, *progress, context, *failure)
                       : RegressCoefWorker(settings, *processing, *progress, context, *failure, note.get());
        });
    if (!started) return;
    // The launcher's address serves as the busy mark. It has to be set before EnableButtons, which
    // greys the buttons when it finds it.
    pThread = m_launcher;
    nTimer = kCountdownTimer;
    EnableButtons();
}

namespace {

// A job's subjects reported to the progress, and each position with its remaining-time line
// reported to the window thread, where the launcher shows them.
ModelJobReports ReportsTo(ModelProgress& progress, JobContext& context) {
    // The returned callbacks refer to the progress and the context, so they must not outlive the
    // job they were made for.
    ModelJobReports reports;
    const auto report = [&progress, &context](int position) {
        context.ReportProgress(position);
        context.ReportRemainTimeLine(progress.Snapshot().strRemainTime.toStdString());
    };
    // Start and EndSubject run before report takes its snapshot, so the line sent belongs to the
    // position just reached. A subject's beginning sends no position, it only informs the
    // progress.
    reports.started = [&progress, report](int subjects) { report(progress.Start(subjects)); };
    reports.subjectBegins = [&progress](int subject) { progress.BeginSubject(subject); };
    reports.subjectDone = [&progress, report](int subject) { report(progress.EndSubject(subject)); };
    return reports;
}

}  // namespace

// Called without the dialog: what it uses arrives as arguments, so the job touches no control or
// member of the window itself.
bool CfMRISmallWorldNetworkDlg::CausalConnWorker(const ModelJobSettings& settings, KVQ_fMRIProcessing& processing,
                                                 ModelProgress& progress, JobContext& context, std::string& failure) {
    return RunCausalConnectivityJob(settings, processing, ReportsTo(progress, context), failure);
}

bool CfMRISmallWorldNetworkDlg::RegressCoefWorker(const ModelJobSettings& settings, KVQ_fMRIProcessing& processing,
                                                  ModelProgress& progress, JobContext& context, std::string& failure,
                                                  std::string* note) {
    return RunRegressionCoefficientJob(settings, processing, ReportsTo(progress, context), failure, note);
}

// Puts the dialog back to idle before anything else, so it can be used again even when there is no
// document to prompt through.
void CfMRISmallWorldNetworkDlg::OnJobEnded(Job job, bool succeeded, const std::string& failure,
                                          const std::string& note, const ModelJobSettings& settings) {
    StopCountdown();
    m_progress->Stop();
    bEstimate = 0;
    pThread = nullptr;
    EnableButtons();
    if (pDoc == nullptr) return;
    UserPrompts& prompts = pDoc->Prompts();
    if (succeeded) {
        if (job == Job::CausalConnectivity) {
            m_launcher->ShowCaption(CausalConnectivityCompletedCaption(settings.kind));
            prompts.ShowMessage(CausalConnectivityCompletedMessage(settings.kind), MessageSeverity::Information);
        } else {
            prompts.ShowMessage(RegressionCoefficientCompletedMessage(note), MessageSeverity::Information);
        }
    } else {
        // A job that threw has said why already; one that stopped on a subject says it here; a run
        // asked to stop says "Stopped." itself.
        const std::string why = failure.empty() ? std::string("the job failed") : failure;
        // Three endings reach this caption. A filled failure text goes into it and into a message
        // box as well; an empty one after a stop request gives "Stopped."; an empty one otherwise
        // falls back to "the job failed", with no box because the reason has been shown already.
        m_launcher->ShowCaption(failure.empty() && RunStopRequested() ? QStringLiteral("Stopped.")
                                                                      : ModelJobStoppedCaption(why));
        const std::filesystem::path file = job == Job::CausalConnectivity
                                               ? CausalConnectivityPath(settings.atlas, settings.kind)
                                               : RegressionMatrixPath(settings.atlas);
        if (!failure.empty()) prompts.ShowMessage(ModelJobStoppedMessage(file, failure), MessageSeverity::Error);
    }
}

int CfMRISmallWorldNetworkDlg::OnModelProgress(int /*percent: the launcher has shown it*/) {
    if (pDoc == nullptr) return 1;
    // One snapshot feeds all the members, so the subject, the percentage and the remaining time
    // belong to the same moment.
    const ModelProgress::State state = m_progress->Snapshot();
    nCurSubject = state.nCurSubject;
    nSubjects = state.nSubjects;
    nPercent = state.nPercent;
    fRemainSec = state.fRemainSec;
    fRate = state.fRate;
    bEstimate = state.bEstimate;
    strRemainTime = state.strRemainTime;
    UpdateData(false);
    return 0;
}

// Clears only the dialog's own mark; the timer itself is the launcher's, which is why
// CountdownRunning asks there.
void CfMRISmallWorldNetworkDlg::StopCountdown() { nTimer = kNoTimer; }

bool CfMRISmallWorldNetworkDlg::CountdownRunning() const { return m_launcher != nullptr && m_launcher->TimerRunning(); }

void CfMRISmallWorldNetworkDlg::SetButtonHandler(int controlId, std::function<void()> handler) {
    if (Button(controlId) == nullptr) return;
    m_analysisHandlers[controlId] = std::move(handler);
    EnableButtons();
}

// The job buttons depend on pThread alone; an analysis button also needs a handler that can be
// called. Run this after a change to either, or the buttons show an old state.
void CfMRISmallWorldNetworkDlg::EnableButtons() {
    const bool idle = pThread == nullptr;
    m_buttons[IDC_CAUSAL_CONNECTIVITY]->setEnabled(idle);
    m_buttons[IDC_REGRESS_COEFFICIENT]->setEnabled(idle);
    for (const int analysis : kAnalyses) {
        const auto handler = m_analysisHandlers.find(analysis);
        const bool handled = handler != m_analysisHandlers.end() && static_cast<bool>(handler->second);
        m_buttons[analysis]->setEnabled(idle && handled);
    }
}

void CfMRISmallWorldNetworkDlg::WaitForJob() {
    if (m_launcher != nullptr) m_launcher->Wait();
}

// ---- the analyses that read the model back ----------------------------------------------------------

template <typename Settings>
Settings CfMRISmallWorldNetworkDlg::ReadBackSettings() const {
    // Fills what the two kinds of settings share, by field name, so both types must keep these
    // names. The numbers and texts are those of the last UpdateData(true), the atlas and the
    // correction those of the controls as they stand.
    Settings settings;
    settings.atlas = IsChecked(IDC_AAL) ? ModelAtlas::AAL : ModelAtlas::Brodmann;
    settings.correct = fCorrect;
    settings.correctionMethod = CorrectionIndex();
    const int sizes[4] = {nGroup1, nGroup2, nGroup3, nGroup4};
    for (int g = 0; g < 4; ++g) settings.groupSizes[g] = sizes[g];
    settings.regions = strRegions.toStdString();
    settings.groupChoice = strGroupChoice.toStdString();
    return settings;
}

TaskAnalysisSettings CfMRISmallWorldNetworkDlg::TaskSettings(TaskAnalysis analysis) const {
    auto settings = ReadBackSettings<TaskAnalysisSettings>();
    settings.analysis = analysis;
    settings.mode = IsChecked(IDC_MULTIPLE_MODES) ? TaskMode::Multiple : TaskMode::Single;
    settings.subject = nSubject;
    return settings;
}

NodalDegreeSettings CfMRISmallWorldNetworkDlg::NodalDegreeSettingsOf() const {
    auto settings = ReadBackSettings<NodalDegreeSettings>();
    settings.asynchronous = IsChecked(IDC_ASYNCHRONOUS);
    settings.outputs = IsChecked(IDC_OUTPUT);
    settings.output = IsChecked(IDC_EXCEL) ? NodalDegreeOutput::Workbook : NodalDegreeOutput::View3D;
    settings.views = n3DViews;
    return settings;
}

void CfMRISmallWorldNetworkDlg::OnSingleSubject() { RunTaskAnalysis(TaskAnalysis::SingleSubject); }

void CfMRISmallWorldNetworkDlg::OnSingleGroup() { RunTaskAnalysis(TaskAnalysis::SingleGroup); }

void CfMRISmallWorldNetworkDlg::OnTwoGroups() { RunTaskAnalysis(TaskAnalysis::TwoGroups); }

void CfMRISmallWorldNetworkDlg::ShowAnalysisProgress(int position, const std::string& line) {
    // The analyses run on this thread; the launcher shows their steps as it shows a job's.
    if (pDoc == nullptr) return;
    const QString text = QString::fromStdString(line);
    // Position 10 marks the beginning of an analysis and sets up the work with its range of 1 to
    // 100. Other positions are sent as steps of work already begun, so 10 has to be reported
    // first.
    if (position == 10) {
        JobOptions options;
        options.rangeLo = 1;
        options.rangeHi = 100;
        options.firstPosition = position;
        Launcher().ShowWindowThreadWork(options, text);
    } else {
        Launcher().ShowWindowThreadWorkStep(position, text);
    }
}

// Reads the fields, runs the analysis to its end and shows one message at most. A refused setting
// goes to RefuseSetting; otherwise the severity follows from whether the activation file was
// written.
void CfMRISmallWorldNetworkDlg::RunTaskAnalysis(TaskAnalysis analysis) {
    if (!UpdateData(true)) return;
    if (pDoc == nullptr || pDoc->m_pfMRIProcessing == nullptr) return;
    const auto progress = [this](int position, const std::string& line) { ShowAnalysisProgress(position, line); };
    WindowThreadWorkScope ended(Launcher());
    const TaskAnalysisOutcome outcome =
        RunTaskActivationAnalysis(TaskSettings(analysis), *pDoc->m_pfMRIProcessing, progress);
    // Ended by hand so that the progress work is over before a message waits for the user.
    ended.End();
    if (outcome.message.empty()) return;  // the library has said why
    if (outcome.refused) {
        pDoc->Prompts().RefuseSetting(QString::fromStdString(outcome.message));
        return;
    }
    pDoc->Prompts().ShowMessage(QString::fromStdString(outcome.message),
                                outcome.written ? MessageSeverity::Information : MessageSeverity::Error);
}

// Reads the template and the chosen atlas, keeps a full copy of each and gives the read images
// back at once. It stops at the first failure, so the template copy may already be new while the
// atlas copy is still the old one or null; the caller must not draw after false. pDoc must be set.
bool CfMRISmallWorldNetworkDlg::RefreshRenderCopies(ModelAtlas atlas) {
    KVQ_NIFTI_IO& io = *pDoc->m_pNiftiIO;
    const struct {
        const char* path;
        nifti_image** copy;
    } kImages[] = {
        {R"(D:\ZQV\RenderTemplate\ch2bet2multi181217181Mask.nii)", &pTemplateCopy},
        {atlas == ModelAtlas::Brodmann ? R"(D:\ZQV\RenderTemplate\BAMNI2mut181217181Mask.nii)"
                                       : R"(D:\ZQV\RenderTemplate\AALMNI2multi181217181Mask.nii)",
         &pMaskCopy},
    };
    for (const auto& image : kImages) {
        const std::filesystem::path path = DataRootPath(image.path);
        nifti_image* read = io.nifti_image_read(path.string(), 1);
        if (read == nullptr) {
            pDoc->Prompts().ShowMessage(QStringLiteral("%1 could not be read: %2")
                                            .arg(QString::fromStdString(path.string()),
                                                 QString::fromStdString(io.LastReadFailure())));
            return false;
        }
        // The old copy goes only once the new image has been read, and the pointer is null before
        // the copying starts, so no freed image can be reached through it.
        FreeNiftiImage(*image.copy);
        *image.copy = nullptr;
        const bool copied = FullCopyInto(*image.copy, read) != nullptr;
        io.ReleaseImage(read);  // the copy is what the renderings keep
        if (!copied) {
            pDoc->Prompts().ShowMessage(
                QStringLiteral("Not enough memory to copy %1.").arg(QString::fromStdString(path.string())));
            return false;
        }
    }
    return true;
}

// One run ends in one of two ways. Without a rendering, the outcome's message closes it here. With
// one, the figures go on to the view, after the template and atlas copies have been refreshed for
// the same atlas.
void CfMRISmallWorldNetworkDlg::OnNodalDegree() {
    if (!UpdateData(true)) return;
    if (pDoc == nullptr || pDoc->m_pfMRIProcessing == nullptr || pDoc->m_pExcel == nullptr) return;
    const NodalDegreeSettings settings = NodalDegreeSettingsOf();
    WindowThreadWorkScope ended(Launcher());
    const NodalDegreeOutcome outcome = RunNodalDegreeAnalysis(
        settings, *pDoc->m_pfMRIProcessing, *pDoc->m_pExcel,
        [this](int position, const std::string& line) { ShowAnalysisProgress(position, line); });
    if (!outcome.rendering) {
        ended.End();
        if (outcome.refused)
            pDoc->Prompts().RefuseSetting(QString::fromStdString(outcome.message));
        else if (!outcome.message.empty())
            pDoc->Prompts().ShowMessage(QString::fromStdString(outcome.message),
                                        outcome.done ? MessageSeverity::Information : MessageSeverity::Error);
        return;
    }
    if (!RefreshRenderCopies(settings.atlas)) return;
    if (pView == nullptr) {
        pDoc->Prompts().ShowMessage(QStringLiteral("There is no view to show the nodal degree in."));
        return;
    }
    const NodalDegreeRendering& r = *outcome.rendering;
    const std::string opacity = DataRootPath(R"(D:\ZQV\RenderTemplate\GWCMask.dat)").string();
    // The picture's work grows with the degrees: it is drawn as a job, its last line shown when it
    // has been presented.
    RenderingRun run;
    run.launcher = &Launcher();
    run.options.what = QStringLiteral("draw the 3D view");
    run.options.rangeLo = 1;
    run.options.rangeHi = 100;
    // It goes on from where the analysis left the window: its position and its running line.
    run.options.firstPosition = 10;
    run.options.remainLine = QString::fromUtf8(kNodalDegreeRunningLine);
    // Called for the drawing, not for the analysis. Position 100 is not 10, so the completion line
    // is shown as a step of the work already begun.
    run.done = [this](bool accepted) {
        if (accepted) ShowAnalysisProgress(100, kNodalDegreeCompletedLine);
    };
    // Both calls take the same arguments; the flag carried by the result picks the drawing, so the
    // radio buttons are not asked again.
    if (r.inputs)
        pView->ShowInputBAEConRCasting3D(r.region, r.sign, r.regions, opacity, pTemplateCopy, pMaskCopy, r.table,
                                         r.views, run);
    else
        pView->ShowBAEConnRayCasting3D(r.region, r.sign, r.regions, opacity, pTemplateCopy, pMaskCopy, r.table,
                                       r.views, run);
}
