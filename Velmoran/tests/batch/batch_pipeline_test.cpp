// The batch pipeline: every item goes through read, compute and write in list order and ends in list
// order; a skipped item goes to no later stage; the next item is read and the previous one written
// while one is computed, with no more carries alive than the stages allow; a stop request lets the
// worker take no further item but writes what it took; a stage that throws ends the run after the
// earlier items were written, and its failure comes back on the worker. Switched off, the stages run
// one after the other on the worker.

#include "batch/BatchJob.h"
#include "batch/BatchPipeline.h"
#include "platform/JobLauncher.h"
#include "velmoran_common/run_stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

// What the stages saw, in the order they saw it (each stage writes only its own list).
struct StageLog {
    std::vector<int> read, computed, written, ended;
    std::vector<std::string> reasons;
    std::vector<std::thread::id> threads[3];
    std::mutex writeMutex;
    void Clear() {
        read.clear(), computed.clear(), written.clear(), ended.clear(), reasons.clear();
        for (auto& ids : threads) ids.clear();
    }
};

// A carry that counts how many of its kind are alive.
std::atomic<int> g_liveCarries{0};
std::atomic<int> g_mostLiveCarries{0};
struct CountedCarry {
    int value = 0;
    CountedCarry() {
        const int live = ++g_liveCarries;
        int most = g_mostLiveCarries.load();
        while (live > most && !g_mostLiveCarries.compare_exchange_weak(most, live)) {
        }
    }
    ~CountedCarry() { --g_liveCarries; }
    CountedCarry(const CountedCarry&) = delete;
    CountedCarry& operator=(const CountedCarry&) = delete;
};

std::vector<BatchItem> Items(int count) {
    std::vector<BatchItem> items;
    for (int i = 0; i < count; ++i) items.push_back({"/study/Sub" + std::to_string(i), "Sub" + std::to_string(i)});
    return items;
}

int IndexOf(const BatchItem& item) { return std::stoi(item.name.substr(3)); }

// Stages that pass a value from read (10 x index) through compute (+1) to write, which checks it.
// `hooks` may skip or throw at a stage of an item.
struct Hooks {
    std::function<StageResult(int)> read, compute, write;
};

BatchStages LoggingStages(StageLog& log, Hooks hooks = {}, int carriesAtOnce = 3, int writers = 1) {
    return MakeBatchStages<CountedCarry>(
        [&log, hooks](const BatchItem& item, CountedCarry& carry) -> StageResult {
            const int i = IndexOf(item);
            log.read.push_back(i);
            log.threads[0].push_back(std::this_thread::get_id());
            carry.value = 10 * i;
            return hooks.read ? hooks.read(i) : StageResult();
        },
        [&log, hooks](const BatchItem& item, CountedCarry& carry, JobContext&) -> StageResult {
            const int i = IndexOf(item);
            log.computed.push_back(i);
            log.threads[1].push_back(std::this_thread::get_id());
            carry.value += 1;
            return hooks.compute ? hooks.compute(i) : StageResult();
        },
        [&log, hooks](const BatchItem& item, CountedCarry& carry) -> StageResult {
            const int i = IndexOf(item);
            if (carry.value != 10 * i + 1) return "carried " + std::to_string(carry.value);
            {
                std::lock_guard<std::mutex> lock(log.writeMutex);  // two writers may log at once
                log.written.push_back(i);
                log.threads[2].push_back(std::this_thread::get_id());
            }
            return hooks.write ? hooks.write(i) : StageResult();
        },
        carriesAtOnce, writers);
}

struct PipelineTest : ::testing::Test {
    JobThread thread;
    JobContext context{thread};
    StageLog log;

    PipelineTest() {
        g_liveCarries = 0;
        g_mostLiveCarries = 0;
    }
    ~PipelineTest() override { ClearRunStopRequest(); }

    bool Run(int count, const BatchStages& stages) {
        return RunBatchPipeline(Items(count), stages, context, {}, [this](int index, const std::string& why) {
            log.ended.push_back(index);
            log.reasons.push_back(why);
        });
    }
};

