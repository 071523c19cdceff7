#pragma once
// How many threads a piece of per-ray or per-voxel work is worth. Starting and joining the workers
// of one ParallelFor costs tens of microseconds per thread, while one glyph of a rendering (a tube,
// a ball) holds only some ten thousand cells; casting each of the dozens of glyphs of a network on
// every core would spend more on starting threads than on the cells. The result does not depend on
// the thread count, so small pieces run on fewer threads and large ones on all cores.

#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <cstdint>

// Items one thread should have before another is started: about a tenth of a millisecond of cells,
// voxels or pixels.
inline constexpr int64_t kItemsPerThread = 16384;
// A pixel merge or conversion is a few loads and stores, cheaper than a cell or a voxel of the casts.
inline constexpr int64_t kPixelsPerThread = 4 * kItemsPerThread;

inline int ThreadsForWork(int64_t items, int64_t itemsPerThread = kItemsPerThread) {
    const int64_t wanted = items / std::max<int64_t>(itemsPerThread, 1);
    return static_cast<int>(std::clamp<int64_t>(wanted, 1, WorkerThreadCount()));
}
