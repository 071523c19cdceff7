// The time-domain regression: its data preparation (worked values and the literal steps bit for
// bit, also when a preparation is skipped or a pruned regression carries what it knows from pass to
// pass), the solve against Cramer's rule itself, the published edge cases, and refused inputs.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "model/cramer_solve.h"
#include "model/region_mean_series.h"
#include "model/series_preparation.h"
#include "model_fixture.h"
#include "velmoran_common/message_sink.h"

using namespace model_test;

namespace {

uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

bool SameBits(const std::vector<float>& a, const float* b) { return std::memcmp(a.data(), b, a.size() * sizeof(float)) == 0; }

// Lists of one region: list-0 and list-1 inputs.
void SetInputs(DCMIOBAENCODEPAR& record, std::vector<int> synchronous, std::vector<int> asynchronous) {
    record.nCount[0] = static_cast<int>(synchronous.size());
    record.nCount[1] = static_cast<int>(asynchronous.size());
    for (size_t k = 0; k < synchronous.size(); ++k) record.nIndex[0][k] = synchronous[k];
    for (size_t k = 0; k < asynchronous.size(); ++k) record.nIndex[1][k] = asynchronous[k];
}

// Four regions of 5 voxels: regions 1, 2, 3 independent noise, region 0 one volume later
// 0.6 m1 - 0.5 m2 + 0.3 m3 + a little noise; every voxel value = level + scale * region value.
RegionImage PlantedSeries(int nt, float level, float scale) {
    WindowsRandom random(11);
    std::vector<std::vector<double>> m(4, std::vector<double>(nt));
    for (int t = 0; t < nt; ++t)
        for (int r = 1; r < 4; ++r) m[r][t] = Normal(random);
    m[0][0] = 0.0;
    for (int t = 1; t < nt; ++t) m[0][t] = 0.6 * m[1][t - 1] - 0.5 * m[2][t - 1] + 0.3 * m[3][t - 1] + 0.05 * Normal(random);
    return MakeRegionImage(4, 5, nt, [&](int r, int v, int t) {
        return static_cast<float>(level + scale * (m[r][t] + 0.01 * (v - 2)));
    });
}

}  // namespace

TEST(RegressionPreparation, WorkedValues) {
    struct Case {
        const char* what;
        std::vector<float> values;
        std::vector<float> prepared;
    };
    const Case cases[] = {
        // minimum -3 (shift 3), maximum 1237, divided by 1237.00000001
        {"-3.7 .. 1234.5", {-3.7f, 0.0f, 617.25f, 1234.5f},
         {-0.0005658852169290185f, 0.002425222424790263f, 0.5014147162437439f, 1.0004042387008667f}},
        // every shifted value below 1: maximum 0, divided by 1e-8
        {"below 1", {0.1f, 0.45f, 0.1f, 0.45f}, {1e7f, 4.5e7f, 1e7f, 4.5e7f}},
        // a positive minimum 5 is added, maximum 13
        {"positive minimum", {5.0f, 6.5f, 8.0f, 5.0f}, {0.7692307829856873f, 0.8846153616905212f, 1.0f, 0.7692307829856873f}},
    };
    for (const Case& c : cases) {
        // One region of two voxels over two volumes: the values are the image in storage order.
        RegionImage s = MakeRegionImage(1, 2, 2, [&](int, int v, int t) { return c.values[v + 2 * t]; }, c.values[0]);
        // The unlabelled row repeats values[0] and [1] so that the extremes are those of `values`.
        s.Data()[2] = c.values[0], s.Data()[3] = c.values[1], s.Data()[6] = c.values[2], s.Data()[7] = c.values[3];
        DCMIOBAENCODEPAR lists;
        QZ_fMRIProcessing q;
        ASSERT_NE(q.ObtainMLREGParNew(1, s.tables.data(), s.image.get(), &lists), nullptr) << c.what;
        const float* data = s.Data();
        const int at[4] = {0, 1, 4, 5};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(Bits(data[at[k]]), Bits(c.prepared[k])) << c.what << " value " << k;
    }
}

