// The activation colour views on the data root's AAL files, with an activation table made as the
// processing library makes it (118 square: each region's value in column 116, its number in
// column 117, the last two rows 0): the colours of regions and bar blocks against hand-worked
// values of the scale, the bar's record, where each view puts a region, the cuts at nibabel's world
// origin, the dispatch rows, and the refusals. Every picture is written to PNG.
#include "network_view_fixture.h"
#include "velmoran_common/data_root.h"

#include "frame/render_checks.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "shell_quoted.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kN = 118;  // 116 AAL regions + 2

std::vector<float> ActivationTable(const std::vector<std::pair<int, float>>& values, int n = kN) {
    std::vector<float> table(static_cast<size_t>(n) * n, 0.0f);
    for (int i = 0; i < n - 2; ++i) table[static_cast<size_t>(i) * n + n - 1] = static_cast<float>(i + 1);
    for (const auto& [region, value] : values) table[static_cast<size_t>(region - 1) * n + n - 2] = value;
    return table;
}

constexpr RGBACOLOR kYellow{1.0f, 1.0f, 0.0f, 1.0f};
constexpr RGBACOLOR kCyan{0.0f, 1.0f, 1.0f, 1.0f};

bool IsZero(const RGBACOLOR& p) { return p.r == 0.0f && p.g == 0.0f && p.b == 0.0f && p.a == 0.0f; }

// The pixels of a region's projection onto a plane of the grid and the one nearest its centroid.
struct Footprint {
    std::vector<uint8_t> covered;  // width x height
    int width = 0, count = 0;
    Pixel centre;
};

class ActivationColourViews : public NetworkViewTest {
protected:
    ActivationColourViews() : NetworkViewTest(kAALLabels) {}
    void SetUp() override {
        NetworkViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        nx = labels->nx, ny = labels->ny, nz = labels->nz;
    }
    int Render(int mode, const std::vector<float>& table, int n = kN, const nifti_image* labelImage = nullptr) {
        THREEDPAR settings;
        settings.flag = 0, settings.n = n, settings.mode = mode;
        bar = nullptr;
        return facade.BRECRayCasting3D(&settings, kOpacityFile, templ.get(), labelImage ? labelImage : labels.get(),
                                       table, &dc, &bar);
    }
    uint8_t Label(int x, int y, int z) const {
        return static_cast<const uint8_t*>(labels->data)[x + static_cast<int64_t>(nx) * (y + static_cast<int64_t>(ny) * z)];
    }
    // Region L seen from above (x, y over z = 0..nz - 2) or from the x sides ((y, z) over x).
    Footprint FootprintOf(int region, bool alongZ) const {
        Footprint f;
        const int w = alongZ ? nx - 1 : ny - 1, h = alongZ ? ny - 1 : nz - 1;
        f.width = w;
        f.covered.assign(static_cast<size_t>(w) * h, 0);
        double su = 0, sv = 0;
        for (int z = 0; z < nz - 1; ++z)
            for (int y = 0; y < ny - 1; ++y)
                for (int x = 0; x < nx; ++x) {
                    if (Label(x, y, z) != region || (alongZ && x > nx - 2)) continue;
                    const int u = alongZ ? x : y, v = alongZ ? y : z;
                    uint8_t& c = f.covered[static_cast<size_t>(v) * w + u];
                    if (!c) c = 1, ++f.count, su += u, sv += v;
                }
        if (f.count == 0) return f;
        su /= f.count, sv /= f.count;
        double best = 1e30;
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u)
                if (f.covered[static_cast<size_t>(v) * w + u]) {
                    const double d = std::hypot(u - su, v - sv);
                    if (d < best) best = d, f.centre = Pixel{u, v};
                }
        return f;
    }
    // Four large regions whose footprints from above do not overlap (none behind another).
    std::vector<int> ApartFromAbove(std::vector<Footprint>& prints) const {
        std::vector<int> chosen;
        for (int region = 1; region <= 116 && chosen.size() < 4; ++region) {
            Footprint f = FootprintOf(region, true);
            if (f.count < 300) continue;
            bool apart = true;
            for (const Footprint& g : prints)
                for (size_t i = 0; i < f.covered.size() && apart; ++i) apart = !(f.covered[i] && g.covered[i]);
            if (!apart) continue;
            chosen.push_back(region);
            prints.push_back(std::move(f));
        }
        return chosen;
    }

    COLORBARPAR* bar = nullptr;
    int nx = 0, ny = 0, nz = 0;
};

