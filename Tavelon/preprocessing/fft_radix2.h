#pragma once
// Radix-2 decimation-in-time FFT (Cooley & Tukey 1965) of up to 512 points, as the processing
// library computes it: bit-reversed copy, a first stage of plain sums and differences, then
// log2(N) - 1 stages of butterflies whose complex products use three real multiplications. The
// twiddle table is built by the routine's own recurrence (entry i = entry i-1 times entry 1, from
// theta = 6.283185306 / N) - once per size and direction rather than in every call, which gives the
// same table bit for bit.
//
// The butterfly core is a template over the element type, so the band-pass filter can run the very
// same operations on a vector of several voxels' series at once (each lane gets exactly the result
// of the scalar transform).

#include <cstdint>

namespace fft {

constexpr int kMaxLog2 = 9;
constexpr int kMaxCount = 1 << kMaxLog2;  // 512

struct TwiddleTable {
    double re[kMaxCount];
    double im[kMaxCount];
};

// The table for 2^log2Count points (1 <= log2Count <= 9); inverse: e^(+i theta k), else e^(-i theta k).
const TwiddleTable& Twiddles(int log2Count, bool inverse);

// Bit-reversal permutation of 2^log2Count indexes.
const uint16_t* BitReversal(int log2Count);

// In-place butterflies on a bit-reversed sequence (re, im) of `count` elements.
// Always inlined, so a caller built for a wider instruction set runs it with that set.
template <typename T>
__attribute__((always_inline)) inline void Butterflies(T* re, T* im, int count, const TwiddleTable& w) {
    for (int i = 0; i < count; i += 2) {
        const T ar = re[i], br = re[i + 1];
        re[i] = ar + br;
        re[i + 1] = ar - br;
        const T ai = im[i], bi = im[i + 1];
        im[i] = ai + bi;
        im[i + 1] = ai - bi;
    }
    int s = count / 2;
    for (int h = 2; h < count; h *= 2) {
        s /= 2;
        const int block = 2 * h;
        for (int b0 = 0; b0 < count; b0 += block) {
            for (int j = 0; j < h; ++j) {
                const double wr = w.re[s * j];
                const double wi = w.im[s * j];
                const int lo = b0 + j;
                const int hi = lo + h;
                const T yr = re[hi];
                const T yi = im[hi];
                const T p = wr * yr;
                const T q = wi * yi;
                const T tr = p - q;
                const T ti = (wr + wi) * (yr + yi) - p - q;
                re[hi] = re[lo] - tr;
                im[hi] = im[lo] - ti;
                re[lo] = re[lo] + tr;
                im[lo] = im[lo] + ti;
            }
        }
    }
}

}  // namespace fft
