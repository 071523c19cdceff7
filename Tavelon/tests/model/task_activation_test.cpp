// Task activation of one subject, one group and two groups: the block energies of hand-made models
// worked out by hand, the walk's update and stop rules, the group pooling and the refusals.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "model/activity_walk.h"
#include "model/task_blocks.h"
#include "velmoran_common/message_sink.h"
#include "toy_models.h"

using namespace model_test;

namespace {

// The block energy written out from its definition.
double E(double a) { return 1.0 / (1.0 + std::pow(10.0, -a)) + 1.0 / (1.0 + std::exp(-a)) + std::log10(1.0 + a * a) + 0.1 * a; }

// Runs one subject with a new walk and returns its energies. Both tables are laid out block by
// block: region i of block b is entry b * n + i, counted within the task blocks or the rest blocks
// separately.
tavelon::SubjectBlockEnergies Blocks(ToyModel& model, const MASKPAR& regions, const TASKPARSSINGLEMODE& paradigm) {
    const tavelon::TaskParadigm p = tavelon::SingleModeParadigm(regions, paradigm);
    tavelon::ActivityWalk walk(p.n);
    tavelon::SubjectBlockEnergies energies;
    tavelon::SimulateTaskBlocks(model.data(), p, walk, energies);
    return energies;
}

// Method 2 applies no correction for multiple tests. Tests that need groups fill in the group
// fields on top of this.
CORRECTPAR NoCorrection() {
    CORRECTPAR c;
    c.nActCorrectMethod = 2;
    c.fActAlpha = 0.05f;
    return c;
}

}  // namespace

TEST(TaskActivationEnergy, PublishedValuesOfBothTransforms) {
    struct Case {
        double a, energy;
    };
    // E(0) is 0.5 + 0.5 + 0 + 0 = 1, and E(1) is 0.909091 + 0.731059 + 0.301030 + 0.1. The
    // tolerance of 5e-7 is half a unit of the last digit given.
    for (const Case& c : {Case{0.0, 1.0}, Case{1.0, 2.041179}, Case{-1.0, 0.560881}})
        EXPECT_NEAR(tavelon::BlockEnergy(c.a), c.energy, 5e-7) << "E(" << c.a << ")";
    EXPECT_EQ(tavelon::BlockEnergy(0.0), 1.0);
    const double l0 = tavelon::SignedLogEnergy(0.0);
    EXPECT_EQ(l0, 0.0);
    // Needed besides the equality above, because -0.0 == 0.0 is true and the comparison can't see
    // the sign.
    EXPECT_TRUE(std::signbit(l0)) << "L(0) is a negative zero";
    // The signed logarithm takes log10(1 + |a|) and the sign of a: 9 gives log10(10) = 1, and -99
    // gives -log10(100) = -2.
    EXPECT_DOUBLE_EQ(tavelon::SignedLogEnergy(9.0), 1.0);
    EXPECT_DOUBLE_EQ(tavelon::SignedLogEnergy(-99.0), -2.0);
}

// Region 0: chosen, no inputs, constant 0.25. Region 1: neither chosen nor reachable, initial 0.7.
// Blocks rest, task, rest, task with 2 steps: the second task block takes stimulus 2 and 3 whatever
// rest blocks came before, and a negative drive sum stores 0.
TEST(TaskActivationBlocks, HandWorkedSubjectWithSkippedBlocks) {
    ToyModel model(2, 0.0f, 0.25f);
    model.records[1].fInitial = 0.7f;
    model.records[1].fConstant = 0.0f;
    model.Finish();
    // Two task blocks of 2 steps take exactly these four values, in order. Rest blocks and skipped
    // blocks use up none of them.
    const std::vector<float> stimulus = {0.5f, 1.0f, 2.0f, -3.0f};
    const MASKPAR regions = Chosen(2, {0});
    // A block's activity is the sum over its steps divided by the step count plus 1e-6. The
    // expected values use the same divisor, so they can be compared almost to the last bit.
    const double d = 2 + 1e-6;

    // The same paradigm with blocks of kind 2 and 7 in between: no trace of them.
    for (const std::vector<uint8_t>& kinds :
         {std::vector<uint8_t>{0, 1, 0, 1}, std::vector<uint8_t>{2, 0, 7, 1, 2, 0, 1, 2}}) {
        const tavelon::SubjectBlockEnergies e = Blocks(model, regions, SingleParadigm(kinds, 2, stimulus));
        ASSERT_EQ(e.taskBlocks, 2);
        ASSERT_EQ(e.restBlocks, 2);
        // First task block: the constant 0.25 plus the stimuli 0.5 and 1.0 gives 0.75 and 1.25.
        EXPECT_DOUBLE_EQ(e.task[0 * 2 + 0], E(0.75f / d + 1.25f / d));
        // Second task block: 0.25 + 2 = 2.25, then 0.25 - 3 = -2.75, which is negative and so is
        // stored as 0.
        EXPECT_DOUBLE_EQ(e.task[1 * 2 + 0], E(2.25f / d + 0.0 / d));
        // In a rest step no stimulus is added, so the chosen region falls back to its constant
        // 0.25 in both steps.
        EXPECT_DOUBLE_EQ(e.rest[0 * 2 + 0], E(0.25f / d + 0.25f / d));
        EXPECT_DOUBLE_EQ(e.rest[1 * 2 + 0], E(0.25f / d + 0.25f / d));
        // Entries 1 and 3 are region 1 in the first and second block of each table.
        for (double energy : {e.task[1], e.task[3], e.rest[1], e.rest[3]})
            EXPECT_NEAR(energy, E(0.7f * 2 / d), 1e-12) << "the unreached region keeps its initial value";
    }
}

