// The view's presentation of the rendering library's pictures: the wrappers that render through the
// view's drawing surface and the display modes they leave (3 region rendering with number rows, 4
// colour-bar rendering, 5 region-value slice, 6 shortest path).
#include "viewer/VelmoranView.h"

#include "document/VelmoranDoc.h"
#include "platform/QtDeviceContext.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "platform/Dib.h"
#include "viewer/RenderingTexts.h"

#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace {

const QColor kLabelWhite(255, 255, 255);
const QColor kSliceTextColour(236, 254, 234);

// Render modes of the region connection views whose pictures carry no 10-a-row region legend (the
// activation colour views of modes 16-18 carry a colour bar instead).
bool HasNoNumberedLegend(int mode) { return (mode >= 5 && mode <= 13) || (mode >= 16 && mode <= 18); }

}  // namespace

QtDeviceContext CVelmoranView::RenderingContext() {
    // The OpenGL surface is made on the first OpenGL picture: an OpenGL child changes how the whole
    // window is composed, which views that never show one do not need.
    return QtDeviceContext(nullptr, [this] {
        if (m_glSurface == nullptr) {
            m_glSurface = new GLPresentationSurface(this);
            m_glSurface->setGeometry(rect());
        }
        return m_glSurface;
    });
}

void CVelmoranView::Show(Shown shown) {
    m_shown = shown;
    if (shown != Shown::OpenGL && m_glSurface != nullptr) m_glSurface->Withdraw();
    update();
}

void CVelmoranView::ShowRenderingResult(const QtDeviceContext& dc, int result) {
    if (dc.GLPictureShown()) {
        m_shown = Shown::OpenGL;
    } else if (result != 0 && dc.BitmapsDrawn() > 0) {
        m_libraryBitmapAt = dc.LastBitmapAt();
        Show(Shown::LibraryBitmap);
    }
}

void CVelmoranView::ShowRayCasting3D(const std::string& rawFile, const nifti_image* templateImage,
                                     const nifti_image* labels, std::span<const float> values, int mode) {
    QtDeviceContext dc = RenderingContext();
    const int result = m_doc.m_p3DReconstruct->RayCasting3D(rawFile, templateImage, labels, values, &dc, mode);
    ShowRenderingResult(dc, result);
}

void CVelmoranView::ShowBARayCasting3D(int mode) {
    QtDeviceContext dc = RenderingContext();
    const int result = m_doc.m_p3DReconstruct->BARayCasting3D(&dc, mode);
    ShowRenderingResult(dc, result);
    // The legend's two captions, over the picture for as long as it is shown.
    if (dc.GLPictureShown()) {
        m_glSurface->SetOverlay([](QPainter& painter) {
            DrawPlacedTexts(painter,
                            {{460, 520, QStringLiteral("1     2      3      4     5     6     7     8")},
                             {455, 160, QStringLiteral("81   82    83   84")}},
                            kLabelWhite);
        });
    }
}

void CVelmoranView::ShowLocalRayCasting3D(std::span<const float> values, int count, int mode) {
    QtDeviceContext dc = RenderingContext();
    const int result = m_doc.m_p3DReconstruct->LocalRayCasting3D(values, count, &dc, mode);
    ShowRenderingResult(dc, result);
}

void CVelmoranView::ShowDTITrack3D(const std::string& path1, const std::string& path2, const std::string& path3,
                                   int mode) {
    QtDeviceContext dc = RenderingContext();
    const int result = m_doc.m_p3DReconstruct->DTITrack3D(path1, path2, path3, &dc, mode);
    ShowRenderingResult(dc, result);
}

void CVelmoranView::RegionPresentation(int regions) {
    int viewSize = 0, height = 0;
    m_doc.m_p3DReconstruct->GetImageInfo(viewSize, height);
    SetRenderImageInfo(static_cast<int16_t>(regions & 0xFFFF), viewSize, height);
    DrawRegionRender();
}

void CVelmoranView::ShowBAEConnRayCasting3D(int region, unsigned char flag, int regions, const std::string& rawFile,
                                            const nifti_image* templateImage, const nifti_image* labels,
                                            std::span<const float> values, int mode) {
    QtDeviceContext dc = RenderingContext();
    const int result = m_doc.m_p3DReconstruct->BAEConnRayCasting3D(region, flag, regions, rawFile, templateImage,
                                                                   labels, values, &dc, mode);
    if (result == 0) return;
    m_doc.m_nDisplayMode = kDisplayRegionRender;
    RegionPresentation(HasNoNumberedLegend(mode) ? 0 : regions);
}

