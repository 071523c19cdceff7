// The fibre connectivity of a tracking: region pairs with centroid distances, voxel pairs inside one
// area (T^T T with the diagonal 0) and voxel distances, on cases worked out by hand.
#include "dti/fibre_counts.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "velmoran_common/nifti_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CollectingSink : MessageSink {
    std::vector<std::string> texts;
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity) override { texts.push_back(text); }
};

// A one-file NIfTI-1 image of uint8 labels with the given voxel size.
void WriteLabelImage(const fs::path& path, int nx, int ny, int nz, const std::vector<uint8_t>& labels,
                     float voxelSize = 1.0f) {
    char header[352] = {};
    const auto put32 = [&](int offset, int32_t v) { std::memcpy(header + offset, &v, 4); };
    const auto put16 = [&](int offset, int16_t v) { std::memcpy(header + offset, &v, 2); };
    const auto putf = [&](int offset, float v) { std::memcpy(header + offset, &v, 4); };
    put32(0, 348);
    const int16_t dims[8] = {3, static_cast<int16_t>(nx), static_cast<int16_t>(ny), static_cast<int16_t>(nz), 1, 1, 1,
                             1};
    for (int i = 0; i < 8; ++i) put16(40 + 2 * i, dims[i]);
    put16(70, 2);
    put16(72, 8);
    putf(76, 1.0f);
    for (int i = 1; i < 8; ++i) putf(76 + 4 * i, i <= 3 ? voxelSize : 1.0f);
    putf(108, 352.0f);
    std::memcpy(header + 344, "n+1", 4);
    std::ofstream out(path, std::ios::binary);
    out.write(header, sizeof header);
    out.write(reinterpret_cast<const char*>(labels.data()), static_cast<std::streamsize>(labels.size()));
}

