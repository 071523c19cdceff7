// The voxel-pair Fisher-z members of QZ_fMRIProcessing: region-pair sums, means and t values of the
// z values of voxel pairs, the z of region mean series, and the voxel matrix of one region.
//
// Every member reads the series by its datatype (signed 16-bit or 32-bit float). It refuses, with a
// message naming the reason, a return of 0 and a result all zero, a series it cannot read as such or
// holding fewer volumes than the series length, and a region table that lists a voxel outside the grid
// (labels made on another grid) or has fewer slots than the member reads. A region holding a value
// that is not finite is taken as empty, and a message says how many there were.
#include "QZ_fMRIProcessing.h"
#include "connectivity/region_series.h"
#include "connectivity/voxel_pair_scores.h"

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using tavelon::VoxelPairOptions;
using tavelon::VoxelPairRule;
using tavelon::ZMoments;

enum class PairValue { Sum, Mean, TValue };

struct RegionPairMember {
    VoxelPairOptions options;
    bool subsample = false;
    PairValue value = PairValue::Sum;
    double divisor = 1.0;  // of PairValue::Sum
};

// The slots a table is known to hold: the object's own tables carry their count; a table from
// elsewhere is taken at its caller's word.
int KnownSlots(const QZ_fMRIProcessing& q, const BAMASKPAR* table) {
    if (table != nullptr && table == q.pBAMask) return q.nBAMaskElements;
    if (table != nullptr && table == q.pAALMask) return q.nAALMaskElements;
    return INT_MAX;
}

tavelon::RegionSeriesStatus CheckInputs(const QZ_fMRIProcessing& q, const nifti_image* image, const BAMASKPAR* table,
                                        int firstSlot, int slotCount, int timePoints) {
    const tavelon::RegionSeriesStatus status = tavelon::CheckSeriesImage(image, timePoints);
    if (status != tavelon::RegionSeriesStatus::Ok || slotCount <= 0) return status;
    if (table == nullptr || firstSlot + slotCount > KnownSlots(q, table)) return tavelon::RegionSeriesStatus::BadRegionTable;
    return tavelon::CheckRegionSlots(image, table + firstSlot, slotCount);
}

// Shows why the inputs were refused; true when they can be read.
bool Readable(QZ_fMRIProcessing& q, const nifti_image* image, const BAMASKPAR* table, int firstSlot, int slotCount,
              int timePoints) {
    const tavelon::RegionSeriesStatus status = CheckInputs(q, image, table, firstSlot, slotCount, timePoints);
    if (status == tavelon::RegionSeriesStatus::Ok) return true;
    q.ShowMessage(tavelon::RegionSeriesRefusal(status, timePoints));
    return false;
}

// Regions 1 .. n of the table: fills pZScores (n x n, the pair i < j at (i-1) n + (j-1)).
int ScoreRegions(QZ_fMRIProcessing& q, nifti_image* image, BAMASKPAR* table, int n, int timePoints,
                 const RegionPairMember& member, float** out, int& size) {
    n = std::max(n, 0);
    float* z = q.pZScores.Renew(static_cast<size_t>(n) * n);
    if (out) *out = z;
    size = n;
    if (n == 0) return 1;
    if (!Readable(q, image, table, 1, n, timePoints)) return 0;

    // Buffers of the last call's sizes are taken over: fresh pages would cost more than the reading.
    if (!q.pRegionVoxelSeries) q.pRegionVoxelSeries = std::make_shared<std::vector<tavelon::RegionVoxelSeries>>();
    std::vector<tavelon::RegionVoxelSeries>& series = *q.pRegionVoxelSeries;
    series.resize(n);
    int nonFinite = 0;
    for (int i = 0; i < n; ++i) {
        const BAMASKPAR& slot = table[i + 1];
        const int step = member.subsample ? tavelon::SubsamplingStep(slot.nVoxels) : 1;
        tavelon::ReadRegionVoxelSeries(image, slot, timePoints, step, series[i]);
        nonFinite += series[i].nonFinite;
    }
    if (nonFinite > 0) q.ShowMessage(tavelon::NonFiniteRegionsNotice(nonFinite));
    std::vector<int> regionsA, regionsB;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            regionsA.push_back(i);
            regionsB.push_back(j);
        }
    std::vector<ZMoments> moments;
    tavelon::ScoreRegionPairs(series, regionsA, regionsB, timePoints, member.options, moments);
    for (size_t p = 0; p < regionsA.size(); ++p) {
        const int i = regionsA[p], j = regionsB[p];
        double value = 0.0;
        switch (member.value) {
        case PairValue::Sum: value = moments[p].sum / member.divisor; break;
        case PairValue::Mean:
            value = moments[p].sum /
                    (static_cast<double>(series[i].listedVoxels) * series[j].listedVoxels + 1e-7);
            break;
        case PairValue::TValue: value = tavelon::OneSampleT(moments[p]); break;
        }
        z[static_cast<size_t>(i) * n + j] = static_cast<float>(value);
    }
    return 1;
}

RegionPairMember Member(VoxelPairRule rule, bool singleR, bool subsample, PairValue value, double divisor = 1.0) {
    RegionPairMember m;
    m.options.rule = rule;
    m.options.singlePrecisionR = singleR;
    m.subsample = subsample;
    m.value = value;
    m.divisor = divisor;
    return m;
}

}  // namespace

