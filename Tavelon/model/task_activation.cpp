// Task activation of one subject, one group and two groups: a block-design paradigm played on every
// subject's model (task_blocks.h), the task-block energies tested against the rest-block energies.
#include <algorithm>
#include <string>
#include <vector>

#include "QZ_fMRIProcessing.h"
#include "frame/facade_work.h"
#include "model/activity_walk.h"
#include "model/simulation_checks.h"
#include "model/task_blocks.h"

using tavelon::ActivityWalk;
using tavelon::SubjectBlockEnergies;
using tavelon::TaskParadigm;

namespace {

// Overwrites the first two group sizes with the task and rest block counts, so that the test
// compares blocks, not subjects. Block kinds 1, 0, 1, 0, 1 give sizes 3 and 2. Subject counts have
// to be read out of nGrpSize before this runs, because slots 0 and 1 no longer hold them
// afterwards.
void WriteBlockCounts(const TaskParadigm& p, CORRECTPAR& settings) {
    settings.nGrpSize[0] = p.BlocksOfKind(1);
    settings.nGrpSize[1] = p.BlocksOfKind(0);
}

// The subject count of group g (1 .. 4), its group size read as a 16-bit value as the model reads it
// (a size above 32767 wraps to a negative count and is refused as an empty group).
int GroupSubjects(const CORRECTPAR& settings, int group) { return static_cast<int16_t>(settings.nGrpSize[group - 1]); }

// Returns the refusal text, or an empty string when the group can be used. The callers chain their
// checks on that empty string, so the first problem found is the one shown.
std::string CheckGroup(const char* operation, const CORRECTPAR& settings, int group) {
    // The range test has to come first, since GroupSubjects indexes nGrpSize with group - 1.
    if (group < 1 || group > 4)
        return RefusalPrefix(operation) + "the group number " + std::to_string(group) +
               " is outside 1 to 4; nothing was simulated.";
    if (GroupSubjects(settings, group) < 1)
        return RefusalPrefix(operation) + "group " + std::to_string(group) + " holds no subject (group size " +
               std::to_string(GroupSubjects(settings, group)) + "); nothing was simulated.";
    return {};
}

// Shows the message and yields the null result, so a caller can refuse in one return statement.
ACTIVEPAR* RefuseActivation(QZ_fMRIProcessing& q, const std::string& message) {
    q.ShowMessage(message);
    return nullptr;
}

// Regions and paradigm come in as untyped pointers because they are compared with null and not
// read, which lets the single-mode and multiple-mode entry points share this check.
std::string CheckCommon(const char* operation, const void* regions, const void* paradigm, const MLREGPAR* model,
                        const CORRECTPAR* settings) {
    if (regions == nullptr || paradigm == nullptr || model == nullptr || settings == nullptr)
        return RefusalPrefix(operation) + "a region list, paradigm, model or settings record is missing; nothing "
                                        "was simulated.";
    return {};
}

// One subject's path: check, simulate, lay out the block energies, then test. Settings are changed
// only after the checks have passed, so a refused call leaves them as they were.
ACTIVEPAR* SubjectActivation(QZ_fMRIProcessing& q, const char* operation, const TaskParadigm& p, const MLREGPAR* model,
                             CORRECTPAR* settings) {
    // The paradigm check comes before the model check because it also validates p.n, which the
    // model check takes as its record count.
    std::string problem = tavelon::CheckTaskParadigm(operation, p);
    if (problem.empty()) problem = tavelon::CheckModelRecords(operation, model, p.n);
    if (!problem.empty()) return RefuseActivation(q, problem);

    ActivityWalk walk(p.n);
    SubjectBlockEnergies energies;
    tavelon::SimulateTaskBlocks(model, p, walk, energies);
    std::vector<ENERGYPAR> table = tavelon::EmptyBlockTable(p);
    // Task energies go into dbRest and rest energies into dbTask, the layout described at
    // EmptyBlockTable. Both sides of the table have to keep to it, or the sign of the comparison
    // turns round.
    for (size_t c = 0; c < energies.task.size(); ++c) table[c].dbRest = energies.task[c];
    for (size_t c = 0; c < energies.rest.size(); ++c) table[c].dbTask = energies.rest[c];
    q.pEnergyPar.Renew(static_cast<size_t>(p.n));
    WriteBlockCounts(p, *settings);
    return q.TaskActiveTwoSTtest(table.data(), p.n, 1, settings);
}

// The model pointer has to start at the chosen group's first subject: nGrpChoice selects the
// subject count here, but no offset into the records.
ACTIVEPAR* GroupActivation(QZ_fMRIProcessing& q, const char* operation, const TaskParadigm& p, const MLREGPAR* model,
                           CORRECTPAR* settings) {
    std::string problem = CheckGroup(operation, *settings, settings->nGrpChoice);
    if (problem.empty()) problem = tavelon::CheckTaskParadigm(operation, p);
    // The count is taken now, while nGrpSize still holds subjects. After a failed check the group
    // number may be out of range, so the size is not read and 0 stands in.
    const int subjects = problem.empty() ? GroupSubjects(*settings, settings->nGrpChoice) : 0;
    if (problem.empty()) problem = tavelon::CheckModelRecords(operation, model, p.n, subjects);
    if (!problem.empty()) return RefuseActivation(q, problem);

    std::vector<ENERGYPAR> table = tavelon::EmptyBlockTable(p);
    // The divisor turns the summed energies into a mean over the subjects. The small addend shifts
    // it slightly: 20 subjects divide by 20.0000001.
    const double divisor = subjects + 1e-7;
    tavelon::AddGroupBlockEnergies(model, subjects, p, divisor, divisor, table);
    WriteBlockCounts(p, *settings);
    return q.TaskActiveTwoSTtest(table.data(), p.n, 1, settings);
}

// Compares two groups through the difference of their mean block energies, A minus B. The model
// holds all of A's subjects first and B's directly behind them, with p.n records per subject.
ACTIVEPAR* TwoGroupActivation(QZ_fMRIProcessing& q, const char* operation, const TaskParadigm& p,
                              const MLREGPAR* model, CORRECTPAR* settings) {
    // The count is tested before the list is read, so both entries used below are meant to be
    // filled.
    if (settings->nGrpCount != 2)
        return RefuseActivation(q, RefusalPrefix(operation) + std::to_string(settings->nGrpCount) +
                             " groups are listed where two are compared; nothing was simulated.");
    // The order in the list fixes the sign of the result and which group's records are expected
    // first.
    const int groupA = settings->nGrpList[0], groupB = settings->nGrpList[1];
    std::string problem = CheckGroup(operation, *settings, groupA);
    if (problem.empty()) problem = CheckGroup(operation, *settings, groupB);
    if (problem.empty()) problem = tavelon::CheckTaskParadigm(operation, p);
    const int nA = problem.empty() ? GroupSubjects(*settings, groupA) : 0;
    const int nB = problem.empty() ? GroupSubjects(*settings, groupB) : 0;
    // The two groups are checked as one run of nA + nB subjects, because their records lie in one
    // array.
    if (problem.empty()) problem = tavelon::CheckModelRecords(operation, model, p.n, nA + nB);
    if (!problem.empty()) return RefuseActivation(q, problem);

    settings->nGrpChoice = groupB;  // the group-number field holds B afterwards, as the callers know it
    std::vector<ENERGYPAR> groupATable = tavelon::EmptyBlockTable(p);
    std::vector<ENERGYPAR> groupBTable = tavelon::EmptyBlockTable(p);
    tavelon::AddGroupBlockEnergies(model, nA, p, nA + 1e-6, nA + 1e-8, groupATable);
    // B starts after A's nA * n records: with 20 subjects in A and 90 regions that is record 1800.
    // The cast makes the product size_t, so it cannot overflow int.
    tavelon::AddGroupBlockEnergies(model + static_cast<size_t>(nA) * p.n, nB, p, nB + 1e-8, nB + 1e-9, groupBTable);

    const size_t taskRecords = static_cast<size_t>(p.BlocksOfKind(1)) * p.n;
    const size_t restRecords = static_cast<size_t>(p.BlocksOfKind(0)) * p.n;
    std::vector<ENERGYPAR> difference = tavelon::EmptyBlockTable(p);
    // Task and rest have separate limits because their block counts may differ. With 3 task
    // blocks, 2 rest blocks and 90 regions, 270 dbRest and 180 dbTask values are subtracted, and
    // the last 90 dbTask values stay zero.
    for (size_t c = 0; c < taskRecords; ++c) difference[c].dbRest = groupATable[c].dbRest - groupBTable[c].dbRest;
    for (size_t c = 0; c < restRecords; ++c) difference[c].dbTask = groupATable[c].dbTask - groupBTable[c].dbTask;
    // Both subject counts have been used by now, so their slots can take the block counts.
    WriteBlockCounts(p, *settings);
    return q.TaskActiveTwoSTtest(difference.data(), p.n, 1, settings);
}

}  // namespace

