/*
 * Checks the region-pair scores that QZ_fMRIProcessing computes from voxel series, mostly against
 * numpy and otherwise against counts or values worked out by hand. MixedSeries makes a voxel-major
 * array; SeriesFixture turns it into an image and a region table, while NumpyReference passes the
 * same numbers through temporary files to a Python script. Before a region-pair call, nRegionSlots
 * must hold the region count plus one. Results come back as a row-major matrix whose upper
 * triangle holds the scores. The later tests compare bits or exact floats, so that thread count,
 * tiling and reuse of an object cannot alter a score.
 */
#include "QZ_fMRIProcessing.h"
#include "connectivity/unit_series_products.h"
#include "connectivity/voxel_pair_scores.h"
#include "series_fixture.h"
#include "shell_quoted.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// Samples per voxel in each series except the refused one, which has kT - 1. NumpyReference writes
// kT into its header, so values passed to it need exactly this many samples per voxel.
constexpr int kT = 230;

// Voxel series with shared components, so that voxel pairs correlate with both signs.
std::vector<double> MixedSeries(int voxels, unsigned seed, double amplitude) {
    // The shared components are drawn first and then each voxel in turn, so with one seed and
    // amplitude a longer series begins with the same voxels as a shorter one.
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> common1(kT), common2(kT);
    for (int t = 0; t < kT; ++t) {
        common1[t] = noise(gen);
        common2[t] = noise(gen);
    }
    std::uniform_real_distribution<double> weight(-1.5, 1.5);
    std::vector<double> values(static_cast<size_t>(voxels) * kT);
    for (int v = 0; v < voxels; ++v) {
        const double a = weight(gen), b = weight(gen);
        // Rounding to whole numbers lets float and int16 images hold exactly the doubles that
        // numpy receives, so storage adds no difference of its own.
        for (int t = 0; t < kT; ++t)
            values[static_cast<size_t>(v) * kT + t] =
                std::round(amplitude * (a * common1[t] + b * common2[t] + 0.7 * noise(gen)) + 3.0 * amplitude);
    }
    // Voxel 0 is constant: every pair with it has numerator 0.
    for (int t = 0; t < kT; ++t) values[t] = 5.0;
    return values;
}

// The fields stand in the order of the script's output columns after the two region numbers. The
// member mean serves as reference for both OutputZScores and ObtainZScores.
struct PairReference { double p, n, obtainP, obtainN, mean, t, tNew; };

// numpy's values for every region pair (testdata/network/voxel_pair_reference.py).
std::map<std::pair<int, int>, PairReference> NumpyReference(const std::vector<double>& values, int voxels,
                                                            const std::vector<std::vector<int>>& regions) {
    // Process id and test name keep the files of parallel runs apart. current_test_info() is null
    // outside a running test, so this helper can only be called from within one.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("voxel_pair_ref_" + std::to_string(::getpid()) + "_" +
                      testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    {
        // The enclosing block closes the stream, which flushes in.bin before the script is
        // started.
        std::ofstream f(dir / "in.bin", std::ios::binary);
        // Layout of in.bin: three int32 (samples, voxels, regions), the doubles voxel by voxel,
        // then for each region an int32 count followed by its int32 voxel indexes. A change here
        // must be matched in the script.
        const int32_t head[3] = {kT, voxels, static_cast<int32_t>(regions.size())};
        f.write(reinterpret_cast<const char*>(head), sizeof head);
        f.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 8));
        for (const auto& region : regions) {
            const int32_t count = static_cast<int32_t>(region.size());
            f.write(reinterpret_cast<const char*>(&count), 4);
            for (int v : region) {
                const int32_t x = v;
                f.write(reinterpret_cast<const char*>(&x), 4);
            }
        }
    }
    const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                                ShellQuoted(VELMORAN_TEST_DATA "/network/voxel_pair_reference.py") + " " +
                                ShellQuoted((dir / "in.bin").string()) + " " + ShellQuoted((dir / "out.txt").string());
    std::map<std::pair<int, int>, PairReference> out;
    // A failing script is recorded without ending the test, and the empty map then trips the size
    // assertion in CheckMembersAgainstNumpy. The directory stays behind with in.bin for rerunning
    // the printed command.
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << command;
        return out;
    }
    // Each record is keyed by zero-based region positions, and callers look it up with i < j.
    // Reading stops at the first record that does not parse, so a short file shows up as missing
    // keys.
    std::ifstream f(dir / "out.txt");
    int i, j;
    PairReference r;
    while (f >> i >> j >> r.p >> r.n >> r.obtainP >> r.obtainN >> r.mean >> r.t >> r.tNew) out[{i, j}] = r;
    std::filesystem::remove_all(dir);
    return out;
}

