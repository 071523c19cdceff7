// The OpenGL pictures in the view, on a real X display (run under xvfb-run with Mesa): each picture
// pixel lands where the library's raster position in its orthographic square, stretched over the
// client area, puts it, at zoom 1; the legend's captions stand over it; a resize draws it again and
// the next bitmap rendering replaces it.
#include "platform/VelmoranApp.h"
#include "document/VelmoranDoc.h"
#include "platform/QtDeviceContext.h"
#include "prepared_data_root.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "test_support.h"
#include "viewer/VelmoranView.h"

#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include "missing_test_data.h"

namespace {

// The OpenGL pictures need the display's platform, not Qt's offscreen one; with a display these
// tests use it.
const bool kUseDisplay = [] {
    if (std::getenv("DISPLAY") == nullptr) return false;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}();

class RecordingGL : public DeviceContext {
public:
    void DrawBitmap(const DibInfoHeader&, const unsigned char*, int, int) override {}
    GLPresentStatus DrawPixelsGL(const GLPixelPresentation& p) override {
        presentation = p;
        pixels.assign(p.pixels, p.pixels + static_cast<size_t>(p.width) * p.height);
        return GLPresentStatus::Drawn;
    }
    GLPixelPresentation presentation;
    std::vector<RGBACOLOR> pixels;
};

int Byte(float c) { return static_cast<int>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); }

class RenderingGL : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kUseDisplay) SKIP_FOR_MISSING_SETUP("no X display (run under xvfb-run)");
        EnsureQtApplication();
        UseTemporaryDataRootAndSettings();
        std::string why;
        if (UsePreparedDataRoot(why).empty()) SKIP_FOR_MISSING_DATA(why);
        app = std::make_unique<CVelmoranApp>();
        doc = std::make_unique<CVelmoranDoc>(*app, prompts);
        view = std::make_unique<CVelmoranView>(*doc);
    }

    void ShowAt(int side) {
        view->resize(side, side);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    QImage Framebuffer(const QString& name) {
        QApplication::processEvents();
        EXPECT_NE(view->GLSurface(), nullptr);
        if (view->GLSurface() == nullptr) return {};
        const QImage image = view->GLSurface()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.save(TestPicturesFolder(QStringLiteral("rendering_gl")) + QLatin1Char('/') + name +
                   QStringLiteral(".png"));
        return image;
    }

    // Compares every picture pixel that falls inside the client area with the framebuffer at the
    // place the raster position puts it; pixels under `texts` are left out. Returns the mismatches.
    static int Mismatches(const RecordingGL& picture, const QImage& framebuffer, const std::vector<QRect>& texts) {
        const GLPixelPresentation& p = picture.presentation;
        const int W = framebuffer.width(), H = framebuffer.height();
        const int originX = p.rasterX * W / p.orthoWidth;   // exact for the sizes used here
        const int originY = p.rasterY * H / p.orthoHeight;  // from the bottom
        int mismatches = 0;
        for (int py = 0; py < p.height; ++py)
            for (int px = 0; px < p.width; ++px) {
                const int x = originX + px, y = H - 1 - (originY + py);
                if (x >= W || y < 0) continue;
                bool underText = false;
                for (const QRect& r : texts) underText = underText || r.contains(x, y);
                if (underText) continue;
                const RGBACOLOR& c = picture.pixels[static_cast<size_t>(py) * p.width + px];
                const QRgb got = framebuffer.pixel(x, y);
                if (std::abs(qRed(got) - Byte(c.r)) > 1 || std::abs(qGreen(got) - Byte(c.g)) > 1 ||
                    std::abs(qBlue(got) - Byte(c.b)) > 1)
                    ++mismatches;
            }
        return mismatches;
    }

    ScriptedPrompts prompts;
    std::unique_ptr<CVelmoranApp> app;
    std::unique_ptr<CVelmoranDoc> doc;
    std::unique_ptr<CVelmoranView> view;
};

}  // namespace