void WriteFloats(const fs::path& path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

// A 24 x 5 x 5 grid, 2 mm voxels: a tube along x at y = z = 2 from x = 1 to 20 (FA 0.6). Region 3
// fills x 1..4 and region 7 x 17..20 for y 0..3 and every z; region 100 is the one voxel (0, 0, 0);
// 200 (no region of 116) lies at (22, 0, 0). The label image is the seed image too: the eight tube
// voxels inside the two regions each seed one track of the whole tube.
class TubeTracking : public testing::Test {
protected:
    static constexpr int nx = 24, ny = 5, nz = 5;
    static int64_t Index(int x, int y, int z) { return x + nx * (y + static_cast<int64_t>(ny) * z); }

    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("fibre_conn_" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        const size_t voxels = nx * ny * nz;
        std::vector<float> fa(voxels, 0.0f), directions(3 * voxels, 0.0f);
        for (int x = 1; x <= 20; ++x) {
            fa[Index(x, 2, 2)] = 0.6f;
            directions[Index(x, 2, 2)] = 1.0f;
        }
        std::vector<uint8_t> labels(voxels, 0);
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < 4; ++y) {
                for (int x = 1; x <= 4; ++x) labels[Index(x, y, z)] = 3;
                for (int x = 17; x <= 20; ++x) labels[Index(x, y, z)] = 7;
            }
        labels[Index(0, 0, 0)] = 100;
        labels[Index(22, 0, 0)] = 200;
        WriteLabelImage(m_folder / "labels.nii", nx, ny, nz, labels, 2.0f);
        WriteLabelImage(m_folder / "narrow.nii", nx - 1, ny, nz, std::vector<uint8_t>((nx - 1) * ny * nz, 3));
        WriteFloats(m_folder / "fa.dat", fa);
        WriteFloats(m_folder / "dirs.dat", directions);
        m_dti.SetMessageSink(&m_sink);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    const TRACKPAR* Track() {
        float* directions = nullptr;
        int gx = 0, gy = 0, gz = 0;
        return m_dti.FACTTrack(Path("fa.dat"), Path("dirs.dat"), Path("labels.nii"), &directions, gx, gy, gz);
    }
    std::string Path(const char* name) const { return (m_folder / name).string(); }

    fs::path m_folder;
    KVQ_DTIProcessing m_dti;
    CollectingSink m_sink;
};

TEST_F(TubeTracking, RegionCountsAndCentroidDistancesInMillimetres) {
    const TRACKPAR* tracks = Track();
    ASSERT_NE(tracks, nullptr);
    ASSERT_EQ(m_dti.FACTFibreConnInitialize(116), 1);
    float* distances = nullptr;
    const int* counts = m_dti.ObtainFACTFibreConnInfo(Path("labels.nii"), 116, tracks, &distances);
    ASSERT_NE(counts, nullptr) << (m_sink.texts.empty() ? "" : m_sink.texts.front());
    ASSERT_NE(distances, nullptr);
    std::vector<int> expected(116 * 116, 0);
    expected[2 * 116 + 6] = expected[6 * 116 + 2] = 8;
    EXPECT_EQ(std::vector<int>(counts, counts + 116 * 116), expected);
    // Centroids (voxels): region 3 (2.5, 1.5, 2), region 7 (18.5, 1.5, 2), region 100 (0, 0, 0).
    const auto at = [&](int a, int b) { return distances[(a - 1) * 116 + b - 1]; };
    EXPECT_FLOAT_EQ(at(3, 7), 32.0f);
    EXPECT_FLOAT_EQ(at(7, 3), 32.0f);
    EXPECT_FLOAT_EQ(at(3, 100), static_cast<float>(std::sqrt(25.0 + 9.0 + 16.0)));
    EXPECT_FLOAT_EQ(at(7, 100), static_cast<float>(std::sqrt(37.0 * 37.0 + 9.0 + 16.0)));
    EXPECT_EQ(at(3, 3), 0.0f);
    EXPECT_EQ(at(3, 50), 0.0f) << "an empty region is 0 away";
    m_dti.FACTFibreConnUninitialize();

    // With 84 regions label 100 is no region: only 3 and 7 have centroids.
    counts = m_dti.ObtainFACTFibreConnInfo(Path("labels.nii"), 84, tracks, &distances);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts[2 * 84 + 6], 8);
    int nonZero = 0;
    for (int i = 0; i < 84 * 84; ++i) nonZero += distances[i] != 0.0f;
    EXPECT_EQ(nonZero, 2);
    EXPECT_TRUE(m_sink.texts.empty());
}

TEST_F(TubeTracking, CountsRefuseOtherTracksAndOtherGrids) {
    const TRACKPAR* tracks = Track();
    ASSERT_NE(tracks, nullptr);
    float* distances = reinterpret_cast<float*>(this);
    const TRACKPAR other{};
    EXPECT_EQ(m_dti.ObtainFACTFibreConnInfo(Path("labels.nii"), 84, &other, &distances), nullptr);
    EXPECT_EQ(distances, nullptr);
    EXPECT_EQ(m_dti.ObtainFACTFibreConnInfo(Path("narrow.nii"), 84, tracks, &distances), nullptr);
    EXPECT_EQ(m_dti.ObtainFACTFibreConnInfo(Path("missing.nii"), 84, tracks, &distances), nullptr);
    ASSERT_EQ(m_sink.texts.size(), 3u);
    EXPECT_NE(m_sink.texts[0].find("not those of the last fibre tracking"), std::string::npos);
    EXPECT_NE(m_sink.texts[1].find("23 x 5 x 5"), std::string::npos);
    EXPECT_NE(m_sink.texts[2].find("missing.nii"), std::string::npos);
}