TEST_F(ActivationColourViews, SignedScaleFromAbovePaintsEachRegionByItsValueWithTwentyBlocks) {
    std::vector<Footprint> prints;
    const std::vector<int> regions = ApartFromAbove(prints);
    ASSERT_EQ(regions.size(), 4u);
    const float values[4] = {-3.0f, -1.0f, 2.0f, 5.0f};
    ASSERT_EQ(Render(5, ActivationTable({{regions[0], values[0]}, {regions[1], values[1]}, {regions[2], values[2]},
                                         {regions[3], values[3]}})),
              1);
    Save("OutputSViewColorActive_signed");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar, Object().pColorBar);
    // Hand-worked greens: v / (max + 1e-6) above 0, v / (min - 1e-9) below.
    const RGBACOLOR expected[4] = {{0, 1.0f, 1, 1}, {0, 1.0f / 3.0f, 1, 1}, {1, 0.4f, 0, 1}, {1, 0.9999998f, 0, 1}};
    for (int k = 0; k < 4; ++k) {
        const RGBACOLOR& p = At(prints[k].centre.x, prints[k].centre.y);
        SCOPED_TRACE("region " + std::to_string(regions[k]));
        EXPECT_EQ(p.r, expected[k].r);
        EXPECT_NEAR(p.g, expected[k].g, 1e-6);
        EXPECT_EQ(p.b, expected[k].b);
        EXPECT_EQ(p.a, 1.0f);
    }
    EXPECT_LT(At(prints[3].centre.x, prints[3].centre.y).g, 1.0f);
    // The maximum's pixel in the presented 24-bit bitmap (blue, green, red bytes; row 0 at the bottom).
    ASSERT_FALSE(dc.bitmaps.empty());
    const auto& bitmap = dc.bitmaps.back();
    const unsigned char* px = bitmap.bits.data() + static_cast<size_t>(DibRowBytes(317)) * prints[3].centre.y +
                              3 * prints[3].centre.x;
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 254);
    EXPECT_EQ(px[2], 255);

    // Bar: 20 blocks of 15 rows in columns 191..210; block 1 for min, block 20 for max.
    for (int row = 15; row <= 29; ++row)
        for (int column = 191; column <= 210; ++column) {
            const RGBACOLOR& p = At(column, row);
            ASSERT_TRUE(p.r == 0.0f && std::fabs(p.g - 0.9f) < 1e-6f && p.b == 1.0f && p.a == 1.0f)
                << column << ", " << row;
            ASSERT_TRUE(SameColour(At(column, row + 285), kYellow)) << column << ", " << row + 285;
        }
    EXPECT_TRUE(IsZero(At(211, 22)));
    EXPECT_TRUE(IsZero(At(200, 15 * 21 + 1)));  // nothing above block 20
    EXPECT_EQ(bar->width, 317);
    EXPECT_EQ(bar->height, 317);
    EXPECT_EQ(bar->maxValue, 5.0f);
    EXPECT_EQ(bar->minValue, -3.0f);
    EXPECT_EQ(bar->maxLabelX, 221);
    EXPECT_EQ(bar->minLabelX, 221);
    EXPECT_EQ(bar->maxLabelY, 2);
    EXPECT_EQ(bar->minLabelY, 302);
    int viewSize = 0, height = 0;
    facade.GetImageInfo(viewSize, height);
    EXPECT_EQ(viewSize, 217);
    EXPECT_EQ(height, 317);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(ActivationColourViews, ScaleCasesSetTheBarAndTheRecord) {
    std::vector<Footprint> prints;
    const std::vector<int> r = ApartFromAbove(prints);
    ASSERT_EQ(r.size(), 4u);
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> values;
        int blocks;
        RGBACOLOR lastBlock;
        float maxValue, minValue;
        int maxLabelY;
    };
    const Case cases[] = {
        {"no_value", {}, 6, {0, 0, 0, 1}, 0.0f, 0.0f, 202},
        {"one_value", {{r[0], -2.5f}}, 8, kCyan, -2.5f, -2.5f, 182},
        {"positive", {{r[0], 1.5f}, {r[1], 4.0f}}, 10, kYellow, 4.0f, 0.0f, 152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Render(5, ActivationTable(c.values)), 1);
        Save(std::string("OutputSViewColorActive_") + c.name);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->maxValue, c.maxValue);
        EXPECT_EQ(bar->minValue, c.minValue);
        EXPECT_EQ(bar->maxLabelY, c.maxLabelY);
        EXPECT_EQ(bar->minLabelY, 302);
        EXPECT_EQ(bar->maxLabelX, 221);
        for (int b = 1; b <= c.blocks; ++b) EXPECT_EQ(At(200, 15 * b + 7).a, 1.0f) << "block " << b;
        EXPECT_TRUE(SameColour(At(200, 15 * c.blocks + 7), c.lastBlock));
        EXPECT_TRUE(IsZero(At(200, 15 * (c.blocks + 1) + 7)));
    }
    // The one value paints its region cyan; in the positive scale the maximum's green is just below 1.
    ASSERT_EQ(Render(5, ActivationTable(cases[1].values)), 1);
    EXPECT_TRUE(SameColour(At(prints[0].centre.x, prints[0].centre.y), kCyan));
    ASSERT_EQ(Render(5, ActivationTable(cases[2].values)), 1);
    const RGBACOLOR& top = At(prints[1].centre.x, prints[1].centre.y);
    EXPECT_EQ(top.r, 1.0f);
    EXPECT_LT(top.g, 1.0f);
    EXPECT_GT(top.g, 0.9999995f);
    EXPECT_NEAR(At(prints[0].centre.x, prints[0].centre.y).g, 1.5f / 4.0f, 1e-6);
}

