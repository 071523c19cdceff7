#include "frame/job_gate.h"

bool JobGate::BeginJob() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (m_jobOwner != std::thread::id() && m_jobOwner != self) return false;
    if (m_callDepth > 0 && m_callOwner != self) return false;
    m_jobOwner = self;
    return true;
}

void JobGate::EndJob() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_jobOwner == std::this_thread::get_id()) m_jobOwner = std::thread::id();
}

bool JobGate::EnterCall() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (m_jobOwner != std::thread::id() && m_jobOwner != self) return false;
    // A call made from inside a running call on the same thread (a method that uses another
    // exported method) is allowed; one from another thread is not.
    if (m_callDepth > 0 && m_callOwner != self) return false;
    m_callOwner = self;
    ++m_callDepth;
    return true;
}

void JobGate::LeaveCall() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_callDepth == 0) m_callOwner = std::thread::id();
}
