// The region connection views. On a small grid with anchors placed by hand: the sizes the weights
// give, where the arrowheads sit and which way they point from every side, the faint and the
// seed's own connections, the scene against the literal sweeps, and the two template merges. On the
// data root's files, with a nodal-degree row of seed 17 made here (weights 3 and 5 to two regions,
// -4 to a third): the picture's size, each ball at its anchor in its colour from every side, the
// tubes and barbs of each sign, the legend's slots, the two-seed view and the AAL atlas. Every
// picture is written to PNG.
#include "literal_sweeps.h"
#include "network_view_fixture.h"
#include "missing_test_data.h"

#include "core/legend_strip.h"
#include "seed_connections/region_connection_scene.h"
#include "quorvel/kvq_3dreconstruct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ---- the scene on a 110 x 110 x 60 grid ----

// The seed, region 1, at (20, 30, 30); region 2 71 voxels along x from it, region 3 71 voxels along
// y. A tube of 71 voxels has its samples at t = k / 71: the output window (0.65 L .. 0.65 L + 4 =
// 46.15 .. 50.15) holds k = 47..50 and the input window (35.5 .. 39.5) k = 36..39, so an output
// arrowhead's tip lies 50 voxels from the seed and an input arrowhead's 36 voxels. Its barbs are
// 24 voxels long at 45 degrees: their integer steps are (-16, +-16) from the tip back along the
// tube (output) or (+16, +-16) towards the partner (input).
constexpr int kConnNx = 110, kConnNy = 110, kConnNz = 60;

class RegionConnectionScene : public ::testing::Test {
protected:
    RegionConnectionScene() : volumes(kConnNx, kConnNy, kConnNz) {
        anchors = {BACOORdPAR{}, BACOORdPAR{20, 30, 30}, BACOORdPAR{91, 30, 30}, BACOORdPAR{20, 101, 30},
                   BACOORdPAR{48, 40, 30}, BACOORdPAR{30, 58, 45}, BACOORdPAR{22, 30, 30}};
        places.anchors = anchors.data();
        places.found.assign(anchors.size(), 1);
        places.found[0] = 0;
    }
    // Lays the scene of seed 1 with weights by region number (regions 1..6).
    void Lay(const char* member, std::vector<std::pair<int, float>> weights, RenderVolumes& into) {
        const RegionConnectionMember* m = FindRegionConnectionMember(member);
        ASSERT_NE(m, nullptr) << member;
        std::vector<float> row(6, 0.0f);
        for (auto [region, w] : weights) row[static_cast<size_t>(region - 1)] = w;
        LayRegionConnections(into.View(), *m, 1, row, places);
    }
    void Lay(const char* member, std::vector<std::pair<int, float>> weights) { Lay(member, weights, volumes); }
    int16_t Label(int x, int y, int z) const { return volumes.Labels()[x + kConnNx * (y + kConnNy * z)]; }
    int Radius(int x, int y, int z) const { return volumes.Radius()[x + kConnNx * (y + kConnNy * z)]; }
    int64_t CountLabel(int16_t label) const {
        return std::count(volumes.Labels(), volumes.Labels() + int64_t{kConnNx} * kConnNy * kConnNz, label);
    }

    RenderVolumes volumes;
    std::vector<BACOORdPAR> anchors;
    RegionPlaces places;
};

TEST(RegionConnectionRules, TubeRadiusAndBarbThicknessFromTheWeight) {
    const struct {
        float magnitude;
        int tube, upToTwelve, noThreshold;
    } cases[] = {
        {0.2f, 0, 0, 0},       {0.25f, 1, 1, 1},      {1.75f, 4, 4, 4},        {3.0f, 6, 6, 6},
        {11.9f, 24, 24, 24},   {12.0f, 2, 24, 24},    {100.0f, 20, 20, 200},   {1272.0f, 254, 254, 255},
        {2000.0f, 255, 255, 255}, {1e30f, 255, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.magnitude);
        EXPECT_EQ(ConnectionTubeRadius(c.magnitude), c.tube);
        EXPECT_EQ(ConnectionBarbThickness(c.magnitude, BarbRule::TubeRule), c.tube);
        EXPECT_EQ(ConnectionBarbThickness(c.magnitude, BarbRule::UpToTwelve), c.upToTwelve);
        EXPECT_EQ(ConnectionBarbThickness(c.magnitude, BarbRule::NoThreshold), c.noThreshold);
    }
}

