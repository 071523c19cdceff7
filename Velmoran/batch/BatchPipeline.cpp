#include "batch/BatchPipeline.h"

#include "batch/BatchItem.h"
#include "core/MemoryRoom.h"
#include "core/TestExitSteps.h"
#include "platform/JobLauncher.h"
#include "velmoran_common/run_stop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <algorithm>
#include <optional>
#include <system_error>

namespace {

// One item on its way through the stages.
struct Piece {
    int index = 0;
    std::unique_ptr<BatchCarry> carry;
    std::string skipped;
    bool mayReadAgain = false;  // read while other items could be on their way (see RunGate::ReadAgain)
};

// A one-item hand-over between two stages: the giver puts an item once the slot is empty, a taker
// takes it out. Finish: the giver has no further item (a taker still gets the one in the slot).
// Abort: both sides stop at once.
class Handover {
public:
    // Waits until the slot is empty; false once aborted.
    bool WaitEmpty() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_slot || m_aborted; });
        return !m_aborted;
    }
    bool Put(Piece piece) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_slot || m_aborted; });
        if (m_aborted) return false;
        m_slot = std::move(piece);
        m_changed.notify_all();
        return true;
    }
    // The next item; none when finished or aborted.
    std::optional<Piece> Take() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_slot || m_finished || m_aborted; });
        if (m_aborted || !m_slot) return std::nullopt;
        std::optional<Piece> taken = std::move(m_slot);
        m_slot.reset();
        m_changed.notify_all();
        return taken;
    }
    void Finish() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }
    void Abort() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aborted = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Piece> m_slot;
    bool m_finished = false;
    bool m_aborted = false;
};

// The run's two waits besides the hand-overs, under one lock: the reader waits for a free carry
// before it reads the next item, and a writer waits for its item's turn to end, so items end in list
// order whichever writer finished first. CloseCarries ends the reader's wait (the worker takes no
// further item); Abort ends every wait.
//
// Memory: an item is read beside others only while `fits` says one more fits in the room the
// process has left; else it waits until it is alone. When memory ran out for an item beside others,
// the item is given back (ReadAgain) and read again once it is alone, and from then on every item
// is read alone, as a run with its stages one after the other reads them.
class RunGate {
public:
    RunGate(int carries, int count) : m_carryLimit(carries < 1 ? 1 : carries), m_count(count) {}

    struct ReadTurn {
        int index = 0;
        bool mayReadAgain = false;
    };
    // The next item to read, with a carry taken for it. Waits too once every item was read, for an
    // item given back. Nothing once closed, aborted or asked to stop.
    std::optional<ReadTurn> NextRead(const std::function<bool()>& fits) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_carriesClosed || m_aborted || RunStopRequested()) return std::nullopt;
            if (m_nextRead < m_count && m_carriesInUse < m_carryLimit &&
                (m_carriesInUse == 0 || (!m_oneAtATime && fits()))) {
                ++m_carriesInUse;
                return ReadTurn{m_nextRead++, !m_oneAtATime};
            }
            // The room left changes without a word from the other stages, and so does a stop request.
            m_changed.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    void ReleaseCarry() {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_carriesInUse;
        m_changed.notify_all();
    }
    // Memory ran out for `index` beside other items: it is read again (and the items after it) once
    // it is alone, and every item after it is read alone.
    void ReadAgain(int index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_oneAtATime = true;
        m_nextRead = std::min(m_nextRead, index);
        m_changed.notify_all();
    }
    // Something the reader's wait looks at has changed (an item's size was measured).
    void Wake() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changed.notify_all();
    }
    // Waits until every earlier item has ended; false once aborted.
    bool WaitTurn(int index) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_nextToEnd == index || m_aborted; });
        return !m_aborted;
    }
    void Ended() {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nextToEnd;
        m_changed.notify_all();
    }
    void CloseCarries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_carriesClosed = true;
        m_changed.notify_all();
    }
    void Abort() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aborted = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const int m_carryLimit;
    const int m_count;
    int m_carriesInUse = 0;
    int m_nextRead = 0;
    bool m_oneAtATime = false;
    bool m_carriesClosed = false;
    int m_nextToEnd = 0;
    bool m_aborted = false;
};

// The first failure by item order, kept until the threads have ended.
class Failures {
public:
    void Add(int index, std::exception_ptr failure) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_failure || index < m_index) {
            m_failure = std::move(failure);
            m_index = index;
        }
    }
    bool Any() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<bool>(m_failure);
    }
    void ThrowFirst() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failure) std::rethrow_exception(m_failure);
    }

private:
    std::mutex m_mutex;
    std::exception_ptr m_failure;
    int m_index = 0;
};

