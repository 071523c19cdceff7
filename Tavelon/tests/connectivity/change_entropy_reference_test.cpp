// The change and entropy connectivity matrices against an independent numpy reference
// (testdata/connectivity/change_entropy_reference.py), every field of every record, on one small
// series stored as float32 and as int16, through an 85-slot Brodmann table and a 16-region AAL table
// that both leave regions empty.
#include "QZ_fMRIProcessing.h"
#include "shell_quoted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kNx = 8, kNy = 6, kNz = 4, kVolume = kNx * kNy * kNz;
constexpr int kTimePoints = 230;      // the object's default series length: 228 lagged change pairs
constexpr int kStoredVolumes = 233;   // the image holds a few more volumes, which must not be read
constexpr int kEntropyRegions = 14;          // regions with voxels
constexpr int kAALRegions = 16;
// Labels of the fourteen regions in the Brodmann table (84 regions) and in the AAL table (16);
// every other label of either table is an empty region.
constexpr int kBrodmannLabels[kEntropyRegions] = {1, 2, 5, 9, 17, 23, 30, 41, 52, 63, 77, 84, 36, 70};
constexpr int kAALLabels[kEntropyRegions] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 14, 16, 15};
constexpr int kVoxelCounts[kEntropyRegions] = {4, 3, 6, 5, 1, 2, 4, 3, 5, 6, 2, 4, 3, 4};
// A voxel-to-world transform with offsets and a little shear, so that centroids and distances
// depend on every coefficient.
constexpr float kAffine[3][4] = {{-3.0f, 0.25f, 0.0f, 90.5f}, {0.125f, 3.0f, 0.0f, -126.0f}, {0.0f, 0.0f, 3.5f, -72.0f}};

using Signal = std::vector<double>;

Signal Smooth(unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
    const double p1 = phase(random), p2 = phase(random);
    Signal s(kStoredVolumes);
    for (int t = 0; t < kStoredVolumes; ++t)
        s[t] = std::sin(6.283185307179586 * t / 19.0 + p1) + 0.5 * std::sin(6.283185307179586 * t / 7.0 + p2) + noise(random);
    return s;
}

// The driver one step later, same way (sign 1) or opposite way (sign -1).
Signal Follow(const Signal& driver, double sign, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    Signal s(kStoredVolumes);
    s[0] = noise(random);
    for (int t = 1; t < kStoredVolumes; ++t) s[t] = sign * driver[t - 1] + noise(random);
    return s;
}

// Piecewise constant: many changes of exactly 0, in both datatypes. The level steps (always by a
// nonzero amount) between t and t + 1 for every t in `steps`.
Signal Stairs(const std::vector<int>& steps, double scale) {
    Signal s(kStoredVolumes);
    int level = 0;
    for (int t = 0; t < kStoredVolumes; ++t) {
        s[t] = scale * static_cast<double>(level % 4) - 1.5 * scale;
        for (int step : steps) level += step == t;
    }
    return s;
}

// Steps at t = 3, 7, 11, ... below `last`, and at the extra ones.
std::vector<int> EveryFourth(int last, const std::vector<int>& extra = {}) {
    std::vector<int> steps(extra);
    for (int t = 3; t <= last; t += 4) steps.push_back(t);
    return steps;
}

// Region signals by region index: same-way and opposite-way followers led by a region of a higher
// label (their weight ends below the diagonal) and by a lower one, a constant region (no variance),
// a near copy of another region (r above 0.99) and three stair regions whose lagged change pairs are
// mostly two changes of exactly 0 (two move the same way, the third the opposite way), and two
// stair pairs on the one-half boundary: two regions stepping at the same isolated steps share the
// lagged pairs of two changes of exactly 0, which each step removes two of (one at the end of the
// pairs). Steps 3, 7, .., 227 leave 114 of the 228 pairs (just below one half); steps 3, .., 223 and
// 228 leave 115 (just above).
std::vector<Signal> RegionSignals() {
    std::vector<Signal> s(kEntropyRegions);
    s[3] = Smooth(11);
    s[0] = Follow(s[3], 1.0, 12);
    s[1] = Smooth(13);
    s[2] = Follow(s[1], -1.0, 14);
    s[4] = Stairs(EveryFourth(227), 0.5);
    s[5] = Signal(kStoredVolumes, 0.0);
    s[6] = Stairs(EveryFourth(227), 1.0);
    s[7] = Stairs(EveryFourth(231), -0.7);
    s[8] = Follow(s[3], -1.0, 16);
    s[9] = Follow(s[1], 1.0, 17);  // after the shift below: a copy of region 1
    for (int t = 0; t + 1 < kStoredVolumes; ++t) s[9][t] = s[9][t + 1];
    s[10] = Smooth(18);
    s[11] = Follow(s[10], 1.0, 19);
    s[12] = Stairs(EveryFourth(223, {228}), 1.0);
    s[13] = Stairs(EveryFourth(223, {228}), 0.6);
    return s;
}

