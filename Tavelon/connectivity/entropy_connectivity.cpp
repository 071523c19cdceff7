/*
 * Builds a connection matrix of a single coupling by judging each ordered region pair separately.
 * The coupling selects how lagged changes are counted and also goes into the weight calculation,
 * while a flag chooses between the cut-off p and the plain t-test p. Each result goes into the
 * record of the pair that was judged. The public members differ only in coupling, flag and source
 * of the region count, and share one runner that supplies the fill and its closing step.
 */
#include "connectivity/entropy_connectivity.h"

#include "QZ_fMRIProcessing.h"
#include "connectivity/region_series_member.h"

#include "statistics/p_values.h"

namespace tavelon {

ChangeRule EntropyChangeRule(Coupling coupling) {
    return coupling == Coupling::Synchronous ? ChangeRule::SameDirection : ChangeRule::OppositeDirection;
}

WeightAndP DecideEntropyPair(const PairStatistics& s, Coupling coupling, bool pCutOffs) {
    // A share of exactly 0.5 is refused here, and the negated comparison also refuses a NaN share.
    // F = 0.6, G = 0.4 and r = 0.5 pass and give x = 0.5 * 0.6 = 0.3.
    if (s.backward > s.forward || !(s.forward > 0.5)) return WeightAndP{};
    const double p = pCutOffs ? CutOffPValue(s, coupling) : TTestPValue(s.t, s.degrees);
    return CouplingWeight(s.r * s.forward, p, coupling);
}

void FillEntropyMatrix(const RegionPairSeries& series, Coupling coupling, bool pCutOffs, PBCONNPR* matrix) {
    const int n = series.RegionCount();
    const int changePairs = series.TimePoints() - 2;
    const ChangeRule rule = EntropyChangeRule(coupling);
    // Pairs (i, j) and (j, i) are both computed, each with its own first region as the row, so
    // nothing is inferred from the opposite record.
    ForEachRegionPair(n, PairRange::AllOrdered, [&](int i, int j) {
        const PairStatistics s = ComputePairStatistics(series, i, j, changePairs, rule);
        // A refused pair is written as well, with the default WeightAndP, so its record keeps no
        // earlier weight or p.
        const WeightAndP w = DecideEntropyPair(s, coupling, pCutOffs);
        PBCONNPR& record = matrix[static_cast<size_t>(i) * n + j];
        record.fDistance = static_cast<float>(s.distance);
        // The asynchronous coupling uses the synchronous fields too; readers of either matrix must
        // look there, and the closing step relies on it.
        record.fSynchWeight = static_cast<float>(w.weight);
        record.fSynchP = static_cast<float>(w.p);
    });
}

}  // namespace tavelon

namespace {

// The Brodmann members (84 regions) cut the p value off; the AAL members do not.
int RunEntropy(QZ_fMRIProcessing& q, nifti_image* image, BAMASKPAR* table, int n, tavelon::Coupling coupling,
               bool pCutOffs, PBCONNPR** result) {
    using namespace tavelon;
    RegionPairMember member;
    // The options are captured by value, so the stored function does not depend on the lifetime of
    // these parameters.
    member.fill = [coupling, pCutOffs](const RegionPairSeries& series, PBCONNPR* matrix) {
        FillEntropyMatrix(series, coupling, pCutOffs, matrix);
    };
    member.close = CloseSynchronousMatrix;
    return RunRegionPairMember(q, image, LabelIndexedRegions(table), n, member, result);
}

}  // namespace

int QZ_fMRIProcessing::ObtainSynchEntropyConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    n = 84;
    return RunEntropy(*this, image, table, n, tavelon::Coupling::Synchronous, true, result);
}

int QZ_fMRIProcessing::ObtainAsynEntropyConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    n = 84;
    return RunEntropy(*this, image, table, n, tavelon::Coupling::Asynchronous, true, result);
}

int QZ_fMRIProcessing::AALSynchEntropyConn(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result) {
    return RunEntropy(*this, image, table, n, tavelon::Coupling::Synchronous, false, result);
}

int QZ_fMRIProcessing::AALAsynEntropyConn(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result) {
    return RunEntropy(*this, image, table, n, tavelon::Coupling::Asynchronous, false, result);
}
