#pragma once
// The one way the program runs a long job and shows its progress.
//
// JobThread runs one job function on its own thread. The job owns the library objects it uses for
// the whole run (it captures them), so no other thread touches their buffers meanwhile. What the job
// reports (position, caption, remaining time, messages) reaches the window thread as queued
// signals: the job never waits for the window thread, and the window thread may wait for the job
// (Wait) without a deadlock. An exception that leaves the job (memory running out included) ends it
// with a failed result and one message, and the program keeps running; a run asked to stop
// (RunStopped) ends it failed without a message.
//
// JobLauncher is what commands, batches and dialogs start their jobs with: it counts the job with
// the JobTracker, sets up the progress window (the job's own two lines, range, first position),
// shows there what the job reports through its JobContext, keeps the one-second countdown of the
// remaining time (Countdown.h) and, when the job has ended, closes the progress window and lets its
// owner close the job (final message or closing line, outcome) before the tracker counts it ended.
// No job's window outlives it saying it runs: the window stands after the job only with the closing
// line of a job that succeeded. A job body sees only its JobContext, never a widget.
//
//     JobLauncher launcher(JobWindow{prompts, jobs, progressWindow, showProgressWindow});
//     JobOptions options;
//     options.what = "halve the DICOM files";      // "Not enough memory to halve the DICOM files."
//     options.rangeHi = files.size();
//     launcher.Start(options, [files](JobContext& context) {
//         for (...) { context.ReportCaption(name); ...; context.ReportProgress(i + 1); }
//         return true;
//     });
//
// A job whose countdown follows a rule of its own (the model jobs creep their bar towards 100 as
// the estimate runs out) reports its lines with ReportRemainTimeLine and gives the launcher the
// rule (JobOptions::countdownRule); the launcher's timer still drives it.

#include "platform/Countdown.h"
#include "platform/JobTracker.h"
#include "platform/LentThreads.h"
#include "velmoran_common/message_sink.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

class CProgressWin;
class JobThread;
class UserPrompts;

// What a running job may do: report its position, its caption (the step line) and the seconds it
// still needs, and show messages. Safe to call from the job's thread (and from the loop helper's
// threads inside it); nothing here blocks.
class JobContext : public MessageSink {
public:
    explicit JobContext(JobThread& job) : m_job(job) {}
    void ReportProgress(int position);
    void ReportCaption(const std::string& caption);
    void ReportRemainingSeconds(double seconds);
    // A remaining-time line the job made itself (a job with a countdown rule of its own).
    void ReportRemainTimeLine(const std::string& line);
    void ShowMessage(const std::string& text, const std::string& caption, MessageSeverity severity) override;
    // Runs `task` beside the job on a thread the job thread lends (LentThreads.h): a job that works
    // in stages never makes a thread of its own. Call from the job's thread; wait for the task
    // before the job returns.
    LentTask RunBeside(std::function<void()> task);

private:
    JobThread& m_job;
};

class JobThread : public QObject {
    Q_OBJECT
public:
    // The job: returns true when it succeeded.
    using Job = std::function<bool(JobContext&)>;

    explicit JobThread(QObject* parent = nullptr);
    ~JobThread() override;  // waits for a running job

    // Starts the job on a new thread. False (and nothing started) while another job runs. `what`
    // names the job in a failure message, as in "Not enough memory to <what>.".
    bool Start(const QString& what, Job job);
    // Blocks until the running job (if any) has ended. Signals it posted are delivered later by the
    // event loop of the thread this object lives in.
    void Wait();
    bool Running() const { return m_running.load(); }

signals:
    void Progress(int position);
    void Caption(const QString& caption);
    void RemainingSeconds(double seconds);
    void RemainTimeLine(const QString& line);
    void Message(const QString& text, const QString& caption, MessageSeverity severity);
    // The job's result; posted after its last report and message.
    void Finished(bool succeeded);

private:
    friend class JobContext;
    void Run(const QString& what, Job job);

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    LentThreads m_lent;  // lent to the job for its stages; kept for the next job
};

// Where a launcher's jobs report: the prompts show their messages, the tracker counts them, the
// progress window (may be null) shows their progress after showProgressWindow (may be empty) has
// made it visible.
struct JobWindow {
    UserPrompts& prompts;
    JobTracker& jobs;
    CProgressWin* progress = nullptr;
    std::function<void()> showProgressWindow;
};

// What one tick of a countdown rule shows: the bar's position (none leaves it) and the line.
struct CountdownStep {
    std::optional<int> position;
    QString line;
};

