// The compact fitting pass of the covariate regressions.
#include "nuisance_regression_fit.h"

#include "QZ_fMRIProcessing.h"
#include "cramer_columns.h"
#include "frame/independent_columns.h"
#include "frame/large_allocation.h"
#include "frame/wide_vectors.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Room for `count` values, not zero-filled (a value is read only where a volume wrote it), its pages
// mapped on all cores before the volumes arrive one by one.
template <typename Value>
Value* AllocateValues(size_t count) {
    void* p = AllocateLarge(count * sizeof(Value));
    TouchPagesInParallel(p, count * sizeof(Value));
    return static_cast<Value*>(p);
}
}  // namespace

void CovariateFit::FreeValues::operator()(void* p) const { FreeLarge(p); }

bool CovariateFit::Accepts(int64_t voxels, int k) const {
    return m_volumes == 0 || (voxels == m_voxels && k == m_k);
}

void CovariateFit::Begin(int64_t voxels, int k, const uint8_t* kept, int expectedVolumes, bool int16Values) {
    Clear();
    m_voxels = voxels;
    m_k = k;
    // 0xFF for a point, so a word of mask bytes and a word of these show the mask voxels that are not.
    m_pointVoxels = voxels;
    m_kept.resize(static_cast<size_t>(voxels));
    for (int64_t v = 0; v < voxels; ++v) m_kept[static_cast<size_t>(v)] = kept[v] != 0 ? 0xFF : 0;
    m_everyVoxel = false;
    for (int64_t v = 0; v < voxels; ++v)
        if (kept[v] != 0) m_points.push_back(v);
    m_words = (PointCount() + 63) / 64;
    const size_t reserve = static_cast<size_t>(std::max(expectedVolumes, 1));
    const size_t rowLength = static_cast<size_t>(std::max<int64_t>(PointCount(), 1));
    // Not zero-filled: a value is read only where its volume wrote it. The previous fit's buffer is
    // taken again when it is large enough: its pages are mapped already.
    const size_t bytes = reserve * rowLength * (int16Values ? sizeof(int16_t) : sizeof(float));
    void* room = nullptr;
    if (m_spare && m_spareBytes >= bytes) {
        room = m_spare.release();
    } else {
        m_spare.reset();
        room = int16Values ? static_cast<void*>(AllocateValues<int16_t>(bytes / sizeof(int16_t)))
                           : static_cast<void*>(AllocateValues<float>(bytes / sizeof(float)));
    }
    m_spareBytes = 0;
    if (int16Values) m_values16.reset(static_cast<int16_t*>(room));
    else m_values.reset(static_cast<float*>(room));
    m_valueCapacity = reserve;
    m_inside.reserve(reserve * static_cast<size_t>(m_words));
    m_x.reserve(reserve * static_cast<size_t>(std::max(k, 1)));
}

int64_t CovariateFit::FirstPointFrom(int64_t v) const {
    return std::lower_bound(m_points.begin(), m_points.end(), v) - m_points.begin();
}

CovariateFit::Row CovariateFit::AddVolume(const double* x, bool int16Values) {
    const size_t rowLength = static_cast<size_t>(std::max<int64_t>(PointCount(), 1));
    if (!int16Values && m_values16) {
        // A volume that is not int16 after int16 ones: the rows kept so far become floats.
        std::unique_ptr<float[], FreeValues> widened(AllocateValues<float>(m_valueCapacity * rowLength));
        std::copy(m_values16.get(), m_values16.get() + static_cast<size_t>(m_volumes) * rowLength, widened.get());
        m_values = std::move(widened);
        m_values16.reset();
    }
    m_x.insert(m_x.end(), x, x + m_k);
    if (static_cast<size_t>(m_volumes) == m_valueCapacity) {
        // More volumes than the series said: grow by half.
        const size_t capacity = m_valueCapacity + m_valueCapacity / 2 + 1;
        if (m_values16) {
            std::unique_ptr<int16_t[], FreeValues> grown(AllocateValues<int16_t>(capacity * rowLength));
            std::copy(m_values16.get(), m_values16.get() + m_valueCapacity * rowLength, grown.get());
            m_values16 = std::move(grown);
        } else {
            std::unique_ptr<float[], FreeValues> grown(AllocateValues<float>(capacity * rowLength));
            std::copy(m_values.get(), m_values.get() + m_valueCapacity * rowLength, grown.get());
            m_values = std::move(grown);
        }
        m_valueCapacity = capacity;
    }
    m_inside.resize(m_inside.size() + static_cast<size_t>(m_words), 0);
    ++m_volumes;
    return LastRow();
}

