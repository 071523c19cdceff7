#include "core/rasterise.h"
#include "core/arrowheads.h"
#include "literal_sweeps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

namespace {

std::map<int, int> LabelCounts(const RenderVolumes& v) {
    std::map<int, int> counts;
    const size_t n = static_cast<size_t>(v.Nx()) * v.Ny() * v.Nz();
    for (size_t i = 0; i < n; ++i)
        if (v.Labels()[i] != 0) ++counts[v.Labels()[i]];
    return counts;
}

void ExpectSameVolumes(const RenderVolumes& a, const RenderVolumes& b) {
    const size_t n = static_cast<size_t>(a.Nx()) * a.Ny() * a.Nz();
    size_t differences = 0;
    for (size_t i = 0; i < n; ++i) {
        if (a.Labels()[i] != b.Labels()[i] || a.Radius()[i] != b.Radius()[i] || a.Distance()[i] != b.Distance()[i]) {
            if (++differences <= 5)
                ADD_FAILURE() << "voxel " << i << ": label " << a.Labels()[i] << " vs " << b.Labels()[i] << ", radius "
                              << int(a.Radius()[i]) << " vs " << int(b.Radius()[i]) << ", distance "
                              << a.Distance()[i] << " vs " << b.Distance()[i];
        }
    }
    EXPECT_EQ(differences, 0u);
}

}  // namespace

TEST(Rasterise, FixedBallLabelsByDistance) {
    RenderVolumes v(9, 9, 9);
    DrawFixedBall(v.View(), {4, 4, 4}, 2);
    // d^2 in {0, 1, 2, 3}: 1 + 6 + 12 + 8 = 27 inside; d = 2 exactly: the 6 axis points; 125 - 33 = 92.
    const std::map<int, int> expected{{1, 27}, {2, 92}, {3, 6}};
    EXPECT_EQ(LabelCounts(v), expected);
    EXPECT_EQ(v.Labels()[6 + 9 * (4 + 9 * 4)], 3);
}

TEST(Rasterise, RegionBallWritesItsLabelsDistanceAndDoubledRadius) {
    RenderVolumes v(9, 9, 9);
    DrawRegionBall(v.View(), {4, 4, 4}, 2, 5);
    const std::map<int, int> expected{{15, 27}, {16, 92}, {17, 6}};
    EXPECT_EQ(LabelCounts(v), expected);
    const auto at = [](int x, int y, int z) { return static_cast<size_t>(x + 9 * (y + 9 * z)); };
    EXPECT_EQ(v.Radius()[at(4, 4, 4)], 4);
    EXPECT_FLOAT_EQ(v.Distance()[at(5, 5, 4)], std::sqrt(2.0f));
    EXPECT_EQ(v.Radius()[at(6, 6, 6)], 0);  // in the cube, outside the ball
    DrawRegionBall(v.View(), {4, 4, 4}, 2, 5, true);
    EXPECT_EQ(v.Radius()[at(6, 6, 6)], 4);
    EXPECT_FLOAT_EQ(v.Distance()[at(6, 6, 6)], std::sqrt(12.0f));
}

TEST(Rasterise, GlyphsAtTheBorderAreCutOffInsideTheVolume) {
    RenderVolumes v(4, 4, 4);
    DrawFixedBall(v.View(), {0, 0, 0}, 3);
    // Only the octant x, y, z >= 0 of the 7^3 cube lies inside: 4^3 voxels.
    int written = 0;
    for (const auto& [label, count] : LabelCounts(v)) written += count;
    EXPECT_EQ(written, 64);
    EXPECT_EQ(v.Labels()[3], 3);  // (3, 0, 0): exactly on the radius
    DrawTube(v.View(), {-5, 1, 1}, {8, 2, 2}, 3);
    DrawLine(v.View(), {-3, -3, -3}, {9, 9, 9});
    EXPECT_EQ(v.Touched().lo[0], 0);
    EXPECT_EQ(v.Touched().hi[2], 3);
}

