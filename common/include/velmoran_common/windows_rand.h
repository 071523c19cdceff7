#pragma once
// The Windows C run-time pseudo-random generator, bit for bit, so that permutation tests and
// simulations give the same numbers as on Windows: x = x * 214013 + 2531011, result
// (x >> 16) & 0x7FFF. The state is per thread and starts at seed 1.

#include <cstdint>

constexpr int WIN_RAND_MAX = 0x7FFF;

void WinSrand(uint32_t seed);
int WinRand();

// A generator object for code that wants its own stream (for example one per permutation cell).
class WindowsRandom {
public:
    explicit WindowsRandom(uint32_t seed = 1) : state_(seed) {}
    void Seed(uint32_t seed) { state_ = seed; }
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }

private:
    uint32_t state_;
};