CovariateFit::Row CovariateFit::LastRow() {
    const size_t rowLength = static_cast<size_t>(std::max<int64_t>(PointCount(), 1));
    const size_t last = static_cast<size_t>(m_volumes - 1);
    return {m_values16 ? nullptr : m_values.get() + last * rowLength,
            m_values16 ? m_values16.get() + last * rowLength : nullptr,
            m_inside.data() + last * static_cast<size_t>(m_words), m_x.data() + last * static_cast<size_t>(m_k)};
}

CovariateFit::Row CovariateFit::KeepEveryVoxel() {
    if (m_everyVoxel) return LastRow();
    const size_t oldLength = static_cast<size_t>(std::max<int64_t>(PointCount(), 1));
    const size_t newLength = static_cast<size_t>(std::max<int64_t>(m_voxels, 1));
    const int64_t newWords = (m_voxels + 63) / 64;
    const int earlier = m_volumes - 1;  // the last volume's rows are filled again by the caller
    std::vector<uint64_t> inside(static_cast<size_t>(m_volumes * newWords), 0);
    const auto relay = [&](const auto* from, auto* to) {
        for (int c = 0; c < earlier; ++c)
            for (size_t i = 0; i < m_points.size(); ++i)
                to[c * newLength + static_cast<size_t>(m_points[i])] = from[c * oldLength + i];
    };
    if (m_values16) {
        std::unique_ptr<int16_t[], FreeValues> grid(AllocateValues<int16_t>(m_valueCapacity * newLength));
        relay(m_values16.get(), grid.get());
        m_values16 = std::move(grid);
    } else {
        std::unique_ptr<float[], FreeValues> grid(AllocateValues<float>(m_valueCapacity * newLength));
        relay(m_values.get(), grid.get());
        m_values = std::move(grid);
    }
    for (int c = 0; c < earlier; ++c) {
        const uint64_t* bits = m_inside.data() + static_cast<size_t>(c * m_words);
        uint64_t* to = inside.data() + static_cast<size_t>(c * newWords);
        for (size_t i = 0; i < m_points.size(); ++i)
            if ((bits[i >> 6] >> (i & 63)) & 1u) to[m_points[i] >> 6] |= uint64_t{1} << (m_points[i] & 63);
    }
    m_inside = std::move(inside);
    m_words = newWords;
    m_points.resize(static_cast<size_t>(m_voxels));
    for (int64_t v = 0; v < m_voxels; ++v) m_points[static_cast<size_t>(v)] = v;
    m_everyVoxel = true;
    return LastRow();
}

void CovariateFit::ReleaseVolumes() {
    // The values' buffer is kept for the next fit (released with the fit object).
    const size_t rowLength = static_cast<size_t>(std::max<int64_t>(PointCount(), 1));
    if (m_values16 || m_values) {
        m_spareBytes = m_valueCapacity * rowLength * (m_values16 ? sizeof(int16_t) : sizeof(float));
        m_spare.reset(m_values16 ? static_cast<void*>(m_values16.release()) : static_cast<void*>(m_values.release()));
    }
    m_voxels = 0;
    m_k = -1;
    m_volumes = 0;
    m_words = 0;
    m_x.clear();
    m_values.reset();
    m_values16.reset();
    m_valueCapacity = 0;
    m_inside.clear();
    m_inside.shrink_to_fit();
}

void CovariateFit::Clear() {
    ReleaseVolumes();
    m_points.clear();
    m_points.shrink_to_fit();
    m_kept.clear();
    m_kept.shrink_to_fit();
    m_everyVoxel = false;
    m_pointVoxels = 0;
    m_beta.clear();
    m_beta.shrink_to_fit();
    m_solveMask.clear();
    m_solveMask.shrink_to_fit();
    m_solvedIndex.clear();
    m_solvedIndex.shrink_to_fit();
    m_solvedBeta.clear();
    m_solvedBeta.shrink_to_fit();
    m_solvedVoxels = 0;
    m_solvedK = -1;
    m_nonFinite = 0;
    m_sharedColumns = {};
}