TEST(RegressionPreparation, RepeatedCallsEqualTheLiteralStepsBitForBit) {
    struct Case {
        const char* what;
        float level, scale;
    };
    // A typical range (later preparations change nothing and are skipped), a narrow range whose
    // repeats keep changing the values (5.5 .. 5.9 -> 1.05 .. 1.09 -> ...), and one at zero with
    // negative zeros (the shift by 0 turns them into positive zeros).
    const Case cases[] = {{"typical", 400.0f, 120.0f}, {"narrow", 5.7f, 0.05f}, {"at zero", 0.0f, 0.0f}};
    for (const Case& c : cases) {
        RegionImage s = PlantedSeries(40, c.level, c.scale);
        if (c.scale == 0.0f)
            for (int64_t i = 0; i < s.image->nvox; ++i) s.Data()[i] = (i % 3 == 0) ? -0.0f : 0.25f * (i % 5);
        std::vector<float> literal = s.Values();
        std::vector<DCMIOBAENCODEPAR> lists(4);
        SetInputs(lists[0], {1, 2}, {3});
        QZ_fMRIProcessing q;
        for (int call = 1; call <= 3; ++call) {
            LiteralPreparation(literal);
            ASSERT_NE(q.ObtainMLREGParNew(4, s.tables.data(), s.image.get(), lists.data()), nullptr);
            EXPECT_TRUE(SameBits(literal, s.Data())) << c.what << ", call " << call;
        }
    }
}

TEST(RegressionPreparation, FastPassEqualsTheExtendedDivisionBitForBit) {
    // Runs whose extremes give maxima of 0 (divided by 1e-8), 1, 13, 1237 and 65535, each with
    // random values between its extremes and the values a division can make special: zeros of
    // both signs, the smallest subnormals, a NaN and infinities (placed after the summary, so the
    // divisor stays that of the extremes).
    WindowsRandom random(9);
    const float lows[] = {0.1f, -0.4f, 5.0f, -3.7f, -12.25f};
    const float highs[] = {0.45f, 1.3f, 8.0f, 1234.5f, 65523.0f};
    for (int c = 0; c < 5; ++c) {
        std::vector<float> values(100000);
        for (float& v : values) v = lows[c] + (highs[c] - lows[c]) * static_cast<float>(random.Next() * 32768 + random.Next()) / 1073741824.0f;
        values[0] = lows[c], values[1] = highs[c];
        tavelon::ValueSummary before;
        for (float v : values) before.Add(v);
        const float specials[] = {0.0f, -0.0f, 1e-45f, -1e-45f, -1e-38f, NAN, INFINITY, -INFINITY};
        for (int k = 0; k < 8; ++k) values[100 + 37 * k] = specials[k];
        const tavelon::SeriesPreparation preparation(tavelon::PreparationRule::ShiftAndScale, before);
        std::vector<float> fast = values;
        preparation.PrepareInPlace(fast.data(), static_cast<int64_t>(fast.size()));
        for (size_t i = 0; i < values.size(); ++i)
            if (Bits(fast[i]) != Bits(preparation.Apply(values[i]))) {
                ADD_FAILURE() << "run " << c << ": value " << values[i] << " gave " << fast[i];
                break;
            }
        // Without the specials the prepared extremes follow from the extremes before.
        std::vector<float> plain(values.begin() + 1000, values.end());
        plain.push_back(lows[c]), plain.push_back(highs[c]);
        tavelon::ValueSummary plainBefore;
        for (float v : plain) plainBefore.Add(v);
        preparation.PrepareInPlace(plain.data(), static_cast<int64_t>(plain.size()));
        tavelon::ValueSummary derived;
        ASSERT_TRUE(preparation.SummaryAfter(plainBefore, derived));
        const tavelon::ValueSummary scanned = tavelon::SummariseValues(plain.data(), static_cast<int64_t>(plain.size()));
        EXPECT_EQ(Bits(derived.smallest), Bits(scanned.smallest)) << "run " << c;
        EXPECT_EQ(Bits(derived.largest), Bits(scanned.largest)) << "run " << c;
        EXPECT_FALSE(scanned.anyNaN || scanned.anyNegativeZero);
    }
}

