// The activation reports against scipy.ndimage.label (3 x 3 x 3 structure), numpy.bincount and
// scipy.ndimage.map_coordinates on a fixture with three blobs and a shifted 3 mm atlas
// (testdata/parvane/activation, made by make_reference.py), plus the list cap and empty images.

#include "parvane/KVQ_NIFTI_IO.h"
#include "parvane/activation_report.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using parvane_test::Words;

// These two values must equal the ones expected.txt was computed with, because the cluster, point,
// area and false-voxel lines are compared with calls that pass them. Changing either means
// regenerating the reference data.
constexpr float kThreshold = 4.84f;
constexpr int kClusterSize = 40;

// Loads the two images and the reference lines before each test. A reference line is a list of
// words: the kind of report first, then, except on the counts line, the side ("pos" or "neg") and
// the region naming ("area" or "index"), then the numbers.
class ActivationReport : public testing::Test {
protected:
    void SetUp() override {
        const std::string folder = std::string(VELMORAN_TEST_DATA) + "/parvane/activation/";
        // Images read through io are not released by the tests that use them, unlike those of
        // GridImage, which the tests hand to FreeNiftiImage.
        stat = io.nifti_image_read(folder + "stat.nii.gz");
        atlas = io.nifti_image_read(folder + "atlas.nii.gz");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below can use
        // stat and atlas without checking for null.
        ASSERT_NE(stat, nullptr);
        ASSERT_NE(atlas, nullptr);
        std::ifstream in(folder + "expected.txt");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) expected.push_back(Words(line));
        // A missing expected.txt raises no error of its own; the stream just yields no lines, and
        // this check is what reports it.
        ASSERT_FALSE(expected.empty());
    }

    // Picks the reference lines of one kind in file order, which the cluster test relies on. An
    // empty side matches on the kind alone, and the short-circuit then leaves words 1 and 2
    // unread; the counts line needs this because numbers stand there.
    std::vector<std::vector<std::string>> Lines(const std::string& kind, const std::string& side,
                                                const std::string& naming) const {
        std::vector<std::vector<std::string>> lines;
        for (const auto& words : expected)
            if (words[0] == kind && (side.empty() || (words[1] == side && words[2] == naming))) lines.push_back(words);
        return lines;
    }

    KVQ_NIFTI_IO io;
    nifti_image* stat = nullptr;
    nifti_image* atlas = nullptr;
    std::vector<std::vector<std::string>> expected;
};

double Number(const std::string& word) { return std::stod(word); }

// The tolerance is relative for large values and absolute for small ones: a sum of 250 may differ
// by 0.25, while a value of 0.2 may differ by 0.001. Without the floor of 1, a coordinate or value
// of 0 would have to match exactly.
void ExpectNear(const std::string& word, double actual, const std::string& what) {
    EXPECT_NEAR(Number(word), actual, 1e-3 * std::max(1.0, std::fabs(actual))) << what;
}

// Ties one report function to the side and naming words that select its reference lines, so one
// loop can check all four variants.
struct ClusterCall {
    const char* side;
    const char* naming;
    int (*call)(const nifti_image*, const nifti_image*, float, int, ACTIVINFOPAR&, std::vector<CLUSTEINFOPAR>&,
                int&);
};

