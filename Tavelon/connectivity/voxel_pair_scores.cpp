#include "voxel_pair_scores.h"

#include "unit_series_products.h"

#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>

namespace tavelon {

namespace {

// The correlation's guard against a zero denominator.
constexpr double kCorrelationGuard = 0.00001;
// Dot products of unit vectors this close to +-1 are the same (or mirrored) series up to rounding.
constexpr double kSameSeries = 1e-12;

// Voxels of region A per block: a block's products (block x voxels of B) fit in a few MB.
constexpr int kBlockColumns = 128;

double FisherZ(double r) { return 0.5 * std::log((1.0 + r) / (1.0 - r)); }

// Reads the voxels' values: stored x slope + intercept, rounded to float as the float32 series of
// the same values holds them.
template <typename Voxel>
void ReadSeries(const Voxel* data, int64_t volume, const std::vector<int64_t>& offsets, int timePoints,
                VoxelScaling scaling, Eigen::MatrixXd& out) {
    // Blocks of 16 columns read volume by volume: neighbouring voxels of a region share cache lines
    // of each volume, and each column of the block is written as one run of T doubles.
    constexpr int64_t kBlock = 16;
    const bool scaled = !IsUnscaled(scaling);
    const int64_t columns = static_cast<int64_t>(offsets.size());
    ParallelFor((columns + kBlock - 1) / kBlock, [&](int64_t begin, int64_t end) {
        for (int64_t block = begin; block < end; ++block) {
            const int64_t first = block * kBlock, last = std::min(columns, first + kBlock);
            for (int64_t c = first; c < last; ++c) {
                const Voxel* voxel = data + offsets[c];
                double* column = out.data() + c * timePoints;
                if (scaled)
                    for (int t = 0; t < timePoints; ++t)
                        column[t] = static_cast<float>(static_cast<double>(voxel[volume * t]) * scaling.slope +
                                                       scaling.intercept);
                else
                    for (int t = 0; t < timePoints; ++t) column[t] = static_cast<double>(voxel[volume * t]);
            }
        }
    }, 8);
}

}  // namespace

void ZMoments::Merge(const ZMoments& other) {
    if (other.count == 0.0) return;
    if (count == 0.0) {
        *this = other;
        return;
    }
    // Chan, Golub and LeVeque's pairwise update of the squared deviations.
    const double total = count + other.count;
    const double delta = other.sum / other.count - sum / count;
    m2 += other.m2 + delta * delta * count * other.count / total;
    count = total;
    sum += other.sum;
}

int SubsamplingStep(int voxelCount) {
    if (voxelCount < 400) return 1;
    if (voxelCount <= 800) return 2;
    return 4;
}

void ReadRegionVoxelSeries(const nifti_image* image, const BAMASKPAR& slot, int timePoints, int step,
                           RegionVoxelSeries& out) {
    out.listedVoxels = std::max(slot.nVoxels, 0);
    const int taken = out.listedVoxels == 0 ? 0 : (out.listedVoxels + step - 1) / step;
    const int64_t nx = image->nx, nxy = static_cast<int64_t>(image->nx) * image->ny;
    const int64_t volume = nxy * image->nz;
    std::vector<int64_t> offsets(taken);
    for (int c = 0; c < taken; ++c) {
        const BACOORdPAR& v = slot.pstVoxels[static_cast<size_t>(c) * step];
        offsets[c] = v.x + nx * v.y + nxy * v.z;
    }
    out.unit.resize(timePoints, taken);
    const VoxelScaling scaling = ScalingOf(*image);
    if (image->datatype == DT_INT16_CODE)
        ReadSeries(static_cast<const int16_t*>(image->data), volume, offsets, timePoints, scaling, out.unit);
    else
        ReadSeries(static_cast<const float*>(image->data), volume, offsets, timePoints, scaling, out.unit);
    out.nonFinite = !out.unit.allFinite();
    if (out.nonFinite) {
        out.unit.resize(timePoints, 0);
        out.spread.clear();
        return;
    }
    out.spread.assign(taken, 0.0);
    for (int c = 0; c < taken; ++c) {
        auto column = out.unit.col(c);
        const bool constant = timePoints == 0 || (column.array() == column(0)).all();
        column.array() -= column.mean();
        const double length = constant ? 0.0 : column.norm();
        out.spread[c] = length;
        if (length > 0.0) column /= length;
        else column.setZero();
    }
}

// The rule of PairZ, inlined into the loop over a block's pairs.
inline __attribute__((always_inline)) bool PairZInline(double dot, double spreadA, double spreadB, int timePoints,
                                                       const VoxelPairOptions& options, double& z) {
    if (dot > 1.0 - kSameSeries) dot = 1.0;
    if (dot < -1.0 + kSameSeries) dot = -1.0;
    const double a = timePoints * spreadA * spreadB;
    double r = a > 0.0 ? dot * a / (a + kCorrelationGuard) : 0.0;
    if (options.singlePrecisionR) r = static_cast<float>(r);
    const double numeratorSign = a > 0.0 ? dot : 0.0;
    switch (options.rule) {
    case VoxelPairRule::PositiveCap33:
        if (!(numeratorSign > 0.0)) return false;
        z = r >= 1.0 ? 33.0 : FisherZ(r);
        return true;
    case VoxelPairRule::NegativeCap33:
        if (!(numeratorSign < 0.0)) return false;
        z = r <= -1.0 ? -33.0 : FisherZ(r);
        return true;
    case VoxelPairRule::BothCap1:
        z = r >= 1.0 ? 1.0 : (r <= -1.0 ? -1.0 : FisherZ(r));
        return true;
    case VoxelPairRule::BothCap33:
        z = r >= 1.0 ? 33.0 : (r <= -1.0 ? -33.0 : FisherZ(r));
        return true;
    case VoxelPairRule::AbsAtLeast02Cap33:
        if (std::fabs(r) < 0.2) return false;
        z = r >= 1.0 ? 33.0 : (r <= -1.0 ? -33.0 : FisherZ(r));
        return true;
    }
    return false;
}

bool PairZ(double dot, double spreadA, double spreadB, int timePoints, const VoxelPairOptions& options, double& z) {
    return PairZInline(dot, spreadA, spreadB, timePoints, options, z);
}

void ScoreRegionPairs(const std::vector<RegionVoxelSeries>& series, const std::vector<int>& regionsA,
                      const std::vector<int>& regionsB, int timePoints, const VoxelPairOptions& options,
                      std::vector<ZMoments>& moments) {
    // One task per (pair, block of region A's voxels); each task keeps its own moments.
    struct Task { int pair; int first; int width; };
    std::vector<Task> tasks;
    size_t widest = 0;
    for (size_t p = 0; p < regionsA.size(); ++p) {
        const RegionVoxelSeries& a = series[regionsA[p]];
        const RegionVoxelSeries& b = series[regionsB[p]];
        if (a.unit.cols() == 0 || b.unit.cols() == 0) continue;
        widest = std::max(widest, static_cast<size_t>(b.unit.cols()));
        for (int first = 0; first < a.unit.cols(); first += kBlockColumns)
            tasks.push_back({static_cast<int>(p), first, static_cast<int>(std::min<Eigen::Index>(kBlockColumns, a.unit.cols() - first))});
    }
    std::vector<ZMoments> taskMoments(tasks.size());
    ParallelFor(static_cast<int64_t>(tasks.size()), [&](int64_t begin, int64_t end) {
        // Working arrays kept by each thread between calls: made once, not zero-filled per task.
        thread_local std::vector<double> products, zs;
        products.resize(std::max(products.size(), kBlockColumns * widest));
        zs.resize(std::max(zs.size(), kBlockColumns * widest));
        for (int64_t k = begin; k < end; ++k) {
            const Task& task = tasks[k];
            const RegionVoxelSeries& a = series[regionsA[task.pair]];
            const RegionVoxelSeries& b = series[regionsB[task.pair]];
            const Eigen::Index nb = b.unit.cols();
            const int64_t rows = a.unit.rows();  // the series' length, as b's
            UnitSeriesProducts(a.unit.data() + task.first * rows, task.width, b.unit.data(), nb, static_cast<int>(rows),
                               products.data());
            const Eigen::Map<const Eigen::MatrixXd> g(products.data(), nb, task.width);
            // Two passes over the block: the sum, then the squared deviations about the block mean.
            size_t taken = 0;
            double sum = 0.0;
            for (int c = 0; c < task.width; ++c) {
                const double spreadA = a.spread[task.first + c];
                for (Eigen::Index j = 0; j < nb; ++j) {
                    double z;
                    if (PairZInline(g(j, c), spreadA, b.spread[j], timePoints, options, z)) {
                        zs[taken++] = z;
                        sum += z;
                    }
                }
            }
            ZMoments& m = taskMoments[k];
            m.count = static_cast<double>(taken);
            m.sum = sum;
            if (taken > 0) {
                const double mean = sum / static_cast<double>(taken);
                double m2 = 0.0;
                for (size_t i = 0; i < taken; ++i) m2 += (zs[i] - mean) * (zs[i] - mean);
                m.m2 = m2;
            }
        }
    }, 1);
    moments.assign(regionsA.size(), ZMoments{});
    for (size_t k = 0; k < tasks.size(); ++k) moments[tasks[k].pair].Merge(taskMoments[k]);
}

double OneSampleT(const ZMoments& moments) {
    const double n = moments.count;
    const double mean = moments.sum / (n + 1e-7);
    // Squared deviations about mean rather than the exact mean sum / n.
    const double shift = n > 0.0 ? moments.sum / n - mean : 0.0;
    const double q = moments.m2 + n * shift * shift;
    const double e = n < 2.0 ? std::sqrt(q) : std::sqrt(q / (n * (n - 1.0)));
    return mean / (e + 1e-6);
}

}  // namespace tavelon
