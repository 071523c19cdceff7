#pragma once
// CommandRunner: carries out the steps of `velmoran --command ID ...` (see CommandLine.h) on a
// running program. Each command is posted to the main window as a menu pick, once the previous
// command and every job it started have ended; the --set and --press that follow it fill and
// press the dialog it showed. When the steps are done and no job runs, a headless run ends the
// program with the exit status; with a window the program stays for the person.
//
// Exit status: 0 every command ran and its jobs ended; 2 a command not available or refused, a
// setting refused before the command touched a file (UserPrompts::RefuseSetting), or a
// --set/--press that found no control (the run stops there, after the running jobs end); 3 a
// command failed (it threw; its message was printed and the next command ran), a job ended with a
// failure or with skipped subjects, a message told of a failure (any message but an information),
// or the run was stopped (SIGTERM, SIGINT, SIGHUP: no further command, the running job is asked to stop,
// and once it has ended the run prints "Stopped."). (1, wrong arguments, is decided before the run.)

#include "app/CommandLine.h"

#include <QObject>
#include <QPointer>

#include <functional>

class CMainFrame;
class ConsolePrompts;
class CVelmoranDoc;
class QDialog;

class CommandRunner : public QObject {
    Q_OBJECT
public:
    // printOut: the report box's text (the standard output unless a test listens); printError: what
    // the run cannot do (the standard error).
    CommandRunner(CommandLine line, CMainFrame& frame, CVelmoranDoc& doc,
                  std::function<void(const QString&)> printOut = {},
                  std::function<void(const QString&)> printError = {});
    ~CommandRunner() override;

    // Opens the command line's image, if any, then starts the steps; both posted, so they run once
    // the event loop does.
    void Start();
    // The prompts whose failure messages the exit status counts (the run's own console prompts).
    void CountMessagesOf(const ConsolePrompts& prompts) { m_messages = &prompts; }
    // Ends the run as SIGTERM asks: no further step; the running job was asked to stop (run_stop.h)
    // and the run finishes once it has ended. A headless run whose job has not ended within
    // kStopGraceSeconds (one blocked in a read that looks at no stop request: a hung network
    // drive, a device) ends the process without it, saying so, with what the job moved out of the
    // fixed folders (platform/OwedNotes.h), "Stopped." and status 3.
    void StopOnRequest();
    static constexpr int kStopGraceSeconds = 10;
    bool IsFinished() const { return m_finished; }
    int ExitStatus() const { return m_status; }

signals:
    void Finished(int exitStatus);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Carries out steps until one has to wait (a posted pick, a running job, an open modal dialog).
    void Advance();
    void PostAdvance();
    void PickCommand(int id);
    void ApplySet(const RunnerStep& step);
    void ApplyPress(const RunnerStep& step);
    // Runs the next --set or --press step.
    void ApplyDialogStep();
    // A dialog shown by a pick, which is left waiting for the person's answer (a modal one).
    bool ModalDialogOpen() const;
    void Stop(const QString& reason);
    void Finish();
    // The end of a stopped run whose job is still running after the grace time.
    void EndWithoutTheRunningJob();

    CommandLine m_line;
    CMainFrame& m_frame;
    CVelmoranDoc& m_doc;
    std::function<void(const QString&)> m_printOut;
    std::function<void(const QString&)> m_printError;
    size_t m_next = 0;             // the next step
    size_t m_lastPress = 0;        // one past the last --press step (0: none)
    int m_pickedCommand = 0;       // the id of the last command picked
    bool m_picking = false;        // inside a command's handler or a button's click
    bool m_pickPosted = false;     // a command's pick is waiting in the event queue
    bool m_stopped = false;
    bool m_stoppedOnRequest = false;
    bool m_finished = false;
    const ConsolePrompts* m_messages = nullptr;
    int m_status = 0;
    QPointer<QDialog> m_dialog;        // the dialog the last command showed
    QPointer<QDialog> m_reportDialog;  // the dialog of the last --press, whose report box is printed
    bool m_reportPending = false;
};