TEST_F(ActivationColourViews, FromLowXMirrorsYAndPutsTheBarAfterNy) {
    const int region = 30;
    const Footprint f = FootprintOf(region, false);
    ASSERT_GT(f.count, 100);
    ASSERT_EQ(Render(6, ActivationTable({{region, 3.0f}})), 1);
    Save("LowXViewColorActive_one_value");
    const int y = f.centre.x, z = f.centre.y;
    EXPECT_TRUE(SameColour(At(ny - 2 - y, z), kYellow)) << "y " << y << ", z " << z;
    for (int row = 15; row <= 15 * 8 + 14; ++row) {
        EXPECT_TRUE(SameColour(At(227, row), kYellow));
        EXPECT_TRUE(SameColour(At(246, row), kYellow));
    }
    EXPECT_FALSE(SameColour(At(226, 22), kYellow));
    EXPECT_FALSE(SameColour(At(247, 22), kYellow));
    EXPECT_EQ(bar->maxLabelX, 257);
    EXPECT_EQ(bar->minLabelX, 257);
    EXPECT_EQ(bar->maxLabelY, 317 - 135);
}

// nibabel's voxel of the world origin, halves rounded away from zero.
bool NibabelOriginVoxel(const std::string& file, int& i, int& j, int& k) {
    const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                                ShellQuoted(VELMORAN_TEST_DATA "/quorvel/world_origin_voxel.py") + " " +
                                ShellQuoted(file);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    const bool read = std::fscanf(pipe, "%d %d %d", &i, &j, &k) == 3;
    return ::pclose(pipe) == 0 && read;
}