struct Fixture {
    std::unique_ptr<nifti_image, void (*)(nifti_image*)> image{nullptr, FreeNiftiImage};
    std::vector<std::vector<BACOORdPAR>> regionVoxels;  // by region index, in storage order
};

// Regions take voxels spread over the grid (a fixed shuffle); each voxel carries its region's signal
// plus a voxel offset that does not change in time and a little voxel noise that does (none for the
// constant and stair regions, whose series must keep their exact zero changes).
Fixture MakeFixture(int datatype) {
    Fixture f;
    std::vector<int> order(kVolume);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    const std::vector<Signal> signals = RegionSignals();

    nifti_image* image = new nifti_image();
    image->ndim = 4;
    image->nx = kNx;
    image->ny = kNy;
    image->nz = kNz;
    image->nt = kStoredVolumes;
    image->nu = image->nv = image->nw = 1;
    image->dim[0] = 4;
    image->dim[1] = kNx;
    image->dim[2] = kNy;
    image->dim[3] = kNz;
    image->dim[4] = kStoredVolumes;
    image->dx = image->dy = image->dz = 3.0f;
    image->pixdim[1] = image->pixdim[2] = image->pixdim[3] = 3.0f;
    image->sform_code = 1;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) image->sto_xyz[r][c] = kAffine[r][c];
    image->sto_xyz[3][3] = 1.0f;
    image->datatype = datatype;
    image->nbyper = datatype == DT_INT16_CODE ? 2 : 4;
    image->nvox = kVolume * kStoredVolumes;
    image->data = std::calloc(static_cast<size_t>(image->nvox), image->nbyper);
    f.image.reset(image);

    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    int next = 0;
    f.regionVoxels.resize(kEntropyRegions);
    for (int r = 0; r < kEntropyRegions; ++r) {
        std::vector<int> offsets(order.begin() + next, order.begin() + next + kVoxelCounts[r]);
        next += kVoxelCounts[r];
        std::sort(offsets.begin(), offsets.end());
        const bool exactChanges = r == 4 || r == 5 || r == 6 || r == 7 || r >= 12;
        for (int offset : offsets) {
            BACOORdPAR c{};
            c.x = static_cast<int16_t>(offset % kNx);
            c.y = static_cast<int16_t>((offset / kNx) % kNy);
            c.z = static_cast<int16_t>(offset / (kNx * kNy));
            f.regionVoxels[r].push_back(c);
            const double voxelOffset = 0.2 * noise(random);
            for (int t = 0; t < kStoredVolumes; ++t) {
                const double value = signals[r][t] + voxelOffset + (exactChanges ? 0.0 : 0.05 * noise(random));
                const size_t index = static_cast<size_t>(t) * kVolume + offset;
                if (datatype == DT_INT16_CODE)
                    static_cast<int16_t*>(image->data)[index] = static_cast<int16_t>(std::lround(1000.0 + 100.0 * value));
                else
                    static_cast<float*>(image->data)[index] = static_cast<float>(value);
            }
        }
    }
    return f;
}

// A label-indexed table of `slots` slots with region r in slot labels[r]; every other slot is empty.
std::vector<BAMASKPAR> LabelTable(Fixture& f, const int* labels, int slots) {
    std::vector<BAMASKPAR> table(slots);
    for (int r = 0; r < kEntropyRegions; ++r) {
        table[labels[r]].nVoxels = static_cast<int>(f.regionVoxels[r].size());
        table[labels[r]].pstVoxels = f.regionVoxels[r].data();
    }
    return table;
}