// Every item through its three stages before the next starts, all on the calling thread.
bool RunOneAfterAnother(const std::vector<BatchItem>& items, const BatchStages& stages, JobContext& context,
                        const std::function<std::string(const BatchItem&)>& unreadable,
                        const std::function<void(int index, const std::string& skipped)>& itemEnded) {
    const int count = static_cast<int>(items.size());
    for (int i = 0; i < count; ++i) {
        if (RunStopRequested()) return false;
        const BatchItem& item = items[static_cast<size_t>(i)];
        std::unique_ptr<BatchCarry> carry = stages.makeCarry();
        std::string skipped = unreadable ? unreadable(item) : std::string();
        if (skipped.empty() && stages.read) skipped = stages.read(item, *carry).Reason();
        if (skipped.empty() && stages.compute) {
            EndHereWhenATestAsks(test_exit::ComputingItem(i + 1));
            skipped = stages.compute(item, *carry, context).Reason();
        }
        if (skipped.empty() && stages.write) skipped = stages.write(item, *carry).Reason();
        carry.reset();
        if (!skipped.empty() && RunStopRequested()) return false;  // the stop reached it: no skip
        if (itemEnded) itemEnded(i, skipped);
    }
    return true;
}

// What one item takes: the largest address space a read took so far, and the most a compute took
// beyond what the process had before it, in address space (allocator reserves included) and in
// memory held (at least that much: the peaks are the whole process's). One more item is read beside
// those on their way only while the room left holds twice a read (its own series and what a write
// takes) and a compute's extra.
class ItemSize {
public:
    void ReadMeasured(uint64_t before, uint64_t after) { Raise(m_largestRead, before, after); }
    void ComputeMeasured(uint64_t heldBefore, uint64_t peakAfter) {
        Raise(m_largestCompute, heldBefore, peakAfter);
        m_computed = true;
    }
    // Nothing is read beside the first item before its compute has been measured.
    bool AnotherFits() const {
        if (!m_computed.load()) return false;
        const uint64_t read = m_largestRead.load(), compute = m_largestCompute.load();
        return (read == 0 && compute == 0) || MemoryRoomLeft() >= 2 * read + compute;
    }

private:
    static void Raise(std::atomic<uint64_t>& largest, uint64_t before, uint64_t after) {
        if (after <= before) return;
        uint64_t value = largest.load();
        while (after - before > value && !largest.compare_exchange_weak(value, after - before)) {
        }
    }
    std::atomic<uint64_t> m_largestRead{0};
    std::atomic<uint64_t> m_largestCompute{0};
    std::atomic<bool> m_computed{false};
};

// One run of the stages on three kinds of thread: the reader reads each item into a carry and hands
// it to the job thread, which computes the items in list order and hands each on to a writer, which
// writes it and ends the items in list order.
class PipelinedRun {
public:
    PipelinedRun(const std::vector<BatchItem>& items, const BatchStages& stages, JobContext& context,
                 const std::function<std::string(const BatchItem&)>& unreadable,
                 const std::function<void(int index, const std::string& skipped)>& itemEnded)
        : m_items(items),
          m_stages(stages),
          m_context(context),
          m_unreadable(unreadable),
          m_itemEnded(itemEnded),
          m_count(static_cast<int>(items.size())),
          m_gate(stages.carriesAtOnce, m_count) {}

    // The reader's task: the next read starts once the job thread has taken the previous item and a
    // carry is free.
    void ReadItems() {
        while (m_toWorker.WaitEmpty()) {
            const std::optional<RunGate::ReadTurn> turn = m_gate.NextRead([this] { return m_itemSize.AnotherFits(); });
            if (!turn) break;
            Piece piece;
            piece.index = turn->index;
            piece.mayReadAgain = turn->mayReadAgain;
            const Outcome read = Read(piece);
            if (read == Outcome::Failed) break;
            if (read == Outcome::ReadAgain) continue;
            if (!m_toWorker.Put(std::move(piece))) break;
        }
        m_toWorker.Finish();
    }

    // A writer's task: writes each item handed on, then ends it in its turn.
    void WriteItems() {
        while (std::optional<Piece> piece = m_toWriter.Take()) {
            try {
                if (piece->skipped.empty() && m_stages.write)
                    piece->skipped = m_stages.write(m_items[static_cast<size_t>(piece->index)], *piece->carry).Reason();
                piece->carry.reset();  // its data goes before the reader may make the next carry
                m_gate.ReleaseCarry();
                if (!m_gate.WaitTurn(piece->index)) break;
                if (!piece->skipped.empty() && RunStopRequested()) m_stopReachedAnItem = true;  // no skip
                else if (m_itemEnded) m_itemEnded(piece->index, piece->skipped);
                m_gate.Ended();
            } catch (...) {
                m_failures.Add(piece->index, std::current_exception());
                m_toWriter.Abort();
                m_gate.Abort();
                break;
            }
        }
    }

