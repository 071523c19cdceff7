#pragma once
// One job at a time per processing object. The object's buffers are shared by all its methods, so
// two threads calling into one object at once (a worker filtering while the interface thread
// releases the filter arrays) would free memory under the other's feet. The gate refuses instead:
//   - a call is refused while another call on the object is running;
//   - while a thread holds the object for a job (BeginJob .. EndJob), calls from any other thread
//     are refused, so a job's sequence of calls (initialise, filter each subject, release) is never
//     interleaved with someone else's.
// A refused call returns its failure value and the object shows a message; nothing blocks.

#include <mutex>
#include <thread>

class JobGate {
public:
    // Takes the object for a job on the calling thread. False when another thread holds it or a
    // call is running on another thread. Jobs do not nest: a second BeginJob by the holder is true.
    bool BeginJob();
    // Gives the object back (only the holding thread can).
    void EndJob();

    // Enters one call; false when the call must be refused.
    bool EnterCall();
    void LeaveCall();

private:
    std::mutex m_mutex;
    std::thread::id m_jobOwner;   // default id: no job
    std::thread::id m_callOwner;  // default id: no call running
    int m_callDepth = 0;
};

// Enters a call for the life of the guard.
class CallGuard {
public:
    explicit CallGuard(JobGate& gate) : m_gate(gate), m_entered(gate.EnterCall()) {}
    ~CallGuard() {
        if (m_entered) m_gate.LeaveCall();
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
    bool Entered() const { return m_entered; }

private:
    JobGate& m_gate;
    bool m_entered;
};
