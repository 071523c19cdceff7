// The region-pair members on the implementation object: each finds two planted coupled pairs in
// float32 and int16 series, hands back its matrix in the documented layout, refuses input it cannot
// read, and gives the same matrix on one thread as on all cores.
#include "QZ_fMRIProcessing.h"

#include "synthetic_series.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <functional>
#include <string>

namespace {

constexpr int kRegions = 8;
constexpr int kTime = 230;

// Region 2 follows region 1 one step later and region 4 follows region 7, so one planted
// connection lies above the diagonal, record (0, 1), and one below it, record (6, 3). sign -1
// plants opposite followers. The other regions are white noise.
synthetic::Series PlantedSeries(int datatype, double sign) {
    std::vector<std::vector<double>> signals(kRegions);
    for (int r = 0; r < kRegions; ++r) signals[r] = synthetic::WhiteNoise(kTime, 100 + r);
    signals[0] = synthetic::SmoothDriver(kTime, 1);
    signals[1] = synthetic::Follower(signals[0], sign, 2);
    signals[6] = synthetic::SmoothDriver(kTime, 3);
    signals[3] = synthetic::Follower(signals[6], sign, 4);
    return synthetic::MakeSeries(signals, datatype, 0.05);
}

using Field = float PBCONNPR::*;

// The off-diagonal record with the largest value of `field`.
std::pair<int, int> Strongest(const PBCONNPR* m, int n, Field field) {
    std::pair<int, int> best{-1, -1};
    float top = -1.0f;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j && m[i * n + j].*field > top) {
                top = m[i * n + j].*field;
                best = {i, j};
            }
    return best;
}

// The two largest records of `field` must be the planted pairs, led by their drivers.
void ExpectPlantedPairs(const PBCONNPR* m, Field field, const std::string& what) {
    std::vector<PBCONNPR> copy(m, m + kRegions * kRegions);
    const auto first = Strongest(copy.data(), kRegions, field);
    copy[first.first * kRegions + first.second].*field = -1.0f;
    const auto second = Strongest(copy.data(), kRegions, field);
    const std::set<std::pair<int, int>> found{first, second};
    EXPECT_EQ(found, (std::set<std::pair<int, int>>{{0, 1}, {6, 3}})) << what;
    EXPECT_GT(m[0 * kRegions + 1].*field, 1.0f) << what;
}

struct Member {
    const char* name;
    double sign;  // how the followers are planted
    std::function<int(QZ_fMRIProcessing&, nifti_image*, synthetic::Table&, PBCONNPR**)> run;
    bool maskTable;
};

const Member kMembers[] = {
    {"synchronous causal", 1.0, [](QZ_fMRIProcessing& q, nifti_image* im, synthetic::Table& t, PBCONNPR** m) {
         int n = 0; return q.ObtainSynchCausalConn(im, t.data(), m, n); }, true},
    {"asynchronous causal", -1.0, [](QZ_fMRIProcessing& q, nifti_image* im, synthetic::Table& t, PBCONNPR** m) {
         int n = 0; return q.ObtainAsynCausalConn(im, t.data(), m, n); }, true},
    {"AAL correlation", 1.0, [](QZ_fMRIProcessing& q, nifti_image* im, synthetic::Table& t, PBCONNPR** m) {
         return q.AALCorrelationPbConn(im, t.data(), kRegions, m); }, false},
    {"synchronous entropy", 1.0, [](QZ_fMRIProcessing& q, nifti_image* im, synthetic::Table& t, PBCONNPR** m) {
         return q.AALSynchEntropyConn(im, t.data(), kRegions, m); }, false},
    {"asynchronous entropy", -1.0, [](QZ_fMRIProcessing& q, nifti_image* im, synthetic::Table& t, PBCONNPR** m) {
         return q.AALAsynEntropyConn(im, t.data(), kRegions, m); }, false},
};

}  // namespace