TEST_F(ActivationReport, ClustersMatchScipyLabelAndBincount) {
    const ClusterCall calls[] = {
        {"pos", "area", parvane::ActivationShowingBuf},
        {"neg", "area", parvane::NegActivationShowingBuf},
        {"pos", "index", parvane::ActivationShowingBufNew},
        {"neg", "index", parvane::NegActivationShowingBufNew},
    };
    for (const ClusterCall& c : calls) {
        SCOPED_TRACE(std::string(c.side) + " " + c.naming);
        ACTIVINFOPAR info{};
        std::vector<CLUSTEINFOPAR> clusters;
        // Starts at -1, which no line count can equal, so a call that leaves the count unset
        // fails.
        int count = -1;
        ASSERT_EQ(1, c.call(stat, atlas, kThreshold, kClusterSize, info, clusters, count));
        const auto lines = Lines("cluster", c.side, c.naming);
        // Fatal, because the loop below uses the count to index both the reference lines and the
        // records.
        ASSERT_EQ(int(lines.size()), count);
        ASSERT_EQ(clusters.size(), size_t(count) + 1);  // record 0 unused
        for (int i = 1; i <= count; ++i) {
            // Record i belongs to line i - 1 since record 0 is unused. The lines must therefore
            // stand in the report's own order; the same clusters in another order would fail.
            const auto& w = lines[size_t(i - 1)];
            const CLUSTEINFOPAR& r = clusters[size_t(i)];
            EXPECT_EQ(std::stoi(w[3]), r.nVoxels);
            ExpectNear(w[4], r.fSum, "sum");
            ExpectNear(w[5], r.fPeakValue, "peak");
            ExpectNear(w[6], r.fPeakX, "peak x");
            ExpectNear(w[7], r.fPeakY, "peak y");
            ExpectNear(w[8], r.fPeakZ, "peak z");
            ExpectNear(w[9], r.fMinValue, "minimum");
            ExpectNear(w[10], r.fMinX, "minimum x");
            ExpectNear(w[11], r.fMinY, "minimum y");
            ExpectNear(w[12], r.fMinZ, "minimum z");
            EXPECT_EQ(std::stoi(w[13]), r.nPeakRegion);
            // Fatal, because the next loop reads one word per listed region from word 15 on, and a
            // larger count would run past the end of the line.
            ASSERT_EQ(std::stoi(w[14]), r.nRegionCount);
            // Each listed region is one word, "region:voxels", so 120 voxels of region 17 read
            // "17:120". Comparing word by word checks the order of the list as well as its
            // contents.
            for (int j = 0; j < r.nRegionCount; ++j)
                EXPECT_EQ(w[15 + size_t(j)], std::to_string(r.nRegions[j]) + ":" + std::to_string(r.nRegionVoxels[j]))
                    << "listed region " << j;
        }
    }
}

struct PointCall {
    const char* side;
    const char* naming;
    int (*call)(const nifti_image*, const nifti_image*, float, float, float, float, parvane::PointValues&);
};

TEST_F(ActivationReport, PointValuesMatchNearestTrilinearAndLabel) {
    const PointCall calls[] = {
        {"pos", "area", parvane::ObtainValue},
        {"neg", "area", parvane::ObtainNegValue},
        {"pos", "index", parvane::ObtainValueNew},
        {"neg", "index", parvane::ObtainNegValueNew},
    };
    for (const PointCall& c : calls) {
        const auto lines = Lines("point", c.side, c.naming);
        // Without this, a kind or naming that matches no line would let the loop run zero times
        // and the test pass unchecked.
        ASSERT_FALSE(lines.empty());
        for (const auto& w : lines) {
            SCOPED_TRACE(std::string(c.side) + " " + c.naming + " at " + w[3] + " " + w[4] + " " + w[5]);
            parvane::PointValues v;
            ASSERT_EQ(1, c.call(stat, atlas, float(Number(w[3])), float(Number(w[4])), float(Number(w[5])),
                                kThreshold, v));
            ExpectNear(w[6], v.pixel, "pixel");
            ExpectNear(w[7], v.voxel, "voxel");
            // Voxel counts and region numbers must match exactly; only measured values and
            // positions get the tolerance.
            EXPECT_EQ(std::stoi(w[8]), v.clusterSize);
            ExpectNear(w[9], v.peakValue, "peak");
            ExpectNear(w[10], v.peakX, "peak x");
            ExpectNear(w[11], v.peakY, "peak y");
            ExpectNear(w[12], v.peakZ, "peak z");
            EXPECT_EQ(std::stoi(w[13]), v.region);
        }
    }
}

struct AreaCall {
    const char* side;
    const char* naming;
    int (*call)(const nifti_image*, const nifti_image*, float, int, CLUSTEINFOPAR&);
};

TEST_F(ActivationReport, AreaHalvesMatchNumpy) {
    const AreaCall calls[] = {
        {"pos", "area", parvane::ObtainBACluster},
        {"neg", "area", parvane::ObtainNegBACluster},
        {"pos", "index", parvane::ObtainBAClusterNew},
        {"neg", "index", parvane::ObtainNegBAClusterNew},
    };
    for (const AreaCall& c : calls) {
        const auto lines = Lines("area", c.side, c.naming);
        ASSERT_FALSE(lines.empty());
        for (const auto& w : lines) {
            SCOPED_TRACE(std::string(c.side) + " " + c.naming + " " + w[3]);
            CLUSTEINFOPAR r{};
            // Word 3 is a Brodmann area number on the "area" lines and a region index on the
            // "index" lines, matching what each function takes.
            ASSERT_EQ(1, c.call(stat, atlas, kThreshold, std::stoi(w[3]), r));
            EXPECT_EQ(std::stoi(w[4]), r.nVoxels);
            ExpectNear(w[5], r.fPeakValue, "right peak");
            ExpectNear(w[6], r.fPeakX, "right x");
            ExpectNear(w[7], r.fPeakY, "right y");
            ExpectNear(w[8], r.fPeakZ, "right z");
            ExpectNear(w[9], r.fSum, "right sum");
            // Words 4 to 9 describe the right half, held in the record's leading fields; words 10
            // to 15 repeat the same six quantities for the left half.
            EXPECT_EQ(std::stoi(w[10]), r.nLeftVoxels);
            ExpectNear(w[11], r.fLeftPeakValue, "left peak");
            ExpectNear(w[12], r.fLeftPeakX, "left x");
            ExpectNear(w[13], r.fLeftPeakY, "left y");
            ExpectNear(w[14], r.fLeftPeakZ, "left z");
            ExpectNear(w[15], r.fLeftSum, "left sum");
        }
    }
}

