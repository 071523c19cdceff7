// The whole-brain network views on the data root's files, with an effective-connectivity table made
// as the processing library makes it ((regions + 2) square; column n - 2 the node values, n - 1 the
// region numbers, the last two rows 0): picture sizes, each ball at its region's anchor in its
// colour from all four sides, the legend's slots, the tubes of one sign, the glyph sizes, and the
// order in which regions cover one another. Every picture is written to PNG.
#include "literal_sweeps.h"
#include "network_view_fixture.h"

#include "whole_brain_networks/network_glyphs.h"
#include "core/legend_strip.h"
#include "core/ray_casting.h"
#include "quorvel/kvq_3dreconstruct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Link {
    int from = 1, to = 1;
    float weight = 0.0f;
};

// The (regions + 2)-square table: node values by region, links by region pair.
std::vector<float> EffectiveTable(int n, const std::vector<std::pair<int, float>>& nodes,
                                  const std::vector<Link>& links) {
    std::vector<float> table(static_cast<size_t>(n) * n, 0.0f);
    auto at = [&](int i, int j) -> float& { return table[static_cast<size_t>(i) * n + j]; };
    for (int i = 0; i < n - 2; ++i) at(i, n - 1) = static_cast<float>(i + 1);
    for (const auto& [region, value] : nodes) at(region - 1, n - 2) = value;
    for (const Link& l : links) at(l.from - 1, l.to - 1) = l.weight;
    return table;
}

// Where the views put a voxel: from above and below at (x, y), from low x at (ny - 2 - y, z) (the
// glyphs' column), from high x at (y, z).
struct ViewPoint {
    int u = 0, v = 0;
};
ViewPoint Project(int mode, int x, int y, int z, int ny) {
    if (mode <= 2) return {x, y};
    if (mode == 3) return {ny - 2 - y, z};
    return {y, z};
}

class WholeBrainViews : public NetworkViewTest {
protected:
    int Render(int mode, int flag, int n, const std::vector<float>& table, const nifti_image* labelImage = nullptr) {
        THREEDPAR settings;
        settings.flag = static_cast<uint8_t>(flag), settings.n = n, settings.mode = mode;
        COLORBARPAR* bar = nullptr;
        const int result = facade.BRECRayCasting3D(&settings, kOpacityFile, templ.get(),
                                                   labelImage ? labelImage : labels.get(), table, &dc, &bar);
        EXPECT_EQ(bar, nullptr);  // the network views hand out no colour bar
        return result;
    }
    // Six Brodmann regions whose balls of radius 4, 6, ..., 14 (node values 2..7) lie apart from
    // one another seen from every side, with their anchors.
    void ChooseActiveRegions() {
        const BACOORdPAR* anchors = Object().FindRegionAnchors(labels.get(), 86);
        ASSERT_NE(anchors, nullptr);
        const int ny = templ->ny;
        for (int k = 1; k <= 84 && active.size() < 6; ++k) {
            if (!Object().RegionAnchorFound(k)) continue;
            const int R = 2 * (static_cast<int>(active.size()) + 2);
            bool apart = true;
            for (size_t a = 0; a < active.size() && apart; ++a) {
                const BACOORdPAR& p = anchors[k];
                const BACOORdPAR& q = anchors[active[a]];
                const int reach = R + 2 * (static_cast<int>(a) + 2) + 2;
                for (int mode : {1, 3}) {
                    const ViewPoint s = Project(mode, p.x, p.y, p.z, ny), t = Project(mode, q.x, q.y, q.z, ny);
                    if (std::abs(s.u - t.u) <= reach && std::abs(s.v - t.v) <= reach) apart = false;
                }
            }
            if (apart) active.push_back(k);
        }
        ASSERT_EQ(active.size(), 6u);
        for (int k : active) anchor.push_back(anchors[k]);
    }
    // Whether a view's pixel lies off every active region's ball (its cube seen from that side).
    bool OffTheBalls(int mode, ViewPoint p) {
        for (size_t a = 0; a < active.size(); ++a) {
            const ViewPoint c = Project(mode, anchor[a].x, anchor[a].y, anchor[a].z, templ->ny);
            const int R = 2 * (static_cast<int>(a) + 2);
            if (std::abs(c.u - p.u) <= R + 1 && std::abs(c.v - p.v) <= R + 1) return false;
        }
        return true;
    }
    // The first point from `from` towards `to` (from 20 % of the way on) that lies off the balls.
    ViewPoint TubePoint(int mode, int from, int to) {
        const BACOORdPAR& a = anchor[static_cast<size_t>(from)];
        const BACOORdPAR& b = anchor[static_cast<size_t>(to)];
        for (double t = 0.2; t <= 0.6; t += 0.02) {
            const ViewPoint p = Project(mode, static_cast<int>(std::lround(a.x + t * (b.x - a.x))),
                                        static_cast<int>(std::lround(a.y + t * (b.y - a.y))),
                                        static_cast<int>(std::lround(a.z + t * (b.z - a.z))), templ->ny);
            if (OffTheBalls(mode, p)) return p;
        }
        ADD_FAILURE() << "no point of the tube lies off the balls";
        return {};
    }
    // The table of the checks: node values 2..7 on the six regions, five positive links along them
    // and one negative link from the last back to the first (the last region's only link).
    std::vector<float> ActivationTable(bool positive = true, bool negative = true) {
        std::vector<std::pair<int, float>> nodes;
        for (size_t a = 0; a < active.size(); ++a)
            nodes.push_back({active[a], static_cast<float>(a + 2) * (a % 2 ? -1.0f : 1.0f)});
        std::vector<Link> links;
        const float weights[] = {1.2f, 0.8f, 2.4f, 0.4f, 1.6f};
        if (positive)
            for (size_t a = 0; a + 1 < active.size(); ++a) links.push_back({active[a], active[a + 1], weights[a]});
        if (negative) links.push_back({active[5], active[0], -2.7f});
        return EffectiveTable(86, nodes, links);
    }

