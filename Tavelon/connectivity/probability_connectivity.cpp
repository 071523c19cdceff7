/*
 * Derives region connections from the signs of lagged changes, without using a correlation. Each
 * pair above the diagonal yields one signed weight, synchronous or asynchronous, and a flag on the
 * same record. The closing pass turns the sign into a position in the matrix, so it depends on the
 * fill having run first. The public member connects both steps to the shared region-pair runner.
 */
#include "connectivity/probability_connectivity.h"

#include "QZ_fMRIProcessing.h"
#include "connectivity/region_series_member.h"

namespace tavelon {

namespace {

// The arguments are shares or their complements, so they are not negative and need no absolute
// value.
double ShareWeight(double x) { return x >= 1.0 ? kSaturatedWeight : ScaledCorrelationWeight(x); }

}  // namespace

// Each case passes on a value of at least one half, so the weight is never 0 and its sign always
// shows the direction. F = 0.3 and G = 0.4 give -g(0.7), asynchronous; F = G = 0 gives the
// saturated asynchronous weight, because 1 - G is 1.
ProbabilityDecision DecideProbabilityPair(double forward, double backward) {
    const double f = forward, g = backward;
    if (g <= f && f >= 0.5) return {true, ShareWeight(f)};
    if (g > f && g >= 0.5) return {true, -ShareWeight(g)};
    if (g <= f) return {false, ShareWeight(1.0 - g)};
    return {false, -ShareWeight(1.0 - f)};
}

void FillProbabilityMatrix(const RegionPairSeries& series, PBCONNPR* matrix) {
    const int n = series.RegionCount();
    // N points have N - 1 changes, and the one-step lag uses up one more.
    const int changePairs = series.TimePoints() - 2;
    ForEachRegionPair(n, PairRange::AboveDiagonal, [&](int i, int j) {
        double forward = 0.0, backward = 0.0;
        // Only change signs are read, the row region's from the row means and the column region's
        // from the column means, so the size of a change has no influence.
        LaggedChangeRatios(series.rows.Changes(i), series.columns.Changes(j), changePairs,
                           ChangeRule::SameDirection, forward, backward);
        const ProbabilityDecision d = DecideProbabilityPair(forward, backward);
        PBCONNPR& record = matrix[static_cast<size_t>(i) * n + j];
        // Exactly one flag is set per pair; the fields of the other kind are left as they were.
        if (d.synchronous) {
            record.fSynchWeight = static_cast<float>(d.weight);
            record.fSynchSet = 1.0f;
        } else {
            record.fAsynchWeight = static_cast<float>(d.weight);
            record.fAsynchSet = 1.0f;
        }
    });
}

void CloseProbabilityMatrix(PBCONNPR* matrix, int n) {
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            PBCONNPR& record = matrix[static_cast<size_t>(i) * n + j];
            if (i == j) {
                record.fSynchWeight = record.fAsynchWeight = 0.0f;
                continue;
            }
            PBCONNPR& mirror = matrix[static_cast<size_t>(j) * n + i];
            // Both weights are read before either is changed.
            const float synch = record.fSynchWeight, asynch = record.fAsynchWeight;
            // For i < j the record above the diagonal is visited first, so a moved weight is
            // positive by the time its new place is reached and stays there.
            if (synch < 0.0f) {
                // The flag travels with the weight, so the connection is marked where it lies.
                mirror.fSynchWeight = -synch;
                mirror.fSynchSet = record.fSynchSet;
                record.fSynchWeight = 0.0f;
                record.fSynchSet = 0.0f;
            }
            // An asynchronous connection stays above the diagonal, so its flag is already on the
            // right record and only the sign goes.
            if (asynch < 0.0f) {
                mirror.fAsynchWeight = 0.0f;
                record.fAsynchWeight = -asynch;
            }
        }
    }
}

}  // namespace tavelon

// Regions 1 .. 84 of the label-indexed Brodmann table; no world coordinates are needed.
int QZ_fMRIProcessing::ObtainProbabilityConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    using namespace tavelon;
    // The caller's n is overwritten with the region count used.
    n = 84;
    RegionPairMember member;
    member.centroids = false;
    member.fill = FillProbabilityMatrix;
    member.close = CloseProbabilityMatrix;
    return RunRegionPairMember(*this, image, LabelIndexedRegions(table), n, member, result);
}
