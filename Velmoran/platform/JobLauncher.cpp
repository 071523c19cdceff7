#include "platform/JobLauncher.h"

#include "platform/CommandTable.h"
#include "platform/ProgressWin.h"
#include "platform/UserPrompts.h"

#include "velmoran_common/run_stop.h"

#include <exception>
#include <utility>

void JobContext::ReportProgress(int position) { emit m_job.Progress(position); }

void JobContext::ReportCaption(const std::string& caption) { emit m_job.Caption(QString::fromStdString(caption)); }

void JobContext::ReportRemainingSeconds(double seconds) { emit m_job.RemainingSeconds(seconds); }

void JobContext::ReportRemainTimeLine(const std::string& line) {
    emit m_job.RemainTimeLine(QString::fromStdString(line));
}

void JobContext::ShowMessage(const std::string& text, const std::string& caption, MessageSeverity severity) {
    emit m_job.Message(QString::fromStdString(text), QString::fromStdString(caption), severity);
}

LentTask JobContext::RunBeside(std::function<void()> task) { return m_job.m_lent.Run(std::move(task)); }

JobThread::JobThread(QObject* parent) : QObject(parent) { qRegisterMetaType<MessageSeverity>(); }

JobThread::~JobThread() { Wait(); }

bool JobThread::Start(const QString& what, Job job) {
    if (m_running.exchange(true)) return false;
    if (m_thread.joinable()) m_thread.join();  // the previous job's thread has ended; release it
    try {
        m_thread = std::thread([this, what, job = std::move(job)]() mutable { Run(what, std::move(job)); });
    } catch (...) {
        m_running = false;  // no thread was made: nothing runs, the next start may try again
        throw;
    }
    return true;
}

void JobThread::Wait() {
    if (m_thread.joinable()) m_thread.join();
}

void JobThread::Run(const QString& what, Job job) {
    JobContext context(*this);
    bool succeeded = false;
    try {
        succeeded = job(context);
    } catch (const RunStopped&) {
        // The run was asked to stop: the job ends failed, and the run says "Stopped." itself.
    } catch (...) {
        context.ShowMessage(FailureMessageText(std::current_exception(), what.toStdString()), std::string(),
                            MessageSeverity::Error);
    }
    // The job's library objects are released here, on the job's thread, before the result is posted.
    job = nullptr;
    m_running.store(false);
    emit Finished(succeeded);
}

JobLauncher::JobLauncher(JobWindow window, QObject* parent) : QObject(parent), m_window(std::move(window)) {
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &JobLauncher::OnTimer);
    // The job thread's signals are queued here: they are handled on the window thread in the order
    // the job made them.
    connect(&m_thread, &JobThread::Progress, this, [this](int position) {
        if (ShowsProgress()) m_window.progress->SetProgressPos(position);
        emit Progress(position);
    });
    connect(&m_thread, &JobThread::Caption, this, [this](const QString& caption) {
        if (ShowsProgress()) m_window.progress->SetProgressText(caption);
    });
    connect(&m_thread, &JobThread::RemainingSeconds, this,
            [this](double seconds) { ShowRemainTime(m_countdown.Estimate(seconds)); });
    connect(&m_thread, &JobThread::RemainTimeLine, this, &JobLauncher::ShowRemainTime);
    connect(&m_thread, &JobThread::Message, this,
            [this](const QString& text, const QString& caption, MessageSeverity severity) {
                m_window.prompts.ShowMessage(text, severity, caption);
            });
    connect(&m_thread, &JobThread::Finished, this, &JobLauncher::OnJobFinished);
}

JobLauncher::~JobLauncher() { m_thread.Wait(); }

bool JobLauncher::Start(const JobOptions& options, JobThread::Job job) {
    if (Running()) {
        m_window.prompts.ShowMessage(kAnotherJobIsRunning);
        return false;
    }
    m_options = options;
    // A job that follows the window thread's work before that work's last step (a view drawn after
    // its analysis) carries it on: the window keeps the lines and position it shows, so the work's
    // running line is not begun a second time.
    const bool carriesWorkOn = m_windowWorkOpen;
    m_windowWorkOpen = false;  // the window is the job's now
    const QString firstRemainLine = options.countdown ? m_countdown.Restart() : options.remainLine;
    if (carriesWorkOn && ShowsProgress())
        m_remainLine = m_window.progress->RemainTimeText();
    else
        SetUpWindow(options, firstRemainLine);
    if (options.countdown && ShowsProgress() && !m_timer.isActive()) m_timer.start();
    m_active = true;
    if (options.counted) m_window.jobs.JobStarted();
    // Undone when no thread runs the job, so the job is not left counted.
    const auto notStarted = [&] {
        m_active = false;
        m_timer.stop();
        if (options.counted) m_window.jobs.JobEnded(JobOutcome::Failed);
    };
    bool started = false;
    try {
        started = m_thread.Start(options.what, std::move(job));  // false cannot happen while m_active guards it
    } catch (...) {
        // The thread could not be made (the system's thread limit, no address space left for its
        // stack). The start may come from a dialog's button, where nothing above would catch it: the
        // person is told here.
        notStarted();
        CloseWindow();
        m_window.prompts.ShowMessage(
            QString::fromStdString(FailureMessageText(std::current_exception(), options.what.toStdString())),
            MessageSeverity::Error);
        return false;
    }
    if (!started) {
        notStarted();
        CloseWindow();
        return false;
    }
    return true;
}