// The tolerance is relative above magnitude 1 and absolute below it: with 1e-6, an expected 250
// may be off by 2.5e-4, and an expected 0.02 by 1e-6.
void ExpectClose(double expected, float actual, double relative, const char* what, int i, int j) {
    EXPECT_NEAR(expected, actual, relative * std::max(1.0, std::fabs(expected))) << what << " pair " << i << "," << j;
}

// Every region-pair member on one series, checked against numpy.
void CheckMembersAgainstNumpy(int datatype, double amplitude) {
    const int voxels = 40;
    const std::vector<double> values = MixedSeries(voxels, 11u, amplitude);
    // Regions of 5, 13, 1 and 1 voxels (the last pair has a single voxel pair); region 2 takes the
    // constant voxel 0.
    const std::vector<std::vector<int>> regions = {{1, 2, 3, 4, 5}, {0, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
                                                   {20}, {25}};
    const auto ref = NumpyReference(values, voxels, regions);
    // Four regions give 4 * 3 / 2 = 6 pairs. The assertion also guards the ref.at calls below,
    // which would throw on a missing pair.
    ASSERT_EQ(6u, ref.size());

    SeriesFixture fx(voxels, kT, values, datatype);
    BAMASKPAR* table = fx.Table(regions);
    QZ_fMRIProcessing q;
    // One more than the four regions, which is why the calls must report a size of 4.
    q.nRegionSlots = 5;
    const int n = 4;
    // Joins a method to the reference field it must reproduce, so that a single loop covers all
    // methods sharing this signature.
    struct Member { const char* name; int (QZ_fMRIProcessing::*call)(nifti_image*, BAMASKPAR*, float**, int&);
                    double PairReference::*value; double tolerance; };
    const Member members[] = {
        {"OutputPZScores", &QZ_fMRIProcessing::OutputPZScores, &PairReference::p, 1e-6},
        {"OutputNZScores", &QZ_fMRIProcessing::OutputNZScores, &PairReference::n, 1e-6},
        {"ObtainPZScores", &QZ_fMRIProcessing::ObtainPZScores, &PairReference::obtainP, 1e-4},
        {"ObtainNZScores", &QZ_fMRIProcessing::ObtainNZScores, &PairReference::obtainN, 1e-4},
        {"OutputZScores", &QZ_fMRIProcessing::OutputZScores, &PairReference::mean, 1e-4},
        {"ObtainZScores", &QZ_fMRIProcessing::ObtainZScores, &PairReference::mean, 1e-4},
        {"OutputTValue", &QZ_fMRIProcessing::OutputTValue, &PairReference::t, 1e-5},
    };
    for (const Member& m : members) {
        float* out = nullptr;
        int size = 0;
        ASSERT_EQ(1, (q.*m.call)(&fx.image, table, &out, size)) << m.name;
        ASSERT_EQ(n, size);
        // The matrix lives in the object's own buffer: the caller does not free it, and must read
        // or copy it before the next call on the same object.
        ASSERT_EQ(q.pZScores.get(), out);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // Only pairs with i < j are filled; the diagonal and the lower triangle must be
                // exactly 0.
                if (j <= i) {
                    EXPECT_EQ(0.0f, out[i * n + j]) << m.name;
                    continue;
                }
                ExpectClose(ref.at({i, j}).*m.value, out[i * n + j], m.tolerance, m.name, i, j);
            }
    }
    float* out = nullptr;
    int size = 0;
    // Called apart from the table above because it takes the region count as an extra argument and
    // so has another signature.
    ASSERT_EQ(1, q.OutputTValueNew(&fx.image, table, n, &out, size));
    ASSERT_EQ(n, size);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) ExpectClose(ref.at({i, j}).tNew, out[i * n + j], 1e-5, "OutputTValueNew", i, j);
}

}  // namespace

TEST(VoxelPairScores, MembersEqualNumpyOnAFloatSeries) { CheckMembersAgainstNumpy(DT_FLOAT32_CODE, 0.37); }