    // The job thread's part: computes the items read, in list order, and hands each on. The number
    // computed and handed on.
    int ComputeItems() {
        int computed = 0;
        while (computed < m_count) {
            if (RunStopRequested() || m_failures.Any()) break;  // no further item
            std::optional<Piece> piece = m_toWorker.Take();  // the reader may start on the next item
            if (!piece) break;
            if (piece->index != computed) {  // read ahead of an item given back to be read again
                piece->carry.reset();
                m_gate.ReleaseCarry();
                continue;
            }
            const Outcome outcome = Compute(*piece);
            if (outcome == Outcome::Failed) break;
            if (outcome == Outcome::ReadAgain) continue;
            ++computed;
            if (!m_toWriter.Put(std::move(*piece))) break;
        }
        return computed;
    }

    // After the last compute: the reader makes no further carry, an item read ahead and not taken is
    // let go, and what was handed on is still written.
    void EndAfterTheLastCompute() {
        m_gate.CloseCarries();
        m_toWorker.Abort();
        m_toWriter.Finish();
    }
    void EndEveryWait() {
        m_gate.Abort();
        m_toWorker.Abort();
        m_toWriter.Abort();
    }
    void ThrowFirstFailure() { m_failures.ThrowFirst(); }
    // An item the stop reached ended without being written (read by the job thread once the writers ended).
    bool StopReachedAnItem() const { return m_stopReachedAnItem; }

private:
    enum class Outcome { HandOn, ReadAgain, Failed };

    // Reads the piece's item into a new carry (its skip reason set when it is skipped).
    Outcome Read(Piece& piece) {
        return Guarded(piece, [&] {
            const BatchItem& item = m_items[static_cast<size_t>(piece.index)];
            piece.carry = m_stages.makeCarry();
            if (m_unreadable) piece.skipped = m_unreadable(item);
            const uint64_t before = AddressSpaceInUse();
            bool outOfMemory = false;
            if (piece.skipped.empty() && m_stages.read) {
                const StageResult read = m_stages.read(item, *piece.carry);
                piece.skipped = read.Reason();
                outOfMemory = read.RanOutOfMemory();
            }
            m_itemSize.ReadMeasured(before, AddressSpaceInUse());
            return outOfMemory;
        });
    }

    // Computes the piece's item, measuring what it took.
    Outcome Compute(Piece& piece) {
        return Guarded(piece, [&] {
            const uint64_t mappedBefore = AddressSpaceInUse();
            const uint64_t heldBefore = MemoryPeaksOfProcess().residentNow;
            bool outOfMemory = false;
            if (piece.skipped.empty() && m_stages.compute) {
                EndHereWhenATestAsks(test_exit::ComputingItem(piece.index + 1));
                const StageResult result =
                    m_stages.compute(m_items[static_cast<size_t>(piece.index)], *piece.carry, m_context);
                piece.skipped = result.Reason();
                outOfMemory = result.RanOutOfMemory();
            }
            const MemoryPeaks peaks = MemoryPeaksOfProcess();
            m_itemSize.ComputeMeasured(mappedBefore, peaks.addressSpacePeak);
            m_itemSize.ComputeMeasured(heldBefore, peaks.residentPeak);
            m_gate.Wake();
            return outOfMemory;
        });
    }

    // Runs a stage of the piece (`stage` says whether memory ran out in it). A failure is kept and
    // ends the run, but memory running out for an item read beside others gives the item back: what
    // the stage left of it is no input for a second try, so it is read again once the items on their
    // way have gone, and taken alone.
    template <typename Stage>
    Outcome Guarded(Piece& piece, const Stage& stage) {
        bool outOfMemory = false;
        try {
            outOfMemory = stage();
        } catch (const std::bad_alloc&) {
            if (!piece.mayReadAgain) {
                m_failures.Add(piece.index, std::current_exception());
                return Outcome::Failed;
            }
            outOfMemory = true;
        } catch (...) {
            m_failures.Add(piece.index, std::current_exception());
            return Outcome::Failed;
        }
        if (!outOfMemory || !piece.mayReadAgain) return Outcome::HandOn;
        GiveBack(piece);
        return Outcome::ReadAgain;
    }

    // Memory ran out for the piece's item beside others: its carry goes, and it is read again alone.
    void GiveBack(Piece& piece) {
        piece.carry.reset();
        m_gate.ReleaseCarry();
        m_gate.ReadAgain(piece.index);
    }

