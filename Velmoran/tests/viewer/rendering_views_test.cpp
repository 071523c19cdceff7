// The view's presentations of renderings on the data root's files: what each wrapper leaves on
// screen (grabbed from the view), the display mode it records, repaints and printing.
#include "platform/VelmoranApp.h"
#include "document/VelmoranDoc.h"
#include "prepared_data_root.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "test_support.h"
#include "platform/CommandTable.h"
#include "platform/JobLauncher.h"
#include "platform/ProgressWin.h"
#include "platform/QtDeviceContext.h"
#include "platform/Dib.h"
#include "viewer/VelmoranView.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include "missing_test_data.h"

namespace {

// Keeps a copy of the last bitmap the library draws.
class BitmapCopy : public DeviceContext {
public:
    void DrawBitmap(const DibInfoHeader& info, const unsigned char* bits, int, int) override {
        image = DibToImage(bits, info.biWidth, info.biHeight).convertToFormat(QImage::Format_RGB32);
    }
    GLPresentStatus DrawPixelsGL(const GLPixelPresentation&) override { return GLPresentStatus::Drawn; }
    QImage image;
};

// Where the grabs go, to be looked at.
QString GrabFolder() { return TestPicturesFolder(QStringLiteral("rendering_views")); }

class RenderingViews : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApplication();
        UseTemporaryDataRootAndSettings();
        std::string why;
        if (UsePreparedDataRoot(why).empty()) SKIP_FOR_MISSING_DATA(why);
        templ = ReadDataRootImage(kRenderTemplate);
        labels = ReadDataRootImage(kBrodmannLabels);
        ASSERT_TRUE(templ && labels);
        app = std::make_unique<CVelmoranApp>();
        doc = std::make_unique<CVelmoranDoc>(*app, prompts);
        view = std::make_unique<CVelmoranView>(*doc);
        view->resize(1000, 700);
    }

    QImage Grab(const char* name) {
        const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.save(GrabFolder() + QStringLiteral("/%1.png").arg(QLatin1String(name)));
        return image;
    }
    QImage StoredBitmap() {
        BitmapCopy copy;
        doc->m_p3DReconstruct->DrawDIB(&copy, 0, 0);
        return copy.image;
    }
    // The number-row bands (row k's text box from its top-left point, rows `step` pixels apart)
    // that differ from a grab without rows; -1 when pixels outside every band differ too.
    static std::vector<int> BandsWithText(const QImage& with, const QImage& without, int viewSize, int height,
                                          int step = 40) {
        std::vector<int> bands;
        QRegion inBands;
        for (int k = 0; k < 12; ++k) {
            const QRect band(viewSize + 50, height - 30 - step * k, 420, 30);
            inBands += band;
            bool differs = false;
            for (int y = std::max(band.top(), 0); y <= std::min(band.bottom(), with.height() - 1) && !differs; ++y)
                for (int x = band.left(); x <= std::min(band.right(), with.width() - 1); ++x)
                    if (with.pixel(x, y) != without.pixel(x, y)) {
                        differs = true;
                        break;
                    }
            if (differs) bands.push_back(k);
        }
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (!inBands.contains(QPoint(x, y)) && with.pixel(x, y) != without.pixel(x, y)) {
                    bands.push_back(-1);
                    return bands;
                }
        return bands;
    }

    ScriptedPrompts prompts;
    ImagePtr templ, labels;
    std::unique_ptr<CVelmoranApp> app;
    std::unique_ptr<CVelmoranDoc> doc;
    std::unique_ptr<CVelmoranView> view;
    std::vector<float> matrix = std::vector<float>(84 * 84, 0.0f);
};

}  // namespace

