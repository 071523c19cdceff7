#pragma once
// CfMRISmallWorldNetworkDlg: the modeless Olvessa dialog, the researcher's window onto the brain-
// network model (menu "ZQV", "Construction and Analysis"). It holds the settings of every model
// step and starts the two jobs that build the model's files for a folder of subjects (ModelJobs.h)
// on a worker thread through the program's job launcher, which shows the job's reports in the
// progress window and drives its countdown every second by the model's own rule (ModelProgress.h).
// Its controls sit where the dialog template places them, in dialog units of the template's font
// (DialogTemplate.h).
//
// While a job runs, the launches and the analyses are disabled and a second launch is refused
// ("Another job is running; ..."): the job holds the processing library. Each progress report
// writes the members back into the fields, so a field edited meanwhile shows the member again.
// The analysis buttons are enabled once their handlers are set (SetButtonHandler); "Multiple
// groups(ANOVA)" has none.

#include "model/ModelJobs.h"
#include "model/ModelProgress.h"
#include "model/NodalDegreeAnalysis.h"
#include "model/TaskActivationAnalyses.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class CVelmoranDoc;
class CVelmoranView;
class JobContext;
class JobLauncher;
class KVQ_fMRIProcessing;
class QAbstractButton;
class QComboBox;
class QLineEdit;
struct nifti_image;

class CfMRISmallWorldNetworkDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids of the dialog template.
    enum ControlId : int {
        IDC_TIME_POINTS = 1245,
        IDC_BA = 1249,
        IDC_AAL = 1250,
        IDC_SYNCHRONOUS = 1251,
        IDC_ASYNCHRONOUS = 1252,
        IDC_INPUT = 1253,
        IDC_OUTPUT = 1254,
        IDC_CAUSAL_CONNECTIVITY = 1255,
        IDC_REGRESS_COEFFICIENT = 1256,
        IDC_SINGLE_SUBJECT = 1257,
        IDC_CORRECT = 1258,
        IDC_SINGLE_GROUP = 1259,
        IDC_MULTIPLE_GROUPS = 1260,
        IDC_TWO_GROUPS = 1261,
        IDC_CORRECTION = 1262,
        IDC_GROUP_ONE = 1263,
        IDC_GROUP_TWO = 1264,
        IDC_GROUP_THREE = 1265,
        IDC_GROUP_FOUR = 1266,
        IDC_SINGLE_MODE = 1267,
        IDC_MULTIPLE_MODES = 1268,
        IDC_GROUP_CHOICE = 1269,
        IDC_3D = 1270,
        IDC_ACTIVATION = 1271,
        IDC_3D_VIEWS = 1272,
        IDC_BRAIN_REGIONS = 1273,
        IDC_EXCEL = 1274,
        IDC_NODAL_DEGREE = 1275,
        IDC_SUBJECT = 1276,
        IDC_SHORTEST_PATH = 1287,
        IDC_SP_REGIONS = 1288,
    };
    // The correction box's name ("--set Correction=FDR corrected").
    static inline const QString kCorrectionName = QStringLiteral("Correction");
    static constexpr int kNoTimer = -10;
    static constexpr int kCountdownTimer = 1;  // one second

    explicit CfMRISmallWorldNetworkDlg(QWidget* parent = nullptr);
    ~CfMRISmallWorldNetworkDlg() override;  // waits for a running job, releases the kept copies

    // Members, under the template's names.
    JobLauncher* pThread = nullptr;  // the running job's launcher; null when none runs
    CVelmoranDoc* pDoc = nullptr;
    int nCurSubject = 0;  // 1-based subject of the running job
    int nSubjects = 0;
    int nPercent = 0;     // the job's last reported position
    int nFound = 0;
    int nTimer = kNoTimer;
    QString strFolder;      // the folder of subject folders chosen at the launch
    QString strRemainTime;  // the last remaining-time line
    float fRemainSec = 0.0f;
    float fRate = 0.0f;
    int bEstimate = 0;
    nifti_image* pMaskCopy = nullptr;      // the analyses' kept atlas copy
    nifti_image* pTemplateCopy = nullptr;  // the analyses' kept template copy
    int nTimePoints = 230;
    float fCorrect = 0.05f;
    int nGroup4 = 0;
    int nGroup1 = 12;
    int nGroup2 = 12;
    int nGroup3 = 0;
    QString strRegions = QStringLiteral("1");
    QString strGroupChoice = QStringLiteral("1");
    int n3DViews = 1;
    int nSubject = 0;
    QString strSPRegions = QStringLiteral("1");

    // Data exchange: true reads the fields into the members (a field that is no number shows
    // "Please enter an integer." / "Please enter a number." and stops the exchange there, the
    // members read so far keeping their new values); false writes the members into the fields
    // (the alpha with 6 significant digits). False when stopped.
    bool UpdateData(bool saveAndValidate = true);
    // The correction method: 0 Bonferroni, 1 FDR, 2 none.
    int CorrectionIndex() const;
    // The settings the checked radio buttons and the members give a job.
    ModelJobSettings JobSettings() const;

    // Button 1255 and 1256: read the fields, ask for the folder of subject folders, then start the
    // job. A cancelled chooser starts nothing.
    void OnObtainCausalConnectivity();
    void OnObtainRegressCoefficient();
    // The two jobs' workers, run on the job's thread with the settings copied at the launch: they
    // report each subject to `progress` and its position through `context`, and never touch a
    // widget. True when the model file was written; otherwise `failure` says why.
    static bool CausalConnWorker(const ModelJobSettings& settings, KVQ_fMRIProcessing& processing,
                                 ModelProgress& progress, JobContext& context, std::string& failure);
    // The regression's `note` (may be null) gets what its closing message adds (ModelJobs.h).
    static bool RegressCoefWorker(const ModelJobSettings& settings, KVQ_fMRIProcessing& processing,
                                  ModelProgress& progress, JobContext& context, std::string& failure,
                                  std::string* note = nullptr);
    // A position of the running job (or of the countdown), after the launcher has shown it and its
    // remaining-time line in the progress window: the job's state into the members, then the
    // members into the fields. Returns 1 without a document (nothing done), else 0.
    int OnModelProgress(int percent);
    // Whether the launcher's one-second countdown runs (nTimer is kCountdownTimer meanwhile).
    bool CountdownRunning() const;

    // The handler of an analysis button (the analyses come with their own commands); the button is
    // enabled once it has one, and while no job runs.
    void SetButtonHandler(int controlId, std::function<void()> handler);
    QAbstractButton* Button(int controlId) const;
    QLineEdit* EditField(int controlId) const;
    QComboBox* CorrectionBox() const { return m_correction; }
    bool IsChecked(int controlId) const;
    void CheckRadioButton(int firstId, int lastId, int checkId);

    // The analyses that read the model back, on the window thread (buttons 1257, 1259, 1261: an
    // activation file and its message; button 1275: region R's significant connections in the
    // view, or a workbook). Each reads the fields first; what it refuses it says, nothing written.
    void OnSingleSubject();
    void OnSingleGroup();
    void OnTwoGroups();
    void OnNodalDegree();
    // The settings the checked radio buttons and the members give an analysis.
    TaskAnalysisSettings TaskSettings(TaskAnalysis analysis) const;
    NodalDegreeSettings NodalDegreeSettingsOf() const;
    // Where "Nodal degree" renders; set by the model's commands while the main window lives.
    CVelmoranView* pView = nullptr;

    // Blocks until a running job's thread has ended (its reports are delivered later).
    void WaitForJob();