namespace {

// The sums of the points first..first+n-1 over the volumes: the count of volumes each is inside, sum
// y, sum y^2 and sum x_i y (row i of sumXY, n per row), added in volume order. Per point the same
// operations in the same order as one point at a time; a volume in which every point of the chunk is
// inside (all of them, for an int16 series on one mask) runs on vector lanes.
template <typename Value>
inline __attribute__((always_inline)) void SumPointsOf(const Value* values, int64_t rowLength, const uint64_t* inside,
                                                       int64_t words, const double* x, int k, int volumes,
                                                       int64_t first, int64_t n, int* count, double* sumY,
                                                       double* sumYY, double* sumXY) {
    const int64_t firstWord = first >> 6, lastWord = (first + n - 1) >> 6;
    const uint64_t headMask = ~uint64_t{0} << (first & 63);
    const uint64_t tailMask = ((first + n) & 63) != 0 ? (uint64_t{1} << ((first + n) & 63)) - 1 : ~uint64_t{0};
    for (int c = 0; c < volumes; ++c) {
        const double* xc = x + static_cast<size_t>(c) * k;
        const Value* y = values + static_cast<size_t>(c) * rowLength + first;
        const uint64_t* bits = inside + static_cast<size_t>(c) * words;
        bool every = true;
        for (int64_t w = firstWord; w <= lastWord && every; ++w) {
            uint64_t want = ~uint64_t{0};
            if (w == firstWord) want &= headMask;
            if (w == lastWord) want &= tailMask;
            every = (bits[w] & want) == want;
        }
        if (every) {
            for (int64_t i = 0; i < n; ++i) {
                const double v = static_cast<double>(y[i]);
                count[i] += 1;
                sumY[i] += v;
                sumYY[i] += v * v;
            }
            for (int j = 0; j < k; ++j) {
                const double xj = xc[j];
                double* xy = sumXY + j * n;
                for (int64_t i = 0; i < n; ++i) xy[i] += xj * static_cast<double>(y[i]);
            }
            continue;
        }
        for (int64_t i = 0; i < n; ++i) {
            const int64_t p = first + i;
            if (((bits[p >> 6] >> (p & 63)) & 1u) == 0) continue;
            const double v = static_cast<double>(y[i]);
            count[i] += 1;
            sumY[i] += v;
            sumYY[i] += v * v;
            for (int j = 0; j < k; ++j) sumXY[j * n + i] += xc[j] * v;
        }
    }
}

// Built for the instruction sets (frame/wide_vectors.h).
template <typename Value>
TAVELON_WIDE_VECTORS void SumPointsWide(const Value* values, int64_t rowLength, const uint64_t* inside, int64_t words,
                                        const double* x, int k, int volumes, int64_t first, int64_t n, int* count,
                                        double* sumY, double* sumYY, double* sumXY) {
    SumPointsOf(values, rowLength, inside, words, x, k, volumes, first, n, count, sumY, sumYY, sumXY);
}

template <typename Value>
__attribute__((target_clones("avx2", "default"))) void SumPointsNarrow(const Value* values, int64_t rowLength,
                                                                      const uint64_t* inside, int64_t words,
                                                                      const double* x, int k, int volumes,
                                                                      int64_t first, int64_t n, int* count,
                                                                      double* sumY, double* sumYY, double* sumXY) {
    SumPointsOf(values, rowLength, inside, words, x, k, volumes, first, n, count, sumY, sumYY, sumXY);
}

// Adds the regressors of every volume c that counts(c) accepts to the sums of x_i and of x_i x_j,
// in volume order.
template <typename Counts>
void AddRegressorSums(const double* x, int k, int volumes, Counts counts, double* sum, double (*product)[10]) {
    for (int c = 0; c < volumes; ++c) {
        if (!counts(c)) continue;
        const double* xc = x + static_cast<size_t>(c) * k;
        for (int i = 0; i < k; ++i) {
            sum[i] += xc[i];
            for (int j = 0; j < k; ++j) product[i][j] += xc[i] * xc[j];
        }
    }
}

template <typename Value>
void SumPoints(const Value* values, int64_t rowLength, const uint64_t* inside, int64_t words, const double* x, int k,
               int volumes, int64_t first, int64_t n, int* count, double* sumY, double* sumYY, double* sumXY) {
    if (HasWideVectors())
        SumPointsWide(values, rowLength, inside, words, x, k, volumes, first, n, count, sumY, sumYY, sumXY);
    else
        SumPointsNarrow(values, rowLength, inside, words, x, k, volumes, first, n, count, sumY, sumYY, sumXY);
}

}  // namespace

