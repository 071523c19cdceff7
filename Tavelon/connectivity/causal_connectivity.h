#pragma once
// Causal connectivity between regions: does the column region follow the row region's changes one
// time step later, in the same direction with a positive correlation of the two mean series
// (synchronous), or in the opposite direction with a negative correlation (asynchronous)?
// Record (i, j) gets the weight of r * F, the p value of r and the centroid distance, all in the
// synchronous fields, whichever coupling is asked for.

#include "connectivity/region_series_pairs.h"

namespace tavelon {

// The counting rule of a causal coupling: same direction (or both 0); opposite direction or both 0.
// The same rule holds for 16-bit and float series, so one series gives one matrix in either type.
ChangeRule CausalChangeRule(Coupling coupling);

// p of r with the cut-offs of the causal family (mirrored for the asynchronous coupling):
// r > 0.99 gives 0.0; else r <= 0 gives 100000.0; else t > 9.4 gives 1e-18; else TTestPValue(t, N - 2).
double CutOffPValue(const PairStatistics& s, Coupling coupling);

// The decision for one ordered pair: no connection when G > F or G is not above one half; otherwise
// the coupling weight of x = r * F with the cut-off p value.
WeightAndP DecideCausalPair(const PairStatistics& s, Coupling coupling);

// Writes every off-diagonal record (i, j) of the n x n matrix (n = series.RegionCount()): synchronous
// weight, synchronous p and distance. changePairs is the number of lagged change pairs (at most N - 2).
void FillCausalMatrix(const RegionPairSeries& series, int changePairs, Coupling coupling, PBCONNPR* matrix);

// Closing pass of the members that write only the synchronous fields: diagonal weight 0.0, p
// 100000.0, distance 0.0; a negative weight (none is ever written) becomes 0.0 with p 100000.0; the
// distance of (j, i) becomes that of (i, j).
void CloseSynchronousMatrix(PBCONNPR* matrix, int n);

}  // namespace tavelon
