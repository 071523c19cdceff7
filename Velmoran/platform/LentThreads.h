#pragma once
// LentThreads: the threads a job thread lends its job for tasks that run beside it the whole run
// long (a batch's reader and writer stages), so no job makes a thread of its own. The loop
// helper's pool (parallel_for.h) is no place for such a task: a task that waits for the job would
// hold one of the threads the job's own loops count on, and with one or two threads in the pool
// the job would wait for a task that never starts.
//
// A thread stays with its owner once made, and takes the next task lent when its last one has
// ended; the owner's end waits for every task and thread.
//
//     LentTask reader = context.RunBeside([&] { ... });   // JobContext lends its job thread's
//     ...
//     reader.Wait();  // the task has ended; what it threw is thrown here

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One task's end: set by the thread that ran it.
class LentTaskEnd {
public:
    void Ended(std::exception_ptr failure);
    void Wait();  // until Ended
    std::exception_ptr Failure();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
    std::exception_ptr m_failure;
};

// A lent task's handle. Wait blocks until the task has ended and throws again what it threw; a
// handle let go without Wait still waits, and drops the failure.
class LentTask {
public:
    LentTask() = default;
    explicit LentTask(std::shared_ptr<LentTaskEnd> end) : m_end(std::move(end)) {}
    LentTask(LentTask&&) noexcept = default;
    LentTask& operator=(LentTask&& other) noexcept;
    ~LentTask();

    void Wait();

private:
    std::shared_ptr<LentTaskEnd> m_end;
};

class LentThreads {
public:
    LentThreads() = default;
    ~LentThreads();  // waits for the tasks still running, then ends the threads
    LentThreads(const LentThreads&) = delete;
    LentThreads& operator=(const LentThreads&) = delete;

    // Runs `task` on an idle thread of this owner, or on a new one when every thread is busy.
    // Throws (std::system_error, std::bad_alloc) when no thread can be made; the task then never runs.
    LentTask Run(std::function<void()> task);
    int ThreadCount();

private:
    struct Lent {
        std::thread thread;
        std::function<void()> task;
        std::shared_ptr<LentTaskEnd> end;
        bool busy = false;
    };
    void Serve(Lent& lent);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Lent>> m_threads;
    bool m_stopping = false;
};
