// Frequency-domain energy propagation with one driven region: one pass (ObtainFreqEnergy), or the
// damped iterations of a driven and an undriven copy of the model side by side (damped_energy_runs.h),
// giving each region's task (dbRest, driven) and rest (dbTask, undriven) energies.
#include <cmath>
#include <string>
#include <vector>

#include "QZ_fMRIProcessing.h"
#include "frame/facade_work.h"
#include "model/damped_energy_runs.h"
#include "model/simulation_checks.h"

using tavelon::Drive;
using tavelon::kModelBins;
using tavelon::SpectralModelView;
using tavelon::WalkStopRule;

namespace {

constexpr int kActivationIterations = 230;

// The energies of an activation: the model scaled down, then run driven by the stimulus on the
// spectra and undriven on a copy of them taken before (the rest). run(model, table, stimulus, target,
// driven) runs one copy and gives its energy per region; the n records renewed in `energies` receive
// region i's driven energy in dbRest and its undriven energy in dbTask.
template <typename EnergyBuffer, typename Run>
ENERGYPAR* DrivenAndUndrivenEnergies(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, DCMREGPAR* regs,
                                     complex_double* stimulus, int r, EnergyBuffer& energyBuffer, Run run) {
    tavelon::ScaleModelDown(spectra, regs, n);
    tavelon::SpectraCopy rest(spectra, n);
    const int target = tavelon::WalkTargetCount(lists, n, r, true);
    ENERGYPAR* energies = energyBuffer.Renew(static_cast<size_t>(n));
    const SpectralModelView model{lists, regs, n};
    const std::vector<double> task = run(model, spectra, stimulus, target, true);
    const std::vector<double> idle = run(model, rest.table.data(), nullptr, target, false);
    for (int i = 0; i < n; ++i) {
        energies[i].dbRest = task[i];
        energies[i].dbTask = idle[i];
    }
    return energies;
}

}  // namespace

int QZ_fMRIProcessing::UpdateNodeSpectrum(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs, int region) {
    tavelon::UpdateBins(lists[region], spectra, regs[region], region, 0, kModelBins);
    return 1;
}

double* QZ_fMRIProcessing::ObtainFreqEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int, DCMREGPAR* regs,
                                            complex_double* stimulus, int r) {
    const std::string problem = tavelon::CheckSpectralModel("ObtainFreqEnergy", lists, spectra, n, regs, stimulus, r);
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
    std::string problem = tavelon::CheckSpectralModel("NewActivFreqEnergy", lists, spectra, n, regs, stimulus, r);
    // The operation scales and copies the 84 Brodmann spectra, so it is defined for that model only.
    if (problem.empty() && n != 84)
        problem = RefusalPrefix("NewActivFreqEnergy") + "the model has " + std::to_string(n) +
                  " regions; this energy is defined for the 84 Brodmann regions only. Nothing was simulated.";
    if (!problem.empty()) {
        ShowMessage(problem);
        return nullptr;
    }
    // Only the final spectra count: the measure of the runs is not used.
    return DrivenAndUndrivenEnergies(lists, spectra, n, regs, stimulus, r, pEnergyPar,
                                     [r](const SpectralModelView& model, COMPLEX* table,
                                         const complex_double* drive, int target, bool) {
        tavelon::MeanAmplitudeEnergy(model, table, {Drive{r, 1.0}}, drive, target, kActivationIterations, 100.0);
        std::vector<double> energy(static_cast<size_t>(model.n));
        for (int i = 0; i < model.n; ++i) {
            const complex_double* y = table[i].pstSpectrum;
            double sum = 0.0;
            for (int k = 0; k < kModelBins; ++k) sum += (y[k].dbRe * y[k].dbRe + y[k].dbIm * y[k].dbIm) / 1e6;
            energy[static_cast<size_t>(i)] = std::log10(1.0 + sum);
        }
        return energy;
    });
}

