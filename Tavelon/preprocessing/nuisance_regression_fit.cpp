// The compact fitting pass of the covariate regressions.
#include "nuisance_regression_fit.h"

#include "QZ_fMRIProcessing.h"
#include "cramer_columns.h"
#include "frame/large_allocation.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <climits>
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

CovariateFit::Row CovariateFit::AddVolume(int64_t voxels, int k, const double* x, int expectedVolumes,
                                          bool int16Values) {
    const size_t rowLength = static_cast<size_t>(voxels);
    if (m_volumes == 0) {
        Clear();
        m_voxels = voxels;
        m_k = k;
        m_words = (voxels + 63) / 64;
        const size_t reserve = static_cast<size_t>(std::max(expectedVolumes, 1));
        // Not zero-filled: a value is read only where its volume wrote it.
        if (int16Values) m_values16.reset(AllocateValues<int16_t>(reserve * rowLength));
        else m_values.reset(AllocateValues<float>(reserve * rowLength));
        m_valueCapacity = reserve;
        m_inside.reserve(reserve * static_cast<size_t>(m_words));
        m_x.reserve(reserve * static_cast<size_t>(std::max(k, 1)));
    } else if (!int16Values && m_values16) {
        // A volume that is not int16 after int16 ones: the rows kept so far become floats.
        std::unique_ptr<float[], FreeValues> widened(AllocateValues<float>(m_valueCapacity * rowLength));
        std::copy(m_values16.get(), m_values16.get() + static_cast<size_t>(m_volumes) * rowLength, widened.get());
        m_values = std::move(widened);
        m_values16.reset();
    }
    m_x.insert(m_x.end(), x, x + k);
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
    const size_t last = static_cast<size_t>(m_volumes - 1);
    return {m_values16 ? nullptr : m_values.get() + last * rowLength,
            m_values16 ? m_values16.get() + last * rowLength : nullptr,
            m_inside.data() + last * static_cast<size_t>(m_words), m_x.data() + last * static_cast<size_t>(k)};
}

void CovariateFit::ReleaseVolumes() {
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
}

