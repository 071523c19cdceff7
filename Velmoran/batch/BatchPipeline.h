#pragma once
// BatchPipeline: a batch step cut into three stages that overlap across items. While the worker
// computes item k, a reader thread reads item k + 1 and a writer thread writes (and commits) item
// k - 1, so the disk and the cores are busy at once instead of one after the other. The reader and
// the writers run on threads the job thread lends (JobContext::RunBeside), not the loop helper's.
//
//     struct Subject { SubjectImage series; ... };           // what one item carries
//     work.stages = MakeBatchStages<Subject>(
//         [run](const BatchItem& item, Subject& s) { ...; return std::string(); },   // reader thread
//         [run, &processing](const BatchItem& item, Subject& s, JobContext&) { ... },  // worker
//         [run](const BatchItem& item, Subject& s) { ...; return std::string(); });  // writer thread
//
// Each stage returns empty when it did its part, or why the item is skipped (a StageResult); a
// skipped item goes to no later stage. The rules that keep a run as it was when one step did all three:
//   * stages of one item run one after the other, items are read and computed in list order (and,
//     with one writer, written in it), and the item's end (progress, skip reason) is told in list
//     order once its write ended;
//   * the reader starts item k + 1 only once the worker has taken item k and fewer than
//     `carriesAtOnce` items are on their way (read, computed or being written). A run holds at most
//     three items' data by default (today's one, plus the one read ahead and the one being
//     written), or two for a compute that holds a series of its own;
//   * a further item is read beside those on their way only once the first item was computed and
//     only while the room the process has left (core/MemoryRoom.h: address-space limit, control
//     group, free memory) holds what an item took; an item for which memory ran out beside others
//     (StageResult::MemoryRanOut or std::bad_alloc from its read or compute) is read again once it is alone,
//     and the run goes on one item at a time, so wherever one item at a time fits the run completes;
//   * where no thread can be made for the reader or any writer, the stages run one after the other on
//     the worker;
//   * with two writers (`writers`), two items are written at once, each into files of its own;
//   * a stop request (run_stop.h) lets the worker take no further item: what it has taken is still
//     written and committed, what was only read is let go. An item a stage gave up on once the stop
//     was asked for (a library call that met it fails) is no skipped item: it is not ended, and the
//     run counts as stopped;
//   * a stage that throws ends the run: the items before the one that failed are still written (with
//     two writers, the one written beside it may be too), the later ones are let go, and the failure
//     is thrown again on the worker once the threads ended.
// Each stage owns what it works with: the reader and the writer keep their own image readers
// (KVQ_NIFTI_IO), and only the worker calls the processing library, whose lease the run holds. An
// output the library keeps in its own buffer is kept in the carry (KeptOutput) before the worker
// moves on.

#include "core/SubjectInputs.h"
#include "velmoran_common/nifti_image.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class JobContext;
struct BatchItem;

// What a stage gives: nothing when it did its part, else why the item is skipped. Memory running
// out is told by the kind, not by the reason's words, which every layer words its own way: a stage
// whose item ran out of memory (a read or a library call that could not get memory) says so with
// MemoryRanOut, and a pipelined run reads such an item again once it is alone.
class StageResult {
public:
    StageResult() = default;
    StageResult(std::string reason) : m_reason(std::move(reason)) {}  // NOLINT: a plain reason converts
    StageResult(const char* reason) : m_reason(reason) {}             // NOLINT
    static StageResult MemoryRanOut(std::string reason) {
        StageResult result(std::move(reason));
        result.m_memoryRanOut = true;
        return result;
    }
    // `reason`, of the kind memory running out when the failed read or call said so.
    static StageResult Failure(std::string reason, bool memoryRanOut) {
        return memoryRanOut ? MemoryRanOut(std::move(reason)) : StageResult(std::move(reason));
    }

    bool Done() const { return m_reason.empty(); }
    const std::string& Reason() const { return m_reason; }
    bool RanOutOfMemory() const { return m_memoryRanOut; }

private:
    std::string m_reason;
    bool m_memoryRanOut = false;
};

