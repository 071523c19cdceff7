#pragma once
// Entropy connectivity between regions: the causal decision with the one-half test on the forward
// share F, over every ordered pair of a label-indexed table. Synchronous members count same-direction
// change pairs (or both 0) and reward a positive correlation; asynchronous members count
// opposite-direction pairs only and reward a negative one. The Brodmann members cut the p value off
// as the causal family does; the AAL members use the plain t-test p.

#include "connectivity/causal_connectivity.h"

namespace tavelon {

// Same direction (or both 0) for the synchronous coupling, opposite direction only otherwise.
ChangeRule EntropyChangeRule(Coupling coupling);

// No connection when G > F or F is not above one half; otherwise the coupling weight of x = r * F,
// with the cut-off p (pCutOffs) or TTestPValue(t, N - 2).
WeightAndP DecideEntropyPair(const PairStatistics& s, Coupling coupling, bool pCutOffs);

// Writes every off-diagonal record (i, j): synchronous weight, synchronous p and distance, with
// N - 2 lagged change pairs. Close with CloseSynchronousMatrix.
void FillEntropyMatrix(const RegionPairSeries& series, Coupling coupling, bool pCutOffs, PBCONNPR* matrix);

}  // namespace tavelon
