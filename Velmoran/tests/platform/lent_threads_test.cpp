// The threads a job thread lends its job: a task runs beside the caller, a thread whose task has
// ended takes the next one (a second thread is made only while the first is busy), and what a task
// threw is thrown again where it is waited for.

#include "platform/LentThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>

TEST(LentThreads, ATaskRunsBesideTheCallerAndAnIdleThreadTakesTheNextTask) {
    LentThreads threads;
    // The task waits for the caller: were it run on the caller's thread, it would never end.
    std::atomic<bool> callerWent{false};
    std::thread::id first, second;
    LentTask task = threads.Run([&] {
        while (!callerWent.load()) std::this_thread::yield();
        first = std::this_thread::get_id();
    });
    callerWent = true;
    task.Wait();
    EXPECT_NE(std::this_thread::get_id(), first);

    task = threads.Run([&] { second = std::this_thread::get_id(); });
    task.Wait();
    EXPECT_EQ(first, second);
    EXPECT_EQ(1, threads.ThreadCount());

    // Two tasks that wait for each other need two threads.
    std::atomic<int> arrived{0};
    const auto meet = [&] {
        ++arrived;
        while (arrived.load() < 2) std::this_thread::yield();
    };
    LentTask one = threads.Run(meet);
    LentTask two = threads.Run(meet);
    one.Wait();
    two.Wait();
    EXPECT_EQ(2, arrived.load());
    EXPECT_EQ(2, threads.ThreadCount());
}

TEST(LentThreads, WaitThrowsAgainWhatTheTaskThrewAndTheThreadServesOn) {
    LentThreads threads;
    LentTask task = threads.Run([] { throw std::bad_alloc(); });
    EXPECT_THROW(task.Wait(), std::bad_alloc);
    task = threads.Run([] { throw std::runtime_error("disk gone"); });
    try {
        task.Wait();
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ("disk gone", failure.what());
    }
    bool ran = false;
    task = threads.Run([&] { ran = true; });
    task.Wait();
    EXPECT_TRUE(ran);
    EXPECT_EQ(1, threads.ThreadCount());
    // A handle let go without Wait waits for its task and drops what it threw.
    { LentTask dropped = threads.Run([] { throw std::runtime_error("dropped"); }); }
}