TEST(TaskActivationBlocks, NoTaskBlocksWritesNoTaskEnergyAndCountsZero) {
    ToyModel model = RandomModel(6, 3, 11);
    MASKPAR regions = Chosen(6, {1, 4});
    // An empty stimulus is valid here, since no block is of kind 1. The block of kind 2 is counted
    // neither as task nor as rest, which leaves three rest blocks.
    TASKPARSSINGLEMODE paradigm = SingleParadigm({0, 0, 2, 0}, 3, {});
    const tavelon::SubjectBlockEnergies e = Blocks(model, regions, paradigm);
    EXPECT_EQ(e.taskBlocks, 0);
    EXPECT_EQ(e.restBlocks, 3);

    QZ_fMRIProcessing q;
    CORRECTPAR settings = NoCorrection();
    // 17 is only a filler: the operation must overwrite both entries, the first with the number of
    // task blocks and the second with the number of rest blocks, also when one of them is 0.
    settings.nGrpSize[0] = 17;
    settings.nGrpSize[1] = 17;
    ASSERT_NE(q.SubSingleTask_Activity(&regions, &paradigm, model.data(), &settings), nullptr);
    EXPECT_EQ(settings.nGrpSize[0], 0);
    EXPECT_EQ(settings.nGrpSize[1], 3);
}

// Regions 0 and 1 driven, both feeding region 2, which also feeds itself: region 2 is updated once,
// when first reached, from the new values of 0 and 1 and its own old value.
TEST(TaskActivationWalk, TargetReachedTwiceIsUpdatedOnce) {
    ToyModel model(3);
    model.records[0].fConstant = 0.1f;
    model.records[1].fConstant = 0.2f;
    model.records[2].fConstant = 0.05f;
    model.records[2].fInitial = 1.0f;
    // Input takes the target region first, then the source and the weight. Region 2 is therefore
    // fed by 0, by 1 and by itself.
    model.Input(2, 0, 1.0f).Input(2, 1, 1.0f).Input(2, 2, 0.5f).Finish();
    tavelon::ActivityWalk walk(3);
    // The order of calls for a step: Reset loads the initial values, BeginStep opens the step,
    // Drive sets the stimulated regions, and Propagate carries their values on through the inputs.
    walk.Reset(model.data());
    walk.BeginStep();
    walk.Drive(0, 1.0);
    walk.Drive(1, 2.0);
    walk.Propagate(tavelon::InputRegionCount(model.data(), 3));
    // Written with the same narrowing to float as the walk, so that the comparisons below can be
    // exact: about 1.1 and 2.2.
    const float x0 = static_cast<float>(0.1f + 1.0), x1 = static_cast<float>(0.2f + 2.0);
    EXPECT_EQ(walk.Values()[0], x0);
    EXPECT_EQ(walk.Values()[1], x1);
    // Region 2 sums 1.1 + 2.2 + 0.5 * 1.0 = 3.8 from its old value 1 and ends at 3.85. A second
    // update would use 3.85 as its own input and give 5.275, which is how updating twice would
    // show.
    const double s0 = 0.0 + static_cast<double>(1.0f * x0) + static_cast<double>(1.0f * x1) + 0.5;
    EXPECT_EQ(walk.Values()[2], static_cast<float>(static_cast<double>(0.05f) + s0));
}