// Waits for a flag another stage sets: a guard of a minute, after which the expectation fails.
struct Signal {
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;
    void Set() {
        std::lock_guard<std::mutex> lock(mutex);
        set = true;
        changed.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(1), [this] { return set; });
    }
};

}  // namespace

TEST_F(PipelineTest, ItemsPassEveryStageInListOrderAndASkippedItemGoesToNoLaterStage) {
    const struct {
        const char* stage;
        std::vector<int> read, computed, written;
    } cases[] = {
        {"read", {0, 1, 2, 3}, {0, 1, 3}, {0, 1, 3}},
        {"compute", {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 3}},
        {"write", {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        log.Clear();
        const std::string stage = c.stage;
        const auto skipTwo = [](int i) { return i == 2 ? std::string("no W4D series") : std::string(); };
        Hooks hooks;
        (stage == "read" ? hooks.read : stage == "compute" ? hooks.compute : hooks.write) = skipTwo;
        EXPECT_TRUE(Run(4, LoggingStages(log, hooks))) << stage;
        EXPECT_EQ(c.read, log.read) << stage;
        EXPECT_EQ(c.computed, log.computed) << stage;
        EXPECT_EQ(c.written, log.written) << stage;
        EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), log.ended) << stage;
        EXPECT_EQ((std::vector<std::string>{"", "", "no W4D series", ""}), log.reasons) << stage;
        EXPECT_EQ(0, g_liveCarries.load()) << stage;
    }
}

TEST_F(PipelineTest, TheNextItemIsReadAndThePreviousWrittenWhileOneIsComputed) {
    // Item 1's compute goes on only once item 2's read and item 0's write have begun: a run that did
    // one stage after the other would never get there.
    Signal readTwo, writeZero;
    Hooks hooks;
    hooks.read = [&](int i) {
        if (i == 2) readTwo.Set();
        return std::string();
    };
    hooks.write = [&](int i) {
        if (i == 0) {
            writeZero.Set();
            readTwo.Wait();  // item 0 is still held while item 2 is read: three carries at once
        }
        return std::string();
    };
    bool overlapped = false;
    hooks.compute = [&](int i) {
        if (i == 1) overlapped = readTwo.Wait() && writeZero.Wait();
        return std::string();
    };
    EXPECT_TRUE(Run(5, LoggingStages(log, hooks)));
    EXPECT_TRUE(overlapped);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), log.written);
    EXPECT_EQ(3, g_mostLiveCarries.load());  // one item in each stage, never more
    // Each stage ran on one thread of its own.
    for (const auto& threads : log.threads)
        for (const std::thread::id id : threads) EXPECT_EQ(threads.front(), id);
    EXPECT_NE(log.threads[0].front(), log.threads[1].front());
    EXPECT_NE(log.threads[2].front(), log.threads[1].front());
    EXPECT_EQ(std::this_thread::get_id(), log.threads[1].front());  // the worker computes
}

TEST_F(PipelineTest, WithTwoCarriesTheNextItemIsReadOnlyOnceThePreviousOneIsWritten) {
    std::atomic<int> lastWritten{-1};
    std::vector<int> writtenBeforeRead;
    Hooks hooks;
    hooks.read = [&](int i) {
        writtenBeforeRead.push_back(lastWritten.load());
        (void)i;
        return std::string();
    };
    hooks.write = [&](int i) {
        lastWritten = i;
        return std::string();
    };
    EXPECT_TRUE(Run(6, LoggingStages(log, hooks, 2)));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), log.written);
    EXPECT_LE(g_mostLiveCarries.load(), 2);
    // Item i is read once item i - 2 is written.
    for (int i = 2; i < 6; ++i) EXPECT_GE(writtenBeforeRead[static_cast<size_t>(i)], i - 2) << i;
}

