// The task activation against the stored numpy reference (testdata/model/task_reference.txt, made by
// make_task_reference.py): random 20-region models and a 116-region model from the construction,
// block energies within 1e-9, and the operation's activation equal to the activation test run on
// the reference energies.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "model/activity_walk.h"
#include "model/task_blocks.h"

namespace {

// One record of the reference file: the model, block kinds and stimuli go into the simulation, and
// task and rest are the energies it must give. modes and signals run in parallel, with one entry
// for a single-mode case and three for a multiple-mode case. task and rest are flat arrays of
// blocks times n values.
struct ReferenceCase {
    std::string name;
    int n = 0, steps = 0;
    std::vector<uint8_t> kinds;
    std::vector<std::vector<int>> modes;
    std::vector<std::vector<float>> signals;
    std::vector<MLREGPAR> model;
    int taskBlocks = 0, restBlocks = 0;
    std::vector<double> task, rest;
};

float ReadFloat(std::istream& in) {
    double v = 0;
    in >> v;
    return static_cast<float>(v);  // the decimal of a float32: exact
}

// A mismatch is reported but not fatal, so parsing goes on. The keywords between the number groups
// make a shifted field show up as a wrong word, not just as wrong energies later.
std::string Expect(std::istream& in, const char* word) {
    std::string token;
    in >> token;
    EXPECT_EQ(token, word);
    return token;
}

// Reads whitespace-separated tokens case by case and stops at the end of the file or at the first
// token that is neither a comment nor "case". A file that cannot be opened gives an empty vector.
std::vector<ReferenceCase> ReadReference(const std::string& path) {
    std::ifstream in(path);
    std::vector<ReferenceCase> cases;
    std::string token;
    while (in >> token) {
        // Comments are recognised only between cases. token serves as a scratch buffer for the
        // rest of the line and is overwritten by the next loop read.
        if (token[0] == '#') {
            std::getline(in, token);
            continue;
        }
        if (token != "case") break;
        ReferenceCase c;
        in >> c.name;
        Expect(in, "regions");
        in >> c.n;
        Expect(in, "steps");
        in >> c.steps;
        Expect(in, "kinds");
        int blocks = 0;
        in >> blocks;
        for (int b = 0; b < blocks; ++b) {
            // Goes through an int because >> into a uint8_t reads one character: the text "1"
            // would be stored as 49.
            int k = 0;
            in >> k;
            c.kinds.push_back(static_cast<uint8_t>(k));
        }
        Expect(in, "modes");
        int modes = 0;
        in >> modes;
        for (int m = 0; m < modes; ++m) {
            int count = 0;
            Expect(in, "mode");
            in >> count;
            c.modes.emplace_back(count);
            for (int& r : c.modes.back()) in >> r;
            Expect(in, "signal");
            in >> count;
            // count now holds the signal length, read separately from the number of regions in the
            // mode.
            c.signals.emplace_back(count);
            for (float& v : c.signals.back()) v = ReadFloat(in);
        }
        c.model.resize(c.n);
        for (MLREGPAR& r : c.model) {
            Expect(in, "region");
            r.fInitial = ReadFloat(in);
            r.fConstant = ReadFloat(in);
            // All the counts stand before the lists, since each one says how many entries the
            // loops below must read.
            for (int& count : r.nCount) in >> count;
            // Lists 0 and 1 carry a coefficient after each index; lists 2 and 3 hold indices
            // alone.
            for (int list = 0; list < 4; ++list)
                for (int m = 0; m < r.nCount[list]; ++m) {
                    in >> r.nIndex[list][m];
                    if (list < 2) r.fCoef[list][m] = ReadFloat(in);
                }
        }
        Expect(in, "task");
        in >> c.taskBlocks;
        c.task.resize(static_cast<size_t>(c.taskBlocks) * c.n);
        for (double& e : c.task) in >> e;
        Expect(in, "rest");
        in >> c.restBlocks;
        c.rest.resize(static_cast<size_t>(c.restBlocks) * c.n);
        for (double& e : c.rest) in >> e;
        Expect(in, "end");
        cases.push_back(std::move(c));
    }
    return cases;
}

// Shared by both sides of the comparison, so that method and threshold cannot differ. The group
// sizes are left out: the test sets them only for its direct call of the activation test.
CORRECTPAR Settings() {
    CORRECTPAR c;
    c.nActCorrectMethod = 1;  // false discovery rate
    c.fActAlpha = 0.05f;
    return c;
}

}  // namespace

