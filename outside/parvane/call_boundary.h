#pragma once
// The boundary of the public calls of KVQ_NIFTI_IO that make anything: an exception (running out of
// memory above all) stops here. The call gives its failed result and one message through the
// object's message sink, "Not enough memory to <what>." (or "Could not <what>: <reason>."), which
// also becomes the call's failure reason when it has one (LastReadFailure, LastOperationFailure);
// the object stays usable. The same treatment as the processing library's facade.

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/message_sink.h"

#include <exception>
#include <string>

template <typename Result, typename Call>
Result KVQ_NIFTI_IO::Guarded(const char* what, Result failed, std::string* reason, Call&& call) {
    m_lastCallRanOutOfMemory = false;
    try {
        return call();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        m_lastCallRanOutOfMemory = FailureIsMemoryShortage(failure);
        try {
            const std::string text = FailureMessageText(failure, what);
            if (reason != nullptr) *reason = text;
            ShowMessageThrough(m_messages, text, MessageSeverity::Error);
        } catch (...) {
            // Not even the message could be made: the failed result has to say it alone.
        }
        return failed;
    }
}