TEST(ConnectivityMembers, EachFindsThePlantedPairsInFloatAndInt16) {
    for (const Member& member : kMembers) {
        for (int datatype : {DT_FLOAT32_CODE, DT_INT16_CODE}) {
            synthetic::Series s = PlantedSeries(datatype, member.sign);
            synthetic::Table table = member.maskTable ? synthetic::MaskTable(kRegions, kTime)
                                                      : synthetic::LabelIndexedTable(kRegions);
            QZ_fMRIProcessing q;
            PBCONNPR* m = nullptr;
            ASSERT_EQ(member.run(q, s.image.get(), table, &m), 1) << member.name;
            ExpectPlantedPairs(m, &PBCONNPR::fSynchWeight, std::string(member.name) + " " + std::to_string(datatype));
            // The follower never drives its driver.
            EXPECT_EQ(m[1 * kRegions + 0].fSynchWeight, 0.0f) << member.name;
            EXPECT_EQ(m[3 * kRegions + 6].fSynchWeight, 0.0f) << member.name;
        }
    }
}

// The Brodmann members read slots 1..84; the planted drivers are regions 1 and 7, their followers 2 and 4.
TEST(ConnectivityMembers, BrodmannMembersFindThePlantedPairs) {
    std::vector<std::vector<double>> signals(84);
    for (int r = 0; r < 84; ++r) signals[r] = synthetic::WhiteNoise(kTime, 200 + r);
    signals[0] = synthetic::SmoothDriver(kTime, 1);
    signals[1] = synthetic::Follower(signals[0], 1.0, 2);
    signals[6] = synthetic::SmoothDriver(kTime, 3);
    signals[3] = synthetic::Follower(signals[6], 1.0, 4);
    std::vector<std::vector<double>> opposite = signals;
    opposite[1] = synthetic::Follower(signals[0], -1.0, 2);
    opposite[3] = synthetic::Follower(signals[6], -1.0, 4);
    synthetic::Table table = synthetic::LabelIndexedTable(84);
    using Run = int (QZ_fMRIProcessing::*)(nifti_image*, BAMASKPAR*, PBCONNPR**, int&);
    struct Case { const char* name; Run run; bool opposite; };
    const Case cases[] = {
        {"probability", &QZ_fMRIProcessing::ObtainProbabilityConn, false},
        {"correlation", &QZ_fMRIProcessing::ObtainCorrelationPbConn, false},
        {"synchronous change", &QZ_fMRIProcessing::ObtainSynchChangeCPbConn, false},
        {"asynchronous change", &QZ_fMRIProcessing::ObtainAsynChangeCPbConn, true},
        {"synchronous entropy", &QZ_fMRIProcessing::ObtainSynchEntropyConn, false},
        {"asynchronous entropy", &QZ_fMRIProcessing::ObtainAsynEntropyConn, true},
    };
    for (int datatype : {DT_FLOAT32_CODE, DT_INT16_CODE}) {
        synthetic::Series same = synthetic::MakeSeries(signals, datatype, 0.05);
        synthetic::Series opp = synthetic::MakeSeries(opposite, datatype, 0.05);
        for (const Case& c : cases) {
            QZ_fMRIProcessing q;
            PBCONNPR* m = nullptr;
            int n = 0;
            ASSERT_EQ((q.*c.run)(c.opposite ? opp.image.get() : same.image.get(), table.data(), &m, n), 1) << c.name;
            ASSERT_EQ(n, 84);
            float best = 0.0f;
            std::pair<int, int> at{-1, -1};
            for (int i = 0; i < 84; ++i)
                for (int j = 0; j < 84; ++j)
                    if (i != j && m[i * 84 + j].fSynchWeight > best) {
                        best = m[i * 84 + j].fSynchWeight;
                        at = {i, j};
                    }
            EXPECT_TRUE(at == std::make_pair(0, 1) || at == std::make_pair(6, 3)) << c.name << " " << at.first << "," << at.second;
            EXPECT_GT(m[0 * 84 + 1].fSynchWeight, 1.0f) << c.name;
            EXPECT_GT(m[6 * 84 + 3].fSynchWeight, 1.0f) << c.name;  // below the diagonal: moved there
            EXPECT_EQ(m[3 * 84 + 6].fSynchWeight, 0.0f) << c.name;
        }
    }
}

