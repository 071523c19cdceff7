#pragma once
// A message sink that records the texts the library shows.

#include "tavelon/tavelon_messages.h"

#include <mutex>
#include <string>
#include <vector>

class RecordingSink : public TavelonMessageSink {
public:
    void ShowMessage(const std::string& text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        messages.push_back(text);
    }
    std::vector<std::string> messages;

private:
    std::mutex m_mutex;
};
