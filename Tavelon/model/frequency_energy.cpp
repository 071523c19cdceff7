// Frequency-domain energy propagation with one driven region: one pass (ObtainFreqEnergy), or the
// damped iterations of a driven and an undriven copy of the model side by side (damped_energy_runs.h),
// giving each region's task (dbRest, driven) and rest (dbTask, undriven) energies.
#include <cmath>
#include <string>
#include <vector>

#include "QZ_fMRIProcessing.h"
#include "model/damped_energy_runs.h"
#include "model/simulation_checks.h"

using tavelon::Drive;
using tavelon::kModelBins;
using tavelon::SpectralModelView;
using tavelon::WalkStopRule;

namespace {

constexpr int kActivationIterations = 230;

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
        problem = "NewActivFreqEnergy: the model has " + std::to_string(n) +
                  " regions; this energy is defined for the 84 Brodmann regions only. Nothing was simulated.";
    if (!problem.empty()) {
        ShowMessage(problem);
        return nullptr;
    }
    tavelon::ScaleModelDown(spectra, regs, n);
    tavelon::SpectraCopy rest(spectra, n);
    const int target = tavelon::WalkTargetCount(lists, n, r, true);
    ENERGYPAR* energies = pEnergyPar.Renew(static_cast<size_t>(n));
    const SpectralModelView model{lists, regs, n};
    // Only the final spectra count: the measure of the runs is not used.
    tavelon::MeanAmplitudeEnergy(model, spectra, {Drive{r, 1.0}}, stimulus, target, kActivationIterations, 100.0);
    tavelon::MeanAmplitudeEnergy(model, rest.table.data(), {Drive{r, 1.0}}, nullptr, target, kActivationIterations, 100.0);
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
    const std::string problem = tavelon::CheckSpectralModel("VirtualTaskActivation", lists, spectra, n, regs, stimulus, r);
    if (!problem.empty()) {
        ShowMessage(problem);
        return nullptr;
    }
    tavelon::ScaleModelDown(spectra, regs, n);
    tavelon::SpectraCopy rest(spectra, n);
    const int target = tavelon::WalkTargetCount(lists, n, r, true);
    ENERGYPAR* energies = pEnergyPar.Renew(static_cast<size_t>(n));
    const SpectralModelView model{lists, regs, n};
    const std::vector<double> task =
        tavelon::MeanAmplitudeEnergy(model, spectra, {Drive{r, 1.0}}, stimulus, target, kActivationIterations, 6.0);
    const std::vector<double> idle =
        tavelon::MeanAmplitudeEnergy(model, rest.table.data(), {Drive{r, 1.0}}, nullptr, target, kActivationIterations, 6.0);
    for (int i = 0; i < n; ++i) {
        energies[i].dbRest = task[i];
        energies[i].dbTask = idle[i];
    }
    return energies;
}

ENERGYPAR* QZ_fMRIProcessing::ErrTestVirtualActiv(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int steps,
                                                  DCMREGPAR* regs, complex_double* stimulus, int r, int watched,
                                                  float** series) {
    std::string problem = tavelon::CheckSpectralModel("ErrTestVirtualActiv", lists, spectra, n, regs, stimulus, r);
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
    tavelon::ScaleModelDown(spectra, regs, n);
    tavelon::SpectraCopy rest(spectra, n);
    const int target = tavelon::WalkTargetCount(lists, n, r, true);
    ENERGYPAR* energies = pEnergyPar.Renew(static_cast<size_t>(n));
    const SpectralModelView model{lists, regs, n};
    // The watched region's per-step values of the undriven run replace those of the driven run, as
    // the model has always returned them.
    const std::vector<double> task =
        tavelon::RunningSumEnergy(model, spectra, {Drive{r, 1.0}}, stimulus, target, steps, 3.5, values, watched);
    const std::vector<double> idle =
        tavelon::RunningSumEnergy(model, rest.table.data(), {Drive{r, 1.0}}, nullptr, target, steps, 6.0, values, watched);
    for (int i = 0; i < n; ++i) {
        energies[i].dbRest = task[i];
        energies[i].dbTask = idle[i];
    }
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
        problem = "PropagateNodeValues: the region count " + std::to_string(n) + " is outside 1 to 512; nothing was propagated.";
    else if (regs == nullptr || values == nullptr)
        problem = "PropagateNodeValues: no node equations or values were given; nothing was propagated.";
    else if (r < 0 || r >= n)
        problem = "PropagateNodeValues: the driven region index " + std::to_string(r) + " is outside 0 to " +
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
