// Large work buffers aligned for transparent huge pages.
#include "large_allocation.h"

#include "velmoran_common/parallel_for.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}

void* AllocateLarge(size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes < LargeAllocationBytes) {
        void* p = std::malloc(bytes);
        if (p == nullptr) throw std::bad_alloc();
        return p;
    }
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
    // Advice only: where huge pages are unavailable the buffer works with ordinary pages.
    ::madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

void TouchPagesInParallel(void* p, size_t bytes) {
    constexpr int64_t kPage = 4096;
    char* bytesOf = static_cast<char*>(p);
    const int64_t pages = (static_cast<int64_t>(bytes) + kPage - 1) / kPage;
    ParallelFor(
        pages, [bytesOf](int64_t b, int64_t e) {
            for (int64_t page = b; page < e; ++page) bytesOf[page * kPage] = 0;
        },
        512);  // 2 MiB per task: one huge page
}

void FreeLarge(void* p) { std::free(p); }
