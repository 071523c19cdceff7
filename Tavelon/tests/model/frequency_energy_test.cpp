// Frequency-domain energy propagation: the fixed point of a driven chain after 230 damped iterations
// worked out by hand, the walk's stop rules, one-pass energies and closed-form single-region runs,
// and the refusals.

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "model/spectral_walk.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/windows_rand.h"

namespace {

// n regions with spectra, lists, node equations and a stimulus; links added with Link().
struct SpectralModel {
    int n;
    std::vector<complex_double> values;
    std::vector<COMPLEX> spectra;
    std::vector<DCMIOBAENCODEPAR> lists;
    std::vector<DCMREGPAR> regs;
    std::vector<complex_double> stimulus = std::vector<complex_double>(512);

    explicit SpectralModel(int regions)
        : n(regions), values(static_cast<size_t>(regions) * 512), spectra(regions), lists(regions), regs(regions) {
        for (int i = 0; i < n; ++i) spectra[i].pstSpectrum = values.data() + static_cast<size_t>(i) * 512;
    }
    // `to` takes `from` as a list-0 (synchronous, +a) or list-1 (asynchronous, -a) input, and `from`
    // lists `to` as an output.
    void Link(int from, int to, float a, int list = 0) {
        DCMIOBAENCODEPAR& target = lists[to];
        regs[to].fCoef[list][target.nCount[list]] = a;
        target.nIndex[list][target.nCount[list]++] = from;
        DCMIOBAENCODEPAR& source = lists[from];
        source.nIndex[2 + list][source.nCount[2 + list]++] = to;
    }
    std::complex<double> Y(int region, int bin) const {
        const complex_double& c = spectra[region].pstSpectrum[bin];
        return {c.dbRe, c.dbIm};
    }
    void Fill(WindowsRandom& random) {
        auto draw = [&] { return random.Next() / 327.68 - 50.0; };
        for (complex_double& v : values) v = {draw(), draw()};
        for (DCMREGPAR& reg : regs) {
            reg.fConstant = static_cast<float>(draw());
            for (int k = 0; k < 256; ++k) {
                reg.dbInputRe[k] = draw();
                reg.dbInputIm[k] = draw();
            }
        }
        for (complex_double& s : stimulus) s = {draw(), draw()};
    }
};

TEST(FrequencyModel, DrivenChainSettlesAtTheFixedPointOfTheDampedUpdate) {
    // Chain 0 -> 1 -> 2 -> 3 (one synchronous and one asynchronous link); regions 4 and 5 off it.
    SpectralModel model(6);
    WindowsRandom random(7);
    model.Fill(random);
    model.Link(0, 1, 0.5f);
    model.Link(1, 2, 0.75f, 1);
    model.Link(2, 3, -0.25f);
    for (int i = 4; i < 6; ++i) {
        model.regs[i] = DCMREGPAR();  // no input spectrum, no constant: only the damping acts
    }
    const std::vector<DCMREGPAR> original = model.regs;
    QZ_fMRIProcessing q;
    ENERGYPAR* energies = q.VirtualTaskActivation(model.lists.data(), model.spectra.data(), 6, 0, model.regs.data(),
                                                  model.stimulus.data(), 0);
    ASSERT_NE(energies, nullptr);
    // After 230 iterations Y_g = (Y_g + a_g Y'_pred + R_g / 100 [+ s] [+ b0]) / 6 holds at its fixed
    // point, Y'_pred = 6 Y_pred being the predecessor's value before its damping:
    //   5 Y_0 = R_0 / 100 + s (+ b0),   5 Y_g - 6 a_g Y_pred = R_g / 100 (+ b0)   (a_g negative for list 1).
    const double a[4] = {0.0, 0.5, -0.75, -0.25};
    for (int k = 0; k < 256; ++k) {
        std::complex<double> expected[4];
        for (int g = 0; g < 4; ++g) {
            std::complex<double> right(original[g].dbInputRe[k] / 100.0, original[g].dbInputIm[k] / 100.0);
            if (k == 0) right += static_cast<double>(original[g].fConstant);
            if (g == 0) right += std::complex<double>(model.stimulus[k].dbRe, model.stimulus[k].dbIm);
            else right += 6.0 * a[g] * expected[g - 1];
            expected[g] = right / 5.0;
        }
        for (int g = 0; g < 4; ++g) {
            EXPECT_NEAR(model.Y(g, k).real(), expected[g].real(), 1e-9 * std::abs(expected[g]) + 1e-12) << g << " " << k;
            EXPECT_NEAR(model.Y(g, k).imag(), expected[g].imag(), 1e-9 * std::abs(expected[g]) + 1e-12) << g << " " << k;
        }
        for (int g = 4; g < 6; ++g) EXPECT_LT(std::abs(model.Y(g, k)), 1e-170) << g << " " << k;  // 6^-230 of it
    }
    // Bins 256 .. 511 are only divided by 100 once.
    EXPECT_NE(model.Y(0, 300), std::complex<double>(0.0, 0.0));
    for (int g = 0; g < 6; ++g) EXPECT_EQ(energies[g].dbActivation, 0.0);
    EXPECT_GT(energies[0].dbRest, energies[4].dbRest);
}

TEST(FrequencyModel, WalkStopRules) {
    struct Link { int from, to; };
    struct WalkCase {
        const char* what;
        int n, r;
        std::vector<Link> links;           // `to` takes `from` as an input, `from` lists `to` as an output
        std::vector<int> extraInputs;      // regions given an input from an unlinked region (index n - 1)
        tavelon::WalkStopRule rule;
        std::vector<int> order;
        std::vector<Link> outputsOnly;     // `from` lists `to` as an output, `to` takes no input
    };
    using tavelon::WalkStopRule;
    const std::vector<WalkCase> cases = {
        {"chain in order", 4, 0, {{0, 1}, {1, 2}, {2, 3}}, {}, WalkStopRule::CountUnchanged, {1, 2, 3}, {}},
        {"driven region listed back takes a plain update", 3, 0, {{0, 1}, {1, 0}}, {}, WalkStopRule::CountUnchanged, {1, 0}, {}},
        {"driven region never updated twice", 3, 0, {{0, 1}, {1, 0}}, {}, WalkStopRule::TargetOrNoNewRegion, {1}, {}},
        {"unreachable inputs: stops when nothing new", 4, 0, {{0, 1}}, {2}, WalkStopRule::TargetOrNoNewRegion, {1}, {}},
        {"fan-out in list order", 4, 0, {{0, 2}, {0, 1}, {2, 3}}, {}, WalkStopRule::CountUnchanged, {2, 1, 3}, {}},
        // Only region 0 has an input, so the target is 1 and the first step, flagging region 1, meets it:
        // the walk stops although region 2 is reachable (the model's stop rule, kept).
        {"first step meeting the target stops", 4, 0, {}, {0}, WalkStopRule::CountUnchanged, {1}, {{0, 1}, {1, 2}}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        SpectralModel model(c.n);
        for (const Link& l : c.links) model.Link(l.from, l.to, 1.0f);
        for (const Link& l : c.outputsOnly) model.lists[l.from].nIndex[2][model.lists[l.from].nCount[2]++] = l.to;
        for (int g : c.extraInputs) {
            model.lists[g].nIndex[0][model.lists[g].nCount[0]++] = c.n - 1;
        }
        // The one-pass rule leaves the driven region out of the target, the others count it when it has no input.
        const bool onePass = c.rule == WalkStopRule::TargetOrNoNewRegion;
        const int target = tavelon::WalkTargetCount(model.lists.data(), c.n, c.r, !onePass);
        EXPECT_EQ(tavelon::WalkOrder(model.lists.data(), c.n, c.r, c.rule, target), c.order);
    }
}

TEST(FrequencyModel, OnePassEnergyAndUpdates) {
    // Region 0 driven (no inputs, output 1); region 1 = Y_1 + 2 Y'_0 + R_1; region 2 alone.
    SpectralModel model(3);
    model.Link(0, 1, 2.0f);
    for (complex_double& v : model.values) v = {3e4, 4e4};
    model.regs[0].fConstant = 1e4f;
    model.regs[0].dbInputRe[5] = 123.0;  // R of the driven region is not added
    model.regs[1].dbInputRe[0] = 5e3;
    model.regs[1].fConstant = 2e3f;
    QZ_fMRIProcessing q;
    double* energy = q.ObtainFreqEnergy(model.lists.data(), model.spectra.data(), 3, 0, model.regs.data(),
                                        model.stimulus.data(), 0);
    ASSERT_NE(energy, nullptr);
    // A zero stimulus changes the driven region only by b0 in the real part of bin 0.
    EXPECT_EQ(model.Y(0, 0), std::complex<double>(4e4, 4e4));
    EXPECT_EQ(model.Y(0, 5), std::complex<double>(3e4, 4e4));
    EXPECT_EQ(model.Y(1, 0), std::complex<double>(3e4 + 2 * 4e4 + 5e3 + 2e3, 4e4 + 2 * 4e4));
    EXPECT_EQ(model.Y(1, 1), std::complex<double>(9e4, 12e4));
    EXPECT_EQ(model.Y(1, 300), std::complex<double>(3e4, 4e4));  // bins above 255 untouched
    // Energy: sum over bins 0 .. 255 of (Im / 1e4)^2 + (Re / 1e4)^2.
    EXPECT_DOUBLE_EQ(energy[0], 255 * 25.0 + 32.0);
    // Each bin's term is rounded to float before it is added: 280.89 is not a float.
    EXPECT_DOUBLE_EQ(energy[1], 255 * (81.0 + 144.0) + static_cast<double>(static_cast<float>(11.7 * 11.7 + 144.0)));
    EXPECT_NE(energy[1], 255 * (81.0 + 144.0) + 280.89);
    EXPECT_DOUBLE_EQ(energy[2], 256 * 25.0);
}

TEST(FrequencyModel, SingleRegionRunsInClosedForm) {
    // One isolated driven region with spectrum 100 and stimulus s (real, every bin); R = b0 = 0.
    auto model = [](int n, double s) {
        SpectralModel m(n);
        for (complex_double& v : m.values) v = {100.0, 0.0};
        for (complex_double& v : m.stimulus) v = {s, 0.0};
        return m;
    };
    QZ_fMRIProcessing q;
    {
        // Damped by 3.5 (driven) and 6 (undriven), one step: bins become (1 + 2.5) / 3.5 = 1 and 1 / 6.
        SpectralModel m = model(2, 2.5);
        float* series = nullptr;
        ENERGYPAR* e = q.ErrTestVirtualActiv(m.lists.data(), m.spectra.data(), 2, 1, m.regs.data(), m.stimulus.data(), 0,
                                             0, &series);
        ASSERT_NE(e, nullptr);
        EXPECT_NEAR(e[0].dbRest, std::log10(1.0 + 16.0), 1e-12);
        EXPECT_NEAR(e[0].dbTask, std::log10(1.0 + 16.0 / 6.0), 1e-12);
        EXPECT_NEAR(e[1].dbRest, std::log10(1.0 + 16.0 / 3.5), 1e-12);
        ASSERT_EQ(series, q.pErrTestVal.get());
        EXPECT_FLOAT_EQ(series[0], static_cast<float>(std::log10(1.0 + 16.0 / 6.0)));  // the undriven value
    }
    {
        // Two steps: driven bins 1 then (1 + 2.5) / 3.5 = 1, sum 2 -> log10(1 + 32 / 2); undriven 1/6, 1/36.
        SpectralModel m = model(1, 2.5);
        float* series = nullptr;
        ENERGYPAR* e = q.ErrTestVirtualActiv(m.lists.data(), m.spectra.data(), 1, 2, m.regs.data(), m.stimulus.data(), 0,
                                             0, &series);
        ASSERT_NE(e, nullptr);
        EXPECT_NEAR(e[0].dbRest, std::log10(1.0 + 16.0), 1e-12);
        const double rest1 = 16.0 / 6.0, rest2 = 16.0 * (1.0 / 6.0 + 1.0 / 36.0) / 2.0;
        EXPECT_NEAR(e[0].dbTask, std::log10(1.0 + rest2), 1e-12);
        EXPECT_FLOAT_EQ(series[0], static_cast<float>(std::log10(1.0 + rest1)));
        EXPECT_FLOAT_EQ(series[1], static_cast<float>(std::log10(1.0 + rest2)));
    }
    {
        // 84 regions damped by 100: the driven one settles at s / 99 = 10 per bin, the others vanish.
        SpectralModel m = model(84, 990.0);
        ENERGYPAR* e = q.NewActivFreqEnergy(m.lists.data(), m.spectra.data(), 84, 0, m.regs.data(), m.stimulus.data(), 0);
        ASSERT_NE(e, nullptr);
        EXPECT_NEAR(e[0].dbRest, std::log10(1.0 + 256 * 100.0 / 1e6), 1e-12);
        EXPECT_EQ(e[0].dbTask, 0.0);
        EXPECT_EQ(e[1].dbRest, 0.0);
    }
    {
        // Damped by 6 with s = 5: Y_1 = (1 + 5) / 6 = 1 and every later step stays 1, so the mean of
        // log10(1 + 256) over 230 iterations; the undriven bins are 6^-t.
        SpectralModel m = model(1, 5.0);
        ENERGYPAR* e = q.VirtualTaskActivation(m.lists.data(), m.spectra.data(), 1, 0, m.regs.data(), m.stimulus.data(), 0);
        ASSERT_NE(e, nullptr);
        EXPECT_NEAR(e[0].dbRest, std::log10(257.0), 1e-12);
        double rest = 0.0;
        for (int t = 1; t <= 230; ++t) rest += std::log10(1.0 + 256.0 * std::pow(6.0, -t)) / 230.0;
        EXPECT_NEAR(e[0].dbTask, rest, 1e-12);
    }
}

TEST(FrequencyModel, ARegionListingItselfReadsItsOldSpectrumInTheDampedRuns) {
    // Region 0 takes region 1 (0.5) and then itself (0.25); region 1 is driven. Spectra 100 (1 after
    // the scaling by 100), R = b0 = 0, stimulus 2.5. One step: region 1 becomes 1 + 2.5 = 3.5, then
    // region 0 becomes 1 + 0.5 * 3.5 + 0.25 * 1 = 3 with its own old value, all damped by 3.5; the
    // undriven run gives 1 + 0.5 + 0.25 = 1.75, damped by 6. Summing into the new value instead would
    // give 3.4375 and 1.875.
    SpectralModel m(2);
    for (complex_double& v : m.values) v = {100.0, 0.0};
    for (complex_double& v : m.stimulus) v = {2.5, 0.0};
    m.Link(1, 0, 0.5f);
    m.Link(0, 0, 0.25f);
    QZ_fMRIProcessing q;
    ENERGYPAR* e = q.ErrTestVirtualActiv(m.lists.data(), m.spectra.data(), 2, 1, m.regs.data(), m.stimulus.data(), 1, 0,
                                         nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e[0].dbRest, std::log10(1.0 + 16.0 * 3.0 / 3.5), 1e-12);
    EXPECT_NEAR(e[0].dbTask, std::log10(1.0 + 16.0 * 1.75 / 6.0), 1e-12);
    EXPECT_NEAR(e[1].dbRest, std::log10(1.0 + 16.0), 1e-12);
    for (int k = 0; k < 256; ++k) EXPECT_NEAR(m.Y(0, k).real(), 3.0 / 3.5, 1e-12) << k;
}

TEST(FrequencyModel, EnergyRefusals) {
    struct Refusal { const char* what; int n, r, index; bool exact84; };
    for (const Refusal& c : std::vector<Refusal>{{"513 regions", 513, 0, 1, false},
                                                 {"driven region outside", 4, 4, 1, false},
                                                 {"output index outside", 4, 0, 4, false},
                                                 {"83 regions for the Brodmann energy", 83, 0, 1, true}}) {
        SCOPED_TRACE(c.what);
        SpectralModel m(c.n);
        m.lists[0].nCount[2] = 1;
        m.lists[0].nIndex[2][0] = c.index;
        RecordingSink sink;
        QZ_fMRIProcessing q;
        q.SetMessageSink(&sink);
        if (c.exact84) {
            EXPECT_EQ(q.NewActivFreqEnergy(m.lists.data(), m.spectra.data(), c.n, 0, m.regs.data(), m.stimulus.data(), c.r), nullptr);
        } else {
            EXPECT_EQ(q.ObtainFreqEnergy(m.lists.data(), m.spectra.data(), c.n, 0, m.regs.data(), m.stimulus.data(), c.r), nullptr);
            EXPECT_EQ(q.VirtualTaskActivation(m.lists.data(), m.spectra.data(), c.n, 0, m.regs.data(), m.stimulus.data(), c.r), nullptr);
            float* series = nullptr;
            EXPECT_EQ(q.ErrTestVirtualActiv(m.lists.data(), m.spectra.data(), c.n, 3, m.regs.data(), m.stimulus.data(), c.r, 0, &series), nullptr);
        }
        EXPECT_FALSE(sink.messages.empty());
        EXPECT_EQ(m.Y(0, 0), std::complex<double>(0.0, 0.0));
    }
}

}  // namespace

namespace {

TEST(FrequencyModel, TimeDomainWalkUsesCoefficientMagnitudesTwice) {
    // 0 -> 1 (list 0, a = -2) -> 2 (list 1, c = -0.5); region 3 off the walk.
    SpectralModel model(4);
    model.Link(0, 1, -2.0f);
    model.Link(1, 2, -0.5f, 1);
    model.lists[3].nIndex[0][model.lists[3].nCount[0]++] = 0;
    model.regs[3].fCoef[0][0] = 1.0f;
    double values[4] = {1.0, 1.0, 1.0, 1.0};
    QZ_fMRIProcessing q;
    ASSERT_EQ(q.PropagateNodeValues(model.lists.data(), 4, 0, model.regs.data(), 0, values), 1);
    // Pass 1: v0 = 1 (no inputs); v1 = 1 + 2 * 1 = 3; v2 = 1 - 0.5 * 3 = -0.5.
    // Pass 2: v0 = 1; v1 = 3 + 2 = 5; v2 = -0.5 - 2.5 = -3.
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 5.0);
    EXPECT_EQ(values[2], -3.0);
    EXPECT_EQ(values[3], 1.0);
    RecordingSink sink;
    q.SetMessageSink(&sink);
    EXPECT_EQ(q.PropagateNodeValues(model.lists.data(), 4, 0, model.regs.data(), 4, values), 0);
    EXPECT_EQ(sink.messages.size(), 1u);
}

}  // namespace