TEST_F(PipelineTest, TwoWritersWriteTwoItemsAtOnceAndEndThemInListOrder) {
    // Item 0's write goes on only once item 1's write has begun: one writer would never get there.
    Signal writeOne;
    bool together = false;
    Hooks hooks;
    hooks.write = [&](int i) {
        if (i == 1) writeOne.Set();
        if (i == 0) together = writeOne.Wait();
        return i == 3 ? std::string("no W4D series") : std::string();
    };
    EXPECT_TRUE(Run(6, LoggingStages(log, hooks, 3, 2)));
    EXPECT_TRUE(together);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), log.ended);
    EXPECT_EQ((std::vector<std::string>{"", "", "", "no W4D series", "", ""}), log.reasons);
    EXPECT_LE(g_mostLiveCarries.load(), 3);
    EXPECT_EQ(0, g_liveCarries.load());
}

TEST_F(PipelineTest, AStopRequestWritesWhatTheWorkerTookAndTakesNoFurtherItem) {
    Hooks hooks;
    hooks.compute = [](int i) {
        if (i == 1) RequestRunStop();
        return std::string();
    };
    EXPECT_FALSE(Run(5, LoggingStages(log, hooks)));
    EXPECT_EQ((std::vector<int>{0, 1}), log.computed);
    EXPECT_EQ((std::vector<int>{0, 1}), log.written);
    EXPECT_EQ((std::vector<int>{0, 1}), log.ended);
    EXPECT_LE(log.read.size(), 3u);  // at most the one read ahead
    EXPECT_EQ(0, g_liveCarries.load());
}

TEST_F(PipelineTest, AStageThatThrowsEndsTheRunAfterTheEarlierItemsAreWritten) {
    const struct {
        const char* stage;
        bool outOfMemory;
    } cases[] = {{"read", true}, {"compute", true}, {"write", false}, {"compute", false}};
    for (const auto& c : cases) {
        log.Clear();
        const std::string stage = c.stage;
        const bool outOfMemory = c.outOfMemory;
        const auto throwAtTwo = [outOfMemory](int i) -> std::string {
            if (i != 2) return {};
            if (outOfMemory) throw std::bad_alloc();
            throw std::runtime_error("disk gone");
        };
        Hooks hooks;
        (stage == "read" ? hooks.read : stage == "compute" ? hooks.compute : hooks.write) = throwAtTwo;
        bool threwOutOfMemory = false, threwOther = false;
        try {
            Run(6, LoggingStages(log, hooks));
        } catch (const std::bad_alloc&) {
            threwOutOfMemory = true;
        } catch (const std::runtime_error& failure) {
            threwOther = std::string(failure.what()) == "disk gone";
        }
        EXPECT_EQ(outOfMemory, threwOutOfMemory) << stage;
        EXPECT_EQ(!outOfMemory, threwOther) << stage;
        const std::vector<int> written = stage == "write" ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 1};
        EXPECT_EQ(written, log.written) << stage;  // a write that throws has begun: it is in the log
        EXPECT_EQ((std::vector<int>{0, 1}), log.ended) << stage;
        for (const int i : log.computed) EXPECT_LE(i, 4) << stage;  // no further than three carries reach
        EXPECT_EQ(0, g_liveCarries.load()) << stage;
    }
}

