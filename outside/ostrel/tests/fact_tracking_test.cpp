/*
 * Checks FACT fibre tracking on small synthetic fields whose tracks can be worked out by hand,
 * then the file-based calls built on it. The first tests fill a Field in memory and hand its
 * pointers to the tracker, either seed by seed or for the whole grid at once. The later ones write
 * raw float files and small NIfTI label images to a temporary folder, run KVQ_DTIProcessing on
 * them and compare the returned arrays, the written index file and the messages gathered by a
 * sink. Region connection counts depend on state held by the processing object: a successful
 * FACTTrack has to come first on the same object.
 */
#include "dti/fact_tracking.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "velmoran_common/nifti_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using ostrel::FactFields;

// A direction field built voxel by voxel: FA 0 and no direction until set.
struct Field {
    int nx, ny, nz;
    // The order of declaration matters: the constructor sizes directions from fa.size(), so fa
    // must be initialised before it.
    std::vector<float> fa, directions;
    Field(int x, int y, int z)
        : nx(x), ny(y), nz(z), fa(static_cast<size_t>(x * y * z), 0.0f), directions(3 * fa.size(), 0.0f) {}
    // x runs fastest, then y, then z. On a 12 x 5 x 4 grid voxel (4, 2, 2) is 4 + 12 * (2 + 5 * 2)
    // = 148.
    int64_t Index(int x, int y, int z) const { return x + static_cast<int64_t>(nx) * (y + static_cast<int64_t>(ny) * z); }
    // Directions are stored as three whole volumes, all x components first, then all y, then all
    // z, so the components of one voxel lie fa.size() floats apart. The raw direction files
    // written below have the same layout.
    void Set(int x, int y, int z, float value, float dx, float dy, float dz) {
        const int64_t v = Index(x, y, z);
        fa[v] = value;
        directions[v] = dx;
        directions[fa.size() + v] = dy;
        directions[2 * fa.size() + v] = dz;
    }
    // The result points into this object's vectors and into the caller's mask without copying, so
    // both must outlive its use. With a null mask, FA alone decides which voxels seed.
    FactFields Fields(const uint8_t* seeds = nullptr) const {
        return {fa.data(), directions.data(), seeds, nx, ny, nz};
    }
};

using Points = std::vector<std::array<int, 3>>;

// Arrays of int compare element by element, so EXPECT_EQ checks the voxels and their order
// together.
Points AsPoints(const std::vector<BACOORdPAR>& track) {
    Points points;
    for (const BACOORdPAR& p : track) points.push_back({p.x, p.y, p.z});
    return points;
}

TEST(FactTracking, StraightTubeIsFollowedBothWaysWhateverTheDirectionSign) {
    Field field(12, 5, 5);
    // Voxel 7 points against its neighbours. A tracker that took the sign literally would turn
    // round or stop there, since a fibre direction is an axis without a sense.
    for (int x = 1; x <= 10; ++x) field.Set(x, 2, 2, 0.6f, x == 7 ? -1.0f : 1.0f, 0.0f, 0.0f);
    Points expected;
    for (int x = 1; x <= 10; ++x) expected.push_back({x, 2, 2});
    // The seed lies inside the tube, so the half walked backwards has to come out reversed in
    // front of the seed, and the seed itself may appear once only.
    EXPECT_EQ(AsPoints(ostrel::FactTrackFromSeed(field.Fields(), 5, 2, 2)), expected);
    // From the end voxel the track is the same line, still in the order of the seed's direction.
    EXPECT_EQ(AsPoints(ostrel::FactTrackFromSeed(field.Fields(), 10, 2, 2)), expected);
    EXPECT_TRUE(ostrel::FactTrackFromSeed(field.Fields(), 0, 2, 2).empty());  // FA 0: no seed
}

