// velmoran-runner-probe: the program itself with a few commands of its own, for the tests of the
// command runner, which start it as a process:
//   32911 both a view handler and a document handler, each saying which it is;
//   39001 a job: four steps with their progress, then "Probe job is completed";
//   39002 the same job, which meanwhile picks File Open as a person would from the menu;
//   39003 a job that fails after one step;
//   39010 a small dialog: two labelled edit boxes (one label holds "="), a "Run" button that
//         writes them into its report box;
//   39020 a command that runs out of memory on the window thread;
//   39021 a command that throws another exception on the window thread;
//   39022 a job (JobThread) whose body runs out of memory;
//   39030 a job blocked in a read that looks at no stop request (a pipe no one writes), after its
//         first step;
//   39031 a folder batch that writes DetrendCoved of the data root (an earlier study there is
//         moved out first), blocked in the same way in its first subject's step.

#include "platform/CommandTable.h"
#include "app/MainFrame.h"
#include "batch/BatchCommandJobs.h"
#include "core/MenuCommands.h"
#include "app/Startup.h"
#include "document/VelmoranDoc.h"
#include "platform/JobLauncher.h"
#include "platform/JobTracker.h"
#include "platform/ProgressWin.h"
#include "platform/UserPrompts.h"
#include "velmoran_common/data_root.h"
#include "viewer/VelmoranView.h"

#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>

#include <new>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The probe's worker threads, joined when the main window goes (the tracker has by then seen
// each job's end, the thread's last act).
class ProbeJobs : public QObject {
public:
    using QObject::QObject;
    ~ProbeJobs() override {
        for (std::thread& thread : m_threads) thread.join();
    }
    void Start(std::function<void()> work) { m_threads.emplace_back(std::move(work)); }

private:
    std::vector<std::thread> m_threads;
};

// Runs a probe job on a thread of its own. Progress goes through the progress window's queued
// operations and the messages are posted to the user-interface thread, so the job waits for
// nothing there.
void StartProbeJob(CMainFrame& frame, CVelmoranDoc& doc, ProbeJobs& jobs, bool pickDuringJob, bool fail) {
    frame.View()->ShowProgressWin();
    doc.Jobs().JobStarted();
    CProgressWin* progress = doc.m_pProgressWin.get();
    jobs.Start([&frame, &doc, progress, pickDuringJob, fail] {
        const auto post = [&doc](const QString& text, MessageSeverity severity) {
            QMetaObject::invokeMethod(qApp, [&doc, text, severity] { doc.Prompts().ShowMessage(text, severity); },
                                      Qt::QueuedConnection);
        };
        progress->SetProgressRange(0, 100);
        progress->SetRemainTimeText(QStringLiteral("Remaining time: 0:0:8"));
        for (int subject = 1; subject <= 4; ++subject) {
            progress->SetProgressText(QStringLiteral("Subject %1").arg(subject));
            if (fail) {
                post(QStringLiteral("Probe job failed"), MessageSeverity::Warning);
                doc.Jobs().JobEnded(JobOutcome::Failed);
                return;
            }
            progress->SetProgressPos(subject * 25);
            progress->SetRemainTimeText(QStringLiteral("Remaining time: 0:0:%1").arg(8 - 2 * subject));
            if (pickDuringJob && subject == 2)
                QMetaObject::invokeMethod(&frame, [&frame] { frame.OnCommand(ID_FILE_OPEN); }, Qt::QueuedConnection);
        }
        post(QStringLiteral("Probe job is completed"), MessageSeverity::Information);
        doc.Jobs().JobEnded(JobOutcome::Completed);
    });
}

// A job that prints its first step, then waits in a read of a pipe that no one writes: it never
// ends by itself and looks at no stop request.
void StartBlockedJob(CMainFrame& frame, CVelmoranDoc& doc, ProbeJobs& jobs) {
    frame.View()->ShowProgressWin();
    doc.Jobs().JobStarted();
    CProgressWin* progress = doc.m_pProgressWin.get();
    jobs.Start([progress] {
        progress->SetProgressRange(0, 100);
        progress->SetProgressText(QStringLiteral("Reading the pipe"));
        int pipe[2];
        if (::pipe(pipe) != 0) return;
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(pipe[0], &byte, 1);
    });
}

// A batch into DetrendCoved whose step reads a pipe that no one writes: it never ends by itself and
// looks at no stop request.
BatchWork BlockedBatchWork() {
    BatchWork work;
    work.what = QStringLiteral("read the probe's pipe");
    work.listItems = SubjectFolderItems;
    work.outputFolders = [](const std::filesystem::path&) {
        return std::vector<std::filesystem::path>{DataRootPath("D:\\DetrendCoved")};
    };
    work.step = [](const BatchItem&, JobContext& context) -> std::string {
        context.ReportCaption("Reading the pipe");
        int pipe[2];
        if (::pipe(pipe) != 0) return "no pipe";
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(pipe[0], &byte, 1);
        return {};
    };
    return work;
}