// CheckCommon has to pass before the paradigm is built, because building it dereferences regions
// and paradigm. The same order holds in the five entry points below.
ACTIVEPAR* QZ_fMRIProcessing::SubSingleTask_Activity(MASKPAR* regions, TASKPARSSINGLEMODE* paradigm, MLREGPAR* model,
                                                     CORRECTPAR* settings) {
    const char* name = "SubSingleTask_Activity";
    const std::string problem = CheckCommon(name, regions, paradigm, model, settings);
    if (!problem.empty()) return RefuseActivation(*this, problem);
    return SubjectActivation(*this, name, tavelon::SingleModeParadigm(*regions, *paradigm), model, settings);
}

// Differs from the single-mode entry in the paradigm builder alone: three modes, each with its own
// regions and signal, drive the same simulation.
ACTIVEPAR* QZ_fMRIProcessing::SubMultiTask_Activity(MULTITASKBRPAR* regions, TASKPARSMULTIPLEMODES* paradigm,
                                                    MLREGPAR* model, CORRECTPAR* settings) {
    const char* name = "SubMultiTask_Activity";
    const std::string problem = CheckCommon(name, regions, paradigm, model, settings);
    if (!problem.empty()) return RefuseActivation(*this, problem);
    return SubjectActivation(*this, name, tavelon::MultipleModeParadigm(*regions, *paradigm), model, settings);
}

