#include "allocation_injection.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> failNext{false};
}  // namespace

void FailNextAllocation() { failNext.store(true); }

bool AllocationFailurePending() { return failNext.load(); }

// The replaced allocation functions. The array and nothrow forms are replaced too, because the
// address sanitizer supplies each form on its own; malloc and free keep them all matched.
void* operator new(std::size_t size) {
    if (failNext.exchange(false)) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new(size, std::nothrow);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