private:
    enum class Job { CausalConnectivity, RegressionCoefficient };
    void BuildTemplate();
    JobLauncher& Launcher();  // made on first use
    void Launch(Job job);
    void OnJobEnded(Job job, bool succeeded, const std::string& failure, const std::string& note,
                    const ModelJobSettings& settings);
    void StopCountdown();
    void EnableButtons();
    void OnInitDialog();
    void RunTaskAnalysis(TaskAnalysis analysis);
    // The atlas, correction, group sizes and typed choices that every analysis reading the model back takes.
    template <typename Settings>
    Settings ReadBackSettings() const;
    void ShowAnalysisProgress(int position, const std::string& line);
    // Reads the render template and the atlas's label image into the kept copies, releasing the
    // previous ones; false after a message when one cannot be read.
    bool RefreshRenderCopies(ModelAtlas atlas);

    std::map<int, QAbstractButton*> m_buttons;
    std::map<int, QLineEdit*> m_fields;
    std::map<int, std::function<void()>> m_analysisHandlers;
    // The analyses whose handlers other commands set (greyed until then).
    static constexpr int kAnalyses[] = {IDC_SINGLE_SUBJECT, IDC_SINGLE_GROUP, IDC_TWO_GROUPS,
                                        IDC_NODAL_DEGREE,   IDC_ACTIVATION,   IDC_SHORTEST_PATH};
    QComboBox* m_correction = nullptr;
    JobLauncher* m_launcher = nullptr;  // made on first use, a child of the dialog
    std::unique_ptr<ModelProgress> m_progress;
    std::shared_ptr<std::string> m_failure;  // written by the job before it ends
    std::shared_ptr<std::string> m_note;     // the regression's closing note, written likewise
};
