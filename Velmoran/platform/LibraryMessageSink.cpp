#include "platform/LibraryMessageSink.h"

#include "platform/UserPrompts.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

void LibraryMessageSink::ShowMessage(const std::string& text) {
    const QString message = QString::fromStdString(text);
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() == application->thread()) {
        m_prompts.ShowMessage(message);
        return;
    }
    // Queued, never blocking: a worker must not wait for the window thread, which may be waiting for it.
    QMetaObject::invokeMethod(application, [this, message] { m_prompts.ShowMessage(message); },
                              Qt::QueuedConnection);
}