// Memory that runs out for an item only while other items are held (a limit where one item at a
// time fits): the item waits until it is alone and is tried again, so the run ends as one item at a
// time would, every item written; an item for which memory runs out alone too is skipped (or its
// failure ends the run), and the others are done. A stage tells memory running out by the kind of
// its result, whatever its words: a reason of the kind in other words is retried, and a plain reason
// that only mentions memory is no shortage, so its item is skipped at once.
TEST_F(PipelineTest, AnItemForWhichMemoryRanOutBesideOthersIsTriedAgainAlone) {
    const std::string noRoom = "W4D02.nii could not be read: there is not enough memory for its 400 voxel bytes";
    const std::string otherWords = "Could not filter the series: its buffers found no room.";
    const std::string mentionsMemory = "the mask says not enough memory voxels (a region named so)";
    enum class Says { Thrown, OfTheKind, Plain };
    const struct {
        const char* stage;
        Says says;         // std::bad_alloc, a result of the memory kind, or a plain reason
        std::string reason;
        int evenAlone;     // the item for which memory runs out even alone, or -1
        std::vector<std::string> reasons;
        std::vector<int> written;
    } cases[] = {
        {"read", Says::OfTheKind, noRoom, -1, {"", "", "", ""}, {0, 1, 2, 3}},
        {"compute", Says::Thrown, "", -1, {"", "", "", ""}, {0, 1, 2, 3}},
        {"compute", Says::OfTheKind, noRoom, -1, {"", "", "", ""}, {0, 1, 2, 3}},
        {"read", Says::OfTheKind, noRoom, 2, {"", "", noRoom, ""}, {0, 1, 3}},
        {"read", Says::OfTheKind, otherWords, -1, {"", "", "", ""}, {0, 1, 2, 3}},
        {"compute", Says::OfTheKind, otherWords, -1, {"", "", "", ""}, {0, 1, 2, 3}},
        {"read", Says::Plain, mentionsMemory, -1, {"", mentionsMemory, mentionsMemory, mentionsMemory}, {0}},
        {"compute", Says::Plain, mentionsMemory, -1, {"", mentionsMemory, mentionsMemory, mentionsMemory}, {0}},
    };
    for (const auto& c : cases) {
        log.Clear();
        const std::string stage = c.stage;
        // Item 0's write goes on once item 1's read has begun, so item 1 is read (and, for the
        // compute, item 2 is read while item 1 is computed) beside another item.
        Signal readOne, readTwo;
        Hooks hooks;
        const auto outOfMemory = [&c](int i) -> StageResult {
            if (c.says == Says::Plain) return c.reason;  // whether alone or not
            if (g_liveCarries.load() < 2 && i != c.evenAlone) return {};
            if (c.says == Says::Thrown) throw std::bad_alloc();
            return StageResult::MemoryRanOut(c.reason);
        };
        hooks.read = [&](int i) -> StageResult {
            if (i == 1) readOne.Set();
            if (i == 2) readTwo.Set();
            return stage == "read" && i >= 1 ? outOfMemory(i) : StageResult();
        };
        hooks.write = [&](int i) -> StageResult {
            if (i == 0) readOne.Wait();
            return {};
        };
        hooks.compute = [&](int i) -> StageResult {
            if (stage != "compute") return {};
            if (i == 1) readTwo.Wait();
            return i >= 1 ? outOfMemory(i) : StageResult();
        };
        bool finished = false;
        try {
            finished = Run(4, LoggingStages(log, hooks));
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << stage << ": the run ended for lack of memory";
        }
        EXPECT_TRUE(finished) << stage;
        EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), log.ended) << stage;
        EXPECT_EQ(c.reasons, log.reasons) << stage << ": " << c.reason;
        EXPECT_EQ(c.written, log.written) << stage << ": " << c.reason;
        // No shortage: each item is read once, never again alone.
        if (c.says == Says::Plain) {
            EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), log.read) << stage;
        }
        EXPECT_EQ(0, g_liveCarries.load()) << stage;
    }
}

TEST_F(PipelineTest, SwitchedOffTheStagesRunOneAfterTheOtherOnTheWorker) {
    setenv("VELMORAN_BATCH_PIPELINE", "0", 1);
    Hooks hooks;
    hooks.compute = [](int i) { return i == 1 ? std::string("no W4D series") : std::string(); };
    const bool finished = Run(3, LoggingStages(log, hooks));
    unsetenv("VELMORAN_BATCH_PIPELINE");
    EXPECT_TRUE(finished);
    EXPECT_EQ((std::vector<int>{0, 2}), log.written);
    EXPECT_EQ((std::vector<std::string>{"", "no W4D series", ""}), log.reasons);
    EXPECT_EQ(1, g_mostLiveCarries.load());
    for (const auto& threads : log.threads)
        for (const std::thread::id id : threads) EXPECT_EQ(std::this_thread::get_id(), id);
}