// The kept stop rule: a chain 0 -> 1 -> 2 has two regions with inputs; after the first pass two
// regions are updated (0 driven, 1 reached), which equals that count, so region 2 is not reached.
TEST(TaskActivationWalk, StopsWhenTheFirstPassMeetsTheInputRegionCount) {
    ToyModel model(3, 0.5f, 0.1f);
    model.Input(1, 0, 1.0f).Input(2, 1, 1.0f).Finish();
    tavelon::ActivityWalk walk(3);
    walk.Reset(model.data());
    walk.BeginStep();
    walk.Drive(0, 1.0);
    walk.Propagate(tavelon::InputRegionCount(model.data(), 3));
    // 0.1 + 1.0 * 1.1 = 1.2 for the region reached in the first pass. Its successor still holds
    // the initial value 0.5 that every region of this model starts with.
    EXPECT_EQ(walk.Values()[1], static_cast<float>(0.1f + static_cast<double>(1.0f * 1.1f)));
    EXPECT_EQ(walk.Values()[2], 0.5f) << "reachable, but the walk stopped";

    // With a third input region the count differs after the first pass and the walk goes on.
    model.Input(2, 2, 0.0f).Input(0, 2, 0.0f).Finish();  // region 0 now has an input: three input regions
    // The values of the first walk have to be cleared, or region 1 and the driven region would
    // start from their updated values. The two added inputs have weight 0: they raise the count of
    // regions with inputs to three without changing any sum.
    walk.Reset(model.data());
    walk.BeginStep();
    walk.Drive(0, 1.0);
    walk.Propagate(tavelon::InputRegionCount(model.data(), 3));
    EXPECT_NE(walk.Values()[2], 0.5f);
}

TEST(TaskActivationBlocks, MultipleModesDriveEachListingInModeOrder) {
    // Region 3 listed in modes 1 and 2: its second drive (mode 2's stimulus) stands, so the result is
    // the single-mode run with mode 2's stimulus alone.
    ToyModel model = RandomModel(8, 3, 5);
    // Clears both input lists of region 3, so that its value in a step depends on its drive alone
    // and not on the random network.
    model.records[3].nCount[0] = model.records[3].nCount[1] = 0;
    model.Finish();
    TASKPARSSINGLEMODE single = AlternatingParadigm(6, 3);
    TASKPARSMULTIPLEMODES multiple;
    multiple.nBlocks = single.nBlocks;
    multiple.nSteps = single.nSteps;
    multiple.blockKinds = single.blockKinds;
    // A constant 5 that differs from the second mode's signal. If the first mode's drive were the
    // one that stands, or the two were added, the results below would differ.
    multiple.signal[0] = std::vector<float>(single.stimulus.size(), 5.0f);
    multiple.signal[1] = single.stimulus;
    MULTITASKBRPAR modes;
    modes.nRegionCount = 8;
    modes.stMode[0].nChosen = 1, modes.stMode[0].nIndex[0] = 3;
    modes.stMode[1].nChosen = 1, modes.stMode[1].nIndex[0] = 3;
    MASKPAR regions = Chosen(8, {3});

    QZ_fMRIProcessing q;
    CORRECTPAR settings = NoCorrection();
    const ACTIVEPAR* one = q.SubSingleTask_Activity(&regions, &single, model.data(), &settings);
    ASSERT_NE(one, nullptr);
    // A copy, because the next operation on the same object writes its result into the same
    // activation buffer.
    const std::vector<ACTIVEPAR> expected(one, one + 8);
    const ACTIVEPAR* three = q.SubMultiTask_Activity(&modes, &multiple, model.data(), &settings);
    ASSERT_NE(three, nullptr);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(three[i].fValue, expected[i].fValue) << i;
        EXPECT_EQ(three[i].fMeanDiff, expected[i].fMeanDiff) << i;
    }
}

TEST(TaskActivationGroup, OneSubjectGroupIsTheSubjectOver1_0000001) {
    ToyModel model = RandomModel(10, 3, 21);
    const MASKPAR regions = Chosen(10, {2, 7});
    const TASKPARSSINGLEMODE paradigm = AlternatingParadigm(8, 4);
    const tavelon::TaskParadigm kept = tavelon::SingleModeParadigm(regions, paradigm);
    tavelon::ActivityWalk walk(10);
    tavelon::SubjectBlockEnergies subject;
    tavelon::SimulateTaskBlocks(model.data(), kept, walk, subject);
    std::vector<ENERGYPAR> group = tavelon::EmptyBlockTable(kept);
    // The two divisors are the group size plus 1e-7, passed separately for the task and the rest
    // energies. The table must come in empty, as the shares are added to what it holds.
    tavelon::AddGroupBlockEnergies(model.data(), 1, kept, 1 + 1e-7, 1 + 1e-7, group);
    for (size_t c = 0; c < subject.task.size(); ++c) {
        // By the values stored, dbRest takes the task blocks' energies and dbTask those of the
        // rest blocks, the reverse of what the names suggest. Code that reads this table has to
        // follow the same assignment.
        EXPECT_EQ(group[c].dbRest, subject.task[c] / (1 + 1e-7));
        // Makes sure that the divisor is applied at all: 1e-7 is small, but far above the rounding
        // of a double.
        EXPECT_NE(group[c].dbRest, subject.task[c]);
    }
    for (size_t c = 0; c < subject.rest.size(); ++c) EXPECT_EQ(group[c].dbTask, subject.rest[c] / (1 + 1e-7));
}

