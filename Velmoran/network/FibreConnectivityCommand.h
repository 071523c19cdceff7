#pragma once
// The "BA Connection" button of the network dialog: asks for a study folder and runs the fibre
// connectivity builder (FibreConnectivityBuilder.h) on a worker thread of the dialog, holding the
// document's DTI object for the run (and its processing object in mode 2, which lists each area's
// voxels with it), counted by the document's JobTracker (a press while a job runs is refused). The progress window runs 1..100 with the dialog's caption;
// positions reach the dialog's OnNetworkJobProgress, estimates its minute countdown
// (kFibreTimer), and the job's end stops that countdown and clears pFibreThread.

#include <QObject>

class CSmallWorldNetworkDlg;
class JobLauncher;

class FibreConnectivityCommand : public QObject {
    Q_OBJECT
public:
    // Becomes the handler of the dialog's "BA Connection" button; a child of the dialog.
    static FibreConnectivityCommand* InstallOn(CSmallWorldNetworkDlg& dialog);
    ~FibreConnectivityCommand() override;  // waits for a running job

    void OnBAConnection();

private:
    explicit FibreConnectivityCommand(CSmallWorldNetworkDlg& dialog);

    CSmallWorldNetworkDlg& m_dialog;
    JobLauncher* m_launcher = nullptr;  // made on first use, a child of this object
};
