#pragma once
// Change connectivity between regions: a pair above the diagonal is connected only when both
// shares of lagged change pairs (same direction for the synchronous coupling, opposite direction for
// the asynchronous one) exceed one half and the correlation has the coupling's sign. The larger
// share picks the leading region and scales r; weight and p go to the synchronous fields of the
// leading region's record.

#include "connectivity/region_series_pairs.h"

namespace tavelon {

// Same direction (or both 0) for the synchronous coupling, opposite direction only otherwise.
ChangeRule ChangeCountingRule(Coupling coupling);

// Signed synchronous weight and p of pair (i, j), i < j: G <= F and G > 0.5 gives +w(r F);
// G > F and F > 0.5 gives -w(r G) (moved to (j, i) by the closing pass); otherwise, or when r has
// the wrong sign, weight 0.0 with p 100000.0. p = TTestPValue(t, N - 2).
WeightAndP DecideChangePair(const PairStatistics& s, Coupling coupling);

// Writes the records above the diagonal with N - 2 lagged change pairs.
void FillChangeMatrix(const RegionPairSeries& series, Coupling coupling, PBCONNPR* matrix);

// Diagonal: both weights 0.0, both p 100000.0, distance 0.0. A negative synchronous weight moves,
// with its p, to the mirror record. Then the distances are mirrored.
void CloseChangeMatrix(PBCONNPR* matrix, int n);

}  // namespace tavelon