// What one item carries from its read to its write; a pipeline's own type derives from it.
struct BatchCarry {
    virtual ~BatchCarry() = default;
};

struct BatchStages {
    // The most items whose carries exist at once: 3 lets every stage hold one; 2 reads the next item
    // only once the previous one is written, for a compute that holds a series of its own.
    int carriesAtOnce = 3;
    // Writer threads: two write two items at once (files of their own), for a write that takes longer
    // than the compute. The items still end in list order.
    int writers = 1;
    std::function<std::unique_ptr<BatchCarry>()> makeCarry;
    std::function<StageResult(const BatchItem&, BatchCarry&)> read;                 // reader thread
    std::function<StageResult(const BatchItem&, BatchCarry&, JobContext&)> compute;  // worker thread
    std::function<StageResult(const BatchItem&, BatchCarry&)> write;                // writer thread

    explicit operator bool() const { return static_cast<bool>(makeCarry); }
};

// Reads a subject's image for a reading stage as ReadSubjectImage does; when it cannot, `failure`
// is the stage's result, of the kind memory running out when the reader could not get memory.
SubjectImage ReadStageImage(KVQ_NIFTI_IO& io, const std::filesystem::path& path, StageResult& failure);

// An image a stage made itself, such as the copy of an output the library keeps in its own buffer
// (where it puts its next output); freed with the carry that holds it.
struct OwnedImageDeleter {
    void operator()(nifti_image* image) const { FreeNiftiImage(image); }
};
using OwnedImage = std::unique_ptr<nifti_image, OwnedImageDeleter>;
// A full copy of `image` (header, names, voxels). Throws std::bad_alloc when memory runs out.
OwnedImage CopyOfImage(const nifti_image& image);

// An output the library made from one input volume, kept for the writer: written over that input
// (header, names, voxels) when its voxels take as many bytes, so a subject's outputs take no fresh
// memory, else copied. Either way the input is no longer needed. Throws std::bad_alloc when memory
// runs out.
class KeptOutput {
public:
    KeptOutput(SubjectImage input, const nifti_image& output);
    nifti_image& Image() { return m_copy ? *m_copy : *m_input; }

private:
    SubjectImage m_input;
    OwnedImage m_copy;
};

// The stages of one carry type: each function gets the item's own `Carry`.
template <class Carry, class Read, class Compute, class Write>
BatchStages MakeBatchStages(Read read, Compute compute, Write write, int carriesAtOnce = 3, int writers = 1) {
    struct Held : BatchCarry {
        Carry value;
    };
    BatchStages stages;
    stages.carriesAtOnce = carriesAtOnce;
    stages.writers = writers;
    stages.makeCarry = [] { return std::unique_ptr<BatchCarry>(new Held()); };
    stages.read = [read = std::move(read)](const BatchItem& item, BatchCarry& carry) -> StageResult {
        return read(item, static_cast<Held&>(carry).value);
    };
    stages.compute = [compute = std::move(compute)](const BatchItem& item, BatchCarry& carry,
                                                    JobContext& context) -> StageResult {
        return compute(item, static_cast<Held&>(carry).value, context);
    };
    stages.write = [write = std::move(write)](const BatchItem& item, BatchCarry& carry) -> StageResult {
        return write(item, static_cast<Held&>(carry).value);
    };
    return stages;
}

// Runs `items` through the stages. With VELMORAN_BATCH_PIPELINE=0 in the environment every item goes
// through its three stages before the next one starts, all on the worker: the run the pipeline is
// checked and measured against. `unreadable` (reader thread) gives why an item is skipped before
// its read, or empty. `itemEnded` runs on the writer thread, in list order, for every item taken
// and not given up on for a stop: its index and why it was skipped (empty when it was done). False
// when a stop request left items untaken or reached one; a stage's failure is thrown again here (the
// earliest item's, when several failed).
bool RunBatchPipeline(const std::vector<BatchItem>& items, const BatchStages& stages, JobContext& context,
                      const std::function<std::string(const BatchItem&)>& unreadable,
                      const std::function<void(int index, const std::string& skipped)>& itemEnded);