TEST(PrunedRegression, PassesAfterTheFirstPrepareAsTheLiteralStepsDo) {
    // Region 0 lists 1 and 2 as synchronous inputs; 2 gets a negative coefficient and is dropped,
    // so the second pass regresses on 1 alone and finds nothing negative: two preparations.
    for (const float level : {400.0f, 5.7f}) {
        const float scale = level > 100.0f ? 120.0f : 0.05f;
        RegionImage s = PlantedSeries(60, level, scale);
        std::vector<float> literal = s.Values();
        LiteralPreparation(literal);
        LiteralPreparation(literal);
        std::vector<DCMIOBAENCODEPAR> lists(4);
        SetInputs(lists[0], {1, 2}, {});
        QZ_fMRIProcessing q;
        const MLREGPAR* model = q.MLREGParMethodOne(4, s.tables.data(), s.image.get(), lists.data());
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model[0].nCount[0], 1) << "level " << level;
        EXPECT_EQ(model[0].nIndex[0][0], 1);
        EXPECT_GT(model[0].fCoef[0][0], 0.5f);
        EXPECT_TRUE(SameBits(literal, s.Data())) << "level " << level;
        EXPECT_EQ(lists[0].nCount[0], 2) << "the caller's lists are only read";
    }
}

TEST(PrunedRegression, OneThreadGivesTheSameModelAsAllCores) {
    std::vector<std::vector<uint8_t>> models, images;
    for (const char* threads : {"1", ""}) {
        if (*threads) ::setenv("VELMORAN_THREADS", threads, 1);
        RegionImage s = PlantedSeries(80, 900.0f, 200.0f);
        std::vector<DCMIOBAENCODEPAR> lists(4);
        SetInputs(lists[0], {1, 2}, {3});
        SetInputs(lists[1], {0, 3}, {2});
        SetInputs(lists[3], {1}, {0, 2});
        QZ_fMRIProcessing q;
        const MLREGPAR* model = q.MLREGParMethodOne(4, s.tables.data(), s.image.get(), lists.data());
        ::unsetenv("VELMORAN_THREADS");
        ASSERT_NE(model, nullptr);
        const auto* bytes = reinterpret_cast<const uint8_t*>(model);
        models.emplace_back(bytes, bytes + 4 * sizeof(MLREGPAR));
        const auto* voxels = static_cast<const uint8_t*>(s.image->data);
        images.emplace_back(voxels, voxels + s.image->nvox * sizeof(float));
    }
    EXPECT_TRUE(models[0] == models[1]);
    EXPECT_TRUE(images[0] == images[1]);
}

TEST(TimeDomainRegression, PlantedCoefficientsAndTheListsCopied) {
    RegionImage s = PlantedSeries(200, 400.0f, 120.0f);
    std::vector<DCMIOBAENCODEPAR> lists(4);
    SetInputs(lists[0], {1, 2, 3}, {});
    SetInputs(lists[2], {}, {});
    lists[2].nCount[2] = 1, lists[2].nIndex[2][0] = 0;  // outputs are copied as they are
    QZ_fMRIProcessing q;
    const MLREGPAR* model = q.ObtainMLREGParNew(4, s.tables.data(), s.image.get(), lists.data());
    ASSERT_NE(model, nullptr);
    EXPECT_NEAR(model[0].fCoef[0][0], 0.6, 0.02);
    EXPECT_NEAR(model[0].fCoef[0][1], -0.5, 0.02);
    EXPECT_NEAR(model[0].fCoef[0][2], 0.3, 0.02);
    EXPECT_EQ(model[2].nCount[2], 1);
    EXPECT_EQ(model[2].nIndex[2][0], 0);
    EXPECT_EQ(model[0].nCount[0], 3);
    // The same inputs as asynchronous ones enter negated: their coefficients change sign.
    RegionImage t = PlantedSeries(200, 400.0f, 120.0f);
    SetInputs(lists[0], {1}, {2, 3});
    const MLREGPAR* negated = q.ObtainMLREGParNew(4, t.tables.data(), t.image.get(), lists.data());
    ASSERT_NE(negated, nullptr);
    EXPECT_NEAR(negated[0].fCoef[0][0], 0.6, 0.02);
    EXPECT_NEAR(negated[0].fCoef[1][0], 0.5, 0.02);
    EXPECT_NEAR(negated[0].fCoef[1][1], -0.3, 0.02);
}