TEST_F(TubeTracking, AreaVoxelPairsCountTheTracksThroughBoth) {
    const TRACKPAR* tracks = Track();
    ASSERT_NE(tracks, nullptr);
    // Area 3 as the processing library lists it: x fastest; its tube voxels are (1..4, 2, 2).
    std::vector<BACOORdPAR> voxels;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 1; x <= 4; ++x)
                voxels.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)});
    BAMASKPAR area;
    area.nVoxels = static_cast<int32_t>(voxels.size());
    area.pstVoxels = voxels.data();
    area.nReserved[0] = nx;
    area.nReserved[1] = ny;
    area.nReserved[2] = nz;
    const int m = area.nVoxels;
    const int* counts = m_dti.ObtainLocalBAFACTFibreConnInfo(&area, m, 3, tracks);
    ASSERT_NE(counts, nullptr) << (m_sink.texts.empty() ? "" : m_sink.texts.front());
    const auto onTube = [&](int a) { return voxels[a].y == 2 && voxels[a].z == 2; };
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b)
            ASSERT_EQ(counts[a * m + b], a != b && onTube(a) && onTube(b) ? 8 : 0) << a << ", " << b;

    // An area without voxels gets its empty matrix, which is no failure.
    BAMASKPAR empty = area;
    empty.nVoxels = 0;
    EXPECT_NE(m_dti.ObtainLocalBAFACTFibreConnInfo(&empty, 0, 5, tracks), nullptr);

    area.nReserved[0] = nx - 1;
    EXPECT_EQ(m_dti.ObtainLocalBAFACTFibreConnInfo(&area, m, 3, tracks), nullptr);
    area.nReserved[0] = nx;
    EXPECT_EQ(m_dti.ObtainLocalBAFACTFibreConnInfo(&area, m + 1, 3, tracks), nullptr);
    voxels[5].x = nx;
    EXPECT_EQ(m_dti.ObtainLocalBAFACTFibreConnInfo(&area, m, 3, tracks), nullptr);
    EXPECT_EQ(m_sink.texts.size(), 3u);
}

// Tracks laid by hand on a 12 x 2 x 1 grid; area positions p0 (2, 0), p1 (5, 0), p2 (3, 1), p3 (7, 0).
// A runs along y = 0 (p0, p1, p3); B along y = 1 (p2); C from (3, 1) to (11, 1), then back along
// y = 0 to (7, 0) (p2, p3); D passes p0 and p1 but has 5 points (noise).
TEST(VoxelPairCounts, EqualTransposedTracksTimesTracksWithoutTheDiagonal) {
    const auto line = [](int x0, int x1, int y) {
        std::vector<BACOORdPAR> points;
        for (int x = x0; x0 <= x1 ? x <= x1 : x >= x1; x += x0 <= x1 ? 1 : -1)
            points.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), 0});
        return points;
    };
    std::vector<std::vector<BACOORdPAR>> points = {line(0, 11, 0), line(0, 11, 1), line(3, 11, 1), line(1, 5, 0)};
    const auto back = line(11, 7, 0);
    points[2].insert(points[2].end(), back.begin(), back.end());
    std::vector<TRACKPAR> tracks(points.size());
    for (size_t t = 0; t < points.size(); ++t) {
        tracks[t].pstPoints = points[t].data();
        tracks[t].nPointCount = static_cast<int32_t>(points[t].size());
    }
    const std::vector<int64_t> area = {2, 5, 12 + 3, 7};
    const std::vector<int32_t> expected = {0, 1, 0, 1,  //
                                           1, 0, 0, 1,  //
                                           0, 0, 0, 1,  //
                                           1, 1, 1, 0};
    std::vector<int64_t> scratch;
    std::vector<int32_t> counts(16, -1);
    const ostrel::VoxelTrackIndex all = ostrel::IndexTracksByVoxel(tracks.data(), 4, 12, 2, 1, nullptr);
    ostrel::CountTracksThroughVoxelPairs(all, area, counts.data(), scratch);
    EXPECT_EQ(counts, expected);

    // Voxels outside the indexed (labelled) image are in no track's list.
    std::vector<uint8_t> indexed(24, 1);
    indexed[7] = 0;
    const ostrel::VoxelTrackIndex labelled = ostrel::IndexTracksByVoxel(tracks.data(), 4, 12, 2, 1, indexed.data());
    ostrel::CountTracksThroughVoxelPairs(labelled, area, counts.data(), scratch);
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(AreaDistances, MillimetresBetweenVoxelCentresInStorageOrder) {
    // 3 x 2 x 1 labels, 2 mm by 3 mm voxels: area 5 at voxels 0 (0, 0), 2 (2, 0) and 4 (1, 1).
    std::vector<uint8_t> labels = {5, 0, 5, 0, 5, 9};
    nifti_image image;
    image.ndim = 3;
    image.nx = 3;
    image.ny = 2;
    image.nz = 1;
    image.nvox = 6;
    image.datatype = DT_UINT8_CODE;
    image.dx = 2.0f;
    image.dy = 3.0f;
    image.dz = 1.0f;
    image.data = labels.data();
    KVQ_DTIProcessing dti;
    float* distances = nullptr;
    int voxels = -1;
    ASSERT_EQ(dti.ObtainDTILocalEurlaAdjMatrix(&image, 5, &distances, voxels), 1);
    ASSERT_EQ(voxels, 3);
    const float r13 = static_cast<float>(std::sqrt(13.0));
    EXPECT_EQ(std::vector<float>(distances, distances + 9), (std::vector<float>{0, 4, r13, 4, 0, r13, r13, r13, 0}));
    ASSERT_EQ(dti.ObtainDTILocalEurlaAdjMatrix(&image, 8, &distances, voxels), 1);
    EXPECT_EQ(voxels, 0) << "an area without voxels";
    EXPECT_NE(distances, nullptr);
    image.data = nullptr;  // the labels belong to the vector
}

