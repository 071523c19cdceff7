#pragma once
// Correlation connectivity between regions: for each pair above the diagonal, the larger share of
// same-direction lagged changes picks the kind and the direction of the connection. A share of at
// least one half gives a synchronous weight on the record of the leading region; otherwise the
// pair gets an asynchronous weight above the diagonal. The weight is that of r scaled by a share
// (the sign of r is not kept), the p value is the t-test p of r, and every record carries the
// centroid distance.

#include "connectivity/region_series_pairs.h"

namespace tavelon {

// The signed decision for pair (i, j), i < j: the weight is negative where it belongs to the mirror
// record (synchronous, case 2) or is to be turned positive in place (asynchronous, case 4).
struct CorrelationDecision {
    bool synchronous = true;
    double weight = 0.0;  // signed: the sign carries the direction until the closing pass
    double p = 0.0;
};

// Cases on F and G: F >= G, F >= 0.5: +w(r F); G > F, G >= 0.5: -w(r G) synchronous;
// F >= G, F < 0.5: +w(r (1 - G)); G > F, G < 0.5: -w(r (1 - F)) asynchronous; w = 33.0 when the
// scaled value reaches 1. p = TTestPValue(t, N - 2).
CorrelationDecision DecideCorrelationPair(const PairStatistics& s);

// Writes the records above the diagonal with N - 2 lagged change pairs (same-direction rule).
void FillCorrelationMatrix(const RegionPairSeries& series, PBCONNPR* matrix);

// Diagonal: both weights 0.0, both p 100000.0, distance 0.0. A negative synchronous weight moves,
// with its p, to the mirror record; a negative asynchronous weight turns positive in place. Then
// the distances are mirrored.
void CloseCorrelationMatrix(PBCONNPR* matrix, int n);

}  // namespace tavelon
