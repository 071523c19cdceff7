#include "velmoran_common/parallel_for.h"
#include "velmoran_common/run_stop.h"
#include "missing_test_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include <cstdlib>
#include <sched.h>

namespace {

constexpr int kThreads = 4;

// Lets the calling thread's chunks wait until a pool thread has run a chunk, so both kinds of
// thread are sure to take part; gives up after a long while so a lone core cannot hang the test.
void WaitUntil(const std::atomic<bool>& flag) {
    for (int i = 0; i < 20000 && !flag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Sums 0..count-1 with the loop helper; the pool must give the exact sum after a failed loop.
int64_t ParallelSum(int64_t count) {
    std::vector<int64_t> values(count, 0);
    ParallelFor(count, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) values[i] = i;
    }, 7, nullptr, kThreads);
    return std::accumulate(values.begin(), values.end(), int64_t{0});
}

struct ThrowingLoop {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    std::atomic<bool> poolThreadRan{false};
};

}  // namespace

TEST(ParallelFor, ABodyThrowingOnAPoolThreadReachesTheCallerAfterAllChunksStopped) {
    if (WorkerThreadCount() < 2) SKIP_FOR_MISSING_SETUP("one worker thread: no pool thread");
    ThrowingLoop loop;
    auto body = [&](int64_t, int64_t) {
        loop.running.fetch_add(1);
        loop.started.fetch_add(1);
        const bool onCaller = std::this_thread::get_id() == loop.caller;
        if (!onCaller) loop.poolThreadRan.store(true);
        if (onCaller) {
            WaitUntil(loop.poolThreadRan);
            // Slow enough that the caller cannot run out the loop while the pool thread is still
            // unwinding its exception on a busy machine.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        loop.running.fetch_sub(1);
        if (!onCaller) throw std::runtime_error("pool thread failed");
    };
    try {
        ParallelFor(10000, body, 1, nullptr, kThreads);
        FAIL() << "the exception was swallowed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "pool thread failed");
    }
    EXPECT_EQ(loop.running.load(), 0);    // no chunk still running when the caller got it
    EXPECT_LT(loop.started.load(), 10000);  // the loop stopped handing out chunks
    EXPECT_EQ(ParallelSum(1000), 999 * 1000 / 2);
}

TEST(ParallelFor, ABodyThrowingOnTheCallingThreadWaitsForThePoolThreads) {
    if (WorkerThreadCount() < 2) SKIP_FOR_MISSING_SETUP("one worker thread: no pool thread");
    ThrowingLoop loop;
    auto body = [&](int64_t, int64_t) {
        loop.running.fetch_add(1);
        const bool onCaller = std::this_thread::get_id() == loop.caller;
        if (!onCaller) {
            loop.poolThreadRan.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // still busy when the caller fails
            loop.running.fetch_sub(1);
            return;
        }
        WaitUntil(loop.poolThreadRan);
        loop.running.fetch_sub(1);
        throw std::bad_alloc();
    };
    EXPECT_THROW(ParallelFor(10000, body, 1, nullptr, kThreads), std::bad_alloc);
    EXPECT_EQ(loop.running.load(), 0);
    EXPECT_EQ(ParallelSum(1000), 999 * 1000 / 2);
}

TEST(ParallelFor, AThrowingProgressCallbackStopsTheLoopLikeABody) {
    std::atomic<int64_t> chunks{0};
    // Each chunk takes a while, so the whole loop lasts far longer than the caller needs to report
    // its first chunk, even on a busy machine: a loop that went on after the throw would run all.
    auto body = [&](int64_t, int64_t) {
        chunks.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    auto progress = [](int64_t done, int64_t) {
        if (done > 0) throw std::runtime_error("cancelled");
    };
    EXPECT_THROW(ParallelFor(20000, body, 1, progress, kThreads), std::runtime_error);
    EXPECT_LT(chunks.load(), 20000);
    // The inline path (one thread) lets the exception through as well.
    EXPECT_THROW(ParallelFor(100, body, 1, progress, 1), std::runtime_error);
    EXPECT_EQ(ParallelSum(1000), 999 * 1000 / 2);
}

TEST(ParallelFor, AStopRequestStartsNoFurtherChunkAndThrowsRunStopped) {
    for (int threads : {1, kThreads}) {
        std::atomic<int64_t> chunksRun{0};
        std::atomic<int64_t> chunksAfterRequest{0};
        std::atomic<int64_t> chunksRunAtRequest{0};
        std::atomic<bool> requested{false};
        EXPECT_THROW(ParallelFor(10000, [&](int64_t b, int64_t) {
            if (requested.load()) ++chunksAfterRequest;
            if (++chunksRun == 5 && b >= 0) {
                RequestRunStop();
                chunksRunAtRequest = chunksRun.load();
                requested = true;
            }
        }, 1, nullptr, threads), RunStopped) << threads << " threads";
        ClearRunStopRequest();
        // Chunks already running when the request came may finish; no other starts. (On a busy
        // machine the other threads may run many chunks before the fifth one makes its request,
        // so the count is taken at the request.)
        EXPECT_LT(chunksAfterRequest.load(), threads) << threads << " threads";
        EXPECT_LT(chunksRun.load() - chunksRunAtRequest.load(), threads) << threads << " threads";
        EXPECT_EQ(4950, ParallelSum(100)) << "the pool serves the next loop";
    }
}

TEST(ParallelFor, WorkerThreadCountFollowsTheCpusTheThreadMayUse) {
    // Pinned to one CPU (as taskset pins a run), the loops use one thread, not every CPU of the machine.
    const char* setting = std::getenv("VELMORAN_THREADS");
    const std::string saved = setting != nullptr ? setting : "";
    ::unsetenv("VELMORAN_THREADS");
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
    int first = 0;
    while (!CPU_ISSET(first, &original)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const int pinned = WorkerThreadCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);
    const int all = WorkerThreadCount();
    ::setenv("VELMORAN_THREADS", "3", 1);
    const int chosen = WorkerThreadCount();
    if (saved.empty()) ::unsetenv("VELMORAN_THREADS");
    else ::setenv("VELMORAN_THREADS", saved.c_str(), 1);
    EXPECT_EQ(pinned, 1);
    EXPECT_EQ(all, CPU_COUNT(&original));
    EXPECT_EQ(chosen, 3);  // the setting still wins
}