TEST_F(ActivationColourViews, CutsLieAtNibabelsWorldOrigin) {
    int I = 0, J = 0, K = 0;
    ASSERT_TRUE(NibabelOriginVoxel(DataRootPath(kAALLabels).string(), I, J, K)) << "the nibabel reference did not run";
    int i = -1, j = -1, k = -1;
    ASSERT_NE(Object().pNiftiIO, nullptr);
    Object().pNiftiIO->NiftiCoordxyzToIjk(labels.get(), 0.0f, 0.0f, 0.0f, i, j, k);
    EXPECT_EQ(i, I);
    EXPECT_EQ(k, K);

    // The largest cerebellar region (91..108 in the AAL order), wholly below the plane z = K.
    int below = 0, largest = 0;
    std::vector<int> count(256, 0), highest(256, -1);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const int L = Label(x, y, z);
                ++count[L], highest[L] = std::max(highest[L], z);
            }
    for (int L = 91; L <= 108; ++L)
        if (count[L] > largest) largest = count[L], below = L;
    ASSERT_GT(below, 0);
    ASSERT_LT(highest[below], K);
    auto yellowPixels = [&] {
        return PixelsOfColour(Object().pImage, Object().nImageWidth, Object().nImageHeight, kYellow).size() -
               static_cast<size_t>(8 * 15 * 20);  // the bar's eight blocks
    };
    ASSERT_EQ(Render(8, ActivationTable({{below, 1.0f}})), 1);
    Save("CutSupViewColorActive_below_origin");
    EXPECT_GT(yellowPixels(), 100u);
    ASSERT_EQ(Render(7, ActivationTable({{below, 1.0f}})), 1);
    Save("CutInfViewColorActive_below_origin");
    EXPECT_EQ(yellowPixels(), 0u);

    // Every region positive: the high-x cut leaves column ny - 2 unpainted and untouched by the template.
    std::vector<std::pair<int, float>> all;
    for (int L = 1; L <= 116; ++L) all.push_back({L, static_cast<float>(L)});
    ASSERT_EQ(Render(9, ActivationTable(all)), 1);
    Save("CutHighXViewColorActive_positive");
    int painted = 0;
    for (int z = 0; z < nz - 1; ++z) {
        EXPECT_TRUE(IsZero(At(ny - 2, z))) << "row " << z;
        for (int y = 0; y < ny - 2; ++y) painted += At(y, z).r == 1.0f;
    }
    EXPECT_GT(painted, 1000);
    for (int mode : {10, 7, 8}) {
        ASSERT_EQ(Render(mode, ActivationTable(all)), 1);
        Save("ColorActive_mode_" + std::to_string(mode) + "_positive");
    }
}

TEST_F(ActivationColourViews, DispatchRowsShareTheRecordAndSizeThePicture) {
    const std::vector<float> table = ActivationTable({{10, 2.0f}, {50, -1.0f}});
    ASSERT_EQ(Render(5, table), 1);
    COLORBARPAR* first = bar;
    const COLORBARPAR copy = *first;
    ASSERT_EQ(Render(16, table), 1);
    EXPECT_EQ(bar, first);
    EXPECT_EQ(std::memcmp(&copy, bar, sizeof copy), 0);

    const size_t drawn = dc.bitmaps.size();
    Object().nImageWidth = Object().nImageHeight = 0;
    ASSERT_EQ(facade.BAEConnRayCasting3D(1, 0, kN, kOpacityFile, templ.get(), labels.get(), table, &dc, 17), 1);
    Save("BAEConnRayCasting3D_mode_17");
    EXPECT_EQ(Object().nImageWidth, 317);
    EXPECT_EQ(Object().nImageHeight, 317);
    EXPECT_EQ(dc.bitmaps.size(), drawn + 1);
    EXPECT_EQ(first->maxLabelX, 257);  // the record, kept inside, now holds the low-x view's
}

