// The 84-region z matrix against numpy with a constant region of large values, regions holding a
// value that is not finite (taken as empty by every member), and the refusals' messages.
#include "../support/python_reference.h"
#include "velmoran_common/message_sink.h"
#include "QZ_fMRIProcessing.h"
#include "series_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace {

constexpr int kSoundT = 230;
constexpr int kRegions = 84;

// Two voxels per region (voxels 2k and 2k + 1 are region k + 1); region 1 is constant at `level`.
std::vector<double> RegionSeries(double level, double amplitude) {
    // The fixed seed gives the same series on each call, so a failure can be repeated.
    std::mt19937 gen(84);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> shared(kSoundT);
    for (double& s : shared) s = noise(gen);
    std::vector<double> values(static_cast<size_t>(2 * kRegions) * kSoundT);
    for (int v = 0; v < 2 * kRegions; ++v) {
        // The weight on the shared signal runs from -1 (v % 7 = 0) through 0 (3) to 1 (6), which
        // mixes positive, negative and weak correlations among the regions. The values are rounded
        // to whole numbers, which an int16 holds exactly; at level 30000 and amplitude 300 the
        // limit of 32767 is still about nine amplitudes away.
        const double weight = (v % 7) / 3.0 - 1.0;
        for (int t = 0; t < kSoundT; ++t)
            values[static_cast<size_t>(v) * kSoundT + t] =
                std::round(level + amplitude * (weight * shared[t] + 0.8 * noise(gen)));
    }
    // Region 1 is overwritten only after all the noise has been drawn, so making it constant does
    // not shift the random numbers of the other regions.
    for (int v = 0; v < 2; ++v)
        for (int t = 0; t < kSoundT; ++t) values[static_cast<size_t>(v) * kSoundT + t] = level;
    return values;
}

std::vector<std::vector<int>> PairedRegions() {
    std::vector<std::vector<int>> regions(kRegions);
    for (int k = 0; k < kRegions; ++k) regions[k] = {2 * k, 2 * k + 1};
    return regions;
}

}  // namespace

// Large levels are the hard case for a constant region: 25000 squared over 230 volumes sums to
// about 1.4e11, so a variance formed as a difference of such sums can keep a rounding remainder
// and give a spurious correlation. The float32 and int16 cases put both kinds of stored voxels
// through the same comparison.
TEST(RegionPairZ, EightyFourRegionsEqualNumpyAndAConstantRegionOfLargeValuesGivesZero) {
    struct Case { int datatype; double level, amplitude; };
    for (const Case& c : {Case{DT_FLOAT32_CODE, 25000.0, 40.0}, Case{DT_INT16_CODE, 30000.0, 300.0}}) {
        const std::vector<double> values = RegionSeries(c.level, c.amplitude);
        // numpy: the row region's mean series as float32 (sum / (N + 1e-7)), the column's (N + 1e-9),
        // Pearson's r by np.corrcoef (0 for a constant series), z = arctanh(r).
        const std::string script =
            "import sys, numpy as np\n"
            "T, R = " + std::to_string(kSoundT) + ", " + std::to_string(kRegions) + "\n"
            "v = np.fromfile(sys.argv[1]).reshape(2 * R, T)\n"
            "sums = v[0::2] + v[1::2]\n"
            "rows = (sums / (2 + 1e-7)).astype(np.float32).astype(np.float64)\n"
            "cols = (sums / (2 + 1e-9)).astype(np.float32).astype(np.float64)\n"
            "z = np.zeros((R, R))\n"
            "for i in range(R):\n"
            "    for j in range(i + 1, R):\n"
            "        if np.ptp(rows[i]) == 0 or np.ptp(cols[j]) == 0: continue\n"
            "        z[i, j] = np.arctanh(np.corrcoef(rows[i], cols[j])[0, 1])\n"
            "z.ravel().tofile(sys.argv[2])\n";
        // The two divisors matter at this level. For the constant 25000 the row mean is 50000 / (2
        // + 1e-7) = 24999.99875, which float32 rounds to about 24999.998, while the column mean
        // rounds to 25000. The script therefore rounds rows and columns separately, as the tested
        // code is expected to.
        const std::vector<double> reference = RunPythonReference(script, values);
        // An assertion, because the loops below index the reference and a script that failed would
        // leave it short.
        ASSERT_EQ(reference.size(), static_cast<size_t>(kRegions * kRegions));

        SeriesFixture fx(2 * kRegions, kSoundT, values, c.datatype);
        BAMASKPAR* table = fx.Table(PairedRegions());
        QZ_fMRIProcessing q;
        RecordingSink sink;
        q.SetMessageSink(&sink);
        q.nTimePoints = kSoundT;
        float* z = nullptr;
        int n = 0;
        ASSERT_EQ(q.ObtainPandNZScores(&fx.image, table, &z, n), 1);
        ASSERT_EQ(n, kRegions);
        // Only pairs above the diagonal are compared; the script leaves the rest of its matrix at
        // 0.
        for (int i = 0; i < kRegions; ++i)
            for (int j = i + 1; j < kRegions; ++j) {
                const double expected = reference[static_cast<size_t>(i) * kRegions + j];
                // The tolerance is absolute up to |z| = 1 and relative beyond it: 1e-5 at z = 0.5,
                // 2e-5 at z = 2.
                ASSERT_NEAR(z[i * kRegions + j], expected, 1e-5 * std::max(1.0, std::fabs(expected)))
                    << c.datatype << " pair " << i << "," << j;
            }
        // Region 1 is row 0. Its entries must be exactly 0, since the tolerance above would let a
        // small rounding remainder through.
        for (int j = 1; j < kRegions; ++j) ASSERT_EQ(z[j], 0.0f) << "constant region with " << j;
        // A constant region is valid input, so it must not be reported.
        EXPECT_TRUE(sink.messages.empty());
    }
}

