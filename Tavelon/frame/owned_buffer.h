#pragma once
// A result buffer owned by the implementation object. Callers receive raw pointers into it and never
// free them; the pointer stays valid until the next call that produces the same buffer.
//
// Two ways to produce it:
//   Grow(n)  - the buffer made "once": kept across calls and reused, but grown (zero-filled) when a
//              later call needs more room than an earlier one, so a larger second subject never
//              writes past the end of a buffer sized for the first.
//   Renew(n) - the buffer made "per call": the old one is released and a zero-filled one of n
//              elements made.
// A buffer of LargeAllocationBytes or more (the per-voxel records of a series: 241 MB of regression
// records at 61 x 73 x 61) is value-initialised on all cores, so its pages are first touched in
// parallel instead of by one thread; the contents are the same.

#include "large_allocation.h"
#include "velmoran_common/parallel_for.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

template <typename T>
class OwnedBuffer {
public:
    OwnedBuffer() = default;
    OwnedBuffer(const OwnedBuffer&) = delete;
    OwnedBuffer& operator=(const OwnedBuffer&) = delete;

    T* Grow(size_t count) {
        if (count > m_capacity || !m_data) Renew(count);
        return m_data.get();
    }

    T* Renew(size_t count) {
        m_data.reset();
        m_capacity = 0;  // stays empty when the allocation below throws
        const size_t elements = count == 0 ? 1 : count;
        if (std::is_trivially_destructible_v<T> && elements * sizeof(T) >= LargeAllocationBytes) {
            T* p = static_cast<T*>(AllocateLarge(elements * sizeof(T)));
            ParallelFor(
                static_cast<int64_t>(elements),
                [p](int64_t begin, int64_t end) {
                    for (int64_t i = begin; i < end; ++i) ::new (static_cast<void*>(p + i)) T();  // value-initialised
                },
                4096);
            m_data = std::unique_ptr<T[], Deleter>(p, Deleter{true});
        } else {
            m_data = std::unique_ptr<T[], Deleter>(new T[elements](), Deleter{false});  // zero for numbers
        }
        m_capacity = count;
        return m_data.get();
    }

    void Release() {
        m_data.reset();
        m_capacity = 0;
    }

    T* get() const { return m_data.get(); }
    size_t capacity() const { return m_capacity; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    struct Deleter {
        bool large = false;
        void operator()(T* p) const {
            if (large)
                FreeLarge(p);  // trivially destructible: nothing to destroy
            else
                delete[] p;
        }
    };
    std::unique_ptr<T[], Deleter> m_data;
    size_t m_capacity = 0;
};