TEST(ConnectivityMembers, CausalMatrixIsTheSameForInt16AndFloatCopiesOfOneSeries) {
    // int16 values stored as floats: identical numbers in both types give identical matrices.
    synthetic::Series i16 = PlantedSeries(DT_INT16_CODE, -1.0);
    synthetic::Series f32 = PlantedSeries(DT_FLOAT32_CODE, -1.0);
    const int64_t count = i16.image->nvox;
    for (int64_t k = 0; k < count; ++k)
        static_cast<float*>(f32.image->data)[k] = static_cast<const int16_t*>(i16.image->data)[k];
    synthetic::Table table = synthetic::MaskTable(kRegions, kTime);
    for (bool synchronous : {true, false}) {
        QZ_fMRIProcessing q;
        PBCONNPR* m = nullptr;
        int n = 0;
        synchronous ? q.ObtainSynchCausalConn(i16.image.get(), table.data(), &m, n)
                    : q.ObtainAsynCausalConn(i16.image.get(), table.data(), &m, n);
        std::vector<PBCONNPR> fromInt16(m, m + n * n);
        synchronous ? q.ObtainSynchCausalConn(f32.image.get(), table.data(), &m, n)
                    : q.ObtainAsynCausalConn(f32.image.get(), table.data(), &m, n);
        EXPECT_EQ(std::memcmp(fromInt16.data(), m, sizeof(PBCONNPR) * n * n), 0) << synchronous;
    }
}

TEST(ConnectivityMembers, RefusedSeriesGiveZeroAndDefaultRecords) {
    synthetic::Series s = PlantedSeries(DT_FLOAT32_CODE, 1.0);
    synthetic::Table table = synthetic::MaskTable(kRegions, kTime);
    QZ_fMRIProcessing q;
    PBCONNPR* m = nullptr;
    int n = 0;
    // Unsupported datatype: not a valid subject.
    s.image->datatype = DT_UINT8_CODE;
    EXPECT_EQ(q.ObtainSynchCausalConn(s.image.get(), table.data(), &m, n), 0);
    ASSERT_EQ(n, kRegions);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const PBCONNPR& r = m[i * n + j];
            EXPECT_EQ(r.fSynchWeight, 0.0f);
            EXPECT_EQ(r.fSynchP, 100000.0f);
            EXPECT_EQ(r.fDistance, i == j ? 0.0f : 100000.0f);
        }
    // A series length beyond the image's volumes: refused, nothing read past its end.
    s.image->datatype = DT_FLOAT32_CODE;
    q.fMRIProcessingInitialize(kTime + 1);
    EXPECT_EQ(q.ObtainSynchCausalConn(s.image.get(), table.data(), &m, n), 0);
    EXPECT_EQ(q.AALCorrelationPbConn(s.image.get(), table.data(), kRegions - 1, &m), 0);
    // A region count that no table can hold.
    q.fMRIProcessingInitialize(kTime);
    table.slots[0].nRegions = -3;
    EXPECT_EQ(q.ObtainSynchCausalConn(s.image.get(), table.data(), &m, n), 0);
    EXPECT_EQ(n, 0);
    ASSERT_NE(m, nullptr);
}

TEST(ConnectivityMembers, CausalChangePairsNeverPassTheSeriesRead) {
    // Table series length 230, series read 120: 118 change pairs, all inside the work series.
    synthetic::Series s = PlantedSeries(DT_FLOAT32_CODE, 1.0);
    synthetic::Table table = synthetic::MaskTable(kRegions, kTime);
    QZ_fMRIProcessing q;
    q.fMRIProcessingInitialize(120);
    PBCONNPR* m = nullptr;
    int n = 0;
    EXPECT_EQ(q.ObtainSynchCausalConn(s.image.get(), table.data(), &m, n), 1);
    EXPECT_GT(m[0 * kRegions + 1].fSynchWeight, 1.0f);
}

