/*
 * One process-wide flag carries a stop request to code that polls it and unwinds by throwing
 * RunStopped; the request stands until cleared.
 */
#include "velmoran_common/run_stop.h"

#include <atomic>

namespace {
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the request is set from a signal handler");
}  // namespace

void RequestRunStop() { g_stopRequested.store(true); }

// Relaxed order: seeing true promises nothing about other data the requester wrote.
bool RunStopRequested() { return g_stopRequested.load(std::memory_order_relaxed); }

void ClearRunStopRequest() { g_stopRequested.store(false); }

void ThrowIfRunStopRequested() {
    if (RunStopRequested()) throw RunStopped();
}

bool FailureIsRunStop(const std::exception_ptr& failure) {
    try {
        // Rethrowing a null exception_ptr is undefined, so an empty failure falls through to
        // false.
        if (failure) std::rethrow_exception(failure);
    } catch (const RunStopped&) {
        return true;
    } catch (...) {
    }
    return false;
}
