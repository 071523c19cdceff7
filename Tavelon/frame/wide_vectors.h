#pragma once
// Loops built for AVX-512 on whole 512-bit registers. GCC's AVX-512 builds (target_clones
// "avx512f") keep to 256-bit vectors, and then convert doubles to narrower types in halves with
// shuffles; a loop that streams voxels runs up to a third faster on the full width. A hot loop is
// written once as an always-inline body and built twice: a TAVELON_WIDE_VECTORS copy, taken when
// HasWideVectors(), and a target_clones("avx2", "default") copy for other processors. Without fused
// multiply-add contraction (ISO C++) every copy gives the same bits.

#define TAVELON_WIDE_VECTORS __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,prefer-vector-width=512")))

// Whether this processor runs the TAVELON_WIDE_VECTORS copies.
inline bool HasWideVectors() {
    static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    return wide;
}
