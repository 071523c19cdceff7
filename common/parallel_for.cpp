#include "parallel_for.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

int WorkerThreadCount() {
    if (const char* env = std::getenv("VELMORAN_THREADS")) {
        int n = std::atoi(env);
        if (n > 0) return n;
    }
    unsigned hc = std::thread::hardware_concurrency();
    return hc == 0 ? 1 : static_cast<int>(hc);
}

void ParallelFor(int64_t count, const ChunkBody& body, int64_t grain, const ProgressCallback& progress,
                 int threads) {
    if (count <= 0) return;
    if (threads <= 0) threads = WorkerThreadCount();
    if (grain <= 0) grain = std::max<int64_t>(1, count / (static_cast<int64_t>(threads) * 16));
    const int64_t chunks = (count + grain - 1) / grain;
    if (threads == 1 || chunks == 1) {
        for (int64_t b = 0; b < count; b += grain) {
            body(b, std::min(count, b + grain));
            if (progress) progress(std::min(count, b + grain), count);
        }
        return;
    }
    std::atomic<int64_t> nextChunk{0};
    std::atomic<int64_t> finished{0};
    std::mutex mutex;
    std::condition_variable changed;
    auto worker = [&]() {
        for (;;) {
            int64_t c = nextChunk.fetch_add(1);
            if (c >= chunks) break;
            int64_t b = c * grain;
            int64_t e = std::min(count, b + grain);
            body(b, e);
            finished.fetch_add(e - b);
            if (progress) changed.notify_one();
        }
    };
    int spawned = static_cast<int>(std::min<int64_t>(threads, chunks)) - 1;
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(spawned));
    for (int t = 0; t < spawned; ++t) pool.emplace_back(worker);
    if (progress) {
        // The calling thread reports progress while the pool works.
        std::thread helper(worker);
        std::unique_lock<std::mutex> lock(mutex);
        int64_t reported = -1;
        while (finished.load() < count) {
            changed.wait_for(lock, std::chrono::milliseconds(50));
            int64_t done = finished.load();
            if (done != reported) {
                reported = done;
                progress(done, count);
            }
        }
        lock.unlock();
        helper.join();
        if (reported != count) progress(count, count);
    } else {
        worker();
    }
    for (auto& t : pool) t.join();
}