// A float32 series whose header scales its numbers is fitted on its values (stored x scl_slope +
// scl_inter): the model of the series stored as (value - intercept) / slope is that of the values,
// the constant too, which a fit of the stored numbers would give in their units. Afterwards the
// image holds its values unscaled, so it reads as before.
TEST(TimeDomainRegression, AScaledFloatSeriesIsFittedOnItsValues) {
    const struct {
        float slope, intercept;
    } cases[] = {{4.0f, 300.0f}, {0.5f, -20.0f}, {1.0f, 250.0f}, {-2.0f, 0.0f}};
    std::vector<DCMIOBAENCODEPAR> lists(4);
    SetInputs(lists[0], {1, 2}, {3});
    SetInputs(lists[1], {0}, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.slope) + " x stored + " + std::to_string(c.intercept));
        RegionImage values = PlantedSeries(200, 400.0f, 120.0f);
        RegionImage scaled = PlantedSeries(200, 400.0f, 120.0f);
        for (int64_t i = 0; i < scaled.image->nvox; ++i)
            scaled.Data()[i] = (values.Data()[i] - c.intercept) / c.slope;
        scaled.image->scl_slope = c.slope;
        scaled.image->scl_inter = c.intercept;

        QZ_fMRIProcessing onValues, onScaled;
        const MLREGPAR* expected =
            onValues.MLREGParMethodOne(4, values.tables.data(), values.image.get(), lists.data());
        const MLREGPAR* got =
            onScaled.MLREGParMethodOne(4, scaled.tables.data(), scaled.image.get(), lists.data());
        ASSERT_NE(expected, nullptr);
        ASSERT_NE(got, nullptr);
        for (int r = 0; r < 2; ++r) {
            const float constant = expected[r].fConstant;
            EXPECT_NEAR(got[r].fConstant, constant, 1e-3 * std::max(1.0f, std::fabs(constant))) << r;
            for (int list = 0; list < 2; ++list)
                for (int k = 0; k < lists[r].nCount[list]; ++k)
                    EXPECT_NEAR(got[r].fCoef[list][k], expected[r].fCoef[list][k], 1e-4) << r << " " << list << k;
        }
        EXPECT_NEAR(got[0].fCoef[0][0], 0.6, 0.02);
        EXPECT_EQ(scaled.image->scl_slope, 0.0f);
    }
}

// The values a scaled float32 series takes in place are the header's, stored x slope + intercept.
TEST(TimeDomainRegression, ScaledFloatValuesInPlaceAreTheHeadersValues) {
    ImagePtr image = MakeImage(3, 1, 1, 2, DT_FLOAT32_CODE);
    const float stored[6] = {0.0f, 1.0f, -2.0f, 10.0f, 0.25f, 4.0f};
    std::memcpy(image->data, stored, sizeof stored);
    image->scl_slope = 2.0f;
    image->scl_inter = -3.0f;
    tavelon::PutScaledFloatValuesInPlace(*image);
    const float expected[6] = {-3.0f, -1.0f, -7.0f, 17.0f, -2.5f, 5.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Voxels<float>(image)[i], expected[i]) << i;
    EXPECT_EQ(image->scl_slope, 0.0f);
    EXPECT_EQ(image->scl_inter, 0.0f);
    // Unscaled and int16 images are left as they are.
    ImagePtr unscaled = MakeImage(3, 1, 1, 1, DT_FLOAT32_CODE);
    std::memcpy(unscaled->data, stored, 3 * sizeof(float));
    unscaled->scl_slope = std::nanf("");
    unscaled->scl_inter = 5.0f;
    tavelon::PutScaledFloatValuesInPlace(*unscaled);
    EXPECT_EQ(std::memcmp(unscaled->data, stored, 3 * sizeof(float)), 0);
    EXPECT_TRUE(std::isnan(unscaled->scl_slope));
    ImagePtr shorts = MakeImage(2, 1, 1, 1, DT_INT16_CODE);
    Voxels<int16_t>(shorts)[1] = 7;
    shorts->scl_slope = 3.0f;
    tavelon::PutScaledFloatValuesInPlace(*shorts);
    EXPECT_EQ(Voxels<int16_t>(shorts)[1], 7);
    EXPECT_EQ(shorts->scl_slope, 3.0f);
}

