// Damped iterations of the frequency-domain energies (damped_energy_runs.h).
#include "model/damped_energy_runs.h"
#include "frame/facade_work.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "model/simulation_checks.h"
#include "velmoran_common/parallel_for.h"

namespace tavelon {

namespace {

constexpr int kBinChunks = 8;
constexpr int kChunkBins = kModelBins / kBinChunks;
constexpr int kChunkDoubles = 2 * kChunkBins;  // real and imaginary parts, interleaved as in the spectra

// One chunk's bins of every region, copied out of the 512-bin spectra so that the iterations run on a
// small dense block (the spectra lie 8 KiB apart, and their chunks would crowd the same cache sets):
// region i's bins begin .. end - 1 are values[i * kChunkDoubles ...], re and im interleaved.
class ChunkBlock {
public:
    ChunkBlock(COMPLEX* table, int n, int begin)
        : m_table(table), m_n(n), m_begin(begin), m_values(static_cast<size_t>(n) * kChunkDoubles) {
        for (int i = 0; i < n; ++i) {
            const complex_double* y = table[i].pstSpectrum + begin;
            double* out = Region(i);
            for (int k = 0; k < kChunkBins; ++k) {
                out[2 * k] = y[k].dbRe;
                out[2 * k + 1] = y[k].dbIm;
            }
        }
    }
    void CopyBack() const {
        for (int i = 0; i < m_n; ++i) {
            complex_double* y = m_table[i].pstSpectrum + m_begin;
            const double* in = Region(i);
            for (int k = 0; k < kChunkBins; ++k) y[k] = {in[2 * k], in[2 * k + 1]};
        }
    }
    double* Region(int i) { return m_values.data() + static_cast<size_t>(i) * kChunkDoubles; }
    const double* Region(int i) const { return m_values.data() + static_cast<size_t>(i) * kChunkDoubles; }
    std::vector<double>& Values() { return m_values; }

private:
    COMPLEX* m_table;
    int m_n, m_begin;
    std::vector<double> m_values;
};

// UpdateBins on a chunk block: the same operations in the same order for every bin (start from Y,
// add each list-0 term, subtract each list-1 term, add R, the weighted stimulus, b0 at bin 0), one
// list region at a time over the chunk's contiguous bins. The sums build up in Y itself, unless the
// region lists itself: then in a copy, so that its terms read its old spectrum as UpdateBins does.
void UpdateChunk(const DCMIOBAENCODEPAR& lists, ChunkBlock& block, const DCMREGPAR& record, int g, int begin,
                 const complex_double* stimulus, double weight) {
    bool listsItself = false;
    for (int list = 0; list < 2; ++list)
        for (int j = 0; j < lists.nCount[list]; ++j) listsItself |= lists.nIndex[list][j] == g;
    double copy[kChunkDoubles];
    double* sum = block.Region(g);
    if (listsItself) {
        std::copy_n(sum, kChunkDoubles, copy);
        sum = copy;
    }
    for (int j = 0; j < lists.nCount[0]; ++j) {
        const double a = record.fCoef[0][j];
        const double* x = block.Region(lists.nIndex[0][j]);
        for (int d = 0; d < kChunkDoubles; ++d) sum[d] += a * x[d];
    }
    for (int l = 0; l < lists.nCount[1]; ++l) {
        const double c = record.fCoef[1][l];
        const double* z = block.Region(lists.nIndex[1][l]);
        for (int d = 0; d < kChunkDoubles; ++d) sum[d] -= c * z[d];
    }
    for (int k = 0; k < kChunkBins; ++k) {
        sum[2 * k] += record.dbInputRe[begin + k];
        sum[2 * k + 1] += record.dbInputIm[begin + k];
    }
    if (stimulus != nullptr)
        for (int k = 0; k < kChunkBins; ++k) {
            sum[2 * k] += weight * stimulus[begin + k].dbRe;
            sum[2 * k + 1] += weight * stimulus[begin + k].dbIm;
        }
    if (begin == 0) sum[0] += record.fConstant;
    if (listsItself) std::copy_n(copy, kChunkDoubles, block.Region(g));
}

// observe(iteration, chunk, block) after each iteration's damping, for the chunk's bins.
template <typename Observe>
void RunIterations(const SpectralModelView& model, COMPLEX* table, const std::vector<Drive>& drives,
                   const complex_double* stimulus, int target, int iterations, double damping, Observe observe) {
    std::vector<int> starts;
    for (const Drive& d : drives) starts.push_back(d.region);
    const std::vector<int> order = WalkOrder(model.lists, model.n, starts, WalkStopRule::CountUnchanged, target);
    ParallelFor(kBinChunks, [&](int64_t first, int64_t last) {
        for (int64_t chunk = first; chunk < last; ++chunk) {
            const int begin = static_cast<int>(chunk) * kChunkBins;
            ChunkBlock block(table, model.n, begin);
            std::vector<double>& values = block.Values();
            for (int it = 0; it < iterations; ++it) {
                for (const Drive& d : drives)
                    UpdateChunk(model.lists[d.region], block, model.regs[d.region], d.region, begin, stimulus, d.weight);
                for (int g : order) UpdateChunk(model.lists[g], block, model.regs[g], g, begin, nullptr, 1.0);
                for (double& v : values) v /= damping;
                observe(it, static_cast<int>(chunk), static_cast<const ChunkBlock&>(block));
            }
            block.CopyBack();
        }
    }, 1);
}

}  // namespace

std::string CheckSpectralModel(const char* operation, const DCMIOBAENCODEPAR* lists, const COMPLEX* spectra, int n,
                               const DCMREGPAR* regs, const complex_double* stimulus, int r) {
    const std::string prefix = RefusalPrefix(operation);
    if (n < 1 || n > kMaxSimulatedRegions)
        return prefix + "the region count " + std::to_string(n) + " is outside 1 to 512; nothing was simulated.";
    if (spectra == nullptr || regs == nullptr || stimulus == nullptr)
        return prefix + "no spectra, node equations or stimulus were given; nothing was simulated.";
    for (int i = 0; i < n; ++i)
        if (spectra[i].pstSpectrum == nullptr)
            return prefix + "region " + std::to_string(i + 1) + " has no spectrum; nothing was simulated.";
    if (r < 0 || r >= n)
        return prefix + "the driven region index " + std::to_string(r) + " is outside 0 to " + std::to_string(n - 1) +
               "; nothing was simulated.";
    return CheckEncodingLists(operation, lists, n);
}

void ScaleModelDown(COMPLEX* spectra, DCMREGPAR* regs, int n) {
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 512; ++k) {
            spectra[i].pstSpectrum[k].dbRe /= 100.0;
            spectra[i].pstSpectrum[k].dbIm /= 100.0;
        }
        for (int k = 0; k < kModelBins; ++k) {
            regs[i].dbInputRe[k] /= 100.0;
            regs[i].dbInputIm[k] /= 100.0;
        }
    }
}

