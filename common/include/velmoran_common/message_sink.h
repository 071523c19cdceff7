#pragma once
// The one message seam of every layer. A library has no windows: a call that fails returns its
// failed result and hands exactly one message to the sink its caller installed. The program shows
// it as a message box with the icon of its severity; tests record it; without a sink the text goes
// to standard error.

#include <exception>
#include <mutex>
#include <string>
#include <vector>

enum class MessageSeverity { Information, Warning, Error };

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A message box with an OK button; an empty caption means the application's own title.
    virtual void ShowMessage(const std::string& text, const std::string& caption, MessageSeverity severity) = 0;
};

// A sink that keeps the messages instead of showing them, for a caller that decides itself what to
// tell: a job that sums up a folder's failures in one message, a batch step that gives a refused
// subject's reason, a writer whose failures become a skip reason, a test. Messages may come from
// several threads at once; read the lists once the calls that report here have returned.
class RecordingSink : public MessageSink {
public:
    void ShowMessage(const std::string& text, const std::string& caption, MessageSeverity severity) override;

    // The last message's text; empty when none came.
    std::string LastText() const;
    void Clear();

    // What was shown, in order: entry i of each list belongs to the i-th message.
    std::vector<std::string> messages;
    std::vector<std::string> captions;
    std::vector<MessageSeverity> severities;

private:
    mutable std::mutex m_mutex;
};

// The sink used when none is installed: one line per message on standard error.
MessageSink& StderrMessageSink();

// Shows text through sink, or on standard error when no sink is installed.
void ShowMessageThrough(MessageSink* sink, const std::string& text, MessageSeverity severity,
                        const std::string& caption = std::string());

// The text of a failure caught at a call's boundary: "Not enough memory to <what>." for an
// allocation failure, "The run was stopped." for the run's stop (run_stop.h), otherwise "Could not
// <what>: <reason>.". `what` is a short verb phrase ("read the image", "compute the correlation
// matrix").
std::string FailureMessageText(const std::exception_ptr& failure, const std::string& what);

// Whether such a failure is memory running out (the failures FailureMessageText words "Not enough
// memory to ..."), for a caller that retries once memory has been freed.
bool FailureIsMemoryShortage(const std::exception_ptr& failure);
