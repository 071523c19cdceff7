// The voxel-pair Fisher-z members of QZ_fMRIProcessing: region-pair sums, means and t values of the
// z values of voxel pairs, the z of region mean series, and the voxel matrix of one region.
//
// Every member reads the series by its datatype (signed 16-bit or 32-bit float) and leaves its
// result all zero when the series cannot be read as such, holds fewer volumes than the series length,
// or when the region table lists a voxel outside the grid or has fewer slots than the member reads.
#include "QZ_fMRIProcessing.h"
#include "connectivity/region_series.h"
#include "connectivity/voxel_pair_scores.h"

#include <climits>
#include <cmath>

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

bool Readable(const QZ_fMRIProcessing& q, const nifti_image* image, const BAMASKPAR* table, int firstSlot,
              int slotCount, int timePoints) {
    if (tavelon::CheckSeriesImage(image, timePoints) != tavelon::RegionSeriesStatus::Ok) return false;
    if (slotCount <= 0) return true;
    if (table == nullptr || firstSlot + slotCount > KnownSlots(q, table)) return false;
    return tavelon::CheckRegionSlots(image, table + firstSlot, slotCount) == tavelon::RegionSeriesStatus::Ok;
}

// Regions 1 .. n of the table: fills pZScores (n x n, the pair i < j at (i-1) n + (j-1)).
int ScoreRegions(QZ_fMRIProcessing& q, nifti_image* image, BAMASKPAR* table, int n, int timePoints,
                 const RegionPairMember& member, float** out, int& size) {
    n = std::max(n, 0);
    float* z = q.pZScores.Renew(static_cast<size_t>(n) * n);
    if (out) *out = z;
    size = n;
    if (n == 0 || !Readable(q, image, table, 1, n, timePoints)) return 1;

    std::vector<tavelon::RegionVoxelSeries> series(n);
    for (int i = 0; i < n; ++i) {
        const BAMASKPAR& slot = table[i + 1];
        const int step = member.subsample ? tavelon::SubsamplingStep(slot.nVoxels) : 1;
        tavelon::ReadRegionVoxelSeries(image, slot, timePoints, step, series[i]);
    }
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
    if (!Readable(*this, image, table, 1, kRegions, T)) return 1;

    // Region sum series in double, then the two mean series of the pair as floats (the row region
    // divided by N + 1e-7, the partner by N + 1e-9).
    std::vector<double> sums(static_cast<size_t>(kRegions) * T, 0.0);
    std::vector<int> counts(kRegions);
    for (int i = 0; i < kRegions; ++i) {
        counts[i] = table[i + 1].nVoxels;
        const int64_t nx = image->nx, nxy = static_cast<int64_t>(image->nx) * image->ny, volume = nxy * image->nz;
        for (int v = 0; v < counts[i]; ++v) {
            const BACOORdPAR& c = table[i + 1].pstVoxels[v];
            const int64_t offset = c.x + nx * c.y + nxy * c.z;
            for (int t = 0; t < T; ++t) {
                const int64_t at = offset + volume * t;
                sums[static_cast<size_t>(i) * T + t] += image->datatype == DT_INT16_CODE
                                                            ? static_cast<const int16_t*>(image->data)[at]
                                                            : static_cast<const float*>(image->data)[at];
            }
        }
    }
    auto meanSeries = [&](int region, double offset, std::vector<float>& series) {
        series.resize(T);
        for (int t = 0; t < T; ++t)
            series[t] = static_cast<float>(sums[static_cast<size_t>(region) * T + t] / (counts[region] + offset));
    };
    std::vector<float> a, b;
    for (int i = 0; i < kRegions; ++i) {
        meanSeries(i, 1e-7, a);
        for (int j = i + 1; j < kRegions; ++j) {
            meanSeries(j, 1e-9, b);
            double sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
            for (int t = 0; t < T; ++t) {
                sx += a[t];
                sy += b[t];
                sxy += static_cast<double>(a[t]) * b[t];
                sxx += static_cast<double>(a[t]) * a[t];
                syy += static_cast<double>(b[t]) * b[t];
            }
            const double r = (T * sxy - sx * sy) /
                             (std::sqrt(std::max(0.0, T * sxx - sx * sx)) * std::sqrt(std::max(0.0, T * syy - sy * sy)) +
                              0.00001);
            const double value = r >= 1.0 ? 33.0 : (r <= -1.0 ? -33.0 : 0.5 * std::log((1.0 + r) / (1.0 - r)));
            z[static_cast<size_t>(i) * kRegions + j] = static_cast<float>(value);
        }
    }
    return 1;
}