TEST(ConnectivityMembers, ClosingPassLayout) {
    synthetic::Series s = PlantedSeries(DT_FLOAT32_CODE, 1.0);
    synthetic::Table table = synthetic::LabelIndexedTable(kRegions);
    QZ_fMRIProcessing q;
    PBCONNPR* m = nullptr;
    ASSERT_EQ(q.AALCorrelationPbConn(s.image.get(), table.data(), kRegions, &m), 1);
    for (int i = 0; i < kRegions; ++i) {
        const PBCONNPR& d = m[i * kRegions + i];
        EXPECT_EQ(d.fSynchWeight + d.fAsynchWeight + d.fDistance, 0.0f);
        EXPECT_EQ(d.fSynchP, 100000.0f);
        for (int j = 0; j < kRegions; ++j) {
            if (i == j) continue;
            const PBCONNPR& r = m[i * kRegions + j];
            EXPECT_EQ(r.fDistance, m[j * kRegions + i].fDistance);
            EXPECT_FALSE(r.fSynchWeight > 0 && r.fAsynchWeight > 0);  // one weight per pair
            if (i > j) {
                EXPECT_EQ(r.fAsynchWeight, 0.0f);  // asynchronous weights stay above the diagonal
            }
            EXPECT_GE(r.fSynchWeight, 0.0f);
            EXPECT_GE(r.fAsynchWeight, 0.0f);
        }
    }
    // Neighbouring 3 mm blocks are 6 mm apart.
    EXPECT_NEAR(m[0 * kRegions + 1].fDistance, 6.0f, 1e-4f);
    // The moved synchronous weight carries its p.
    EXPECT_LT(m[6 * kRegions + 3].fSynchP, 1e-10f);
}

TEST(ConnectivityMembers, ProbabilityFlagLiesOnTheRecordOfItsWeight) {
    synthetic::Series s = PlantedSeries(DT_FLOAT32_CODE, 1.0);
    synthetic::Table table = synthetic::LabelIndexedTable(kRegions);
    // 84 regions are read: extend the table with empty slots.
    table.voxels.resize(85);
    table.slots.resize(85);
    QZ_fMRIProcessing q;
    PBCONNPR* m = nullptr;
    int n = 0;
    ASSERT_EQ(q.ObtainProbabilityConn(s.image.get(), table.data(), &m, n), 1);
    for (int i = 0; i < 84; ++i)
        for (int j = 0; j < 84; ++j) {
            const PBCONNPR& r = m[i * 84 + j];
            EXPECT_EQ(r.fSynchSet == 1.0f, r.fSynchWeight > 0.0f) << i << "," << j;
            EXPECT_EQ(r.fAsynchSet == 1.0f, i < j && !(m[i * 84 + j].fSynchSet == 1.0f || m[j * 84 + i].fSynchSet == 1.0f));
            EXPECT_EQ(r.fSynchP, 100000.0f);
            EXPECT_EQ(r.fDistance, 100000.0f);
        }
    EXPECT_EQ(m[6 * 84 + 3].fSynchSet, 1.0f);  // case 2: weight and flag moved together
    EXPECT_EQ(m[3 * 84 + 6].fSynchSet, 0.0f);
    // Two empty regions: every change pair counts, weight g(228 / 228) of about 31.45.
    EXPECT_NEAR(m[10 * 84 + 11].fSynchWeight, 31.45f, 0.01f);
}

TEST(ConnectivityMembers, OneThreadGivesTheSameMatricesAsAllCores) {
    synthetic::Series s = PlantedSeries(DT_FLOAT32_CODE, 1.0);
    synthetic::Table table = synthetic::LabelIndexedTable(kRegions);
    auto run = [&](const char* threads) {
        setenv("VELMORAN_THREADS", threads, 1);
        QZ_fMRIProcessing q;
        PBCONNPR* m = nullptr;
        q.AALSynchEntropyConn(s.image.get(), table.data(), kRegions, &m);
        std::vector<PBCONNPR> entropy(m, m + kRegions * kRegions);
        q.AALCorrelationPbConn(s.image.get(), table.data(), kRegions, &m);
        entropy.insert(entropy.end(), m, m + kRegions * kRegions);
        unsetenv("VELMORAN_THREADS");
        return entropy;
    };
    const std::vector<PBCONNPR> one = run("1"), many = run("8");
    EXPECT_EQ(std::memcmp(one.data(), many.data(), sizeof(PBCONNPR) * one.size()), 0);
}

