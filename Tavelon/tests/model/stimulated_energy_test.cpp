// The two-region energy variants on 84 isolated regions, where each driven region's spectrum follows
// Y_t = (Y_(t-1) + w s) / 6 from 0, worked out in closed form: which regions are driven, with which
// weights, which measure; and the refusals.

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "velmoran_common/message_sink.h"

namespace {

// Each energy variant is run on a model whose regions have no connections, so a region's result
// depends on nothing but its own stimulus weight and can be computed by hand. A table names the
// variant, its driven regions and weights, and which of the two measures applies; all 84 regions
// are then checked, which also shows that no other region was driven. The refusals share one
// model, to show that its stimulus stays as it was.
constexpr int kRegions = 84;

// The spectra are one block of 84 * 512 values, and spectra[i] points to its part at i * 512. A
// copy of this struct would still point into the original's block, so the runs take it by
// reference.
struct IsolatedModel {
    std::vector<complex_double> values = std::vector<complex_double>(kRegions * 512);
    std::vector<COMPLEX> spectra = std::vector<COMPLEX>(kRegions);
    std::vector<DCMIOBAENCODEPAR> lists = std::vector<DCMIOBAENCODEPAR>(kRegions);
    std::vector<DCMREGPAR> regs = std::vector<DCMREGPAR>(kRegions);
    std::vector<complex_double> stimulus = std::vector<complex_double>(512, complex_double{5.0, 0.0});
    IsolatedModel() {
        for (int i = 0; i < kRegions; ++i) spectra[i].pstSpectrum = values.data() + i * 512;
    }
};

// Y_t = w (1 - 6^-t) per bin (stimulus 5, fixed point w s / 5); the two measures over 256 bins.
double MeanAmplitude(double w, int iterations) {
    // The mean of the logs, one per iteration. With w = 1 the first step gives 1 - 1/6 = 0.8333
    // per bin, 213.3 over 256 bins, and log10(214.3) = 2.331.
    double e = 0.0;
    for (int t = 1; t <= iterations; ++t) e += std::log10(1.0 + 256.0 * w * (1.0 - std::pow(6.0, -t))) / iterations;
    return e;
}
// Here the steps are averaged first and the log is taken once. With w = 2 and 4 iterations the sum
// is 7.6003, so the result is log10(1 + 16 * 7.6003 / 4) = 1.497.
double RunningSum(double w, int iterations) {
    double sum = 0.0;
    for (int t = 1; t <= iterations; ++t) sum += w * (1.0 - std::pow(6.0, -t));
    return std::log10(1.0 + 16.0 * sum / iterations);
}

ACTIVFENERGYPAR Settings(int full, int reduced, int region1, int region2, int iterations = 10) {
    ACTIVFENERGYPAR s;
    s.nFullStim = full;
    s.nReducedStim = reduced;
    s.nRegionCount = kRegions;
    s.nIterations = iterations;
    s.nStimRegion1 = region1;
    s.nStimRegion2 = region2;
    return s;
}

TEST(FrequencyModel, StimulatedVariantsDriveTheirRegionsWithTheirWeights) {
    using Run = std::function<ENERGYPAR*(QZ_fMRIProcessing&, IsolatedModel&)>;
    struct WeightCase {
        const char* what;
        Run run;
        std::map<int, double> weights;  // driven region -> its effective weight
        bool runningSum;
        int iterations;
    };
    auto settingsRun = [](auto method, ACTIVFENERGYPAR s) -> Run {
        // The settings are captured by value and the lambda is mutable because the method takes a
        // non-const pointer to them; each table row thus has its own copy.
        return [method, s](QZ_fMRIProcessing& q, IsolatedModel& m) mutable {
            return (q.*method)(m.lists.data(), m.spectra.data(), m.regs.data(), m.stimulus.data(), &s);
        };
    };
    auto auditoryRun = [](auto method, int r) -> Run {
        return [method, r](QZ_fMRIProcessing& q, IsolatedModel& m) {
            return (q.*method)(m.lists.data(), m.spectra.data(), kRegions, 0, m.regs.data(), m.stimulus.data(), r);
        };
    };
    // The auditory variants drive region r with 0.9 and a neighbour with 0.1: r + 1 on the left, r
    // - 1 on the right. Naming region 5 twice adds its two weights of 1 to 2. The deaf variants
    // split 0.6 to 0.4, with the larger share on region 2 for the left and region 1 for the right;
    // the reduced weights are these times 0.3277. They also run 230 iterations whatever the
    // settings ask for, here 1 or 10.
    const std::vector<WeightCase> cases = {
        {"left auditory", auditoryRun(&QZ_fMRIProcessing::LAudActivFEnergy, 10), {{10, 0.9}, {11, 0.1}}, false, 230},
        {"right auditory", auditoryRun(&QZ_fMRIProcessing::RAudActivFEnergy, 10), {{10, 0.9}, {9, 0.1}}, false, 230},
        {"bilateral reduced", settingsRun(&QZ_fMRIProcessing::BActivFEnergy, Settings(0, 1, 3, 7)), {{3, 0.3435}, {7, 0.3435}}, true, 10},
        {"bilateral full (nFullStim 1 wins)", settingsRun(&QZ_fMRIProcessing::BActivFEnergy, Settings(1, 1, 3, 7)), {{3, 1.0}, {7, 1.0}}, true, 10},
        {"bilateral, one region twice", settingsRun(&QZ_fMRIProcessing::BActivFEnergy, Settings(2, 2, 5, 5, 4)), {{5, 2.0}}, true, 4},
        {"left deaf reduced", settingsRun(&QZ_fMRIProcessing::LDeafActivFEnergy, Settings(0, 1, 3, 7, 1)), {{7, 0.19662}, {3, 0.13108}}, false, 230},
        {"left deaf full", settingsRun(&QZ_fMRIProcessing::LDeafActivFEnergy, Settings(0, 0, 3, 7)), {{7, 0.6}, {3, 0.4}}, false, 230},
        {"right deaf full", settingsRun(&QZ_fMRIProcessing::RDeafActivFEnergy, Settings(0, 0, 3, 7)), {{3, 0.6}, {7, 0.4}}, false, 230},
    };
    for (const WeightCase& c : cases) {
        SCOPED_TRACE(c.what);
        IsolatedModel m;
        QZ_fMRIProcessing q;
        ENERGYPAR* e = c.run(q, m);
        ASSERT_NE(e, nullptr);
        for (int i = 0; i < kRegions; ++i) {
            const auto it = c.weights.find(i);
            const double w = it == c.weights.end() ? 0.0 : it->second;
            const double expected = w == 0.0 ? 0.0 : c.runningSum ? RunningSum(w, c.iterations) : MeanAmplitude(w, c.iterations);
            // The driven run's measure is found in dbRest, the undriven run's in dbTask.
            EXPECT_NEAR(e[i].dbRest, expected, 1e-12) << i;
            EXPECT_EQ(e[i].dbTask, 0.0) << i;  // the undriven run has no input spectrum to spread
            EXPECT_EQ(e[i].dbActivation, 0.0) << i;
        }
    }
}

TEST(FrequencyModel, StimulatedVariantsRefuseOtherModelsAndPartnersOutside) {
    RecordingSink sink;
    IsolatedModel m;
    QZ_fMRIProcessing q;
    q.SetMessageSink(&sink);
    // Region 83 would need partner 84 and region 0 partner -1, both outside 0..83. The third call
    // has a valid partner, so its count of 83 is what must be refused.
    EXPECT_EQ(q.LAudActivFEnergy(m.lists.data(), m.spectra.data(), 84, 0, m.regs.data(), m.stimulus.data(), 83), nullptr);
    EXPECT_EQ(q.RAudActivFEnergy(m.lists.data(), m.spectra.data(), 84, 0, m.regs.data(), m.stimulus.data(), 0), nullptr);
    EXPECT_EQ(q.LAudActivFEnergy(m.lists.data(), m.spectra.data(), 83, 0, m.regs.data(), m.stimulus.data(), 3), nullptr);
    ACTIVFENERGYPAR s = Settings(1, 0, 3, 84);
    EXPECT_EQ(q.LDeafActivFEnergy(m.lists.data(), m.spectra.data(), m.regs.data(), m.stimulus.data(), &s), nullptr);
    s = Settings(1, 0, 3, 7, 0);
    EXPECT_EQ(q.BActivFEnergy(m.lists.data(), m.spectra.data(), m.regs.data(), m.stimulus.data(), &s), nullptr);
    EXPECT_EQ(q.RDeafActivFEnergy(m.lists.data(), m.spectra.data(), m.regs.data(), m.stimulus.data(), nullptr), nullptr);
    EXPECT_EQ(sink.messages.size(), 6u);
    // Nothing was scaled.
    EXPECT_EQ(m.stimulus[0].dbRe, 5.0);
}

}  // namespace
