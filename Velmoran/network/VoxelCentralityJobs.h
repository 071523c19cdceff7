#pragma once
// The two voxel-centrality jobs: each voxel's betweenness centrality in the functional and the
// structural network of a Brodmann area (network/VoxelMeasures.h), averaged over the records of
// the chosen folder by voxel index, one nodal-property row per area in a workbook of the folder.
//
//   * The view's command 32846 (no menu item): area 77, positive functional values (sign 1),
//     records 1..20 in two procedures of ten (fewer when the file holds fewer). Both procedures run
//     one after the other on one worker thread, each holding VoxelCentralityLock over its records
//     and reading each record at its own offset; each end lowers VoxelCentralityCounter (5 -> 4
//     -> 3) and posts OnJobDone, which writes the row on the window thread once the counter reads 3.
//     One worker rather than two: the procedures never overlapped, and a second thread only held
//     another pair of read buffers while it waited for the lock.
//   * The network dialog's button "Centrality(Voxel)": areas 79..84, negative functional values
//     (sign 2), every record, read straight through, on one worker of the dialog; the row of each
//     area is written as the area ends, the five step timings of each record go to the dialog's
//     caption and the remaining time to its seconds countdown (timer 2).
// Both check all their areas' files before the first result, so a missing or short file stops the
// job with its message and the path, and nothing is written.

#include "network/VoxelMeasures.h"
#include "platform/JobLauncher.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

class CSmallWorldNetworkDlg;
class FixedFolderHold;
class CVelmoranDoc;
class KVQ_Excel;

// Serialises the view job's two procedures; counts them down from 5 at a launch.
extern std::mutex VoxelCentralityLock;
extern std::atomic<int> VoxelCentralityCounter;

// The dialog's caption after a step: "BA" + area + "Patient" + record + label + seconds ("%f"),
// e.g. "BA79Patient1Procesure one lasting time:0.250000".
QString CentralityStepCaption(int area, int record, int step, double seconds);

class VoxelCentralityViewJob : public QObject {
    Q_OBJECT
public:
    static constexpr int kArea = 77;
    static constexpr int kRecordsPerProcedure = 10;

    VoxelCentralityViewJob(CVelmoranDoc& doc, QObject* parent = nullptr);
    ~VoxelCentralityViewJob() override;  // waits for a running worker

    // Command 32846: asks for the folder (Cancel: nothing happens), checks area 77's files and
    // starts the procedures. Refused while the job runs.
    void OnCentralityVoxel();
    bool LaunchOn(const std::filesystem::path& folder);
    // A procedure has ended: writes the row, closes the job and shows "Centrality(Voxel) output
    // finish" when the counter reads 3 and the job has not written yet; any other time nothing.
    void OnJobDone();

    bool Running() const;
    // Blocks until the worker has ended (what it posted is delivered later by the event loop).
    void Wait();
    int MaxPixelNum() const { return m_accumulator.Largest(); }

private:
    enum class State { Idle, Running };
    // Records [first, last] (from 1) under the lock; false after a failure it has told.
    bool Procedure(int number, int first, int last, JobContext& context);

    CVelmoranDoc& m_doc;
    std::unique_ptr<JobLauncher> m_launcher;
    std::filesystem::path m_folder;
    // The chosen folder held for reading from before its files are checked until the workbook is
    // written there (platform/ChosenFolderReadHold.h).
    std::shared_ptr<FixedFolderHold> m_readHold;
    AreaVoxelCounts m_counts;
    VoxelAccumulator m_accumulator;  // keeps its largest voxel count from one launch to the next
    State m_state = State::Idle;
    std::atomic<bool> m_failed{false};
};

class CentralityVoxelDialogJob : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstArea = 79;
    static constexpr int kLastArea = 84;

    CentralityVoxelDialogJob(CVelmoranDoc& doc, CSmallWorldNetworkDlg& dialog, QObject* parent = nullptr);
    ~CentralityVoxelDialogJob() override;  // waits for a running worker

    // The button's handler: asks for the folder into the dialog's strVoxelFolder (Cancel: nothing
    // happens) and starts the worker.
    void OnCentralityVoxel();
    bool LaunchOn(const std::filesystem::path& folder);
    bool Running() const;

private:
    // The worker: false after a failure it has told.
    bool Work(const std::filesystem::path& folder, JobContext& context);

    CVelmoranDoc& m_doc;
    QPointer<CSmallWorldNetworkDlg> m_dialog;
    std::unique_ptr<JobLauncher> m_launcher;
    std::string m_closingNote;  // written by the worker before it ends
};