TEST(TaskActivationGroup, GroupEnergiesAreTheSubjectsSharesInOrderAndIdenticalOnOneThread) {
    const int n = 20, subjects = 70;  // more subjects than one batch
    std::vector<MLREGPAR> records;
    for (int s = 0; s < subjects; ++s) {
        ToyModel m = RandomModel(n, 4, 100 + s);
        // The subjects lie one after another in one flat array, n records each, so region i of
        // subject s is record s * n + i.
        records.insert(records.end(), m.records.begin(), m.records.end());
    }
    MASKPAR regions = Chosen(n, {0, 5, 9});
    TASKPARSSINGLEMODE paradigm = AlternatingParadigm(10, 3);
    const tavelon::TaskParadigm p = tavelon::SingleModeParadigm(regions, paradigm);

    std::vector<ENERGYPAR> expected = tavelon::EmptyBlockTable(p);
    tavelon::ActivityWalk walk(n);
    for (int s = 0; s < subjects; ++s) {
        tavelon::SubjectBlockEnergies e;
        tavelon::SimulateTaskBlocks(records.data() + s * n, p, walk, e);
        // Shares are divided first and then added in subject order. Floating-point addition
        // depends on order, so another order, or dividing the finished sum, could change the last
        // bits and fail the byte comparison below.
        for (size_t c = 0; c < e.task.size(); ++c) expected[c].dbRest += e.task[c] / (subjects + 1e-7);
        for (size_t c = 0; c < e.rest.size(); ++c) expected[c].dbTask += e.rest[c] / (subjects + 1e-7);
    }
    std::vector<ENERGYPAR> pooled = tavelon::EmptyBlockTable(p);
    tavelon::AddGroupBlockEnergies(records.data(), subjects, p, subjects + 1e-7, subjects + 1e-7, pooled);
    ASSERT_EQ(pooled.size(), expected.size());
    // Compares bytes, not values within a tolerance: pooling in batches must give the very same
    // numbers as the plain loop over the subjects.
    EXPECT_EQ(std::memcmp(pooled.data(), expected.data(), pooled.size() * sizeof(ENERGYPAR)), 0);

    // The operations, on all cores and on one.
    auto run = [&](auto operation) {
        // A new object and new settings for each run, since an operation overwrites the first two
        // group sizes with block counts. A second run on used settings would read those as numbers
        // of subjects.
        QZ_fMRIProcessing q;
        CORRECTPAR settings = NoCorrection();
        settings.nGrpChoice = 1;
        // 30 + 40 subjects make up the 70 in the array. The single-group operation uses group 1
        // and its 30 subjects, the two-group one uses both, listed as 2 and then 1.
        settings.nGrpSize[0] = 30;
        settings.nGrpSize[1] = 40;
        settings.nGrpCount = 2;
        settings.nGrpList[0] = 2;
        settings.nGrpList[1] = 1;
        const ACTIVEPAR* result = operation(q, settings);
        // The result belongs to q, which ends with this lambda, so it is copied out. A refused
        // operation comes back as an empty vector.
        return result ? std::vector<ACTIVEPAR>(result, result + n) : std::vector<ACTIVEPAR>();
    };
    const std::vector<std::function<const ACTIVEPAR*(QZ_fMRIProcessing&, CORRECTPAR&)>> operations = {
        [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.SingleGrpTask_Activity(&regions, &paradigm, records.data(), &c); },
        [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.TwoGrpTask_Activity(&regions, &paradigm, records.data(), &c); },
    };
    for (const auto& operation : operations) {
        // Runs before the variable is set to one thread; the second run follows with it set.
        const std::vector<ACTIVEPAR> all = run(operation);
        ::setenv("VELMORAN_THREADS", "1", 1);
        const std::vector<ACTIVEPAR> one = run(operation);
        ::unsetenv("VELMORAN_THREADS");
        // A refusal gives an empty vector, so the sizes are settled before memcmp reads n entries
        // from each.
        ASSERT_EQ(all.size(), static_cast<size_t>(n));
        ASSERT_EQ(one.size(), all.size());
        EXPECT_EQ(std::memcmp(all.data(), one.data(), n * sizeof(ACTIVEPAR)), 0);
    }
}

