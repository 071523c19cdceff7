// Frequency-domain energy propagation: one region is driven by a stimulus spectrum, the drive spreads
// over the output lists (spectral_walk.h), and each region's energy is taken from its spectrum: after
// one pass (ObtainFreqEnergy), or over damped iterations of a driven and an undriven copy of the model
// side by side (task and rest energies). The iterations run in fixed chunks of bins on all cores;
// the chunks' partial sums are added in chunk order, so the results do not depend on the core count.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QZ_fMRIProcessing.h"
#include "model/simulation_checks.h"
#include "model/spectral_walk.h"
#include "velmoran_common/parallel_for.h"

using tavelon::kModelBins;
using tavelon::WalkStopRule;

namespace {

constexpr int kBinChunks = 8;
constexpr int kChunkBins = kModelBins / kBinChunks;
constexpr int kActivationIterations = 230;

// The checks every energy operation makes before it touches a spectrum; empty when all is well.
std::string CheckEnergyArguments(const char* operation, const DCMIOBAENCODEPAR* lists, const COMPLEX* spectra, int n,
                                 const DCMREGPAR* regs, const complex_double* stimulus, int r) {
    const std::string prefix = std::string(operation) + ": ";
    if (n < 1 || n > tavelon::kMaxSimulatedRegions)
        return prefix + "the region count " + std::to_string(n) + " is outside 1 to 512; nothing was simulated.";
    if (spectra == nullptr || regs == nullptr || stimulus == nullptr)
        return prefix + "no spectra, node equations or stimulus were given; nothing was simulated.";
    for (int i = 0; i < n; ++i)
        if (spectra[i].pstSpectrum == nullptr)
            return prefix + "region " + std::to_string(i + 1) + " has no spectrum; nothing was simulated.";
    if (r < 0 || r >= n)
        return prefix + "the driven region index " + std::to_string(r) + " is outside 0 to " + std::to_string(n - 1) +
               "; nothing was simulated.";
    return tavelon::CheckEncodingLists(operation, lists, n);
}

void DivideSpectra(COMPLEX* spectra, int n, int bins, double divisor) {
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < bins; ++k) {
            spectra[i].pstSpectrum[k].dbRe /= divisor;
            spectra[i].pstSpectrum[k].dbIm /= divisor;
        }
}

void DivideInputSpectra(DCMREGPAR* regs, int n, double divisor) {
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < kModelBins; ++k) {
            regs[i].dbInputRe[k] /= divisor;
            regs[i].dbInputIm[k] /= divisor;
        }
}

// A copy of n spectra (512 bins each) that the undriven run works on.
struct SpectraCopy {
    std::vector<complex_double> values;
    std::vector<COMPLEX> table;
    SpectraCopy(const COMPLEX* spectra, int n) : values(static_cast<size_t>(n) * 512), table(n) {
        for (int i = 0; i < n; ++i) {
            std::copy(spectra[i].pstSpectrum, spectra[i].pstSpectrum + 512, values.begin() + static_cast<size_t>(i) * 512);
            table[i].pstSpectrum = values.data() + static_cast<size_t>(i) * 512;
        }
    }
};

// Damped iterations: each drives region r (stimulus, when given, and R), replays the walk's order,
// divides bins 0 .. 255 of all n spectra by `damping`, then calls observe(iteration, chunk, begin,
// end) for the chunk's bins.
template <typename Observe>
void RunDampedIterations(const DCMIOBAENCODEPAR* lists, COMPLEX* spectra, const DCMREGPAR* regs, int n, int r,
                         const complex_double* stimulus, const std::vector<int>& order, int iterations, double damping,
                         Observe observe) {
    ParallelFor(kBinChunks, [&](int64_t first, int64_t last) {
        for (int64_t chunk = first; chunk < last; ++chunk) {
            const int begin = static_cast<int>(chunk) * kChunkBins, end = begin + kChunkBins;
            for (int it = 0; it < iterations; ++it) {
                tavelon::UpdateBins(lists[r], spectra, regs[r], r, begin, end, stimulus, true);
                for (int g : order) tavelon::UpdateBins(lists[g], spectra, regs[g], g, begin, end);
                for (int i = 0; i < n; ++i)
                    for (int k = begin; k < end; ++k) {
                        spectra[i].pstSpectrum[k].dbRe /= damping;
                        spectra[i].pstSpectrum[k].dbIm /= damping;
                    }
                observe(it, static_cast<int>(chunk), begin, end);
            }
        }
    }, 1);
}

}  // namespace

