#pragma once
// JobTracker: counts the document's running jobs. A command is refused while a job runs, and the
// command runner waits until the count is back at 0 before it picks the next command and before it
// ends the program.
//
// A job is counted from JobStarted (called on the user-interface thread before its thread starts,
// so the command that started it returns with the job already counted) to JobEnded (called from
// any thread as the job's last act). The end is applied on the tracker's thread after everything
// the job posted there before it, so whoever waits for idle has seen the job's last progress and
// messages.

#include <QObject>

#include <atomic>

enum class JobOutcome : int {
    Completed,        // every subject done
    SkippedSubjects,  // finished, but some subjects were skipped or not done in full
    Failed,           // the job stopped with a failure
};

class JobTracker : public QObject {
    Q_OBJECT
public:
    void JobStarted();
    void JobEnded(JobOutcome outcome);

    int RunningJobs() const { return m_running.load(); }
    bool IsIdle() const { return RunningJobs() == 0; }
    // Jobs that ended failed or with skipped subjects.
    int UnsuccessfulJobs() const { return m_unsuccessful; }

signals:
    // The last running job has ended.
    void BecameIdle();

private:
    void ApplyEnd(JobOutcome outcome);

    std::atomic<int> m_running{0};
    int m_unsuccessful = 0;  // touched on the tracker's thread only
};