TEST(TaskActivationGroup, SwappedGroupsFlipTheSigns) {
    const int n = 12, nA = 2, nB = 3;
    std::vector<MLREGPAR> a, b;
    for (int s = 0; s < nA; ++s) {
        ToyModel m = RandomModel(n, 3, 300 + s);
        a.insert(a.end(), m.records.begin(), m.records.end());
    }
    for (int s = 0; s < nB; ++s) {
        ToyModel m = RandomModel(n, 3, 400 + s);
        // Raises one region's constant in every subject of group B, so that the two groups have a
        // real difference to turn round.
        m.records[4].fConstant += 0.8f;  // group B differs
        b.insert(b.end(), m.records.begin(), m.records.end());
    }
    std::vector<MLREGPAR> ab(a), ba(b);
    ab.insert(ab.end(), b.begin(), b.end());
    ba.insert(ba.end(), a.begin(), a.end());
    MASKPAR regions = Chosen(n, {4, 8});
    TASKPARSSINGLEMODE paradigm = AlternatingParadigm(16, 4);

    QZ_fMRIProcessing q;
    CORRECTPAR settings = NoCorrection();
    settings.nGrpCount = 2;
    // Records follow the order of the list, not the group numbers. Group 3 is listed first and has
    // nA = 2 subjects, so the array starts with the subjects of A; group 1 with nB = 3 follows.
    settings.nGrpList[0] = 3, settings.nGrpList[1] = 1;
    settings.nGrpSize[0] = nB, settings.nGrpSize[2] = nA;
    const ACTIVEPAR* first = q.TwoGrpTask_Activity(&regions, &paradigm, ab.data(), &settings);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(settings.nGrpChoice, 1) << "the group-number field holds the second listed group";
    // No longer a number of subjects: 16 alternating blocks are 8 task and 8 rest blocks, and
    // these counts replace the first two sizes.
    EXPECT_EQ(settings.nGrpSize[0], 8);
    EXPECT_EQ(settings.nGrpSize[1], 8);
    const std::vector<ACTIVEPAR> forward(first, first + n);

    settings.nGrpList[0] = 1, settings.nGrpList[1] = 3;
    // The sizes have to be set again, because the first call left 8 and 8 in the first two
    // entries. With group 1 listed first, the array now has to start with B, as ba does.
    settings.nGrpSize[0] = nB, settings.nGrpSize[1] = 0, settings.nGrpSize[2] = nA;
    const ACTIVEPAR* second = q.TwoGrpTask_Activity(&regions, &paradigm, ba.data(), &settings);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(settings.nGrpChoice, 3);
    // The divisors' addends (1e-6 of two subjects at most, block energies below 3) move each group
    // mean by less than 1.5e-6, so a difference of task and rest means by less than 3e-6.
    int differing = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(second[i].fMeanDiff, -forward[i].fMeanDiff, 3e-6f) << i;
        EXPECT_NEAR(second[i].fValue, -forward[i].fValue, 2e-3f * (std::fabs(forward[i].fValue) + 1e-6f)) << i;
        // Two results full of zeros would also pass as each other's negatives, so at least one
        // region has to show a difference.
        if (forward[i].fMeanDiff != 0.0f) ++differing;
    }
    EXPECT_GT(differing, 0);
}

