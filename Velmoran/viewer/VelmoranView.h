#pragma once
// CVelmoranView: the program's only view. It paints what the document's display mode asks for (the
// three orthogonal panes with their cross-hair, or the thumbnail mosaic), turns mouse input into
// cursor picks and display-parameter drags, and keeps the remaining-time line of its jobs.

#include "document/DocumentView.h"
#include "platform/JobLauncher.h"
#include "platform/RecordingDeviceContext.h"
#include "quorvel/image_records.h"
#include "velmoran_common/records.h"
#include "viewer/OrthoSliceDisplay.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <QWidget>

class CVelmoranDoc;
class CommandTable;
class GLPresentationSurface;
class KVQ_3DReconstruct;
class QPainter;
class QtDeviceContext;
struct nifti_image;

// How a rendering runs. Without a launcher it runs on the window thread at once. With one it runs
// as a job of that launcher (its progress window in front, the window thread free) and its picture
// is presented on the window thread when the job ends. Either way `done` is called on the window
// thread once the rendering has been presented, false when the library refused it (no picture and,
// for a job, a message saying why; run directly, a result of 0).
struct RenderingRun {
    JobLauncher* launcher = nullptr;
    JobOptions options;  // the job's range, first position and name; its finish is the view's
    std::function<void(bool accepted)> done;
};

class CVelmoranView : public QWidget, public DocumentView {
    Q_OBJECT
public:
    explicit CVelmoranView(CVelmoranDoc& doc, QWidget* parent = nullptr);
    ~CVelmoranView() override;

    CVelmoranDoc* GetDocument() const { return &m_doc; }

    // The view's commands, handled before the document's of the same id.
    void AddCommands(CommandTable& table);
    OrthoSliceDisplay& Display() { return m_display; }

    // Composes the three panes for the current client size and repaints.
    void DrawOrthoSlices() override;
    // Repaints the picture of the current display mode.
    void UpdateAllViews() override { ShowByDisplayMode(); }
    // The cursor moved to a voxel, or a voxel marked with the cross-hair while the slices stay at
    // the cursor; both show the three panes again.
    int SetCursorVoxel(int x, int y, int z);
    int ShowCursorAt(int x, int y, int z);
    // Paints the current picture by display mode on any device (screen, printer, preview).
    void PaintView(QPainter& painter) const;

    // Rendering wrappers (RenderingViews.cpp): each hands the rendering library the view's drawing
    // surface with the caller's arguments, then shows the picture with what the picture lacks
    // (region-number rows, colour-bar values). The region and activation views may run as a job
    // (RenderingRun); the others run on the window thread. A bitmap rendering the library refuses
    // leaves the display as it was. While a rendering job runs, the view repaints the picture it
    // showed before and every other rendering is refused with a message.
    void ShowRayCasting3D(const std::string& rawFile, const nifti_image* templateImage, const nifti_image* labels,
                          std::span<const float> values, int mode);
    void ShowBARayCasting3D(int mode);
    // Whether the picture was drawn (a rendering the library refused has said why).
    bool ShowLocalRayCasting3D(std::span<const float> values, int count, int mode);
    void ShowDTITrack3D(const std::string& path1, const std::string& path2, const std::string& path3,
                        int mode) override;
    void ShowBAEConnRayCasting3D(int region, unsigned char flag, int regions, const std::string& rawFile,
                                 const nifti_image* templateImage, const nifti_image* labels,
                                 std::span<const float> values, int mode, const RenderingRun& run = {});
    void ShowInputBAEConRCasting3D(int region, unsigned char flag, int regions, const std::string& rawFile,
                                   const nifti_image* templateImage, const nifti_image* labels,
                                   std::span<const float> values, int mode, const RenderingRun& run = {});
    void ShowSeedRayCasting3D(const std::string& seeds, int regions, const std::string& rawFile,
                              const nifti_image* templateImage, const nifti_image* labels,
                              const RenderingRun& run = {});
    void ShowBRECRayCasting3D(unsigned char flag, int regions, const std::string& rawFile,
                              const nifti_image* templateImage, const nifti_image* labels,
                              std::span<const float> values, int mode,
                              const RenderingRun& run = {});
    void ShowInputBAEConRCst3DTest(int regionA, int regionB, unsigned char flag, int regions,
                                   const std::string& rawFile, const nifti_image* templateImage,
                                   const nifti_image* labels, std::span<const float> valuesA,
                                   std::span<const float> valuesB, int mode);
    int SetRenderImageInfo(int16_t regions, int width, int height);
    // Copies the path's region positions (n) and node list (len) for the shortest-path display.
    int SetShortestPathInfo(const BACOORdPAR* coords, int n, const int* nodes, int len, int width, int height,
                            float length);
    // Show the presentations (display modes 3 to 6 and the 84 x 84 matrix picture).
    void DrawRegionRender();
    void DrawColorBarRender(const COLORBARPAR* bar);
    void DrawZQVSliceView();
    void DrawShortestPathView();
    void DrawMatrixImage() override;
    GLPresentationSurface* GLSurface() const { return m_glSurface; }
    // From a rendering job's start until its picture has been presented.
    bool RenderingJobRuns() const { return m_renderingJobRuns; }

