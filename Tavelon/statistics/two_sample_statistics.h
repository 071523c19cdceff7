#pragma once
// The two-sample test of one region's samples: Levene's test of equal variances on absolute
// deviations from the sample means (Levene 1960) chooses between Student's pooled-variance t and
// Welch's unequal-variance t with the Welch-Satterthwaite degrees of freedom (Welch 1947); where the
// variances differ, the two-sample permutation test decides whether Welch's t is used at all.

#include <vector>

#include "statistics/permutation_p_value.h"

namespace tavelon {

// The statistics of samples A (mA values) and B (mB values), in double precision by the exact
// formulas: means sum / mA and sum / mB; Levene's F = (mA + mB - 2) between / within; pooled
// t = d / sqrt((mA + mB)(SSA + SSB) / ((mA + mB - 2) mA mB)); Welch's t = d / sqrt(vA + vB) with
// vA = SSA / (mA (mA - 1)) and df = (vA + vB)^2 / (vA^2 / (mA - 1) + vB^2 / (mB - 1)).
// Only a denominator that is exactly 0 (an empty sample, no variance in either sample) takes the
// activation tests' small constants (mA + 1e-11, mB + 1e-10, within + 1e-10, + 1e-9 and + 1e-8 on
// the t errors, + 1e-7 on the variance counts, + 1e-10 on Welch's denominator), so no statistic
// depends on the scale of the data.
// A sample whose values are all equal has that value as its mean and deviations of exactly 0;
// noVariance holds when both samples are such (no statistic is defined, whatever the divisions give).
// d is meanA - meanB for direction 1, meanB - meanA for direction 2, 0 for any other direction.
// Both samples need at least two values for the statistics to be defined.
struct TwoSampleStatistics {
    double meanA = 0, meanB = 0, difference = 0;
    double leveneF = 0, pooledT = 0, welchT = 0, welchDf = 0;
    bool noVariance = false;
};
TwoSampleStatistics TwoSampleStatisticsOf(const double* a, int mA, const double* b, int mB, int direction);

enum class TwoSampleBranch { Pooled, Welch, Neither };

// Levene's p: the F test of leveneF with 1 and mA + mB - 2 degrees of freedom.
double LevenePValue(const TwoSampleStatistics& s, int mA, int mB);

// Levene's p above 0.05: the variances count as equal and the pooled t is used.
inline bool VariancesEqual(double leveneP) { return leveneP > 0.05; }

// The branch chosen by the permutation p of a region whose variances differ.
inline TwoSampleBranch BranchOfPermutationP(float permutationP) {
    return permutationP < 0.025f ? TwoSampleBranch::Welch : TwoSampleBranch::Neither;
}

// Equal variances (Levene's p above 0.05) select the pooled t; otherwise Welch's t is used when the
// permutation p is below 0.025, and no statistic at all when it is not. The permutation test runs
// only when it decides: permutationP is called only then.
template <typename PermutationP>
TwoSampleBranch ChooseTwoSampleBranch(double leveneP, PermutationP&& permutationP) {
    if (VariancesEqual(leveneP)) return TwoSampleBranch::Pooled;
    return BranchOfPermutationP(permutationP());
}

// The chosen statistic of one region: t and its two-sided p as floats (0 and 1 when no statistic is
// chosen), the mean difference, and whether a test was performed (both samples of two or more).
struct TwoSampleOutcome {
    float t = 0.0f, p = 1.0f, difference = 0.0f;
    bool tested = false;
};

// The outcome of a test (both samples of two or more values) once its branch is chosen.
TwoSampleOutcome TestedOutcome(const TwoSampleStatistics& s, int mA, int mB, TwoSampleBranch branch);

}  // namespace tavelon
