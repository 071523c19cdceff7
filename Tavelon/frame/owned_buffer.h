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

#include <cstddef>
#include <memory>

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
        m_data = std::make_unique<T[]>(count == 0 ? 1 : count);  // value-initialised: zero for numbers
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
    std::unique_ptr<T[]> m_data;
    size_t m_capacity = 0;
};