TEST(Rasterise, LineVisitsOneVoxelPerStep) {
    RenderVolumes v(6, 6, 3);
    DrawLine(v.View(), {0, 0, 1}, {4, 2, 1});
    // L = sqrt(20), s = 0.2236; t = 0, s, ..., 4s round to x = 0, 1, 2, 3, 4 and y = 0, 0, 1, 1, 2.
    const std::map<int, int> expected{{100, 5}};
    EXPECT_EQ(LabelCounts(v), expected);
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}})
        EXPECT_EQ(v.Labels()[x + 6 * (y + 6)], 100) << x << "," << y;
}

TEST(Rasterise, TubeWithCoincidingEndsDrawsNothing) {
    RenderVolumes v(10, 10, 10);
    DrawTube(v.View(), {5, 5, 5}, {5, 5, 5}, 2);
    EXPECT_TRUE(LabelCounts(v).empty());
    EXPECT_TRUE(v.Touched().Empty());
}

TEST(Rasterise, TubeSamplesStepByTheInverseLength) {
    const std::vector<TubeSample> samples = TubeSamples({0, 0, 0}, {3, 4, 0});
    ASSERT_EQ(samples.size(), 6u);  // t = 0, 0.2, ..., 1.0 (within float accumulation)
    EXPECT_NEAR(samples[5].t, 1.0f, 1e-6f);
    EXPECT_NEAR(samples[2].point.x, 1.2f, 1e-6f);
    EXPECT_NEAR(samples[2].point.y, 1.6f, 1e-6f);
    POINT3F base, tip;
    ASSERT_TRUE(ArrowWindowEnds(samples, 0.3f, 0.7f, base, tip));
    EXPECT_NEAR(base.x, 1.2f, 1e-6f);  // t = 0.4
    EXPECT_NEAR(tip.x, 1.8f, 1e-6f);   // t = 0.6
    EXPECT_FALSE(ArrowWindowEnds(samples, 0.41f, 0.59f, base, tip));
}

// The shortest path's thickest tube (radius 12), one voxel long: the squared-distance decisions at
// a radius where many lattice offsets land exactly on or next to it.
TEST(Rasterise, FastTubeSweepEqualsTheLiteralSweepAtRadius12) {
    RenderVolumes fast(34, 32, 32), literal(34, 32, 32);
    DrawTube(fast.View(), {16, 15, 15}, {17, 16, 15}, 12);
    LiteralTube(literal.View(), {16, 15, 15}, {17, 16, 15}, 12);
    ExpectSameVolumes(fast, literal);
}

TEST(Rasterise, FastTubeSweepEqualsTheLiteralSweep) {
    std::mt19937 random(20240613);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const int nx = 14 + static_cast<int>(random() % 8), ny = 12 + static_cast<int>(random() % 8),
                  nz = 10 + static_cast<int>(random() % 8);
        RenderVolumes fast(nx, ny, nz), literal(nx, ny, nz);
        // Two or three tubes, some reaching past the border, overlapping each other.
        const int tubes = 2 + static_cast<int>(random() % 2);
        for (int t = 0; t < tubes; ++t) {
            auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n + 4)) - 2; };
            const IntPoint3 a{pick(nx), pick(ny), pick(nz)}, b{pick(nx), pick(ny), pick(nz)};
            const int radius = 1 + static_cast<int>(random() % 3);
            DrawTube(fast.View(), a, b, radius);
            LiteralTube(literal.View(), a, b, radius);
        }
        ExpectSameVolumes(fast, literal);
    }
}

