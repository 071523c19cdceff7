// The time-domain simulations (rest and task phases with one or two seeds, the task-region lists and
// the simulated subjects): hand-worked energies of models without inputs, the steady state of a
// strongly connected model against its linear solution, the subjects' drive factors, and refusals.

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "velmoran_common/message_sink.h"
#include "toy_models.h"
#include "velmoran_common/windows_rand.h"

using namespace model_test;

namespace {

// The energy of a region's summed activity a. At a = 0 it is 0.5 + 0.5 + 0 + 0 = 1, which is why
// the tests expect exactly 1.0 for regions whose sum is 0.
double Excitation(double a) { return 1.0 / (1.0 + std::pow(10.0, -a)) + 1.0 / (1.0 + std::exp(-a)) + std::log10(1.0 + a * a) + 0.1 * a; }
// A logarithm that keeps the sign: L(9) = 1 and L(-9) = -1. Zero takes the second branch and gives
// -0.0, which the seed pair test checks.
double L(double a) { return a > 0 ? std::log10(std::fabs(a) + 1.0) : -std::log10(std::fabs(a) + 1.0); }

// Sum over the steps of float(constant + drive_t) / (steps + 1e-6), as one region without inputs
// accumulates it (w the identity, or the signed square).
double DrivenSum(float constant, const std::vector<float>& stimulus, double factor, bool square = false) {
    const double d = stimulus.size() + 1e-6;
    double sum = 0.0;
    for (float s : stimulus) {
        // Added in double and then narrowed to float once per step. The order of rounding matters,
        // because EXPECT_DOUBLE_EQ allows only 4 units in the last place, far less than one float
        // rounding.
        float x = static_cast<float>(static_cast<double>(constant) + static_cast<double>(s) * factor);
        // A driven value is cut off at 0, so x is not negative below and its plain square equals
        // the signed square.
        if (x < 0) x = 0;
        sum += (square ? static_cast<double>(x) * x : x) / d;
    }
    return sum;
}

// These values are exact in binary, so only the constant and the factor bring in rounding. They
// add up to 5.25, so with constant 0 and factor 1 DrivenSum gives 5.25 / 5.000001, just under
// 1.05.
const std::vector<float> kStimulus = {0.5f, 1.0f, 1.5f, 0.25f, 2.0f};

}  // namespace

// Pins the first draw after each seed, on which the subjects' drive factors rest. With the factor
// formula used further down, subject 1 gets 312 / 32767 + 0.7, about 0.7095.
TEST(TimeDomainSimulation, SubjectsDrawTheirFactorFromSeed84K) {
    const int expected[] = {38, 312, 587, 861};
    for (int k = 0; k < 4; ++k) {
        WinSrand(static_cast<uint32_t>(84 * k));
        EXPECT_EQ(WinRand(), expected[k]) << "subject " << k;
    }
}