void CVelmoranView::ShowInputBAEConRCasting3D(int region, unsigned char flag, int regions,
                                              const std::string& rawFile, const nifti_image* templateImage,
                                              const nifti_image* labels, std::span<const float> values, int mode) {
    QtDeviceContext dc = RenderingContext();
    const int result = m_doc.m_p3DReconstruct->InputBAEConRCasting3D(region, flag, regions, rawFile, templateImage,
                                                                     labels, values, &dc, mode);
    if (result == 0) return;
    m_doc.m_nDisplayMode = kDisplayRegionRender;
    RegionPresentation(HasNoNumberedLegend(mode) ? 0 : regions);
}

void CVelmoranView::ShowSeedRayCasting3D(const std::string& seeds, int regions, const std::string& rawFile,
                                         const nifti_image* templateImage, const nifti_image* labels) {
    QtDeviceContext dc = RenderingContext();
    const int result =
        m_doc.m_p3DReconstruct->SeedRayCasting3D(seeds, regions, rawFile, templateImage, labels, &dc);
    if (result == 0) return;
    m_doc.m_nDisplayMode = kDisplayRegionRender;
    RegionPresentation(regions);
}

void CVelmoranView::ShowBRECRayCasting3D(unsigned char flag, int regions, const std::string& rawFile,
                                         const nifti_image* templateImage, const nifti_image* labels,
                                         std::span<const float> values, int mode) {
    THREEDPAR par;
    par.flag = flag;
    par.n = regions;
    par.mode = mode;
    QtDeviceContext dc = RenderingContext();
    COLORBARPAR* bar = m_pColorBar;
    const int result =
        m_doc.m_p3DReconstruct->BRECRayCasting3D(&par, rawFile, templateImage, labels, values, &dc, &bar);
    if (result == 0) return;
    m_pColorBar = bar;
    if (mode <= 4 || mode == 20) {
        m_doc.m_nDisplayMode = kDisplayRegionRender;
        RegionPresentation(regions);
    } else if (mode <= 10) {
        m_doc.m_nDisplayMode = kDisplayColorBarRender;
        DrawColorBarRender(m_pColorBar);
    } else {
        ShowRenderingResult(dc, result);
    }
}

void CVelmoranView::ShowInputBAEConRCst3DTest(int regionA, int regionB, unsigned char flag, int regions,
                                              const std::string& rawFile, const nifti_image* templateImage,
                                              const nifti_image* labels, std::span<const float> valuesA,
                                              std::span<const float> valuesB, int mode) {
    QtDeviceContext dc = RenderingContext();
    const int result = m_doc.m_p3DReconstruct->InputBAEConRCst3DTest(
        regionA, regionB, flag, regions, rawFile, templateImage, labels, valuesA, valuesB, &dc, mode);
    ShowRenderingResult(dc, result);
    // Only mode 1 renders (two seeds from above, an eight-a-row legend 30 pixels apart beside the
    // brain view): the Brodmann numbers go beside that legend.
    if (!dc.GLPictureShown() || mode != 1) return;
    int viewSize = 0, height = 0;
    m_doc.m_p3DReconstruct->GetImageInfo(viewSize, height);
    std::vector<PlacedText> rows;
    for (int row = 0; row * 8 < 84; ++row) {
        QStringList numbers;
        for (int k = row * 8 + 1; k <= std::min(row * 8 + 8, 84); ++k) numbers << QString::number(k);
        rows.push_back({viewSize + 30, height - 30 - 30 * row, numbers.join(QStringLiteral("   "))});
    }
    m_glSurface->SetOverlay([rows](QPainter& painter) { DrawPlacedTexts(painter, rows, kLabelWhite); });
}

int CVelmoranView::SetRenderImageInfo(int16_t regions, int width, int height) {
    m_nRenderRegions = regions;
    m_nRenderWidth = width;
    m_nRenderHeight = height;
    return 1;
}

int CVelmoranView::SetShortestPathInfo(const BACOORdPAR* coords, int n, const int* nodes, int len, int width,
                                       int height, float length) {
    n = coords != nullptr ? std::max(n, 0) : 0;
    len = nodes != nullptr ? std::max(len, 0) : 0;
    m_pPathCoords.assign(coords, coords + n);
    m_pPathNodes.assign(nodes, nodes + len);
    m_nPathNodes = len;
    m_nRenderWidth = width;
    m_nRenderHeight = height;
    m_fPathLength = length;
    m_nRegionCount = n;
    return 1;
}

void CVelmoranView::DrawRegionRender() { Show(Shown::RegionRender); }