// Several tubes swept together (all sleeves, then all cores) with either boundary rule equal the
// literal sweep over the same tubes: a later core overwrites an earlier sleeve, and a tube reaching
// a voxel first gives it its radius.
TEST(Rasterise, FastTubesSweepEqualsTheLiteralSweepWithEitherBoundary) {
    std::mt19937 random(4611);
    for (const TubeBoundary boundary : {TubeBoundary::RadiusInCore, TubeBoundary::RadiusInSleeve}) {
        for (int trial = 0; trial < 8; ++trial) {
            SCOPED_TRACE(::testing::Message() << "boundary " << static_cast<int>(boundary) << " trial " << trial);
            const int nx = 16 + static_cast<int>(random() % 8), ny = 14 + static_cast<int>(random() % 8),
                      nz = 12 + static_cast<int>(random() % 8);
            RenderVolumes fast(nx, ny, nz), literal(nx, ny, nz);
            std::vector<TubeRequest> tubes;
            const IntPoint3 shared{static_cast<int>(random() % nx), static_cast<int>(random() % ny),
                                   static_cast<int>(random() % nz)};
            // A region's links share their start; one link may join a region to itself.
            for (int t = 0; t < 3; ++t) {
                auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n + 4)) - 2; };
                const IntPoint3 end = t == 2 && trial % 4 == 0 ? shared : IntPoint3{pick(nx), pick(ny), pick(nz)};
                tubes.push_back({shared, end, 1 + static_cast<int>(random() % 3)});
            }
            DrawTubes(fast.View(), tubes, boundary);
            LiteralTubes(literal.View(), tubes, boundary);
            ExpectSameVolumes(fast, literal);
        }
    }
}

TEST(Rasterise, ArrowHeadNeedsTwoSamplesInItsWindow) {
    // L = 10: t = 0, 0.1, ... summed in single precision reaches 1.0000001 at the eleventh sample,
    // past 1, so the samples end at t = 0.9; the window [0.65, 1.05] holds t = 0.7 .. 0.9.
    const std::vector<TubeSample> samples = TubeSamples({0, 0, 0}, {10, 0, 0});
    POINT3F base, tip;
    ASSERT_TRUE(ArrowHeadEnds(samples, 10.0f, 0.65, base, tip));
    EXPECT_NEAR(base.x, 7.0f, 1e-5f);
    EXPECT_NEAR(tip.x, 9.0f, 1e-5f);
    // L = 1: t = 0, 1; the window [0.65, 4.65] holds only t = 1: no head.
    const std::vector<TubeSample> shortTube = TubeSamples({0, 0, 0}, {1, 0, 0});
    base = tip = POINT3F{};
    EXPECT_FALSE(ArrowHeadEnds(shortTube, 1.0f, 0.65, base, tip));
    EXPECT_EQ(tip.x, 0.0f);
    EXPECT_FALSE(ArrowHeadEnds({}, 0.0f, 0.65, base, tip));
}

TEST(Rasterise, VoxelInsideTwoTubesKeepsTheFirstRadiusAndTheSmallerDistance) {
    RenderVolumes v(30, 30, 10);
    DrawTube(v.View(), {2, 15, 5}, {27, 15, 5}, 2);
    const size_t centre = static_cast<size_t>(15 + 30 * (16 + 30 * 5));  // 1 voxel off the first axis
    EXPECT_EQ(v.Radius()[centre], 2);
    // The smallest offset that rounds into the next voxel is about 0.5.
    EXPECT_NEAR(v.Distance()[centre], 0.5f, 1e-5f);
    DrawTube(v.View(), {15, 2, 5}, {15, 27, 5}, 3);  // passes through the voxel on its axis
    EXPECT_EQ(v.Radius()[centre], 2);
    EXPECT_NEAR(v.Distance()[centre], 0.0f, 1e-5f);
    EXPECT_EQ(v.Labels()[centre], 1);
}

TEST(Rasterise, ClearZeroesWhatWasWritten) {
    RenderVolumes v(12, 12, 12);
    DrawTube(v.View(), {2, 2, 2}, {9, 9, 9}, 2);
    v.Clear();
    EXPECT_TRUE(LabelCounts(v).empty());
    const size_t n = 12 * 12 * 12;
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(v.Distance()[i], 0.0f);
        ASSERT_EQ(v.Radius()[i], 0);
    }
}