// Amplitude 100 spreads the rounded values over hundreds of integer steps around 300, still well
// inside the int16 range.
TEST(VoxelPairScores, MembersReadAnInt16SeriesAsInt16) { CheckMembersAgainstNumpy(DT_INT16_CODE, 100.0); }

TEST(VoxelPairScores, UnreadableSeriesAreRefusedWithAnAllZeroMatrix) {
    const std::vector<double> values = MixedSeries(10, 3u, 50.0);
    struct Case { const char* what; int datatype; int nt; };
    for (const Case& c : {Case{"unsigned 8-bit", DT_UINT8_CODE, kT}, Case{"too few volumes", DT_FLOAT32_CODE, kT - 1}}) {
        // Only the number of values matters for the short case, since the series is refused before
        // its scores could count.
        std::vector<double> shorter(values.begin(), values.begin() + 10 * c.nt);
        SeriesFixture fx(10, c.nt, c.nt == kT ? values : shorter, c.datatype == DT_UINT8_CODE ? DT_FLOAT32_CODE : c.datatype);
        // The fixture was built as float, and only the datatype code is changed to the unsigned
        // 8-bit one, so the refusal has to come from the code in the header.
        fx.image.datatype = c.datatype;
        QZ_fMRIProcessing q;
        q.nRegionSlots = 3;
        BAMASKPAR* table = fx.Table({{1, 2, 3}, {4, 5, 6}});
        float* out = nullptr;
        int n = 0;
        // A refusal returns 0 but still sets the size and hands out a 2 x 2 matrix of zeros, so a
        // caller may read the output either way.
        ASSERT_EQ(0, q.OutputPZScores(&fx.image, table, &out, n)) << c.what;
        ASSERT_EQ(2, n);
        for (int e = 0; e < 4; ++e) EXPECT_EQ(0.0f, out[e]) << c.what;
    }
}

TEST(VoxelPairScores, SubsamplingStepsFollowTheRegionSize) {
    EXPECT_EQ(1, tavelon::SubsamplingStep(399));
    EXPECT_EQ(2, tavelon::SubsamplingStep(400));
    EXPECT_EQ(2, tavelon::SubsamplingStep(800));
    EXPECT_EQ(4, tavelon::SubsamplingStep(801));
    // Region A's voxel at list position p follows -s when p is odd or p % 4 == 2, else +s; region
    // B is one voxel following s. The negative sum counts the -s voxels the step takes: step 1 of
    // 399 voxels takes 299, step 2 of 400 takes 100, step 2 of 800 takes 200, step 4 of 801 none.
    std::vector<double> s(kT), b(kT);
    // s and b are drawn once, outside run, so every call sees the same two signals and each -s
    // voxel gives the same z against B.
    std::mt19937 gen(5u);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (double& v : s) v = noise(gen);
    for (int t = 0; t < kT; ++t) b[t] = s[t] + 0.5 * noise(gen);
    // Region A is voxels 0 to voxels - 1 and region B the one voxel after them. A nonzero
    // negativeEvery selects the mixed pattern, 0 makes every voxel of A follow -s. The result is
    // the score of pair (0, 1).
    auto run = [&](int voxels, int negativeEvery) {
        std::vector<double> values(static_cast<size_t>(voxels + 1) * kT);
        for (int p = 0; p <= voxels; ++p) {
            const bool negative = negativeEvery ? (p % 2 == 1 || p % 4 == 2) : true;
            for (int t = 0; t < kT; ++t)
                values[static_cast<size_t>(p) * kT + t] = p == voxels ? b[t] : (negative ? -s[t] : s[t]);
        }
        SeriesFixture fx(voxels + 1, kT, values, DT_FLOAT32_CODE);
        std::vector<int> a(voxels);
        for (int p = 0; p < voxels; ++p) a[p] = p;
        BAMASKPAR* table = fx.Table({a, {voxels}});
        QZ_fMRIProcessing q;
        q.nRegionSlots = 3;
        float* out = nullptr;
        int n = 0;
        q.OutputNZScores(&fx.image, table, &out, n);
        return static_cast<double>(out[1]);
    };
    struct Case { int voxels; int taken; };
    // For 399 voxels, step 1 meets 199 odd positions and 100 with p % 4 == 2, hence 299. For 400,
    // step 2 skips the odd ones and leaves 100. For 801, step 4 lands only on multiples of 4, all
    // +s.
    for (const Case& c : {Case{399, 299}, Case{400, 100}, Case{800, 200}, Case{801, 0}}) {
        // One -s voxel against B gives the z of a single pair; the sum is that times the count.
        const double single = run(1, 0);
        // Keeps the division below away from 0 and confirms that the single pair really is
        // negative.
        ASSERT_LT(single, 0.0);
        EXPECT_NEAR(c.taken, run(c.voxels, 1) / single, 1e-3) << c.voxels;
    }
}

