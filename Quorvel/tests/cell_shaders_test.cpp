/*
 * Checks how the per-cell colour methods of QZ_3DReconstruct turn eight corner labels, plus a
 * distance and a radius byte, into four colour channels or a skip flag. Each test builds a
 * OneCell, passes its arrays to one method, which writes colour and skip back into the same
 * object, and compares them with values worked out by hand. Region shaders also read the colour
 * table held by the fixture's object, so SetRegion has to run before them. No picture is rendered,
 * so a wrong constant or corner rule shows up directly.
 */
#include "frame/qz_3dreconstruct.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// A 2 x 2 x 2 volume holding one cell whose corners carry the given labels, with distance d and
// radius byte g at the origin corner.
struct OneCell {
    std::array<int16_t, 8> labels{};
    std::array<float, 8> distance{};
    std::array<uint8_t, 8> radius{};
    int cell[3] = {0, 0, 0};
    // Colour and skip start at -1, a value no test expects, so a method that writes nothing fails
    // ExpectColour instead of passing on leftover zeros.
    float colour[4] = {-1, -1, -1, -1};
    int skip = -1;

    // Takes at most eight labels, stored in array order; with fewer, the remaining corners stay 0.
    // Distance and radius are set at index 0 only, the other seven entries staying 0.
    OneCell(std::initializer_list<int16_t> corners, float d = 0.0f, uint8_t g = 0) {
        int i = 0;
        for (int16_t v : corners) labels[static_cast<size_t>(i++)] = v;
        distance[0] = d;
        radius[0] = g;
    }
    static OneCell Uniform(int16_t label, float d = 0.0f, uint8_t g = 0) {
        return OneCell({label, label, label, label, label, label, label, label}, d, g);
    }
};

void ExpectColour(const OneCell& c, float r, float g, float b, float a, float tolerance = 1e-6f) {
    EXPECT_EQ(c.skip, 0);
    EXPECT_NEAR(c.colour[0], r, tolerance);
    EXPECT_NEAR(c.colour[1], g, tolerance);
    EXPECT_NEAR(c.colour[2], b, tolerance);
    EXPECT_NEAR(c.colour[3], a, tolerance);
}

class CellShaders : public ::testing::Test {
protected:
    void Fixed(OneCell& c) { object.ClassifyCellFixed(c.labels.data(), 2, 2, c.cell, c.colour, &c.skip); }
    void Conn(OneCell& c) {
        object.ShadeConnCell(c.radius.data(), c.distance.data(), c.labels.data(), 2, 2, c.cell, c.colour, &c.skip);
    }
    void Region(OneCell& c) {
        object.ShadeRegionCell(c.radius.data(), c.distance.data(), c.labels.data(), 2, 2, c.cell, c.colour, &c.skip);
    }
    // The first call allocates the table, and the trailing () zeroes it, so regions not set here
    // are black with zero alpha. Later calls replace one entry and keep the others. k is not
    // checked and must be below kRegionColorCount.
    void SetRegion(int k, RGBACOLOR outer, RGBACOLOR inner, RGBACOLOR edge) {
        if (!object.pRegionColors) object.pRegionColors = new REGIONCOLORPAR[kRegionColorCount]();
        object.pRegionColors[k] = REGIONCOLORPAR{outer, inner, edge};
    }
    QZ_3DReconstruct object;
};

}  // namespace

TEST_F(CellShaders, FixedClassifierDecidesByCornerCounts) {
    OneCell inner = OneCell::Uniform(1);
    Fixed(inner);
    ExpectColour(inner, 0.6f, 0.0f, 0.0f, 0.003f);
    OneCell outer = OneCell::Uniform(2);
    Fixed(outer);
    ExpectColour(outer, 0.0f, 0.0f, 0.05f, 0.0005f);
    // Four corners of each label give the edge colour, while the 5 to 3 split below is skipped: a
    // mixed cell is not simply given to the majority.
    OneCell edge({1, 2, 1, 2, 2, 1, 2, 1});
    Fixed(edge);
    ExpectColour(edge, 0.6f, 0.0f, 0.1f, 0.00005f);
    OneCell fiveThree({1, 1, 1, 1, 1, 2, 2, 2});
    Fixed(fiveThree);
    EXPECT_EQ(fiveThree.skip, 1);
    OneCell surface({1, 1, 1, 3, 2, 2, 2, 3});
    Fixed(surface);
    EXPECT_EQ(surface.skip, 1);
}

