// The view's presentation of the rendering library's pictures: the wrappers that render through the
// view's drawing surface and the display modes they leave (3 region rendering with number rows, 4
// colour-bar rendering, 5 region-value slice, 6 shortest path). A rendering whose caller gives it a
// launcher is drawn on the job's thread onto a recording surface and replayed here when it ends.
#include "viewer/VelmoranView.h"

#include "document/VelmoranDoc.h"
#include "platform/QtDeviceContext.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "platform/CommandTable.h"
#include "platform/Dib.h"
#include "platform/UserPrompts.h"
#include "velmoran_common/nifti_image.h"
#include "viewer/RenderingTexts.h"

#include <QPainter>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

namespace {

const QColor kLabelWhite(255, 255, 255);
const QColor kSliceTextColour(236, 254, 234);

// Render modes of the region connection views whose pictures carry no 10-a-row region legend (the
// activation colour views of modes 16-18 carry a colour bar instead).
bool HasNoNumberedLegend(int mode) { return (mode >= 5 && mode <= 13) || (mode >= 16 && mode <= 18); }

// The images and table a rendering reads. A rendering job reads copies of them: the caller may
// replace its images (the next run refreshes them) while the job still draws.
class RenderingInputs {
public:
    RenderingInputs(const nifti_image* templateImage, const nifti_image* labels, std::span<const float> values,
                    bool copied)
        : m_template(templateImage), m_labels(labels), m_values(values) {
        if (!copied) return;
        m_ownedValues.assign(values.begin(), values.end());
        m_values = m_ownedValues;
        m_template = Copy(templateImage, m_ownedTemplate);
        m_labels = Copy(labels, m_ownedLabels);
    }
    ~RenderingInputs() {
        FreeNiftiImage(m_ownedTemplate);
        FreeNiftiImage(m_ownedLabels);
    }
    RenderingInputs(const RenderingInputs&) = delete;
    RenderingInputs& operator=(const RenderingInputs&) = delete;

    const nifti_image* Template() const { return m_template; }
    const nifti_image* Labels() const { return m_labels; }
    std::span<const float> Values() const { return m_values; }

private:
    static const nifti_image* Copy(const nifti_image* image, nifti_image*& owned) {
        if (image == nullptr) return nullptr;
        if (FullCopyInto(owned, image) == nullptr) throw std::bad_alloc();
        return owned;
    }

    const nifti_image* m_template;
    const nifti_image* m_labels;
    std::span<const float> m_values;
    nifti_image* m_ownedTemplate = nullptr;
    nifti_image* m_ownedLabels = nullptr;
    std::vector<float> m_ownedValues;
};

// Gives the library object its document sink back however the job's call ends.
struct LibrarySinkRestore {
    KVQ_3DReconstruct& library;
    MessageSink* sink;
    ~LibrarySinkRestore() { library.SetMessageSink(sink); }
};

// Counts the messages a rendering job's library sends on their way to the job's own seam: a
// rendering with no picture and a message was refused.
class CountedMessages : public MessageSink {
public:
    explicit CountedMessages(MessageSink& to) : m_to(to) {}
    void ShowMessage(const std::string& text, const std::string& caption, MessageSeverity severity) override {
        ++m_count;
        m_to.ShowMessage(text, caption, severity);
    }
    int Count() const { return m_count.load(); }

private:
    MessageSink& m_to;
    std::atomic<int> m_count{0};
};

}  // namespace

QtDeviceContext CVelmoranView::RenderingContext() {
    // The OpenGL surface is made on the first OpenGL picture: its OpenGL context is needed only by
    // views that show one.
    return QtDeviceContext(nullptr, [this] {
        if (m_glSurface == nullptr) {
            m_glSurface = new GLPresentationSurface(this);
            m_glSurface->setGeometry(rect());
        }
        return m_glSurface;
    });
}

void CVelmoranView::Render(const RenderingRun& run, RenderingCall call, RenderingPresentation present) {
    // One rendering at a time holds the library object.
    if (m_renderingJobRuns) {
        m_doc.Prompts().ShowMessage(kAnotherJobIsRunning);
        return;
    }
    if (run.launcher != nullptr) {
        RenderAsJob(run, std::move(call), std::move(present));
        return;
    }
    QtDeviceContext dc = RenderingContext();
    const int result = call(*m_doc.m_p3DReconstruct, dc);
    present(dc, result);
    if (run.done) run.done(result != 0);
}

