/*
 * Runs one job at a time on its own thread and reports back through signals. Start claims the
 * running flag and launches Run, which turns an escaping exception into an error message, releases
 * the job, clears the flag and emits the result last.
 */
#include "platform/JobThread.h"

#include <exception>

void JobContext::ReportProgress(int position) { emit m_job.Progress(position); }

void JobContext::ShowMessage(const std::string& text, const std::string& caption, MessageSeverity severity) {
    emit m_job.Message(QString::fromStdString(text), QString::fromStdString(caption), severity);
}

JobThread::JobThread(QObject* parent) : QObject(parent) { qRegisterMetaType<MessageSeverity>(); }

JobThread::~JobThread() { Wait(); }

bool JobThread::Start(const QString& what, Job job) {
    if (m_running.exchange(true)) return false;
    // The flag drops before the old thread has quite returned, so this join may wait briefly.
    // Assigning over a still joinable std::thread would terminate the program.
    if (m_thread.joinable()) m_thread.join();  // the previous job's thread has ended; release it
    m_thread = std::thread([this, what, job = std::move(job)]() mutable { Run(what, std::move(job)); });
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
    } catch (...) {
        context.ShowMessage(FailureMessageText(std::current_exception(), what.toStdString()), std::string(),
                            MessageSeverity::Error);
    }
    // The job's library objects are released here, on the job's thread, before the result is posted.
    job = nullptr;
    m_running.store(false);
    emit Finished(succeeded);
}
