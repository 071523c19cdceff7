#pragma once
// Memory for the large per-voxel work buffers of the processing library (hundreds of megabytes for a
// 61 x 73 x 61 x 230 series). A fresh buffer costs one page fault per 4 KiB page when it is first
// written, and those faults, not the arithmetic, dominate a pass that writes it once. Buffers of
// LargeAllocationBytes or more are therefore aligned to 2 MiB and marked for transparent huge pages,
// so the kernel maps them 2 MiB at a time. The contents are not initialised.

#include <cstddef>

inline constexpr size_t LargeAllocationBytes = size_t{32} << 20;

// Room for `bytes` bytes (at least one); throws std::bad_alloc when memory runs out.
void* AllocateLarge(size_t bytes);
// Writes a zero into every 4 KiB page of [p, p + bytes) on all cores, so the pages of a buffer that
// is then filled a little at a time (one volume per call) are mapped and cleared at once, in
// parallel, instead of by whichever thread writes first.
void TouchPagesInParallel(void* p, size_t bytes);
// Releases memory from AllocateLarge (null is ignored).
void FreeLarge(void* p);