// How one job is shown.
struct JobOptions {
    QString what;                    // names the job in a failure message
    bool useProgressWindow = true;   // false: the progress window is left alone
    int rangeLo = 0, rangeHi = 100;  // the bar's range; its position starts at rangeLo
    std::optional<int> firstPosition;  // set after the range, when given
    QString caption;                 // the step line while the job runs (empty: none)
    QString remainLine;              // the remaining-time line at the start (empty: none)
    bool countdown = false;          // the remaining-time line counts down every second
    // With countdown: each second's tick shows what this rule gives instead of lowering the
    // estimate by a second; nothing given leaves the bar and the line as they are.
    std::function<std::optional<CountdownStep>()> countdownRule;
    bool counted = true;             // counted by the JobTracker (commands are refused meanwhile)
    // Runs on the window thread when the job has ended, before the tracker counts it ended (the
    // closing message goes here). Returns the outcome; without it a job that succeeded is Completed.
    // The progress window closes as the job ends, before this runs. A job that succeeded may show
    // its closing line in the window from here (JobLauncher::ShowCaption, or the last step of its
    // work): the window then stands with that line alone, unless the outcome is Failed.
    std::function<JobOutcome(bool succeeded)> finish;
};

class JobLauncher : public QObject {
    Q_OBJECT
public:
    explicit JobLauncher(JobWindow window, QObject* parent = nullptr);
    ~JobLauncher() override;  // waits for a running job

    // Starts the job. While a job of this launcher runs, nothing starts and the person is told
    // "Another job is running; ..."; the result is then false. When no thread can be made for the
    // job, the person is told why and the result is false. Started while window-thread work is shown
    // and not at its last step, the job carries that work on in the window as it stands.
    bool Start(const JobOptions& options, JobThread::Job job);
    // From the start until the job's end has been handled on the window thread.
    bool Running() const { return m_active || m_thread.Running(); }
    // Blocks until the job's thread has ended (what it posted is delivered later by the event loop).
    void Wait() { m_thread.Wait(); }

    // The step line from the window thread. Given while the job's finish runs, it is the job's
    // closing line: the window shows it (when the job succeeded and its window was up), and its
    // remaining-time line is cleared.
    void ShowCaption(const QString& caption);

    // Work the window thread does itself (a rendering the view must draw there), shown as a job's
    // start is: the window made visible with the options' range, first position and caption, and
    // `line` as its remaining-time line. No thread starts and nothing is counted; while a job of
    // this launcher runs, nothing is shown.
    void ShowWindowThreadWork(const JobOptions& options, const QString& line);
    // A later step of that work, its end included: the bar at `position` and `line` (also how a
    // job's finish shows its closing line, its step line then cleared; nothing while the job's
    // thread runs). A step at the top of the range completes the work.
    void ShowWindowThreadWorkStep(int position, const QString& line);
    // The end of that work, however it ended: work that was refused or failed before its last step
    // closes the progress window at once, so no "is running" line stays behind.
    void EndWindowThreadWork();

    // One tick of the countdown timer (the timer calls it every second).
    void OnTimer();
    bool TimerRunning() const { return m_timer.isActive(); }
    QString RemainTimeLine() const { return m_remainLine; }  // the last line shown

signals:
    // A position the job reported (or its countdown rule gave), after the progress window has
    // taken it.
    void Progress(int position);
    // The job has ended and its owner has closed it; succeeded is false after a failure.
    void Finished(bool succeeded);

private:
    bool ShowsProgress() const { return m_window.progress != nullptr && m_options.useProgressWindow; }
    // The job's window: shown, its own two lines, its range and first position.
    void SetUpWindow(const JobOptions& options, const QString& firstRemainLine);
    void CloseWindow();
    void ShowRemainTime(const QString& line);
    void OnJobFinished(bool succeeded);
    // While a job's finish runs: the line it gave is the job's closing line.
    enum class ClosingLine { Step, RemainTime };
    void ShowClosingLine(ClosingLine line);

    // A job's finish running.
    struct Closing {
        bool showAgain = false;  // the job succeeded with its window up: a closing line shows it again
        bool lineShown = false;
    };

    JobWindow m_window;
    JobOptions m_options;
    JobThread m_thread;
    QTimer m_timer;
    JobCountdown m_countdown;
    QString m_remainLine;
    bool m_active = false;
    bool m_windowWorkOpen = false;  // window-thread work shown and not yet at its last step
    std::optional<Closing> m_closing;  // set while the job's finish runs
};

// Ends the launcher's window-thread work when the run that showed it leaves, by whichever return.
class WindowThreadWorkScope {
public:
    explicit WindowThreadWorkScope(JobLauncher& launcher) : m_launcher(launcher) {}
    ~WindowThreadWorkScope() { End(); }
    // Ends it now: a message about the run's outcome is shown without the window still saying it runs.
    void End() { m_launcher.EndWindowThreadWork(); }
    WindowThreadWorkScope(const WindowThreadWorkScope&) = delete;
    WindowThreadWorkScope& operator=(const WindowThreadWorkScope&) = delete;

private:
    JobLauncher& m_launcher;
};

Q_DECLARE_METATYPE(MessageSeverity)