// The regions have no inputs, so each energy depends on that region's own drive alone and can be
// compared with DrivenSum directly.
TEST(TimeDomainSimulation, MultiTaskReducesOnlyTheAuditoryRegions) {
    const int n = 64;
    ToyModel model(n);
    model.Finish();
    BAPAR regions;
    regions.nRegionCount = n;
    regions.nSteps = static_cast<int>(kStimulus.size());
    // Regions 10 and 30 stand on either side of the four reduced ones in the list, as controls
    // that must keep the full drive.
    const int task[] = {10, 60, 61, 62, 63, 30};
    regions.nTaskRegions = 6;
    for (int m = 0; m < 6; ++m) regions.anTaskRegion[m] = task[m];
    std::vector<float> stimulus = kStimulus;
    struct Case {
        int full, reduced;
        double auditoryFactor;
    };
    // The factor 0.3435 is expected when reduced is 1 and full is not 1. The row with full = 2
    // shows that only the value 1 counts as full, and the row 1, 1 that full wins over reduced.
    for (const Case& c : {Case{0, 1, 0.3435}, Case{1, 1, 1.0}, Case{0, 0, 1.0}, Case{2, 1, 0.3435}}) {
        QZ_fMRIProcessing q;
        ACTIVFENERGYPAR settings;
        settings.nFullStim = c.full;
        settings.nReducedStim = c.reduced;
        const ENERGYPAR* e = q.MultiTask_Activity(nullptr, &regions, stimulus.data(), model.data(), &settings);
        ASSERT_NE(e, nullptr);
        for (int r : {60, 61, 62, 63}) EXPECT_DOUBLE_EQ(e[r].dbRest, Excitation(DrivenSum(0.0f, kStimulus, c.auditoryFactor))) << r;
        for (int r : {10, 30}) EXPECT_DOUBLE_EQ(e[r].dbRest, Excitation(DrivenSum(0.0f, kStimulus, 1.0))) << r;
        // dbRest holds the energy of the driven phase and dbTask that of the phase without drive,
        // so dbTask is 1 even for the driven regions.
        for (int r = 0; r < n; ++r) {
            EXPECT_EQ(e[r].dbTask, 1.0) << "rest energy of a sum of 0";
            EXPECT_EQ(e[r].dbActivation, 0.0);
        }
        EXPECT_EQ(e[0].dbRest, 1.0) << "an undriven region";
    }
}

TEST(TimeDomainSimulation, SeedPairsAndTheirFactors) {
    const int n = 8;
    // Every region starts at 0 with constant 0.1. A seed takes its constant in both phases, while
    // an unreached region keeps its initial value: region 0 is expected to sum to 0, not to 0.1
    // per step.
    ToyModel model(n, 0.0f, 0.1f);
    model.records[2].fInitial = -0.5f;  // never reached: its own value in every step
    model.records[2].fConstant = -1.0f;
    model.Finish();
    std::vector<float> stimulus = kStimulus;
    const int steps = static_cast<int>(stimulus.size());
    const double d = steps + 1e-6;
    struct Case {
        const char* name;
        int full, reduced, first, partner;
        double firstFactor, partnerFactor;
        bool auditory;
    };
    const std::vector<Case> cases = {
        {"BTask full", 1, 1, 3, 5, 1.0, 1.0, false},
        {"BTask reduced", 0, 1, 3, 5, 0.3435, 0.3435, false},
        {"BTask neither", 0, 0, 3, 5, 1.0, 1.0, false},
        {"LAu", 1, 1, 4, 5, 1.0, 0.1, true},
        {"RAu", 0, 1, 4, 3, 1.0, 0.3, true},
    };
    for (const Case& c : cases) {
        QZ_fMRIProcessing q;
        ACTIVFENERGYPAR settings;
        settings.nFullStim = c.full;
        settings.nReducedStim = c.reduced;
        settings.nStimRegion1 = c.first;
        // This is the second seed for BTask only. LAu drives the region after the first seed and
        // RAu the one before it: in the RAu row the partner is 4 - 1 = 3, although this field says
        // 5.
        settings.nStimRegion2 = 5;
        const std::string name = c.name;
        const ENERGYPAR* e = name == "LAu"   ? q.LAuTask_stateActivity(nullptr, n, steps, stimulus.data(), model.data(), &settings)
                             : name == "RAu" ? q.RAuTask_stateActivity(nullptr, n, steps, stimulus.data(), model.data(), &settings)
                                             : q.BTask_stateActivity(nullptr, n, steps, stimulus.data(), model.data(), &settings);
        ASSERT_NE(e, nullptr) << name;
        // The auditory pair sums signed squares and applies L; BTask sums the plain values and
        // applies Excitation.
        const auto energy = [&](double a) { return c.auditory ? L(a) : Excitation(a); };
        EXPECT_DOUBLE_EQ(e[c.first].dbRest, energy(DrivenSum(0.1f, kStimulus, c.firstFactor, c.auditory))) << name;
        EXPECT_DOUBLE_EQ(e[c.partner].dbRest, energy(DrivenSum(0.1f, kStimulus, c.partnerFactor, c.auditory))) << name;
        EXPECT_DOUBLE_EQ(e[c.first].dbTask, energy(DrivenSum(0.1f, std::vector<float>(steps, 0.0f), 0.0, c.auditory))) << name;
        EXPECT_DOUBLE_EQ(e[0].dbRest, energy(DrivenSum(0.0f, std::vector<float>(steps, 0.0f), 0.0))) << name;
        // The unreached region with a negative value: x / d per step, or -(x * x) / d when squared.
        const double x = -0.5, kept = c.auditory ? -(x * x) : x;
        double sum = 0.0;
        // Added step by step, so the expected value gathers its rounding the way a running sum
        // does. The total is just above -0.5, or just above -0.25 when squared.
        for (int t = 0; t < steps; ++t) sum += kept / d;
        EXPECT_DOUBLE_EQ(e[2].dbRest, energy(sum)) << name;
        EXPECT_DOUBLE_EQ(e[2].dbTask, energy(sum)) << name;
        // Comparing with 0.0 cannot tell the two zeros apart, so the sign bit is checked on its
        // own.
        if (c.auditory) {
            EXPECT_TRUE(std::signbit(e[0].dbTask)) << name << ": L(0) is a negative zero";
        }
    }
}