TEST(RegionConnectionRules, EveryMemberHasItsSideSignArrowsAndMerge) {
    const struct {
        const char* name;
        ConnectionSide side;
        LinkSign sign;
        bool output;
        BarbRule barbs;
    } cases[] = {
        {"BAEConnSupViewPos", ConnectionSide::Above, LinkSign::Positive, true, BarbRule::UpToTwelve},
        {"BAEConnInfViewPos", ConnectionSide::Below, LinkSign::Positive, true, BarbRule::UpToTwelve},
        {"BAEConnSupViewNeg", ConnectionSide::Above, LinkSign::Negative, true, BarbRule::NoThreshold},
        {"BAEConnInfViewNeg", ConnectionSide::Below, LinkSign::Negative, true, BarbRule::NoThreshold},
        {"BAEConnHighXViewPos", ConnectionSide::HighX, LinkSign::Positive, true, BarbRule::NoThreshold},
        {"BAEConnLowXViewPos", ConnectionSide::LowX, LinkSign::Positive, true, BarbRule::NoThreshold},
        {"BAEConnHighXViewNeg", ConnectionSide::HighX, LinkSign::Negative, true, BarbRule::NoThreshold},
        {"BAEConnLowXViewNeg", ConnectionSide::LowX, LinkSign::Negative, true, BarbRule::NoThreshold},
        {"InputBAEConnSupViewPos", ConnectionSide::Above, LinkSign::Positive, false, BarbRule::TubeRule},
        {"InputBAEConnInfViewPos", ConnectionSide::Below, LinkSign::Positive, false, BarbRule::TubeRule},
        {"InputBAEConnSupViewNeg", ConnectionSide::Above, LinkSign::Negative, false, BarbRule::TubeRule},
        {"InputBAEConnInfViewNeg", ConnectionSide::Below, LinkSign::Negative, false, BarbRule::TubeRule},
        {"InputBAEConnHighXViewPos", ConnectionSide::HighX, LinkSign::Positive, false, BarbRule::TubeRule},
        {"InputBAEConnLowXViewPos", ConnectionSide::LowX, LinkSign::Positive, false, BarbRule::TubeRule},
        {"InputBAEConnHighXViewNeg", ConnectionSide::HighX, LinkSign::Negative, false, BarbRule::TubeRule},
        {"InputBAEConnLowXViewNeg", ConnectionSide::LowX, LinkSign::Negative, false, BarbRule::TubeRule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RegionConnectionMember* m = FindRegionConnectionMember(c.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->side, c.side);
        EXPECT_EQ(m->sign, c.sign);
        EXPECT_EQ(m->tipAtWindowEnd, c.output);
        EXPECT_EQ(m->windowStart, c.output ? 0.65 : 0.5);
        EXPECT_EQ(m->barbs, c.barbs);
        const bool positive = c.sign == LinkSign::Positive;
        EXPECT_EQ(m->tubeShader, positive ? &QZ_3DReconstruct::ShadeConnCell : &QZ_3DReconstruct::ShadeNegativeCell);
        EXPECT_EQ(m->merge, positive ? TemplateMerge::DarkChannel : TemplateMerge::AllDark);
    }
    EXPECT_EQ(FindRegionConnectionMember("BAEConnSupView"), nullptr);
}

TEST_F(RegionConnectionScene, ArrowheadsSitInTheirWindowAndPointAwayFromOrAtTheSeed) {
    // Weight 3: tube radius 6, barbs of thickness 4. The barb point lies 8 voxels from the tip
    // along a barb (8 voxels off the tube's axis, outside its sleeve); the mirror point, 8 voxels
    // the other way along the tube, would hold a barb pointing the other way.
    const struct {
        const char* member;
        int partner;
        float weight;
        int barb[3], mirror[3];
    } cases[] = {
        // Along x from above: output tip at x = 70, barbs back to x = 54; input tip at x = 56,
        // barbs out to x = 72.
        {"BAEConnSupViewPos", 2, 3.0f, {62, 38, 30}, {78, 38, 30}},
        {"BAEConnInfViewNeg", 2, -3.0f, {62, 22, 30}, {78, 22, 30}},
        {"InputBAEConnSupViewPos", 2, 3.0f, {64, 38, 30}, {48, 38, 30}},
        {"InputBAEConnInfViewNeg", 2, -3.0f, {64, 22, 30}, {48, 22, 30}},
        // Along y: from above the barbs lie in the x-y plane, from the sides in the y-z plane.
        // Output tip at y = 80, input tip at y = 66.
        {"BAEConnSupViewPos", 3, 3.0f, {28, 72, 30}, {28, 88, 30}},
        {"BAEConnHighXViewPos", 3, 3.0f, {20, 72, 38}, {20, 88, 38}},
        {"BAEConnLowXViewNeg", 3, -3.0f, {20, 72, 22}, {20, 88, 22}},
        {"InputBAEConnHighXViewPos", 3, 3.0f, {20, 74, 38}, {20, 58, 38}},
        {"InputBAEConnLowXViewNeg", 3, -3.0f, {20, 74, 22}, {20, 58, 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " to region " + std::to_string(c.partner));
        volumes.Clear();
        Lay(c.member, {{c.partner, c.weight}});
        EXPECT_EQ(Label(c.barb[0], c.barb[1], c.barb[2]), 1);
        EXPECT_EQ(Radius(c.barb[0], c.barb[1], c.barb[2]), 4);  // min(6, 4): the barb reached it first
        EXPECT_EQ(Label(c.mirror[0], c.mirror[1], c.mirror[2]), 0);
    }
    // Seen from the sides no barb lies in the x-y plane, from above none in the y-z plane.
    volumes.Clear();
    Lay("BAEConnHighXViewPos", {{3, 3.0f}});
    EXPECT_EQ(Label(28, 72, 30), 0);
    volumes.Clear();
    Lay("BAEConnSupViewPos", {{3, 3.0f}});
    EXPECT_EQ(Label(20, 72, 38), 0);
}

TEST_F(RegionConnectionScene, AtTwelveTheOutputBarbsAreCappedAtFourAndTheInputBarbsAreTwo) {
    const struct {
        const char* member;
        int partner;
        int barb[3];
        int thickness;
    } cases[] = {
        {"BAEConnSupViewPos", 2, {62, 38, 30}, 4},     // trunc(24.5) = 24, capped at 4
        {"InputBAEConnSupViewPos", 2, {64, 38, 30}, 2},  // the tube rule: trunc(2.4 + 0.5)
        {"BAEConnHighXViewPos", 3, {20, 72, 38}, 4},
        {"InputBAEConnHighXViewPos", 3, {20, 74, 38}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        volumes.Clear();
        Lay(c.member, {{c.partner, 12.0f}});
        EXPECT_EQ(Label(c.barb[0], c.barb[1], c.barb[2]), 1);
        EXPECT_EQ(Radius(c.barb[0], c.barb[1], c.barb[2]), c.thickness);
    }
    // The tube itself has radius 2: its axis carries radius byte 2, 3 voxels off the axis is empty.
    volumes.Clear();
    Lay("BAEConnSupViewPos", {{2, 12.0f}});
    EXPECT_EQ(Label(45, 30, 30), 1);
    EXPECT_EQ(Radius(45, 30, 30), 2);
    EXPECT_EQ(Label(45, 33, 30), 0);
}

TEST_F(RegionConnectionScene, FaintConnectionsLeaveSleeveVoxelsAndTheSeedsOwnEntryNoTube) {
    // Below 0.25 the radius is 0: only the axis voxels, as sleeve, and no arrowhead.
    Lay("BAEConnSupViewPos", {{2, 0.2f}});
    EXPECT_EQ(CountLabel(1), 0);
    for (int x = 36; x <= 78; ++x) EXPECT_EQ(Label(x, 30, 30), 20) << x;
    EXPECT_EQ(Label(50, 31, 30), 0);
    EXPECT_EQ(Label(50, 30, 31), 0);
    // The partner's ball is drawn all the same.
    EXPECT_EQ(Label(91, 30, 30), 3 * 2);

    // The seed's own entry: no tube, no arrowhead and no second ball; the seed's ball has radius 15.
    volumes.Clear();
    Lay("BAEConnSupViewPos", {{1, 3.0f}});
    EXPECT_EQ(CountLabel(1), 0);
    EXPECT_EQ(CountLabel(20), 0);
    EXPECT_EQ(Label(20 + 14, 30, 30), 3);      // inside
    EXPECT_EQ(Label(20 + 15, 30, 30), 3 + 2);  // on the sphere
    EXPECT_EQ(Label(20 + 15, 30 + 15, 30), 3 + 1);
    EXPECT_EQ(Radius(20, 30, 30), 30);

    // Region 6, 2 voxels from the seed: the output window (0.65 .. 2.65 voxels) holds one axis
    // sample, which gives the barbs no direction: no arrowhead, so nothing but the tube, which the
    // balls cover, and the balls.
    volumes.Clear();
    Lay("BAEConnSupViewPos", {{6, 3.0f}});
    EXPECT_EQ(CountLabel(1), 0);
    EXPECT_EQ(Label(22, 30, 30), 3 * 6);

    // Entries of the other sign, 0 and NaN draw nothing but the seed's ball.
    volumes.Clear();
    Lay("BAEConnSupViewPos", {{2, -3.0f}, {3, 0.0f}, {4, std::nanf("")}});
    EXPECT_EQ(CountLabel(1) + CountLabel(20) + CountLabel(6) + CountLabel(9) + CountLabel(12), 0);
}

TEST_F(RegionConnectionScene, ATubeOfRadius255IsClippedToTheGrid) {
    // Weight 2000: radius trunc(2 * 200 + 0.5) = 400, capped at the radius byte's 255. Every voxel of
    // the 110 x 110 x 60 grid lies within 255 of the axis, so the tube's core fills the grid around
    // the two balls, each voxel with the distance from the nearest axis sample.
    Lay("BAEConnSupViewPos", {{2, 2000.0f}});
    EXPECT_EQ(CountLabel(20), 0);
    for (const auto& [x, y, z] : std::vector<std::array<int, 3>>{{0, 0, 0}, {109, 109, 59}, {55, 100, 5}}) {
        EXPECT_EQ(Label(x, y, z), 1);
        EXPECT_EQ(Radius(x, y, z), 255);
    }
    // On the axis the distance is that of the lattice point nearest 0 (the 0.1 steps from -255,
    // summed in single precision, drift by about 0.01); 70 voxels off it, the nearest offsets
    // reaching the voxel lie 69.5 away (trunc(30 + o + 0.5) = 100 for o from 69.5).
    const float* distance = volumes.Distance();
    EXPECT_NEAR(distance[50 + kConnNx * (30 + kConnNy * 30)], 0.0f, 0.02f);
    EXPECT_NEAR(distance[50 + kConnNx * (100 + kConnNy * 30)], 69.5f, 0.1f);
    // The balls lie over it.
    EXPECT_EQ(Label(20, 30, 30), 3);
    EXPECT_EQ(Label(91, 30, 30), 6);
}

// The scene as its definition lays it, loop by loop: the 0.1-step tube sweeps (sleeves where the
// distance is at least the radius), the arrowheads' windows with their bounds stored as floats,
// the barbs, then the integer balls.
void LiteralScene(const VolumeView& v, const RegionConnectionMember& m, const std::vector<BACOORdPAR>& anchors,
                  const std::vector<float>& row) {
    auto at = [&](int k) { return IntPoint3{anchors[k].x, anchors[k].y, anchors[k].z}; };
    auto drawn = [&](size_t j) { return m.sign == LinkSign::Positive ? row[j] > 0 : row[j] < 0; };
    std::vector<TubeRequest> tubes;
    std::vector<float> magnitudes;
    for (size_t j = 0; j < row.size(); ++j)
        if (drawn(j)) {
            const float a = std::fabs(row[j]);
            tubes.push_back({at(1), at(static_cast<int>(j) + 1),
                             static_cast<int>(a < 12 ? 2 * a + 0.5 : 2 * (a / 10) + 0.5)});
            magnitudes.push_back(a);
        }
    LiteralTubes(v, tubes, TubeBoundary::RadiusInSleeve);
    for (size_t i = 0; i < tubes.size(); ++i) {
        const IntPoint3 A = tubes[i].from, B = tubes[i].to;
        const int dx = B.x - A.x, dy = B.y - A.y, dz = B.z - A.z;
        const float L = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
        if (!(L > 0)) continue;
        const float step = 1.0f / L;
        const float t0 = (L * m.windowStart) * step, t1 = (L * m.windowStart + 4) * step;
        POINT3F first, last;
        int taken = 0;
        for (float t = 0.0f; t <= 1.0f; t += step) {
            if (t < t0 || t > t1) continue;
            const POINT3F p{A.x + t * dx, A.y + t * dy, A.z + t * dz};
            if (taken++ == 0) first = p;
            last = p;
        }
        if (taken < 2) continue;
        const float a = magnitudes[i];
        int thickness = static_cast<int>(2 * a + 0.5);
        if (m.barbs == BarbRule::TubeRule && a >= 12) thickness = static_cast<int>(2 * (a / 10) + 0.5);
        if (m.barbs == BarbRule::UpToTwelve && a > 12) thickness = static_cast<int>(2 * (a / 10) + 0.5);
        const POINT3F base = m.tipAtWindowEnd ? first : last, tip = m.tipAtWindowEnd ? last : first;
        if (m.side == ConnectionSide::Above || m.side == ConnectionSide::Below)
            LiteralArrowHeadXY(v, thickness, base, tip);
        else
            DrawArrowHeadYZ(v, thickness, base, tip);  // integer offsets: the literal loops already
    }
    auto ball = [&](int k, int R) {
        for (int z = -R; z <= R; ++z)
            for (int y = -R; y <= R; ++y)
                for (int x = -R; x <= R; ++x) {
                    const int X = anchors[k].x + x, Y = anchors[k].y + y, Z = anchors[k].z + z;
                    if (!v.Inside(X, Y, Z)) continue;
                    const float d = std::sqrt(static_cast<float>(x * x + y * y + z * z));
                    const int64_t i = v.Index(X, Y, Z);
                    if (d < R) {
                        v.labels[i] = static_cast<int16_t>(3 * k), v.distance[i] = d;
                        v.radius[i] = static_cast<uint8_t>(2 * R);
                    } else {
                        v.labels[i] = static_cast<int16_t>(3 * k + (d == R ? 2 : 1));
                    }
                }
    };
    ball(1, 15);
    for (size_t j = 1; j < row.size(); ++j)
        if (drawn(j)) ball(static_cast<int>(j) + 1, 12);
}

TEST_F(RegionConnectionScene, ARowsVolumesEqualTheLiteralSweeps) {
    // Short tubes of radius 2, 0 and 3 to regions 4, 2 and 5 (weights 1.2, 0.2, 1.6), the seed's own
    // entry, and an entry of the other sign.
    const struct {
        const char* member;
        float sign;
    } cases[] = {{"BAEConnSupViewPos", 1.0f}, {"InputBAEConnHighXViewNeg", -1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        const std::vector<float> row = {c.sign * 2.0f, c.sign * 0.2f, -c.sign * 3.0f, c.sign * 1.2f,
                                        c.sign * 1.6f};
        RenderVolumes fast(kConnNx, kConnNy, kConnNz), literal(kConnNx, kConnNy, kConnNz);
        LayRegionConnections(fast.View(), *FindRegionConnectionMember(c.member), 1, row, places);
        LiteralScene(literal.View(), *FindRegionConnectionMember(c.member), anchors, row);
        const int64_t voxels = int64_t{kConnNx} * kConnNy * kConnNz;
        int64_t labelDiffs = 0, distanceDiffs = 0, radiusDiffs = 0, drawnVoxels = 0;
        for (int64_t i = 0; i < voxels; ++i) {
            labelDiffs += fast.Labels()[i] != literal.Labels()[i];
            distanceDiffs += fast.Distance()[i] != literal.Distance()[i];
            radiusDiffs += fast.Radius()[i] != literal.Radius()[i];
            drawnVoxels += literal.Labels()[i] == 1;
        }
        EXPECT_EQ(labelDiffs, 0);
        EXPECT_EQ(distanceDiffs, 0);
        EXPECT_EQ(radiusDiffs, 0);
        EXPECT_GT(drawnVoxels, 200);  // the tubes and barbs are there
    }
}

TEST(RegionConnectionMerge, WarmViewsMergeADarkChannelCoolViewsOnlyAllDarkPixels) {
    const RGBACOLOR templ{0.6f, 0.5f, 0.4f, 1.0f};
    const struct {
        TemplateMerge merge;
        RGBACOLOR pixel, expected;
    } cases[] = {
        // Warm: one channel below 0.1 lets the template through, the scene kept at a tenth.
        {TemplateMerge::DarkChannel, {1.0f, 0.0f, 0.0f, 0.7f}, {0.7f, 0.5f, 0.4f, 0.7f}},
        {TemplateMerge::DarkChannel, {0.05f, 0.05f, 0.05f, 0.2f}, {0.605f, 0.505f, 0.405f, 0.2f}},
        {TemplateMerge::DarkChannel, {0.2f, 0.1f, 0.3f, 0.5f}, {0.2f, 0.1f, 0.3f, 0.5f}},
        // Cool: only all three below 0.1, then plainly added.
        {TemplateMerge::AllDark, {1.0f, 0.0f, 0.0f, 0.7f}, {1.0f, 0.0f, 0.0f, 0.7f}},
        {TemplateMerge::AllDark, {0.05f, 0.2f, 0.05f, 0.7f}, {0.05f, 0.2f, 0.05f, 0.7f}},
        {TemplateMerge::AllDark, {0.05f, 0.02f, 0.09f, 0.3f}, {0.65f, 0.52f, 0.49f, 0.3f}},
    };
    for (const auto& c : cases) {
        // A 3 x 2 picture whose brain view is the first 2 x 1 pixels: only those merge.
        std::vector<RGBACOLOR> image(6, c.pixel), layer(6, templ);
        MergeSceneWithTemplate(image.data(), layer.data(), 3, 2, 1, c.merge);
        for (int i = 0; i < 6; ++i) {
            const RGBACOLOR& want = i < 2 ? c.expected : c.pixel;
            EXPECT_NEAR(image[i].r, want.r, 1e-6) << i;
            EXPECT_NEAR(image[i].g, want.g, 1e-6) << i;
            EXPECT_NEAR(image[i].b, want.b, 1e-6) << i;
            EXPECT_EQ(image[i].a, want.a) << i;
        }
    }
}

// ---- which voxels the template's rays sample, on a 30 x 40 x 20 grid ----

// A template of 255 everywhere whose opacity is 1 in one plane or one voxel column only: the
// tinted template layer shows that plane where the view's rays sample it and stays black where
// they leave it out.
class RegionConnectionTemplate : public ::testing::Test {
protected:
    static constexpr int nx = 30, ny = 40, nz = 20;
    void SetUp() override {
        std::string why;
        if (UsePreparedDataRoot(why).empty()) SKIP_FOR_MISSING_DATA(why);  // the region colour table
        facade.SetMessageSink(&messages);
        templ.reset(MakeLabelImage(nx, ny, nz));
        std::fill_n(static_cast<uint8_t*>(templ->data), nx * ny * nz, uint8_t{255});
        labels.reset(MakeLabelImage(nx, ny, nz));
        FillLabelCube(labels.get(), 10, 10, 5, 6, 1);  // region 1, the seed, anchored at (15, 15, 10)
    }
    QZ_3DReconstruct& Object() { return *facade.Implementation(); }
    // Renders member `name` with opacity 1 at the voxels `opaque` picks.
    template <class Opaque>
    void Render(const char* name, Opaque&& opaque) {
        std::vector<unsigned char> bytes(static_cast<size_t>(nx) * ny * nz, 0);
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x)
                    if (opaque(x, y, z)) bytes[static_cast<size_t>(x + nx * (y + ny * z))] = 255;
        const std::string path = (folder.Path() / "opacity.dat").string();
        WriteBytes(path, bytes);
        ASSERT_NE(Object().LoadRawVolume(path, int64_t{nx} * ny * nz), nullptr);
        const std::vector<float> matrix(1, 0.0f);
        int width = 0, height = 0;
        using Member = int (QZ_3DReconstruct::*)(int, int, const nifti_image*, const nifti_image*,
                                                 std::span<const float>, int&, int&);
        const std::pair<const char*, Member> members[] = {
            {"BAEConnSupViewPos", &QZ_3DReconstruct::BAEConnSupViewPos},
            {"BAEConnInfViewNeg", &QZ_3DReconstruct::BAEConnInfViewNeg},
            {"BAEConnHighXViewPos", &QZ_3DReconstruct::BAEConnHighXViewPos},
            {"InputBAEConnLowXViewNeg", &QZ_3DReconstruct::InputBAEConnLowXViewNeg},
        };
        for (const auto& [memberName, member] : members) {
            if (std::string(memberName) == name) {
                ASSERT_EQ((Object().*member)(1, 1, templ.get(), labels.get(), matrix, width, height), 1);
            }
        }
        ASSERT_EQ(width, 440);   // M = 40
        ASSERT_EQ(height, 140);  // M + 100
    }
    // Whether the template layer shows the tinted white template at pixel (u, v).
    bool Shows(int u, int v) {
        const RGBACOLOR& p = Object().pTemplateLayer[v * 440 + u];
        return std::fabs(p.r - 1.53f) < 1e-3f && std::fabs(p.g - 1.51f) < 1e-3f && std::fabs(p.b - 1.52f) < 1e-3f;
    }
    bool Black(int u, int v) { return SameColour(Object().pTemplateLayer[v * 440 + u], RGBACOLOR{}); }

    KVQ_3DReconstruct facade;
    RecordingMessages messages;
    ImagePtr templ, labels;
    TempFolder folder{"region_connection_template"};
};

TEST_F(RegionConnectionTemplate, EachSideSamplesItsOwnPlanes) {
    const struct {
        const char* member;
        int axis, plane;  // the opaque plane: x (0) or z (2) = plane
        bool shown;
    } cases[] = {
        // From above the top slice is left out, from below the rays stop short of it.
        {"BAEConnSupViewPos", 2, nz - 1, false},
        {"BAEConnSupViewPos", 2, nz - 2, true},
        {"BAEConnSupViewPos", 2, 0, true},
        {"BAEConnInfViewNeg", 2, nz - 1, false},
        {"BAEConnInfViewNeg", 2, nz - 2, true},
        {"BAEConnInfViewNeg", 2, 0, true},
        // From high x the two planes nearest the viewer are left out; from low x every plane counts.
        {"BAEConnHighXViewPos", 0, nx - 1, false},
        {"BAEConnHighXViewPos", 0, nx - 2, false},
        {"BAEConnHighXViewPos", 0, nx - 3, true},
        {"BAEConnHighXViewPos", 0, 0, true},
        {"InputBAEConnLowXViewNeg", 0, nx - 1, true},
        {"InputBAEConnLowXViewNeg", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + (c.axis == 0 ? " x = " : " z = ") + std::to_string(c.plane));
        Render(c.member, [&](int x, int, int z) { return (c.axis == 0 ? x : z) == c.plane; });
        // The brain view is nx x ny from above and below, ny x nz from the sides: all of it or none.
        const bool side = c.axis == 0;
        const int columns = side ? ny : nx, rows = side ? nz : ny;
        int shown = 0, black = 0;
        for (int v = 0; v < rows; ++v)
            for (int u = 0; u < columns; ++u) shown += Shows(u, v), black += Black(u, v);
        EXPECT_EQ(shown, c.shown ? columns * rows : 0);
        EXPECT_EQ(black, c.shown ? 0 : columns * rows);
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(RegionConnectionTemplate, FromHighXColumnYFromLowXColumnMirrored) {
    // One opaque column of voxels along x at y = 5, z = 7.
    auto column = [](int, int y, int z) { return y == 5 && z == 7; };
    Render("BAEConnHighXViewPos", column);
    EXPECT_TRUE(Shows(5, 7));
    EXPECT_TRUE(Black(ny - 1 - 5, 7));
    Render("InputBAEConnLowXViewNeg", column);
    EXPECT_TRUE(Shows(ny - 1 - 5, 7));
    EXPECT_TRUE(Black(5, 7));
    // From above and below the column lies along the picture's row y = 5, in slice 7.
    Render("BAEConnSupViewPos", column);
    for (int x = 0; x < nx; ++x) EXPECT_TRUE(Shows(x, 5)) << x;
    EXPECT_TRUE(Black(3, 6));
}

// ---- the views on the data root ----

// Where a view shows a voxel: from above and below at (x, y), from high x at (y, z), from low x at
// (ny - 1 - y, z).
struct ConnectionViewPoint {
    double u = 0, v = 0;
};
ConnectionViewPoint ProjectConnection(int mode, double x, double y, double z, int ny) {
    if (mode <= 2) return {x, y};
    if (mode == 3) return {ny - 1 - y, z};
    return {y, z};
}

constexpr int kSeed = 17;
const char* const kMemberNames[2][2][4] = {
    {{"BAEConnSupViewPos", "BAEConnInfViewPos", "BAEConnLowXViewPos", "BAEConnHighXViewPos"},
     {"BAEConnSupViewNeg", "BAEConnInfViewNeg", "BAEConnLowXViewNeg", "BAEConnHighXViewNeg"}},
    {{"InputBAEConnSupViewPos", "InputBAEConnInfViewPos", "InputBAEConnLowXViewPos", "InputBAEConnHighXViewPos"},
     {"InputBAEConnSupViewNeg", "InputBAEConnInfViewNeg", "InputBAEConnLowXViewNeg", "InputBAEConnHighXViewNeg"}},
};

class RegionConnectionViews : public NetworkViewTest {
protected:
    void SetUp() override {
        NetworkViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ChoosePartners();
    }
    // input: InputBAEConRCasting3D, else BAEConnRayCasting3D.
    int Render(bool input, int flag, int mode, const std::vector<float>& matrix, int seed = kSeed, int n = 84,
               const nifti_image* labelImage = nullptr) {
        const nifti_image* l = labelImage ? labelImage : labels.get();
        const auto f = static_cast<unsigned char>(flag);
        return input ? facade.InputBAEConRCasting3D(seed, f, n, kOpacityFile, templ.get(), l, matrix, &dc, mode)
                     : facade.BAEConnRayCasting3D(seed, f, n, kOpacityFile, templ.get(), l, matrix, &dc, mode);
    }
    // Pixels at rounded picture points.
    const RGBACOLOR& At(double x, double y) {
        return Object().pImage[std::lround(y) * Object().nImageWidth + std::lround(x)];
    }
    const RGBACOLOR& LegendSlot(int region) {
        const IntPoint3 slot = LegendStrip::Slot(region);
        return At(217 + 30 + slot.x, slot.y);
    }
    static bool Warm(const RGBACOLOR& p) { return p.r > p.b + 0.1f; }
    static bool Cool(const RGBACOLOR& p) { return p.b > p.r + 0.1f; }

    // Three partners of seed 17, each at least 65 voxels from it in x-y and not steep, 40 degrees
    // apart in direction seen from above, and whose balls lie apart from each other and the seed's
    // seen from every side.
    void ChoosePartners() {
        const BACOORdPAR* anchors = Object().FindRegionAnchors(labels.get(), 84);
        ASSERT_NE(anchors, nullptr);
        ASSERT_TRUE(Object().RegionAnchorFound(kSeed));
        seed = anchors[kSeed];
        const int ny = templ->ny;
        for (int k = 1; k <= 84 && partners.size() < 3; ++k) {
            if (k == kSeed || !Object().RegionAnchorFound(k)) continue;
            const BACOORdPAR& p = anchors[k];
            const double dx = p.x - seed.x, dy = p.y - seed.y, dz = p.z - seed.z, dxy = std::hypot(dx, dy);
            if (dxy < 65 || std::fabs(dz) > 0.4 * dxy) continue;
            bool apart = true;
            for (const BACOORdPAR& q : partner) {
                const double angle = std::fabs(std::remainder(std::atan2(dy, dx) -
                                                                  std::atan2(q.y - seed.y, q.x - seed.x),
                                                              2 * M_PI));
                if (angle < 40 * M_PI / 180) apart = false;
            }
            std::vector<BACOORdPAR> balls = partner;
            balls.push_back(seed);
            for (const BACOORdPAR& q : balls)
                for (int mode = 1; mode <= 4; ++mode) {
                    const ConnectionViewPoint s = ProjectConnection(mode, p.x, p.y, p.z, ny), t = ProjectConnection(mode, q.x, q.y, q.z, ny);
                    if (std::fabs(s.u - t.u) <= 30 && std::fabs(s.v - t.v) <= 30) apart = false;
                }
            if (!apart) continue;
            partners.push_back(k);
            partner.push_back(p);
        }
        ASSERT_EQ(partners.size(), 3u) << "seed 17 has too few partners placed apart";
    }
    // The nodal-degree row of seed 17: 3 and 5 to the first two partners, -4 to the third.
    std::vector<float> NodalDegree(bool positive = true, bool negative = true) {
        std::vector<float> matrix(84 * 84, 0.0f);
        float* row = matrix.data() + (kSeed - 1) * 84;
        if (positive) row[partners[0] - 1] = 3.0f, row[partners[1] - 1] = 5.0f;
        if (negative) row[partners[2] - 1] = -4.0f;
        return matrix;
    }
    // The point a fraction of the way from the seed to partner i, seen from above.
    ConnectionViewPoint Along(size_t i, double fraction) {
        const BACOORdPAR& p = partner[i];
        return {seed.x + fraction * (p.x - seed.x), seed.y + fraction * (p.y - seed.y)};
    }
    // The barb points of partner i's arrowhead seen from above, `reach` pixels from the tip along
    // each barb, and their mirrors (the barbs of an arrowhead pointing the other way). The tip lies
    // at the last axis sample of the window (output: t up to 0.65 + 4 / L) or its first (input: t
    // from 0.5); the barbs leave the tip at 45 degrees to the tube, towards the base.
    void BarbPoints(size_t i, bool output, double reach, std::vector<ConnectionViewPoint>& barbs,
                    std::vector<ConnectionViewPoint>& mirrors) {
        const BACOORdPAR& p = partner[i];
        const double dx = p.x - seed.x, dy = p.y - seed.y, dz = p.z - seed.z;
        const double L = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double samples = output ? std::floor(0.65 * L + 4) : std::ceil(0.5 * L);
        const ConnectionViewPoint tip = Along(i, samples / L);
        const double ux = dx / std::hypot(dx, dy), uy = dy / std::hypot(dx, dy);
        // Back towards the base: against the tube for an output head, along it for an input head.
        const double back = output ? -1.0 : 1.0;
        barbs.clear(), mirrors.clear();
        for (double turn : {-M_PI / 4, M_PI / 4}) {
            const double c = std::cos(turn), s = std::sin(turn);
            const double bx = back * (c * ux - s * uy), by = back * (s * ux + c * uy);
            barbs.push_back({tip.u + reach * bx, tip.v + reach * by});
            mirrors.push_back({tip.u - reach * bx, tip.v - reach * by});
        }
    }

    BACOORdPAR seed;
    std::vector<int> partners;
    std::vector<BACOORdPAR> partner;
};

TEST_F(RegionConnectionViews, FromAboveTheSeedsOutputsAsBallsTubesBarbsAndLegend) {
    const std::vector<float> matrix = NodalDegree();
    ASSERT_EQ(Render(false, 0, 1, matrix), 1);
    Save("BAEConnSupViewPos");
    EXPECT_TRUE(messages.messages.empty());
    ASSERT_EQ(dc.bitmaps.size(), 1u);
    EXPECT_EQ(PACKED(dc.bitmaps[0].info, biWidth), 617);
    EXPECT_EQ(PACKED(dc.bitmaps[0].info, biHeight), 380);
    int viewSize = 0, height = 0;
    facade.GetImageInfo(viewSize, height);
    EXPECT_EQ(viewSize, 217);
    EXPECT_EQ(height, 380);

    // The balls at their anchors and in their legend slots; the negative partner has neither.
    EXPECT_TRUE(ShowsHueOf(At(seed.x, seed.y), Inner(kSeed)));
    EXPECT_TRUE(ShowsHueOf(LegendSlot(kSeed), Inner(kSeed)));
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(partners[i]);
        EXPECT_TRUE(ShowsHueOf(At(partner[i].x, partner[i].y), Inner(partners[i])));
        EXPECT_TRUE(ShowsHueOf(LegendSlot(partners[i]), Inner(partners[i])));
    }
    EXPECT_TRUE(SameColour(LegendSlot(partners[2]), RGBACOLOR{}));
    // Nothing in the strip but the three balls: a slot of a region not drawn stays black.
    int quiet = 1;
    while (quiet == kSeed || quiet == partners[0] || quiet == partners[1]) ++quiet;
    EXPECT_TRUE(SameColour(LegendSlot(quiet), RGBACOLOR{}));

    // The tubes' axes are warm; the barbs leave the tip backwards, towards the seed.
    std::vector<ConnectionViewPoint> barbs, mirrors;
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(partners[i]);
        const ConnectionViewPoint axis = Along(i, 0.4);
        EXPECT_TRUE(Warm(At(axis.u, axis.v))) << At(axis.u, axis.v).r << " " << At(axis.u, axis.v).b;
        BarbPoints(i, true, 16, barbs, mirrors);
        for (size_t b = 0; b < 2; ++b) {
            EXPECT_TRUE(Warm(At(barbs[b].u, barbs[b].v))) << "barb " << b;
            EXPECT_FALSE(Warm(At(mirrors[b].u, mirrors[b].v))) << "mirror " << b;
        }
    }
    // The negative connection is not drawn: the picture is that of the positive ones alone.
    const std::vector<RGBACOLOR> positive = Picture();
    ASSERT_EQ(Render(false, 0, 1, NodalDegree(true, false)), 1);
    EXPECT_TRUE(Same(Picture(), positive));
}

TEST_F(RegionConnectionViews, TheNegativeViewDrawsOnlyTheNegativePartnerCool) {
    ASSERT_EQ(Render(false, 1, 1, NodalDegree()), 1);
    Save("BAEConnSupViewNeg");
    EXPECT_TRUE(ShowsHueOf(At(seed.x, seed.y), Inner(kSeed)));
    EXPECT_TRUE(ShowsHueOf(At(partner[2].x, partner[2].y), Inner(partners[2])));
    EXPECT_TRUE(ShowsHueOf(LegendSlot(partners[2]), Inner(partners[2])));
    EXPECT_TRUE(ShowsHueOf(LegendSlot(kSeed), Inner(kSeed)));
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(SameColour(LegendSlot(partners[i]), RGBACOLOR{}));
    const ConnectionViewPoint axis = Along(2, 0.4);
    EXPECT_TRUE(Cool(At(axis.u, axis.v))) << At(axis.u, axis.v).r << " " << At(axis.u, axis.v).b;
    std::vector<ConnectionViewPoint> barbs, mirrors;
    BarbPoints(2, true, 16, barbs, mirrors);
    for (size_t b = 0; b < 2; ++b) {
        EXPECT_TRUE(Cool(At(barbs[b].u, barbs[b].v))) << "barb " << b;
        EXPECT_FALSE(Cool(At(mirrors[b].u, mirrors[b].v))) << "mirror " << b;
    }
    const std::vector<RGBACOLOR> negative = Picture();
    ASSERT_EQ(Render(false, 1, 1, NodalDegree(false, true)), 1);
    EXPECT_TRUE(Same(Picture(), negative));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(RegionConnectionViews, InputHeadsSitHalfWayAndPointAtTheSeed) {
    ASSERT_EQ(Render(true, 0, 1, NodalDegree()), 1);
    Save("InputBAEConnSupViewPos");
    std::vector<ConnectionViewPoint> barbs, mirrors;
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(partners[i]);
        BarbPoints(i, false, 16, barbs, mirrors);
        for (size_t b = 0; b < 2; ++b) {
            EXPECT_TRUE(Warm(At(barbs[b].u, barbs[b].v))) << "barb " << b;
            EXPECT_FALSE(Warm(At(mirrors[b].u, mirrors[b].v))) << "mirror " << b;
        }
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(RegionConnectionViews, EveryMemberShowsTheBallsAtTheirAnchorsFromItsSide) {
    const std::vector<float> matrix = NodalDegree();
    const int ny = templ->ny;
    for (int input = 0; input <= 1; ++input)
        for (int flag = 0; flag <= 1; ++flag)
            for (int mode = 1; mode <= 4; ++mode) {
                const std::string name = kMemberNames[input][flag][mode - 1];
                SCOPED_TRACE(name);
                ASSERT_EQ(Render(input != 0, flag, mode, matrix), 1);
                Save(name);
                EXPECT_EQ(Object().nImageWidth, 617);
                EXPECT_EQ(Object().nImageHeight, 380);
                EXPECT_EQ(Object().nViewSize, 217);
                const ConnectionViewPoint s = ProjectConnection(mode, seed.x, seed.y, seed.z, ny);
                EXPECT_TRUE(ShowsHueOf(At(s.u, s.v), Inner(kSeed)));
                for (size_t i = 0; i < 3; ++i) {
                    const bool drawn = flag == 0 ? i < 2 : i == 2;
                    const ConnectionViewPoint p = ProjectConnection(mode, partner[i].x, partner[i].y, partner[i].z, ny);
                    EXPECT_EQ(static_cast<bool>(ShowsHueOf(At(p.u, p.v), Inner(partners[i]))), drawn) << partners[i];
                    EXPECT_EQ(static_cast<bool>(ShowsHueOf(LegendSlot(partners[i]), Inner(partners[i]))), drawn);
                }
            }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(RegionConnectionViews, FromBelowTheSamePixelsUnmirrored) {
    const std::vector<float> matrix = NodalDegree();
    ASSERT_EQ(Render(false, 0, 1, matrix), 1);
    const std::vector<RGBACOLOR> above = Picture();
    ASSERT_EQ(Render(false, 0, 2, matrix), 1);
    const std::vector<RGBACOLOR> below = Picture();
    EXPECT_FALSE(Same(above, below));
    // Every ball at the same pixel, the legend strip identical.
    const int drawn[] = {kSeed, partners[0], partners[1]};
    for (int k : drawn) {
        const BACOORdPAR& p = Object().pRegionAnchors[k];
        EXPECT_TRUE(ShowsHueOf(below[p.y * 617 + p.x], Inner(k))) << k;
    }
    for (int y = 0; y < 380; ++y)
        for (int x = 247; x < 617; ++x) ASSERT_TRUE(SameColour(above[y * 617 + x], below[y * 617 + x])) << x << "," << y;
}

TEST_F(RegionConnectionViews, APartnerAbsentFromTheLabelsDrawsNothing) {
    int empty = 0;
    for (int k = 1; k <= 84 && !empty; ++k)
        if (!Object().RegionAnchorFound(k)) empty = k;
    ASSERT_NE(empty, 0) << "every Brodmann area occurs in the label image";
    std::vector<float> matrix = NodalDegree(true, false);
    ASSERT_EQ(Render(false, 0, 1, matrix), 1);
    const std::vector<RGBACOLOR> without = Picture();
    matrix[(kSeed - 1) * 84 + empty - 1] = 5.0f;
    for (int mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Render(false, 0, mode, matrix), 1);
        EXPECT_TRUE(SameColour(LegendSlot(empty), RGBACOLOR{}));
        if (mode == 1) {
            EXPECT_TRUE(Same(Picture(), without));
        }
    }
    // An absent seed has no anchor either: no tube, no seed ball; its partners' balls stay.
    std::vector<float> emptySeed(84 * 84, 0.0f);
    emptySeed[(empty - 1) * 84 + partners[0] - 1] = 3.0f;
    ASSERT_EQ(Render(true, 0, 1, emptySeed, empty), 1);
    EXPECT_TRUE(SameColour(LegendSlot(empty), RGBACOLOR{}));
    EXPECT_TRUE(ShowsHueOf(LegendSlot(partners[0]), Inner(partners[0])));
    EXPECT_TRUE(ShowsHueOf(At(partner[0].x, partner[0].y), Inner(partners[0])));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(RegionConnectionViews, TwoSeedsPresentSeedBsInputViewThroughOpenGL) {
    const int seedB = partners[0];
    std::vector<float> matrixA = NodalDegree(), matrixB(84 * 84, 0.0f);
    matrixB[(seedB - 1) * 84 + kSeed - 1] = 4.0f;
    ASSERT_EQ(facade.InputBAEConRCst3DTest(kSeed, seedB, 1, 84, kOpacityFile, templ.get(), labels.get(), matrixA,
                                           matrixB, &dc, 1),
              1);
    ASSERT_EQ(dc.glPresentations.size(), 1u);
    EXPECT_EQ(dc.glPresentations[0].width, 617);
    EXPECT_EQ(dc.glPresentations[0].height, 380);
    EXPECT_TRUE(dc.bitmaps.empty());
    Save("InputBAEConnTwoSeeds");
    const std::vector<RGBACOLOR> twoSeeds = Picture();
    EXPECT_TRUE(ShowsHueOf(At(partner[0].x, partner[0].y), Inner(seedB)));
    // Seed B's input view from above, rendered alone, is the same picture.
    ASSERT_EQ(Render(true, 0, 1, matrixB, seedB), 1);
    EXPECT_TRUE(Same(Picture(), twoSeeds));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(RegionConnectionViews, TheAALAtlasHasALegendTallEnoughForRegionHundred) {
    ImagePtr aal = ReadDataRootImage("D:\\ZQV\\RenderTemplate\\AALMNI2multi181217181Mask.nii");
    ASSERT_TRUE(aal);
    std::vector<float> matrix(116 * 116, 0.0f);
    matrix[99 * 116 + 3] = 2.0f, matrix[99 * 116 + 60] = 3.5f;
    ASSERT_EQ(Render(false, 0, 1, matrix, 100, 116, aal.get()), 1);
    Save("BAEConnSupViewPos_AAL_100");
    EXPECT_EQ(PACKED(dc.bitmaps.back().info, biWidth), 617);
    EXPECT_EQ(PACKED(dc.bitmaps.back().info, biHeight), 500);
    EXPECT_TRUE(ShowsHueOf(LegendSlot(100), Inner(100)));  // (547, 400)
    EXPECT_TRUE(ShowsHueOf(LegendSlot(4), Inner(4)));
    EXPECT_TRUE(ShowsHueOf(LegendSlot(61), Inner(61)));
    const BACOORdPAR& a = Object().pRegionAnchors[100];
    EXPECT_TRUE(ShowsHueOf(At(a.x, a.y), Inner(100)));
    EXPECT_TRUE(messages.messages.empty());
}

}  // namespace

namespace {

TEST_F(RegionConnectionViews, RenderingsRepeatAndDoNotDependOnTheThreadCount) {
    // Two wide tubes (weights 11 and 9: radii 22 and 18) that cross the seed's ball, from high x.
    std::vector<float> matrix = NodalDegree();
    matrix[(kSeed - 1) * 84 + partners[0] - 1] = 11.0f;
    matrix[(kSeed - 1) * 84 + partners[1] - 1] = 9.0f;
    const char* before = std::getenv("VELMORAN_THREADS");
    const std::string saved = before ? before : "";
    std::vector<std::vector<RGBACOLOR>> pictures;
    for (const char* threads : {"8", "8", "1", "3"}) {
        setenv("VELMORAN_THREADS", threads, 1);
        ASSERT_EQ(Render(false, 0, 4, matrix), 1);
        pictures.push_back(Picture());
    }
    if (before) {
        setenv("VELMORAN_THREADS", saved.c_str(), 1);
    } else {
        unsetenv("VELMORAN_THREADS");
    }
    Save("BAEConnHighXViewPos_wide");
    for (size_t i = 1; i < pictures.size(); ++i) EXPECT_TRUE(Same(pictures[0], pictures[i])) << i;
}

}  // namespace
