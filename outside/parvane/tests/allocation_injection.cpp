#include "allocation_injection.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> failNext{false};
}  // namespace

void FailNextAllocation() { failNext.store(true); }

bool AllocationFailurePending() { return failNext.load(); }

// The replaced allocation functions (the array and nothrow forms of the standard library forward
// to these). malloc and free keep them matched under the address sanitizer.
void* operator new(std::size_t size) {
    if (failNext.exchange(false)) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