// With equal regions, centring must remove everything. Without it each energy would be Excitation
// of about 0.3, which is well above 1. The resting run also has to accept a null stimulus.
TEST(TimeDomainSimulation, RestingStateOfEqualRegionsIsZeroAfterCentring) {
    const int n = 4;
    ToyModel model(n, 0.3f, 0.3f);
    model.Finish();
    ACTIVFENERGYPAR settings;
    settings.nStimRegion1 = 0;
    settings.nStimRegion2 = 1;
    QZ_fMRIProcessing q;
    const ENERGYPAR* e = q.Resting_stateActivity(nullptr, n, 7, nullptr, model.data(), &settings);
    ASSERT_NE(e, nullptr);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(e[i].dbRest, 0.0) << i;
        EXPECT_EQ(e[i].dbTask, 0.0) << i;
        EXPECT_EQ(e[i].dbActivation, 0.0) << i;
    }
    // A step count of 0 runs no step: every sum 0, so Excitation = 1 before centring.
    ToyModel other = RandomModel(6, 2, 3);
    // The null stimulus is accepted here because no step reads it; with 10 steps the same call is
    // refused, as the last test checks.
    const ENERGYPAR* none = q.Task_stateActivity(nullptr, 6, 0, nullptr, other.data(), 2);
    ASSERT_NE(none, nullptr);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(none[i].dbRest, 1.0);
}