TEST_F(CellShaders, ConnectionTubeShaderOnTheAxis) {
    // d = 0, g = 5: red 2 * 0.35 + 1.5 / 3 = 1.2, green 1.0, blue 0.66,
    // alpha 0.003 + 0.3 / 3 + 0.003 = 0.106.
    OneCell c = OneCell::Uniform(1, 0.0f, 5);
    Conn(c);
    ExpectColour(c, 1.2f, 1.0f, 0.66f, 0.106f);
    OneCell sleeve = OneCell::Uniform(20, 3.0f, 5);
    Conn(sleeve);
    ExpectColour(sleeve, 0.055f, 0.0f, 0.051f, 0.005f);
    OneCell surface({1, 20, 1, 20, 20, 1, 20, 1}, 1.0f, 5);
    Conn(surface);
    ExpectColour(surface, 0.05f, 0.03f, 0.01f, 0.001f);
    OneCell ball = OneCell::Uniform(15, 0.0f, 5);  // region-ball labels are not tube labels
    Conn(ball);
    EXPECT_EQ(ball.skip, 1);
}

TEST_F(CellShaders, NegativeAndPositiveTubeShadersOffTheAxis) {
    // d = 1, g = 2 (R2 = 4), by hand: channel = 2 inn exp(-1 / 22) + 1.5 / (0.8 + 3 + 0.9);
    // alpha = e^-1 0.003 + 0.3 / 6 + cos(pi / 4) 0.003.
    const double rim = 1.5 / 4.7, gauss = std::exp(-1.0 / 22.0);
    // Comes to about 0.0011 + 0.05 + 0.0021 = 0.0532, so the middle term dominates.
    const double alpha = std::exp(-1.0) * 0.003 + 0.05 + std::cos(3.1415926 / 4.000001) * 0.003;
    OneCell negative = OneCell::Uniform(1, 1.0f, 2);
    object.ShadeNegativeCell(negative.radius.data(), negative.distance.data(), negative.labels.data(), 2, 2,
                             negative.cell, negative.colour, &negative.skip);
    ExpectColour(negative, static_cast<float>(0.16 * gauss + rim), static_cast<float>(0.5 * gauss + rim),
                 static_cast<float>(0.7 * gauss + rim), static_cast<float>(alpha), 2e-6f);
    // The same terms with the weights 0.7 and 0.16 exchanged between red and blue: positive gives
    // about (0.988, 0.797, 0.472), negative (0.472, 0.797, 0.988). Calling the wrong one of the
    // two fails on both channels.
    OneCell positive = OneCell::Uniform(1, 1.0f, 2);
    object.ShadePositiveCell(positive.radius.data(), positive.distance.data(), positive.labels.data(), 2, 2,
                             positive.cell, positive.colour, &positive.skip);
    ExpectColour(positive, static_cast<float>(0.7 * gauss + rim), static_cast<float>(0.5 * gauss + rim),
                 static_cast<float>(0.16 * gauss + rim), static_cast<float>(alpha), 2e-6f);
    OneCell sleeve = OneCell::Uniform(20);
    object.ShadePositiveCell(sleeve.radius.data(), sleeve.distance.data(), sleeve.labels.data(), 2, 2, sleeve.cell,
                             sleeve.colour, &sleeve.skip);
    ExpectColour(sleeve, 0.005f, 0.0f, 0.0001f, 0.0005f);
}

TEST_F(CellShaders, RegionShaderAtTheCentreAndItsCaps) {
    // Region k uses label 3k inside and 3k + 1 outside, so region 5 has 15 and 16. Outer and edge
    // colours are chosen partly above their caps of 0.15 and 0.2: outer red 0.3 comes back as
    // 0.15, edge alpha 0.5 as 0.2, while green 0.1 passes unchanged. The inner colour has no such
    // cap and goes well above 1.
    SetRegion(5, {0.3f, 0.1f, 0.15f, 0.2f}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.25f, 0.1f, 0.2f, 0.5f});
    // d = 0, g > 0: 2.7 + 2.2 inn in every channel.
    OneCell inner = OneCell::Uniform(15, 0.0f, 24);
    Region(inner);
    ExpectColour(inner, 2.7f + 0.22f, 2.7f + 0.44f, 2.7f + 0.66f, 2.7f + 0.88f, 2e-6f);
    OneCell outer = OneCell::Uniform(16);
    Region(outer);
    ExpectColour(outer, 0.15f, 0.1f, 0.15f, 0.15f);
    OneCell edge({15, 16, 15, 16, 16, 15, 16, 15});
    Region(edge);
    ExpectColour(edge, 0.2f, 0.1f, 0.2f, 0.2f);
    OneCell mixed({15, 15, 15, 15, 15, 15, 17, 16});
    Region(mixed);
    EXPECT_EQ(mixed.skip, 1);
}