void CovariateFit::Solve(int nt, const uint8_t* solveMask, REGRESSPAR* par) {
    if (m_volumes == 0 || par == nullptr) return;
    const int k = m_k;
    const int n = k + 1;  // unknowns: intercept and k slopes
    const int volumes = m_volumes;
    const int64_t voxels = m_voxels;
    m_beta.assign(static_cast<size_t>(voxels * n), 0.0);
    m_solvedVoxels = voxels;
    m_solvedK = k;

    // The regressor block shared by the voxels inside in every volume, summed in call order.
    double sharedSum[10] = {};
    double sharedProduct[10][10] = {};
    for (int c = 0; c < volumes; ++c) {
        const double* x = m_x.data() + static_cast<size_t>(c) * k;
        for (int i = 0; i < k; ++i) {
            sharedSum[i] += x[i];
            for (int j = 0; j < k; ++j) sharedProduct[i][j] += x[i] * x[j];
        }
    }
    // So the normal matrix, and its determinant, are the same for all of those voxels.
    double sharedMatrix[100] = {};
    sharedMatrix[0] = nt;
    for (int j = 1; j < n; ++j) {
        sharedMatrix[j] = sharedMatrix[j * 10] = sharedSum[j - 1];
        for (int i = 1; i < n; ++i) sharedMatrix[i * 10 + j] = sharedProduct[i - 1][j - 1];
    }
    const double sharedDeterminant = QZ_fMRIProcessing::Determinant10(n, sharedMatrix);
    // Their Cramer numerators share the elimination steps left of the replaced column.
    const SharedPrefixCramer sharedCramer(n, sharedMatrix);

    constexpr int64_t kGrain = 1024;
    // The same sums whether the values are kept as int16 or as float: both are exact as double.
    const auto solveWith = [&](const auto* allValues) {
    ParallelFor(
        voxels,
        [&](int64_t begin, int64_t end) {
            const int64_t count = end - begin;
            // Per-chunk sums with y: count of inside volumes, sum y, sum y^2, sum x_i y.
            std::vector<int> inside(static_cast<size_t>(count), 0);
            std::vector<double> sumY(static_cast<size_t>(count), 0.0), sumYY(static_cast<size_t>(count), 0.0);
            std::vector<double> sumXY(static_cast<size_t>(count * std::max(k, 1)), 0.0);
            for (int c = 0; c < volumes; ++c) {
                const double* x = m_x.data() + static_cast<size_t>(c) * k;
                const auto* values = allValues + static_cast<size_t>(c) * voxels;
                const uint64_t* bits = m_inside.data() + static_cast<size_t>(c) * m_words;
                // The inside voxels in order, from the set bits: a run of 64 outside voxels costs one test.
                const int64_t firstWord = begin >> 6, lastWord = (end - 1) >> 6;
                for (int64_t w = firstWord; w <= lastWord; ++w) {
                    uint64_t set = bits[w];
                    if (w == firstWord) set &= ~uint64_t{0} << (begin & 63);
                    if (w == lastWord && (end & 63) != 0) set &= (uint64_t{1} << (end & 63)) - 1;
                    for (; set != 0; set &= set - 1) {
                        const int64_t v = (w << 6) + __builtin_ctzll(set);
                        const int64_t local = v - begin;
                        const double y = values[v];
                        ++inside[local];
                        sumY[local] += y;
                        sumYY[local] += y * y;
                        double* xy = sumXY.data() + local * k;
                        for (int i = 0; i < k; ++i) xy[i] += x[i] * y;
                    }
                }
            }
            double ownSum[10];
            double ownProduct[10][10];
            for (int64_t v = begin; v < end; ++v) {
                const int64_t local = v - begin;
                // The regressor block of this voxel's sums.
                const double* sum = sharedSum;
                const double(*product)[10] = sharedProduct;
                if (inside[local] != volumes) {
                    std::fill(ownSum, ownSum + 10, 0.0);
                    for (auto& row : ownProduct) std::fill(row, row + 10, 0.0);
                    if (inside[local] > 0) {
                        for (int c = 0; c < volumes; ++c) {
                            const uint64_t* bits = m_inside.data() + static_cast<size_t>(c) * m_words;
                            if (((bits[v >> 6] >> (v & 63)) & 1u) == 0) continue;
                            const double* x = m_x.data() + static_cast<size_t>(c) * k;
                            for (int i = 0; i < k; ++i) {
                                ownSum[i] += x[i];
                                for (int j = 0; j < k; ++j) ownProduct[i][j] += x[i] * x[j];
                            }
                        }
                    }
                    sum = ownSum;
                    product = ownProduct;
                }
                const double* xy = sumXY.data() + local * k;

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
                    const double d = sum == sharedSum ? sharedDeterminant : QZ_fMRIProcessing::Determinant10(n, a);
                    if (d != 0.0 && sum == sharedSum && sharedCramer.Usable()) {
                        for (int j = 0; j < n; ++j) beta[j] = sharedCramer.ReplacedDeterminant(j, b) / d;
                    } else if (d != 0.0) {
                        for (int j = 0; j < n; ++j) {
                            double saved[10];
                            for (int i = 0; i < n; ++i) {
                                saved[i] = a[i * 10 + j];
                                a[i * 10 + j] = b[i];
                            }
                            beta[j] = QZ_fMRIProcessing::Determinant10(n, a) / d;
                            for (int i = 0; i < n; ++i) a[i * 10 + j] = saved[i];
                        }
                    }
                }
                for (int j = 0; j < n; ++j) record.dbCoef[j] = m_beta[static_cast<size_t>(j * voxels + v)] = beta[j];
            }
        },
        kGrain);
    };
    if (m_values16) solveWith(m_values16.get());
    else solveWith(m_values.get());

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
}

const CovariateFit::SolvedVoxels* CovariateFit::SolvedVoxelsFor(int64_t voxels, int k, const uint8_t* mask) const {
    if (voxels != m_solvedVoxels || k != m_solvedK || m_beta.empty() || mask == nullptr ||
        m_solveMask.size() != static_cast<size_t>(voxels) || m_solvedBeta.empty())
        return nullptr;
    if (std::memcmp(mask, m_solveMask.data(), m_solveMask.size()) != 0) return nullptr;
    return &m_solved;
}
