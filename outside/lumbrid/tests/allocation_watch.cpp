/*
 * Replaces the global operator new and delete with versions over malloc and free that watch each
 * request on its way. The allocating forms note the size and then ask Refuse, which spends a byte
 * budget while armed and disarms itself at the request that exceeds it. The shared state is atomic
 * because any thread may allocate.
 */
#include "allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> largestRequest{0};
std::atomic<bool> armed{false};
std::atomic<bool> refused{false};
std::atomic<std::size_t> budgetLeft{0};

void Note(std::size_t size) {
    std::size_t seen = largestRequest.load();
    // A failed exchange reloads `seen`, so the loop ends once this size is stored or another
    // thread has stored one at least as large.
    while (size > seen && !largestRequest.compare_exchange_weak(seen, size)) {
    }
}

// Whether this request is the one to refuse.
bool Refuse(std::size_t size) {
    if (!armed.load()) return false;
    const std::size_t left = budgetLeft.load();
    // With a budget of 100, a request of 60 is served and leaves 40; one of 50 is then refused.
    // Freed memory gives nothing back to the budget.
    if (size <= left) {
        budgetLeft -= size;
        return false;
    }
    bool expected = true;
    // Of several threads past the budget, only the one that clears `armed` is refused.
    if (!armed.compare_exchange_strong(expected, false)) return false;
    refused = true;
    return true;
}

}  // namespace

namespace allocation_watch {

std::size_t LargestRequest() { return largestRequest.load(); }
void ResetLargestRequest() { largestRequest.store(0); }

void RefuseOnceAfter(std::size_t bytes) {
    refused = false;
    budgetLeft = bytes;
    // Armed last, so that no request is measured against the old budget.
    armed = true;
}

bool Refused() { return refused.load(); }

}  // namespace allocation_watch

// The replaced allocation functions; the array and nothrow forms too, because the address sanitizer
// supplies each form on its own.
void* operator new(std::size_t size) {
    Note(size);
    if (Refuse(size)) throw std::bad_alloc();
    // malloc(0) may return null, which would be taken for a lack of memory, so an empty request
    // asks for one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    Note(size);
    if (Refuse(size)) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