// The probe's folder batches, kept as long as the main window.
class ProbeBatches : public QObject {
public:
    ProbeBatches(CMainFrame& frame, CVelmoranDoc& doc) : QObject(&frame), m_jobs(doc, *frame.View()) {}
    BatchCommandJobs& Jobs() { return m_jobs; }

private:
    BatchCommandJobs m_jobs;
};

// Starts a job on the program's job thread whose body runs out of memory; the job thread ends it
// as a failed job with its message.
void StartThrowingJob(CVelmoranDoc& doc, JobThread& job) {
    doc.Jobs().JobStarted();
    const bool started =
        job.Start(QStringLiteral("sort the probe's voxels"), [](JobContext&) -> bool { throw std::bad_alloc(); });
    if (!started) doc.Jobs().JobEnded(JobOutcome::Failed);
}

QDialog* MakeProbeDialog() {
    auto* dialog = new QDialog();
    dialog->setWindowTitle(QStringLiteral("Probe dialog"));
    auto* layout = new QFormLayout(dialog);
    auto* low = new QLineEdit(QStringLiteral("0.01"), dialog);
    auto* lowLabel = new QLabel(QStringLiteral("&Low frequency"), dialog);
    lowLabel->setBuddy(low);
    layout->addRow(lowLabel, low);
    auto* mode = new QLineEdit(QStringLiteral("0"), dialog);
    layout->addRow(QStringLiteral("DTI mode choice: 0=BAMask, 1=AALMask,2=LocalBA;3=EurlaDist"), mode);
    auto* run = new QPushButton(QStringLiteral("Run"), dialog);
    layout->addRow(run);
    auto* report = new QPlainTextEdit(dialog);
    report->setReadOnly(true);
    layout->addRow(report);
    QObject::connect(run, &QPushButton::clicked, dialog, [low, mode, report] {
        report->setPlainText(QStringLiteral("low=%1\nmode=%2").arg(low->text(), mode->text()));
    });
    return dialog;
}

}  // namespace

int main(int argc, char* argv[]) {
    return RunProgram(argc, argv, [](CMainFrame& frame, CVelmoranDoc& doc) {
        CommandTable& table = frame.Commands();
        UserPrompts& prompts = doc.Prompts();
        // Added in the opposite order of routing: the view's handler must still win.
        table.Add(CommandTarget::Document, ID_PREPROCESS_3DTO4D,
                  [&prompts] { prompts.ShowMessage(QStringLiteral("document handler 32911"), MessageSeverity::Information); });
        table.Add(CommandTarget::View, ID_PREPROCESS_3DTO4D,
                  [&prompts] { prompts.ShowMessage(QStringLiteral("view handler 32911"), MessageSeverity::Information); });

        auto* jobs = new ProbeJobs(&frame);
        table.Add(CommandTarget::View, 39001, [&frame, &doc, jobs] { StartProbeJob(frame, doc, *jobs, false, false); });
        table.Add(CommandTarget::View, 39002, [&frame, &doc, jobs] { StartProbeJob(frame, doc, *jobs, true, false); });
        table.Add(CommandTarget::View, 39003, [&frame, &doc, jobs] { StartProbeJob(frame, doc, *jobs, false, true); });
        table.Add(CommandTarget::View, 39030, [&frame, &doc, jobs] { StartBlockedJob(frame, doc, *jobs); });
        BatchCaptions blocked;
        blocked.running = QStringLiteral("Probe batch");
        blocked.finished = QStringLiteral("Probe batch is completed");
        (new ProbeBatches(frame, doc))
            ->Jobs()
            .Add(table, 39031, QStringLiteral("read the probe's pipe"), blocked, [] { return BlockedBatchWork(); },
                 CommandTarget::View);

        table.Add(CommandTarget::View, 39020, "build the probe's table", [] { throw std::bad_alloc(); });
        table.Add(CommandTarget::View, 39021, "read the probe's settings",
                  [] { throw std::runtime_error("the settings file ends early"); });
        auto* job = new JobThread(&frame);
        QObject::connect(job, &JobThread::Message, &frame,
                         [&prompts](const QString& text, const QString& caption, MessageSeverity severity) {
                             prompts.ShowMessage(text, severity, caption);
                         });
        QObject::connect(job, &JobThread::Finished, &frame, [&doc](bool succeeded) {
            doc.Jobs().JobEnded(succeeded ? JobOutcome::Completed : JobOutcome::Failed);
        });
        table.Add(CommandTarget::View, 39022, "start the probe's sorting job",
                  [&doc, job] { StartThrowingJob(doc, *job); });

        QDialog* dialog = MakeProbeDialog();
        QObject::connect(&frame, &QObject::destroyed, [dialog] { delete dialog; });
        table.Add(CommandTarget::View, 39010, [dialog] {
            dialog->show();
            dialog->raise();
        });
    });
}
