#include "batch/BatchPipeline.h"

#include "batch/BatchJob.h"
#include "platform/JobLauncher.h"
#include "velmoran_common/run_stop.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <algorithm>
#include <optional>

namespace {

// One item on its way through the stages.
struct Piece {
    int index = 0;
    std::unique_ptr<BatchCarry> carry;
    std::string skipped;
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
// before it makes the next one, and a writer waits for its item's turn to end, so items end in list
// order whichever writer finished first. CloseCarries ends the reader's wait (the worker takes no
// further item); Abort ends every wait.
class RunGate {
public:
    explicit RunGate(int carries) : m_freeCarries(carries < 1 ? 1 : carries) {}
    // False once closed or aborted.
    bool AcquireCarry() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_freeCarries > 0 || m_carriesClosed || m_aborted; });
        if (m_carriesClosed || m_aborted) return false;
        --m_freeCarries;
        return true;
    }
    void ReleaseCarry() {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_freeCarries;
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
    int m_freeCarries;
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
        if (skipped.empty() && stages.read) skipped = stages.read(item, *carry);
        if (skipped.empty() && stages.compute) skipped = stages.compute(item, *carry, context);
        if (skipped.empty() && stages.write) skipped = stages.write(item, *carry);
        carry.reset();
        if (itemEnded) itemEnded(i, skipped);
    }
    return true;
}

bool PipelineSwitchedOff() {
    const char* setting = std::getenv("VELMORAN_BATCH_PIPELINE");
    return setting != nullptr && std::strcmp(setting, "0") == 0;
}

}  // namespace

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
    const int count = static_cast<int>(items.size());
    Handover toWorker, toWriter;
    RunGate gate(stages.carriesAtOnce);
    Failures failures;
    // The reader and the writers run on threads the job thread lends (JobContext::RunBeside).
    LentTask reader;
    std::vector<LentTask> writers;
    // Whatever way the run ends, every wait is ended before the tasks are waited for (their
    // handles, declared before this, go after it) and the hand-overs go.
    struct AbortOnExit {
        Handover& toWorker;
        Handover& toWriter;
        RunGate& gate;
        ~AbortOnExit() {
            gate.Abort();
            toWorker.Abort();
            toWriter.Abort();
        }
    } abortOnExit{toWorker, toWriter, gate};

    reader = context.RunBeside([&] {
        for (int i = 0; i < count; ++i) {
            // The next read starts once the worker has taken the previous item and a carry is free.
            if (RunStopRequested() || !toWorker.WaitEmpty() || !gate.AcquireCarry()) break;
            Piece piece;
            piece.index = i;
            try {
                const BatchItem& item = items[static_cast<size_t>(i)];
                piece.carry = stages.makeCarry();
                if (unreadable) piece.skipped = unreadable(item);
                if (piece.skipped.empty() && stages.read) piece.skipped = stages.read(item, *piece.carry);
            } catch (...) {
                failures.Add(i, std::current_exception());
                break;
            }
            if (!toWorker.Put(std::move(piece))) break;
        }
        toWorker.Finish();
    });

    const auto write = [&] {
        while (std::optional<Piece> piece = toWriter.Take()) {
            try {
                if (piece->skipped.empty() && stages.write)
                    piece->skipped = stages.write(items[static_cast<size_t>(piece->index)], *piece->carry);
                piece->carry.reset();  // its data goes before the reader may make the next carry
                gate.ReleaseCarry();
                if (!gate.WaitTurn(piece->index)) break;
                if (itemEnded) itemEnded(piece->index, piece->skipped);
                gate.Ended();
            } catch (...) {
                failures.Add(piece->index, std::current_exception());
                toWriter.Abort();
                gate.Abort();
                break;
            }
        }
    };
    for (int w = 0; w < std::max(1, stages.writers); ++w) writers.push_back(context.RunBeside(write));

    int taken = 0;
    for (;;) {
        if (RunStopRequested() || failures.Any()) break;  // no further item
        std::optional<Piece> piece = toWorker.Take();  // the reader may start on the next item
        if (!piece) break;
        ++taken;
        try {
            if (piece->skipped.empty() && stages.compute)
                piece->skipped = stages.compute(items[static_cast<size_t>(piece->index)], *piece->carry, context);
        } catch (...) {
            failures.Add(piece->index, std::current_exception());
            break;
        }
        if (!toWriter.Put(std::move(*piece))) break;
    }
    gate.CloseCarries();  // the reader makes no further carry
    toWorker.Abort();     // an item read ahead and not taken is let go
    toWriter.Finish();    // what the worker handed on is still written
    reader.Wait();
    for (LentTask& writer : writers) writer.Wait();
    failures.ThrowFirst();
    return taken == count;
}