ENERGYPAR* QZ_fMRIProcessing::VirtualTaskActivation(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int,
                                                    DCMREGPAR* regs, complex_double* stimulus, int r) {
    const std::string problem = tavelon::CheckSpectralModel("VirtualTaskActivation", lists, spectra, n, regs, stimulus, r);
    if (!problem.empty()) {
        ShowMessage(problem);
        return nullptr;
    }
    return DrivenAndUndrivenEnergies(lists, spectra, n, regs, stimulus, r, pEnergyPar,
                                     [r](const SpectralModelView& model, COMPLEX* table,
                                         const complex_double* drive, int target, bool) {
        return tavelon::MeanAmplitudeEnergy(model, table, {Drive{r, 1.0}}, drive, target, kActivationIterations, 6.0);
    });
}

ENERGYPAR* QZ_fMRIProcessing::ErrTestVirtualActiv(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int steps,
                                                  DCMREGPAR* regs, complex_double* stimulus, int r, int watched,
                                                  float** series) {
    std::string problem = tavelon::CheckSpectralModel("ErrTestVirtualActiv", lists, spectra, n, regs, stimulus, r);
    if (problem.empty() && steps < 1)
        problem = RefusalPrefix("ErrTestVirtualActiv") + "the step count " + std::to_string(steps) + " is below 1; nothing was simulated.";
    if (problem.empty() && (watched < 0 || watched >= n))
        problem = RefusalPrefix("ErrTestVirtualActiv") + "the watched region index " + std::to_string(watched) + " is outside 0 to " +
                  std::to_string(n - 1) + "; nothing was simulated.";
    if (!problem.empty()) {
        ShowMessage(problem);
        return nullptr;
    }
    float* values = pErrTestVal.Renew(static_cast<size_t>(steps));
    // The watched region's per-step values of the undriven run replace those of the driven run, as
    // the model has always returned them.
    ENERGYPAR* energies = DrivenAndUndrivenEnergies(
        lists, spectra, n, regs, stimulus, r, pEnergyPar,
        [&](const SpectralModelView& model, COMPLEX* table, const complex_double* drive, int target, bool driven) {
            return tavelon::RunningSumEnergy(model, table, {Drive{r, 1.0}}, drive, target, steps, driven ? 3.5 : 6.0,
                                             values, watched);
        });
    if (series != nullptr) *series = values;
    return energies;
}

// The walk's time-domain form: node values instead of spectra, the coefficients taken by magnitude.
int QZ_fMRIProcessing::UpdateNodeValue(DCMIOBAENCODEPAR* lists, DCMREGPAR* regs, int g, double* values) {
    const DCMIOBAENCODEPAR& entry = lists[g];
    double value = values[g];
    for (int j = 0; j < entry.nCount[0]; ++j) value += std::fabs(regs[g].fCoef[0][j]) * values[entry.nIndex[0][j]];
    for (int l = 0; l < entry.nCount[1]; ++l) value -= std::fabs(regs[g].fCoef[1][l]) * values[entry.nIndex[1][l]];
    values[g] = value;
    return 1;
}

int QZ_fMRIProcessing::PropagateNodeValues(DCMIOBAENCODEPAR* lists, int n, int, DCMREGPAR* regs, int r, double* values) {
    std::string problem;
    if (n < 1 || n > 512)
        problem = RefusalPrefix("PropagateNodeValues") + "the region count " + std::to_string(n) + " is outside 1 to 512; nothing was propagated.";
    else if (regs == nullptr || values == nullptr)
        problem = RefusalPrefix("PropagateNodeValues") + "no node equations or values were given; nothing was propagated.";
    else if (r < 0 || r >= n)
        problem = RefusalPrefix("PropagateNodeValues") + "the driven region index " + std::to_string(r) + " is outside 0 to " +
                  std::to_string(n - 1) + "; nothing was propagated.";
    else
        problem = tavelon::CheckEncodingLists("PropagateNodeValues", lists, n);
    if (!problem.empty()) {
        ShowMessage(problem);
        return 0;
    }
    const int target = tavelon::WalkTargetCount(lists, n, r, true);
    const std::vector<int> order = tavelon::WalkOrder(lists, n, r, WalkStopRule::CountUnchanged, target);
    for (int pass = 0; pass < 2; ++pass) {
        UpdateNodeValue(lists, regs, r, values);
        for (int g : order) UpdateNodeValue(lists, regs, g, values);
    }
    return 1;
}