// The reference's seven fields per record, members one after another; empty when it could not run.
std::vector<double> RunReference(const Fixture& f, const std::vector<BAMASKPAR>& table, int n,
                                 const std::string& members) {
    static int call = 0;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("change_entropy_reference_" + std::to_string(getpid()) + "_" +
                                       std::to_string(call++));
    std::filesystem::create_directories(dir);
    {
        std::ofstream data(dir / "data.raw", std::ios::binary);
        data.write(static_cast<const char*>(f.image->data),
                   static_cast<std::streamsize>(f.image->nvox) * f.image->nbyper);
        std::vector<int32_t> labels(kVolume, 0);
        for (int k = 1; k <= n; ++k)
            for (int v = 0; v < table[k].nVoxels; ++v) {
                const BACOORdPAR& c = table[k].pstVoxels[v];
                labels[c.x + kNx * (c.y + kNy * c.z)] = k;
            }
        std::ofstream out(dir / "labels.raw", std::ios::binary);
        out.write(reinterpret_cast<const char*>(labels.data()), static_cast<std::streamsize>(sizeof(int32_t)) * kVolume);
    }
    std::string command =
        ShellQuoted(VELMORAN_PYTHON) + " " +
        ShellQuoted(VELMORAN_TEST_DATA "/connectivity/change_entropy_reference.py") + " " +
        ShellQuoted((dir / "data.raw").string()) + " " + (f.image->datatype == DT_INT16_CODE ? "int16" : "float32") +
        " " + ShellQuoted((dir / "labels.raw").string()) + " " + std::to_string(kNx) + " " + std::to_string(kNy) + " " +
        std::to_string(kNz) + " " + std::to_string(kTimePoints) + " " + std::to_string(n) + " " + members;
    for (const auto& row : kAffine)
        for (float a : row) {
            char text[32];
            std::snprintf(text, sizeof text, " %.9g", a);
            command += text;
        }
    std::vector<double> values;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        double v = 0.0;
        while (std::fscanf(pipe, "%lf", &v) == 1) values.push_back(v);
        pclose(pipe);
    }
    std::filesystem::remove_all(dir);
    return values;
}

// Every field of every record against the reference block of one member.
void ExpectMatrixMatches(const PBCONNPR* m, const double* expected, int n) {
    for (int k = 0; k < n * n; ++k) {
        const double* e = expected + 7 * k;
        const PBCONNPR& r = m[k];
        const std::string where = std::to_string(k / n + 1) + "," + std::to_string(k % n + 1);
        EXPECT_NEAR(r.fSynchWeight, e[0], 1e-6 * std::max(1.0, std::abs(e[0]))) << where;
        EXPECT_EQ(r.fSynchSet, e[1]) << where;
        EXPECT_EQ(r.fAsynchWeight, e[2]) << where;
        EXPECT_EQ(r.fAsynchSet, e[3]) << where;
        EXPECT_NEAR(r.fSynchP, e[4], 1e-5 * e[4] + 1e-44) << where;
        EXPECT_EQ(r.fAsynchP, e[5]) << where;
        EXPECT_NEAR(r.fDistance, e[6], 1e-5 * std::max(1.0, e[6])) << where;
    }
}

// How many records of a reference block carry a weight, below the diagonal and with p = value.
struct Coverage {
    int weights = 0, belowDiagonal = 0, pValue = 0;
};
Coverage Count(const double* expected, int n, double p) {
    Coverage c;
    for (int k = 0; k < n * n; ++k) {
        if (expected[7 * k] <= 0.0) continue;
        ++c.weights;
        c.belowDiagonal += k / n > k % n;
        c.pValue += expected[7 * k + 4] == p;
    }
    return c;
}

class ChangeEntropyReference : public ::testing::TestWithParam<int> {};

TEST_P(ChangeEntropyReference, BrodmannMembersMatchOnEveryField) {
    Fixture f = MakeFixture(GetParam());
    std::vector<BAMASKPAR> table = LabelTable(f, kBrodmannLabels, 85);
    const int n = 84;
    const std::vector<double> expected =
        RunReference(f, table, n, "change-sync,change-async,entropy-sync,entropy-async");
    ASSERT_EQ(expected.size(), static_cast<size_t>(4 * 7 * n * n)) << "the numpy reference did not run";

    using Member = int (QZ_fMRIProcessing::*)(nifti_image*, BAMASKPAR*, PBCONNPR**, int&);
    const struct {
        const char* name;
        Member member;
    } members[] = {{"ObtainSynchChangeCPbConn", &QZ_fMRIProcessing::ObtainSynchChangeCPbConn},
                   {"ObtainAsynChangeCPbConn", &QZ_fMRIProcessing::ObtainAsynChangeCPbConn},
                   {"ObtainSynchEntropyConn", &QZ_fMRIProcessing::ObtainSynchEntropyConn},
                   {"ObtainAsynEntropyConn", &QZ_fMRIProcessing::ObtainAsynEntropyConn}};
    QZ_fMRIProcessing q;
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(members[index].name);
        PBCONNPR* m = nullptr;
        int count = 0;
        ASSERT_EQ((q.*members[index].member)(f.image.get(), table.data(), &m, count), 1);
        ASSERT_EQ(count, n);
        const double* block = expected.data() + static_cast<size_t>(index) * 7 * n * n;
        ExpectMatrixMatches(m, block, n);
        // The series exercises what the comparison is meant to cover: weights in both directions of
        // the label order and, for the entropy members, the p cut-off of large t.
        const Coverage c = Count(block, n, 1e-18);
        EXPECT_GE(c.weights, 3);
        EXPECT_GE(c.belowDiagonal, 1);
        if (index >= 2) {
            EXPECT_GE(c.pValue, 1);
        }
        if (index == 2) {
            EXPECT_GE(Count(block, n, 0.0).pValue, 1);  // r above 0.99
        }
        if (index == 0 || index == 2) {
            // The stair pairs on the one-half boundary: 114 of 228 pairs give no weight, 115 give one.
            auto weightOf = [&](int from, int to) {
                return block[7 * ((kBrodmannLabels[from] - 1) * n + kBrodmannLabels[to] - 1)];
            };
            EXPECT_EQ(weightOf(4, 6), 0.0);
            EXPECT_GT(weightOf(12, 13), 0.0);
        }
    }
}