void CVelmoranView::DrawColorBarRender(const COLORBARPAR* bar) {
    m_shownColorBar.reset();
    if (bar != nullptr) m_shownColorBar = *bar;
    Show(Shown::ColorBar);
}

void CVelmoranView::DrawZQVSliceView() { Show(Shown::SliceView); }

void CVelmoranView::DrawShortestPathView() { Show(Shown::ShortestPath); }

void CVelmoranView::DrawMatrixImage() { Show(Shown::MatrixImage); }

void CVelmoranView::PaintShown(QPainter& painter) const {
    switch (m_shown) {
    case Shown::ByDisplayMode: PaintView(painter); break;
    case Shown::RegionRender: PaintRegionRender(painter); break;
    case Shown::ColorBar: PaintColorBarRender(painter, m_shownColorBar ? &*m_shownColorBar : nullptr); break;
    case Shown::SliceView: PaintZQVSliceView(painter); break;
    case Shown::ShortestPath: PaintShortestPathView(painter); break;
    case Shown::MatrixImage:
        m_doc.m_SliceBitmaps.DrawMatrixBitmapAt(painter, width() / 2 - 42, height() / 2 - 42);
        break;
    case Shown::LibraryBitmap: PaintLibraryBitmap(painter, m_libraryBitmapAt); break;
    case Shown::OpenGL: break;  // the OpenGL surface covers the view
    }
}

void CVelmoranView::PaintLibraryBitmap(QPainter& painter, QPoint at) const {
    QtDeviceContext dc(&painter, nullptr);  // repaints draw the stored bitmap only
    m_doc.m_p3DReconstruct->DrawDIB(&dc, at.x(), at.y());
}

void CVelmoranView::PaintRegionRender(QPainter& painter) const {
    PaintLibraryBitmap(painter, QPoint(0, 0));
    DrawPlacedTexts(painter, RegionNumberRows(m_nRenderRegions, m_nRenderWidth, m_nRenderHeight), kLabelWhite);
}

void CVelmoranView::PaintColorBarRender(QPainter& painter, const COLORBARPAR* bar) const {
    PaintLibraryBitmap(painter, QPoint(0, 0));
    if (bar != nullptr) DrawPlacedTexts(painter, ColorBarTexts(*bar), kLabelWhite);
}

void CVelmoranView::PaintZQVSliceView(QPainter& painter) const {
    const QRect clip = painter.window();
    painter.fillRect(clip, Qt::black);
    const int W = m_doc.m_nSliceWidth, H = m_doc.m_nSliceHeight;
    if (m_doc.m_pSliceImage == nullptr || W <= 0 || H <= 0) return;
    const QImage slice = DibToImage(m_doc.m_pSliceImage, W, H);
    painter.drawImage(QPoint(20, 20), slice);
    std::vector<PlacedText> texts = {{W + 20, H + 20, QString::asprintf("%f", double(m_doc.m_fMinValue))},
                                     {W + 20, 5, QString::asprintf("%f", double(m_doc.m_fMaxValue))}};
    painter.drawImage(QPoint(W + 20, 20), slice);
    if (m_doc.m_pRegionLabels != nullptr && m_doc.m_nSliceRegionCount > 0) {
        // Spread a copy: the document's labels stay where the slice put them, so every repaint
        // shows the same picture.
        std::vector<REGIONLABELPAR> labels(m_doc.m_pRegionLabels,
                                           m_doc.m_pRegionLabels + m_doc.m_nSliceRegionCount + 1);
        SpreadRegionLabels(labels);
        const std::vector<PlacedText> labelTexts =
            RegionSliceLabelTexts(labels, W, H, clip.width(), FontMeasure(painter));
        texts.insert(texts.end(), labelTexts.begin(), labelTexts.end());
    }
    DrawPlacedTexts(painter, texts, kSliceTextColour);
}

void CVelmoranView::PaintShortestPathView(QPainter& painter) const {
    painter.fillRect(painter.window(), Qt::black);
    PaintLibraryBitmap(painter, QPoint(0, 0));
    PaintLibraryBitmap(painter, QPoint(m_nRenderWidth, 0));
    const ShortestPathTexts texts =
        ShortestPathViewTexts(m_pPathCoords, m_pPathNodes, m_nRenderWidth, m_nRenderHeight, m_fPathLength,
                              FontMeasure(painter));
    DrawPlacedTexts(painter, texts.lines, kLabelWhite);
    DrawPlacedTexts(painter, texts.nodeLabels, kLabelWhite);
}
