#pragma once
// Shows the processing library's messages through the program's UserPrompts. A message from a job
// thread is handed to the user-interface thread, and the job waits until it has been shown.

#include "tavelon/tavelon_messages.h"

class UserPrompts;

class LibraryMessageSink : public TavelonMessageSink {
public:
    explicit LibraryMessageSink(UserPrompts& prompts) : m_prompts(prompts) {}
    void ShowMessage(const std::string& text) override;

private:
    UserPrompts& m_prompts;
};
