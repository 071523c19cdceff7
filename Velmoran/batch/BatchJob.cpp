#include "batch/BatchJob.h"

#include "platform/JobTracker.h"
#include "platform/ProgressWin.h"
#include "platform/UserPrompts.h"
#include "velmoran_common/data_root.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kCalculatingRemainTime = QStringLiteral("... is calculating remain time");

}  // namespace

QString RemainingTimeText(long long seconds, bool padded) {
    const long long hours = seconds / 3600, minutes = (seconds % 3600) / 60, rest = seconds % 60;
    const int width = padded ? 2 : 0;
    return QStringLiteral("Remaining time: %1:%2:%3")
        .arg(hours)
        .arg(minutes, width, 10, QLatin1Char('0'))
        .arg(rest, width, 10, QLatin1Char('0'));
}

int BatchPosition(ProgressScale scale, int index, int count) {
    if (count <= 0) return 100;
    if (scale == ProgressScale::FiveToHundred) return static_cast<int>((static_cast<long long>(index + 1) * 95) / count + 5);
    return static_cast<int>((index + 1) * 100.0 / count);
}

QString FinalBatchText(const QString& finished, const QString& itemsNoun, int itemCount,
                       const std::vector<std::string>& skipped) {
    QString root = QString::fromStdString(DataRoot().string());
    if (!root.endsWith('/')) root += '/';
    QString text = finished;
    text.replace(QStringLiteral("D:\\"), root);
    if (!skipped.empty()) {
        QStringList names;
        for (const auto& item : skipped) names << QString::fromStdString(item);
        text += QStringLiteral("\n%1 of %2 %3 skipped: %4")
                    .arg(skipped.size())
                    .arg(itemCount)
                    .arg(itemsNoun, names.join(QStringLiteral("; ")));
    }
    return text;
}

BatchJob::BatchJob(BatchEnvironment environment, BatchCaptions captions, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_captions(std::move(captions)) {
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &BatchJob::OnTimer);
    connect(&m_thread, &JobThread::Progress, this, [this](int position) {
        if (m_env.progress != nullptr && m_captions.useProgressWindow) m_env.progress->SetProgressPos(position);
    });
    connect(&m_thread, &JobThread::Message, this,
            [this](const QString& text, const QString& caption, MessageSeverity severity) {
                m_env.prompts.ShowMessage(text, severity, caption);
            });
    connect(&m_thread, &JobThread::Finished, this, &BatchJob::OnWorkerFinished);
}

BatchJob::~BatchJob() { m_thread.Wait(); }

bool BatchJob::Start(BatchWork work) {
    if (Running()) return false;
    const QString folder = m_env.prompts.ChooseFolder(m_captions.folderTitle);
    if (folder.isEmpty()) return false;  // cancelled: nothing starts
    return StartOn(folder.toStdString(), std::move(work));
}

bool BatchJob::StartOn(const std::filesystem::path& folder, BatchWork work) {
    if (Running()) return false;
    if (m_captions.useProgressWindow) {
        if (m_env.showProgressWindow) m_env.showProgressWindow();
        if (m_env.progress != nullptr) {
            m_env.progress->SetProgressRange(1, 100);
            m_env.progress->SetProgressPos(1);
            m_env.progress->SetProgressText(m_captions.running);
        }
        if (!m_timer.isActive()) m_timer.start();
    }
    m_countDown = false;
    m_skipped.clear();
    m_closingNote.clear();
    m_itemCount = 0;
    m_env.jobs.JobStarted();
    m_counted = true;

    const QString what = work.what;
    auto job = [this, folder, work = std::move(work)](JobContext& context) -> bool {
        context.ReportProgress(m_captions.firstPosition);
        QMetaObject::invokeMethod(this, [this] { OnWorkerStarted(); }, Qt::QueuedConnection);
        const std::vector<BatchItem> items = work.listItems ? work.listItems(folder) : std::vector<BatchItem>{};
        m_itemCount = static_cast<int>(items.size());
        if (work.begin && !work.begin(context)) return false;
        struct EndGuard {  // end runs also when a step throws
            const std::function<void()>& end;
            ~EndGuard() {
                if (end) end();
            }
        } guard{work.end};
        const int count = static_cast<int>(items.size());
        for (int i = 0; i < count; ++i) {
            const auto started = m_env.now();
            std::string skipped = work.step ? work.step(items[static_cast<size_t>(i)], context) : std::string();
            const double seconds = std::chrono::duration<double>(m_env.now() - started).count();
            if (!skipped.empty()) m_skipped.push_back(items[static_cast<size_t>(i)].name + " (" + skipped + ")");
            context.ReportProgress(BatchPosition(m_captions.scale, i, count));
            QMetaObject::invokeMethod(
                this, [this, i, count, seconds] { OnItemDone(i, count, seconds); }, Qt::QueuedConnection);
        }
        if (work.closingNote) m_closingNote = work.closingNote();
        return true;
    };
    if (!m_thread.Start(what, std::move(job))) {
        m_counted = false;
        m_env.jobs.JobEnded(JobOutcome::Failed);
        return false;
    }
    return true;
}

void BatchJob::OnWorkerStarted() {
    m_remainTime = kCalculatingRemainTime;
    m_countDown = false;
    if (m_env.progress != nullptr && m_captions.useProgressWindow) m_env.progress->SetRemainTimeText(m_remainTime);
}

void BatchJob::OnItemDone(int index, int count, double seconds) {
    m_remainSeconds = std::floor(seconds) * (count - index - 1);
    m_remainTime = RemainingTimeText(static_cast<long long>(m_remainSeconds), true);
    m_countDown = true;
    if (m_env.progress != nullptr && m_captions.useProgressWindow) m_env.progress->SetRemainTimeText(m_remainTime);
}

void BatchJob::OnTimer() {
    if (m_countDown) {
        m_remainSeconds = std::max(m_remainSeconds - 1.0, 0.0);
        m_remainTime = RemainingTimeText(static_cast<long long>(m_remainSeconds), m_captions.padCountdown);
    }
    if (m_env.progress != nullptr && m_captions.useProgressWindow) m_env.progress->SetRemainTimeText(m_remainTime);
}

void BatchJob::OnWorkerFinished(bool succeeded) {
    m_timer.stop();
    m_countDown = false;
    JobOutcome outcome = JobOutcome::Failed;
    if (succeeded) {
        QString finished = m_captions.finished;
        if (!m_closingNote.empty()) finished += QStringLiteral("\n") + QString::fromStdString(m_closingNote);
        const QString text = FinalBatchText(finished, m_captions.itemsNoun, m_itemCount, m_skipped);
        if (m_captions.finishedAsCaption && m_env.progress != nullptr) {
            m_env.progress->SetProgressText(FinalBatchText(m_captions.finished, m_captions.itemsNoun, m_itemCount, {}));
            // The step line says the job is done; skipped items and why need a message of their own.
            if (!m_skipped.empty()) m_env.prompts.ShowMessage(text, MessageSeverity::Warning);
        } else {
            m_env.prompts.ShowMessage(text, m_skipped.empty() ? MessageSeverity::Information : MessageSeverity::Warning);
        }
        outcome = m_skipped.empty() ? JobOutcome::Completed : JobOutcome::SkippedSubjects;
    }
    m_counted = false;
    m_env.jobs.JobEnded(outcome);
    emit Finished(succeeded);
}
