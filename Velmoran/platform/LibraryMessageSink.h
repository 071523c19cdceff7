#pragma once
// The program's one message sink: every library's messages reach the person through the program's
// UserPrompts, with the icon of their severity. A message from a job thread is queued to the window
// thread and the job goes on at once: a job never waits for the window thread.

#include "velmoran_common/message_sink.h"

#include <QObject>

class UserPrompts;

class LibraryMessageSink : public MessageSink {
public:
    // Made on the window thread; messages queued to it are dropped once it is destroyed.
    explicit LibraryMessageSink(UserPrompts& prompts) : m_prompts(prompts) {}
    void ShowMessage(const std::string& text, const std::string& caption, MessageSeverity severity) override;

private:
    UserPrompts& m_prompts;
    QObject m_windowThread;  // the context of the queued calls: lives on the window thread
};
