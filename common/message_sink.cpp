/*
 * Passes messages to a sink and turns caught exceptions into sentences. A message given no sink
 * goes to standard error, while the recording sink keeps its messages in three parallel lists
 * under one mutex. The failure helpers rethrow the stored exception to learn its type: memory
 * shortage is tested first, then a stop, and only then is the exception's own text used.
 */
#include "velmoran_common/message_sink.h"

#include "velmoran_common/run_stop.h"

#include <cstdio>
#include <new>
#include <stdexcept>

namespace {
class StderrSink final : public MessageSink {
public:
    void ShowMessage(const std::string& text, const std::string& caption, MessageSeverity) override {
        if (caption.empty()) {
            std::fprintf(stderr, "%s\n", text.c_str());
        } else {
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        }
    }
};
}  // namespace

MessageSink& StderrMessageSink() {
    static StderrSink sink;
    return sink;
}

void RecordingSink::ShowMessage(const std::string& text, const std::string& caption, MessageSeverity severity) {
    // One lock covers the three pushes, so the same index in each list belongs to the same
    // message.
    std::lock_guard<std::mutex> lock(m_mutex);
    messages.push_back(text);
    captions.push_back(caption);
    severities.push_back(severity);
}

std::string RecordingSink::LastText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return messages.empty() ? std::string() : messages.back();
}

void RecordingSink::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    messages.clear();
    captions.clear();
    severities.clear();
}

void ShowMessageThrough(MessageSink* sink, const std::string& text, MessageSeverity severity,
                        const std::string& caption) {
    (sink != nullptr ? *sink : StderrMessageSink()).ShowMessage(text, caption, severity);
}

bool FailureIsMemoryShortage(const std::exception_ptr& failure) {
    try {
        // Rethrowing a null pointer is undefined, so a null failure skips this and counts as no
        // shortage.
        if (failure) std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::length_error&) {
        // A size past what a container can hold is the same shortage to the person.
        return true;
    } catch (...) {
    }
    return false;
}

std::string FailureMessageText(const std::exception_ptr& failure, const std::string& what) {
    if (FailureIsMemoryShortage(failure)) return "Not enough memory to " + what + ".";
    // A stop is no fault of what the call worked on.
    if (FailureIsRunStop(failure)) return "The run was stopped.";
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        // With what "read it" and error text "bad header" this gives "Could not read it: bad
        // header."
        return "Could not " + what + ": " + error.what() + ".";
    } catch (...) {
    }
    return "Could not " + what + ".";
}