int QZ_fMRIProcessing::UpdateNodeSpectrum(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs, int region) {
    tavelon::UpdateBins(lists[region], spectra, regs[region], region, 0, kModelBins);
    return 1;
}

double* QZ_fMRIProcessing::ObtainFreqEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int, DCMREGPAR* regs,
                                            complex_double* stimulus, int r) {
    const std::string problem = CheckEnergyArguments("ObtainFreqEnergy", lists, spectra, n, regs, stimulus, r);
    if (!problem.empty()) {
        ShowMessage(problem);
        return nullptr;
    }
    const int target = tavelon::WalkTargetCount(lists, n, r, false);
    double* energy = pFreqEnergy.Grow(static_cast<size_t>(n));
    // The driven region takes the stimulus in place of its input spectrum.
    tavelon::UpdateBins(lists[r], spectra, regs[r], r, 0, kModelBins, stimulus, false);
    for (int g : tavelon::WalkOrder(lists, n, r, WalkStopRule::TargetOrNoNewRegion, target))
        UpdateNodeSpectrum(lists, spectra, regs, g);
    for (int i = 0; i < n; ++i) {
        energy[i] = 0.0;
        for (int k = 0; k < kModelBins; ++k) {
            const complex_double& y = spectra[i].pstSpectrum[k];
            energy[i] += static_cast<float>((y.dbIm / 1e4) * (y.dbIm / 1e4) + (y.dbRe / 1e4) * (y.dbRe / 1e4));
        }
    }
    return energy;
}

ENERGYPAR* QZ_fMRIProcessing::NewActivFreqEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int,
                                                 DCMREGPAR* regs, complex_double* stimulus, int r) {
    std::string problem = CheckEnergyArguments("NewActivFreqEnergy", lists, spectra, n, regs, stimulus, r);
    // The operation scales and copies the 84 Brodmann spectra, so it is defined for that model only.
    if (problem.empty() && n != 84)
        problem = "NewActivFreqEnergy: the model has " + std::to_string(n) +
                  " regions; this energy is defined for the 84 Brodmann regions only. Nothing was simulated.";
    if (!problem.empty()) {
        ShowMessage(problem);
        return nullptr;
    }
    DivideSpectra(spectra, n, 512, 100.0);
    DivideInputSpectra(regs, n, 100.0);
    SpectraCopy rest(spectra, n);
    const int target = tavelon::WalkTargetCount(lists, n, r, true);
    const std::vector<int> order = tavelon::WalkOrder(lists, n, r, WalkStopRule::CountUnchanged, target);
    ENERGYPAR* energies = pEnergyPar.Renew(static_cast<size_t>(n));
    auto none = [](int, int, int, int) {};
    RunDampedIterations(lists, spectra, regs, n, r, stimulus, order, kActivationIterations, 100.0, none);
    RunDampedIterations(lists, rest.table.data(), regs, n, r, nullptr, order, kActivationIterations, 100.0, none);
    auto energy = [](const complex_double* y) {
        double sum = 0.0;
        for (int k = 0; k < kModelBins; ++k) sum += (y[k].dbRe * y[k].dbRe + y[k].dbIm * y[k].dbIm) / 1e6;
        return std::log10(1.0 + sum);
    };
    for (int i = 0; i < n; ++i) {
        energies[i].dbRest = energy(spectra[i].pstSpectrum);
        energies[i].dbTask = energy(rest.table[i].pstSpectrum);
    }
    return energies;
}