TEST(TaskActivationSettings, EveryOperationLeavesTheBlockCountsInTheGroupSizes) {
    const int n = 6;
    ToyModel one = RandomModel(n, 2, 9);
    std::vector<MLREGPAR> four;
    for (int s = 0; s < 4; ++s) four.insert(four.end(), one.records.begin(), one.records.end());
    MASKPAR regions = Chosen(n, {1});
    // Two task blocks, three rest blocks and one skipped; 2 task blocks of 2 steps use the four
    // stimulus values.
    TASKPARSSINGLEMODE single = SingleParadigm({1, 0, 0, 1, 0, 2}, 2, std::vector<float>(4, 0.5f));
    MULTITASKBRPAR modes;
    modes.nRegionCount = n;
    modes.stMode[2].nChosen = 1, modes.stMode[2].nIndex[0] = 1;
    TASKPARSMULTIPLEMODES multiple;
    multiple.nBlocks = single.nBlocks, multiple.nSteps = single.nSteps, multiple.blockKinds = single.blockKinds;
    multiple.signal[2] = single.stimulus;

    using Operation = std::function<const ACTIVEPAR*(QZ_fMRIProcessing&, CORRECTPAR&)>;
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"SubSingle", [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.SubSingleTask_Activity(&regions, &single, one.data(), &c); }},
        {"SubMulti", [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.SubMultiTask_Activity(&modes, &multiple, one.data(), &c); }},
        {"SingleGrp", [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.SingleGrpTask_Activity(&regions, &single, four.data(), &c); }},
        {"GrpMulti", [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.GrpMultiTask_Activity(&modes, &multiple, four.data(), &c); }},
        {"TwoGrp", [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.TwoGrpTask_Activity(&regions, &single, four.data(), &c); }},
        {"TwoGrpMulti", [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.TwoGrpMultiTask_Activity(&modes, &multiple, four.data(), &c); }},
    };
    for (const auto& [name, operation] : operations) {
        QZ_fMRIProcessing q;
        CORRECTPAR settings = NoCorrection();
        settings.nGrpChoice = 4;
        // The sizes serve both kinds of group operation with the same four records: the
        // single-group ones take group 4 with 2 subjects, the two-group ones take groups 2 and 1
        // with 3 + 1.
        settings.nGrpSize[0] = 1, settings.nGrpSize[1] = 3, settings.nGrpSize[3] = 2;
        settings.nGrpCount = 2, settings.nGrpList[0] = 2, settings.nGrpList[1] = 1;
        // Puts an energy buffer of a known, unusual size in place, so that a group operation that
        // replaced it would be noticed by address or capacity.
        const ENERGYPAR* before = q.pEnergyPar.Renew(3);
        const ACTIVEPAR* result = operation(q, settings);
        ASSERT_NE(result, nullptr) << name;
        EXPECT_EQ(result, q.pActivePar.get()) << name;
        // The first entry goes from 1 subject to 2 task blocks. The second holds the 3 rest
        // blocks, and the entry of group 4 must come through unchanged.
        EXPECT_EQ(settings.nGrpSize[0], 2) << name;
        EXPECT_EQ(settings.nGrpSize[1], 3) << name;
        EXPECT_EQ(settings.nGrpSize[3], 2) << name;
        const bool subject = std::string(name).rfind("Sub", 0) == 0;
        if (subject) {
            // The subject operations give the buffer one entry for each region in place of the
            // three from above, with dbRest at 0.
            ASSERT_EQ(q.pEnergyPar.capacity(), static_cast<size_t>(n)) << name;
            for (int i = 0; i < n; ++i) EXPECT_EQ(q.pEnergyPar.get()[i].dbRest, 0.0) << name;
        } else {
            EXPECT_EQ(q.pEnergyPar.get(), before) << name << " leaves the energy buffer alone";
            EXPECT_EQ(q.pEnergyPar.capacity(), 3u) << name;
        }
    }
}

// A region the walk never reaches keeps its value in every block: its task and rest energies are one
// and the same number, so it has no variance and is not active, with and without correction. Region 0
// is driven, region 1 fed by it; region 2 keeps 0.5576818 and region 3 keeps 0 in every subject.
TEST(TaskActivationNoVariance, RegionsTheWalkNeverReachesAreNotActive) {
    const int n = 4;
    ToyModel base(n);
    base.records[0].fConstant = 0.1f;
    base.records[2].fInitial = 0.5576818f;
    base.Input(1, 0, 0.5f).Finish();
    ToyModel other = base;  // the second group's subjects: region 0 driven from a higher constant
    other.records[0].fConstant = 0.6f;
    std::vector<MLREGPAR> subjects;
    // Four subjects in two groups of two: base twice, then other twice. The subject operations
    // read just the first n records, which is base.
    for (ToyModel* m : {&base, &base, &other, &other}) subjects.insert(subjects.end(), m->records.begin(), m->records.end());
    MASKPAR regions = Chosen(n, {0});
    TASKPARSSINGLEMODE single = AlternatingParadigm(34, 3);  // 17 task and 17 rest blocks
    MULTITASKBRPAR modes;
    modes.nRegionCount = n;
    modes.stMode[0].nChosen = 1, modes.stMode[0].nIndex[0] = 0;
    TASKPARSMULTIPLEMODES multiple;
    multiple.nBlocks = single.nBlocks, multiple.nSteps = single.nSteps, multiple.blockKinds = single.blockKinds;
    multiple.signal[0] = single.stimulus;

    using Operation = std::function<const ACTIVEPAR*(QZ_fMRIProcessing&, CORRECTPAR&)>;
    MLREGPAR* all = subjects.data();
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"SubSingle", [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.SubSingleTask_Activity(&regions, &single, all, &c); }},
        {"SubMulti", [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.SubMultiTask_Activity(&modes, &multiple, all, &c); }},
        {"SingleGrp", [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.SingleGrpTask_Activity(&regions, &single, all, &c); }},
        {"GrpMulti", [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.GrpMultiTask_Activity(&modes, &multiple, all, &c); }},
        {"TwoGrp", [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.TwoGrpTask_Activity(&regions, &single, all, &c); }},
        {"TwoGrpMulti", [&](QZ_fMRIProcessing& q, CORRECTPAR& c) { return q.TwoGrpMultiTask_Activity(&modes, &multiple, all, &c); }},
    };
    for (const auto& [name, operation] : operations)
        for (int method : {0, 1, 2}) {  // Bonferroni, FDR, none; at level 1 every tested region passes unless corrected
            QZ_fMRIProcessing q;
            CORRECTPAR settings;
            settings.nActCorrectMethod = method;
            // At this level a tested region isn't turned down by the uncorrected threshold. A zero
            // for regions 2 and 3 therefore comes from their missing variance and not from a
            // strict limit.
            settings.fActAlpha = 1.0f;
            settings.nGrpChoice = 1;
            settings.nGrpSize[0] = 2, settings.nGrpSize[1] = 2;
            settings.nGrpCount = 2, settings.nGrpList[0] = 1, settings.nGrpList[1] = 2;
            const ACTIVEPAR* result = operation(q, settings);
            ASSERT_NE(result, nullptr) << name;
            EXPECT_EQ(result[2].fValue, 0.0f) << name << ", correction " << method << ": region 2 is never reached";
            EXPECT_EQ(result[3].fValue, 0.0f) << name << ", correction " << method << ": region 3 is never reached";
            // Only without correction is the driven region sure to pass. This check also shows
            // that the zeros above aren't simply the result of an operation that returns zeros
            // everywhere.
            if (method == 2) {
                EXPECT_NE(result[0].fValue, 0.0f) << name << ": the driven region is tested";
            }
        }
}

