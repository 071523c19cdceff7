#pragma once
// A block-design task played on one subject's model: in every step of a task block the chosen regions
// are driven by the paradigm's stimulus (value s of the t-th task block at t * steps + s, t counting
// task blocks only), in rest blocks by 0; the drive spreads over the output lists (activity_walk.h),
// every region's values are summed with weight 1 / (steps + 1e-6) over the block, and the block's sum
// a becomes the block energy E(a). Blocks of another kind than 0 (rest) and 1 (task) are skipped:
// no step runs and no energy is written. The node values run on from block to block.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/activity_walk.h"
#include "tavelon/tavelon_records.h"
#include "velmoran_common/records.h"

namespace tavelon {

// One mode's regions in driving order and its stimulus (the lengths are what the caller holds).
struct TaskMode {
    const int32_t* regions = nullptr;
    int count = 0;
    int capacity = 0;
    const float* stimulus = nullptr;
    size_t stimulusLength = 0;
};

struct TaskParadigm {
    int n = 0;  // region count
    int blocks = 0;
    int steps = 0;
    const uint8_t* kinds = nullptr;
    size_t kindsLength = 0;
    TaskMode modes[3];
    int modeCount = 1;  // modes driven in every step, in order

    int BlocksOfKind(uint8_t kind) const;
};

TaskParadigm SingleModeParadigm(const MASKPAR& regions, const TASKPARSSINGLEMODE& paradigm);
TaskParadigm MultipleModeParadigm(const MULTITASKBRPAR& regions, const TASKPARSMULTIPLEMODES& paradigm);

// The message for a paradigm outside the limits (region count, block kinds shorter than the blocks,
// chosen regions outside 0 .. n - 1, a driven mode's stimulus shorter than task blocks x steps), or
// empty.
std::string CheckTaskParadigm(const char* operation, const TaskParadigm& paradigm);

// One subject's block energies: task[t * n + i] is region i's energy in task block t, rest[r * n + i]
// in rest block r.
struct SubjectBlockEnergies {
    int taskBlocks = 0;
    int restBlocks = 0;
    std::vector<double> task;
    std::vector<double> rest;
};

// Plays the paradigm on the subject's n records (model points at its first record), starting from
// their initial values. `walk` is the caller's working state for n regions.
void SimulateTaskBlocks(const MLREGPAR* model, const TaskParadigm& paradigm, ActivityWalk& walk,
                        SubjectBlockEnergies& energies);

// The block-energy table the activation test reads, zeroed: task energies go into dbRest of record
// t * n + i, rest energies into dbTask of record r * n + i (at least n records).
std::vector<ENERGYPAR> EmptyBlockTable(const TaskParadigm& paradigm);

// Adds E / taskDivisor and E / restDivisor of each of `subjects` subjects (n records each from
// firstSubject) into `table`. Subjects are simulated on all cores, each chunk with its own walk, and
// added in subject order, so the table is the same as one thread's.
void AddGroupBlockEnergies(const MLREGPAR* firstSubject, int subjects, const TaskParadigm& paradigm,
                           double taskDivisor, double restDivisor, std::vector<ENERGYPAR>& table);

}  // namespace tavelon
