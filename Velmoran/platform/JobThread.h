#pragma once
// JobThread: runs one long job on its own thread. The job function owns the library objects it
// uses for the whole run (it captures them), so no other thread touches their buffers meanwhile.
// Progress and messages from the job reach the window thread as queued signals: the job never waits
// for the window thread, and the window thread may wait for the job (Wait) without a deadlock. An
// exception that leaves the job (memory running out included) ends it with a failed result and one
// message, and the program keeps running.

#include "velmoran_common/message_sink.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class JobThread;

// What a running job may do: report progress and show messages. Safe to call from the job's thread
// (and from the loop helper's threads inside it); nothing here blocks.
class JobContext : public MessageSink {
public:
    explicit JobContext(JobThread& job) : m_job(job) {}
    void ReportProgress(int position);
    void ShowMessage(const std::string& text, const std::string& caption, MessageSeverity severity) override;

private:
    JobThread& m_job;
};

class JobThread : public QObject {
    Q_OBJECT
public:
    // The job: returns true when it succeeded. `what` names it for a failure message, as in
    // "Not enough memory to <what>.".
    using Job = std::function<bool(JobContext&)>;

    explicit JobThread(QObject* parent = nullptr);
    ~JobThread() override;  // waits for a running job

    // Starts the job on a new thread. False (and nothing started) while another job runs.
    bool Start(const QString& what, Job job);
    // Blocks until the running job (if any) has ended. Signals it posted are delivered later by the
    // event loop of the thread this object lives in.
    void Wait();
    bool Running() const { return m_running.load(); }

signals:
    void Progress(int position);
    void Message(const QString& text, const QString& caption, MessageSeverity severity);
    // The job's result; posted after its last progress and message.
    void Finished(bool succeeded);

private:
    friend class JobContext;
    void Run(const QString& what, Job job);

    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

Q_DECLARE_METATYPE(MessageSeverity)