TEST_P(ChangeEntropyReference, AALMembersMatchOnEveryField) {
    Fixture f = MakeFixture(GetParam());
    std::vector<BAMASKPAR> table = LabelTable(f, kAALLabels, kAALRegions + 1);
    const int n = kAALRegions;
    const std::vector<double> expected = RunReference(f, table, n, "aal-entropy-sync,aal-entropy-async");
    ASSERT_EQ(expected.size(), static_cast<size_t>(2 * 7 * n * n)) << "the numpy reference did not run";

    using Member = int (QZ_fMRIProcessing::*)(nifti_image*, BAMASKPAR*, int, PBCONNPR**);
    const struct {
        const char* name;
        Member member;
    } members[] = {{"AALSynchEntropyConn", &QZ_fMRIProcessing::AALSynchEntropyConn},
                   {"AALAsynEntropyConn", &QZ_fMRIProcessing::AALAsynEntropyConn}};
    QZ_fMRIProcessing q;
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(members[index].name);
        PBCONNPR* m = nullptr;
        ASSERT_EQ((q.*members[index].member)(f.image.get(), table.data(), n, &m), 1);
        const double* block = expected.data() + static_cast<size_t>(index) * 7 * n * n;
        ExpectMatrixMatches(m, block, n);
        const Coverage c = Count(block, n, 1e-18);
        EXPECT_GE(c.weights, 3);
        EXPECT_GE(c.belowDiagonal, 1);
        EXPECT_EQ(c.pValue, 0);  // no p cut-offs in the AAL members
    }
}

// A series of a datatype that is not read (uint8) computes nothing: each member refuses it (0, not a
// valid subject) and hands back the matrix after its closing pass on default records, off-diagonal
// distances 100000 and diagonal distances 0.
TEST(ChangeEntropyRefused, UnreadDatatypeLeavesTheClosedDefaultMatrix) {
    Fixture f = MakeFixture(DT_FLOAT32_CODE);
    f.image->datatype = DT_UINT8_CODE;
    std::vector<BAMASKPAR> brodmann = LabelTable(f, kBrodmannLabels, 85);
    std::vector<BAMASKPAR> aal = LabelTable(f, kAALLabels, kAALRegions + 1);
    using Brodmann = int (QZ_fMRIProcessing::*)(nifti_image*, BAMASKPAR*, PBCONNPR**, int&);
    using AAL = int (QZ_fMRIProcessing::*)(nifti_image*, BAMASKPAR*, int, PBCONNPR**);
    QZ_fMRIProcessing q;
    auto expectDefaults = [](const PBCONNPR* m, int n) {
        for (int k = 0; k < n * n; ++k) {
            const bool diagonal = k / n == k % n;
            EXPECT_EQ(m[k].fSynchWeight, 0.0f) << k;
            EXPECT_EQ(m[k].fSynchSet, 0.0f) << k;
            EXPECT_EQ(m[k].fAsynchWeight, 0.0f) << k;
            EXPECT_EQ(m[k].fAsynchSet, 0.0f) << k;
            EXPECT_EQ(m[k].fSynchP, 100000.0f) << k;
            EXPECT_EQ(m[k].fAsynchP, 100000.0f) << k;
            EXPECT_EQ(m[k].fDistance, diagonal ? 0.0f : 100000.0f) << k;
        }
    };
    for (Brodmann member : {&QZ_fMRIProcessing::ObtainSynchChangeCPbConn, &QZ_fMRIProcessing::ObtainAsynChangeCPbConn,
                            &QZ_fMRIProcessing::ObtainSynchEntropyConn, &QZ_fMRIProcessing::ObtainAsynEntropyConn}) {
        PBCONNPR* m = nullptr;
        int n = 0;
        EXPECT_EQ((q.*member)(f.image.get(), brodmann.data(), &m, n), 0);
        ASSERT_EQ(n, 84);
        ASSERT_NE(m, nullptr);
        expectDefaults(m, n);
    }
    for (AAL member : {&QZ_fMRIProcessing::AALSynchEntropyConn, &QZ_fMRIProcessing::AALAsynEntropyConn}) {
        PBCONNPR* m = nullptr;
        EXPECT_EQ((q.*member)(f.image.get(), aal.data(), kAALRegions, &m), 0);
        ASSERT_NE(m, nullptr);
        expectDefaults(m, kAALRegions);
    }
}