TEST(RegionPairZ, ARegionHoldingANonFiniteValueIsTakenAsEmptyByEveryMember) {
    // Region 3 holds a NaN in one volume; each member must give what it gives with region 3 empty,
    // and say so once.
    const int voxels = 12;
    std::mt19937 gen(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> values(static_cast<size_t>(voxels) * kSoundT);
    for (double& v : values) v = 100.0 + 10.0 * noise(gen);
    const std::vector<std::vector<int>> regions = {{0, 1, 2}, {3, 4}, {5, 6, 7}, {8, 9, 10, 11}};
    std::vector<std::vector<int>> withoutThird = regions;
    withoutThird[2].clear();
    std::vector<double> spoiled = values;
    // Voxel 6 is the middle one of region 3 (voxels 5, 6, 7), so a single bad sample among its 3 x
    // 230 must empty the whole region.
    spoiled[static_cast<size_t>(6) * kSoundT + 17] = std::numeric_limits<double>::quiet_NaN();

    // Brings members with different signatures and result types to one form, a flat list of
    // floats, so that one loop can compare them all.
    struct Member {
        const char* name;
        std::function<std::vector<float>(QZ_fMRIProcessing&, nifti_image*, BAMASKPAR*)> run;
    };
    // Wraps a member pointer of the z matrix signature. The n x n result is copied into a vector,
    // so the expected values do not depend on what the second run does with the memory behind z.
    auto zMember = [](int (QZ_fMRIProcessing::*call)(nifti_image*, BAMASKPAR*, float**, int&)) {
        return [call](QZ_fMRIProcessing& q, nifti_image* image, BAMASKPAR* table) {
            float* z = nullptr;
            int n = 0;
            EXPECT_EQ((q.*call)(image, table, &z, n), 1);
            return std::vector<float>(z, z + n * n);
        };
    };
    const Member members[] = {
        {"OutputPZScores", zMember(&QZ_fMRIProcessing::OutputPZScores)},
        {"OutputZScores", zMember(&QZ_fMRIProcessing::OutputZScores)},
        {"OutputTValue", zMember(&QZ_fMRIProcessing::OutputTValue)},
        {"ObtainCorrelationPbConn weights",
         [](QZ_fMRIProcessing& q, nifti_image* image, BAMASKPAR* table) {
             // Four regions give 16 records, and the two weights of each make 32 floats.
             PBCONNPR* matrix = nullptr;
             EXPECT_EQ(q.AALCorrelationPbConn(image, table, 4, &matrix), 1);
             std::vector<float> out;
             for (int k = 0; k < 16; ++k) out.insert(out.end(), {matrix[k].fSynchWeight, matrix[k].fAsynchWeight});
             return out;
         }},
    };
    for (const Member& m : members) {
        SeriesFixture clean(voxels, kSoundT, values, DT_FLOAT32_CODE);
        SeriesFixture bad(voxels, kSoundT, spoiled, DT_FLOAT32_CODE);
        // A new object and sink for each member, so that the message count below belongs to that
        // member alone.
        QZ_fMRIProcessing q;
        RecordingSink sink;
        q.SetMessageSink(&sink);
        q.nTimePoints = kSoundT;
        // One slot more than the four regions, as the 84-region label-indexed table has 85.
        q.nRegionSlots = 5;
        // The run with region 3 empty comes first and must be silent; the one message counted
        // later can then only come from the run with the NaN.
        const std::vector<float> expected = m.run(q, &clean.image, clean.Table(withoutThird));
        EXPECT_TRUE(sink.messages.empty()) << m.name;
        const std::vector<float> actual = m.run(q, &bad.image, bad.Table(regions));
        ASSERT_EQ(actual.size(), expected.size());
        // Exact equality also catches a NaN that leaks into the result, because a NaN equals
        // nothing, itself included.
        for (size_t k = 0; k < actual.size(); ++k) EXPECT_EQ(actual[k], expected[k]) << m.name << " entry " << k;
        ASSERT_EQ(sink.messages.size(), 1u) << m.name;
        EXPECT_EQ(sink.messages[0], "1 region holds values that are not finite numbers; such a region was treated as "
                                    "an empty one.")
            << m.name;
    }
}

TEST(RegionPairZ, RefusedInputsSayWhyAndReportNoSuccess) {
    const std::vector<double> values = RegionSeries(500.0, 20.0);
    std::vector<std::vector<int>> outside = PairedRegions();
    // Changes the second voxel of region 41 from 81 to 168, where the last valid index is 167. One
    // bad voxel in one region must refuse the whole call.
    outside[40][1] = 2 * kRegions;  // one past the grid: labels made on another grid
    struct Case {
        const char* name;
        std::vector<std::vector<int>> regions;
        int timePoints;
        std::string message;
    };
    const Case cases[] = {
        {"labels on another grid", outside, kSoundT,
         "The region table lists voxels outside the series' grid: the labels lie on another grid; no connectivity "
         "was computed."},
        {"series shorter than asked", PairedRegions(), kSoundT + 1,
         "The series holds fewer volumes than the 231 asked for; no connectivity was computed."},
    };
    for (const Case& c : cases) {
        SeriesFixture fx(2 * kRegions, kSoundT, values, DT_FLOAT32_CODE);
        BAMASKPAR* table = fx.Table(c.regions);
        QZ_fMRIProcessing q;
        RecordingSink sink;
        q.SetMessageSink(&sink);
        // The second case differs only here: it asks for 231 volumes of a series that holds 230.
        q.nTimePoints = c.timePoints;
        q.nRegionSlots = kRegions + 1;
        float* z = nullptr;
        int n = 0;
        EXPECT_EQ(q.ObtainPandNZScores(&fx.image, table, &z, n), 0) << c.name;
        // z started as null, so a refused call must still hand out a full 84 x 84 matrix, filled
        // with zeros.
        for (int k = 0; k < kRegions * kRegions; ++k) ASSERT_EQ(z[k], 0.0f) << c.name;
        EXPECT_EQ(q.OutputPZScores(&fx.image, table, &z, n), 0) << c.name;
        PBCONNPR* matrix = nullptr;
        EXPECT_EQ(q.AALCorrelationPbConn(&fx.image, table, kRegions, &matrix), 0) << c.name;
        // Three members were called on one sink, and each must report its refusal once. The
        // asserted count also catches a member that returns 0 without saying why.
        ASSERT_EQ(sink.messages.size(), 3u) << c.name;
        for (const std::string& message : sink.messages) EXPECT_EQ(message, c.message) << c.name;
    }
}

// The sink is set on the outer object while the refusal arises in its pDTIProcessing member, so
// the message arrives only if the two are connected.
TEST(GraphRefusals, TheGraphRoutinesRefusalsReachTheObjectsMessages) {
    QZ_fMRIProcessing q;
    RecordingSink sink;
    q.SetMessageSink(&sink);
    EXPECT_EQ(q.pDTIProcessing->Centrality(nullptr, 3), nullptr);
    // Asserted so that messages[0] and severities[0] are not read from empty lists.
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], "No centrality was computed: no path table was given.");
    EXPECT_EQ(sink.severities[0], MessageSeverity::Error);
}