void CVelmoranView::RenderAsJob(const RenderingRun& run, RenderingCall call, RenderingPresentation present) {
    // The job draws on a recording surface; its OpenGL answer is the one the view's surface would
    // give, asked here on the window thread.
    if (!m_glStatus) m_glStatus = GLPresentationSurface::ProbeContext();
    const auto recording = std::make_shared<RecordingDeviceContext>(*m_glStatus);
    const auto result = std::make_shared<int>(0);
    const auto messages = std::make_shared<std::atomic<int>>(0);
    KVQ_3DReconstruct* library = m_doc.m_p3DReconstruct.get();
    MessageSink* documentSink = &m_doc.LibraryMessages();

    JobOptions options = run.options;
    const QPointer<CVelmoranView> view(this);
    options.finish = [view, recording, result, messages, present = std::move(present),
                      done = run.done](bool succeeded) {
        if (view == nullptr) return JobOutcome::Failed;
        view->m_renderingJobRuns = false;
        view->m_heldBitmap.reset();
        view->update();  // the library's own bitmap again
        if (!succeeded) return JobOutcome::Failed;
        QtDeviceContext dc = view->RenderingContext();
        recording->ReplayOnto(dc);
        present(dc, *result);
        // A rendering the library refused (no picture, and its message said why) closes the
        // progress window.
        const bool refused = *result == 0 && messages->load() > 0;
        if (done) done(!refused);
        return refused ? JobOutcome::Failed : JobOutcome::Completed;
    };

    // Repaints meanwhile draw the picture shown now, never through the library object.
    m_heldBitmap.emplace();
    library->DrawDIB(&*m_heldBitmap, 0, 0);
    m_renderingJobRuns = true;
    bool started = false;
    try {
        started = run.launcher->Start(options, [library, documentSink, recording, result, messages,
                                                call = std::move(call)](JobContext& context) {
            // The library's messages go through the job's seam while the job holds it.
            CountedMessages counted(context);
            library->SetMessageSink(&counted);
            const LibrarySinkRestore restore{*library, documentSink};
            *result = call(*library, *recording);
            messages->store(counted.Count());
            return true;
        });
    } catch (...) {
        // No thread was made; the command boundary says why.
        m_renderingJobRuns = false;
        m_heldBitmap.reset();
        throw;
    }
    if (!started) {
        m_renderingJobRuns = false;
        m_heldBitmap.reset();
    }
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
    Render(
        {},
        [&](KVQ_3DReconstruct& library, DeviceContext& dc) {
            return library.RayCasting3D(rawFile, templateImage, labels, values, &dc, mode);
        },
        [this](const QtDeviceContext& dc, int result) { ShowRenderingResult(dc, result); });
}

void CVelmoranView::ShowBARayCasting3D(int mode) {
    Render(
        {}, [mode](KVQ_3DReconstruct& library, DeviceContext& dc) { return library.BARayCasting3D(&dc, mode); },
        [this](const QtDeviceContext& dc, int result) {
            ShowRenderingResult(dc, result);
            // The legend's two captions, over the picture for as long as it is shown.
            if (!dc.GLPictureShown()) return;
            m_glSurface->SetOverlay([](QPainter& painter) {
                DrawPlacedTexts(painter,
                                {{460, 520, QStringLiteral("1     2      3      4     5     6     7     8")},
                                 {455, 160, QStringLiteral("81   82    83   84")}},
                                kLabelWhite);
            });
        });
}

bool CVelmoranView::ShowLocalRayCasting3D(std::span<const float> values, int count, int mode) {
    bool drawn = false;  // the rendering runs on this thread: presented before Render returns
    Render(
        {},
        [&](KVQ_3DReconstruct& library, DeviceContext& dc) {
            return library.LocalRayCasting3D(values, count, &dc, mode);
        },
        [this, &drawn](const QtDeviceContext& dc, int result) {
            ShowRenderingResult(dc, result);
            drawn = result != 0;
        });
    return drawn;
}

void CVelmoranView::ShowDTITrack3D(const std::string& path1, const std::string& path2, const std::string& path3,
                                   int mode) {
    Render(
        {},
        [&](KVQ_3DReconstruct& library, DeviceContext& dc) {
            return library.DTITrack3D(path1, path2, path3, &dc, mode);
        },
        [this](const QtDeviceContext& dc, int result) { ShowRenderingResult(dc, result); });
}

void CVelmoranView::RegionPresentation(int regions) {
    int viewSize = 0, height = 0;
    m_doc.m_p3DReconstruct->GetImageInfo(viewSize, height);
    SetRenderImageInfo(static_cast<int16_t>(regions & 0xFFFF), viewSize, height);
    DrawRegionRender();
}

void CVelmoranView::ShowBAEConnRayCasting3D(int region, unsigned char flag, int regions, const std::string& rawFile,
                                            const nifti_image* templateImage, const nifti_image* labels,
                                            std::span<const float> values, int mode, const RenderingRun& run) {
    const auto inputs = std::make_shared<RenderingInputs>(templateImage, labels, values, run.launcher != nullptr);
    Render(
        run,
        [=](KVQ_3DReconstruct& library, DeviceContext& dc) {
            return library.BAEConnRayCasting3D(region, flag, regions, rawFile, inputs->Template(), inputs->Labels(),
                                               inputs->Values(), &dc, mode);
        },
        [this, regions, mode](const QtDeviceContext&, int result) {
            if (result == 0) return;
            m_doc.m_nDisplayMode = kDisplayRegionRender;
            RegionPresentation(HasNoNumberedLegend(mode) ? 0 : regions);
        });
}