// The two tubes touch at (5, 2) and (6, 2), where the directions are perpendicular and their dot
// product is 0. Neither track may take in a voxel of the other, although FA is high on both sides.
TEST(FactTracking, NinetyDegreeCornerStopsTheTrack) {
    Field field(10, 10, 3);
    for (int x = 1; x <= 5; ++x) field.Set(x, 2, 1, 0.6f, 1, 0, 0);
    for (int y = 2; y <= 8; ++y) field.Set(6, y, 1, 0.6f, 0, 1, 0);
    Points first, second;
    for (int x = 1; x <= 5; ++x) first.push_back({x, 2, 1});
    for (int y = 2; y <= 8; ++y) second.push_back({6, y, 1});
    EXPECT_EQ(AsPoints(ostrel::FactTrackFromSeed(field.Fields(), 3, 2, 1)), first);
    EXPECT_EQ(AsPoints(ostrel::FactTrackFromSeed(field.Fields(), 6, 5, 1)), second);
}

TEST(FactTracking, QuarterArcIsFollowedFromEndToEnd) {
    // A quarter ring (radius 5 to 10.5 about (0, 0)) in the plane z = 1, each voxel pointing along
    // the circle through it; the turn from voxel to voxel stays far below 45 degrees. A straight
    // step drifts outwards on a curve, so the ring is wider than one voxel.
    const double radius = 7.75, halfWidth = 2.75;
    Field field(11, 11, 3);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) {
            const double r = std::hypot(x, y);
            // This also skips the centre, where r is 0 and the divisions below would fail: |0 -
            // 7.75| is more than 2.75.
            if (std::abs(r - radius) > halfWidth) continue;
            field.Set(x, y, 1, 0.7f, static_cast<float>(-y / r), static_cast<float>(x / r), 0.0f);
        }
    const Points track = AsPoints(ostrel::FactTrackFromSeed(field.Fields(), 6, 5, 1));  // 6,5: r = 7.8
    ASSERT_GE(track.size(), 10u);
    // It runs from the arc's start on the x axis to its end on the y axis (the direction at the
    // seed points towards increasing angle), every step to a touching voxel on the arc, the angle
    // never going back.
    EXPECT_EQ(track.front()[1], 0);
    EXPECT_EQ(track.back()[0], 0);
    // Starts below the first angle, which is 0 on the x axis, so that the strict comparison holds
    // for the first point too. Being strict, it also rules out a voxel listed twice.
    double lastAngle = -1.0;
    for (size_t i = 0; i < track.size(); ++i) {
        const auto& p = track[i];
        EXPECT_LE(std::abs(std::hypot(p[0], p[1]) - radius), halfWidth);
        EXPECT_EQ(p[2], 1);
        const double angle = std::atan2(p[1], p[0]);
        EXPECT_GT(angle, lastAngle);
        lastAngle = angle;
        if (i > 0) {
            EXPECT_LE(std::abs(p[0] - track[i - 1][0]), 1);
            EXPECT_LE(std::abs(p[1] - track[i - 1][1]), 1);
        }
    }
}

TEST(FactTracking, SeedsNeedTheFaThresholdAndTheSeedMask) {
    struct Case {
        float fa;
        uint8_t mask;
        bool tracked;
    };
    // The threshold is inclusive: exactly 0.2 seeds and 0.19 does not. A zero in the mask
    // overrules even a high FA.
    const Case cases[] = {{0.2f, 1, true}, {0.19f, 1, false}, {0.9f, 0, false}, {0.9f, 1, true}};
    for (const Case& c : cases) {
        Field field(3, 3, 3);
        // A lone voxel surrounded by FA 0 still gives a track that is not empty, so the result
        // shows the seed decision alone.
        field.Set(1, 1, 1, c.fa, 0, 0, 1);
        std::vector<uint8_t> mask(27, 0);
        mask[static_cast<size_t>(field.Index(1, 1, 1))] = c.mask;
        EXPECT_EQ(!ostrel::FactTrackFromSeed(field.Fields(mask.data()), 1, 1, 1).empty(), c.tracked)
            << "FA " << c.fa << " mask " << int(c.mask);
    }
}

