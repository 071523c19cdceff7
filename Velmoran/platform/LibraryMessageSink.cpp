#include "platform/LibraryMessageSink.h"

#include "platform/UserPrompts.h"

#include <QMetaObject>
#include <QThread>

void LibraryMessageSink::ShowMessage(const std::string& text, const std::string& caption, MessageSeverity severity) {
    const QString message = QString::fromStdString(text);
    const QString title = QString::fromStdString(caption);
    if (QThread::currentThread() == m_windowThread.thread()) {
        m_prompts.ShowMessage(message, severity, title);
        return;
    }
    // Queued, never blocking: a worker must not wait for the window thread, which may be waiting for it.
    QMetaObject::invokeMethod(
        &m_windowThread, [this, message, title, severity] { m_prompts.ShowMessage(message, severity, title); },
        Qt::QueuedConnection);
}