TEST_F(RenderingViews, RegionConnectionViewWithoutNumberedLegendShowsTheBitmapAlone) {
    view->ShowBAEConnRayCasting3D(1, 0, 84, kOpacityFile, templ.get(), labels.get(), matrix, 5);
    EXPECT_EQ(doc->m_nDisplayMode, kDisplayRegionRender);
    EXPECT_EQ(view->m_nRenderRegions, 0);
    const QImage bitmap = StoredBitmap();
    ASSERT_FALSE(bitmap.isNull());
    const QImage grab = Grab("BAEConnRayCasting3D_mode5");
    EXPECT_EQ(grab.copy(0, 0, bitmap.width(), bitmap.height()), bitmap);
    // Nothing but black beside the picture: no number rows.
    for (int y = 0; y < grab.height(); ++y)
        for (int x = bitmap.width(); x < grab.width(); ++x) ASSERT_EQ(grab.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(RenderingViews, SeedViewOfEightySixRegionsWritesNumberRowsBesideItsLegend) {
    view->ShowSeedRayCasting3D("3, 17, 40", 86, kOpacityFile, templ.get(), labels.get());
    EXPECT_EQ(doc->m_nDisplayMode, kDisplayRegionRender);
    int viewSize = 0, height = 0;
    doc->m_p3DReconstruct->GetImageInfo(viewSize, height);
    EXPECT_EQ(view->m_nRenderRegions, 86);
    EXPECT_EQ(view->m_nRenderWidth, viewSize);
    EXPECT_EQ(view->m_nRenderHeight, height);
    const QImage with = Grab("SeedRayCasting3D_86");
    view->SetRenderImageInfo(100, viewSize, height);
    const QImage without = Grab("SeedRayCasting3D_no_rows");
    EXPECT_EQ(without.copy(0, 0, 617, 317), StoredBitmap());
    // Rows 0..8 40 pixels apart would reach 30 + 320 pixels up the 317-pixel picture: they stand
    // (317 - 30) / 8 = 35 pixels apart instead, every one inside the picture.
    ASSERT_EQ(height, 317);
    EXPECT_EQ(BandsWithText(with, without, viewSize, height, 35), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(RenderingViews, StoredRegionCountDecidesTheNumberRows) {
    view->ShowSeedRayCasting3D("3", 84, kOpacityFile, templ.get(), labels.get());
    const int viewSize = 50, height = 600;  // every row inside the 1000 x 700 view
    view->SetRenderImageInfo(100, viewSize, height);
    const QImage none = Grab("rows_100");
    const struct {
        int16_t regions;
        int rows;
    } cases[] = {{84, 9}, {116, 12}, {100, 0}};
    for (const auto& c : cases) {
        view->SetRenderImageInfo(c.regions, viewSize, height);
        std::vector<int> expected;
        for (int k = 0; k < c.rows; ++k) expected.push_back(k);
        EXPECT_EQ(BandsWithText(Grab(("rows_" + std::to_string(c.regions)).c_str()), none, viewSize, height),
                  expected)
            << c.regions;
    }
}

TEST_F(RenderingViews, RefusedRenderingKeepsTheDisplayAsItWas) {
    view->ShowSeedRayCasting3D("3, 17", 86, kOpacityFile, templ.get(), labels.get());
    const QImage before = Grab("before_refusal");
    // A mode the region connection views do not have is refused with a message.
    view->ShowBAEConnRayCasting3D(1, 0, 84, kOpacityFile, templ.get(), labels.get(), matrix, 14);
    EXPECT_EQ(doc->m_nDisplayMode, kDisplayRegionRender);
    EXPECT_EQ(view->m_nRenderRegions, 86);
    EXPECT_EQ(Grab("after_refusal"), before);
    EXPECT_FALSE(prompts.messages.isEmpty());
}

TEST_F(RenderingViews, ColourBarDisplayWritesBothValuesAtTheRecordsPoints) {
    view->ShowSeedRayCasting3D("3", 84, kOpacityFile, templ.get(), labels.get());
    COLORBARPAR bar;
    bar.maxValue = 4.5f, bar.minValue = -1.25f;
    bar.maxLabelX = 221, bar.maxLabelY = 2, bar.minLabelX = 257, bar.minLabelY = 302;
    view->m_pColorBar = &bar;
    doc->m_nDisplayMode = kDisplayColorBarRender;
    view->DrawColorBarRender(view->m_pColorBar);
    const QImage grab = Grab("colour_bar_values");
    const QImage bitmap = StoredBitmap();
    // Only the two text boxes differ from the picture, each starting at its point.
    const QRect maxBox(221, 2, 90, 18), minBox(257, 302, 90, 18);
    bool maxWritten = false, minWritten = false;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            if (grab.pixel(x, y) == bitmap.pixel(x, y)) continue;
            ASSERT_TRUE(maxBox.contains(x, y) || minBox.contains(x, y)) << x << "," << y;
            (maxBox.contains(x, y) ? maxWritten : minWritten) = true;
        }
    EXPECT_TRUE(maxWritten);
    EXPECT_TRUE(minWritten);
    // A repaint by display mode shows the same.
    view->ShowBAEConnRayCasting3D(1, 0, 84, kOpacityFile, templ.get(), labels.get(), matrix, 14);
    doc->ActiveView()->UpdateAllViews();
    EXPECT_EQ(Grab("colour_bar_repaint"), grab);
    view->m_pColorBar = nullptr;
}

TEST_F(RenderingViews, PrintingARegionRenderingPrintsTheRendering) {
    view->ShowBAEConnRayCasting3D(1, 0, 84, kOpacityFile, templ.get(), labels.get(), matrix, 5);
    const QImage bitmap = StoredBitmap();
    QImage page(1200, 900, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        view->PaintView(painter);
    }
    page.save(GrabFolder() + QStringLiteral("/printed_mode3.png"));
    EXPECT_EQ(page.copy(0, 0, bitmap.width(), bitmap.height()), bitmap);
}

TEST_F(RenderingViews, RegionValueSliceShowsTwoCopiesWithLabelsThatStayPutOnRepaints) {
    ImagePtr aal = ReadDataRootImage("D:\\ZQV\\RenderTemplate\\AALMNI2multi181217181Mask.nii");
    ASSERT_TRUE(aal);
    std::vector<ACTIVEPAR> values(116);
    for (int r = 0; r < 116; r += 5) values[r].fValue = static_cast<float>(r % 7) - 2.5f;
    int W = 0, H = 0;
    float minValue = 0, maxValue = 0;
    REGIONLABELPAR* regionLabels = nullptr;
    const unsigned char* bits = doc->m_SliceBitmaps.RenderRegionValueSlice(
        values.data(), 116, aal.get(), templ.get(), 1, 10, W, H, minValue, maxValue, &regionLabels);
    ASSERT_NE(bits, nullptr);
    const std::vector<REGIONLABELPAR> labelsBefore(regionLabels, regionLabels + 117);
    doc->m_pSliceImage = bits;
    doc->m_nSliceWidth = W, doc->m_nSliceHeight = H;
    doc->m_fMinValue = minValue, doc->m_fMaxValue = maxValue;
    doc->m_pRegionLabels = regionLabels;
    doc->m_nSliceRegionCount = 116;
    doc->m_nDisplayMode = kDisplayRegionValueSlice;
    view->DrawZQVSliceView();
    const QImage first = Grab("region_value_slice");

    const QImage slice = DibToImage(bits, W, H).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(first.copy(20, 20, W, H), slice);
    // The second copy carries the labels: it differs from the picture only by text pixels.
    const QImage second = first.copy(W + 20, 20, W, H);
    int labelPixels = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (second.pixel(x, y) != slice.pixel(x, y)) ++labelPixels;
    EXPECT_GT(labelPixels, 0);
    // The list of labels below the pictures.
    bool listed = false;
    for (int y = H + 60; y < H + 80 && !listed; ++y)
        for (int x = 20; x < 60; ++x) listed = listed || first.pixel(x, y) != qRgb(0, 0, 0);
    EXPECT_TRUE(listed);

    doc->ActiveView()->UpdateAllViews();
    view->repaint();
    EXPECT_EQ(Grab("region_value_slice_repainted"), first);
    EXPECT_EQ(Grab("region_value_slice_repainted_twice"), first);
    for (int r = 0; r <= 116; ++r) {
        EXPECT_EQ(regionLabels[r].x, labelsBefore[r].x) << r;
        EXPECT_EQ(regionLabels[r].y, labelsBefore[r].y) << r;
    }
}

TEST_F(RenderingViews, ShortestPathViewShowsThePictureTwiceWithThePathAsText) {
    view->resize(1300, 800);
    view->ShowSeedRayCasting3D("3, 17", 86, kOpacityFile, templ.get(), labels.get());
    const QImage bitmap = StoredBitmap();
    std::vector<BACOORdPAR> coords(84);
    coords[2] = {100, 200, 0};
    coords[5] = {150, 100, 0};
    const std::vector<int> nodes = {2, 5};
    view->SetShortestPathInfo(coords.data(), 84, nodes.data(), 2, 617, 317, 3.5f);
    coords[2] = {0, 0, 0};  // the view keeps its own copy
    doc->m_nDisplayMode = kDisplayShortestPath;
    view->DrawShortestPathView();
    const QImage grab = Grab("shortest_path_view");
    EXPECT_EQ(grab.copy(0, 0, 617, 317), bitmap);
    // The second copy differs from the picture only in the node labels' boxes, which end at the
    // nodes' positions (right-aligned, 6 pixels a character).
    const QRect label1(617 + 100 - 30, 317 - 1 - 200, 40, 18), label2(617 + 150 - 30, 317 - 1 - 100, 40, 18);
    bool label1Written = false, label2Written = false;
    for (int y = 0; y < 317; ++y)
        for (int x = 0; x < 617 && 617 + x < grab.width(); ++x) {
            if (grab.pixel(617 + x, y) == bitmap.pixel(x, y)) continue;
            const QPoint at(617 + x, y);
            ASSERT_TRUE(label1.contains(at) || label2.contains(at)) << at.x() << "," << at.y();
            (label1.contains(at) ? label1Written : label2Written) = true;
        }
    EXPECT_TRUE(label1Written);
    EXPECT_TRUE(label2Written);
    // The length line and the path line below the pictures.
    auto written = [&](int top) {
        for (int y = top; y < top + 18; ++y)
            for (int x = 20; x < 200; ++x)
                if (grab.pixel(x, y) != qRgb(0, 0, 0)) return true;
        return false;
    };
    EXPECT_TRUE(written(317 + 20));
    EXPECT_TRUE(written(317 + 60));
}

TEST_F(RenderingViews, MissingOpenGLContextReachesThePersonAsTheLibrarysMessage) {
    QtDeviceContext noOpenGL(nullptr, nullptr);
    EXPECT_EQ(doc->m_p3DReconstruct->BARayCasting3D(&noOpenGL, 1), 0);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0], QStringLiteral("GLWindow: Can't Create A GL Rendering Context."));
}

TEST_F(RenderingViews, MatrixPictureStandsCentredUntilTheViewDrawsSomethingElse) {
    std::vector<float> links(84 * 84, 10000.0f);  // no connection: black
    for (int i = 0; i < 84; ++i) links[static_cast<size_t>(i) * 84 + i] = 1.0f;  // the diagonal: white
    doc->m_SliceBitmaps.SetLinkMatrixBitmap(links.data(), 84, 84);
    view->DrawMatrixImage();
    const QImage grab = Grab("matrix_image");
    const int left = 1000 / 2 - 42, top = 700 / 2 - 42;
    int white = 0;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x) {
            if (grab.pixel(x, y) != qRgb(255, 255, 255)) continue;
            ++white;
            EXPECT_EQ(x - left, y - top) << x << "," << y;  // only on the picture's diagonal
        }
    EXPECT_EQ(white, 84);
    // A command that repaints the views (display mode 0 without an image) leaves the view black.
    doc->ActiveView()->UpdateAllViews();
    const QImage replaced = Grab("matrix_image_replaced");
    QImage black(replaced.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(replaced, black);
}

TEST_F(RenderingViews, WholeBrainViewModesChooseTheDisplayAndRefusedModesKeepIt) {
    // Modes 1-4 and 20 are region renderings, 5-10 colour-bar renderings, others keep the display
    // mode. A mode without a renderer (15 and 20) presents the last picture again and switches as
    // its number says.
    for (const int mode : {1, 7, 15, 20}) {
        doc->m_nDisplayMode = kDisplayShortestPath;
        THREEDPAR par;
        par.n = 84, par.mode = mode;
        BitmapCopy probe;
        COLORBARPAR* bar = nullptr;
        const int rendered =
            doc->m_p3DReconstruct->BRECRayCasting3D(&par, kOpacityFile, templ.get(), labels.get(), matrix, &probe, &bar);
        view->ShowBRECRayCasting3D(0, 84, kOpacityFile, templ.get(), labels.get(), matrix, mode);
        int expected = kDisplayShortestPath;
        if (rendered == 1 && (mode <= 4 || mode == 20)) expected = kDisplayRegionRender;
        if (rendered == 1 && mode >= 5 && mode <= 10) expected = kDisplayColorBarRender;
        EXPECT_EQ(doc->m_nDisplayMode, expected) << "mode " << mode << " rendered " << rendered;
        if (expected == kDisplayColorBarRender) {
            EXPECT_EQ(view->m_pColorBar, bar);
        }
        if (expected == kDisplayRegionRender) {
            EXPECT_EQ(view->m_nRenderRegions, 84);
        }
    }
    EXPECT_EQ(doc->m_nDisplayMode, kDisplayRegionRender);  // mode 20: the last picture as a region rendering
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u'|').toStdString();
}

