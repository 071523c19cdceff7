/*
 * Keeps a growing set of reusable threads and hands each task to an idle one. Run fills a thread's
 * slot under the shared mutex, Serve takes the task from it, and a shared end object carries
 * completion and any exception back to the handle.
 */
#include "platform/LentThreads.h"

#include <utility>

void LentTaskEnd::Ended(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_failure = std::move(failure);
    m_changed.notify_all();
}

void LentTaskEnd::Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_ended; });
}

std::exception_ptr LentTaskEnd::Failure() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

LentTask& LentTask::operator=(LentTask&& other) noexcept {
    if (this != &other) {
        // The task held so far must end before its handle is replaced, or it could outlive the
        // data it refers to.
        if (m_end) m_end->Wait();
        m_end = std::move(other.m_end);
    }
    return *this;
}

LentTask::~LentTask() {
    if (m_end) m_end->Wait();
}

void LentTask::Wait() {
    if (!m_end) return;
    // Emptying the handle first makes a second Wait, and the destructor, return at once, so a
    // failure is thrown once.
    const std::shared_ptr<LentTaskEnd> end = std::move(m_end);
    end->Wait();
    if (std::exception_ptr failure = end->Failure()) std::rethrow_exception(failure);
}

LentThreads::~LentThreads() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    for (const auto& lent : m_threads) lent->thread.join();  // each ends its running task first
}

LentTask LentThreads::Run(std::function<void()> task) {
    auto end = std::make_shared<LentTaskEnd>();
    std::lock_guard<std::mutex> lock(m_mutex);
    Lent* idle = nullptr;
    for (const auto& lent : m_threads)
        if (!lent->busy) {
            idle = lent.get();
            break;
        }
    if (idle == nullptr) {
        auto made = std::make_unique<Lent>();
        Lent& lent = *made;
        // Stored before its thread exists: a failing push_back then leaves no joinable thread
        // behind. The new thread blocks on the mutex held here until its task is set.
        m_threads.push_back(std::move(made));
        try {
            lent.thread = std::thread([this, &lent] { Serve(lent); });
        } catch (...) {
            m_threads.pop_back();
            throw;
        }
        idle = &lent;
    }
    idle->task = std::move(task);
    idle->end = end;
    idle->busy = true;
    // All threads share one condition variable, so waking just one might wake the wrong one.
    m_changed.notify_all();
    return LentTask(std::move(end));
}

int LentThreads::ThreadCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_threads.size());
}

void LentThreads::Serve(Lent& lent) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return static_cast<bool>(lent.task) || m_stopping; });
        // The task is tested before stopping, so one handed over before shutdown still runs.
        if (!lent.task) return;  // stopping with nothing to do
        std::function<void()> task = std::move(lent.task);
        lent.task = nullptr;
        std::shared_ptr<LentTaskEnd> end = std::move(lent.end);
        lock.unlock();
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        task = nullptr;  // what the task held goes before its end is told
        lock.lock();
        // Marked idle before the end is told: a caller that waits and then lends again can reuse
        // this thread.
        lent.busy = false;
        lock.unlock();
        end->Ended(std::move(failure));
        lock.lock();
    }
}