TEST_F(RenderingGL, BrodmannLegendLandsAtItsRasterPositionWithItsCaptions) {
    RecordingGL picture;
    doc->m_p3DReconstruct->BARayCasting3D(&picture, 1);
    ASSERT_EQ(picture.presentation.orthoWidth, 400);
    ASSERT_EQ(picture.presentation.rasterX, 120);
    ASSERT_EQ(picture.presentation.rasterY, 140);

    ShowAt(800);  // raster (120, 140) of the 400-unit square: window (240, 280) from the bottom left
    view->ShowBARayCasting3D(1);
    const int modeBefore = doc->m_nDisplayMode;
    const QImage framebuffer = Framebuffer(QStringLiteral("BARayCasting3D_1"));
    const std::vector<QRect> captions = {QRect(460, 520, 320, 24), QRect(455, 160, 160, 24)};
    EXPECT_EQ(Mismatches(picture, framebuffer, captions), 0);
    // The captions are written over the picture.
    int captionPixels = 0;
    for (const QRect& r : captions)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (framebuffer.pixel(x, y) == qRgb(255, 255, 255)) ++captionPixels;
    EXPECT_GT(captionPixels, 20);
    EXPECT_EQ(doc->m_nDisplayMode, modeBefore);
    EXPECT_TRUE(prompts.messages.isEmpty());

    // A resize draws it again over the new client area: window (180, 210) at 600 x 600.
    view->resize(600, 600);
    QApplication::processEvents();
    EXPECT_EQ(Mismatches(picture, Framebuffer(QStringLiteral("BARayCasting3D_1_resized")),
                         {QRect(460, 520, 320, 24), QRect(455, 160, 160, 24)}),
              0);
}

TEST_F(RenderingGL, LocalViewLandsLikewiseAndTheNextBitmapRenderingReplacesIt) {
    RecordingGL picture;
    doc->m_p3DReconstruct->LocalRayCasting3D({}, 0, &picture, 7);
    ASSERT_EQ(picture.presentation.orthoWidth, 216);
    ShowAt(864);  // raster (120, 140) of the 216-unit square: window (480, 560)
    view->ShowLocalRayCasting3D({}, 0, 7);
    EXPECT_EQ(Mismatches(picture, Framebuffer(QStringLiteral("LocalRayCasting3D_7")), {}), 0);
    ASSERT_TRUE(view->GLSurface()->isVisible());

    ImagePtr templ = ReadDataRootImage(kRenderTemplate);
    ImagePtr labels = ReadDataRootImage(kBrodmannLabels);
    view->ShowSeedRayCasting3D("3", 84, kOpacityFile, templ.get(), labels.get());
    EXPECT_FALSE(view->GLSurface()->isVisible());
    EXPECT_EQ(doc->m_nDisplayMode, kDisplayRegionRender);
}

TEST_F(RenderingGL, APictureSmallerThanItsRasterPositionIsStillDrawn) {
    // The track picture of a 2 mm grid: a square of side 168 placed at (200, 140) of a 168-unit
    // square lies outside it; it is drawn from the square's corner instead of not at all.
    constexpr int kSide = 168;
    std::vector<RGBACOLOR> red(static_cast<size_t>(kSide) * kSide, RGBACOLOR{1.0f, 0.0f, 0.0f, 1.0f});
    QWidget window;
    window.resize(kSide * 4, kSide * 4);
    auto* surface = new GLPresentationSurface(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(surface->Present(GLPixelPresentation{red.data(), kSide, kSide, kSide, kSide, 200, 140, 1}),
              GLPresentStatus::Drawn);
    QApplication::processEvents();
    const QImage framebuffer = surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
    framebuffer.save(TestPicturesFolder(QStringLiteral("rendering_gl")) + QStringLiteral("/small_track_picture.png"));
    ASSERT_FALSE(framebuffer.isNull());
    // x starts at the square's left edge; y keeps its place, 140 of 168 units = window row 560 from
    // the bottom, so the picture's lower 112 rows fill the top of the window at zoom 1.
    const int H = framebuffer.height();
    const int firstRowFromBottom = 140 * H / kSide;
    EXPECT_EQ(framebuffer.pixel(0, H - 1 - firstRowFromBottom), qRgb(255, 0, 0));
    EXPECT_EQ(framebuffer.pixel(kSide - 1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(framebuffer.pixel(kSide + 2, 0), qRgb(0, 0, 0));
    EXPECT_EQ(framebuffer.pixel(0, H - firstRowFromBottom), qRgb(0, 0, 0));
}