TEST(FactTracking, AllSeedsOnAllCoresEqualSeedBySeed) {
    Field field(9, 8, 7);
    for (int z = 0; z < 7; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x) {
                // A smooth swirl with FA falling towards one corner.
                const float a = 0.3f * x + 0.2f * y - 0.25f * z;
                // FA comes to 0.1 + 0.0533 * (x + y + z): 0.153 at a sum of 1, 0.207 at a sum of
                // 2. Just the four voxels nearest the origin therefore stay below the 0.2
                // threshold. The directions are slightly longer than 1, about 1.04.
                field.Set(x, y, z, 0.1f + 0.08f * (x + y + z) / 3.0f * 2.0f, std::cos(a), std::sin(a), 0.3f);
            }
    const auto all = ostrel::FactTrackAll(field.Fields());
    ASSERT_EQ(all.size(), field.fa.size());
    size_t tracked = 0;
    for (int z = 0; z < 7; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x) {
                const auto& got = all[static_cast<size_t>(field.Index(x, y, z))];
                EXPECT_EQ(AsPoints(got), AsPoints(ostrel::FactTrackFromSeed(field.Fields(), x, y, z)));
                tracked += !got.empty();
            }
    // Both bounds keep the comparison meaningful: two sets of empty tracks would also be equal,
    // and some voxels must fail the threshold.
    EXPECT_GT(tracked, 50u);
    EXPECT_LT(tracked, field.fa.size());
}

// A one-file NIfTI-1 image of uint8 labels.
void WriteLabelImage(const std::filesystem::path& path, int nx, int ny, int nz, const std::vector<uint8_t>& labels) {
    // The 348 header bytes and 4 zero bytes saying that no extension follows; the voxels start at
    // offset 352, as the float at 108 states. Values are written in the machine's own byte order.
    char header[352] = {};
    const auto put32 = [&](int offset, int32_t v) { std::memcpy(header + offset, &v, 4); };
    const auto put16 = [&](int offset, int16_t v) { std::memcpy(header + offset, &v, 2); };
    const auto putf = [&](int offset, float v) { std::memcpy(header + offset, &v, 4); };
    put32(0, 348);
    const int16_t dims[8] = {3, static_cast<int16_t>(nx), static_cast<int16_t>(ny), static_cast<int16_t>(nz), 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i) put16(40 + 2 * i, dims[i]);
    // Type code 2 with 8 bits per voxel is uint8; the two fields must agree.
    put16(70, 2);
    put16(72, 8);
    for (int i = 0; i < 8; ++i) putf(76 + 4 * i, 1.0f);
    putf(108, 352.0f);
    // Copies four bytes, so the terminating zero goes in as part of the magic.
    std::memcpy(header + 344, "n+1", 4);
    std::ofstream out(path, std::ios::binary);
    out.write(header, sizeof header);
    out.write(reinterpret_cast<const char*>(labels.data()), static_cast<std::streamsize>(labels.size()));
}

// The file holds bare floats with no header, so its size is the one thing that can be checked
// against a grid.
void WriteFloats(const std::filesystem::path& path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

struct CollectingSink : MessageSink {
    std::vector<std::string> texts;
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity) override { texts.push_back(text); }
};

