#pragma once
// A request to stop the work of this process: a headless run told to end (SIGTERM, SIGINT, SIGHUP) asks its
// running job to stop. The long loops look at the request: the loop helper starts no further chunk
// and throws RunStopped, a batch takes no further item. What they leave unwinds as after any other
// failure, so staged files are removed and no half-written file keeps a final name.

#include <exception>
#include <stdexcept>

// Safe to call from a signal handler (a lock-free atomic store).
void RequestRunStop();
bool RunStopRequested();
// Forgets the request (a test that stopped a loop).
void ClearRunStopRequest();

// Thrown by a loop that met the request; the job's boundary ends the job without a message.
class RunStopped : public std::runtime_error {
public:
    RunStopped() : std::runtime_error("the run was stopped") {}
};

// Throws RunStopped when a stop was requested.
void ThrowIfRunStopRequested();

// Whether a failure caught at a call's boundary is RunStopped: the run's stop, no fault of what the
// call worked on. Its words are "The run was stopped." (FailureMessageText), never the call's.
bool FailureIsRunStop(const std::exception_ptr& failure);