TEST(AreaDistances, AScaledLabelImageHoldsTheLabelsItsValuesAre) {
    // The same areas as above stored under a scale: value = stored x scl_slope + scl_inter gives
    // area 5 at voxels 0, 2 and 4, area 1 at voxels 1 and 3 (by hand).
    const struct {
        const char* what;
        int datatype;
        float slope, intercept;
        std::vector<int16_t> stored;
    } cases[] = {
        {"int16, slope 2 and intercept 1", DT_INT16_CODE, 2.0f, 1.0f, {2, 0, 2, 0, 2, 4}},
        {"int16, slope 0.5", DT_INT16_CODE, 0.5f, 0.0f, {10, 2, 10, 2, 10, 18}},
        {"int16, intercept -100", DT_INT16_CODE, 1.0f, -100.0f, {105, 101, 105, 101, 105, 109}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> labels = c.stored;
        nifti_image image;
        image.ndim = 3;
        image.nx = 3;
        image.ny = 2;
        image.nz = 1;
        image.nvox = 6;
        image.datatype = c.datatype;
        image.nbyper = 2;
        image.dx = 2.0f;
        image.dy = 3.0f;
        image.dz = 1.0f;
        image.scl_slope = c.slope;
        image.scl_inter = c.intercept;
        image.data = labels.data();
        KVQ_DTIProcessing dti;
        float* distances = nullptr;
        int voxels = -1;
        ASSERT_EQ(dti.ObtainDTILocalEurlaAdjMatrix(&image, 5, &distances, voxels), 1);
        ASSERT_EQ(voxels, 3);
        const float r13 = static_cast<float>(std::sqrt(13.0));
        EXPECT_EQ(std::vector<float>(distances, distances + 9),
                  (std::vector<float>{0, 4, r13, 4, 0, r13, r13, r13, 0}));
        ASSERT_EQ(dti.ObtainDTILocalEurlaAdjMatrix(&image, 1, &distances, voxels), 1);
        EXPECT_EQ(voxels, 2);
        image.data = nullptr;  // the labels belong to the vector
    }
}

}  // namespace
