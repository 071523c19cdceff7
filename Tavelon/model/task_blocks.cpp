// A block-design task on one subject's model (task_blocks.h).
#include "model/task_blocks.h"
#include "frame/facade_work.h"

#include <algorithm>

#include "model/simulation_checks.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/parallel_for.h"

namespace tavelon {

// Reads kinds[0 .. blocks - 1], so kindsLength must be at least blocks. CheckTaskParadigm tests
// that before its own first call.
int TaskParadigm::BlocksOfKind(uint8_t kind) const {
    int count = 0;
    for (int b = 0; b < blocks; ++b)
        if (kinds[b] == kind) ++count;
    return count;
}

// The result borrows the region list, block kinds and stimulus by pointer, so both source records
// must outlive it.
TaskParadigm SingleModeParadigm(const MASKPAR& regions, const TASKPARSSINGLEMODE& paradigm) {
    TaskParadigm p;
    p.n = regions.nRegionCount;
    // Negative counts become 0 here. Otherwise a negative step count cast to size_t in the length
    // check would turn into a huge number.
    p.blocks = std::max<int>(0, paradigm.nBlocks);
    p.steps = std::max<int>(0, paradigm.nSteps);
    p.kinds = paradigm.blockKinds.data();
    p.kindsLength = paradigm.blockKinds.size();
    p.modes[0] = {regions.nIndex, regions.nChosen, 200, paradigm.stimulus.data(), paradigm.stimulus.size()};
    p.modeCount = 1;
    return p;
}

TaskParadigm MultipleModeParadigm(const MULTITASKBRPAR& regions, const TASKPARSMULTIPLEMODES& paradigm) {
    TaskParadigm p;
    p.n = regions.nRegionCount;
    p.blocks = std::max<int>(0, paradigm.nBlocks);
    p.steps = std::max<int>(0, paradigm.nSteps);
    p.kinds = paradigm.blockKinds.data();
    p.kindsLength = paradigm.blockKinds.size();
    // The modes keep their index order, which is also the order in which they are driven within a
    // step.
    for (int m = 0; m < 3; ++m)
        p.modes[m] = {regions.stMode[m].nIndex, regions.stMode[m].nChosen, 50, paradigm.signal[m].data(),
                      paradigm.signal[m].size()};
    p.modeCount = 3;
    return p;
}

std::string CheckTaskParadigm(const char* operation, const TaskParadigm& paradigm) {
    std::string problem = CheckSimulatedRegionCount(operation, paradigm.n);
    if (!problem.empty()) return problem;
    if (paradigm.kindsLength < static_cast<size_t>(paradigm.blocks))
        return RefusalPrefix(operation) + "the paradigm lists " +
               Counted(static_cast<int64_t>(paradigm.kindsLength), "block kind") + " for " +
               Counted(paradigm.blocks, "block") + "; nothing was simulated.";
    // One stimulus value is needed per step of a task block, and none for rest: 4 task blocks of
    // 20 steps need 80 values, so 79 are refused. The size_t factors keep the product from
    // overflowing int.
    const size_t needed = static_cast<size_t>(paradigm.BlocksOfKind(1)) * static_cast<size_t>(paradigm.steps);
    for (int m = 0; m < paradigm.modeCount; ++m) {
        const TaskMode& mode = paradigm.modes[m];
        problem = CheckChosenRegions(operation, "chosen regions", mode.regions, mode.count, mode.capacity, paradigm.n);
        if (!problem.empty()) return problem;
        // A mode without chosen regions may have a short or empty stimulus, because the simulation
        // does not read it.
        if (mode.count > 0 && mode.stimulusLength < needed)
            return RefusalPrefix(operation) + "the stimulus" +
                   (paradigm.modeCount > 1 ? " of mode " + std::to_string(m + 1) : std::string()) + " holds " +
                   Counted(static_cast<int64_t>(mode.stimulusLength), "value") + ", fewer than the " + std::to_string(needed) +
                   " its task blocks need; nothing was simulated.";
    }
    return {};
}

void SimulateTaskBlocks(const MLREGPAR* model, const TaskParadigm& paradigm, ActivityWalk& walk,
                        SubjectBlockEnergies& energies) {
    const int n = paradigm.n;
    const int steps = paradigm.steps;
    energies.taskBlocks = paradigm.BlocksOfKind(1);
    energies.restBlocks = paradigm.BlocksOfKind(0);
    // Using assign both sizes and zeroes the buffers, so an energies object can be reused from
    // subject to subject.
    energies.task.assign(static_cast<size_t>(energies.taskBlocks) * n, 0.0);
    energies.rest.assign(static_cast<size_t>(energies.restBlocks) * n, 0.0);
    std::vector<double> sums(n);

    // The walk is reset once per subject and not per block, so the node values carry over from one
    // block into the next.
    walk.Reset(model);
    const int baseCount = InputRegionCount(model, n);
    int snm = 0, snr = 0;  // task and rest blocks played so far
    for (int b = 0; b < paradigm.blocks; ++b) {
        const uint8_t kind = paradigm.kinds[b];
        if (kind != 0 && kind != 1) continue;
        const bool task = kind == 1;
        std::fill(sums.begin(), sums.end(), 0.0);
        for (int s = 0; s < steps; ++s) {
            walk.BeginStep();
            for (int m = 0; m < paradigm.modeCount; ++m) {
                const TaskMode& mode = paradigm.modes[m];
                // Task blocks alone advance the stimulus position. With kinds 0, 1, 0, 1 and 10
                // steps, step 4 of the last block has snm = 1 and reads value 14.
                const double u = task && mode.count > 0 ? mode.stimulus[static_cast<size_t>(snm) * steps + s] : 0.0;
                for (int c = 0; c < mode.count; ++c) walk.Drive(mode.regions[c], u);
            }
            // All modes are driven before the drive spreads, and the values are summed after that,
            // so the sums include this step's input.
            walk.Propagate(baseCount);
            walk.Accumulate(sums.data(), steps);
        }
        // The row is chosen by the count within the block's own kind, and that counter moves on
        // only after the row is written.
        double* out = task ? &energies.task[static_cast<size_t>(snm) * n] : &energies.rest[static_cast<size_t>(snr) * n];
        for (int i = 0; i < n; ++i) out[i] = BlockEnergy(sums[i]);
        (task ? snm : snr)++;
    }
}

std::vector<ENERGYPAR> EmptyBlockTable(const TaskParadigm& p) {
    // Rows follow the larger of the two counts, since both kinds share records: 3 task and 2 rest
    // blocks with 90 regions give 270. The minimum of 1 leaves n zeroed records when no block
    // counts.
    const int rows = std::max({p.BlocksOfKind(1), p.BlocksOfKind(0), 1});
    return std::vector<ENERGYPAR>(static_cast<size_t>(rows) * p.n);
}

// Subjects simulated side by side before their energies are added in subject order (bounds the
// per-subject energy buffers of a large group).
constexpr int kSubjectBatch = 64;

void AddGroupBlockEnergies(const MLREGPAR* firstSubject, int subjects, const TaskParadigm& p, double taskDivisor,
                           double restDivisor, std::vector<ENERGYPAR>& table) {
    const int n = p.n;
    std::vector<SubjectBlockEnergies> batch(std::max(0, std::min(subjects, kSubjectBatch)));
    // 150 subjects run as batches of 64, 64 and 22, and the buffers are reused between batches.
    for (int start = 0; start < subjects; start += kSubjectBatch) {
        const int count = std::min(kSubjectBatch, subjects - start);
        ParallelFor(
            count,
            [&](int64_t begin, int64_t end) {
                // Each chunk owns its walk because the simulation changes it, while the energies
                // go to separate batch[k] entries, so threads share no written state.
                ActivityWalk walk(n);
                for (int64_t k = begin; k < end; ++k)
                    SimulateTaskBlocks(firstSubject + static_cast<size_t>(start + k) * n, p, walk, batch[k]);
            },
            1);
        // Adding happens on the calling thread after the batch is done. Floating-point sums depend
        // on their order, so adding inside the parallel part could change the last digits from run
        // to run.
        for (int k = 0; k < count; ++k) {
            const SubjectBlockEnergies& e = batch[k];
            for (size_t c = 0; c < e.task.size(); ++c) table[c].dbRest += e.task[c] / taskDivisor;
            for (size_t c = 0; c < e.rest.size(); ++c) table[c].dbTask += e.rest[c] / restDivisor;
        }
    }
}

}  // namespace tavelon