// Two regions whose series are constant (at values that make the double sums N * sum(a^2) - sum(a)^2
// round to a small positive number with 300 time points) have no correlation: no member may give
// them a weight. Evaluated from the rounded sums, r came out near 1.5 and the same-direction
// members gave the pair the saturated weight 33 with p 0.
TEST(ChangeEntropyConstantRegions, NeverConnected) {
    const int timePoints = 300;
    nifti_image* image = new nifti_image();
    image->ndim = 4;
    image->nx = 3;
    image->ny = 2;
    image->nz = 1;
    image->nt = timePoints;
    image->nu = image->nv = image->nw = 1;
    image->dim[0] = 4;
    image->dim[1] = 3;
    image->dim[2] = 2;
    image->dim[3] = 1;
    image->dim[4] = timePoints;
    image->dx = image->dy = image->dz = 2.0f;
    image->datatype = DT_INT16_CODE;
    image->nbyper = 2;
    image->nvox = 6 * timePoints;
    image->data = std::calloc(static_cast<size_t>(image->nvox), 2);
    std::unique_ptr<nifti_image, void (*)(nifti_image*)> owned(image, FreeNiftiImage);
    const int16_t voxelValues[6] = {-2036, -2036, -2035, -8029, -8029, -8028};  // region sums -6107 and -24086
    for (int t = 0; t < timePoints; ++t)
        for (int v = 0; v < 6; ++v) static_cast<int16_t*>(image->data)[t * 6 + v] = voxelValues[v];
    std::vector<BACOORdPAR> voxels[2];
    for (int v = 0; v < 6; ++v) {
        BACOORdPAR c{};
        c.x = static_cast<int16_t>(v % 3);
        c.y = static_cast<int16_t>(v / 3);
        voxels[v / 3].push_back(c);
    }
    std::vector<BAMASKPAR> table(85);
    for (int k = 1; k <= 2; ++k) {
        table[k].nVoxels = 3;
        table[k].pstVoxels = voxels[k - 1].data();
    }
    QZ_fMRIProcessing q;
    q.fMRIProcessingInitialize(timePoints);
    auto expectUnconnected = [](const PBCONNPR* m, int n) {
        for (int k = 0; k < n * n; ++k) {
            EXPECT_EQ(m[k].fSynchWeight, 0.0f) << k;
            EXPECT_EQ(m[k].fSynchP, 100000.0f) << k;
        }
    };
    using Brodmann = int (QZ_fMRIProcessing::*)(nifti_image*, BAMASKPAR*, PBCONNPR**, int&);
    using AAL = int (QZ_fMRIProcessing::*)(nifti_image*, BAMASKPAR*, int, PBCONNPR**);
    for (Brodmann member : {&QZ_fMRIProcessing::ObtainSynchChangeCPbConn, &QZ_fMRIProcessing::ObtainAsynChangeCPbConn,
                            &QZ_fMRIProcessing::ObtainSynchEntropyConn, &QZ_fMRIProcessing::ObtainAsynEntropyConn}) {
        PBCONNPR* m = nullptr;
        int n = 0;
        ASSERT_EQ((q.*member)(image, table.data(), &m, n), 1);
        expectUnconnected(m, n);
    }
    for (AAL member : {&QZ_fMRIProcessing::AALSynchEntropyConn, &QZ_fMRIProcessing::AALAsynEntropyConn}) {
        PBCONNPR* m = nullptr;
        ASSERT_EQ((q.*member)(image, table.data(), 2, &m), 1);
        expectUnconnected(m, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Datatypes, ChangeEntropyReference, ::testing::Values(DT_FLOAT32_CODE, DT_INT16_CODE),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == DT_INT16_CODE ? "Int16" : "Float32");
                         });

}  // namespace
