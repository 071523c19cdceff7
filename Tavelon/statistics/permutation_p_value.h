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

// Many permutation tests of the same two group sizes (the regions of one activation test): each
// test's p value is the one PermutationTest gives for its groups, bit for bit, but all tests are
// counted over one pass of the shared relabellings, several tests side by side in vector lanes (the
// float sums of every test in the order of the single test), on all cores. Leaves the calling
// thread's generator untouched.
class SameSizePermutationTests {
public:
    SameSizePermutationTests(int size1, int size2);
    // Adds a test: size1 values of group 1 and size2 of group 2 (each rounded to float, as the test's
    // pool holds them) and the two group means as the records hold them.
    void Add(const double* group1, double mean1, const double* group2, double mean2);
    int Count() const { return static_cast<int>(means_.size() / 2); }
    // The p value of every test added, in the order added.
    std::vector<float> PValues() const;

private:
    int size1_, size2_;
    std::vector<float> pools_;     // Count() x (size1 + size2): group 1's values, then group 2's
    std::vector<double> means_;    // Count() x 2: the means of group 1 and group 2
};

}  // namespace tavelon
