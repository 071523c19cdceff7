// Simulations over a list of task regions (BAPAR): one rest and one task phase (MultiTask_Activity),
// or the two phases repeated for simulated subjects whose drive is scaled by a factor of their own,
// their task energies then tested against their rest energies.
//
// The subject factor: the generator is seeded with 84 K before subject K's draw, so subject K's factor
// is f_K = (first draw of seed 84 K) / 32767.000000001 + 0.7, in [0.7, 1.7). Every drive of subject
// K takes f_K * stimulus[t], stored as a float. The caller's stimulus is only read: scaling it in place
// before each drive, as a literal reading would, compounds the factor (f_K^m for the m-th region of a
// step, later subjects inheriting earlier factors) and leaves the caller's array changed.
#include <algorithm>
#include <string>
#include <vector>

#include "QZ_fMRIProcessing.h"
#include "frame/facade_work.h"
#include "model/activity_walk.h"
#include "model/simulation_checks.h"
#include "velmoran_common/windows_rand.h"

using tavelon::PhaseDrive;

namespace {

constexpr double kReducedDrive = 0.3435;
// The auditory areas 41 and 42, left and right, in the Brodmann numbering (0-based).
bool IsAuditoryRegion(int r) { return r >= 60 && r <= 63; }

std::string CheckRegions(const char* operation, const BAPAR* regions, const float* stimulus, const MLREGPAR* model) {
    if (regions == nullptr)
        return RefusalPrefix(operation) + "the task-region record is missing; nothing was simulated.";
    std::string problem = tavelon::CheckSimulatedRegionCount(operation, regions->nRegionCount);
    if (problem.empty()) problem = tavelon::CheckModelRecords(operation, model, regions->nRegionCount);
    if (problem.empty())
        problem = tavelon::CheckChosenRegions(operation, "task regions", regions->anTaskRegion, regions->nTaskRegions,
                                              kBAPARTaskRegions, regions->nRegionCount);
    if (problem.empty() && regions->nSteps > 0 && regions->nTaskRegions > 0 && stimulus == nullptr)
        problem = RefusalPrefix(operation) + "no stimulus was given; nothing was simulated.";
    return problem;
}

std::vector<PhaseDrive> TaskDrives(const BAPAR& regions, bool reduceAuditory) {
    std::vector<PhaseDrive> drives;
    for (int m = 0; m < regions.nTaskRegions; ++m) {
        const int r = regions.anTaskRegion[m];
        drives.push_back({r, reduceAuditory && IsAuditoryRegion(r) ? kReducedDrive : 1.0});
    }
    return drives;
}

enum class SubjectTest { Paired, TwoSample };

ENERGYPAR* SimulateSubjects(QZ_fMRIProcessing& q, const char* operation, BAPAR* regions, const float* stimulus,
                            MLREGPAR* model, CORRECTPAR* settings, SubjectTest test) {
    std::string problem = CheckRegions(operation, regions, stimulus, model);
    if (problem.empty() && settings == nullptr)
        problem = RefusalPrefix(operation) + "the statistics settings are missing; nothing was simulated.";
    if (problem.empty() && regions->nSubjects < 1)
        problem = RefusalPrefix(operation) + "the number of simulated subjects " + std::to_string(regions->nSubjects) +
                  " is below 1; nothing was simulated.";
    if (!problem.empty()) {
        q.ShowMessage(problem);
        return nullptr;
    }
    const int subjects = regions->nSubjects, n = regions->nRegionCount, steps = regions->nSteps;
    const std::vector<PhaseDrive> drives = TaskDrives(*regions, false);
    const int baseCount = tavelon::InputRegionCount(model, n);
    std::vector<ENERGYPAR> subjectEnergies(static_cast<size_t>(subjects) * n);
    std::vector<double> rest(n), task(n);
    std::vector<float> scaled(steps > 0 ? steps : 0);
    tavelon::ActivityWalk walk(n);
    walk.Reset(model);  // once: the activity runs on from subject to subject
    ENERGYPAR* energies = q.pEnergyPar.Renew(static_cast<size_t>(n));
    for (int k = 0; k < subjects; ++k) {
        std::fill(rest.begin(), rest.end(), 0.0);
        std::fill(task.begin(), task.end(), 0.0);
        tavelon::RunPhase(walk, drives, nullptr, steps, baseCount, false, rest.data());
        walk.ClearFlags();
        WinSrand(static_cast<uint32_t>(84 * k));
        const double factor = WinRand() / 32767.000000001 + 0.7;
        if (stimulus != nullptr)
            for (int t = 0; t < steps; ++t) scaled[t] = static_cast<float>(factor * stimulus[t]);
        tavelon::RunPhase(walk, drives, scaled.data(), steps, baseCount, false, task.data());
        for (int i = 0; i < n; ++i) {
            subjectEnergies[static_cast<size_t>(k) * n + i].dbRest = tavelon::BlockEnergy(task[i]);
            subjectEnergies[static_cast<size_t>(k) * n + i].dbTask = tavelon::BlockEnergy(rest[i]);
        }
    }
    settings->nGrpSize[0] = subjects;
    const ACTIVEPAR* activation = test == SubjectTest::Paired
                                      ? q.SubjectTaskActiveTtest(subjectEnergies.data(), n, 1, settings)
                                      : q.SingleSubActiveTwoSTtest(subjectEnergies.data(), n, 1, settings);
    for (int i = 0; i < n; ++i) energies[i].dbActivation = activation[i].fValue;
    return energies;
}

}  // namespace