// A positive, strongly connected model (spectral radius 0.4) started at its undriven fixed point
// x0 = (I - C)^-1 b: its rest phase stays there, and a constant drive of 0.5 at the seed settles at
// x* = (I - C)^-1 (b + 0.5 e_seed).
TEST(TimeDomainSimulation, SteadyStateMatchesTheLinearSolution) {
    // The many steps make the start-up negligible: the distance to the steady state shrinks by
    // about 0.4 per step, so it adds only a few parts in 4000 of the initial distance to the mean.
    const int n = 8, seed = 2, steps = 4000;
    WindowsRandom random(17);
    Eigen::MatrixXd c(n, n);
    // Every off-diagonal entry is positive, so each region feeds every other one directly. With
    // positive constants as well, no value falls below 0 and the cut-off there never disturbs the
    // linear solution.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) c(i, j) = i == j ? 0.0 : 0.2 + random.Next() / 32768.0;
    const double radius = c.eigenvalues().cwiseAbs().maxCoeff();
    ToyModel model(n);
    Eigen::MatrixXd stored(n, n);
    Eigen::VectorXd b(n);
    for (int i = 0; i < n; ++i) {
        model.records[i].fConstant = static_cast<float>(0.1 + 0.4 * random.Next() / 32768.0);
        b(i) = model.records[i].fConstant;
        for (int j = 0; j < n; ++j) {
            stored(i, j) = 0.0;
            if (i == j) continue;
            // Dividing by the radius and multiplying by 0.4 puts the largest eigenvalue modulus at
            // 0.4. Below 1, the iteration converges and I - C can be inverted.
            const float coefficient = static_cast<float>(0.4 * c(i, j) / radius);
            // Keeps the rounded float, not the double it came from, so the linear system is solved
            // for the very coefficients the model holds. b is filled in the same way.
            stored(i, j) = coefficient;
            model.Input(i, j, coefficient);
        }
    }
    model.Finish();
    const Eigen::MatrixXd system = Eigen::MatrixXd::Identity(n, n) - stored;
    const Eigen::VectorXd x0 = system.partialPivLu().solve(b);
    Eigen::VectorXd driven = b;
    driven(seed) += 0.5;
    const Eigen::VectorXd xs = system.partialPivLu().solve(driven);
    // Can be set only now, since x0 depends on the finished coefficients and constants. Rounding
    // it to float moves the start slightly off the fixed point, which the rest tolerance of 1e-6
    // has to cover.
    for (int i = 0; i < n; ++i) model.records[i].fInitial = static_cast<float>(x0(i));

    std::vector<float> stimulus(steps, 0.5f);
    QZ_fMRIProcessing q;
    const ENERGYPAR* e = q.Task_stateActivity(nullptr, n, steps, stimulus.data(), model.data(), seed);
    ASSERT_NE(e, nullptr);
    for (int i = 0; i < n; ++i) {
        // The looser tolerance covers the climb from x0 to xs, which is part of the task sum. The
        // rest phase has no such climb and needs only the factor steps / (steps + 1e-6).
        EXPECT_NEAR(e[i].dbRest, Excitation(xs(i)), 1e-3) << "task energy of region " << i;
        EXPECT_NEAR(e[i].dbTask, Excitation(x0(i) * steps / (steps + 1e-6)), 1e-6) << "rest energy of region " << i;
    }
}

// One region without inputs (constant 0.2) listed twice as a task region: every drive of subject K
// takes f_K * stimulus[t], so the task-minus-rest difference of the energies is known by hand, and
// the caller's stimulus stays as it was.
TEST(TimeDomainSimulation, SubjectsDriveWithTheirOwnFactorAndLeaveTheStimulus) {
    const int n = 2;
    ToyModel model(n, 0.0f, 0.2f);
    model.Finish();
    const double d = kStimulus.size() + 1e-6;
    double rest = 0.0;
    // Each of the five steps counts the constant 0.2; the initial value 0 is not part of the sum.
    for (size_t t = 0; t < kStimulus.size(); ++t) rest += 0.2f / d;
    // Seeds anew on each call, so the factor depends only on k and not on how often it was asked
    // for. Subject 0 draws 38 and gets about 0.7012.
    auto factor = [](int k) {
        WinSrand(static_cast<uint32_t>(84 * k));
        return WinRand() / 32767.000000001 + 0.7;
    };
    auto taskSum = [&](int k) {
        double sum = 0.0;
        for (float s : kStimulus) {
            // Two float roundings are needed here, one for the scaled stimulus and one for the sum
            // with the constant. DrivenSum rounds only once and would not follow the same steps.
            const float scaled = static_cast<float>(factor(k) * s);
            sum += static_cast<float>(static_cast<double>(0.2f) + scaled) / d;
        }
        return sum;
    };
    for (int subjects : {1, 2, 3}) {
        for (bool paired : {true, false}) {
            BAPAR regions;
            regions.nSubjects = subjects;
            regions.nRegionCount = n;
            regions.nSteps = static_cast<int>(kStimulus.size());
            regions.nTaskRegions = 2;
            // taskSum adds the drive once per step, so a region listed twice must not be driven
            // twice.
            regions.anTaskRegion[0] = regions.anTaskRegion[1] = 0;
            std::vector<float> stimulus = kStimulus;
            QZ_fMRIProcessing q;
            CORRECTPAR settings;
            settings.nActCorrectMethod = 2;
            // A deliberately wrong group size: the call has to replace it with the number of
            // subjects, which is checked below.
            settings.nGrpSize[0] = 99;
            // Both operations are held to the same expectations, so the paired and the single
            // version must agree on the mean difference, the returned records and repeatability.
            auto run = [&] {
                return paired ? q.SubjectTask_Activity(nullptr, &regions, stimulus.data(), model.data(), &settings)
                              : q.SingleSubTask_Activity(nullptr, &regions, stimulus.data(), model.data(), &settings);
            };
            const ENERGYPAR* e = run();
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(std::memcmp(stimulus.data(), kStimulus.data(), kStimulus.size() * sizeof(float)), 0)
                << "the caller's stimulus is unchanged";
            EXPECT_EQ(settings.nGrpSize[0], subjects);
            double meanTask = 0.0;
            // The energies are averaged, not the sums: Excitation is not linear, so the energy of
            // the mean sum would be a different number.
            for (int k = 0; k < subjects; ++k) meanTask += Excitation(taskSum(k)) / subjects;
            const ACTIVEPAR* activation = q.pActivePar.get();
            EXPECT_NEAR(activation[0].fMeanDiff, meanTask - Excitation(rest), 2e-6) << subjects << " subjects";
            // The returned records carry only the test value, in dbActivation; both energy fields
            // are expected to be 0.
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(e[i].dbRest, 0.0);
                EXPECT_EQ(e[i].dbTask, 0.0);
                EXPECT_EQ(e[i].dbActivation, static_cast<double>(activation[i].fValue));
            }
            // Copies, because the second call on the same object may write its results where e and
            // activation point. The mean difference is saved for the same reason.
            const std::vector<ENERGYPAR> first(e, e + n);
            const float firstDifference = activation[0].fMeanDiff;
            const ENERGYPAR* again = run();
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(std::memcmp(first.data(), again, n * sizeof(ENERGYPAR)), 0) << "two calls on one array agree";
            EXPECT_EQ(q.pActivePar.get()[0].fMeanDiff, firstDifference);
        }
    }
}

