/*
 * Turns region mean series into a matrix of synchronous and asynchronous connection records. Each
 * pair above the diagonal is decided once, and the sign of its stored weight says which region
 * leads. The closing pass reads those signs and removes them, so it has to run after the fill. The
 * public members hand both steps to the shared region-pair runner and differ only in where the
 * region count comes from.
 */
#include "connectivity/correlation_connectivity.h"

#include "QZ_fMRIProcessing.h"
#include "connectivity/region_series_member.h"

#include "statistics/p_values.h"

#include <cmath>

namespace tavelon {

namespace {

// The weight is even in x; a scaled value of magnitude 1 or more (r at its bound) saturates.
double SaturatingWeight(double x) {
    return std::fabs(x) >= 1.0 ? kSaturatedWeight : ScaledCorrelationWeight(x);
}

}  // namespace

// The weight function drops the sign of r, so the minus put in front of it can carry the
// direction. With r = 0.5, F = 0.3 and G = 0.4 neither share reaches one half and G is larger, so
// the last branch gives -w(0.5 * 0.7) = -w(0.35), asynchronous.
CorrelationDecision DecideCorrelationPair(const PairStatistics& s) {
    const double f = s.forward, g = s.backward;
    CorrelationDecision d;
    // The p value belongs to r itself; the share that scales the weight does not enter it.
    d.p = TTestPValue(s.t, s.degrees);
    if (f >= g && f >= 0.5) {
        d.weight = SaturatingWeight(s.r * f);
    } else if (g > f && g >= 0.5) {
        d.weight = -SaturatingWeight(s.r * g);
    } else if (f >= g) {
        d.synchronous = false;
        d.weight = SaturatingWeight(s.r * (1.0 - g));
    } else {
        d.synchronous = false;
        d.weight = -SaturatingWeight(s.r * (1.0 - f));
    }
    return d;
}

void FillCorrelationMatrix(const RegionPairSeries& series, PBCONNPR* matrix) {
    const int n = series.RegionCount();
    // 200 time points give 199 changes, and pairing each with the next step's change leaves 198.
    const int changePairs = series.TimePoints() - 2;
    ForEachRegionPair(n, PairRange::AboveDiagonal, [&](int i, int j) {
        const PairStatistics s = ComputePairStatistics(series, i, j, changePairs, ChangeRule::SameDirection);
        const CorrelationDecision d = DecideCorrelationPair(s);
        PBCONNPR& record = matrix[static_cast<size_t>(i) * n + j];
        record.fDistance = static_cast<float>(s.distance);
        // Only the chosen kind is written; the other weight and p keep what the matrix held
        // before.
        if (d.synchronous) {
            record.fSynchWeight = static_cast<float>(d.weight);
            record.fSynchP = static_cast<float>(d.p);
        } else {
            record.fAsynchWeight = static_cast<float>(d.weight);
            record.fAsynchP = static_cast<float>(d.p);
        }
    });
}

void CloseCorrelationMatrix(PBCONNPR* matrix, int n) {
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            PBCONNPR& record = matrix[static_cast<size_t>(i) * n + j];
            PBCONNPR& mirror = matrix[static_cast<size_t>(j) * n + i];
            // The diagonal is its own mirror and the fill never writes it, so it gets fixed
            // values.
            if (i == j) {
                record.fSynchWeight = record.fAsynchWeight = 0.0f;
                record.fSynchP = record.fAsynchP = kAbsent;
                record.fDistance = 0.0f;
                continue;
            }
            // Row i comes before row j when i < j, so a weight moved below the diagonal is already
            // positive when its new record is visited and is not moved back. A weight of -0.4 at
            // (1, 3) ends as 0.4 at (3, 1).
            if (record.fSynchWeight < 0.0f) {
                mirror.fSynchWeight = -record.fSynchWeight;
                mirror.fSynchP = record.fSynchP;
                record.fSynchWeight = 0.0f;
                record.fSynchP = kAbsent;
            }
            if (record.fAsynchWeight < 0.0f) {
                record.fAsynchWeight = -record.fAsynchWeight;
                mirror.fAsynchWeight = 0.0f;
                mirror.fAsynchP = kAbsent;
            }
        }
    }
    // The fill stored distances above the diagonal only.
    MirrorDistances(matrix, n);
}

}  // namespace tavelon

namespace {

int RunCorrelation(QZ_fMRIProcessing& q, nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result) {
    using namespace tavelon;
    RegionPairMember member;
    member.fill = FillCorrelationMatrix;
    member.close = CloseCorrelationMatrix;
    return RunRegionPairMember(q, image, LabelIndexedRegions(table), n, member, result);
}

}  // namespace

int QZ_fMRIProcessing::ObtainCorrelationPbConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    // n is an output here: the caller's value is replaced.
    n = 84;
    return RunCorrelation(*this, image, table, n, result);
}

int QZ_fMRIProcessing::AALCorrelationPbConn(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result) {
    return RunCorrelation(*this, image, table, n, result);
}