TEST(VoxelPairScores, MeanMembersCountIdenticalSeriesAsOne) {
    // Two one-voxel regions with the same series: r >= 1 counts as z = 1, less than atanh(0.9).
    std::vector<double> values(2 * kT);
    // Identical series have r = 1, where atanh is infinite; the expected 1.0 shows that the
    // methods replace it by a finite value.
    for (int t = 0; t < kT; ++t) values[t] = values[kT + t] = 100.0 + 40.0 * std::sin(0.3 * t);
    SeriesFixture fx(2, kT, values, DT_FLOAT32_CODE);
    BAMASKPAR* table = fx.Table({{0}, {1}});
    QZ_fMRIProcessing q;
    q.nRegionSlots = 3;
    float* out = nullptr;
    int n = 0;
    q.OutputZScores(&fx.image, table, &out, n);
    EXPECT_NEAR(1.0, out[1], 1e-6);
    q.ObtainZScores(&fx.image, table, &out, n);
    EXPECT_NEAR(1.0, out[1], 1e-6);
}

TEST(VoxelPairScores, RegionVoxelMatrixEqualsNumpyAndFixesTheSeriesLength) {
    const std::vector<double> values = MixedSeries(6, 21u, 0.8);
    SeriesFixture fx(6, kT, values, DT_FLOAT32_CODE);
    BAMASKPAR* table = fx.Table({{1, 2, 3}});
    // numpy: corrcoef of the three voxels (equal to the system's r up to its 0.00001 guard).
    const std::vector<std::vector<int>> pairs = {{1}, {2}, {3}};
    const auto ref = NumpyReference(values, 6, pairs);  // ObtainP of one-voxel regions = z / 2000
    QZ_fMRIProcessing q;
    // The 100 differs from the 230 samples of the series, so the check on nTimePoints shows that
    // the value is not left at what was given here.
    q.fMRIProcessingInitialize(100);
    for (int sign : {0, 1, 2}) {
        float* out = nullptr;
        int m = 0;
        ASSERT_EQ(1, q.ObtainLocalBAZScores(&fx.image, table, 1, sign, &out, m));
        ASSERT_EQ(3, m);
        EXPECT_EQ(230, q.nTimePoints);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                if (b <= a) {
                    EXPECT_EQ(0.0f, out[a * 3 + b]);
                    continue;
                }
                const PairReference& r = ref.at({a, b});
                // Undoes the scaling of the one-voxel regions. A single pair fills either the
                // positive or the negative score: obtainP = 0.00025 gives z = 0.5, and when
                // obtainP is 0 the negative one is used.
                const double z = r.obtainP != 0.0 ? r.obtainP * 2000.0 : r.obtainN * 2000.0000001;
                // Sign 0 keeps every score, 1 only positive and 2 only negative ones: z = -0.5 is
                // expected as -0.5, 0 and -0.5.
                const double expected = sign == 0 ? z : (sign == 1 ? (z > 0 ? z : 0.0) : (z < 0 ? z : 0.0));
                EXPECT_NEAR(expected, out[a * 3 + b], 1e-5) << sign << ":" << a << "," << b;
            }
    }
}