SpectraCopy::SpectraCopy(const COMPLEX* spectra, int n) : values(static_cast<size_t>(n) * 512), table(n) {
    for (int i = 0; i < n; ++i) {
        std::copy(spectra[i].pstSpectrum, spectra[i].pstSpectrum + 512, values.begin() + static_cast<size_t>(i) * 512);
        table[i].pstSpectrum = values.data() + static_cast<size_t>(i) * 512;
    }
}

std::vector<double> MeanAmplitudeEnergy(const SpectralModelView& model, COMPLEX* table, const std::vector<Drive>& drives,
                                        const complex_double* stimulus, int target, int iterations, double damping) {
    const int n = model.n;
    // partial[(iteration * n + i) * chunks + chunk]: sum of |Y_i[k]| over the chunk's bins.
    // Every entry is written before it is read: no zero-filling of the fresh pages.
    const auto partial = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(iterations) * n * kBinChunks);
    RunIterations(model, table, drives, stimulus, target, iterations, damping, [&](int it, int chunk, const ChunkBlock& block) {
        double magnitude[kChunkBins];
        for (int i = 0; i < n; ++i) {
            const double* y = block.Region(i);
            for (int k = 0; k < kChunkBins; ++k) magnitude[k] = std::sqrt(y[2 * k] * y[2 * k] + y[2 * k + 1] * y[2 * k + 1]);
            double sum = 0.0;
            for (int k = 0; k < kChunkBins; ++k) sum += magnitude[k];
            partial[(static_cast<size_t>(it) * n + i) * kBinChunks + chunk] = sum;
        }
    });
    std::vector<double> energy(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int it = 0; it < iterations; ++it) {
            double sum = 0.0;
            for (int c = 0; c < kBinChunks; ++c) sum += partial[(static_cast<size_t>(it) * n + i) * kBinChunks + c];
            energy[i] += std::log10(1.0 + sum) / iterations;
        }
    return energy;
}

std::vector<double> RunningSumEnergy(const SpectralModelView& model, COMPLEX* table, const std::vector<Drive>& drives,
                                     const complex_double* stimulus, int target, int iterations, double damping,
                                     float* watchedSeries, int watched) {
    const int n = model.n;
    std::vector<complex_double> running(static_cast<size_t>(n) * kModelBins, complex_double{0.0, 0.0});
    // partial[(iteration * n + i) * chunks + chunk]: the chunk's sum of |running sum|^2.
    // Every entry is written before it is read: no zero-filling of the fresh pages.
    const auto partial = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(iterations) * n * kBinChunks);
    RunIterations(model, table, drives, stimulus, target, iterations, damping, [&](int s, int chunk, const ChunkBlock& block) {
        const int begin = chunk * kChunkBins;
        for (int i = 0; i < n; ++i) {
            const double* y = block.Region(i);
            double sum = 0.0;
            for (int k = 0; k < kChunkBins; ++k) {
                complex_double& t = running[static_cast<size_t>(i) * kModelBins + begin + k];
                t.dbRe += y[2 * k];
                t.dbIm += y[2 * k + 1];
                sum += t.dbRe * t.dbRe + t.dbIm * t.dbIm;
            }
            partial[(static_cast<size_t>(s) * n + i) * kBinChunks + chunk] = sum;
        }
    });
    auto value = [&](int s, int i) {
        double sum = 0.0;
        for (int c = 0; c < kBinChunks; ++c) sum += partial[(static_cast<size_t>(s) * n + i) * kBinChunks + c];
        return std::log10(1.0 + std::sqrt(sum) / (s + 1));
    };
    if (watchedSeries != nullptr)
        for (int s = 0; s < iterations; ++s) watchedSeries[s] = static_cast<float>(value(s, watched));
    std::vector<double> energy(n);
    for (int i = 0; i < n; ++i) energy[i] = value(iterations - 1, i);
    return energy;
}

}  // namespace tavelon