TEST_F(ActivationColourViews, RefusedInputsDrawNothingAndKeepTheBitmap) {
    const std::vector<float> good = ActivationTable({{10, 2.0f}});
    ASSERT_EQ(Render(5, good), 1);
    const std::vector<unsigned char> kept(Object().pDIBBits,
                                          Object().pDIBBits + static_cast<size_t>(DibRowBytes(317)) * 317);
    const size_t drawn = dc.bitmaps.size();

    ImagePtr shifted = ReadDataRootImage(kAALLabels);
    ASSERT_TRUE(shifted);
    shifted->sto_xyz[0][3] += 1000.0f, shifted->qto_xyz[0][3] += 1000.0f;
    ImagePtr otherGrid(MakeLabelImage(20, 20, 20));
    std::vector<float> nan = good;
    nan[static_cast<size_t>(20 - 1) * kN + kN - 2] = std::numeric_limits<float>::quiet_NaN();

    struct Refusal {
        const char* name;
        int mode, n;
        const nifti_image* labelImage;
        std::vector<float> table;
        std::string message;
    };
    const Refusal refusals[] = {
        {"label above n", 5, 86, nullptr, ActivationTable({{10, 2.0f}}, 86), "holds region 116, above the 86"},
        {"origin off the grid", 7, kN, shifted.get(), good, "world origin"},
        {"origin off the grid, high x", 9, kN, shifted.get(), good, "world origin"},
        {"short table", 5, kN, nullptr, std::vector<float>(100, 1.0f), "value table holds 100"},
        {"n too large", 5, 120, nullptr, good, "outside 2 to 119"},
        {"labels on another grid", 16, kN, otherGrid.get(), good, "is not on the template's grid"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        messages.messages.clear();
        EXPECT_EQ(Render(r.mode, r.table, r.n, r.labelImage), 0);
        ASSERT_EQ(messages.messages.size(), 1u);
        EXPECT_NE(messages.messages[0].text.find(r.message), std::string::npos) << messages.messages[0].text;
        EXPECT_EQ(dc.bitmaps.size(), drawn);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), Object().pDIBBits));
    }

    // The export checks the labels alike.
    messages.messages.clear();
    COLORBARPAR* out = nullptr;
    EXPECT_EQ(facade.OutputSViewColorActive(ActivationTable({{10, 2.0f}}, 86), 86, templ.get(), labels.get(), &out), 0);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].text.find("holds region 116, above the 86"), std::string::npos);
    EXPECT_EQ(out, nullptr);

    // A value that is not a number is no value: one value remains, its region alone painted.
    const Footprint f10 = FootprintOf(10, true), f20 = FootprintOf(20, true);
    ASSERT_EQ(Render(5, nan), 1);
    Save("OutputSViewColorActive_nan");
    EXPECT_EQ(bar->maxValue, 2.0f);
    EXPECT_EQ(bar->minValue, 2.0f);
    EXPECT_TRUE(SameColour(At(f10.centre.x, f10.centre.y), kYellow));
    EXPECT_LT(At(f20.centre.x, f20.centre.y).r, 1.0f);

    // The export draws into the image only and leaves the recorded size.
    Object().nImageWidth = 5, Object().nImageHeight = 6;
    out = nullptr;
    EXPECT_EQ(facade.OutputSViewColorActive(good, kN, templ.get(), labels.get(), &out), 1);
    EXPECT_EQ(out, Object().pColorBar);
    EXPECT_EQ(Object().nImageWidth, 5);
    EXPECT_EQ(Object().nImageHeight, 6);
}