TEST(VoxelPairScores, OneThreadGivesTheSameScoresAsAllCores) {
    // Regions wider than one block of voxels, so each pair is spread over several tasks whose
    // moments are merged.
    const int voxels = 520;
    const std::vector<double> values = MixedSeries(voxels, 31u, 0.6);
    std::vector<std::vector<int>> regions(3);
    // Regions of 300, 150 and 70 voxels.
    for (int v = 0; v < voxels; ++v) regions[v < 300 ? 0 : (v < 450 ? 1 : 2)].push_back(v);
    SeriesFixture fx(voxels, kT, values, DT_FLOAT32_CODE);
    BAMASKPAR* table = fx.Table(regions);
    auto run = [&](const char* threads) {
        // The variable belongs to the whole process, so it is set before the object exists and
        // removed at the end, lest it reach later tests.
        setenv("VELMORAN_THREADS", threads, 1);
        QZ_fMRIProcessing q;
        q.nRegionSlots = 4;
        std::vector<float> all;
        float* out = nullptr;
        int n = 0;
        for (auto member : {&QZ_fMRIProcessing::OutputPZScores, &QZ_fMRIProcessing::OutputTValue,
                            &QZ_fMRIProcessing::OutputZScores}) {
            (q.*member)(&fx.image, table, &out, n);
            // Copied at once, because the next call may reuse the buffer that out points to.
            all.insert(all.end(), out, out + n * n);
        }
        q.ObtainLocalBAZScores(&fx.image, table, 1, 0, &out, n);
        // Here n counts voxels, not regions, so the matrix is much larger than the ones above.
        all.insert(all.end(), out, out + static_cast<size_t>(n) * n);
        unsetenv("VELMORAN_THREADS");
        return all;
    };
    const std::vector<float> one = run("1"), many = run("8");
    ASSERT_EQ(one.size(), many.size());
    // Floating-point sums depend on their order, so equal bits require the partial moments to be
    // merged in the same order whatever the thread count.
    EXPECT_EQ(0, std::memcmp(one.data(), many.data(), one.size() * sizeof(float)));
    // Rules out a match between two all-zero results.
    EXPECT_NE(0.0f, one[1]);
}

TEST(VoxelPairScores, UnitSeriesProductsHaveTheBitsOfEigensProduct) {
    // Widths and column counts around the 8 x 6 tiles (tails of b's columns and of a's), and short
    // series. Each size is large enough for Eigen's blocked product (below about 20 rows, columns and
    // depth together Eigen sums coefficient by coefficient in another order).
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    struct Size { int timePoints, width, nb; };
    // With 8 columns of b and 6 of a to a tile, 9 and 7 each leave a tail of one column, while 16
    // and 6 leave none.
    for (const Size& size : {Size{230, 128, 2000}, Size{17, 13, 29}, Size{1, 1, 24}, Size{3, 6, 16}, Size{64, 7, 9}}) {
        SCOPED_TRACE(testing::Message() << size.timePoints << " x " << size.width << " by " << size.nb);
        Eigen::MatrixXd a(size.timePoints, size.width), b(size.timePoints, size.nb);
        for (Eigen::Index i = 0; i < a.size(); ++i) a.data()[i] = noise(gen);
        for (Eigen::Index i = 0; i < b.size(); ++i) b.data()[i] = noise(gen);
        const Eigen::MatrixXd expected = b.transpose() * a;
        // The matrix starts uninitialised, so UnitSeriesProducts must write every entry and not
        // add to what is there. Entry (k, c) is column k of b times column c of a, stored column
        // by column.
        Eigen::MatrixXd g(size.nb, size.width);
        tavelon::UnitSeriesProducts(a.data(), size.width, b.data(), size.nb, size.timePoints, g.data());
        EXPECT_EQ(0, std::memcmp(expected.data(), g.data(), sizeof(double) * g.size()));
    }
}

TEST(VoxelPairScores, SeriesKeptFromACallOfOtherRegionsGiveAFreshObjectsScores) {
    const int voxels = 120;
    const std::vector<double> values = MixedSeries(voxels, 41u, 0.8);
    SeriesFixture fx(voxels, kT, values, DT_FLOAT32_CODE);
    std::vector<std::vector<int>> three(3), two(2);
    for (int v = 0; v < voxels; ++v) three[v % 3].push_back(v);
    // Voxels 50 to 74 and 75 to 119, which cut across the three interleaved regions of 40 voxels.
    for (int v = 0; v < 70; ++v) two[v < 25 ? 0 : 1].push_back(v + 50);
    const auto scores = [&](QZ_fMRIProcessing& q, std::vector<std::vector<int>>& regions) {
        // Reset on each call, since the number of regions changes between calls on the reused
        // object.
        q.nRegionSlots = static_cast<int>(regions.size()) + 1;
        float* out = nullptr;
        int n = 0;
        EXPECT_EQ(1, q.ObtainPZScores(&fx.image, fx.Table(regions), &out, n));
        return std::vector<float>(out, out + n * n);
    };
    QZ_fMRIProcessing fresh, reused;
    const std::vector<float> expected = scores(fresh, two);
    // Run only for what it leaves in the object. Anything kept by region number and not by voxel
    // would make the next call differ from the fresh object.
    scores(reused, three);
    EXPECT_EQ(expected, scores(reused, two));
    EXPECT_NE(0.0f, expected[1]);
}
