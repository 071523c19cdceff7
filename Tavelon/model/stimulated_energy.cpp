// Stimulated energy variants: the damped driven and undriven runs of the frequency-domain model with
// two driven regions, each taking its own share of the stimulus (the auditory, bilateral and deaf
// cases). The undriven run drives the primary region alone. All of them scale and copy the 84
// Brodmann spectra, so they are defined for that model only.
#include <string>
#include <vector>

#include "QZ_fMRIProcessing.h"
#include "frame/facade_work.h"
#include "model/damped_energy_runs.h"

using tavelon::Drive;

namespace {

// Compared with n before anything is scaled, so a model of another size is refused with its
// spectra untouched.
constexpr int kEnergyBrodmannRegions = 84;
// The auditory and deaf variants keep this default; BActivFEnergy puts settings->nIterations in
// its place.
constexpr int kEnergyIterations = 230;

// One choice serves both runs of a call, so the two energies of a region are measured the same
// way.
enum class EnergyMeasure { MeanAmplitude, RunningSum };

// Callers fill this by position, so the field order matters: the auditory and deaf variants give
// the two drives and take the defaults, BActivFEnergy gives all four values.
struct TwoRegionDrive {
    // The two are not interchangeable: primary also sets the target count and is the one region in
    // the undriven run's drives.
    Drive primary, secondary;
    int iterations = kEnergyIterations;
    EnergyMeasure measure = EnergyMeasure::MeanAmplitude;
};

// Reduced weights when nFullStim is not 1 and nReducedStim is 1; full weights otherwise.
bool ReducedDrive(const ACTIVFENERGYPAR& settings) { return settings.nFullStim != 1 && settings.nReducedStim == 1; }

// Returns null so that a caller can refuse in one statement. Refusals come before pEnergyPar is
// renewed.
ENERGYPAR* RefuseEnergy(QZ_fMRIProcessing& q, const std::string& message) {
    q.ShowMessage(message);
    return nullptr;
}

// Checks the request, scales the spectra, then runs the model twice from equal starting spectra:
// once with both drives and the stimulus, once with the primary region and no stimulus. Both runs
// share the target count, the iteration count and the measure.
ENERGYPAR* RunTwoRegionEnergy(QZ_fMRIProcessing& q, const char* operation, DCMIOBAENCODEPAR* lists, COMPLEX* spectra,
                              int n, DCMREGPAR* regs, complex_double* stimulus, const TwoRegionDrive& drive) {
    // Each later check runs only while the text is still empty, so the first problem found is the
    // one reported.
    std::string problem = tavelon::CheckSpectralModel(operation, lists, spectra, n, regs, stimulus, drive.primary.region);
    if (problem.empty() && n != kEnergyBrodmannRegions)
        problem = RefusalPrefix(operation) + "the model has " + std::to_string(n) +
                  " regions; this energy is defined for the 84 Brodmann regions only. Nothing was simulated.";
    // The auditory variants compute their partner from r, so a valid r at the edge can still fail:
    // with 84 regions, r = 83 gives partner 84 in LAudActivFEnergy and r = 0 gives -1 in
    // RAudActivFEnergy.
    if (problem.empty() && (drive.secondary.region < 0 || drive.secondary.region >= n))
        problem = RefusalPrefix(operation) + "the partner region index " + std::to_string(drive.secondary.region) +
                  " is outside 0 to " + std::to_string(n - 1) + "; nothing was simulated.";
    if (problem.empty() && drive.iterations < 1)
        problem = RefusalPrefix(operation) + "the iteration count " + std::to_string(drive.iterations) +
                  " is below 1; nothing was simulated.";
    if (!problem.empty()) return RefuseEnergy(q, problem);

    // Scaling must come before the copy; otherwise the undriven run would start from unscaled
    // spectra.
    tavelon::ScaleModelDown(spectra, regs, n);
    // The driven run works on the caller's spectra and the undriven run on this copy, so nothing
    // the first run writes there can reach the second.
    tavelon::SpectraCopy rest(spectra, n);
    const int target = tavelon::WalkTargetCount(lists, n, drive.primary.region, true);
    ENERGYPAR* energies = q.pEnergyPar.Renew(static_cast<size_t>(n));
    const tavelon::SpectralModelView model{lists, regs, n};
    const std::vector<Drive> taskDrives{drive.primary, drive.secondary};
    // The weight here is 1.0 whatever share the primary region has in the driven run, for example
    // 0.9 in the auditory variants.
    const std::vector<Drive> restDrives{Drive{drive.primary.region, 1.0}};
    std::vector<double> task, idle;
    if (drive.measure == EnergyMeasure::MeanAmplitude) {
        task = tavelon::MeanAmplitudeEnergy(model, spectra, taskDrives, stimulus, target, drive.iterations, 6.0);
        idle = tavelon::MeanAmplitudeEnergy(model, rest.table.data(), restDrives, nullptr, target, drive.iterations, 6.0);
    } else {
        task = tavelon::RunningSumEnergy(model, spectra, taskDrives, stimulus, target, drive.iterations, 6.0);
        idle = tavelon::RunningSumEnergy(model, rest.table.data(), restDrives, nullptr, target, drive.iterations, 6.0);
    }
    for (int i = 0; i < n; ++i) {
        energies[i].dbRest = task[i];
        energies[i].dbTask = idle[i];
    }
    return energies;
}

// The variants taking settings read the region count and indexes from them before
// RunTwoRegionEnergy can check anything, so they must test for null first.
ENERGYPAR* RefuseMissingSettings(QZ_fMRIProcessing& q, const char* operation) {
    return RefuseEnergy(q, RefusalPrefix(operation) + "no stimulation settings were given; nothing was simulated.");
}

}  // namespace

