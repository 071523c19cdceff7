// The fibre-track picture from track tables made here: equal to the literal cast of the coloured
// volume, the 10-point limit, the picture's side, the OpenGL presentation and the redraw.
#include "test_support.h"
#include "view_pictures.h"

#include "core/ray_casting.h"
#include "quorvel/kvq_3dreconstruct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

// A track table for an nx x ny x nz volume with its points and directions, made in the test.
struct TrackVolume {
    int nx, ny, nz;
    // One entry per voxel, indexed by the track's seed voxel; entries without a track keep a point
    // count of 0.
    std::vector<TRACKPAR> tracks;
    std::vector<std::vector<BACOORdPAR>> points;  // per track, kept alive here
    // Three blocks of Voxels() floats, all x components first, then all y, then all z, not
    // interleaved per voxel.
    std::vector<float> directions;

    // The size of directions is read from tracks, so tracks must stay declared before it.
    TrackVolume(int x, int y, int z)
        : nx(x), ny(y), nz(z), tracks(static_cast<size_t>(x) * y * z), directions(3 * tracks.size(), 0.0f) {}
    int64_t Voxels() const { return static_cast<int64_t>(nx) * ny * nz; }
    int64_t Index(int x, int y, int z) const { return x + static_cast<int64_t>(nx) * (y + static_cast<int64_t>(ny) * z); }
    void AddTrack(int64_t seed, std::vector<BACOORdPAR> track) {
        // The table entry points into the stored vector's own buffer. That buffer stays put when
        // points grows, because the inner vectors are moved, but a copied TrackVolume would still
        // point into the original. A second track with the same seed replaces the table entry of
        // the first.
        points.push_back(std::move(track));
        tracks[static_cast<size_t>(seed)] = TRACKPAR{points.back().data(), static_cast<int32_t>(points.back().size())};
    }
    void SetDirection(int64_t v, float x, float y, float z) {
        directions[static_cast<size_t>(v)] = x;
        directions[static_cast<size_t>(Voxels() + v)] = y;
        directions[static_cast<size_t>(2 * Voxels() + v)] = z;
    }
};

// The literal picture: every voxel of a track of more than 10 points gets its direction's absolute
// value with opacity 1 in a colour volume, which is then cast from the top voxel by voxel.
std::vector<RGBACOLOR> LiteralTrackPicture(const TrackVolume& t, int side) {
    // Works in two passes: mark the voxels that tracks touch, then look down each column. A
    // voxel's colour depends on its direction alone, so the order of tracks and repeated points
    // make no difference.
    const int64_t V = t.Voxels();
    std::vector<RGBACOLOR> colour(static_cast<size_t>(V));
    for (int64_t v = 0; v < V; ++v) {
        const TRACKPAR& track = t.tracks[static_cast<size_t>(v)];
        // This also skips the empty entries, whose point pointer is never read.
        if (track.nPointCount <= 10) continue;
        for (int p = 0; p < track.nPointCount; ++p) {
            const BACOORdPAR& q = track.pstPoints[p];
            // The limit above counts all points of a track, including those dropped here for lying
            // outside the volume.
            if (q.x < 0 || q.y < 0 || q.z < 0 || q.x >= t.nx || q.y >= t.ny || q.z >= t.nz) continue;
            const int64_t w = t.Index(q.x, q.y, q.z);
            colour[static_cast<size_t>(w)] = RGBACOLOR{std::fabs(t.directions[static_cast<size_t>(w)]),
                                                       std::fabs(t.directions[static_cast<size_t>(V + w)]),
                                                       std::fabs(t.directions[static_cast<size_t>(2 * V + w)]), 1.0f};
        }
    }
    // Pixel (x, y) is column (x, y) of the volume without scaling, so side must be at least nx and
    // ny; pixels beyond the volume stay zero.
    std::vector<RGBACOLOR> image(static_cast<size_t>(side) * side);
    for (int y = 0; y < t.ny; ++y)
        for (int x = 0; x < t.nx; ++x) {
            RGBACOLOR& p = image[static_cast<size_t>(y) * side + x];
            for (int z = t.nz - 1; z >= 0; --z) {
                // Opacities here are 0 or 1, so the first marked voxel from the top ends the
                // column, even if its colour is black.
                if (p.a >= 1.0f) break;
                const RGBACOLOR& c = colour[static_cast<size_t>(t.Index(x, y, z))];
                const float a = p.a, step = (1.0f - a) * c.a, opacity = a + step;
                // The double constant keeps the divisor above zero for empty voxels and makes the
                // division run in double before narrowing. It also darkens slightly: a component
                // of 0.2 comes out as 0.2 / 1.0001. An exact comparison depends on keeping this
                // arithmetic as it is.
                p.r = static_cast<float>((c.r * step + a * p.r) / (opacity + 0.0001));
                p.g = static_cast<float>((c.g * step + a * p.g) / (opacity + 0.0001));
                p.b = static_cast<float>((c.b * step + a * p.b) / (opacity + 0.0001));
                p.a = opacity;
            }
        }
    return image;
}

