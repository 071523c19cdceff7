// Damped iterations of the frequency-domain energies (damped_energy_runs.h).
#include "model/damped_energy_runs.h"

#include <algorithm>
#include <cmath>

#include "model/simulation_checks.h"
#include "velmoran_common/parallel_for.h"

namespace tavelon {

namespace {

constexpr int kBinChunks = 8;
constexpr int kChunkBins = kModelBins / kBinChunks;

// observe(iteration, chunk, begin, end) after each iteration's damping, for the chunk's bins.
template <typename Observe>
void RunIterations(const SpectralModelView& model, COMPLEX* table, const std::vector<Drive>& drives,
                   const complex_double* stimulus, int target, int iterations, double damping, Observe observe) {
    std::vector<int> starts;
    for (const Drive& d : drives) starts.push_back(d.region);
    const std::vector<int> order = WalkOrder(model.lists, model.n, starts, WalkStopRule::CountUnchanged, target);
    ParallelFor(kBinChunks, [&](int64_t first, int64_t last) {
        for (int64_t chunk = first; chunk < last; ++chunk) {
            const int begin = static_cast<int>(chunk) * kChunkBins, end = begin + kChunkBins;
            for (int it = 0; it < iterations; ++it) {
                for (const Drive& d : drives)
                    UpdateBins(model.lists[d.region], table, model.regs[d.region], d.region, begin, end, stimulus, true,
                               d.weight);
                for (int g : order) UpdateBins(model.lists[g], table, model.regs[g], g, begin, end);
                for (int i = 0; i < model.n; ++i)
                    for (int k = begin; k < end; ++k) {
                        table[i].pstSpectrum[k].dbRe /= damping;
                        table[i].pstSpectrum[k].dbIm /= damping;
                    }
                observe(it, static_cast<int>(chunk), begin, end);
            }
        }
    }, 1);
}

}  // namespace

std::string CheckSpectralModel(const char* operation, const DCMIOBAENCODEPAR* lists, const COMPLEX* spectra, int n,
                               const DCMREGPAR* regs, const complex_double* stimulus, int r) {
    const std::string prefix = std::string(operation) + ": ";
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
    std::vector<double> partial(static_cast<size_t>(iterations) * n * kBinChunks);
    RunIterations(model, table, drives, stimulus, target, iterations, damping, [&](int it, int chunk, int begin, int end) {
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int k = begin; k < end; ++k) sum += std::sqrt(table[i].pstSpectrum[k].dbRe * table[i].pstSpectrum[k].dbRe +
                                                                table[i].pstSpectrum[k].dbIm * table[i].pstSpectrum[k].dbIm);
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
    std::vector<double> partial(static_cast<size_t>(iterations) * n * kBinChunks);
    RunIterations(model, table, drives, stimulus, target, iterations, damping, [&](int s, int chunk, int begin, int end) {
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int k = begin; k < end; ++k) {
                complex_double& t = running[static_cast<size_t>(i) * kModelBins + k];
                t.dbRe += table[i].pstSpectrum[k].dbRe;
                t.dbIm += table[i].pstSpectrum[k].dbIm;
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