TEST(FactTrackFiles, TracksRawFilesOnTheLabelGridAndRefusesSizesThatDoNotFit) {
    const auto folder = std::filesystem::temp_directory_path() / ("fact_files_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    Field field(12, 5, 4);
    for (int x = 1; x <= 10; ++x) field.Set(x, 2, 2, 0.6f, 1, 0, 0);
    // Every voxel is labelled, so the mask excludes nothing and FA decides the seeds.
    std::vector<uint8_t> labels(field.fa.size(), 1);
    WriteLabelImage(folder / "labels.nii", 12, 5, 4, labels);
    WriteFloats(folder / "fa.dat", field.fa);
    WriteFloats(folder / "dirs.dat", field.directions);
    // One float short: 239 values make 956 bytes where the grid needs 960.
    WriteFloats(folder / "short.dat", std::vector<float>(field.fa.size() - 1, 0.5f));

    KVQ_DTIProcessing dti;
    CollectingSink sink;
    dti.SetMessageSink(&sink);
    float* directions = nullptr;
    int nx = 0, ny = 0, nz = 0;
    // The grid sizes are outputs taken from the label image, as the raw files carry none. The
    // returned array has one entry per voxel, in the same order as Field::Index.
    const TRACKPAR* tracks = dti.FACTTrack((folder / "fa.dat").string(), (folder / "dirs.dat").string(),
                                           (folder / "labels.nii").string(), &directions, nx, ny, nz);
    ASSERT_NE(tracks, nullptr) << (sink.texts.empty() ? "" : sink.texts.front());
    EXPECT_EQ(nx, 12);
    EXPECT_EQ(ny, 5);
    EXPECT_EQ(nz, 4);
    const TRACKPAR& seed = tracks[field.Index(4, 2, 2)];
    ASSERT_EQ(seed.nPointCount, 10);
    EXPECT_EQ(seed.pstPoints[0].x, 1);
    EXPECT_EQ(seed.pstPoints[9].x, 10);
    EXPECT_EQ(tracks[field.Index(0, 0, 0)].nPointCount, 0);
    EXPECT_EQ(directions[field.Index(4, 2, 2)], 1.0f);
    EXPECT_TRUE(sink.texts.empty());

    EXPECT_EQ(dti.FACTTrack((folder / "short.dat").string(), (folder / "dirs.dat").string(),
                            (folder / "labels.nii").string(), &directions, nx, ny, nz),
              nullptr);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_NE(sink.texts[0].find("short.dat"), std::string::npos);
    EXPECT_NE(sink.texts[0].find("960 bytes"), std::string::npos);  // 12 * 5 * 4 float32
    // The pointer still held the first call's directions, so a refused call has to clear it rather
    // than leave the old value.
    EXPECT_EQ(directions, nullptr);
    std::filesystem::remove_all(folder);
}

TEST(BrodmannRegions, IndexFileListsEachRegionsVoxelsInVoxelOrder) {
    const auto folder = std::filesystem::temp_directory_path() / ("ba_index_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // 4 x 3 x 2 labels; region 84 and 1 present, 85 (not a region) ignored.
    const std::vector<uint8_t> labels = {0, 1, 0, 84, 84, 0, 0, 0, 85, 0, 0, 1,
                                         0, 0, 0, 0,  0,  0, 0, 0, 84, 0, 0, 1};
    WriteLabelImage(folder / "labels.nii", 4, 3, 2, labels);
    KVQ_DTIProcessing dti;
    CollectingSink sink;
    dti.SetMessageSink(&sink);
    // The file is a run of int32 values: for each region from 1 to 84, a count followed by that
    // many zero-based voxel indices. An empty region still writes its 0, otherwise a reader would
    // lose its place.
    ASSERT_EQ(dti.ObtainPixelNumBAIndex((folder / "labels.nii").string(), (folder / "index.dat").string()), 1);
    std::ifstream again(folder / "index.dat", std::ios::binary);
    std::vector<int32_t> values(std::filesystem::file_size(folder / "index.dat") / 4);
    again.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    // By hand: region 1 at voxels 1, 11, 23; region 84 at 3, 4, 20; 82 empty regions between.
    std::vector<int32_t> expected = {3, 1, 11, 23};
    for (int r = 2; r <= 83; ++r) expected.push_back(0);
    expected.insert(expected.end(), {3, 3, 4, 20});
    EXPECT_EQ(values, expected);

    EXPECT_EQ(dti.ObtainPixelNumBAIndex((folder / "missing.nii").string(), (folder / "other.dat").string()), 0);
    EXPECT_EQ(sink.texts.size(), 1u);
    // A failed read must not leave an empty or partial index behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "other.dat"));
    std::filesystem::remove_all(folder);
}

TEST(BrodmannRegions, TubeJoiningTwoLabelledBlocksIsCountedOncePerTrack) {
    const auto folder = std::filesystem::temp_directory_path() / ("ba_conn_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const int nx = 24, ny = 5, nz = 5;
    Field field(nx, ny, nz);
    for (int x = 1; x <= 20; ++x) field.Set(x, 2, 2, 0.6f, 1, 0, 0);   // 20 points: 3 to 7
    for (int x = 5; x <= 14; ++x) field.Set(x, 4, 4, 0.6f, 1, 0, 0);   // 10 points: too short
    std::vector<uint8_t> regions(field.fa.size(), 0);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < 4; ++y) {
            for (int x = 1; x <= 4; ++x) regions[static_cast<size_t>(field.Index(x, y, z))] = 3;
            for (int x = 17; x <= 20; ++x) regions[static_cast<size_t>(field.Index(x, y, z))] = 7;
        }
    // The short tube joins two regions as well. If its tracks were counted, entries for 9 and 11
    // would appear in the matrix, which is expected to be zero there.
    regions[static_cast<size_t>(field.Index(5, 4, 4))] = 9;
    regions[static_cast<size_t>(field.Index(14, 4, 4))] = 11;
    WriteLabelImage(folder / "seeds.nii", nx, ny, nz, std::vector<uint8_t>(field.fa.size(), 1));
    WriteLabelImage(folder / "regions.nii", nx, ny, nz, regions);
    WriteLabelImage(folder / "small.nii", nx - 1, ny, nz, std::vector<uint8_t>((nx - 1) * ny * nz, 3));
    WriteFloats(folder / "fa.dat", field.fa);
    WriteFloats(folder / "dirs.dat", field.directions);

    KVQ_DTIProcessing dti;
    CollectingSink sink;
    dti.SetMessageSink(&sink);
    // Only the grid sizes are set, and they must match the region image.
    nifti_image trackImage;
    trackImage.nx = nx;
    trackImage.ny = ny;
    trackImage.nz = nz;
    EXPECT_EQ(dti.ObtainBAFibrConnInfo((folder / "regions.nii").string(), &trackImage), nullptr);  // no tracking yet
    float* directions = nullptr;
    int gx = 0, gy = 0, gz = 0;
    ASSERT_NE(dti.FACTTrack((folder / "fa.dat").string(), (folder / "dirs.dat").string(),
                            (folder / "seeds.nii").string(), &directions, gx, gy, gz),
              nullptr);
    const int* counts = dti.ObtainBAFibrConnInfo((folder / "regions.nii").string(), &trackImage);
    ASSERT_NE(counts, nullptr);
    std::vector<int> expected(84 * 84, 0);
    // Region r has row and column r - 1, so 3 and 7 meet at 2 * 84 + 6 = 174 and, mirrored, at 6 *
    // 84 + 2 = 510. Each track crosses four voxels of either region yet adds 1, and nothing goes
    // on the diagonal.
    expected[2 * 84 + 6] = expected[6 * 84 + 2] = 20;  // every voxel of the long tube seeds one track
    EXPECT_EQ(std::vector<int>(counts, counts + 84 * 84), expected);
    // The one message is from the call made before tracking; the successful calls add none.
    EXPECT_EQ(sink.texts.size(), 1u);

    // Tracks exist by now, so this refusal comes from the grid alone, 23 voxels wide instead of
    // 24.
    EXPECT_EQ(dti.ObtainBAFibrConnInfo((folder / "small.nii").string(), &trackImage), nullptr);
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_NE(sink.texts[1].find("23 x 5 x 5"), std::string::npos);
    std::filesystem::remove_all(folder);
}

}  // namespace
