#include "velmoran_common/parallel_for.h"

#include "velmoran_common/run_stop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

int WorkerThreadCount() {
    if (const char* env = std::getenv("VELMORAN_THREADS")) {
        int n = std::atoi(env);
        if (n > 0) return n;
    }
    // The CPUs this thread may run on (taskset, a container's cpuset), not every CPU of the machine:
    // threads beyond those only take turns on them and wait for one another at the end of each loop.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        const int n = CPU_COUNT(&allowed);
        if (n > 0) return n;
    }
    unsigned hc = std::thread::hardware_concurrency();
    return hc == 0 ? 1 : static_cast<int>(hc);
}

namespace {

// One ParallelFor call: chunks are handed out by an atomic counter to the calling thread and to
// at most `helpers` pool threads.
struct Job {
    const ChunkBody* body = nullptr;
    int64_t count = 0;
    int64_t grain = 1;
    int64_t chunks = 0;
    int helpers = 0;
    std::atomic<int64_t> nextChunk{0};
    std::atomic<int64_t> finishedItems{0};
    std::atomic<int> joinedHelpers{0};
    std::atomic<int> activeHelpers{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;  // the first exception a chunk threw; guarded by mutex
    std::mutex mutex;
    std::condition_variable changed;

    // Keeps the first exception and hands out no further chunk; chunks already running finish.
    void Fail(std::exception_ptr exception) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::move(exception);
        failed.store(true);
        nextChunk.store(chunks);
        changed.notify_all();
    }

    // Runs chunks until none is left or one has failed. Returns after the last chunk this thread took.
    void Work(bool notify) {
        for (;;) {
            int64_t c = nextChunk.fetch_add(1);
            if (c >= chunks) return;
            int64_t b = c * grain;
            int64_t e = std::min(count, b + grain);
            try {
                (*body)(b, e);
            } catch (...) {
                Fail(std::current_exception());
                return;
            }
            finishedItems.fetch_add(e - b);
            if (notify) {
                std::lock_guard<std::mutex> lock(mutex);
                changed.notify_all();
            }
        }
    }
};

thread_local bool insidePoolThread = false;

// Threads kept for the life of the process, so a loop pays no thread start-up per call.
class ThreadPool {
public:
    static ThreadPool& Instance() {
        static ThreadPool pool(WorkerThreadCount() - 1);
        return pool;
    }

    int Size() const { return static_cast<int>(threads_.size()); }

    // Wakes only as many pool threads as the job takes: the others would wake, find no room and
    // sleep again, each a context switch on a machine that may have no core to spare.
    void Submit(const std::shared_ptr<Job>& job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(job);
        }
        for (int i = 0; i < job->helpers; ++i) wake_.notify_one();
    }

    void Retire(const std::shared_ptr<Job>& job) {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
    }

    ~ThreadPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

private:
    // Where no further thread can be made (the system's thread limit, an address-space limit that
    // leaves no room for a thread's stack) the pool keeps those it has: loops run on fewer threads,
    // or on the caller's alone.
    explicit ThreadPool(int count) {
        for (int i = 0; i < std::max(0, count); ++i) {
            try {
                threads_.emplace_back([this] { Run(); });
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
    }

    void Run() {
        insidePoolThread = true;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            std::shared_ptr<Job> job;
            wake_.wait(lock, [&] { return stopping_ || (job = TakeJob()) != nullptr; });
            if (stopping_) return;
            lock.unlock();
            job->Work(true);
            {
                std::lock_guard<std::mutex> jobLock(job->mutex);
                job->activeHelpers.fetch_sub(1);
                job->changed.notify_all();
            }
            lock.lock();
        }
    }

    // A job that still has chunks and room for one more helper (called with mutex_ held).
    std::shared_ptr<Job> TakeJob() {
        for (const auto& job : jobs_) {
            if (job->nextChunk.load() >= job->chunks) continue;
            int joined = job->joinedHelpers.load();
            if (joined >= job->helpers) continue;
            job->joinedHelpers.store(joined + 1);
            job->activeHelpers.fetch_add(1);
            return job;
        }
        return nullptr;
    }

    std::vector<std::thread> threads_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

void RunInline(int64_t count, const ChunkBody& body, int64_t grain, const ProgressCallback& progress) {
    for (int64_t b = 0; b < count; b += grain) {
        int64_t e = std::min(count, b + grain);
        body(b, e);
        if (progress) progress(e, count);
    }
}

}  // namespace

void ParallelFor(int64_t count, const ChunkBody& loopBody, int64_t grain, const ProgressCallback& progress,
                 int threads) {
    if (count <= 0) return;
    // A run asked to stop starts no further chunk: the loop ends as if a chunk had failed.
    const ChunkBody body = [&loopBody](int64_t begin, int64_t end) {
        ThrowIfRunStopRequested();
        loopBody(begin, end);
    };
    if (threads <= 0) threads = WorkerThreadCount();
    if (grain <= 0) grain = std::max<int64_t>(1, count / (static_cast<int64_t>(threads) * 16));
    const int64_t chunks = (count + grain - 1) / grain;
    // A loop inside a pool thread's chunk runs inline: the pool is already busy with its caller.
    if (threads == 1 || chunks == 1 || insidePoolThread) {
        RunInline(count, body, grain, progress);
        return;
    }
    ThreadPool& pool = ThreadPool::Instance();
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->grain = grain;
    job->chunks = chunks;
    job->helpers = static_cast<int>(std::min<int64_t>({static_cast<int64_t>(threads) - 1, chunks - 1,
                                                        static_cast<int64_t>(pool.Size())}));
    if (job->helpers <= 0) {
        RunInline(count, body, grain, progress);
        return;
    }
    pool.Submit(job);

    // The calling thread works too, reporting progress between its chunks. An exception from the
    // body or the progress callback stops the loop like one from a pool thread.
    int64_t reported = -1;
    for (;;) {
        int64_t c = job->nextChunk.fetch_add(1);
        if (c >= chunks) break;
        int64_t b = c * grain;
        int64_t e = std::min(count, b + grain);
        try {
            body(b, e);
            job->finishedItems.fetch_add(e - b);
            if (progress) {
                int64_t done = job->finishedItems.load();
                if (done != reported) progress(reported = done, count);
            }
        } catch (...) {
            job->Fail(std::current_exception());
            break;
        }
    }
    pool.Retire(job);  // no helper joins after this; wait for those that did
    {
        std::unique_lock<std::mutex> lock(job->mutex);
        while (job->activeHelpers.load() > 0 || (!job->failed.load() && job->finishedItems.load() < count)) {
            job->changed.wait_for(lock, std::chrono::milliseconds(50));
            if (progress && !job->failed.load()) {
                int64_t done = job->finishedItems.load();
                if (done != reported) {
                    lock.unlock();
                    try {
                        progress(reported = done, count);
                    } catch (...) {
                        job->Fail(std::current_exception());
                    }
                    lock.lock();
                }
            }
        }
    }
    // Every chunk has stopped and no pool thread holds the job: the first failure goes to the caller.
    if (job->failed.load()) std::rethrow_exception(job->failure);
    if (progress && reported != count) progress(count, count);
}
