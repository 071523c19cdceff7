#pragma once
// CSmallWorldNetworkDlg: the modeless "Small world network dialog" of the structural-network
// commands. Its controls sit where the dialog template places them (dialog units of its own font,
// Times New Roman 20 pt). The eleven graph-measure buttons each run one measure over the template
// connectivity file of the DTI mode (NetworkMeasureRun.h) as a job on a worker thread with the
// progress window, holding the document's DTI object for the run; the fibre-connectivity builder,
// the voxel measures and the DICOM and text tools are other commands' buttons, enabled once their
// handlers are set (SetButtonHandler).
//
// The two countdowns are separate: timer 1 counts minutes for "BA Connection", timer 2 seconds for
// "Centrality(Voxel)", each with its own remaining time (their lines come from platform/Countdown.h), so one job's end or estimate never stops
// or skews the other's; closing the dialog stops whichever runs.

#include "core/StudyFolders.h"
#include "core/NetworkMeasureRun.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class CVelmoranDoc;
class JobLauncher;
class QAbstractButton;
class QLineEdit;
class QTimer;

class CSmallWorldNetworkDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids of the dialog template.
    enum ControlId : int {
        IDC_GLOBAL_EFFICIENCY = 1046,
        IDC_LOCAL_EFFICIENCY = 1047,
        IDC_SHORTEST_PATH_LENGTH = 1048,
        IDC_SMALL_WORLD = 1049,
        IDC_SPARSITY = 1050,
        IDC_NODAL_SPL = 1051,
        IDC_N_GLOBAL_EFFICIENCY = 1052,
        IDC_N_LOCAL_EFFICIENCY = 1056,
        IDC_CENTRALITY = 1057,
        IDC_BA_CONNECTION = 1062,
        IDC_NETWORK_DEGREE = 1064,
        IDC_NETWORK_CLUSTER = 1066,
        IDC_NODAL_DEGREE = 1067,
        IDC_DTI_MODE = 1072,
        IDC_CENTRALITY_VOXEL = 1081,
        IDC_NODAL_DEGREE_VOXEL = 1082,
        IDC_VECTXT_TO_EXCEL = 1163,
        IDC_ROW = 1164,
        IDC_COL = 1165,
        IDC_FILTER_TRANSF_DCM = 1166,
        IDC_FSIZE = 1167,
        IDC_SAMPLE_DCM = 1168,
        IDC_SAMPLE = 1169,
        IDC_MIRROR_DCM = 1194,
    };
    static constexpr int kNoTimer = -10;
    static constexpr int kFibreTimer = 1;  // minutes, 60,000 ms
    static constexpr int kVoxelTimer = 2;  // seconds, 1,000 ms

    explicit CSmallWorldNetworkDlg(QWidget* parent = nullptr);
    ~CSmallWorldNetworkDlg() override;

    // Members in the template's terms.
    JobLauncher* pFibreThread = nullptr;  // "BA Connection"'s worker while it runs
    QString strVoxelFolder;
    QString strRemainTime;              // the last remaining-time line
    float fRemainTime = 0.0f;           // minutes left of "BA Connection"
    int nTimerID = kNoTimer;            // the countdown started last; kNoTimer when none runs
    int nRemainTimeFlag = 0;            // 1 while fRemainTime holds an estimate
    JobLauncher* pVoxelThread = nullptr;  // "Centrality(Voxel)"'s worker while it runs
    CVelmoranDoc* pDoc = nullptr;
    float fSparsity = 0.1f;
    std::vector<FILEINFOPAR> pstFileList;      // filled by the fibre builder's listing
    std::vector<FOLDERINFOPAR> pstFolderList;  // filled by the fibre builder's listing
    QString strFibreFolder;
    int nFileCount = 0;
    int nDTIMode = 0;
    int nRow = 34;
    int nCol = 3;
    int nFSize = 1;
    int nSample = 2;
    // "Centrality(Voxel)"'s own remaining time, in seconds, and its estimate flag.
    float fVoxelRemainTime = 0.0f;
    int nVoxelRemainTimeFlag = 0;

    // Data exchange: true reads the edit fields into the members (a field that is no number shows
    // "Please enter a number." / "Please enter an integer." and stops the exchange there, the
    // members read so far keeping their new values); false writes the members into the fields
    // (the sparsity with 6 significant digits, the integers with "%d"). False when stopped.
    bool UpdateData(bool saveAndValidate = true);

    // A job's progress: the progress window's bar to `position`, then the fields from the members.
    // Returns 1 without a document (nothing done), else 0. (A measure run's positions reach the bar
    // through its job launcher, which then has the fields refreshed.)
    int OnNetworkJobProgress(int position);
    // One tick of a countdown timer (kFibreTimer or kVoxelTimer): lowers its remaining time and
    // sets strRemainTime while its estimate flag is 1; for every id the progress window's
    // remaining-time line then shows strRemainTime.
    void OnTimer(int timerId);
    // Starts one countdown (kFibreTimer: remaining minutes; kVoxelTimer: remaining seconds) and
    // stops it again. The two never share a timer or a remaining time.
    void StartCountdown(int timerId, float remaining);
    void StopCountdown(int timerId);
    bool CountdownRunning(int timerId) const;
    // Closes the dialog: both countdowns stop, nTimerID becomes kNoTimer and the dialog hides (it
    // is kept, and a running job goes on writing and reporting).
    void OnClose();

    // The eleven graph measures: each reads the fields, then runs its measure as a job.
    void OnGlobalEfficiency();
    void OnNodalSPL();
    void OnNGlobalEfficiency();
    void OnNLocalEfficiency();
    void OnCentrality();
    void OnShortestPathLength();
    void OnLocalEfficiency();
    void OnSmallWorld();
    void OnNetworkDegree();
    void OnNetworkCluster();
    void OnNodalDegree();

    // The handler of a button that another command family owns (fibre builder, voxel measures,
    // DICOM and text tools); the button is enabled once it has one. Until then it is disabled and
    // its tooltip names the command it waits for.
    void SetButtonHandler(int controlId, std::function<void()> handler);
    QAbstractButton* Button(int controlId) const;
    QLineEdit* EditField(int controlId) const;

    // Escape and the close box end here: the countdowns stop, the dialog hides.
    void reject() override;

private:
    void BuildTemplate();
    void RunMeasure(NetworkMeasure measure);

    std::map<int, QAbstractButton*> m_buttons;
    std::map<int, QLineEdit*> m_fields;
    std::map<int, std::function<void()>> m_otherHandlers;
    QTimer* m_fibreTimer = nullptr;
    QTimer* m_voxelTimer = nullptr;
    JobLauncher* m_measureJob = nullptr;  // the graph measures' launcher (a child of the dialog), made on first use
};