void JobLauncher::SetUpWindow(const JobOptions& options, const QString& firstRemainLine) {
    m_remainLine = firstRemainLine;
    if (!ShowsProgress()) return;
    if (m_window.showProgressWindow) m_window.showProgressWindow();
    // Each job starts with its own lines: an earlier job's (its "Stopped: ..." among them) would
    // read as this one's.
    m_window.progress->BeginJob(options.rangeLo, options.rangeHi, options.firstPosition, options.caption,
                                firstRemainLine);
}

void JobLauncher::ShowWindowThreadWork(const JobOptions& options, const QString& line) {
    if (Running()) return;  // the window belongs to the running job
    m_options = options;
    SetUpWindow(options, line);
    m_windowWorkOpen = true;
}

void JobLauncher::ShowWindowThreadWorkStep(int position, const QString& line) {
    if (m_thread.Running()) return;  // a job's finish may close its window this way
    ShowRemainTime(line);
    if (ShowsProgress()) m_window.progress->SetProgressPos(position);
    if (position >= m_options.rangeHi) {
        m_windowWorkOpen = false;
        if (m_closing) ShowClosingLine(ClosingLine::RemainTime);
    }
}

void JobLauncher::EndWindowThreadWork() {
    if (Running()) return;  // the window belongs to a job
    if (m_windowWorkOpen) CloseWindow();
    m_windowWorkOpen = false;
}

void JobLauncher::CloseWindow() {
    if (ShowsProgress()) m_window.progress->hide();
}

void JobLauncher::ShowRemainTime(const QString& line) {
    m_remainLine = line;
    if (ShowsProgress()) m_window.progress->SetRemainTimeText(line);
}

void JobLauncher::ShowCaption(const QString& caption) {
    if (m_window.progress == nullptr) return;
    m_window.progress->SetProgressText(caption);
    if (m_closing) ShowClosingLine(ClosingLine::Step);
}

void JobLauncher::ShowClosingLine(ClosingLine line) {
    m_closing->lineShown = true;
    if (!ShowsProgress()) return;
    // The other line was the job's while it ran (its countdown, its running text).
    if (line == ClosingLine::Step)
        ShowRemainTime(QString());
    else
        m_window.progress->SetProgressText(QString());
    if (m_closing->showAgain) m_window.progress->show();
}

void JobLauncher::OnTimer() {
    // A tick after the job's end would write a countdown over its closing lines.
    if (!m_active || !m_options.countdown) return;
    if (!m_options.countdownRule) {
        ShowRemainTime(m_countdown.Tick());
        return;
    }
    const std::optional<CountdownStep> step = m_options.countdownRule();
    if (!step) return;
    if (step->position) {
        if (ShowsProgress()) m_window.progress->SetProgressPos(*step->position);
        emit Progress(*step->position);
    }
    ShowRemainTime(step->line);
}

void JobLauncher::OnJobFinished(bool succeeded) {
    m_timer.stop();
    m_countdown.Stop();
    // The job has ended and its window closes: its lines would say it runs, beside the closing
    // message or long after it. It comes back only to show the closing line of a job that
    // succeeded, when the owner gives one while closing the job (ShowCaption, or the last step of
    // its work).
    m_closing = Closing{succeeded && ShowsProgress() && m_window.progress->isVisible(), false};
    CloseWindow();
    JobOutcome outcome = succeeded ? JobOutcome::Completed : JobOutcome::Failed;
    if (m_options.finish) outcome = m_options.finish(succeeded);
    const bool closingLineShown = m_closing->lineShown;
    m_closing.reset();
    // What went wrong is in the job's message, not in a line left in the window.
    if (outcome == JobOutcome::Failed || !closingLineShown) CloseWindow();
    m_active = false;
    if (m_options.counted) m_window.jobs.JobEnded(outcome);
    emit Finished(succeeded);
}