ENERGYPAR* QZ_fMRIProcessing::VirtualTaskActivation(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int,
                                                    DCMREGPAR* regs, complex_double* stimulus, int r) {
    const std::string problem = CheckEnergyArguments("VirtualTaskActivation", lists, spectra, n, regs, stimulus, r);
    if (!problem.empty()) {
        ShowMessage(problem);
        return nullptr;
    }
    DivideSpectra(spectra, n, 512, 100.0);
    DivideInputSpectra(regs, n, 100.0);
    SpectraCopy rest(spectra, n);
    const int target = tavelon::WalkTargetCount(lists, n, r, true);
    const std::vector<int> order = tavelon::WalkOrder(lists, n, r, WalkStopRule::CountUnchanged, target);
    ENERGYPAR* energies = pEnergyPar.Renew(static_cast<size_t>(n));
    // partial[(iteration * n + i) * chunks + chunk]: sum of |Y_i[k]| over the chunk's bins.
    std::vector<double> partial(static_cast<size_t>(kActivationIterations) * n * kBinChunks);
    auto run = [&](COMPLEX* table, const complex_double* drive, double ENERGYPAR::*field) {
        RunDampedIterations(lists, table, regs, n, r, drive, order, kActivationIterations, 6.0,
                            [&](int it, int chunk, int begin, int end) {
                                for (int i = 0; i < n; ++i) {
                                    double sum = 0.0;
                                    for (int k = begin; k < end; ++k)
                                        sum += std::sqrt(table[i].pstSpectrum[k].dbRe * table[i].pstSpectrum[k].dbRe +
                                                         table[i].pstSpectrum[k].dbIm * table[i].pstSpectrum[k].dbIm);
                                    partial[(static_cast<size_t>(it) * n + i) * kBinChunks + chunk] = sum;
                                }
                            });
        for (int i = 0; i < n; ++i) {
            double accumulated = 0.0;
            for (int it = 0; it < kActivationIterations; ++it) {
                double sum = 0.0;
                for (int c = 0; c < kBinChunks; ++c) sum += partial[(static_cast<size_t>(it) * n + i) * kBinChunks + c];
                accumulated += std::log10(1.0 + sum) / kActivationIterations;
            }
            energies[i].*field = accumulated;
        }
    };
    run(spectra, stimulus, &ENERGYPAR::dbRest);
    run(rest.table.data(), nullptr, &ENERGYPAR::dbTask);
    return energies;
}

ENERGYPAR* QZ_fMRIProcessing::ErrTestVirtualActiv(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int steps,
                                                  DCMREGPAR* regs, complex_double* stimulus, int r, int watched,
                                                  float** series) {
    std::string problem = CheckEnergyArguments("ErrTestVirtualActiv", lists, spectra, n, regs, stimulus, r);
    if (problem.empty() && steps < 1)
        problem = "ErrTestVirtualActiv: the step count " + std::to_string(steps) + " is below 1; nothing was simulated.";
    if (problem.empty() && (watched < 0 || watched >= n))
        problem = "ErrTestVirtualActiv: the watched region index " + std::to_string(watched) + " is outside 0 to " +
                  std::to_string(n - 1) + "; nothing was simulated.";
    if (!problem.empty()) {
        ShowMessage(problem);
        return nullptr;
    }
    float* values = pErrTestVal.Renew(static_cast<size_t>(steps));
    DivideSpectra(spectra, n, 512, 100.0);
    DivideInputSpectra(regs, n, 100.0);
    SpectraCopy rest(spectra, n);
    const int target = tavelon::WalkTargetCount(lists, n, r, true);
    const std::vector<int> order = tavelon::WalkOrder(lists, n, r, WalkStopRule::CountUnchanged, target);
    ENERGYPAR* energies = pEnergyPar.Renew(static_cast<size_t>(n));
    std::vector<complex_double> running(static_cast<size_t>(n) * kModelBins);
    // partial[(step * n + i) * chunks + chunk]: the chunk's sum of |running sum|^2.
    std::vector<double> partial(static_cast<size_t>(steps) * n * kBinChunks);
    auto run = [&](COMPLEX* table, const complex_double* drive, double damping, double ENERGYPAR::*field) {
        std::fill(running.begin(), running.end(), complex_double{0.0, 0.0});
        RunDampedIterations(lists, table, regs, n, r, drive, order, steps, damping,
                            [&](int s, int chunk, int begin, int end) {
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
        auto v = [&](int s, int i) {
            double sum = 0.0;
            for (int c = 0; c < kBinChunks; ++c) sum += partial[(static_cast<size_t>(s) * n + i) * kBinChunks + c];
            return std::log10(1.0 + std::sqrt(sum) / (s + 1));
        };
        // The watched region's per-step values; the undriven run's replace the driven run's.
        for (int s = 0; s < steps; ++s) values[s] = static_cast<float>(v(s, watched));
        for (int i = 0; i < n; ++i) energies[i].*field = v(steps - 1, i);
    };
    run(spectra, stimulus, 3.5, &ENERGYPAR::dbRest);
    run(rest.table.data(), nullptr, 6.0, &ENERGYPAR::dbTask);
    if (series != nullptr) *series = values;
    return energies;
}