TEST_F(ActivationReport, VoxelCountsMatchNumpy) {
    const auto lines = Lines("counts", "", "");
    ASSERT_EQ(1u, lines.size());
    int negative = -1, positive = -1;
    ASSERT_EQ(1, parvane::OutputNumberVoxel(stat, negative, positive));
    EXPECT_EQ(std::stoi(lines[0][1]), negative);
    EXPECT_EQ(std::stoi(lines[0][2]), positive);
    int falsePositive = -1, falseNegative = -1;
    // The output order is reversed between the two calls: OutputNumberVoxel takes the negative
    // count first, this one the positive. Both are plain int references, so swapped arguments
    // would still compile.
    ASSERT_EQ(1, parvane::OutputVoxNumActivated(stat, kThreshold, kClusterSize, falsePositive, falseNegative));
    EXPECT_EQ(std::stoi(lines[0][3]), falsePositive);
    EXPECT_EQ(std::stoi(lines[0][4]), falseNegative);
}

TEST_F(ActivationReport, SameResultOnOneThread) {
    ACTIVINFOPAR info{};
    std::vector<CLUSTEINFOPAR> many, one;
    int countMany = 0, countOne = 0;
    parvane::NegActivationShowingBufNew(stat, atlas, kThreshold, kClusterSize, info, many, countMany);
    ::setenv("VELMORAN_THREADS", "1", 1);
    parvane::NegActivationShowingBufNew(stat, atlas, kThreshold, kClusterSize, info, one, countOne);
    ::unsetenv("VELMORAN_THREADS");
    // The variable is cleared before the first fatal check, so a failure here cannot leave later
    // tests running on one thread.
    ASSERT_EQ(countMany, countOne);
    ASSERT_EQ(many.size(), one.size());
    // A byte comparison allows no rounding difference, so the float sums must not depend on how
    // the work is split among threads. It is valid because the record is 116 four-byte fields with
    // no padding between them.
    for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(0, std::memcmp(&many[i], &one[i], sizeof(CLUSTEINFOPAR)));
}

// A float32 image on a 1 mm grid at the origin, filled by `value(i, j, k)`.
template <typename Fill>
nifti_image* GridImage(int nx, int ny, int nz, int datatype, Fill value) {
    // The caller owns the returned image and releases it with FreeNiftiImage.
    auto* image = new nifti_image();
    image->ndim = image->dim[0] = 3;
    image->nx = image->dim[1] = nx;
    image->ny = image->dim[2] = ny;
    image->nz = image->dim[3] = nz;
    image->nt = image->nu = image->nv = image->nw = 1;
    for (int d = 4; d < 8; ++d) image->dim[d] = 1;
    image->nvox = nx * ny * nz;
    image->datatype = datatype;
    // Any datatype other than float32 is stored as int16, here and in the fill loop, so those are
    // the two codes to pass.
    image->nbyper = datatype == DT_FLOAT32_CODE ? 4 : 2;
    image->dx = image->dy = image->dz = 1.0f;
    image->pixdim[1] = image->pixdim[2] = image->pixdim[3] = 1.0f;
    image->data = std::calloc(size_t(image->nvox), size_t(image->nbyper));
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                // The x index runs fastest, then y, then z: in an 84 x 2 x 1 grid, voxel (41, 1,
                // 0) is element 41 + 84 = 125.
                const int v = i + nx * (j + ny * k);
                if (datatype == DT_FLOAT32_CODE) static_cast<float*>(image->data)[v] = float(value(i, j, k));
                else static_cast<int16_t*>(image->data)[v] = int16_t(value(i, j, k));
            }
    return image;
}