// Every refusal returns null with one message and touches no buffer nor the settings.
TEST(TaskActivationRefusals, BadInputIsRefusedBeforeAnyBufferChanges) {
    const int n = 5;
    struct Inputs {
        std::vector<MLREGPAR> model;
        MASKPAR regions;
        TASKPARSSINGLEMODE paradigm;
        CORRECTPAR settings;
    };
    // Builds valid inputs from scratch for each use, so one case's damage can't reach the next:
    // three equal subjects, two in group 1 and one in group 2.
    auto baseline = [&] {
        Inputs in;
        ToyModel m = RandomModel(n, 2, 77);
        for (int s = 0; s < 3; ++s) in.model.insert(in.model.end(), m.records.begin(), m.records.end());
        in.regions = Chosen(n, {0, 2});
        in.paradigm = SingleParadigm({1, 0, 1, 0}, 2, std::vector<float>(4, 1.0f));
        in.settings = NoCorrection();
        in.settings.nGrpChoice = 1;
        in.settings.nGrpSize[0] = 2, in.settings.nGrpSize[1] = 1;
        in.settings.nGrpCount = 2, in.settings.nGrpList[0] = 1, in.settings.nGrpList[1] = 2;
        return in;
    };
    enum Kind { Subject, Group, TwoGroups, All };
    struct Case {
        const char* what;
        Kind kind;
        // Changes one thing in otherwise valid inputs. An empty function stands for the case in
        // which the settings pointer itself is null.
        std::function<void(Inputs&)> spoil;
    };
    // Cases marked All spoil something each operation reads, so their record numbers stay within
    // the first subject, 0 to 4. Record n + 2 is region 2 of the second subject, which only a
    // group operation gets to see. The short stimulus leaves 3 values where two task blocks of 2
    // steps need 4.
    const std::vector<Case> cases = {
        {"no regions", All, [](Inputs& in) { in.regions.nRegionCount = 0; }},
        {"513 regions", All, [](Inputs& in) { in.regions.nRegionCount = 513; }},
        {"list of 201", All, [](Inputs& in) { in.model[3].nCount[1] = 201; }},
        {"input index n", All, [](Inputs& in) { in.model[1].nCount[0] = 1, in.model[1].nIndex[0][0] = n; }},
        {"output index -1", All, [](Inputs& in) { in.model[4].nCount[3] = 1, in.model[4].nIndex[3][0] = -1; }},
        {"chosen region n", All, [](Inputs& in) { in.regions.nIndex[1] = n; }},
        {"201 chosen", All, [](Inputs& in) { in.regions.nChosen = 201; }},
        {"short stimulus", All, [](Inputs& in) { in.paradigm.stimulus.resize(3); }},
        {"short block kinds", All, [](Inputs& in) { in.paradigm.blockKinds.resize(3); }},
        {"second subject's index", Group, [](Inputs& in) { in.model[n + 2].nCount[0] = 1, in.model[n + 2].nIndex[0][0] = 9; }},
        {"group 0", Group, [](Inputs& in) { in.settings.nGrpChoice = 0; }},
        {"group 5", Group, [](Inputs& in) { in.settings.nGrpChoice = 5; }},
        {"empty group", Group, [](Inputs& in) { in.settings.nGrpChoice = 3; }},
        {"group of -1", Group, [](Inputs& in) { in.settings.nGrpSize[0] = -1; }},
        {"three listed groups", TwoGroups, [](Inputs& in) { in.settings.nGrpCount = 3; }},
        {"one listed group", TwoGroups, [](Inputs& in) { in.settings.nGrpCount = 1; }},
        {"listed group 5", TwoGroups, [](Inputs& in) { in.settings.nGrpList[1] = 5; }},
        {"listed empty group", TwoGroups, [](Inputs& in) { in.settings.nGrpList[1] = 4; }},
        {"missing settings", All, nullptr},
    };
    for (const Case& c : cases)
        for (Kind kind : {Subject, Group, TwoGroups}) {
            if (c.kind != All && c.kind != kind) continue;
            QZ_fMRIProcessing q;
            RecordingSink sink;
            q.SetMessageSink(&sink);
            Inputs in = baseline();
            // A successful run first, so that the buffers hold a result that a refusal could
            // damage. It must send no message either, as the sink is expected to hold exactly one
            // after the refused call.
            ASSERT_NE(q.SubSingleTask_Activity(&in.regions, &in.paradigm, in.model.data(), &in.settings), nullptr);
            in = baseline();
            const ACTIVEPAR* activation = q.pActivePar.get();
            const ACTIVEPAR kept = activation[0];
            const ENERGYPAR* energies = q.pEnergyPar.get();
            if (c.spoil) c.spoil(in);
            // The spoil step has already run at this point, and for the null case nothing in the
            // inputs was changed.
            CORRECTPAR* settings = c.spoil ? &in.settings : nullptr;
            // Taken after the spoiling, so the comparison at the end shows what the operation did
            // to the settings and not what the case did.
            const CORRECTPAR before = in.settings;
            const ACTIVEPAR* result =
                kind == Subject ? q.SubSingleTask_Activity(&in.regions, &in.paradigm, in.model.data(), settings)
                : kind == Group ? q.SingleGrpTask_Activity(&in.regions, &in.paradigm, in.model.data(), settings)
                                : q.TwoGrpTask_Activity(&in.regions, &in.paradigm, in.model.data(), settings);
            const std::string label = std::string(c.what) + " / kind " + std::to_string(kind);
            EXPECT_EQ(result, nullptr) << label;
            ASSERT_EQ(sink.messages.size(), 1u) << label;
            EXPECT_NE(sink.messages[0].find("nothing was simulated"), std::string::npos) << sink.messages[0];
            // Same address and, in the next check, same content: a refusal may neither replace the
            // activation buffer nor write into it.
            EXPECT_EQ(q.pActivePar.get(), activation) << label;
            EXPECT_EQ(q.pActivePar.get()[0].fMeanDiff, kept.fMeanDiff) << label;
            EXPECT_EQ(q.pEnergyPar.get(), energies) << label;
            EXPECT_EQ(std::memcmp(&before, &in.settings, sizeof(CORRECTPAR)), 0) << label;
        }
}

