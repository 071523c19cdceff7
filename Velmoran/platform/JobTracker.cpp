#include "platform/JobTracker.h"

#include <QMetaObject>
#include <QThread>

void JobTracker::JobStarted() { m_running.fetch_add(1); }

void JobTracker::JobEnded(JobOutcome outcome) {
    if (QThread::currentThread() == thread())
        ApplyEnd(outcome);
    else
        // Queued behind whatever the job posted to this thread before it ended.
        QMetaObject::invokeMethod(this, [this, outcome] { ApplyEnd(outcome); }, Qt::QueuedConnection);
}

void JobTracker::ApplyEnd(JobOutcome outcome) {
    if (outcome != JobOutcome::Completed) ++m_unsuccessful;
    if (m_running.load() > 0 && m_running.fetch_sub(1) == 1) emit BecameIdle();
}