TEST_F(ActivationColourViews, ExportOnAFreshObjectRefusesWithoutAnOpacityVolume) {
    KVQ_3DReconstruct fresh;
    RecordingMessages freshMessages;
    fresh.SetMessageSink(&freshMessages);
    COLORBARPAR* out = nullptr;
    EXPECT_EQ(fresh.OutputSViewColorActive(ActivationTable({{10, 2.0f}}), kN, templ.get(), labels.get(), &out), 0);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(freshMessages.messages.size(), 1u);
    EXPECT_EQ(freshMessages.messages[0].text, OpacityProblem(0, GridVoxels(templ.get())));
    EXPECT_EQ(fresh.Implementation()->pImage, nullptr);
}

// The label pass read literally, one pixel's ray after another on one thread: the member's pixel
// rows and columns, its ray's first and last voxel and its direction; the colour of the first voxel
// whose value paints, or nothing. The views cast their rows on all cores.
struct LiteralRays {
    int mode;
    bool alongX, mirrored;
    int from, to, step, columns;  // columns: pixel columns 0..columns - 1
};

TEST_F(ActivationColourViews, EveryViewPaintsWhatItsRaysMeetFirstAsOneThreadWould) {
    int I = 0, J = 0, K = 0;
    Object().pNiftiIO->NiftiCoordxyzToIjk(labels.get(), 0.0f, 0.0f, 0.0f, I, J, K);
    // Both signs, some regions without a value, so rays pass through regions of value 0.
    std::vector<std::pair<int, float>> values;
    for (int L = 1; L <= 116; ++L) values.push_back({L, static_cast<float>((L * 7) % 11 - 5) * 0.75f});
    const std::vector<float> table = ActivationTable(values);
    float low = 0, high = 0;
    for (const auto& [L, v] : values) low = std::min(low, v), high = std::max(high, v);
    const LiteralRays members[] = {
        {5, false, false, nz - 2, 0, -1, nx - 1},  {6, true, true, 0, nx - 1, 1, ny - 1},
        {7, false, false, K, nz - 2, 1, nx - 1},   {8, false, false, K - 1, 0, -1, nx - 1},
        {9, true, false, I - 1, 0, -1, ny - 1},    {10, true, true, I + 1, nx - 1, 1, ny - 1},
    };
    for (const LiteralRays& m : members) {
        SCOPED_TRACE("mode " + std::to_string(m.mode));
        ASSERT_EQ(Render(m.mode, table), 1);
        const int rows = m.alongX ? nz - 1 : ny - 1;
        int painted = 0, cleared = 0, outsideTemplate = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < m.columns; ++c) {
                RGBACOLOR expected;
                bool paints = false;
                for (int t = m.from; !paints; t += m.step) {
                    const int x = m.alongX ? t : c, y = m.alongX ? (m.mirrored ? ny - 2 - c : c) : r;
                    const int z = m.alongX ? r : t;
                    const int L = Label(x, y, z);
                    const float v = L ? table[static_cast<size_t>(L - 1) * kN + kN - 2] : 0.0f;
                    if (v > 0) paints = true, expected = {1.0f, static_cast<float>(v / (high + 0.000001)), 0.0f, 1.0f};
                    if (v < 0) paints = true, expected = {0.0f, static_cast<float>(v / (low - 0.000000001)), 1.0f, 1.0f};
                    if (t == m.to) break;
                }
                const RGBACOLOR& p = At(c, r);
                const bool looksPainted = p.a == 1.0f && ((p.r == 1.0f && p.b == 0.0f) || (p.r == 0.0f && p.b == 1.0f));
                const RGBACOLOR& t = Object().pTemplateLayer[r * 317 + c];
                // The clean-up reaches the template's nx + 9 only: in the views along x, painted
                // pixels in columns 191..215 stay where the template is not seen.
                const bool cleanedUp = c <= nx + 9 && t.r < 0.1f && t.g < 0.1f && t.b < 0.1f;
                if (paints && cleanedUp) {
                    ASSERT_TRUE(IsZero(p)) << c << ", " << r;
                    ++cleared;
                } else if (paints) {
                    ASSERT_TRUE(SameColour(p, expected)) << c << ", " << r;
                    ++painted;
                    outsideTemplate += c > nx + 9 && t.r < 0.1f;
                } else {
                    ASSERT_FALSE(looksPainted) << c << ", " << r;
                }
            }
        EXPECT_GT(painted, 1000);
        if (m.alongX) { EXPECT_GT(outsideTemplate, 0); }
    }
}