int QZ_fMRIProcessing::OutputPZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n) {
    return ScoreRegions(*this, image, table, nRegionSlots - 1, nTimePoints,
                        Member(VoxelPairRule::PositiveCap33, false, true, PairValue::Sum, 20000.0000001), out, n);
}

int QZ_fMRIProcessing::OutputNZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n) {
    return ScoreRegions(*this, image, table, nRegionSlots - 1, nTimePoints,
                        Member(VoxelPairRule::NegativeCap33, false, true, PairValue::Sum, 20000.0000001), out, n);
}

int QZ_fMRIProcessing::ObtainPZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n) {
    return ScoreRegions(*this, image, table, nRegionSlots - 1, nTimePoints,
                        Member(VoxelPairRule::PositiveCap33, true, false, PairValue::Sum, 2000.0), out, n);
}

int QZ_fMRIProcessing::ObtainNZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n) {
    return ScoreRegions(*this, image, table, nRegionSlots - 1, nTimePoints,
                        Member(VoxelPairRule::NegativeCap33, true, false, PairValue::Sum, 2000.0000001), out, n);
}

int QZ_fMRIProcessing::OutputZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n) {
    return ScoreRegions(*this, image, table, nRegionSlots - 1, nTimePoints,
                        Member(VoxelPairRule::BothCap1, true, false, PairValue::Mean), out, n);
}

int QZ_fMRIProcessing::ObtainZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n) {
    return ScoreRegions(*this, image, table, nRegionSlots - 1, nTimePoints,
                        Member(VoxelPairRule::BothCap1, true, false, PairValue::Mean), out, n);
}

int QZ_fMRIProcessing::OutputTValue(nifti_image* image, BAMASKPAR* table, float** out, int& n) {
    // z of r <= -1 is capped at -33 like the sums' caps, so the t value stays a number.
    return ScoreRegions(*this, image, table, nRegionSlots - 1, nTimePoints,
                        Member(VoxelPairRule::BothCap33, false, false, PairValue::TValue), out, n);
}

int QZ_fMRIProcessing::OutputTValueNew(nifti_image* image, BAMASKPAR* table, int n, float** out, int& size) {
    const int timePoints = image != nullptr ? image->nt : 0;
    return ScoreRegions(*this, image, table, n, timePoints,
                        Member(VoxelPairRule::AbsAtLeast02Cap33, false, false, PairValue::TValue), out, size);
}

int QZ_fMRIProcessing::ObtainPandNZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n) {
    constexpr int kRegions = 84;
    float* z = pZScores.Renew(static_cast<size_t>(kRegions) * kRegions);
    if (out) *out = z;
    n = kRegions;
    const int T = nTimePoints;
    if (!Readable(*this, image, table, 1, kRegions, T)) return 0;

    // Region sum series in double, then the two mean series of the pair as floats (the row region
    // divided by N + 1e-7, the partner by N + 1e-9).
    tavelon::RegionSums sums;
    tavelon::ComputeRegionSums(image, table + 1, kRegions, T, nullptr, sums);
    if (sums.nonFiniteRegions > 0) ShowMessage(tavelon::NonFiniteRegionsNotice(sums.nonFiniteRegions));
    const tavelon::RegionMeans rows = tavelon::MakeRegionMeans(sums, tavelon::kRowDivisorOffset);
    const tavelon::RegionMeans columns = tavelon::MakeRegionMeans(sums, tavelon::kColumnDivisorOffset);

    // r = (T Sab - Sa Sb) / (sqrt(T Saa - Sa^2) sqrt(T Sbb - Sb^2) + 0.00001), formed from the centred
    // series: T Sum (a - mean a)(b - mean b) / (T |a - mean a| |b - mean b| + 0.00001). Raw sums of a
    // constant region of large values leave a rounding residue under the square roots; a series
    // whose values are all equal has r = 0.
    auto centre = [T](const tavelon::RegionMeans& means, std::vector<double>& centred, std::vector<double>& lengths) {
        centred.resize(static_cast<size_t>(means.regionCount) * T);
        lengths.assign(means.regionCount, 0.0);
        for (int r = 0; r < means.regionCount; ++r) {
            const float* series = means.Series(r);
            const double mean = means.valueSums[r] / T;
            double squares = 0.0;
            for (int t = 0; t < T; ++t) {
                const double c = series[t] - mean;
                centred[static_cast<size_t>(r) * T + t] = c;
                squares += c * c;
            }
            lengths[r] = means.varies[r] ? std::sqrt(squares) : 0.0;
        }
    };
    std::vector<double> a, b, lengthA, lengthB;
    centre(rows, a, lengthA);
    centre(columns, b, lengthB);
    for (int i = 0; i < kRegions; ++i) {
        for (int j = i + 1; j < kRegions; ++j) {
            double r = 0.0;
            if (lengthA[i] > 0.0 && lengthB[j] > 0.0) {
                double product = 0.0;
                for (int t = 0; t < T; ++t) product += a[static_cast<size_t>(i) * T + t] * b[static_cast<size_t>(j) * T + t];
                r = T * product / (T * lengthA[i] * lengthB[j] + 0.00001);
            }
            const double value = r >= 1.0 ? 33.0 : (r <= -1.0 ? -33.0 : 0.5 * std::log((1.0 + r) / (1.0 - r)));
            z[static_cast<size_t>(i) * kRegions + j] = static_cast<float>(value);
        }
    }
    return 1;
}
