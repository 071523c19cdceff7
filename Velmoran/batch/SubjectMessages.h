#pragma once

#include "batch/BatchPipeline.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/message_sink.h"

#include <string>
#include <vector>

// The processing library's messages while one subject is worked on (regressed, filtered). A failure
// (a warning or an error: memory running out, a volume of another size) stops the subject at once
// and becomes its reason, instead of one message per remaining volume; a note passes on to the sink
// that was installed, or is kept for the run's closing message (Notes::Kept).
class SubjectMessages : public MessageSink {
public:
    enum class Notes { PassedOn, Kept };
    explicit SubjectMessages(KVQ_fMRIProcessing& processing, Notes notes = Notes::PassedOn)
        : m_processing(processing), m_previous(processing.MessageSinkInUse()), m_keepNotes(notes == Notes::Kept) {
        m_processing.SetMessageSink(this);
    }
    ~SubjectMessages() override { m_processing.SetMessageSink(m_previous); }
    SubjectMessages(const SubjectMessages&) = delete;
    SubjectMessages& operator=(const SubjectMessages&) = delete;

    void ShowMessage(const std::string& text, const std::string& caption, MessageSeverity severity) override {
        if (severity == MessageSeverity::Information && m_keepNotes) m_notes.push_back(text);
        else if (severity == MessageSeverity::Information) ShowMessageThrough(m_previous, text, severity, caption);
        else if (m_failure.empty()) {
            m_failure = text;
            m_failureRanOutOfMemory = m_processing.LastCallRanOutOfMemory();
        }
    }
    // The first failure; empty while there was none.
    const std::string& Failure() const { return m_failure; }
    // The notes kept, in order (Notes::Kept).
    const std::vector<std::string>& KeptNotes() const { return m_notes; }
    // The first failure as the subject's stage result: memory running out keeps its kind.
    StageResult FailureResult() const { return StageResult::Failure(m_failure, m_failureRanOutOfMemory); }

private:
    KVQ_fMRIProcessing& m_processing;
    MessageSink* m_previous;
    bool m_keepNotes = false;
    std::vector<std::string> m_notes;
    std::string m_failure;
    bool m_failureRanOutOfMemory = false;
};