// The group to play is taken from settings->nGrpChoice, and its block energies are averaged over
// subjects before the test.
ACTIVEPAR* QZ_fMRIProcessing::SingleGrpTask_Activity(MASKPAR* regions, TASKPARSSINGLEMODE* paradigm, MLREGPAR* model,
                                                     CORRECTPAR* settings) {
    const char* name = "SingleGrpTask_Activity";
    const std::string problem = CheckCommon(name, regions, paradigm, model, settings);
    if (!problem.empty()) return RefuseActivation(*this, problem);
    return GroupActivation(*this, name, tavelon::SingleModeParadigm(*regions, *paradigm), model, settings);
}

ACTIVEPAR* QZ_fMRIProcessing::GrpMultiTask_Activity(MULTITASKBRPAR* regions, TASKPARSMULTIPLEMODES* paradigm,
                                                    MLREGPAR* model, CORRECTPAR* settings) {
    const char* name = "GrpMultiTask_Activity";
    const std::string problem = CheckCommon(name, regions, paradigm, model, settings);
    if (!problem.empty()) return RefuseActivation(*this, problem);
    return GroupActivation(*this, name, tavelon::MultipleModeParadigm(*regions, *paradigm), model, settings);
}

// The groups come from the first two entries of settings->nGrpList, and nGrpChoice is overwritten
// with the second one.
ACTIVEPAR* QZ_fMRIProcessing::TwoGrpTask_Activity(MASKPAR* regions, TASKPARSSINGLEMODE* paradigm, MLREGPAR* model,
                                                  CORRECTPAR* settings) {
    const char* name = "TwoGrpTask_Activity";
    const std::string problem = CheckCommon(name, regions, paradigm, model, settings);
    if (!problem.empty()) return RefuseActivation(*this, problem);
    return TwoGroupActivation(*this, name, tavelon::SingleModeParadigm(*regions, *paradigm), model, settings);
}

ACTIVEPAR* QZ_fMRIProcessing::TwoGrpMultiTask_Activity(MULTITASKBRPAR* regions, TASKPARSMULTIPLEMODES* paradigm,
                                                       MLREGPAR* model, CORRECTPAR* settings) {
    const char* name = "TwoGrpMultiTask_Activity";
    const std::string problem = CheckCommon(name, regions, paradigm, model, settings);
    if (!problem.empty()) return RefuseActivation(*this, problem);
    return TwoGroupActivation(*this, name, tavelon::MultipleModeParadigm(*regions, *paradigm), model, settings);
}

// Updates one node in place and returns 1, or returns 0 with nothing written when a pointer is
// null. The caller keeps region inside both arrays.
int QZ_fMRIProcessing::UpdateTaskNodeActivity(float* values, MLREGPAR* model, int region) {
    if (values == nullptr || model == nullptr) return 0;
    // The rule is given the current values and its result replaces one of them, so in a sweep over
    // regions the later ones work with values already updated, and the sweep order matters.
    values[region] = tavelon::NodeRuleValue(model[region], values);
    return 1;
}

int QZ_fMRIProcessing::UpdateGrpTaskNodeActivity(float* values, MLREGPAR* model, int region, int base) {
    if (values == nullptr || model == nullptr) return 0;
    // The base shifts the model record but not the value: base 180 and region 5 use model[185] and
    // write values[5]. One subject's values array thus serves a model holding many subjects.
    values[region] = tavelon::NodeRuleValue(model[base + region], values);
    return 1;
}