TEST(TaskActivationReference, BlockEnergiesAndActivationMatchNumpy) {
    const std::vector<ReferenceCase> cases =
        ReadReference(VELMORAN_SOURCE_DIR "/testdata/model/task_reference.txt");
    // Needed because ReadReference ends quietly at an unknown token, and a shortened list would
    // otherwise pass with fewer cases.
    ASSERT_EQ(cases.size(), 4u);
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MLREGPAR> model = c.model;
        const bool multiple = c.modes.size() == 3;
        MASKPAR regions;
        TASKPARSSINGLEMODE single;
        MULTITASKBRPAR modeRegions;
        TASKPARSMULTIPLEMODES multi;
        regions.nRegionCount = modeRegions.nRegionCount = c.n;
        single.nBlocks = multi.nBlocks = static_cast<int16_t>(c.kinds.size());
        single.nSteps = multi.nSteps = static_cast<int16_t>(c.steps);
        single.blockKinds = multi.blockKinds = c.kinds;
        if (multiple) {
            for (int m = 0; m < 3; ++m) {
                modeRegions.stMode[m].nChosen = static_cast<int>(c.modes[m].size());
                for (size_t k = 0; k < c.modes[m].size(); ++k) modeRegions.stMode[m].nIndex[k] = c.modes[m][k];
                multi.signal[m] = c.signals[m];
            }
        } else {
            regions.nChosen = static_cast<int>(c.modes[0].size());
            for (size_t k = 0; k < c.modes[0].size(); ++k) regions.nIndex[k] = c.modes[0][k];
            single.stimulus = c.signals[0];
        }

        const tavelon::TaskParadigm p = multiple ? tavelon::MultipleModeParadigm(modeRegions, multi)
                                                 : tavelon::SingleModeParadigm(regions, single);
        tavelon::ActivityWalk walk(c.n);
        tavelon::SubjectBlockEnergies ours;
        tavelon::SimulateTaskBlocks(model.data(), p, walk, ours);
        // The block counts must agree before the loops below, which index our energies by the size
        // of the reference arrays.
        ASSERT_EQ(ours.taskBlocks, c.taskBlocks);
        ASSERT_EQ(ours.restBlocks, c.restBlocks);
        for (size_t k = 0; k < c.task.size(); ++k) ASSERT_NEAR(ours.task[k], c.task[k], 1e-9) << "task record " << k;
        for (size_t k = 0; k < c.rest.size(); ++k) ASSERT_NEAR(ours.rest[k], c.rest[k], 1e-9) << "rest record " << k;

        // The operation's activation is the activation test of the reference energies.
        QZ_fMRIProcessing tester;
        // The table has a row of n records for each block of the larger group. With 5 task blocks,
        // 4 rest blocks and 20 regions it has 100 records, and the last 20 get no rest energy. The
        // 1 keeps the table from being empty.
        std::vector<ENERGYPAR> table(static_cast<size_t>(std::max({c.taskBlocks, c.restBlocks, 1})) * c.n);
        // The field names run the other way round here: dbRest takes the task energies, which are
        // group 0 in nGrpSize, and dbTask takes the rest energies, group 1.
        for (size_t k = 0; k < c.task.size(); ++k) table[k].dbRest = c.task[k];
        for (size_t k = 0; k < c.rest.size(); ++k) table[k].dbTask = c.rest[k];
        CORRECTPAR testSettings = Settings();
        testSettings.nGrpSize[0] = c.taskBlocks;
        testSettings.nGrpSize[1] = c.restBlocks;
        const ACTIVEPAR* expected = tester.TaskActiveTwoSTtest(table.data(), c.n, 1, &testSettings);

        // A second object, so that the operation starts from fresh state and expected stays as
        // tester returned it.
        QZ_fMRIProcessing q;
        CORRECTPAR settings = Settings();
        const ACTIVEPAR* activation = multiple ? q.SubMultiTask_Activity(&modeRegions, &multi, model.data(), &settings)
                                               : q.SubSingleTask_Activity(&regions, &single, model.data(), &settings);
        ASSERT_NE(activation, nullptr);
        int significant = 0;
        for (int i = 0; i < c.n; ++i) {
            EXPECT_FLOAT_EQ(activation[i].fValue, expected[i].fValue) << "region " << i;
            EXPECT_FLOAT_EQ(activation[i].fMeanDiff, expected[i].fMeanDiff) << "region " << i;
            if (expected[i].fValue != 0.0f) ++significant;
        }
        // Two results that are zero everywhere would also agree, so this case must have at least
        // one region with a nonzero value.
        if (c.name == "aal116_constructed") {
            EXPECT_GT(significant, 0);
        }
    }
}