TEST_F(CellShaders, RegionShaderSkipsRegionZeroAndRegionsBeyondTheTable) {
    SetRegion(1, {0.1f, 0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f, 0.1f});
    // Labels 1 and 2 divide down to region 0. The other corners belong to region 1, whose colours
    // are set, so the skip has to come from the origin corner.
    for (int16_t origin : {1, 2}) {
        OneCell c({origin, 3, 3, 3, 3, 3, 3, 3});
        Region(c);
        EXPECT_EQ(c.skip, 1) << origin;
    }
    OneCell beyond = OneCell::Uniform(3 * 120);
    Region(beyond);
    EXPECT_EQ(beyond.skip, 1);
    // Region 1 is an ordinary region, so here only the absent table can cause the skip.
    QZ_3DReconstruct withoutTable;
    OneCell c = OneCell::Uniform(3);
    withoutTable.ShadeRegionCell(c.radius.data(), c.distance.data(), c.labels.data(), 2, 2, c.cell, c.colour, &c.skip);
    EXPECT_EQ(c.skip, 1);
}

TEST_F(CellShaders, LegendShaderOnTheCentre) {
    SetRegion(2, {0.4f, 0.4f, 0.4f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.5f, 0.5f, 0.5f});
    // d = 0: inn + 0.2 + 1.2 inn; outer colour without a cap.
    OneCell inner = OneCell::Uniform(6);
    object.ShadeBALegendCell(inner.distance.data(), inner.labels.data(), 2, 2, inner.cell, inner.colour, &inner.skip);
    ExpectColour(inner, 0.42f, 0.64f, 0.86f, 1.08f, 2e-6f);
    // The region shader would cut these 0.4 channels to 0.15; the legend must show them in full.
    OneCell outer = OneCell::Uniform(7);
    object.ShadeBALegendCell(outer.distance.data(), outer.labels.data(), 2, 2, outer.cell, outer.colour, &outer.skip);
    ExpectColour(outer, 0.4f, 0.4f, 0.4f, 0.4f);
}

TEST_F(CellShaders, CosineClassifiersLowerTheirInnerChannelsToAtMost099) {
    // Fixed, d = 0: red base 0.6, k = 0.6: h falls by 0.02 from 1 until 0.6 h + 0.6 <= 0.99, h = 0.64:
    // 0.984. Alpha 0.003 needs no lowering: 0.006.
    OneCell fixed = OneCell::Uniform(1);
    object.ClassifyCellCosine(fixed.distance.data(), fixed.labels.data(), 2, 2, fixed.cell, fixed.colour, &fixed.skip);
    ExpectColour(fixed, 0.984f, 0.0f, 0.0f, 0.006f, 2e-6f);
    // Tube, d = 0: green 0.55 -> h = 0.78: 0.979; blue 0.5 -> h = 0.96: 0.98; red 0.3 unchanged.
    OneCell tube = OneCell::Uniform(1);
    object.ClassifyTubeCellCosine(tube.distance.data(), tube.labels.data(), 2, 2, tube.cell, tube.colour, &tube.skip);
    ExpectColour(tube, 0.3f, 0.979f, 0.98f, 0.01f, 2e-6f);
    for (float d : {0.0f, 0.5f, 2.0f, 7.0f}) {
        OneCell c = OneCell::Uniform(1, d);
        object.ClassifyCellCosine(c.distance.data(), c.labels.data(), 2, 2, c.cell, c.colour, &c.skip);
        for (float v : c.colour) EXPECT_LE(v, 0.99f);
    }
}

TEST_F(CellShaders, PathNodeShadersUseRegionClassesAndTheirOwnConstants) {
    // d = 0, g = 6: red 2 * 0.65 + 1.5 / 3 = 1.8, green 1.1, blue 0.86, alpha 0.106.
    OneCell c = OneCell::Uniform(9, 0.0f, 6);
    object.ShadePathPositiveCell(c.radius.data(), c.distance.data(), c.labels.data(), 2, 2, c.cell, c.colour, &c.skip);
    ExpectColour(c, 1.8f, 1.1f, 0.86f, 0.106f);
    OneCell n = OneCell::Uniform(9, 0.0f, 6);
    object.ShadePathNegativeCell(n.radius.data(), n.distance.data(), n.labels.data(), 2, 2, n.cell, n.colour, &n.skip);
    // With the shared 0.5 taken off, the channels are 0.16, 0.3 and 1.3. Unlike the tube pair,
    // this is not the positive colour with red and blue exchanged: green differs too.
    ExpectColour(n, 0.66f, 0.8f, 1.8f, 0.106f);
    OneCell sixTwo({9, 9, 9, 9, 9, 9, 10, 10}, 0.0f, 6);
    object.ShadePathPositiveCell(sixTwo.radius.data(), sixTwo.distance.data(), sixTwo.labels.data(), 2, 2,
                                 sixTwo.cell, sixTwo.colour, &sixTwo.skip);
    EXPECT_EQ(sixTwo.skip, 1);
}