TEST(TimeDomainRegression, EdgeCases) {
    QZ_fMRIProcessing q;
    // A region without inputs: the constant is the mean of its next levels, the initial value the
    // mean over all volumes.
    {
        RegionImage s = PlantedSeries(30, 400.0f, 120.0f);
        std::vector<DCMIOBAENCODEPAR> lists(4);
        const MLREGPAR* model = q.ObtainMLREGParNew(4, s.tables.data(), s.image.get(), lists.data());
        ASSERT_NE(model, nullptr);
        double next = 0.0, all = 0.0;
        for (int t = 0; t < 30; ++t) {
            double sum = 0.0;
            for (int v = 0; v < 5; ++v) sum += s.Data()[v + 5 * 5 * t];
            all += sum / 5;
            if (t > 0) next += sum / 5;
        }
        EXPECT_NEAR(model[0].fConstant, next / 29, 1e-6);
        EXPECT_NEAR(model[0].fInitial, all / 30, 1e-6);
    }
    // One volume: no samples, so no coefficients; the initial value is the single volume's mean.
    {
        RegionImage s = MakeRegionImage(2, 3, 1, [](int r, int v, int) { return 10.0f + r + v; });
        std::vector<DCMIOBAENCODEPAR> lists(2);
        SetInputs(lists[0], {1}, {});
        const MLREGPAR* model = q.ObtainMLREGParNew(2, s.tables.data(), s.image.get(), lists.data());
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model[0].fConstant, 0.0f);
        EXPECT_EQ(model[0].fCoef[0][0], 0.0f);
        EXPECT_NEAR(model[0].fInitial, (s.Data()[0] + s.Data()[1] + s.Data()[2]) / 3.0, 1e-6);
    }
    // A region without voxels has the series 0: its constant and initial value are 0, and as an
    // input it carries nothing: its coefficient is 0 and the others are those of the fit without it.
    {
        RegionImage s = PlantedSeries(30, 400.0f, 120.0f);
        s.tables[3].nVoxels = 0;
        std::vector<DCMIOBAENCODEPAR> lists(4);
        SetInputs(lists[0], {1}, {});
        const MLREGPAR* without = q.ObtainMLREGParNew(4, s.tables.data(), s.image.get(), lists.data());
        ASSERT_NE(without, nullptr);
        const float constant = without[0].fConstant, coefficient = without[0].fCoef[0][0];
        RegionImage again = PlantedSeries(30, 400.0f, 120.0f);
        again.tables[3].nVoxels = 0;
        SetInputs(lists[0], {1, 3}, {});
        const MLREGPAR* model = q.ObtainMLREGParNew(4, again.tables.data(), again.image.get(), lists.data());
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model[3].fConstant, 0.0f);
        EXPECT_EQ(model[3].fInitial, 0.0f);
        EXPECT_NE(model[0].fCoef[0][0], 0.0f);
        EXPECT_EQ(model[0].fConstant, constant);
        EXPECT_EQ(model[0].fCoef[0][0], coefficient);
        EXPECT_EQ(model[0].fCoef[0][1], 0.0f);
    }
}