void CVelmoranView::ShowInputBAEConRCasting3D(int region, unsigned char flag, int regions,
                                              const std::string& rawFile, const nifti_image* templateImage,
                                              const nifti_image* labels, std::span<const float> values, int mode,
                                              const RenderingRun& run) {
    const auto inputs = std::make_shared<RenderingInputs>(templateImage, labels, values, run.launcher != nullptr);
    Render(
        run,
        [=](KVQ_3DReconstruct& library, DeviceContext& dc) {
            return library.InputBAEConRCasting3D(region, flag, regions, rawFile, inputs->Template(), inputs->Labels(),
                                                 inputs->Values(), &dc, mode);
        },
        [this, regions, mode](const QtDeviceContext&, int result) {
            if (result == 0) return;
            m_doc.m_nDisplayMode = kDisplayRegionRender;
            RegionPresentation(HasNoNumberedLegend(mode) ? 0 : regions);
        });
}

void CVelmoranView::ShowSeedRayCasting3D(const std::string& seeds, int regions, const std::string& rawFile,
                                         const nifti_image* templateImage, const nifti_image* labels,
                                         const RenderingRun& run) {
    const auto inputs = std::make_shared<RenderingInputs>(templateImage, labels, std::span<const float>(),
                                                          run.launcher != nullptr);
    Render(
        run,
        [=](KVQ_3DReconstruct& library, DeviceContext& dc) {
            return library.SeedRayCasting3D(seeds, regions, rawFile, inputs->Template(), inputs->Labels(), &dc);
        },
        [this, regions](const QtDeviceContext&, int result) {
            if (result == 0) return;
            m_doc.m_nDisplayMode = kDisplayRegionRender;
            RegionPresentation(regions);
        });
}

void CVelmoranView::ShowBRECRayCasting3D(unsigned char flag, int regions, const std::string& rawFile,
                                         const nifti_image* templateImage, const nifti_image* labels,
                                         std::span<const float> values, int mode, const RenderingRun& run) {
    THREEDPAR par;
    par.flag = flag;
    par.n = regions;
    par.mode = mode;
    const auto inputs = std::make_shared<RenderingInputs>(templateImage, labels, values, run.launcher != nullptr);
    // The library hands back its colour-bar record; the view takes it when the picture is shown.
    const auto bar = std::make_shared<COLORBARPAR*>(m_pColorBar);
    Render(
        run,
        [=](KVQ_3DReconstruct& library, DeviceContext& dc) {
            return library.BRECRayCasting3D(&par, rawFile, inputs->Template(), inputs->Labels(), inputs->Values(), &dc,
                                            bar.get());
        },
        [this, bar, regions, mode](const QtDeviceContext& dc, int result) {
            if (result == 0) return;
            m_pColorBar = *bar;
            if (mode <= 4 || mode == 20) {
                m_doc.m_nDisplayMode = kDisplayRegionRender;
                RegionPresentation(regions);
            } else if (mode <= 10) {
                m_doc.m_nDisplayMode = kDisplayColorBarRender;
                DrawColorBarRender(m_pColorBar);
            } else {
                ShowRenderingResult(dc, result);
            }
        });
}

void CVelmoranView::ShowInputBAEConRCst3DTest(int regionA, int regionB, unsigned char flag, int regions,
                                              const std::string& rawFile, const nifti_image* templateImage,
                                              const nifti_image* labels, std::span<const float> valuesA,
                                              std::span<const float> valuesB, int mode) {
    Render(
        {},
        [&](KVQ_3DReconstruct& library, DeviceContext& dc) {
            return library.InputBAEConRCst3DTest(regionA, regionB, flag, regions, rawFile, templateImage, labels,
                                                 valuesA, valuesB, &dc, mode);
        },
        [this, mode](const QtDeviceContext& dc, int result) {
            ShowRenderingResult(dc, result);
            // Only mode 1 renders (two seeds from above, an eight-a-row legend 30 pixels apart beside
            // the brain view): the Brodmann numbers go beside that legend.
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
        });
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
    if (!m_heldBitmap) {
        m_doc.m_p3DReconstruct->DrawDIB(&dc, at.x(), at.y());
        return;
    }
    // A rendering job holds the library object: the bitmap it stored before is drawn instead.
    painter.save();
    painter.translate(at);
    m_heldBitmap->ReplayOnto(dc);
    painter.restore();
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