// A small synthetic brain, taller than its picture: an opaque uniform template of 24 x 20 x 160
// voxels with the world origin at voxel (10, 5, 70), region 1 a plate in the plane z = 70 and
// region 2 a plate in the plane x = 10 above it. Where each cut starts, and the clipping of rows
// and bar blocks that would leave the 124 x 124 picture.
class SmallColourBrain : public ::testing::Test {
protected:
    static constexpr int kNx = 24, kNy = 20, kNz = 160, kI = 10, kJ = 5, kK = 70, kS = 124;
    void SetUp() override {
        facade.SetMessageSink(&messages);
        templ.reset(MakeLabelImage(kNx, kNy, kNz));
        labels.reset(MakeLabelImage(kNx, kNy, kNz));
        std::memset(templ->data, 200, static_cast<size_t>(kNx) * kNy * kNz);
        labels->sform_code = 1;
        for (int r = 0; r < 3; ++r) labels->sto_xyz[r][r] = 1.0f;
        labels->sto_xyz[0][3] = -kI, labels->sto_xyz[1][3] = -kJ, labels->sto_xyz[2][3] = -kK;
        labels->sto_xyz[3][3] = 1.0f;
        auto* v = static_cast<uint8_t*>(labels->data);
        auto at = [&](int x, int y, int z) -> uint8_t& { return v[x + kNx * (y + kNy * z)]; };
        for (int y = 2; y <= 15; ++y) {
            for (int x = 2; x <= 20; ++x) at(x, y, kK) = 1;
            for (int z = 80; z <= 120; ++z) at(kI, y, z) = 2;
        }
        opacity = (scratch.Path() / "opaque.dat").string();
        WriteBytes(opacity, std::vector<unsigned char>(static_cast<size_t>(kNx) * kNy * kNz, 255));
        // Region 1 at 2 and region 2 at -1: the signed scale.
        table.assign(6 * 6, 0.0f);
        table[0 * 6 + 4] = 2.0f, table[1 * 6 + 4] = -1.0f;
    }
    int Render(int mode) {
        THREEDPAR settings;
        settings.flag = 0, settings.n = 6, settings.mode = mode;
        COLORBARPAR* bar = nullptr;
        return facade.BRECRayCasting3D(&settings, opacity, templ.get(), labels.get(), table, &dc, &bar);
    }
    QZ_3DReconstruct& Object() { return *facade.Implementation(); }
    const RGBACOLOR& At(int x, int y) { return Object().pImage[y * kS + x]; }
    bool Warm(int x, int y) { return At(x, y).r == 1.0f && At(x, y).b == 0.0f && At(x, y).a == 1.0f; }
    bool Cool(int x, int y) { return At(x, y).r == 0.0f && At(x, y).b == 1.0f && At(x, y).a == 1.0f; }
    // Painted pixels of one kind within the brain's columns (left of the bar).
    int Count(bool warm, int brainWidth) {
        int count = 0;
        for (int y = 0; y < kS; ++y)
            for (int x = 0; x < brainWidth; ++x) count += warm ? Warm(x, y) : Cool(x, y);
        return count;
    }

    KVQ_3DReconstruct facade;
    RecordingMessages messages;
    RecordingDeviceContext dc;
    ImagePtr templ, labels;
    TempFolder scratch{"colour_small"};
    std::string opacity;
    std::vector<float> table;
};

