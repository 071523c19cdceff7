#pragma once
// The one loop helper for per-voxel, per-ray and per-cell work: splits [0, count) into chunks and
// runs them on all cores. The body must write only to its own indexes, so the result is the same
// as a single-threaded run. An optional progress callback is called from the calling thread with
// the number of finished items.

#include <cstdint>
#include <functional>

using ChunkBody = std::function<void(int64_t begin, int64_t end)>;
using ProgressCallback = std::function<void(int64_t done, int64_t total)>;

// Number of worker threads used (hardware concurrency, or $VELMORAN_THREADS when set; at least 1).
int WorkerThreadCount();

// Runs body over [0, count) in chunks of about `grain` items (0 = choose). Blocks until all are
// done. With threads == 1, or a small count, runs inline.
// When the body (or the progress callback) throws on any thread, no further chunk starts; once the
// chunks already running have stopped, the first exception is rethrown to the caller. The pool
// stays usable for the next call. Once the process was asked to stop (run_stop.h), no further chunk
// starts and the call throws RunStopped the same way.
void ParallelFor(int64_t count, const ChunkBody& body, int64_t grain = 0,
                 const ProgressCallback& progress = nullptr, int threads = 0);
