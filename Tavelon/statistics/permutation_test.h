#pragma once
// The two-sample permutation test of the difference of group means (Good, "Permutation Tests",
// 2nd ed., 2000, §3), with the relabellings drawn from the Windows run-time generator seeded at
// 1000, so that every call and every platform gives the same p value for the same groups.

#include <vector>

#include "velmoran_common/records.h"
#include "velmoran_common/windows_rand.h"

namespace tavelon {

// Arithmetic mean with a float running sum, as the permutation test compares means. count 0
// gives NaN.
float MeanOfArray(const float* values, int count);

// Two-sided permutation p of |mean1 - mean2| (the means taken from the records' mean fields):
// the share of 5000 random relabellings whose difference is at least as large. Reseeds and
// consumes the calling thread's generator (WinSrand(1000)). A group without values (count below
// 1 or no value array) gives 1.0: there is nothing to compare, so nothing is significant.
float PermutationTest(const SAMPLEPAR* group1, const SAMPLEPAR* group2);

// Working arrays of one permutation test, kept by a caller that runs many tests (one per cell of a
// parallel loop) so that no test allocates once the arrays have grown to the largest pool.
struct PermutationScratch {
    std::vector<float> pool, draw1, draw2, bound;
    std::vector<char> taken;
};

// The same test drawing from the caller's generator (reseeded with 1000 here, so the p value equals
// the one above) and using the caller's scratch: independent tests can run on several threads.
float PermutationTest(const SAMPLEPAR* group1, const SAMPLEPAR* group2, WindowsRandom& generator,
                      PermutationScratch& scratch);

}  // namespace tavelon
