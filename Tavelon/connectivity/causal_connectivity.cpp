/*
 * Scores each ordered region pair (i, j) for a one-step-lagged influence and writes weight, p
 * value and distance into an n x n record matrix. Both public members go through RunCausal, which
 * sets n and the change-pair count and hands a fill and a closing step to RunRegionPairMember. The
 * fill takes the pair statistics, counted under the coupling's change rule, through
 * DecideCausalPair, which gets p from CutOffPValue before weighting. The close must come after the
 * fill, since it sets the diagonal the fill skips and mirrors the distances.
 */
#include "connectivity/causal_connectivity.h"

#include "QZ_fMRIProcessing.h"
#include "connectivity/region_series_member.h"
#include "statistics/p_values.h"

#include <algorithm>

namespace tavelon {

ChangeRule CausalChangeRule(Coupling coupling) {
    return coupling == Coupling::Synchronous ? ChangeRule::SameDirection : ChangeRule::OppositeOrBothZero;
}

double CutOffPValue(const PairStatistics& s, Coupling coupling) {
    // The asynchronous coupling mirrors every test: its r and t are negated.
    const double sign = coupling == Coupling::Synchronous ? 1.0 : -1.0;
    const double r = sign * s.r, t = sign * s.t;
    if (r > 0.99) return 0.0;
    // With r = -0.4 the synchronous test stops here, while the asynchronous one sees 0.4 and goes
    // on to t.
    if (r <= 0.0) return kAbsent;
    if (t > 9.4) return 1e-18;
    return TTestPValue(s.t, s.degrees);
}

WeightAndP DecideCausalPair(const PairStatistics& s, Coupling coupling) {
    // Passing needs F >= G > 0.5, so both shares exceed one half; the negated test also turns a
    // NaN G into no connection. With F 0.7, G 0.6 and r 0.5, x is 0.35.
    if (s.backward > s.forward || !(s.backward > 0.5)) return WeightAndP{};
    return CouplingWeight(s.r * s.forward, CutOffPValue(s, coupling), coupling);
}

void FillCausalMatrix(const RegionPairSeries& series, int changePairs, Coupling coupling, PBCONNPR* matrix) {
    const int n = series.RegionCount();
    const ChangeRule rule = CausalChangeRule(coupling);
    ForEachRegionPair(n, PairRange::AllOrdered, [&](int i, int j) {
        const PairStatistics s = ComputePairStatistics(series, i, j, changePairs, rule);
        const WeightAndP w = DecideCausalPair(s, coupling);
        PBCONNPR& record = matrix[static_cast<size_t>(i) * n + j];
        record.fDistance = static_cast<float>(s.distance);
        record.fSynchWeight = static_cast<float>(w.weight);
        record.fSynchP = static_cast<float>(w.p);
    });
}

void CloseSynchronousMatrix(PBCONNPR* matrix, int n) {
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            PBCONNPR& record = matrix[static_cast<size_t>(i) * n + j];
            if (i == j) {
                record.fSynchWeight = 0.0f;
                record.fSynchP = kAbsent;
                record.fDistance = 0.0f;
            } else if (record.fSynchWeight < 0.0f) {
                record.fSynchWeight = 0.0f;
                record.fSynchP = kAbsent;
            }
        }
    }
    MirrorDistances(matrix, n);
}

}  // namespace tavelon

namespace {

// The table of the causal members holds regions 1 .. n in slots 0 .. n - 1, with n and the series
// length in element 0. The number of change pairs comes from that series length, but never from
// more volumes than are read (nTimePoints), so no change pair reaches past the series.
int RunCausal(QZ_fMRIProcessing& q, nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n,
              tavelon::Coupling coupling) {
    using namespace tavelon;
    n = table ? table[0].nRegions : 0;
    // An out-of-range count becomes 0 rather than being clamped, and the caller sees it because n
    // is a reference.
    if (n <= 0 || n > kMaxRegionCount) n = 0;
    // A table length of 200 with 180 volumes read gives 178.
    const int changePairs = table ? std::min(table[0].nTimePoints, q.nTimePoints) - 2 : 0;
    RegionPairMember member;
    member.fill = [&](const RegionPairSeries& series, PBCONNPR* matrix) {
        FillCausalMatrix(series, changePairs, coupling, matrix);
    };
    member.close = CloseSynchronousMatrix;
    return RunRegionPairMember(q, image, table, n, member, result);
}

}  // namespace

int QZ_fMRIProcessing::ObtainSynchCausalConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    return RunCausal(*this, image, table, result, n, tavelon::Coupling::Synchronous);
}

int QZ_fMRIProcessing::ObtainAsynCausalConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    return RunCausal(*this, image, table, result, n, tavelon::Coupling::Asynchronous);
}
