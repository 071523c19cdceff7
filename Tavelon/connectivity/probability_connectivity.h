#pragma once
// Probability connectivity between regions, from the signs of one-step-lagged changes alone: the
// larger share of same-direction change pairs (row leading F, column leading G) becomes a
// synchronous weight on the leading region's record when it reaches one half; otherwise the
// complement of the smaller share becomes an asynchronous weight above the diagonal. Each
// connection is marked by the flag of the record that carries its weight.

#include "connectivity/region_series_pairs.h"

namespace tavelon {

// The signed decision for pair (i, j), i < j, with g(x) = x ln((1 + x) / (1 - x)), 33.0 for x >= 1:
// G <= F, F >= 0.5: sync +g(F); G > F, G >= 0.5: sync -g(G); G <= F, F < 0.5: async +g(1 - G);
// G > F, G < 0.5: async -g(1 - F).
struct ProbabilityDecision {
    bool synchronous = true;
    double weight = 0.0;
};
ProbabilityDecision DecideProbabilityPair(double forward, double backward);

// Writes weight and flag of the records above the diagonal with N - 2 lagged change pairs; no
// correlation, p value or distance.
void FillProbabilityMatrix(const RegionPairSeries& series, PBCONNPR* matrix);

// Diagonal weights 0.0. A negative synchronous weight moves, with its flag, to the mirror record; a
// negative asynchronous weight turns positive in place (and the mirror's asynchronous weight is 0.0).
void CloseProbabilityMatrix(PBCONNPR* matrix, int n);

}  // namespace tavelon
