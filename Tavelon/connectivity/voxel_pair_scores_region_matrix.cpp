// ObtainLocalBAZScores: the Fisher-z matrix of the voxel pairs inside one region.
#include "QZ_fMRIProcessing.h"
#include "connectivity/region_series.h"
#include "connectivity/voxel_pair_scores.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Fills an m x m matrix with the z of the voxel pairs of one table slot. The series are
// standardised once, then blocks of columns are multiplied in parallel against all columns, and
// SignedPairZ turns each product into z. Only entries right of the diagonal are written.
constexpr double kCap = 37.0;
constexpr int kBlockColumns = 128;

// z of one voxel pair under the sign choice (0 both, 1 positive, 2 negative); pairs of the other
// sign hold 0.
double SignedPairZ(double dot, double spreadA, double spreadB, int timePoints, int sign) {
    tavelon::VoxelPairOptions both;
    both.rule = tavelon::VoxelPairRule::BothCap33;
    double z = 0.0;
    tavelon::PairZ(dot, spreadA, spreadB, timePoints, both, z);
    const bool constant = !(spreadA > 0.0 && spreadB > 0.0);
    const double numerator = constant ? 0.0 : dot;
    // Only capped pairs reach 33: the largest double r below 1 gives a z of about 18.7. The
    // comparison therefore picks out r >= 1 and raises its cap to 37.
    if (z >= 33.0) z = kCap;
    if (z <= -33.0) z = -kCap;
    if (sign == 1) return numerator > 0.0 ? z : 0.0;
    if (sign == 2) return numerator < 0.0 ? z : 0.0;
    return z;
}

}  // namespace

int QZ_fMRIProcessing::ObtainLocalBAZScores(nifti_image* image, BAMASKPAR* table, int slot, int sign, float** out,
                                            int& m) {
    // The length is stored on the object, so members that read nTimePoints later also use 230
    // until it is set again.
    nTimePoints = 230;
    const int T = nTimePoints;
    const int knownSlots = table == pBAMask ? nBAMaskElements : (table == pAALMask ? nAALMaskElements : INT_MAX);
    const bool slotOk = table != nullptr && slot >= 0 && slot < knownSlots;
    m = slotOk ? std::max(table[slot].nVoxels, 0) : 0;
    float* z = pZScores.Renew(static_cast<size_t>(m) * m);
    if (out) *out = z;
    // An empty region, a slot out of range or an unknown sign ends here with 1, before the image
    // is looked at.
    if (m == 0 || sign < 0 || sign > 2) return 1;
    tavelon::RegionSeriesStatus status = tavelon::CheckSeriesImage(image, T);
    if (status == tavelon::RegionSeriesStatus::Ok) status = tavelon::CheckRegionSlots(image, table + slot, 1);
    if (status != tavelon::RegionSeriesStatus::Ok) {
        ShowMessage(tavelon::RegionSeriesRefusal(status, T));
        return 0;
    }

    tavelon::RegionVoxelSeries series;
    // Step 1 takes every listed voxel, so unit has the m columns that the products below count on.
    tavelon::ReadRegionVoxelSeries(image, table[slot], T, 1, series);
    if (series.nonFinite) {  // taken as empty: every pair stays 0
        ShowMessage(tavelon::NonFiniteRegionsNotice(1));
        return 1;
    }
    // Rounds up: m = 300 gives 3 blocks, starting at 0, 128 and 256, the last 44 columns wide.
    const int blocks = (m + kBlockColumns - 1) / kBlockColumns;
    ParallelFor(blocks, [&](int64_t begin, int64_t end) {
        std::vector<double> products(static_cast<size_t>(kBlockColumns) * m);
        for (int64_t b = begin; b < end; ++b) {
            const int first = static_cast<int>(b) * kBlockColumns;
            const int width = std::min(kBlockColumns, m - first);
            Eigen::Map<Eigen::MatrixXd> g(products.data(), m, width);
            g.noalias() = series.unit.transpose() * series.unit.middleCols(first, width);
            for (int c = 0; c < width; ++c) {
                const int a = first + c;
                float* row = z + static_cast<size_t>(a) * m;
                // Starting past a visits each pair once, and row a belongs to one block, so
                // threads never write the same entry.
                for (int other = a + 1; other < m; ++other)
                    row[other] = static_cast<float>(
                        SignedPairZ(g(other, c), series.spread[a], series.spread[other], T, sign));
            }
        }
    }, 1);
    return 1;
}