ENERGYPAR* QZ_fMRIProcessing::MultiTask_Activity(DCMIOBAENCODEPAR*, BAPAR* regions, float* stimulus, MLREGPAR* model,
                                                 ACTIVFENERGYPAR* settings) {
    const char* name = "MultiTask_Activity";
    std::string problem = CheckRegions(name, regions, stimulus, model);
    if (problem.empty() && settings == nullptr)
        problem = std::string(name) + ": the stimulation settings are missing; nothing was simulated.";
    if (!problem.empty()) {
        ShowMessage(problem);
        return nullptr;
    }
    const int n = regions->nRegionCount, steps = regions->nSteps;
    const bool reduce = settings->nFullStim != 1 && settings->nReducedStim == 1;
    const std::vector<PhaseDrive> drives = TaskDrives(*regions, reduce);
    const int baseCount = tavelon::InputRegionCount(model, n);
    std::vector<double> rest(n, 0.0), task(n, 0.0);
    tavelon::ActivityWalk walk(n);
    ENERGYPAR* energies = pEnergyPar.Renew(static_cast<size_t>(n));
    walk.Reset(model);
    tavelon::RunPhase(walk, drives, nullptr, steps, baseCount, false, rest.data());
    walk.Reset(model);
    tavelon::RunPhase(walk, drives, stimulus, steps, baseCount, false, task.data());
    for (int i = 0; i < n; ++i) {
        energies[i].dbRest = tavelon::BlockEnergy(task[i]);
        energies[i].dbTask = tavelon::BlockEnergy(rest[i]);
    }
    return energies;
}

ENERGYPAR* QZ_fMRIProcessing::SubjectTask_Activity(DCMIOBAENCODEPAR*, BAPAR* regions, float* stimulus,
                                                   MLREGPAR* model, CORRECTPAR* settings) {
    return SimulateSubjects(*this, "SubjectTask_Activity", regions, stimulus, model, settings, SubjectTest::Paired);
}

ENERGYPAR* QZ_fMRIProcessing::SingleSubTask_Activity(DCMIOBAENCODEPAR*, BAPAR* regions, float* stimulus,
                                                     MLREGPAR* model, CORRECTPAR* settings) {
    return SimulateSubjects(*this, "SingleSubTask_Activity", regions, stimulus, model, settings,
                            SubjectTest::TwoSample);
}