TEST(TimeDomainSimulation, RefusalsShowAMessageAndKeepTheEnergyBuffer) {
    const int n = 6;
    ToyModel model = RandomModel(n, 2, 8);
    std::vector<float> stimulus(10, 1.0f);
    using Call = std::function<ENERGYPAR*(QZ_fMRIProcessing&)>;
    ACTIVFENERGYPAR last;
    // LAu drives the region after the first seed, so n - 1 = 5 leads to region 6, one past the
    // end. For RAu, seed 0 below leads to -1.
    last.nStimRegion1 = n - 1, last.nStimRegion2 = 0;
    ACTIVFENERGYPAR first;
    first.nStimRegion1 = 0, first.nStimRegion2 = 1;
    ACTIVFENERGYPAR outside;
    // The first seed is valid, so only the second one can cause the refusal.
    outside.nStimRegion1 = 1, outside.nStimRegion2 = n;
    // Fills only the first task region, even when count says 513 or -1, so those calls have to be
    // refused on the count itself.
    auto bapar = [&](int subjects, int count, int region, int regionsInModel) {
        BAPAR b;
        b.nSubjects = subjects;
        b.nRegionCount = regionsInModel;
        b.nSteps = 10;
        b.nTaskRegions = count;
        b.anTaskRegion[0] = region;
        return b;
    };
    BAPAR noSubjects = bapar(0, 1, 0, n), tooMany = bapar(1, 513, 0, n), badRegion = bapar(1, 1, n, n),
          bigModel = bapar(1, 1, 0, 513), negativeCount = bapar(1, -1, 0, n);
    CORRECTPAR settings;
    MLREGPAR* m = model.data();
    float* s = stimulus.data();
    const std::vector<std::pair<const char*, Call>> calls = {
        {"LAu partner A + 1 = n", [&](QZ_fMRIProcessing& q) { return q.LAuTask_stateActivity(nullptr, n, 10, s, m, &last); }},
        {"RAu partner A - 1 = -1", [&](QZ_fMRIProcessing& q) { return q.RAuTask_stateActivity(nullptr, n, 10, s, m, &first); }},
        {"BTask second seed n", [&](QZ_fMRIProcessing& q) { return q.BTask_stateActivity(nullptr, n, 10, s, m, &outside); }},
        {"Resting second seed n", [&](QZ_fMRIProcessing& q) { return q.Resting_stateActivity(nullptr, n, 10, s, m, &outside); }},
        {"Task driven region -1", [&](QZ_fMRIProcessing& q) { return q.Task_stateActivity(nullptr, n, 10, s, m, -1); }},
        {"Task no stimulus", [&](QZ_fMRIProcessing& q) { return q.Task_stateActivity(nullptr, n, 10, nullptr, m, 1); }},
        {"Task 0 regions", [&](QZ_fMRIProcessing& q) { return q.Task_stateActivity(nullptr, 0, 10, s, m, 0); }},
        {"Task 513 regions", [&](QZ_fMRIProcessing& q) { return q.Task_stateActivity(nullptr, 513, 10, s, m, 0); }},
        {"BTask no settings", [&](QZ_fMRIProcessing& q) { return q.BTask_stateActivity(nullptr, n, 10, s, m, nullptr); }},
        {"Subjects 0", [&](QZ_fMRIProcessing& q) { return q.SubjectTask_Activity(nullptr, &noSubjects, s, m, &settings); }},
        {"SingleSub 0", [&](QZ_fMRIProcessing& q) { return q.SingleSubTask_Activity(nullptr, &noSubjects, s, m, &settings); }},
        {"513 task regions", [&](QZ_fMRIProcessing& q) { return q.MultiTask_Activity(nullptr, &tooMany, s, m, &first); }},
        {"-1 task regions", [&](QZ_fMRIProcessing& q) { return q.MultiTask_Activity(nullptr, &negativeCount, s, m, &first); }},
        {"task region n", [&](QZ_fMRIProcessing& q) { return q.SubjectTask_Activity(nullptr, &badRegion, s, m, &settings); }},
        {"513-region BAPAR", [&](QZ_fMRIProcessing& q) { return q.MultiTask_Activity(nullptr, &bigModel, s, m, &first); }},
        {"Subjects no settings", [&](QZ_fMRIProcessing& q) { return q.SubjectTask_Activity(nullptr, &badRegion, s, m, nullptr); }},
        {"MultiTask no record", [&](QZ_fMRIProcessing& q) { return q.MultiTask_Activity(nullptr, nullptr, s, m, &first); }},
    };
    for (const auto& [what, call] : calls) {
        // A fresh object and sink for each row, so one row's messages and buffer cannot affect the
        // next.
        QZ_fMRIProcessing q;
        RecordingSink sink;
        q.SetMessageSink(&sink);
        // A valid run first, so that there is an energy buffer to keep. It must show no message
        // itself, since exactly one is expected after the refused call.
        ASSERT_NE(q.Task_stateActivity(nullptr, n, 10, s, m, 0), nullptr);
        // Both the pointer and a value are kept: the pointer alone would miss a buffer overwritten
        // in place, and the value alone would miss a new buffer with equal contents.
        const ENERGYPAR* kept = q.pEnergyPar.get();
        const double keptValue = kept[3].dbRest;
        // settings is shared by several rows, and the byte comparison below shows that a refused
        // call changed none of its fields, the group sizes included.
        const CORRECTPAR before = settings;
        EXPECT_EQ(call(q), nullptr) << what;
        // Fatal, because the next check reads the first message.
        ASSERT_EQ(sink.messages.size(), 1u) << what;
        EXPECT_NE(sink.messages[0].find("nothing was simulated"), std::string::npos) << sink.messages[0];
        EXPECT_EQ(q.pEnergyPar.get(), kept) << what;
        EXPECT_EQ(q.pEnergyPar.get()[3].dbRest, keptValue) << what;
        EXPECT_EQ(std::memcmp(&before, &settings, sizeof(CORRECTPAR)), 0) << what;
    }
}