TEST_F(RenderingViews, WholeBrainNetworkViewsOfTheAALAtlasShowTwelveNumberRows) {
    // The model dialog's activation display hands the view an effective-connectivity table of the
    // 116 AAL regions (118 square: node values in column 116, region numbers in 117) with the AAL
    // label image; flag 0 draws the synchronous (positive) links, flag 1 the asynchronous
    // (negative) ones.
    ImagePtr aal = ReadDataRootImage("D:\\ZQV\\RenderTemplate\\AALMNI2multi181217181Mask.nii");
    ASSERT_TRUE(aal);
    const int n = 118;
    std::vector<float> table(static_cast<size_t>(n) * n, 0.0f);
    auto at = [&](int region, int column) -> float& { return table[static_cast<size_t>(region - 1) * n + column]; };
    for (int k = 1; k <= 116; ++k) at(k, n - 1) = static_cast<float>(k);
    const int active[] = {1, 20, 35, 60, 81, 116};
    for (int i = 0; i < 6; ++i) at(active[i], n - 2) = static_cast<float>(i + 2);
    at(1, 19) = 1.5f, at(20, 34) = 0.8f, at(35, 59) = 2.2f, at(60, 80) = 0.5f, at(81, 115) = 1.1f;
    at(116, 0) = -2.0f;
    view->resize(1100, 700);
    for (int mode = 1; mode <= 4; ++mode)
        for (unsigned char flag = 0; flag <= 1; ++flag) {
            const std::string name = "BRECRayCasting3D_AAL_mode" + std::to_string(mode) + "_flag" + std::to_string(flag);
            SCOPED_TRACE(name);
            view->ShowBRECRayCasting3D(flag, n, kOpacityFile, templ.get(), aal.get(), table, mode);
            EXPECT_EQ(doc->m_nDisplayMode, kDisplayRegionRender);
            EXPECT_EQ(view->m_nRenderRegions, n);
            int viewSize = 0, height = 0;
            doc->m_p3DReconstruct->GetImageInfo(viewSize, height);
            EXPECT_EQ(viewSize, 217);
            EXPECT_EQ(height, 500);
            const QImage bitmap = StoredBitmap();
            ASSERT_EQ(bitmap.size(), QSize(617, 500));
            const QImage with = Grab(name.c_str());
            // The picture stands at the top left; the twelve rows of region numbers over its legend
            // strip are all on screen.
            view->SetRenderImageInfo(100, viewSize, height);
            const QImage without = Grab((name + "_no_rows").c_str());
            EXPECT_EQ(without.copy(0, 0, 617, 500), bitmap);
            const std::vector<int> twelve = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
            EXPECT_EQ(BandsWithText(with, without, viewSize, height), twelve);
        }
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(RenderingViews, RegionConnectionViewsShowNineNumberRowsBesideTheirLegend) {
    // The model dialog's nodal-degree display hands the view an 84 x 84 table whose row 16 holds
    // seed 17's significant connections: 3 and 5 to regions 4 and 9, -4 to region 64. Flag 0 draws
    // the positive ones, flag 1 the negative one; the output views point the arrows away from the
    // seed, the input views at it.
    float* row = matrix.data() + 16 * 84;
    row[3] = 3.0f, row[8] = 5.0f, row[63] = -4.0f;
    for (int input = 0; input <= 1; ++input)
        for (int mode = 1; mode <= 4; ++mode)
            for (unsigned char flag = 0; flag <= 1; ++flag) {
                const std::string name = std::string(input ? "InputBAEConRCasting3D" : "BAEConnRayCasting3D") +
                                         "_mode" + std::to_string(mode) + "_flag" + std::to_string(flag);
                SCOPED_TRACE(name);
                if (input)
                    view->ShowInputBAEConRCasting3D(17, flag, 84, kOpacityFile, templ.get(), labels.get(), matrix,
                                                    mode);
                else
                    view->ShowBAEConnRayCasting3D(17, flag, 84, kOpacityFile, templ.get(), labels.get(), matrix, mode);
                EXPECT_EQ(doc->m_nDisplayMode, kDisplayRegionRender);
                EXPECT_EQ(view->m_nRenderRegions, 84);
                int viewSize = 0, height = 0;
                doc->m_p3DReconstruct->GetImageInfo(viewSize, height);
                EXPECT_EQ(viewSize, 217);
                EXPECT_EQ(height, 380);
                const QImage bitmap = StoredBitmap();
                ASSERT_EQ(bitmap.size(), QSize(617, 380));
                const QImage with = Grab(name.c_str());
                // The picture at the top left; all nine rows of region numbers over its legend strip.
                view->SetRenderImageInfo(100, viewSize, height);
                const QImage without = Grab((name + "_no_rows").c_str());
                EXPECT_EQ(without.copy(0, 0, 617, 380), bitmap);
                EXPECT_EQ(BandsWithText(with, without, viewSize, height), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
            }
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(RenderingViews, ActivationColourViewsOfTheAALAtlasWriteTheBarsValuesInWhite) {
    // The model dialog's activation display hands the view an activation table of the 116 AAL
    // regions (118 square: values in column 116, region numbers in 117) with the AAL label image.
    ImagePtr aal = ReadDataRootImage("D:\\ZQV\\RenderTemplate\\AALMNI2multi181217181Mask.nii");
    ASSERT_TRUE(aal);
    const int n = 118;
    std::vector<float> table(static_cast<size_t>(n) * n, 0.0f);
    auto at = [&](int region, int column) -> float& { return table[static_cast<size_t>(region - 1) * n + column]; };
    for (int k = 1; k <= 116; ++k) at(k, n - 1) = static_cast<float>(k);
    at(1, n - 2) = -2.0f, at(20, n - 2) = 1.5f, at(35, n - 2) = 3.0f, at(60, n - 2) = -0.5f, at(91, n - 2) = 2.0f;
    view->resize(1100, 700);
    // Modes 5 (from above) and 9 (cut at the origin, seen toward lower x): the bar's values, "%f",
    // white, each text's top-left corner at its record point.
    for (const int mode : {5, 9}) {
        const std::string name = "ColourView_AAL_mode" + std::to_string(mode);
        SCOPED_TRACE(name);
        doc->m_nDisplayMode = kDisplayShortestPath;
        view->ShowBRECRayCasting3D(0, n, kOpacityFile, templ.get(), aal.get(), table, mode);
        EXPECT_EQ(doc->m_nDisplayMode, kDisplayColorBarRender);
        ASSERT_NE(view->m_pColorBar, nullptr);
        const COLORBARPAR bar = *view->m_pColorBar;
        EXPECT_EQ(bar.maxValue, 3.0f);
        EXPECT_EQ(bar.minValue, -2.0f);
        EXPECT_EQ(bar.maxLabelX, mode == 5 ? 221 : 257);
        EXPECT_EQ(bar.maxLabelY, 2);
        EXPECT_EQ(bar.minLabelY, 302);
        const QImage bitmap = StoredBitmap();
        ASSERT_EQ(bitmap.size(), QSize(317, 317));
        const QImage grab = Grab(name.c_str());
        const QRect maxBox(bar.maxLabelX, bar.maxLabelY, 90, 18), minBox(bar.minLabelX, bar.minLabelY, 90, 18);
        bool maxWhite = false, minWhite = false;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x) {
                if (grab.pixel(x, y) == bitmap.pixel(x, y)) continue;
                ASSERT_TRUE(maxBox.contains(x, y) || minBox.contains(x, y)) << x << "," << y;
                if (grab.pixel(x, y) == qRgb(255, 255, 255)) (maxBox.contains(x, y) ? maxWhite : minWhite) = true;
            }
        EXPECT_TRUE(maxWhite);
        EXPECT_TRUE(minWhite);
    }
    // Mode 16 renders the same view from above and keeps the display mode.
    doc->m_nDisplayMode = kDisplayShortestPath;
    view->ShowBRECRayCasting3D(0, n, kOpacityFile, templ.get(), aal.get(), table, 16);
    EXPECT_EQ(doc->m_nDisplayMode, kDisplayShortestPath);
    EXPECT_EQ(StoredBitmap().size(), QSize(317, 317));
    Grab("ColourView_AAL_mode16");
    // The region connection views' modes 16-18 are the same colour views: a colour bar, no number
    // rows beside the picture.
    view->ShowBAEConnRayCasting3D(1, 0, n, kOpacityFile, templ.get(), aal.get(), table, 17);
    EXPECT_EQ(doc->m_nDisplayMode, kDisplayRegionRender);
    EXPECT_EQ(view->m_nRenderRegions, 0);
    const QImage colourBitmap = StoredBitmap();
    ASSERT_EQ(colourBitmap.size(), QSize(317, 317));
    const QImage colourGrab = Grab("ColourView_AAL_BAEConn_mode17");
    for (int y = 0; y < colourGrab.height(); ++y)
        for (int x = colourBitmap.width(); x < colourGrab.width(); ++x)
            ASSERT_EQ(colourGrab.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(RenderingViews, ActivationNetworkOfTheAALAtlasFromAboveKeepsTheDisplayMode) {
    // The activation display's "3D views" 11 hands the view the activation table of the 116 AAL
    // regions (118 square: signed weights, asynchronous ones negative, activations in column 116,
    // region numbers in 117); flag 0 draws the synchronous links, flag 1 the asynchronous ones.
    ImagePtr aal = ReadDataRootImage("D:\\ZQV\\RenderTemplate\\AALMNI2multi181217181Mask.nii");
    ASSERT_TRUE(aal);
    const int n = 118;
    std::vector<float> table(static_cast<size_t>(n) * n, 0.0f);
    auto at = [&](int region, int column) -> float& { return table[static_cast<size_t>(region - 1) * n + column]; };
    for (int k = 1; k <= 116; ++k) at(k, n - 1) = static_cast<float>(k);
    at(5, n - 2) = 1.5f, at(60, n - 2) = 2.0f, at(91, n - 2) = 1.0f, at(30, n - 2) = -2.0f;
    at(5, 59) = 1.2f, at(60, 90) = 2.0f, at(91, 4) = -1.4f, at(30, 59) = -2.2f;
    view->resize(1100, 800);
    QImage pictures[2];
    for (unsigned char flag = 0; flag <= 1; ++flag) {
        const std::string name = "BRECRayCasting3D_AAL_mode11_flag" + std::to_string(flag);
        SCOPED_TRACE(name);
        doc->m_nDisplayMode = kDisplayShortestPath;
        view->ShowBRECRayCasting3D(flag, n, kOpacityFile, templ.get(), aal.get(), table, 11);
        EXPECT_EQ(doc->m_nDisplayMode, kDisplayShortestPath);  // the picture is shown, the mode kept
        pictures[flag] = StoredBitmap();
        ASSERT_EQ(pictures[flag].size(), QSize(765, 765));
        const QImage grab = Grab(name.c_str());
        // The picture stands at the top left with nothing written over it.
        EXPECT_EQ(grab.copy(0, 0, 765, 765), pictures[flag]);
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(RenderingViews, WholeNetworkViewsThroughTheRegionWrappersWriteNoNumberRows) {
    // The nodal degree reaches the whole-network views through the region views' wrappers: display
    // mode 3, the picture alone (its legend panel is eight to a row; the ten-a-row numbers would
    // stand beside no ball).
    std::vector<float> stack(static_cast<size_t>(84) * 84, 0.0f);
    auto at = [&](int region, int column) -> float& { return stack[static_cast<size_t>(region - 1) * 84 + column]; };
    at(3, 0) = 2.0f, at(40, 0) = 1.5f, at(70, 0) = 3.0f;
    at(3, 39) = 1.0f, at(40, 69) = 2.0f, at(70, 2) = 0.6f;
    view->resize(1000, 800);
    for (const int mode : {9, 11, -9}) {
        const std::string name = "WholeNetwork_BA_" + std::string(mode < 0 ? "input_mode9" : "mode" + std::to_string(mode));
        SCOPED_TRACE(name);
        doc->m_nDisplayMode = kDisplayShortestPath;
        if (mode < 0)
            view->ShowInputBAEConRCasting3D(1, 0, 84, kOpacityFile, templ.get(), labels.get(), stack, -mode);
        else
            view->ShowBAEConnRayCasting3D(1, 0, 84, kOpacityFile, templ.get(), labels.get(), stack, mode);
        EXPECT_EQ(doc->m_nDisplayMode, kDisplayRegionRender);
        EXPECT_EQ(view->m_nRenderRegions, 0);
        const QImage bitmap = StoredBitmap();
        ASSERT_EQ(bitmap.size(), QSize(765, 765));
        const QImage grab = Grab(name.c_str());
        EXPECT_EQ(grab.copy(0, 0, 765, 765), bitmap);
    }
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(RenderingViews, ZoomedNetworkOfTwentyActiveRegionsFromTheActivationDisplayKeepsTheDisplayMode) {
    // The activation display's "3D views" 12 and 13 hand the view the Brodmann activation table
    // (86 square: signed weights, activations in column 84, region numbers in 85) with twenty
    // positive activations; the picture is the zoomed layout of those twenty, 1:1 at the top left.
    const int n = 86;
    std::vector<float> table(static_cast<size_t>(n) * n, 0.0f);
    auto at = [&](int region, int column) -> float& { return table[static_cast<size_t>(region - 1) * n + column]; };
    for (int k = 1; k <= 84; ++k) at(k, n - 1) = static_cast<float>(k);
    for (int i = 0; i < 20; ++i) at(2 + 4 * i, n - 2) = 1.4f + 0.2f * static_cast<float>(i % 7);  // radii 4 to 7
    at(31, n - 2) = -1.0f;  // not drawn
    for (int i = 0; i + 1 < 20; i += 2) at(2 + 4 * i, 2 + 4 * (i + 1) - 1) = 0.5f + 0.3f * static_cast<float>(i % 4);
    at(6, 9) = -1.5f, at(14, 21) = -0.6f;
    view->resize(1200, 900);
    QImage pictures[2];
    for (const int mode : {12, 13}) {
        const std::string name = "BRECRayCasting3D_BA_mode" + std::to_string(mode);
        SCOPED_TRACE(name);
        doc->m_nDisplayMode = kDisplayShortestPath;
        view->ShowBRECRayCasting3D(0, n, kOpacityFile, templ.get(), labels.get(), table, mode);
        EXPECT_EQ(doc->m_nDisplayMode, kDisplayShortestPath);  // the picture is shown, the mode kept
        QImage& picture = pictures[mode - 12];
        picture = StoredBitmap();
        // Twenty regions: steps of 30 and 80 from 20 on, so the picture is at least 20 + 19 x 30 + 30.
        EXPECT_GE(picture.width(), 620);
        EXPECT_GE(picture.height(), 610);
        int viewSize = 0, height = 0;
        doc->m_p3DReconstruct->GetImageInfo(viewSize, height);
        EXPECT_EQ(viewSize, picture.width());
        EXPECT_EQ(height, picture.height());
        const QImage grab = Grab(name.c_str());
        EXPECT_EQ(grab.copy(0, 0, picture.width(), picture.height()), picture);
        // Twenty balls: lit pixels in the picture, black beside it.
        int lit = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) lit += picture.pixel(x, y) != qRgb(0, 0, 0) ? 1 : 0;
        EXPECT_GT(lit, 20 * 20);
    }
    EXPECT_EQ(pictures[0].size(), pictures[1].size());
    EXPECT_NE(pictures[0], pictures[1]);  // warm and cool tubes
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(RenderingViews, SixAreaAndZoomedViewsThroughTheRegionWrappersWriteNoNumberRows) {
    // The nodal degree reaches modes 10, 12 and 13 through the region views' wrappers: display mode
    // 3, the picture alone.
    std::vector<float> stack(static_cast<size_t>(84) * 84, 0.0f);
    auto at = [&](int region, int column) -> float& { return stack[static_cast<size_t>(region - 1) * 84 + column]; };
    at(3, 0) = 2.0f, at(40, 0) = 1.5f, at(70, 0) = 3.0f;
    at(3, 39) = 1.0f, at(40, 69) = 2.0f, at(70, 2) = 0.6f;
    view->resize(1000, 800);
    for (const int mode : {10, 12, 13}) {
        const std::string name = "BAEConnRayCasting3D_BA_mode" + std::to_string(mode);
        SCOPED_TRACE(name);
        doc->m_nDisplayMode = kDisplayShortestPath;
        view->ShowBAEConnRayCasting3D(3, 0, 84, kOpacityFile, templ.get(), labels.get(), stack, mode);
        EXPECT_EQ(doc->m_nDisplayMode, kDisplayRegionRender);
        EXPECT_EQ(view->m_nRenderRegions, 0);
        const QImage bitmap = StoredBitmap();
        ASSERT_FALSE(bitmap.isNull());
        if (mode == 10) { EXPECT_EQ(bitmap.size(), QSize(765, 765)); }
        const QImage grab = Grab(name.c_str());
        EXPECT_EQ(grab.copy(0, 0, bitmap.width(), bitmap.height()), bitmap);
        for (int y = 0; y < grab.height(); ++y)
            for (int x = bitmap.width(); x < grab.width(); ++x)
                ASSERT_EQ(grab.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
    }
    EXPECT_TRUE(prompts.messages.isEmpty());
}

namespace {

// The Brodmann activation table the activation display hands the view (86 square: signed weights,
// activations in column 84, region numbers in 85) with twelve active regions.
std::vector<float> ActivationTable() {
    const int n = 86;
    std::vector<float> table(static_cast<size_t>(n) * n, 0.0f);
    auto at = [&](int region, int column) -> float& { return table[static_cast<size_t>(region - 1) * n + column]; };
    for (int k = 1; k <= 84; ++k) at(k, n - 1) = static_cast<float>(k);
    for (int i = 0; i < 12; ++i) at(3 + 6 * i, n - 2) = 1.2f + 0.3f * static_cast<float>(i % 5);
    at(3, 9) = 0.8f, at(9, 21) = -0.6f, at(21, 45) = 1.1f;
    return table;
}

}  // namespace

class RenderingJobs : public RenderingViews {
protected:
    void SetUp() override {
        RenderingViews::SetUp();
        if (IsSkipped()) return;
        launcher = std::make_unique<JobLauncher>(
            JobWindow{prompts, doc->Jobs(), doc->m_pProgressWin.get(), [this] { view->ShowProgressWin(); }});
    }
    void TearDown() override {
        if (launcher) launcher->Wait();
    }
    RenderingRun AsJob() {
        RenderingRun run;
        run.launcher = launcher.get();
        run.options.what = QStringLiteral("draw the 3D view");
        run.options.remainLine = QStringLiteral("3D visualization is running");
        run.done = [this](bool accepted) { doneCalls.push_back(accepted); };
        return run;
    }
    bool WaitForTheJob() {
        ProcessEventsUntil([this] { return doc->Jobs().IsIdle(); }, std::chrono::minutes(10));
        return doc->Jobs().IsIdle() && !view->RenderingJobRuns();
    }
    std::unique_ptr<JobLauncher> launcher;
    std::vector<bool> doneCalls;
};

TEST_F(RenderingJobs, APictureDrawnAsAJobIsPresentedAsTheSameCallDrawsItDirectly) {
    const std::vector<float> table = ActivationTable();
    view->resize(1200, 900);
    // Region rows, a colour bar, the whole-network and zoomed pictures, and the seed view.
    const struct {
        const char* name;
        int mode;  // of the activation views; 0: the seed view
    } cases[] = {{"rows", 3}, {"colour_bar", 7}, {"whole_network", 11}, {"zoomed", 12}, {"seeds", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto render = [&](const RenderingRun& run) {
            doc->m_nDisplayMode = kDisplayShortestPath;
            if (c.mode == 0)
                view->ShowSeedRayCasting3D("3, 17, 40", 86, kOpacityFile, templ.get(), labels.get(), run);
            else
                view->ShowBRECRayCasting3D(0, 86, kOpacityFile, templ.get(), labels.get(), table, c.mode, run);
        };
        render(RenderingRun{});
        const QImage direct = Grab((std::string("direct_") + c.name).c_str());
        const int directMode = doc->m_nDisplayMode;
        // Something else in between, so the job's presentation has to put it all back.
        view->ShowSeedRayCasting3D("60", 84, kOpacityFile, templ.get(), labels.get());
        doneCalls.clear();
        render(AsJob());
        ASSERT_TRUE(WaitForTheJob());
        EXPECT_EQ(Grab((std::string("as_job_") + c.name).c_str()), direct);
        EXPECT_EQ(doc->m_nDisplayMode, directMode);
        EXPECT_EQ(doneCalls, std::vector<bool>{true});
    }
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u'|').toStdString();
}

TEST_F(RenderingJobs, TheWindowThreadPaintsTheLastPictureWhileTheJobHoldsTheLibrary) {
    const std::vector<float> table = ActivationTable();
    view->resize(1200, 900);
    view->ShowSeedRayCasting3D("3, 17", 86, kOpacityFile, templ.get(), labels.get());
    const QImage before = Grab("before_the_job");
    const QImage held = StoredBitmap();

    view->ShowBRECRayCasting3D(0, 86, kOpacityFile, templ.get(), labels.get(), table, 11, AsJob());
    // The call came back to the window thread with the job still counted: a paint is served from
    // the picture held when the job started.
    EXPECT_TRUE(view->RenderingJobRuns());
    EXPECT_FALSE(doc->Jobs().IsIdle());
    EXPECT_TRUE(doc->m_pProgressWin->isVisible());
    EXPECT_EQ(doc->m_pProgressWin->RemainTimeText(), QStringLiteral("3D visualization is running"));
    EXPECT_EQ(Grab("during_the_job"), before);
    // A second rendering meanwhile, as a job or on the window thread, is refused and draws nothing.
    view->ShowSeedRayCasting3D("40", 84, kOpacityFile, templ.get(), labels.get(), AsJob());
    view->ShowBARayCasting3D(1);
    EXPECT_EQ(prompts.messages, (QStringList{kAnotherJobIsRunning, kAnotherJobIsRunning}));
    prompts.messages.clear();
    // The job's thread has ended and the library holds the new picture, but until the window thread
    // has presented it, repaints still draw the held one rather than reading the library object.
    launcher->Wait();
    EXPECT_EQ(Grab("after_the_thread"), before);
    EXPECT_NE(StoredBitmap(), held);

    ASSERT_TRUE(WaitForTheJob());
    const QImage presented = StoredBitmap();
    EXPECT_EQ(Grab("presented").copy(0, 0, presented.width(), presented.height()), presented);
    EXPECT_EQ(doneCalls, std::vector<bool>{true});
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u'|').toStdString();
}

TEST_F(RenderingJobs, ARenderingTheLibraryRefusesClosesTheProgressWindowWithItsMessage) {
    view->ShowSeedRayCasting3D("3, 17", 86, kOpacityFile, templ.get(), labels.get());
    const QImage before = Grab("before_refusal_job");
    const int mode = doc->m_nDisplayMode;
    const std::string missing = (QDir::temp().filePath(QStringLiteral("no_such_opacity_volume.dat"))).toStdString();

    view->ShowBRECRayCasting3D(0, 86, missing, templ.get(), labels.get(), ActivationTable(), 3, AsJob());
    EXPECT_TRUE(doc->m_pProgressWin->isVisible());
    ASSERT_TRUE(WaitForTheJob());
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Opening file failed")});
    EXPECT_FALSE(doc->m_pProgressWin->isVisible());
    EXPECT_EQ(doc->Jobs().UnsuccessfulJobs(), 1);
    EXPECT_EQ(doneCalls, std::vector<bool>{false});
    EXPECT_EQ(doc->m_nDisplayMode, mode);
    EXPECT_EQ(Grab("after_refusal_job"), before);
    // The library's messages are the document's again once the job has ended.
    prompts.messages.clear();
    view->ShowBRECRayCasting3D(0, 86, missing, templ.get(), labels.get(), ActivationTable(), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Opening file failed")});
}