    COLORBARPAR* m_pColorBar = nullptr;  // the library's record of the last colour-bar rendering
    float m_fPathLength = 0.0f;
    int m_nPathNodes = 1;
    std::vector<BACOORdPAR> m_pPathCoords;  // region positions of the shortest-path picture
    std::vector<int> m_pPathNodes;          // the path, 0-based region indexes
    int m_nRegionCount = 84;                // entries of m_pPathCoords
    int m_nRenderWidth = 0;                 // side of the brain view of the last rendering
    int m_nRenderHeight = 0;                // height of its picture
    int16_t m_nRenderRegions = 84;          // regions of the number rows of display mode 3

    // One tick of the job countdown: lowers the remaining seconds (not below 0) when the countdown
    // runs and shows the remaining-time line on the progress window.
    void OnTimer();

    // Job progress: sets the progress window's bar (1 without a progress window). ReportJobProgress
    // may be called from a job thread: it queues the position to the view and returns 0 at once, so
    // the job never waits for the window thread.
    int OnJobProgress(int position);
    int ReportJobProgress(int position);

    // Makes sure the progress window exists and shows it centred on the view.
    void ShowProgressWin() override;

    // The two outside programs, started from the data root ("Gandrel\Mervask.exe" and
    // "Ferrowin\Ferrowin.exe"); a missing one gives a message.
    void OnLaunchMervask();
    void OnLaunchFerrowin();

    int16_t m_nIndexesBACount = 0;   // created-counter of the Brodmann index dialog
    int16_t m_nIndexesAALCount = 0;  // created-counter of the AAL index dialog
    QString m_strRemainTime;
    float m_fRemainSeconds = 0.0f;
    int m_bCountDown = 0;
    int m_nTimerID = -10;  // -10: no timer

public slots:
    void OnShowCrossHair();
    void OnShowNoCrossHair();
    // Launchers: show the dialog (its window made on first use), then fill it.
    void OnShowImageInformation();
    void OnShowPixelValues();
    void OnIndexesOfBA();
    void OnIndexesOfAAL();
    void OnActivationShowDlg();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void LaunchOutsideProgram(const char* windowsPath);

    // What the view paints: the display mode's picture, or a picture the last call drew without a
    // display mode to keep it (it stays until the view draws something else).
    enum class Shown { ByDisplayMode, RegionRender, ColorBar, SliceView, ShortestPath, MatrixImage, LibraryBitmap,
                       OpenGL };
    void Show(Shown shown);
    // The drawing surface a rendering call is given.
    QtDeviceContext RenderingContext();
    // The picture of the current display mode again (picks, slices, commands that switch modes).
    void ShowByDisplayMode() { Show(Shown::ByDisplayMode); }
    // A rendering call of the library on the given surface (its result), and what the view does with
    // the surface's record and the result on the window thread afterwards.
    using RenderingCall = std::function<int(KVQ_3DReconstruct& library, DeviceContext& dc)>;
    using RenderingPresentation = std::function<void(const QtDeviceContext& dc, int result)>;
    void Render(const RenderingRun& run, RenderingCall call, RenderingPresentation present);
    void RenderAsJob(const RenderingRun& run, RenderingCall call, RenderingPresentation present);
    // Shows what a rendering call drew when it keeps no display mode of its own.
    void ShowRenderingResult(const QtDeviceContext& dc, int result);
    void RegionPresentation(int regions);
    void PaintShown(QPainter& painter) const;
    void PaintRegionRender(QPainter& painter) const;
    void PaintColorBarRender(QPainter& painter, const COLORBARPAR* bar) const;
    void PaintZQVSliceView(QPainter& painter) const;
    void PaintShortestPathView(QPainter& painter) const;
    void PaintLibraryBitmap(QPainter& painter, QPoint at) const;

    CVelmoranDoc& m_doc;
    OrthoSliceDisplay m_display;
    GLPresentationSurface* m_glSurface = nullptr;  // child, made on first use; one context for its life
    Shown m_shown = Shown::ByDisplayMode;
    std::optional<COLORBARPAR> m_shownColorBar;  // a copy: the library replaces its record
    QPoint m_libraryBitmapAt;
    bool m_renderingJobRuns = false;
    // The library's stored bitmap as it was when a rendering job started: repaints draw it while the
    // job holds the library object.
    std::optional<RecordingDeviceContext> m_heldBitmap;
    std::optional<GLPresentStatus> m_glStatus;  // the OpenGL surface's answer, probed once
};
