// Resting-state and task-state simulations of one model: a rest phase without drive and a task phase
// with one or two seed regions driven by the stimulus, each region's phase sum condensed into an
// energy in pEnergyPar.
#include <string>
#include <vector>

#include "QZ_fMRIProcessing.h"
#include "frame/facade_work.h"
#include "model/activity_walk.h"
#include "model/simulation_checks.h"

using tavelon::PhaseDrive;

namespace {

// Reduction of the stimulated pair's drive when only nReducedStim is set.
constexpr double kStateReducedDrive = 0.3435;

struct StateSimulation {
    std::vector<PhaseDrive> seeds;  // driven in order in every step; the first decides the base count
    bool taskPhase = true;
    bool auditoryPair = false;  // signed squares and the signed logarithm
};

std::string CheckSimulation(const char* operation, int n, int steps, const float* stimulus, const MLREGPAR* model,
                            const StateSimulation& simulation) {
    std::string problem = tavelon::CheckSimulatedRegionCount(operation, n);
    if (problem.empty()) problem = tavelon::CheckModelRecords(operation, model, n);
    if (!problem.empty()) return problem;
    for (const PhaseDrive& seed : simulation.seeds)
        if (seed.region < 0 || seed.region >= n)
            return RefusalPrefix(operation) + "the stimulated region index " + std::to_string(seed.region) +
                   " is outside 0 to " + std::to_string(n - 1) + "; nothing was simulated.";
    if (simulation.taskPhase && steps > 0 && stimulus == nullptr)
        return RefusalPrefix(operation) + "no stimulus was given; nothing was simulated.";
    return {};
}

ENERGYPAR* Simulate(QZ_fMRIProcessing& q, const char* operation, int n, int steps, const float* stimulus,
                    const MLREGPAR* model, const StateSimulation& simulation) {
    const std::string problem = CheckSimulation(operation, n, steps, stimulus, model, simulation);
    if (!problem.empty()) {
        q.ShowMessage(problem);
        return nullptr;
    }
    const MLREGPAR& first = model[simulation.seeds.front().region];
    const int baseCount =
        tavelon::InputRegionCount(model, n) + (first.nCount[0] == 0 && first.nCount[1] == 0 ? 1 : 0);
    std::vector<double> rest(n, 0.0), task(n, 0.0);
    tavelon::ActivityWalk walk(n);
    walk.Reset(model);
    ENERGYPAR* energies = q.pEnergyPar.Renew(static_cast<size_t>(n));
    tavelon::RunPhase(walk, simulation.seeds, nullptr, steps, baseCount, simulation.auditoryPair, rest.data());
    if (simulation.taskPhase) {
        walk.Reset(model);  // the task phase starts from the initial values again
        tavelon::RunPhase(walk, simulation.seeds, stimulus, steps, baseCount, simulation.auditoryPair,
                          task.data());
        for (int i = 0; i < n; ++i) {
            energies[i].dbRest = simulation.auditoryPair ? tavelon::SignedLogEnergy(task[i]) : tavelon::BlockEnergy(task[i]);
            energies[i].dbTask = simulation.auditoryPair ? tavelon::SignedLogEnergy(rest[i]) : tavelon::BlockEnergy(rest[i]);
        }
        return energies;
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        energies[i].dbRest = tavelon::BlockEnergy(rest[i]);
        sum += energies[i].dbRest;
    }
    const double mean = sum / n;
    for (int i = 0; i < n; ++i) energies[i].dbRest -= mean;
    return energies;
}

ENERGYPAR* RefuseMissing(QZ_fMRIProcessing& q, const char* operation) {
    q.ShowMessage(RefusalPrefix(operation) + "the stimulation settings are missing; nothing was simulated.");
    return nullptr;
}

// The drive factor of the two stimulated regions of BTask_stateActivity.
double PairFactor(const ACTIVFENERGYPAR& settings) {
    if (settings.nFullStim == 1) return 1.0;
    return settings.nReducedStim == 1 ? kStateReducedDrive : 1.0;
}

}  // namespace

ENERGYPAR* QZ_fMRIProcessing::Resting_stateActivity(DCMIOBAENCODEPAR*, int n, int steps, float*, MLREGPAR* model,
                                                    ACTIVFENERGYPAR* settings) {
    if (settings == nullptr) return RefuseMissing(*this, "Resting_stateActivity");
    StateSimulation s;
    s.seeds = {{settings->nStimRegion1, 1.0}, {settings->nStimRegion2, 1.0}};
    s.taskPhase = false;
    return Simulate(*this, "Resting_stateActivity", n, steps, nullptr, model, s);
}

ENERGYPAR* QZ_fMRIProcessing::Task_stateActivity(DCMIOBAENCODEPAR*, int n, int steps, float* stimulus,
                                                 MLREGPAR* model, int drivenRegion) {
    StateSimulation s;
    s.seeds = {{drivenRegion, 1.0}};
    return Simulate(*this, "Task_stateActivity", n, steps, stimulus, model, s);
}

ENERGYPAR* QZ_fMRIProcessing::BTask_stateActivity(DCMIOBAENCODEPAR*, int n, int steps, float* stimulus,
                                                  MLREGPAR* model, ACTIVFENERGYPAR* settings) {
    if (settings == nullptr) return RefuseMissing(*this, "BTask_stateActivity");
    const double g = PairFactor(*settings);
    StateSimulation s;
    s.seeds = {{settings->nStimRegion1, g}, {settings->nStimRegion2, g}};
    return Simulate(*this, "BTask_stateActivity", n, steps, stimulus, model, s);
}

// The left auditory area and its right counterpart (A + 1) driven with one tenth of the stimulus.
ENERGYPAR* QZ_fMRIProcessing::LAuTask_stateActivity(DCMIOBAENCODEPAR*, int n, int steps, float* stimulus,
                                                    MLREGPAR* model, ACTIVFENERGYPAR* settings) {
    if (settings == nullptr) return RefuseMissing(*this, "LAuTask_stateActivity");
    StateSimulation s;
    s.seeds = {{settings->nStimRegion1, 1.0}, {settings->nStimRegion1 + 1, 0.1}};
    s.auditoryPair = true;
    return Simulate(*this, "LAuTask_stateActivity", n, steps, stimulus, model, s);
}

// The right auditory area and its left counterpart (A - 1) driven with three tenths of the stimulus.
ENERGYPAR* QZ_fMRIProcessing::RAuTask_stateActivity(DCMIOBAENCODEPAR*, int n, int steps, float* stimulus,
                                                    MLREGPAR* model, ACTIVFENERGYPAR* settings) {
    if (settings == nullptr) return RefuseMissing(*this, "RAuTask_stateActivity");
    StateSimulation s;
    s.seeds = {{settings->nStimRegion1, 1.0}, {settings->nStimRegion1 - 1, 0.3}};
    s.auditoryPair = true;
    return Simulate(*this, "RAuTask_stateActivity", n, steps, stimulus, model, s);
}

int QZ_fMRIProcessing::UpdateNodeActivity(DCMIOBAENCODEPAR*, float* values, MLREGPAR* model, int region) {
    if (values == nullptr || model == nullptr) return 0;
    values[region] = tavelon::NodeRuleValue(model[region], values);
    return 1;
}