// A straight track of `length` points from (x, y, z) along (dx, dy, dz).
std::vector<BACOORdPAR> Line(int x, int y, int z, int dx, int dy, int dz, int length) {
    std::vector<BACOORdPAR> points;
    for (int i = 0; i < length; ++i)
        points.push_back(BACOORdPAR{static_cast<int16_t>(x + i * dx), static_cast<int16_t>(y + i * dy),
                                    static_cast<int16_t>(z + i * dz)});
    return points;
}

// Each test gets a new fixture, so message and presentation counts start at zero and no picture
// exists yet.
class FibreTrackView : public ::testing::Test {
protected:
    void SetUp() override { object.SetMessageSink(&messages); }
    QZ_3DReconstruct object;
    RecordingMessages messages;
    RecordingDeviceContext dc;
};

TEST_F(FibreTrackView, RandomTracksGiveTheLiteralCastBitForBit) {
    TrackVolume t(23, 19, 17);
    std::mt19937 random(31);
    std::uniform_int_distribution<int> coordinate(-3, 25), length(5, 20), seedVoxel(0, 23 * 19 * 17 - 1);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    // The order in which the three arguments draw their numbers is unspecified, which is harmless
    // because both pictures are made from the same stored values.
    for (int64_t v = 0; v < t.Voxels(); ++v) t.SetDirection(v, component(random), component(random), component(random));
    t.SetDirection(t.Index(4, 4, 16), 0.0f, 0.0f, 0.0f);  // a black voxel hides what lies below it
    for (int k = 0; k < 60; ++k) {
        std::vector<BACOORdPAR> points;  // points partly outside the volume
        const int count = length(random);
        // x and y run from -3 to 25 and so leave the volume on both sides. The remainder keeps its
        // sign, so z runs from -3 to 16 and leaves it only below.
        for (int p = 0; p < count; ++p)
            points.push_back(BACOORdPAR{static_cast<int16_t>(coordinate(random)), static_cast<int16_t>(coordinate(random)),
                                        static_cast<int16_t>(coordinate(random) % 17)});
        t.AddTrack(seedVoxel(random), std::move(points));
    }
    // Eleven points just pass the limit and fill column (4, 4) from z = 16 down to z = 6. Adding
    // this track last keeps a random one from taking over its seed entry.
    t.AddTrack(t.Index(1, 1, 1), Line(4, 4, 16, 0, 0, -1, 11));
    int side = 0;
    ASSERT_EQ(object.RenderFACTTracks(t.tracks.data(), t.directions.data(), t.nx, t.ny, t.nz, side), 1);
    EXPECT_EQ(side, 34);  // (int)sqrtf(23^2 + 19^2 + 17^2) = (int)34.4
    EXPECT_EQ(object.nImageWidth, 34);
    const std::vector<RGBACOLOR> literal = LiteralTrackPicture(t, side);
    int drawn = 0;
    for (int i = 0; i < side * side; ++i) {
        ASSERT_TRUE(SameColour(object.pImage[i], literal[static_cast<size_t>(i)])) << i;
        drawn += object.pImage[i].a > 0.0f;
    }
    // Without this, two empty pictures would also count as equal.
    EXPECT_GT(drawn, 100);
    EXPECT_TRUE(SameColour(object.pImage[4 * side + 4], RGBACOLOR{0.0f, 0.0f, 0.0f, 1.0f}));
    WriteZoomedPng(object, object.pImage, side, 0, 0, side, side, 8, "RenderFACTTracks_random");
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(FibreTrackView, TracksOfTenPointsAreLeftOutAndTheHighestVoxelDecides) {
    TrackVolume t(30, 30, 30);
    // The negative y component shows that colours use absolute values.
    for (int64_t v = 0; v < t.Voxels(); ++v) t.SetDirection(v, 0.2f, -0.5f, 0.9f);
    t.AddTrack(t.Index(5, 5, 5), Line(2, 10, 3, 1, 0, 0, 10));   // 10 points along x at y = 10
    t.AddTrack(t.Index(6, 5, 5), Line(2, 20, 3, 1, 0, 0, 11));   // 11 points along x at y = 20
    // Two crossing tracks at column (15, 15): the one at z = 12 is above the one at z = 8.
    t.AddTrack(t.Index(7, 5, 5), Line(15, 15, 8, 0, 1, 0, 12));
    // This track covers y = 5 to 16 and the one at z = 8 covers y = 15 to 26, so they overlap at y
    // = 15 and 16.
    t.AddTrack(t.Index(8, 5, 5), Line(15, 5, 12, 0, 1, 0, 12));
    // Gives the upper voxel of the shared column its own colour, so that pixel tells which of the
    // two tracks was drawn.
    t.SetDirection(t.Index(15, 15, 12), -0.3f, 0.7f, 0.1f);
    int side = 0;
    ASSERT_EQ(object.RenderFACTTracks(t.tracks.data(), t.directions.data(), t.nx, t.ny, t.nz, side), 1);
    EXPECT_EQ(side, 51);  // (int)sqrtf(2700) = (int)51.96
    const RGBACOLOR* image = object.pImage;
    for (int x = 2; x < 12; ++x) EXPECT_TRUE(SameColour(image[10 * side + x], RGBACOLOR{})) << x;
    // The expected values carry the same division by 1.0001 as the cast of a single opaque voxel.
    const RGBACOLOR expected{static_cast<float>(0.2f / 1.0001), static_cast<float>(0.5f / 1.0001),
                             static_cast<float>(0.9f / 1.0001), 1.0f};
    for (int x = 2; x < 13; ++x) EXPECT_TRUE(SameColour(image[20 * side + x], expected)) << x;
    // The 11 points starting at x = 2 end at x = 12, so x = 13 must be empty.
    EXPECT_TRUE(SameColour(image[20 * side + 13], RGBACOLOR{}));
    EXPECT_TRUE(SameColour(image[15 * side + 15], RGBACOLOR{static_cast<float>(0.3f / 1.0001),
                                                            static_cast<float>(0.7f / 1.0001),
                                                            static_cast<float>(0.1f / 1.0001), 1.0f}));
    EXPECT_TRUE(SameColour(image[14 * side + 15], expected));  // only the lower track there
}

TEST_F(FibreTrackView, TemplateSizedVolumeGivesSide335AndIsPresentedAt200By140) {
    TrackVolume t(181, 217, 181);
    // A fan of tracks over the brain's grid, coloured by their own direction.
    for (int k = 0; k < 40; ++k) {
        // Forty directions 4.5 degrees apart, each one slice higher than the last, so later tracks
        // cover earlier ones where they cross.
        const double angle = k * 3.14159265 / 40;
        const float dx = static_cast<float>(std::cos(angle)), dy = static_cast<float>(std::sin(angle));
        std::vector<BACOORdPAR> points;
        // Offsets of up to 80 keep x within 10 to 170 and y within 28 to 188, which matters
        // because SetDirection does no range check.
        for (int i = -80; i <= 80; ++i)
            points.push_back(BACOORdPAR{static_cast<int16_t>(90 + std::lround(i * dx)),
                                        static_cast<int16_t>(108 + std::lround(i * dy)),
                                        static_cast<int16_t>(90 + k)});
        // Must come before AddTrack, which moves the points away.
        for (const BACOORdPAR& p : points) t.SetDirection(t.Index(p.x, p.y, p.z), dx, dy, 0.3f);
        t.AddTrack(t.Index(90, 108, 90 + k), std::move(points));
    }
    int side = 0;
    ASSERT_EQ(object.RenderFACTTracks(t.tracks.data(), t.directions.data(), t.nx, t.ny, t.nz, side), 1);
    // 181^2 + 217^2 + 181^2 = 112611, whose root 335.57 is cut to 335.
    EXPECT_EQ(side, 335);
    WritePicturePng(object, object.pImage, side, side, "RenderFACTTracks_fan");

    // With a last argument of 0 the call presents the picture just rendered; the test creates none
    // of the three named files.
    ASSERT_EQ(object.DTITrack3D("a.dat", "b.dat", "c.nii", &dc, 0), 1);
    ASSERT_EQ(dc.glPresentations.size(), 1u);
    const GLPixelPresentation& shown = dc.glPresentations[0];
    EXPECT_EQ(shown.width, 335);
    EXPECT_EQ(shown.height, 335);
    EXPECT_EQ(shown.rasterX, 200);
    EXPECT_EQ(shown.rasterY, 140);
    EXPECT_EQ(shown.unpackAlignment, 1);
    for (int i = 0; i < 335 * 335; ++i) ASSERT_TRUE(SameColour(shown.pixels[i], object.pImage[i])) << i;
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(FibreTrackView, ARedrawShowsTheLastTrackPictureOrSaysThereIsNone) {
    // Nothing has been rendered yet, so the redraw must return 0 with one message and present
    // nothing.
    EXPECT_EQ(object.DTITrack3D("a", "b", "c", &dc, 0), 0);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_TRUE(dc.glPresentations.empty());

    TrackVolume t(10, 12, 8);
    for (int64_t v = 0; v < t.Voxels(); ++v) t.SetDirection(v, 1.0f, 0.0f, 0.0f);
    // The 11 points run from y = 3 to 13 while ny is 12, so the last two fall outside, yet the
    // track still passes the limit.
    t.AddTrack(0, Line(0, 3, 2, 0, 1, 0, 11));
    const int side = [&] {
        int s = 0;
        object.RenderFACTTracks(t.tracks.data(), t.directions.data(), t.nx, t.ny, t.nz, s);
        return s;
    }();
    // 10^2 + 12^2 + 8^2 = 308, whose root 17.5 is cut to 17.
    ASSERT_EQ(side, 17);
    // Copied now because pImage is about to be replaced, and the redraw is compared with these
    // pixels.
    const std::vector<RGBACOLOR> tracks(object.pImage, object.pImage + side * side);
    // Another picture replaces pImage and the width; the redraw still shows the tracks at their side.
    QZ_3DReconstruct::ReplaceImage(object.pImage, 40, 30);
    object.nImageWidth = 40;
    ASSERT_EQ(object.DTITrack3D("a", "b", "c", &dc, 2), 1);
    ASSERT_EQ(dc.glPresentations.size(), 1u);
    EXPECT_EQ(dc.glPresentations[0].width, 17);
    for (int i = 0; i < side * side; ++i) ASSERT_TRUE(SameColour(dc.glPresentations[0].pixels[i], tracks[i]));
}

// A one-file NIfTI-1 image of uint8 labels, all 1 (every voxel may seed).
void WriteSeedImage(const std::filesystem::path& path, int nx, int ny, int nz) {
    // The NIfTI-1 header takes 348 bytes; the other 4 stay zero to say that no extension follows,
    // so the voxels begin at byte 352.
    char header[352] = {};
    // Copying the bytes lets values go to any offset without alignment concerns, in the byte order
    // of the machine.
    const auto put32 = [&](int offset, int32_t v) { std::memcpy(header + offset, &v, 4); };
    const auto put16 = [&](int offset, int16_t v) { std::memcpy(header + offset, &v, 2); };
    const auto putf = [&](int offset, float v) { std::memcpy(header + offset, &v, 4); };
    put32(0, 348);
    // The first number is the count of dimensions in use, followed by their sizes; unused ones are
    // 1.
    const int16_t dims[8] = {3, static_cast<int16_t>(nx), static_cast<int16_t>(ny), static_cast<int16_t>(nz), 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i) put16(40 + 2 * i, dims[i]);
    // Data type 2 is unsigned byte, which has to agree with the 8 bits per voxel set next.
    put16(70, 2);
    put16(72, 8);
    for (int i = 0; i < 8; ++i) putf(76 + 4 * i, 1.0f);
    putf(108, 352.0f);
    // The fourth byte copied is the string's terminating zero, which belongs to the magic.
    std::memcpy(header + 344, "n+1", 4);
    std::ofstream out(path, std::ios::binary);
    out.write(header, sizeof header);
    const std::vector<char> labels(static_cast<size_t>(nx) * ny * nz, 1);
    out.write(labels.data(), static_cast<std::streamsize>(labels.size()));
}

TEST_F(FibreTrackView, TrackingFilesDrawsTheTubeAndNothingElse) {
    // A tube along x at y = 20..22, z = 10 in a 60 x 50 x 20 volume: FA 0.6, direction (1, 0, 0.1).
    const TempFolder scratch("fibre_files");
    const std::filesystem::path& folder = scratch.Path();
    const int nx = 60, ny = 50, nz = 20;
    const size_t V = static_cast<size_t>(nx) * ny * nz;
    std::vector<float> fa(V, 0.0f), directions(3 * V, 0.0f);
    for (int y = 20; y <= 22; ++y)
        for (int x = 5; x <= 54; ++x) {
            // x varies fastest, then y, then z, the same order as TrackVolume::Index.
            const size_t v = static_cast<size_t>(x + nx * (y + ny * 10));
            fa[v] = 0.6f;
            directions[v] = 1.0f;
            // The z component goes to the third block of V floats; the y block in between stays
            // zero.
            directions[2 * V + v] = 0.1f;
        }
    const auto write = [&](const std::filesystem::path& path, const std::vector<float>& values) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    };
    write(folder / "FA.dat", fa);
    write(folder / "vectors.dat", directions);
    WriteSeedImage(folder / "labels.nii", nx, ny, nz);

    KVQ_3DReconstruct facade;
    facade.SetMessageSink(&messages);
    facade.DTITrack3D((folder / "FA.dat").string(), (folder / "vectors.dat").string(),
                      (folder / "labels.nii").string(), &dc, 1);
    // The streamed text is evaluated only when the assertion fails, so messages[0] is not read
    // from an empty list.
    ASSERT_TRUE(messages.messages.empty()) << messages.messages[0].text;
    ASSERT_EQ(dc.glPresentations.size(), 1u);
    const GLPixelPresentation& shown = dc.glPresentations[0];
    const int side = shown.width;
    // 3600 + 2500 + 400 = 6500, whose root 80.6 is cut to 80.
    EXPECT_EQ(side, static_cast<int>(std::sqrt(static_cast<float>(nx * nx + ny * ny + nz * nz))));
    WritePicturePng(*facade.Implementation(), facade.Implementation()->pImage, side, side, "DTITrack3D_tube");
    int lit = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const RGBACOLOR& p = shown.pixels[static_cast<size_t>(y) * side + x];
            const bool black = p.r == 0.0f && p.g == 0.0f && p.b == 0.0f;
            const bool onTube = x >= 5 && x <= 54 && y >= 20 && y <= 22;
            if (!onTube) {
                EXPECT_TRUE(black) << x << "," << y;
            } else {
                lit += !black;
                // The x component 1 appears as 1 / 1.0001, just under 1, so the check leaves room
                // for that.
                EXPECT_GT(p.r, 0.9f) << x << "," << y;  // coloured by |x| of the direction
            }
        }
    // The tube spans 50 columns by 3 rows, and every one of those 150 pixels must be lit.
    EXPECT_EQ(lit, 50 * 3);

    // A direction file of the wrong size: one message from the tracking, nothing new drawn.
    write(folder / "vectors.dat", fa);
    // The vector file now holds 60000 floats where three per voxel make 180000. Clearing the list
    // also ends the life of what shown refers to, so it must not be used from here on.
    dc.glPresentations.clear();
    facade.DTITrack3D((folder / "FA.dat").string(), (folder / "vectors.dat").string(),
                      (folder / "labels.nii").string(), &dc, 1);
    // The list was empty after the first call, so this one message comes from the second.
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].text.find("vectors.dat"), std::string::npos);
}

TEST_F(FibreTrackView, NoTableOrNoGridIsRefused) {
    // Both tables have the right size for a 2 x 2 x 2 grid, 8 tracks and 3 * 8 floats, so each
    // call below has just one reason to be refused.
    std::vector<TRACKPAR> tracks(8);
    std::vector<float> directions(24, 0.5f);
    int side = 0;
    EXPECT_EQ(object.RenderFACTTracks(nullptr, directions.data(), 2, 2, 2, side), 0);
    EXPECT_EQ(object.RenderFACTTracks(tracks.data(), nullptr, 2, 2, 2, side), 0);
    EXPECT_EQ(object.RenderFACTTracks(tracks.data(), directions.data(), 0, 2, 2, side), 0);
    EXPECT_EQ(messages.messages.size(), 3u);
    // A refused call must not leave a picture behind, and none was made before.
    EXPECT_EQ(object.pImage, nullptr);
}

}  // namespace