    std::vector<int> active;
    std::vector<BACOORdPAR> anchor;
};

TEST_F(WholeBrainViews, FromAboveBallsTubesAndLegendOfEightySixRegions) {
    ChooseActiveRegions();
    const std::vector<float> table = ActivationTable();
    ASSERT_EQ(Render(1, 0, 86, table), 1);
    Save("BRECSupViewPos_86");
    EXPECT_TRUE(messages.messages.empty());
    ASSERT_EQ(dc.bitmaps.size(), 1u);
    EXPECT_EQ(PACKED(dc.bitmaps[0].info, biWidth), 617);
    EXPECT_EQ(PACKED(dc.bitmaps[0].info, biHeight), 380);
    int viewSize = 0, height = 0;
    facade.GetImageInfo(viewSize, height);
    EXPECT_EQ(viewSize, 217);
    EXPECT_EQ(height, 380);

    for (size_t a = 0; a < active.size(); ++a) {
        const int k = active[a];
        SCOPED_TRACE(k);
        // The ball at the anchor (the last region's row holds only a negative link: it keeps its
        // ball), and its legend ball at its slot.
        EXPECT_TRUE(ShowsHueOf(At(anchor[a].x, anchor[a].y), Inner(k)));
        EXPECT_TRUE(ShowsHueOf(At(247 + 30 * ((k - 1) % 10 + 1), 40 * ((k - 1) / 10 + 1)), Inner(k)));
    }
    // No ball at the legend slot of a region without a node value, nor of regions 85 and 86.
    int quiet = 1;
    while (std::find(active.begin(), active.end(), quiet) != active.end()) ++quiet;
    for (int k : {85, 86, quiet})
        EXPECT_TRUE(SameColour(At(247 + 30 * ((k - 1) % 10 + 1), 40 * ((k - 1) / 10 + 1)), RGBACOLOR{})) << k;

    // A positive tube's axis is warm; the negative link is not drawn from above in warm colours.
    const ViewPoint warm = TubePoint(1, 2, 3);
    const RGBACOLOR& tube = At(warm.u, warm.v);
    EXPECT_GT(tube.r, tube.b + 0.1f) << tube.r << " " << tube.g << " " << tube.b;
    const std::vector<RGBACOLOR> positive = Picture();

    // The picture is the same without the negative link.
    ASSERT_EQ(Render(1, 0, 86, ActivationTable(true, false)), 1);
    EXPECT_TRUE(Same(Picture(), positive));

    // The negative member draws the negative link alone, cool; the balls stay.
    ASSERT_EQ(Render(1, 1, 86, table), 1);
    Save("BRECSupViewNeg_86");
    const std::vector<RGBACOLOR> negative = Picture();
    const ViewPoint cool = TubePoint(1, 5, 0);
    EXPECT_GT(At(cool.u, cool.v).b, At(cool.u, cool.v).r + 0.1f);
    const RGBACOLOR& noTube = At(warm.u, warm.v);
    EXPECT_LT(noTube.r - noTube.b, 0.05f) << noTube.r << " " << noTube.g << " " << noTube.b;
    ASSERT_EQ(Render(1, 1, 86, ActivationTable(false, true)), 1);
    EXPECT_TRUE(Same(Picture(), negative));
    for (size_t a = 0; a < active.size(); ++a)
        EXPECT_TRUE(ShowsHueOf(negative[static_cast<size_t>(anchor[a].y) * 617 + anchor[a].x], Inner(active[a])));
}