namespace {

// A uint8 label volume on the series grid: region k's voxels (of the label-indexed table) hold k.
std::unique_ptr<nifti_image, void (*)(nifti_image*)> LabelVolume(const nifti_image& series, synthetic::Table& table) {
    nifti_image* labels = new nifti_image;
    labels->ndim = 3;
    labels->nx = series.nx;
    labels->ny = series.ny;
    labels->nz = series.nz;
    labels->nt = 1;
    labels->dim[0] = 3;
    labels->dim[1] = series.nx;
    labels->dim[2] = series.ny;
    labels->dim[3] = series.nz;
    labels->dim[4] = 1;
    labels->datatype = DT_UINT8_CODE;
    labels->nbyper = 1;
    labels->nvox = static_cast<int64_t>(series.nx) * series.ny * series.nz;
    labels->data = std::calloc(static_cast<size_t>(labels->nvox), 1);
    for (size_t k = 1; k < table.slots.size(); ++k)
        for (const BACOORdPAR& c : table.voxels[k])
            static_cast<uint8_t*>(labels->data)[c.x + series.nx * (c.y + series.ny * c.z)] = static_cast<uint8_t>(k);
    return {labels, FreeNiftiImage};
}

}  // namespace

TEST(ConnectivityMembers, TablesOfTheObjectShorterThanTheRegionsReadAreRefused) {
    // The mask table of 84 regions holds slots 0..83; the label-indexed members read slots 1..84.
    std::vector<std::vector<double>> signals(84);
    for (int r = 0; r < 84; ++r) signals[r] = synthetic::WhiteNoise(kTime, 400 + r);
    synthetic::Series s = synthetic::MakeSeries(signals, DT_FLOAT32_CODE, 0.05);
    synthetic::Table labelled = synthetic::LabelIndexedTable(84);
    auto labels = LabelVolume(*s.image, labelled);
    QZ_fMRIProcessing q;
    BAMASKPAR* mask = q.ObtainMaskInfo(labels.get(), 84);
    ASSERT_NE(mask, nullptr);
    using Run = int (QZ_fMRIProcessing::*)(nifti_image*, BAMASKPAR*, PBCONNPR**, int&);
    for (Run run : {&QZ_fMRIProcessing::ObtainProbabilityConn, &QZ_fMRIProcessing::ObtainCorrelationPbConn,
                    &QZ_fMRIProcessing::ObtainSynchChangeCPbConn, &QZ_fMRIProcessing::ObtainAsynEntropyConn,
                    &QZ_fMRIProcessing::ObtainBAPowerSpecturm}) {
        PBCONNPR* m = nullptr;
        int n = 0;
        EXPECT_EQ((q.*run)(s.image.get(), mask, &m, n), 0);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m[0 * 84 + 1].fSynchWeight, 0.0f);
    }
    // The AAL table of 84 regions holds slots 0..84: 85 regions are too many, 84 are read.
    BAMASKPAR* aal = q.ObtainAALInfo(labels.get(), 84);
    ASSERT_NE(aal, nullptr);
    PBCONNPR* m = nullptr;
    EXPECT_EQ(q.AALCorrelationPbConn(s.image.get(), aal, 85, &m), 0);
    EXPECT_EQ(q.AALSynchEntropyConn(s.image.get(), aal, 85, &m), 0);
    EXPECT_EQ(q.AALPowerSpecturm(s.image.get(), aal, 85, &m), 0);
    EXPECT_EQ(q.AALCorrelationPbConn(s.image.get(), aal, 84, &m), 1);
    // The causal members read slots 0 .. n - 1 of the mask table: its own count fits.
    int n = 0;
    EXPECT_EQ(q.ObtainSynchCausalConn(s.image.get(), mask, &m, n), 1);
    EXPECT_EQ(n, 84);
}
