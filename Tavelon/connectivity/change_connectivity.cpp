/*
 * Finds which region of a pair leads the other's changes and stores the link in the leader's
 * record of an 84 x 84 matrix. DecideChangePair encodes the direction in the weight's sign,
 * FillChangeMatrix writes that signed value above the diagonal, and CloseChangeMatrix moves
 * negative ones to the mirror record with the sign removed. The matrix is therefore usable only
 * once the closing pass has run after the fill; RunChange hands both to RunRegionPairMember.
 */
#include "connectivity/change_connectivity.h"

#include "QZ_fMRIProcessing.h"
#include "connectivity/region_series_member.h"

#include "statistics/p_values.h"

namespace tavelon {

ChangeRule ChangeCountingRule(Coupling coupling) {
    return coupling == Coupling::Synchronous ? ChangeRule::SameDirection : ChangeRule::OppositeDirection;
}

WeightAndP DecideChangePair(const PairStatistics& s, Coupling coupling) {
    const double f = s.forward, g = s.backward;
    const double p = TTestPValue(s.t, s.degrees);
    if (g <= f && g > 0.5) return CouplingWeight(s.r * f, p, coupling);
    if (g > f && f > 0.5) {
        WeightAndP w = CouplingWeight(s.r * g, p, coupling);
        // The minus sign marks j as the leading region. For F 0.6, G 0.8 and r 0.5, x is 0.4 and
        // its weight is stored negated; a zero weight becomes -0.0, which the closing pass's < 0
        // test leaves in place.
        w.weight = -w.weight;
        return w;
    }
    return WeightAndP{};
}

void FillChangeMatrix(const RegionPairSeries& series, Coupling coupling, PBCONNPR* matrix) {
    const int n = series.RegionCount();
    const int changePairs = series.TimePoints() - 2;
    const ChangeRule rule = ChangeCountingRule(coupling);
    ForEachRegionPair(n, PairRange::AboveDiagonal, [&](int i, int j) {
        const PairStatistics s = ComputePairStatistics(series, i, j, changePairs, rule);
        const WeightAndP w = DecideChangePair(s, coupling);
        PBCONNPR& record = matrix[static_cast<size_t>(i) * n + j];
        record.fDistance = static_cast<float>(s.distance);
        record.fSynchWeight = static_cast<float>(w.weight);
        record.fSynchP = static_cast<float>(w.p);
    });
}

void CloseChangeMatrix(PBCONNPR* matrix, int n) {
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            PBCONNPR& record = matrix[static_cast<size_t>(i) * n + j];
            if (i == j) {
                record.fSynchWeight = record.fAsynchWeight = 0.0f;
                record.fSynchP = record.fAsynchP = kAbsent;
                record.fDistance = 0.0f;
            } else if (record.fSynchWeight < 0.0f) {
                // The mirror lies below the diagonal, in a later row, and receives a positive
                // weight, so the scan does not move it back when it gets there.
                PBCONNPR& mirror = matrix[static_cast<size_t>(j) * n + i];
                mirror.fSynchWeight = -record.fSynchWeight;
                mirror.fSynchP = record.fSynchP;
                record.fSynchWeight = 0.0f;
                record.fSynchP = kAbsent;
            }
        }
    }
    MirrorDistances(matrix, n);
}

}  // namespace tavelon

namespace {

int RunChange(QZ_fMRIProcessing& q, nifti_image* image, BAMASKPAR* table, tavelon::Coupling coupling,
              PBCONNPR** result, int& n) {
    using namespace tavelon;
    // Whatever the caller passed in n is overwritten: the region count is fixed here.
    n = 84;
    RegionPairMember member;
    member.fill = [coupling](const RegionPairSeries& series, PBCONNPR* matrix) {
        FillChangeMatrix(series, coupling, matrix);
    };
    member.close = CloseChangeMatrix;
    return RunRegionPairMember(q, image, LabelIndexedRegions(table), n, member, result);
}

}  // namespace

int QZ_fMRIProcessing::ObtainSynchChangeCPbConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    return RunChange(*this, image, table, tavelon::Coupling::Synchronous, result, n);
}

int QZ_fMRIProcessing::ObtainAsynChangeCPbConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    return RunChange(*this, image, table, tavelon::Coupling::Asynchronous, result, n);
}