int64_t CovariateFit::Solve(int nt, const uint8_t* solveMask, REGRESSPAR* par) {
    if (m_volumes == 0 || par == nullptr) return 0;
    const int k = m_k;
    const int n = k + 1;  // unknowns: intercept and k slopes
    const int volumes = m_volumes;
    const int64_t voxels = m_voxels;
    const int64_t points = PointCount();
    const int64_t rowLength = std::max<int64_t>(points, 1);
    m_beta.assign(static_cast<size_t>(voxels * n), 0.0);
    m_solvedVoxels = voxels;
    m_solvedK = k;

    // The regressor block shared by the voxels inside in every volume, summed in call order.
    double sharedSum[10] = {};
    double sharedProduct[10][10] = {};
    AddRegressorSums(m_x.data(), k, volumes, [](int) { return true; }, sharedSum, sharedProduct);
    // So the normal matrix, and its determinant, are the same for all of those voxels.
    double sharedMatrix[100] = {};
    sharedMatrix[0] = nt;
    for (int j = 1; j < n; ++j) {
        sharedMatrix[j] = sharedMatrix[j * 10] = sharedSum[j - 1];
        for (int i = 1; i < n; ++i) sharedMatrix[i * 10 + j] = sharedProduct[i - 1][j - 1];
    }
    // The columns that carry something, decided once for all of those voxels; the system of the
    // columns kept is theirs (the whole system when every column is kept).
    m_sharedColumns = IndependentColumnsOf(n, sharedMatrix, 10, nt);
    const int kept = m_sharedColumns.KeptCount();
    double keptMatrix[100] = {};
    double unused[10] = {};
    KeptSystem(m_sharedColumns, sharedMatrix, 10, unused, keptMatrix, 10, unused);
    const double sharedDeterminant = QZ_fMRIProcessing::Determinant10(kept, keptMatrix);
    // Their Cramer numerators share the elimination steps left of the replaced column.
    const SharedPrefixCramer sharedCramer(kept, keptMatrix);

    // Chunks of points on whole words of the inside rows.
    constexpr int64_t kGrain = 1024;
    std::atomic<int64_t> beyondPrecision{0};
    ParallelFor(
        points,
        [&](int64_t begin, int64_t end) {
            const int64_t count = end - begin;
            // Per-chunk sums with y: count of inside volumes, sum y, sum y^2, sum x_i y.
            std::vector<int> inside(static_cast<size_t>(count), 0);
            std::vector<double> sumY(static_cast<size_t>(count), 0.0), sumYY(static_cast<size_t>(count), 0.0);
            std::vector<double> sumXY(static_cast<size_t>(count * std::max(k, 1)), 0.0);
            if (m_values16)
                SumPoints(m_values16.get(), rowLength, m_inside.data(), m_words, m_x.data(), k, volumes, begin, count,
                          inside.data(), sumY.data(), sumYY.data(), sumXY.data());
            else
                SumPoints(m_values.get(), rowLength, m_inside.data(), m_words, m_x.data(), k, volumes, begin, count,
                          inside.data(), sumY.data(), sumYY.data(), sumXY.data());
            double ownSum[10];
            double ownProduct[10][10];
            IndependentColumns own;
            int64_t notFinite = 0;
            for (int64_t p = begin; p < end; ++p) {
                const int64_t local = p - begin;
                const int64_t v = m_points[static_cast<size_t>(p)];
                // The regressor block of this voxel's sums.
                const double* sum = sharedSum;
                const double(*product)[10] = sharedProduct;
                if (inside[local] != volumes) {
                    std::fill(ownSum, ownSum + 10, 0.0);
                    for (auto& row : ownProduct) std::fill(row, row + 10, 0.0);
                    if (inside[local] > 0) {
                        const auto pointInside = [&](int c) {
                            const uint64_t* bits = m_inside.data() + static_cast<size_t>(c) * m_words;
                            return ((bits[p >> 6] >> (p & 63)) & 1u) != 0;
                        };
                        AddRegressorSums(m_x.data(), k, volumes, pointInside, ownSum, ownProduct);
                    }
                    sum = ownSum;
                    product = ownProduct;
                }
                double xy[10];
                for (int i = 0; i < k; ++i) xy[i] = sumXY[static_cast<size_t>(i * count + local)];

                REGRESSPAR& record = par[v];
                for (int i = 0; i < k; ++i) {
                    for (int j = 0; j < k; ++j) record.dbMatrix[i][j] = product[i][j];
                    record.dbMatrix[i][k] = record.dbMatrix[k][i] = xy[i];
                }
                record.dbMatrix[k][k] = sumYY[local];

                double beta[10] = {};
                if (solveMask[v] != 0) {
                    double a[100] = {};
                    double b[10] = {};
                    // A voxel left out of some volumes (a value that was not finite) counts the
                    // volumes its sums hold.
                    a[0] = sum == sharedSum ? nt : inside[local];
                    b[0] = sumY[local];
                    for (int j = 1; j < n; ++j) {
                        a[j] = a[j * 10] = sum[j - 1];
                        b[j] = xy[j - 1];
                        for (int i = 1; i < n; ++i) a[i * 10 + j] = product[i - 1][j - 1];
                    }
                    // A voxel of its own block decides its own columns.
                    const bool shared = sum == sharedSum;
                    if (!shared) own = IndependentColumnsOf(n, a, 10, inside[local]);
                    const IndependentColumns& columns = shared ? m_sharedColumns : own;
                    const int m = columns.KeptCount();
                    double reducedA[100];
                    double reducedB[10];
                    double keptBeta[10] = {};
                    if (!columns.Full()) {
                        std::fill(reducedA, reducedA + 100, 0.0);
                        KeptSystem(columns, a, 10, b, reducedA, 10, reducedB);
                    }
                    double* keptA = columns.Full() ? a : reducedA;
                    const double* keptB = columns.Full() ? b : reducedB;
                    const double d = shared ? sharedDeterminant : QZ_fMRIProcessing::Determinant10(m, keptA);
                    if (d != 0.0 && shared && sharedCramer.Usable()) {
                        for (int j = 0; j < m; ++j) keptBeta[j] = sharedCramer.ReplacedDeterminant(j, keptB) / d;
                    } else if (d != 0.0) {
                        for (int j = 0; j < m; ++j) {
                            double saved[10];
                            for (int i = 0; i < m; ++i) {
                                saved[i] = keptA[i * 10 + j];
                                keptA[i * 10 + j] = keptB[i];
                            }
                            keptBeta[j] = QZ_fMRIProcessing::Determinant10(m, keptA) / d;
                            for (int i = 0; i < m; ++i) keptA[i * 10 + j] = saved[i];
                        }
                    }
                    SpreadKeptCoefficients(columns, keptBeta, beta);
                    // Sums, determinant or quotients beyond double precision (finite values only
                    // enter the fit).
                    bool finite = std::isfinite(d);
                    for (int j = 0; j < n; ++j) finite = finite && std::isfinite(beta[j]);
                    notFinite += finite ? 0 : 1;
                }
                for (int j = 0; j < n; ++j) record.dbCoef[j] = m_beta[static_cast<size_t>(j * voxels + v)] = beta[j];
            }
            beyondPrecision += notFinite;
        },
        kGrain);
    // The voxels that are not points were inside in no volume: zero sums and no coefficients.
    if (!m_everyVoxel)
        ParallelFor(
            voxels,
            [&](int64_t begin, int64_t end) {
                for (int64_t v = begin; v < end; ++v) {
                    if (m_kept[static_cast<size_t>(v)] != 0) continue;
                    REGRESSPAR& record = par[v];
                    for (int i = 0; i <= k; ++i) std::fill(record.dbMatrix[i], record.dbMatrix[i] + n, 0.0);
                    std::fill(record.dbCoef, record.dbCoef + n, 0.0);
                }
            },
            1 << 14);

    // The solved voxels' coefficients side by side (voxel counts that fit an int32 only).
    m_solveMask.assign(solveMask, solveMask + voxels);
    m_solvedIndex.clear();
    m_solvedBeta.clear();
    if (voxels <= INT32_MAX) {
        for (int64_t v = 0; v < voxels; ++v)
            if (solveMask[v] != 0) m_solvedIndex.push_back(static_cast<int32_t>(v));
        const size_t count = m_solvedIndex.size();
        m_solvedBeta.resize(count * static_cast<size_t>(n));
        for (int j = 0; j < n; ++j)
            for (size_t i = 0; i < count; ++i)
                m_solvedBeta[j * count + i] = m_beta[static_cast<size_t>(j * voxels + m_solvedIndex[i])];
    }
    m_solved = {m_solvedIndex.data(), static_cast<int64_t>(m_solvedIndex.size()), m_solvedBeta.data()};
    return beyondPrecision.load();
}

LargestRegressor CovariateFit::Largest() const {
    return LargestMagnitude(m_volumes, m_k, [this](int c, int j) { return m_x[static_cast<size_t>(c) * m_k + j]; });
}

const CovariateFit::SolvedVoxels* CovariateFit::SolvedVoxelsFor(int64_t voxels, int k, const uint8_t* mask) const {
    if (voxels != m_solvedVoxels || k != m_solvedK || m_beta.empty() || mask == nullptr ||
        m_solveMask.size() != static_cast<size_t>(voxels) || m_solvedBeta.empty())
        return nullptr;
    if (std::memcmp(mask, m_solveMask.data(), m_solveMask.size()) != 0) return nullptr;
    return &m_solved;
}