TEST(Rasterise, TubesSweptOnManyThreadsEqualOneThread) {
    // Long thick tubes, crossing each other and the border, are swept in slabs of slices on several
    // threads; volumes and the record of written voxels must equal a one-thread sweep.
    const int nx = 70, ny = 60, nz = 80;
    const IntPoint3 ends[][2] = {{{2, 3, 1}, {66, 55, 78}}, {{68, 4, 75}, {-3, 50, 2}}, {{35, 30, -6}, {36, 31, 86}},
                                 {{0, 30, 40}, {69, 30, 41}}};
    RenderVolumes many(nx, ny, nz), one(nx, ny, nz);
    const char* before = std::getenv("VELMORAN_THREADS");
    const std::string saved = before ? before : "";
    for (int pass = 0; pass < 2; ++pass) {
        setenv("VELMORAN_THREADS", pass == 0 ? "8" : "1", 1);
        RenderVolumes& v = pass == 0 ? many : one;
        int radius = 4;
        for (const auto& end : ends) DrawTube(v.View(), end[0], end[1], radius--);
    }
    if (before) setenv("VELMORAN_THREADS", saved.c_str(), 1);
    else unsetenv("VELMORAN_THREADS");
    ExpectSameVolumes(many, one);
    const VoxelBox a = many.Touched(), b = one.Touched();
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(a.lo[axis], b.lo[axis]);
        EXPECT_EQ(a.hi[axis], b.hi[axis]);
    }
    int differentRuns = 0;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y) {
            const XRun p = many.Written().Row(y, z), q = one.Written().Row(y, z);
            differentRuns += p.lo != q.lo || p.hi != q.hi;
        }
    EXPECT_EQ(differentRuns, 0);
    EXPECT_EQ(a.lo[2], 0);  // the tubes reach both ends of z
    EXPECT_EQ(a.hi[2], nz - 1);
}

TEST(Rasterise, SlabOfAGridReceivesExactlyTheGridsVoxelsOfTubesAndArrowheads) {
    // Tubes and arrowheads around depth 100 of a 140-deep grid, swept once into the whole grid and
    // once into volumes holding only its slices 88..112 (zOrigin 88): the sweeps round their centres
    // in the grid's coordinates, so every voxel of the slab is the grid's voxel, and nothing of the
    // grid lies outside the slab.
    const int nx = 48, ny = 40, nz = 140, zFirst = 88, depth = 25;
    const std::vector<TubeRequest> tubes = {
        {{5, 5, 100}, {40, 31, 100}, 3}, {{40, 31, 100}, {7, 30, 100}, 1}, {{6, 20, 96}, {44, 9, 104}, 4}};
    auto draw = [&](VolumeView view) {
        DrawTubes(view, tubes, TubeBoundary::RadiusInCore);
        for (const TubeRequest& t : tubes) {
            const int dx = t.to.x - t.from.x, dy = t.to.y - t.from.y, dz = t.to.z - t.from.z;
            POINT3F base, tip;
            ASSERT_TRUE(ArrowHeadEnds(TubeSamples(t.from, t.to), std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz)),
                                      0.65, base, tip));
            DrawArrowHeadXY(view, t.radius, base, tip);
        }
    };
    RenderVolumes whole(nx, ny, nz), slab(nx, ny, depth);
    draw(whole.View());
    VolumeView slabView = slab.View();
    slabView.zOrigin = zFirst;
    draw(slabView);
    const VoxelBox written = whole.Touched();
    EXPECT_GE(written.lo[2], zFirst);
    EXPECT_LT(written.hi[2], zFirst + depth);
    const size_t plane = static_cast<size_t>(nx) * ny;
    size_t differences = 0, lit = 0;
    for (size_t i = 0; i < plane * depth; ++i) {
        const size_t g = i + plane * zFirst;
        lit += whole.Labels()[g] != 0 ? 1 : 0;
        if (whole.Labels()[g] != slab.Labels()[i] || whole.Radius()[g] != slab.Radius()[i] ||
            whole.Distance()[g] != slab.Distance()[i])
            ++differences;
    }
    EXPECT_EQ(differences, 0u);
    EXPECT_GT(lit, 1000u);
    // The written runs are the slab's own coordinates: its box is the grid's, shifted.
    const VoxelBox slabBox = slab.Touched();
    EXPECT_EQ(slabBox.lo[2] + zFirst, written.lo[2]);
    EXPECT_EQ(slabBox.hi[2] + zFirst, written.hi[2]);
}