// The node-rule members: the group form reads the record at base + region and writes entry region.
TEST(TaskActivationWalk, NodeRuleMembersReadTheSubjectsRecord) {
    ToyModel first(3, 0.0f, 0.5f), second(3, 0.0f, -2.0f);
    // A fourth argument of 1 puts the source in the second input list, whose weighted values are
    // subtracted; without it the source goes into the first list and is added.
    first.Input(1, 0, 2.0f).Input(1, 2, 1.0f, 1);
    second.Input(1, 0, 3.0f).Input(1, 2, 0.5f, 1);
    std::vector<MLREGPAR> both = first.records;
    both.insert(both.end(), second.records.begin(), second.records.end());
    QZ_fMRIProcessing q;
    std::vector<float> values = {1.5f, 9.0f, 4.0f};
    // Base 3 plus region 1 selects record 4, the second subject's region 1, while the result still
    // goes to values[1]. The array of values always covers a single subject.
    EXPECT_EQ(q.UpdateGrpTaskNodeActivity(values.data(), both.data(), 1, 3), 1);
    EXPECT_EQ(values[1], static_cast<float>(-2.0 + 4.5 - 2.0));  // -2 + 3 * 1.5 - 0.5 * 4
    EXPECT_EQ(q.UpdateTaskNodeActivity(values.data(), both.data(), 1), 1);
    EXPECT_EQ(values[1], 0.0f);  // 0.5 + 2 * 1.5 - 1 * 4 = -0.5: stored as 0
    // Region 1 starts at 9 and ends at 2.5, so its old value plays no part: it isn't among its own
    // inputs. The two sources are checked afterwards to have stayed as they were.
    values = {1.5f, 9.0f, 1.0f};
    EXPECT_EQ(q.UpdateNodeActivity(nullptr, values.data(), both.data(), 1), 1);
    EXPECT_EQ(values[1], 2.5f);  // 0.5 + 3 - 1
    EXPECT_EQ(values[0], 1.5f);
    EXPECT_EQ(values[2], 1.0f);
}