    const std::vector<BatchItem>& m_items;
    const BatchStages& m_stages;
    JobContext& m_context;
    const std::function<std::string(const BatchItem&)>& m_unreadable;
    const std::function<void(int index, const std::string& skipped)>& m_itemEnded;
    const int m_count;
    Handover m_toWorker, m_toWriter;
    RunGate m_gate;
    Failures m_failures;
    ItemSize m_itemSize;
    bool m_stopReachedAnItem = false;  // set by the writer whose turn it is
};

// A task beside the job, or nothing when no thread can be made for it now (the system's thread or
// memory limit): the run then goes on with fewer threads.
std::optional<LentTask> RunBesideIfPossible(JobContext& context, std::function<void()> task) {
    try {
        return context.RunBeside(std::move(task));
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return std::nullopt;
}

bool PipelineSwitchedOff() {
    const char* setting = std::getenv("VELMORAN_BATCH_PIPELINE");
    return setting != nullptr && std::strcmp(setting, "0") == 0;
}

}  // namespace

SubjectImage ReadStageImage(KVQ_NIFTI_IO& io, const std::filesystem::path& path, StageResult& failure) {
    std::string reason;
    bool memoryRanOut = false;
    SubjectImage image = ReadSubjectImage(io, path, reason, &memoryRanOut);
    failure = image ? StageResult() : StageResult::Failure(std::move(reason), memoryRanOut);
    return image;
}

OwnedImage CopyOfImage(const nifti_image& image) {
    nifti_image* copy = nullptr;
    if (FullCopyInto(copy, &image) == nullptr) {
        FreeNiftiImage(copy);
        throw std::bad_alloc();
    }
    return OwnedImage(copy);
}

KeptOutput::KeptOutput(SubjectImage input, const nifti_image& output) {
    const auto name = [](const char16_t* text, int32_t length) {
        return text != nullptr && length > 0 ? std::u16string(text, static_cast<size_t>(length)) : std::u16string();
    };
    if (input.get() == &output) {  // the output is the input itself, changed in place
        m_input = std::move(input);
    } else if (input && input->data != nullptr && output.data != nullptr &&
               NiftiDataBytes(input.get()) == NiftiDataBytes(&output)) {
        CopyNiftiHeader(input.get(), &output);
        SetNiftiNames(input.get(), name(output.fname, output.fname_len), name(output.iname, output.iname_len));
        std::memcpy(input->data, output.data, static_cast<size_t>(NiftiDataBytes(&output)));
        m_input = std::move(input);
    } else {
        m_copy = CopyOfImage(output);
    }
}

bool RunBatchPipeline(const std::vector<BatchItem>& items, const BatchStages& stages, JobContext& context,
                      const std::function<std::string(const BatchItem&)>& unreadable,
                      const std::function<void(int index, const std::string& skipped)>& itemEnded) {
    if (PipelineSwitchedOff()) return RunOneAfterAnother(items, stages, context, unreadable, itemEnded);
    PipelinedRun run(items, stages, context, unreadable, itemEnded);
    // The reader and the writers run on threads the job thread lends (JobContext::RunBeside).
    std::optional<LentTask> reader;
    std::vector<LentTask> writers;
    // Whatever way the run ends, every wait is ended before the tasks are waited for (their
    // handles, declared before this, go after it) and the run's hand-overs go.
    struct AbortOnExit {
        PipelinedRun& run;
        ~AbortOnExit() { run.EndEveryWait(); }
    } abortOnExit{run};

    reader = RunBesideIfPossible(context, [&run] { run.ReadItems(); });
    // No thread for the reader: the stages run one after the other on this thread.
    if (!reader) return RunOneAfterAnother(items, stages, context, unreadable, itemEnded);
    for (int w = 0; w < std::max(1, stages.writers); ++w) {
        std::optional<LentTask> writer = RunBesideIfPossible(context, [&run] { run.WriteItems(); });
        if (!writer) break;  // the items are written by the writers there are
        writers.push_back(std::move(*writer));
    }
    if (writers.empty()) {  // no thread for a writer: nothing was computed yet, so all run on this thread
        run.EndEveryWait();
        reader->Wait();
        return RunOneAfterAnother(items, stages, context, unreadable, itemEnded);
    }

    const int computed = run.ComputeItems();
    run.EndAfterTheLastCompute();
    reader->Wait();
    for (LentTask& writer : writers) writer.Wait();
    run.ThrowFirstFailure();
    return computed == static_cast<int>(items.size()) && !run.StopReachedAnItem();
}
