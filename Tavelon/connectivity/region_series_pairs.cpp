/*
 * Turns region sums into the numbers that connectivity members decide on. PrepareRegionPairSeries
 * makes the row and column means once; ComputePairStatistics then only reads them, combining
 * lagged change shares, correlation, t and centroid distance for one ordered pair, so pairs can be
 * computed in parallel. CouplingWeight maps a scaled correlation to a weight, and the remaining
 * functions size the matrix, walk its pairs and mirror distances.
 */
#include "connectivity/region_series_pairs.h"

#include "velmoran_common/parallel_for.h"

#include <cmath>
#include <limits>

namespace tavelon {

RegionSeriesStatus PrepareRegionPairSeries(const nifti_image* image, const BAMASKPAR* firstSlot, int n,
                                           int timePoints, const VoxelToWorld& toWorld, RegionPairSeries& series) {
    RegionSums sums;
    const RegionSeriesStatus status = ComputeRegionSums(image, firstSlot, n, timePoints, toWorld, sums);
    if (status != RegionSeriesStatus::Ok) return status;
    // Both sets come from the same sums, so the image is read once; only the divisor offset
    // differs between them.
    series.rows = MakeRegionMeans(sums, kRowDivisorOffset);
    series.columns = MakeRegionMeans(sums, kColumnDivisorOffset);
    series.nonFiniteRegions = sums.nonFiniteRegions;
    return status;
}

namespace {

// Two zero changes count under SameDirection and OppositeOrBothZero but not under
// OppositeDirection, because 0 * 0 < 0 is false.
bool Counts(int8_t a, int8_t b, ChangeRule rule) {
    switch (rule) {
    case ChangeRule::SameDirection: return a == b;
    case ChangeRule::OppositeDirection: return a * b < 0;
    case ChangeRule::OppositeOrBothZero: return a == -b;
    }
    return false;
}

}  // namespace

// Reads index changePairs of both arrays. With row signs +, +, -, column signs -, +, +,
// changePairs 2 and SameDirection, forward compares (+,+) and (+,+) for about 1, while backward
// compares (+,-) and (-,+) for 0.
void LaggedChangeRatios(const int8_t* rowChanges, const int8_t* columnChanges, int changePairs, ChangeRule rule,
                        double& forward, double& backward) {
    int forwardCount = 0, backwardCount = 0;
    for (int k = 0; k < changePairs; ++k) {
        forwardCount += Counts(rowChanges[k], columnChanges[k + 1], rule);
        backwardCount += Counts(rowChanges[k + 1], columnChanges[k], rule);
    }
    // The small offset makes an empty range 0 / 1e-11 = 0 instead of 0 / 0.
    const double divisor = (changePairs > 0 ? changePairs : 0) + 1e-11;
    forward = forwardCount / divisor;
    backward = backwardCount / divisor;
}

double SeriesCorrelation(const RegionMeans& rows, int i, const RegionMeans& columns, int j) {
    // A constant series is recognised from its values, not from the variance term: for constant
    // values of large magnitude N * sum(a^2) - sum(a)^2 can round to a small positive number, and two
    // such series then gave |r| well above 1.
    if (!rows.varies[i] || !columns.varies[j]) return 0.0;
    const int n = rows.timePoints;
    const float* a = rows.Series(i);
    const float* b = columns.Series(j);
    double sab = 0.0;
    for (int t = 0; t < n; ++t) sab += static_cast<double>(a[t]) * b[t];
    const double sa = rows.valueSums[i], sb = columns.valueSums[j];
    const double varA = n * rows.squareSums[i] - sa * sa;
    const double varB = n * columns.squareSums[j] - sb * sb;
    // Written as negated comparisons so that a NaN variance term also returns 0.
    if (!(varA > 0.0) || !(varB > 0.0)) return 0.0;
    return (n * sab - sa * sb) / (std::sqrt(varA) * std::sqrt(varB) + 1e-5);
}

// For r = 0.6 and df = 16, rest is 0.64 and t = 0.6 * 4 / 0.8 = 3. The negated test also catches
// an |r| that rounding pushed past 1, which would otherwise take the root of a negative number.
double CorrelationT(double r, double df) {
    const double rest = 1.0 - r * r;
    if (!(rest > 0.0)) return std::copysign(std::numeric_limits<double>::infinity(), r);
    return r * std::sqrt(df) / std::sqrt(rest);
}

PairStatistics ComputePairStatistics(const RegionPairSeries& series, int i, int j, int changePairs, ChangeRule rule) {
    PairStatistics s;
    LaggedChangeRatios(series.rows.Changes(i), series.columns.Changes(j), changePairs, rule, s.forward, s.backward);
    s.degrees = series.TimePoints() - 2;
    s.r = SeriesCorrelation(series.rows, i, series.columns, j);
    s.t = CorrelationT(s.r, s.degrees);
    const double* a = series.rows.Centroid(i);
    const double* b = series.columns.Centroid(j);
    s.distance = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    return s;
}

double ScaledCorrelationWeight(double x) { return x * std::log((1.0 + x) / (1.0 - x)); }

WeightAndP CouplingWeight(double x, double p, Coupling coupling) {
    // Folding the sign lets one set of tests serve both couplings: x = -0.5 under Asynchronous
    // gives leading 0.5 and the weight 0.5 * ln 3, about 0.549. Values at or beyond saturation
    // must leave before ScaledCorrelationWeight, whose logarithm is not finite there.
    const double leading = coupling == Coupling::Synchronous ? x : -x;  // > 0 when x has the coupling's sign
    if (!(leading > 0.0)) return WeightAndP{};
    if (leading >= 1.0) return WeightAndP{kSaturatedWeight, p};
    return WeightAndP{ScaledCorrelationWeight(x), p};
}

// For n = 3, AboveDiagonal visits (0,1), (0,2) and (1,2); AllOrdered visits those and their three
// reverses.
void ForEachRegionPair(int n, PairRange range, const std::function<void(int i, int j)>& pair) {
    ParallelFor(n, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            for (int j = range == PairRange::AboveDiagonal ? static_cast<int>(i) + 1 : 0; j < n; ++j)
                if (j != i) pair(static_cast<int>(i), j);
    }, 1);
}

PBCONNPR* RenewConnectionMatrix(OwnedBuffer<PBCONNPR>& matrix, int n) {
    const bool valid = n > 0 && n <= kMaxRegionCount;
    return matrix.Renew(valid ? static_cast<size_t>(n) * n : 1);
}

// Run this only after the records above the diagonal have their distances; no other field is
// copied.
void MirrorDistances(PBCONNPR* matrix, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) matrix[static_cast<size_t>(j) * n + i].fDistance = matrix[static_cast<size_t>(i) * n + j].fDistance;
}

}  // namespace tavelon