TEST(TimeDomainRegression, RefusedInputsLeaveTheImageAndGiveOneMessage) {
    QZ_fMRIProcessing q;
    RecordingSink sink;
    q.SetMessageSink(&sink);
    RegionImage s = PlantedSeries(20, 400.0f, 120.0f);
    std::vector<DCMIOBAENCODEPAR> lists(4);
    const std::vector<float> original = s.Values();

    s.image->datatype = DT_INT16_CODE;  // the bytes are not read at all
    EXPECT_EQ(q.ObtainMLREGParNew(4, s.tables.data(), s.image.get(), lists.data()), nullptr);
    EXPECT_EQ(q.MLREGParMethodOne(4, s.tables.data(), s.image.get(), lists.data()), nullptr);
    s.image->datatype = DT_FLOAT32_CODE;
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0], "The regression reads float32 series only; this image holds datatype 4. No coefficients were computed.");

    s.voxels[2][4].x = 5;  // one voxel off the 5-voxel rows
    EXPECT_EQ(q.ObtainMLREGPar(4, s.tables.data(), s.image.get(), lists.data()), nullptr);
    s.voxels[2][4].x = 4;
    SetInputs(lists[1], {4}, {});
    EXPECT_EQ(q.MLREGPar(4, s.tables.data(), s.image.get(), lists.data()), nullptr);
    ASSERT_EQ(sink.messages.size(), 4u);
    EXPECT_EQ(sink.messages[2], "Region 3 has voxels outside the image's grid of 5 x 5 x 1 voxels.");
    EXPECT_EQ(sink.messages[3], "The encoding lists of region 2 name a region outside 1 .. 4.");
    EXPECT_TRUE(SameBits(original, s.Data()));
}

TEST(TimeDomainRegression, VariantsWithoutListsKeepTheRecordsTheyDoNotWrite) {
    QZ_fMRIProcessing q;
    MLREGPAR* records = q.pMLRegPar.Renew(6);
    records[5].fConstant = 7.0f;
    records[1].nCount[2] = 3;
    RegionImage s = PlantedSeries(30, 400.0f, 120.0f);
    std::vector<DCMIOBAENCODEPAR> lists(4);
    SetInputs(lists[0], {1}, {2});
    const MLREGPAR* model = q.MLREGPar(4, s.tables.data(), s.image.get(), lists.data());
    ASSERT_EQ(model, records) << "an existing buffer large enough is reused";
    EXPECT_EQ(model[5].fConstant, 7.0f);
    EXPECT_EQ(model[1].nCount[2], 3);
    EXPECT_EQ(model[0].nCount[0], 0) << "lists are not written";
    EXPECT_NE(model[0].fCoef[0][0], 0.0f);
    // A buffer smaller than n records is replaced.
    q.pMLRegPar.Renew(2);
    RegionImage t = PlantedSeries(30, 400.0f, 120.0f);
    ASSERT_NE(q.ObtainMLREGPar(4, t.tables.data(), t.image.get(), lists.data()), nullptr);
    EXPECT_GE(q.pMLRegPar.capacity(), 4u);
}