// The shares add up to 1: region r takes 0.9 of the stimulus and the next index 0.1. The unnamed
// int is ignored.
ENERGYPAR* QZ_fMRIProcessing::LAudActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int, DCMREGPAR* regs,
                                               complex_double* stimulus, int r) {
    return RunTwoRegionEnergy(*this, "LAudActivFEnergy", lists, spectra, n, regs, stimulus,
                              TwoRegionDrive{Drive{r, 0.9}, Drive{r + 1, 0.1}});
}

// Mirrors LAudActivFEnergy with the partner at the index before r.
ENERGYPAR* QZ_fMRIProcessing::RAudActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int, DCMREGPAR* regs,
                                               complex_double* stimulus, int r) {
    return RunTwoRegionEnergy(*this, "RAudActivFEnergy", lists, spectra, n, regs, stimulus,
                              TwoRegionDrive{Drive{r, 0.9}, Drive{r - 1, 0.1}});
}

ENERGYPAR* QZ_fMRIProcessing::BActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs,
                                            complex_double* stimulus, ACTIVFENERGYPAR* settings) {
    if (settings == nullptr) return RefuseMissingSettings(*this, "BActivFEnergy");
    // Both regions take the same full weight, so unlike the other variants the shares do not add
    // up to 1. With nFullStim = 1 the weight is 1.0 even if nReducedStim is 1 as well.
    const double w = ReducedDrive(*settings) ? 0.3435 : 1.0;
    return RunTwoRegionEnergy(*this, "BActivFEnergy", lists, spectra, settings->nRegionCount, regs, stimulus,
                              TwoRegionDrive{Drive{settings->nStimRegion1, w}, Drive{settings->nStimRegion2, w},
                                             settings->nIterations, EnergyMeasure::RunningSum});
}

// nStimRegion2 is the primary region here, so it takes the larger share and is also the undriven
// run's region. The reduced weights keep the 0.6 to 0.4 ratio, both multiplied by 0.3277: 0.6 x
// 0.3277 = 0.19662 and 0.4 x 0.3277 = 0.13108.
ENERGYPAR* QZ_fMRIProcessing::LDeafActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs,
                                                complex_double* stimulus, ACTIVFENERGYPAR* settings) {
    if (settings == nullptr) return RefuseMissingSettings(*this, "LDeafActivFEnergy");
    const bool reduced = ReducedDrive(*settings);
    return RunTwoRegionEnergy(*this, "LDeafActivFEnergy", lists, spectra, settings->nRegionCount, regs, stimulus,
                              TwoRegionDrive{Drive{settings->nStimRegion2, reduced ? 0.19662 : 0.6},
                                             Drive{settings->nStimRegion1, reduced ? 0.13108 : 0.4}});
}

// The same weights as LDeafActivFEnergy with the regions exchanged: nStimRegion1 is primary.
ENERGYPAR* QZ_fMRIProcessing::RDeafActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs,
                                                complex_double* stimulus, ACTIVFENERGYPAR* settings) {
    if (settings == nullptr) return RefuseMissingSettings(*this, "RDeafActivFEnergy");
    const bool reduced = ReducedDrive(*settings);
    return RunTwoRegionEnergy(*this, "RDeafActivFEnergy", lists, spectra, settings->nRegionCount, regs, stimulus,
                              TwoRegionDrive{Drive{settings->nStimRegion1, reduced ? 0.19662 : 0.6},
                                             Drive{settings->nStimRegion2, reduced ? 0.13108 : 0.4}});
}