TEST_F(SmallColourBrain, EachCutStartsAtOrBeyondTheOriginsPlane) {
    struct Cut {
        int mode;
        const char* name;
        int warmPixels, coolPixels;  // region 1 (19 x 14 or 8/10 x 14 voxels seen), region 2
        Pixel warmAt;
    };
    const Cut cuts[] = {
        {7, "CutInf", 19 * 14, 0, {5, 5}},              // the plane z = K included
        {8, "CutSup", 0, 0, {0, 0}},                    // below the plane: nothing
        {9, "CutHighX", 14, 0, {5, kK}},                // x from I - 1 down: region 1's lower part only
        {10, "CutLowX", 14, 0, {kNy - 2 - 5, kK}},      // x from I + 1 up
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Render(c.mode), 1);
        WritePicturePng(Object(), Object().pImage, kS, kS, std::string("small_") + c.name);
        const int brainWidth = c.mode <= 8 ? kNx : kNy;
        EXPECT_EQ(Count(true, brainWidth), c.warmPixels);
        EXPECT_EQ(Count(false, brainWidth), c.coolPixels);
        if (c.warmPixels > 0) { EXPECT_TRUE(Warm(c.warmAt.x, c.warmAt.y)); }
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(SmallColourBrain, ExportRefusesAnOpacityVolumeOfAnotherSize) {
    const TempFolder other("colour_small_larger");
    const std::string larger = (other.Path() / "opaque.dat").string();
    WriteBytes(larger, std::vector<unsigned char>(static_cast<size_t>(kNx) * kNy * kNz * 2, 255));
    ASSERT_NE(Object().LoadRawVolume(larger), nullptr);
    COLORBARPAR* out = nullptr;
    EXPECT_EQ(facade.OutputSViewColorActive(table, 6, templ.get(), labels.get(), &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Object().pImage, nullptr);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].text.find("No opacity volume for this template"), std::string::npos);
    EXPECT_NE(messages.messages[0].text.find("(153600 values for 76800 voxels)"), std::string::npos);
    // With the template's own volume it renders.
    ASSERT_NE(Object().LoadRawVolume(opacity), nullptr);
    EXPECT_EQ(facade.OutputSViewColorActive(table, 6, templ.get(), labels.get(), &out), 1);
    EXPECT_EQ(out, Object().pColorBar);
}

TEST_F(SmallColourBrain, RowsAndBlocksBeyondThePictureAreClipped) {
    // From low x: rows z = 0..158 of which 124 fit; region 2 (z 80..120) mirrored to column 18 - y.
    ASSERT_EQ(Render(6), 1);
    WritePicturePng(Object(), Object().pImage, kS, kS, "small_LowX");
    EXPECT_TRUE(Cool(kNy - 2 - 5, 100));
    // Elsewhere the opaque template, 200 / 255 brightened by 0.53 (red).
    EXPECT_NEAR(At(kNy - 2 - 1, 10).r, 200.0f / 255.0f / 1.0001f + 0.53f, 1e-5);
    EXPECT_NEAR(At(0, 10).r, 200.0f / 255.0f / 1.0001f + 0.53f, 1e-5);
    EXPECT_TRUE(Warm(kNy - 2 - 5, kK) || Cool(kNy - 2 - 5, kK));
    // The bar of 20 blocks at columns B + 10 = 30..49: blocks 1..7 whole, block 8 cut at row 123.
    // The clean-up reaches the template's nx + 9 = 33, where the template layer is dark: the
    // bar's first four columns are cleared, as the views have always done.
    for (int row : {22, 112, 123}) {
        for (int column = 30; column <= 33; ++column) EXPECT_EQ(At(column, row).a, 0.0f) << column << ", " << row;
        EXPECT_EQ(At(34, row).a, 1.0f) << row;
        EXPECT_EQ(At(49, row).a, 1.0f) << row;
    }
    EXPECT_NEAR(At(40, 112).g, 0.3f, 1e-6);  // block 7
    EXPECT_NEAR(At(40, 123).g, 0.2f, 1e-6);  // block 8
    EXPECT_EQ(Object().pColorBar->maxLabelY, kS - 315);
    EXPECT_EQ(Object().pColorBar->minLabelY, kS - 15);
}

}  // namespace
