#pragma once
// The boundary of the public calls of KVQ_NIFTI_IO that make anything: an exception (running out of
// memory above all) stops here. The call gives its failed result and one message through the
// object's message sink, "Not enough memory to <what>." (or "Could not <what>: <reason>."), which
// also becomes the call's failure reason when it has one (LastReadFailure, LastOperationFailure);
// the object stays usable. The same treatment as the processing library's facade, but for a stop
// (velmoran_common/run_stop.h): the failed result and its reason, "The run was stopped.", without a
// message: the run tells its stop itself.

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/run_stop.h"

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
            // A stop is the run's, not this call's: the run says it was stopped.
            if (!FailureIsRunStop(failure)) ShowMessageThrough(m_messages, text, MessageSeverity::Error);
        } catch (...) {
            // Not even the message could be made: the failed result has to say it alone.
        }
        return failed;
    }
}