TEST_F(WholeBrainViews, EveryMemberPutsTheBallsWhereItsSideShowsThem) {
    ChooseActiveRegions();
    const std::vector<float> table = ActivationTable();
    const char* names[] = {"", "Sup", "Inf", "LowX", "HighX"};
    for (int mode = 1; mode <= 4; ++mode)
        for (int flag = 0; flag <= 1; ++flag) {
            const std::string name = std::string("BREC") + names[mode] + "View" + (flag ? "Neg" : "Pos");
            SCOPED_TRACE(name);
            ASSERT_EQ(Render(mode, flag, 86, table), 1);
            Save(name + "_86");
            EXPECT_EQ(Object().nImageWidth, 617);
            EXPECT_EQ(Object().nImageHeight, 380);
            for (size_t a = 0; a < active.size(); ++a) {
                const ViewPoint p = Project(mode, anchor[a].x, anchor[a].y, anchor[a].z, templ->ny);
                EXPECT_TRUE(ShowsHueOf(At(p.u, p.v), Inner(active[a]))) << active[a];
                const int k = active[a];
                EXPECT_TRUE(ShowsHueOf(At(247 + 30 * ((k - 1) % 10 + 1), 40 * ((k - 1) / 10 + 1)), Inner(k)));
            }
            // A tube between the first two regions in the sign's colours, off the balls.
            const ViewPoint t = TubePoint(mode, flag ? 5 : 0, flag ? 0 : 1);
            const RGBACOLOR& p = At(t.u, t.v);
            if (flag == 0) EXPECT_GT(p.r, p.b + 0.1f) << p.r << " " << p.b;
            else EXPECT_GT(p.b, p.r + 0.1f) << p.r << " " << p.b;
        }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(WholeBrainViews, AALTableOf118HasTwelveLegendRows) {
    ImagePtr aal = ReadDataRootImage(kAALLabels);
    ASSERT_TRUE(aal);
    std::vector<std::pair<int, float>> nodes;
    for (int k = 111; k <= 116; ++k) nodes.push_back({k, static_cast<float>(k - 109)});
    nodes.push_back({1, 3.0f});
    const std::vector<float> table = EffectiveTable(118, nodes, {{1, 111, 1.5f}, {116, 1, 0.6f}});
    ASSERT_EQ(Render(1, 0, 118, table, aal.get()), 1);
    Save("BRECSupViewPos_118");
    int viewSize = 0, height = 0;
    facade.GetImageInfo(viewSize, height);
    EXPECT_EQ(viewSize, 217);
    EXPECT_EQ(height, 500);
    ASSERT_FALSE(dc.bitmaps.empty());
    EXPECT_EQ(PACKED(dc.bitmaps.back().info, biWidth), 617);
    EXPECT_EQ(PACKED(dc.bitmaps.back().info, biHeight), 500);
    // Regions 111..116 in the twelfth row, at row 480; region 1 at the bottom left.
    for (int k = 111; k <= 116; ++k)
        EXPECT_TRUE(ShowsHueOf(At(247 + 30 * ((k - 1) % 10 + 1), 480), Inner(k))) << k;
    EXPECT_TRUE(ShowsHueOf(At(277, 40), Inner(1)));
}

TEST_F(WholeBrainViews, GlyphSizesFollowTheValues) {
    struct Case {
        const char* what;
        int got, expected;
    };
    const Case cases[] = {
        {"node 0.4: radius 0", NodeBallRadius(0.4f, kLargestRegionBall), 0},
        {"node 0.5: radius 1", NodeBallRadius(0.5f, kLargestRegionBall), 1},
        {"node -0.5: radius 1", NodeBallRadius(-0.5f, kLargestRegionBall), 1},
        {"node 9: radius 18", NodeBallRadius(9.0f, kLargestRegionBall), 18},
        {"node 9 in the legend: 15", NodeBallRadius(9.0f, LegendStrip::kLargestRadius), 15},
        {"node 100: the radius byte's 127", NodeBallRadius(100.0f, kLargestRegionBall), 127},
        {"node 0: no ball", NodeBallRadius(0.0f, kLargestRegionBall), -1},
        {"node NaN: no ball", NodeBallRadius(std::nanf(""), kLargestRegionBall), -1},
        {"link 0.2: radius 1", LinkTubeRadius(0.2f, LinkSign::Positive), 1},
        {"link 0.5: radius 2", LinkTubeRadius(0.5f, LinkSign::Positive), 2},
        {"link just below 0.5: radius 1", LinkTubeRadius(std::nextafter(0.5f, 0.0f), LinkSign::Positive), 1},
        {"link 1e30: the radius byte's 255", LinkTubeRadius(1e30f, LinkSign::Positive), 255},
        {"link -0.2: radius 1", LinkTubeRadius(-0.2f, LinkSign::Negative), 1},
        {"link -2.7: radius 4", LinkTubeRadius(-2.7f, LinkSign::Negative), 4},
        {"link -2.7 has no positive sign", HasSign(-2.7f, LinkSign::Positive), 0},
        {"link 0 has no sign", HasSign(0.0f, LinkSign::Positive) + HasSign(0.0f, LinkSign::Negative), 0},
        {"link NaN has no sign", HasSign(std::nanf(""), LinkSign::Positive) + HasSign(std::nanf(""), LinkSign::Negative),
         0},
        {"legend height of 70 regions", LegendStrip::PictureHeight(217, 70), 317},
        {"legend height of 71 regions", LegendStrip::PictureHeight(217, 71), 340},
        {"legend height of 86", LegendStrip::PictureHeight(217, 86), 380},
        {"legend height of 118", LegendStrip::PictureHeight(217, 118), 500},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

    // A legend ball of radius 18 is laid as one of 15, which its 50-deep volume holds.
    LegendStrip legend;
    legend.Reset(380);
    legend.LayBall(12, 18);
    const IntPoint3 slot = LegendStrip::Slot(12);
    EXPECT_EQ(slot.x, 60);
    EXPECT_EQ(slot.y, 80);
    const RenderVolumes& v = legend.Volumes();
    auto label = [&](int dx) { return v.Labels()[(slot.x + dx) + 370 * (slot.y + 380 * slot.z)]; };
    EXPECT_EQ(label(15), 3 * 12 + 2);
    EXPECT_EQ(label(16), 0);
    EXPECT_EQ(v.Radius()[slot.x + 370 * (slot.y + 380 * slot.z)], 30);
    // The outside and surface voxels of a legend ball carry only their label.
    EXPECT_EQ(v.Radius()[(slot.x + 15) + 370 * (slot.y + 380 * slot.z)], 0);

    // Where the merge puts an edge pixel over the template: faint, blended by its weight; strong
    // red, replaced.
    RGBACOLOR image[2] = {{0.6f, 0.6f, 0.6f, 1.0f}, {0.6f, 0.6f, 0.6f, 1.0f}};
    const RGBACOLOR edge[2] = {{0.2f, 0.4f, 0.5f, 0.1f}, {0.25f, 0.0f, 0.0f, 0.1f}};
    ThresholdOrBlendMerge(image, edge, 2, 0.25f, 0.45f, 0.55f);
    EXPECT_FLOAT_EQ(image[0].r, static_cast<float>((0.36 + 0.04) / (0.8 + 0.00001)));
    EXPECT_FLOAT_EQ(image[0].b, static_cast<float>((0.36 + 0.25) / (1.1 + 0.00001)));
    EXPECT_TRUE(SameColour(image[1], edge[1]));
}

TEST_F(WholeBrainViews, LinksBetweenOneAnchorAndTheRowsSweepsEqualTheLiteralOnes) {
    const BACOORdPAR* anchors = Object().FindRegionAnchors(labels.get(), 86);
    ASSERT_NE(anchors, nullptr);
    RegionPlaces places;
    places.anchors = anchors;
    places.found.assign(87, 0);
    for (int k = 1; k <= 86; ++k) places.found[static_cast<size_t>(k)] = Object().RegionAnchorFound(k);
    ASSERT_TRUE(places.Has(3) && places.Has(17) && places.Has(30) && places.Has(41));
    const int nx = templ->nx, ny = templ->ny, nz = templ->nz;

    // Two regions at one anchor: their link lays nothing.
    {
        RegionPlaces same = places;
        std::vector<BACOORdPAR> moved(anchors, anchors + 87);
        moved[17] = moved[3];
        same.anchors = moved.data();
        RenderVolumes v(nx, ny, nz);
        const std::vector<float> table = EffectiveTable(86, {}, {{3, 17, 1.0f}});
        EXPECT_EQ(LayConnectionTubes(v.View(), 2, LinkSign::Positive, same, table, 86, ArrowPlane::XY), 1);
        EXPECT_TRUE(v.Touched().Empty());
    }

    // Region 3's three positive links (radius 1 and 2) beside a negative one: the sleeves of all,
    // the cores of all, then the arrowheads, as the literal sweeps lay them.
    const std::vector<float> table =
        EffectiveTable(86, {}, {{3, 17, 0.3f}, {3, 30, 0.9f}, {3, 41, 0.2f}, {3, 62, -1.0f}});
    RenderVolumes fast(nx, ny, nz), literal(nx, ny, nz);
    EXPECT_EQ(LayConnectionTubes(fast.View(), 2, LinkSign::Positive, places, table, 86, ArrowPlane::XY), 3);
    const auto point = [&](int k) { return IntPoint3{anchors[k].x, anchors[k].y, anchors[k].z}; };
    const std::vector<TubeRequest> tubes = {{point(3), point(17), 1}, {point(3), point(30), 2}, {point(3), point(41), 1}};
    LiteralTubes(literal.View(), tubes, TubeBoundary::RadiusInCore);
    for (const TubeRequest& t : tubes) {
        const std::vector<TubeSample> samples = TubeSamples(t.from, t.to);
        const int dx = t.to.x - t.from.x, dy = t.to.y - t.from.y, dz = t.to.z - t.from.z;
        const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
        // The window [0.65 L, 0.65 L + 4] / L as the literal loop walks it.
        const float step = 1.0f / length;
        POINT3F base, tip;
        int inWindow = 0;
        for (const TubeSample& s : samples)
            if (s.t >= length * 0.65 * step && s.t <= (length * 0.65 + 4) * step) {
                if (inWindow++ == 0) base = s.point;
                tip = s.point;
            }
        ASSERT_GE(inWindow, 2);
        LiteralArrowHeadXY(literal.View(), t.radius, base, tip);
    }
    const size_t voxels = static_cast<size_t>(nx) * ny * nz;
    size_t differences = 0, written = 0;
    for (size_t i = 0; i < voxels; ++i) {
        written += fast.Labels()[i] != 0;
        differences += fast.Labels()[i] != literal.Labels()[i] || fast.Radius()[i] != literal.Radius()[i] ||
                       fast.Distance()[i] != literal.Distance()[i];
    }
    EXPECT_GT(written, 1000u);
    EXPECT_EQ(differences, 0u);
}

TEST_F(WholeBrainViews, LowerNumberedRegionLiesInFrontWhateverTheDepth) {
    // Regions 3 and 5 (areas 10 and 11 on the left, anchors about 29 voxels apart seen from above
    // or below) with balls of radius 30: from below their balls cover one pixel and region 5 lies
    // nearer along the ray; region 3 shows there.
    const BACOORdPAR* anchors = Object().FindRegionAnchors(labels.get(), 86);
    ASSERT_TRUE(Object().RegionAnchorFound(3) && Object().RegionAnchorFound(5));
    const BACOORdPAR a = anchors[3], b = anchors[5];
    const std::vector<float> table = EffectiveTable(86, {{3, 15.0f}, {5, 15.0f}}, {});
    bool checked = false;
    for (int mode = 1; mode <= 4 && !checked; ++mode) {
        const ViewPoint pa = Project(mode, a.x, a.y, a.z, templ->ny), pb = Project(mode, b.x, b.y, b.z, templ->ny);
        // A pixel within 22 of both centres lies well inside both balls seen from this side.
        const ViewPoint mid{(pa.u + pb.u) / 2, (pa.v + pb.v) / 2};
        if (std::hypot(mid.u - pa.u, mid.v - pa.v) > 22 || std::hypot(mid.u - pb.u, mid.v - pb.v) > 22) continue;
        // Where region 5 lies nearer to the viewer along the ray.
        const int depthA = mode == 1 ? a.z : mode == 2 ? -a.z : mode == 3 ? -a.x : a.x;
        const int depthB = mode == 1 ? b.z : mode == 2 ? -b.z : mode == 3 ? -b.x : b.x;
        if (depthB <= depthA) continue;
        ASSERT_EQ(Render(mode, 0, 86, table), 1);
        Save("region_3_before_5_mode" + std::to_string(mode));
        EXPECT_TRUE(ShowsHueOf(At(mid.u, mid.v), Inner(3))) << "mode " << mode;
        EXPECT_FALSE(ShowsHueOf(At(mid.u, mid.v), Inner(5))) << "mode " << mode;
        checked = true;
    }
    EXPECT_TRUE(checked) << "no side shows region 5 nearer over region 3: " << a.x << "," << a.y << "," << a.z << " "
                         << b.x << "," << b.y << "," << b.z;
}

TEST_F(WholeBrainViews, NodeValuesBelowOneShowNoBall) {
    // |v| = 0.4 lays a ball of radius 0, one voxel on its surface, and 0.5 one of radius 1, whose
    // every cell holds its centre and outer voxels; no cell of either is shown: the picture, legend
    // included, equals one without the value. 1 lays radius 2, whose centre cells lie inside.
    ChooseActiveRegions();
    int quiet = 1;
    while (std::find(active.begin(), active.end(), quiet) != active.end() || !Object().RegionAnchorFound(quiet))
        ++quiet;
    const std::vector<float> without = ActivationTable();
    ASSERT_EQ(Render(1, 0, 86, without), 1);
    const std::vector<RGBACOLOR> plain = Picture();
    for (const float v : {0.4f, -0.4f, 0.5f}) {
        std::vector<float> table = without;
        table[static_cast<size_t>(quiet - 1) * 86 + 84] = v;
        ASSERT_EQ(Render(1, 0, 86, table), 1);
        EXPECT_TRUE(Same(Picture(), plain)) << v;
    }
    std::vector<float> table = without;
    table[static_cast<size_t>(quiet - 1) * 86 + 84] = 1.0f;
    ASSERT_EQ(Render(1, 0, 86, table), 1);
    EXPECT_FALSE(Same(Picture(), plain));
}

TEST_F(WholeBrainViews, RegionMissingFromTheAtlasDrawsNothing) {
    // Region 40 (area 20 on the right) has no voxel in the atlas: its value and link draw nothing,
    // so the picture equals one without them.
    ChooseActiveRegions();
    std::vector<float> table = ActivationTable();
    const std::vector<float> without = table;
    Object().FindRegionAnchors(labels.get(), 86);
    ASSERT_FALSE(Object().RegionAnchorFound(40));
    table[39 * 86 + 84] = 5.0f;                     // its node value
    table[39 * 86 + (active[0] - 1)] = 2.0f;        // its link to the first active region
    table[(active[1] - 1) * 86 + 39] = 1.0f;        // a link into it
    ASSERT_EQ(Render(1, 0, 86, table), 1);
    const std::vector<RGBACOLOR> with = Picture();
    ASSERT_EQ(Render(1, 0, 86, without), 1);
    EXPECT_TRUE(Same(with, Picture()));
}

// The anchors as one upward scan per offset finds them (30, 20, 10, 5, then any voxel), written
// as plain loops.
std::vector<BACOORdPAR> LiteralAnchors(const nifti_image* labels, int n, std::vector<unsigned char>& found) {
    const int nx = labels->nx, ny = labels->ny, nz = labels->nz;
    const auto* v = static_cast<const unsigned char*>(labels->data);
    auto at = [&](int x, int y, int z) { return v[x + static_cast<int64_t>(nx) * (y + static_cast<int64_t>(ny) * z)]; };
    std::vector<BACOORdPAR> anchors(static_cast<size_t>(n) + 1);
    found.assign(static_cast<size_t>(n) + 1, 0);
    for (int o : {30, 20, 10, 5, 0})
        for (int z = 0; z + o < nz; ++z)
            for (int y = 0; y + o < ny; ++y)
                for (int x = 0; x + o < nx; ++x) {
                    const int k = at(x, y, z);
                    if (k == 0 || k > n || found[static_cast<size_t>(k)] || at(x + o, y + o, z + o) != k) continue;
                    anchors[static_cast<size_t>(k)] = BACOORdPAR{static_cast<int16_t>(x + o),
                                                                 static_cast<int16_t>(y + o),
                                                                 static_cast<int16_t>(z + o)};
                    found[static_cast<size_t>(k)] = 1;
                }
    return anchors;
}

TEST_F(WholeBrainViews, AnchorsOfBothAtlasesEqualTheUpwardScan) {
    ImagePtr aal = ReadDataRootImage(kAALLabels);
    ASSERT_TRUE(aal);
    for (const auto& [image, n] : {std::pair<const nifti_image*, int>{labels.get(), 86}, {aal.get(), 118}}) {
        SCOPED_TRACE(n);
        std::vector<unsigned char> found;
        const std::vector<BACOORdPAR> expected = LiteralAnchors(image, n, found);
        const BACOORdPAR* anchors = Object().FindRegionAnchors(image, n);
        ASSERT_NE(anchors, nullptr);
        int present = 0;
        for (int k = 1; k <= n; ++k) {
            EXPECT_EQ(Object().RegionAnchorFound(k), found[static_cast<size_t>(k)] != 0) << k;
            if (!found[static_cast<size_t>(k)]) continue;
            ++present;
            EXPECT_EQ(anchors[k].x, expected[static_cast<size_t>(k)].x) << k;
            EXPECT_EQ(anchors[k].y, expected[static_cast<size_t>(k)].y) << k;
            EXPECT_EQ(anchors[k].z, expected[static_cast<size_t>(k)].z) << k;
        }
        EXPECT_GT(present, 70);
    }
}

TEST_F(WholeBrainViews, RenderingsRepeatAndDoNotDependOnTheThreadCount) {
    ChooseActiveRegions();
    const std::vector<float> table = ActivationTable();
    const char* before = std::getenv("VELMORAN_THREADS");
    const std::string saved = before ? before : "";
    std::vector<std::vector<RGBACOLOR>> pictures;
    for (const char* threads : {"8", "8", "1"}) {
        setenv("VELMORAN_THREADS", threads, 1);
        ASSERT_EQ(Render(3, 0, 86, table), 1);
        pictures.push_back(Picture());
    }
    if (before) setenv("VELMORAN_THREADS", saved.c_str(), 1);
    else unsetenv("VELMORAN_THREADS");
    EXPECT_TRUE(Same(pictures[0], pictures[1]));
    EXPECT_TRUE(Same(pictures[0], pictures[2]));
}

}  // namespace
