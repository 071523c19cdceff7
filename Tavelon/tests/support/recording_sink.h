#pragma once
// A message sink that records the texts the library shows, and their severities.

#include "velmoran_common/message_sink.h"

#include <mutex>
#include <string>
#include <vector>

class RecordingSink : public MessageSink {
public:
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity severity) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        messages.push_back(text);
        severities.push_back(severity);
    }
    std::vector<std::string> messages;
    std::vector<MessageSeverity> severities;

private:
    std::mutex m_mutex;
};