TEST(ActivationReportEdges, ARegionListLongerThanTheRecordKeepsItsLargestEntries) {
    // One 84 x 2 x 1 slab over 84 regions; region r covers r columns' worth of voxels at the right end
    // so that the counts differ: column c belongs to region 1 + c.
    nifti_image* stat = GridImage(84, 2, 1, DT_FLOAT32_CODE, [](int, int, int) { return 6.0; });
    // Region 84 gets its own voxel in row 0 plus 42 from row 1, regions 1 to 42 keep two voxels
    // each, and regions 43 to 83 keep one: 43 + 84 + 41 = 168.
    nifti_image* atlas = GridImage(84, 2, 1, DT_INT16_CODE, [](int i, int j, int) {
        return j == 1 && i >= 42 ? 84 : 1 + i;  // regions 43..84 lose a voxel each to region 84
    });
    ACTIVINFOPAR info{};
    std::vector<CLUSTEINFOPAR> clusters;
    int count = 0;
    // The report by region index is needed here: merging the halves would leave at most 42 areas,
    // too few to fill the 49 places.
    ASSERT_EQ(1, parvane::ActivationShowingBufNew(stat, atlas, 4.84f, 1, info, clusters, count));
    ASSERT_EQ(1, count);
    const CLUSTEINFOPAR& r = clusters[1];
    EXPECT_EQ(168, r.nVoxels);
    EXPECT_EQ(49, r.nRegionCount);
    EXPECT_EQ(84, r.nRegions[0]);
    EXPECT_EQ(43, r.nRegionVoxels[0]);  // 42 + its own column
    // Then the 2-voxel regions 1..42 in index order, then 1-voxel regions from 43.
    EXPECT_EQ(1, r.nRegions[1]);
    EXPECT_EQ(2, r.nRegionVoxels[1]);
    EXPECT_EQ(42, r.nRegions[42]);
    EXPECT_EQ(43, r.nRegions[43]);
    EXPECT_EQ(1, r.nRegionVoxels[43]);
    // The last place holds region 48, since equal counts are listed by rising index; regions 49 to
    // 83 are the 35 that do not fit.
    EXPECT_EQ(48, r.nRegions[48]);
    FreeNiftiImage(stat);
    FreeNiftiImage(atlas);
}

TEST(ActivationReportEdges, NothingBeyondTheThresholdGivesNoClustersAndZeroRecords) {
    // The values run from -1.5 at (0, 0, 3) to 4.5 at (5, 4, 0), so neither side reaches 4.84 even
    // with a cluster size of 1.
    nifti_image* stat = GridImage(6, 5, 4, DT_FLOAT32_CODE, [](int i, int j, int k) { return (i + j - k) * 0.5; });
    ACTIVINFOPAR info{};
    std::vector<CLUSTEINFOPAR> clusters;
    int count = -1;
    // The null atlas is deliberate: only a missing statistic image makes the call return 0.
    EXPECT_EQ(1, parvane::ActivationShowingBuf(stat, nullptr, 4.84f, 1, info, clusters, count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(1u, clusters.size());
    EXPECT_EQ(1, parvane::NegActivationShowingBufNew(stat, nullptr, 4.84f, 1, info, clusters, count));
    EXPECT_EQ(0, count);
    CLUSTEINFOPAR area{};
    EXPECT_EQ(1, parvane::ObtainBACluster(stat, nullptr, 4.84f, 17, area));
    EXPECT_EQ(0, area.nVoxels);
    EXPECT_EQ(0, area.nLeftVoxels);
    FreeNiftiImage(stat);
}

TEST(ActivationReportEdges, AMissingImageIsRefusedWithZeroOutputs) {
    ACTIVINFOPAR info{};
    std::vector<CLUSTEINFOPAR> clusters;
    // The outputs start at nonzero values so that a refused call has to clear them, not merely
    // leave them alone.
    int count = 7;
    EXPECT_EQ(0, parvane::ActivationShowingBuf(nullptr, nullptr, 4.84f, 100, info, clusters, count));
    EXPECT_EQ(0, count);
    parvane::PointValues values;
    values.pixel = 3;
    EXPECT_EQ(0, parvane::ObtainValue(nullptr, nullptr, 0, 0, 0, 4.84f, values));
    EXPECT_EQ(0.0f, values.pixel);
    int a = 5, b = 5;
    EXPECT_EQ(0, parvane::OutputNumberVoxel(nullptr, a, b));
    EXPECT_EQ(0, a + b);
    EXPECT_EQ(0, parvane::OutputVoxNumActivated(nullptr, 4.84f, 100, a, b));
    EXPECT_EQ(0, a + b);
}

}  // namespace