TEST(CramerSolve, LUAgreesWithTheRuleOnRandomRepairedAndSingularSystems) {
    WindowsRandom random(5);
    const auto uniform = [&] { return random.Next() / 16384.0 - 1.0; };
    const auto check = [](int m, const std::vector<double>& a, const std::vector<double>& b, const std::string& what) {
        std::vector<double> rule(m), lu(m);
        const bool ruleSolved = tavelon::SolveByCramerRule(m, a.data(), b.data(), rule.data());
        const bool luSolved = tavelon::SolveLikeCramer(m, a.data(), b.data(), lu.data());
        EXPECT_EQ(ruleSolved, luSolved) << what;
        double largest = 0.0;
        for (double v : rule) largest = std::max(largest, std::fabs(v));
        for (int j = 0; j < m; ++j) EXPECT_NEAR(lu[j], rule[j], 1e-9 * std::max(largest, 1e-300)) << what << " x" << j;
        return ruleSolved;
    };
    // Random systems, diagonally weighted so that they are well conditioned.
    for (int m : {1, 2, 3, 7, 16, 33, 60}) {
        std::vector<double> a(m * m), b(m);
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < m; ++j) a[i * m + j] = uniform();
            a[i * m + i] += m;
            b[i] = 100.0 * uniform();
        }
        EXPECT_TRUE(check(m, a, b, "random " + std::to_string(m)));
        // Normal equations of random regressors, as the regression builds them.
        std::vector<double> x(40 * m), g(m * m, 0.0), y(m, 0.0);
        for (double& v : x) v = uniform();
        for (int t = 0; t < 40; ++t) x[t * m] = 1.0;
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < m; ++j)
                for (int t = 0; t < 40; ++t) g[i * m + j] += x[t * m + i] * x[t * m + j];
            for (int t = 0; t < 40; ++t) y[i] += x[t * m + i] * (t % 7);
        }
        if (m < 40) {
            EXPECT_TRUE(check(m, g, y, "normal equations " + std::to_string(m)));
        }
    }
    // Zero leading pivots that the elimination repairs with a lower row.
    EXPECT_TRUE(check(3, {0, 2, 1, 3, 1, 4, 1, 5, 9}, {1, 2, 3}, "zero first pivot"));
    EXPECT_TRUE(check(4, {2, 1, 0, 1, 4, 2, 3, 0, 1, 7, 2, 5, 0, 1, 6, 3}, {4, 3, 2, 1}, "zero second pivot"));
    // Singular systems: a zero row, a zero column, a multiple of a row (eliminated exactly).
    EXPECT_FALSE(check(3, {1, 2, 3, 0, 0, 0, 4, 5, 6}, {1, 2, 3}, "zero row"));
    EXPECT_FALSE(check(3, {1, 0, 3, 2, 0, 5, 4, 0, 6}, {1, 2, 3}, "zero column"));
    EXPECT_FALSE(check(3, {1, 2, 3, 2, 4, 6, 1, 0, 1}, {1, 2, 3}, "row times two"));
}

// A finite series whose regression cannot be computed in single precision gives no model and one
// message, where it gave records of NaN or 0: values of -3e38 and 3e38, which the shift by the
// minimum's magnitude carries past the largest float; and region means of 1e20 u(t) one volume
// after 1e-20 u(t), whose coefficient, 1e40, no float holds.
TEST(TimeDomainRegression, AFiniteSeriesBeyondSinglePrecisionGivesNoModel) {
    const auto u = [](int t) { return static_cast<float>(1 + (t * 7) % 5); };
    struct Case {
        const char* what;
        std::function<float(int, int, int)> value;
        MLREGPAR* (QZ_fMRIProcessing::*regression)(int, BAMASKPAR*, nifti_image*, DCMIOBAENCODEPAR*);
        std::string message;
    };
    const Case cases[] = {
        {"shifted past the largest float", [](int r, int v, int t) { return (r + v + t) % 2 ? 3e38f : -3e38f; },
         &QZ_fMRIProcessing::MLREGParMethodOne,
         "The regression cannot be computed in single precision: the series' values, -3e+38 to 3e+38, go beyond the "
         "largest float when they are shifted; no coefficients were computed."},
        {"a coefficient of 1e40",
         [&u](int r, int, int t) { return r == 0 ? (t == 0 ? 1e20f : 1e20f * u(t - 1)) : 1e-20f * u(t); },
         &QZ_fMRIProcessing::ObtainMLREGPar,
         "The regression cannot be computed in single precision: the coefficients of 1 region go beyond the largest "
         "float; no coefficients were kept."},
    };
    for (const Case& c : cases) {
        RegionImage s = MakeRegionImage(2, 3, 12, c.value);
        std::vector<DCMIOBAENCODEPAR> lists(2);
        SetInputs(lists[0], {1}, {});
        QZ_fMRIProcessing q;
        RecordingSink sink;
        q.SetMessageSink(&sink);
        EXPECT_EQ((q.*c.regression)(2, s.tables.data(), s.image.get(), lists.data()), nullptr) << c.what;
        EXPECT_EQ(sink.messages, std::vector<std::string>{c.message}) << c.what;
    }
}
