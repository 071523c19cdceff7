/*
 * Turns menu commands, mouse input and timer ticks into calls on the slice display, the document's
 * dialogs and its progress window, and paints pictures the document already holds. A pick, drag or
 * cursor move goes to m_display with the current widget size, and the view returns to the display
 * mode's picture only when that call reports true. Dialog and progress window pointers live in the
 * document, so handlers reach them through m_doc. Job progress may arrive on another thread and is
 * queued to the window thread before the progress window is touched.
 */
#include "viewer/VelmoranView.h"

#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "platform/ModelessDialog.h"
#include "platform/VelmoranApp.h"
#include "document/VelmoranDoc.h"
#include "platform/Countdown.h"
#include "platform/ProgressWin.h"
#include "platform/QtDeviceContext.h"
#include "platform/UserPrompts.h"
#include "reports/ActivationShowDlg.h"
#include "reports/IndexesAALDlg.h"
#include "reports/IndexesBADlg.h"
#include "reports/InfoShowDlg.h"
#include "velmoran_common/data_root.h"

#include <QMouseEvent>
#include <QFileInfo>
#include <QMetaObject>
#include <QPainter>
#include <QProcess>
#include <QThread>

CVelmoranView::CVelmoranView(CVelmoranDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc), m_display(doc) {
    // Qt then skips erasing the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is held, which is what
    // mouseMoveEvent expects.
    setMouseTracking(false);
    setMinimumSize(100, 100);
    m_doc.AttachView(this);
}

CVelmoranView::~CVelmoranView() {
    // The document holds a plain pointer to this view from the constructor on; clearing it here
    // keeps the document from calling a destroyed view.
    m_doc.AttachView(nullptr);
}

void CVelmoranView::AddCommands(CommandTable& table) {
    // Showing what is on screen does not touch a job's images, so these also run while a job does.
    const auto add = [this, &table](int id, const char* whatItDoes, void (CVelmoranView::*handler)(),
                                    WhileJobRuns whileJobRuns) {
        // The stored callback outlives this call, so the member pointer is copied into it. It also
        // keeps the raw view pointer, so the table must not run these commands once the view is
        // gone.
        table.Add(CommandTarget::View, id, whatItDoes, [this, handler] { (this->*handler)(); }, whileJobRuns);
    };
    add(ID_SHOW_IMAGE_INFORMATION, "show the image information", &CVelmoranView::OnShowImageInformation,
        WhileJobRuns::Allowed);
    add(ID_SHOW_CROSSHAIR, "show the cross-hair", &CVelmoranView::OnShowCrossHair, WhileJobRuns::Allowed);
    add(ID_SHOW_NO_CROSSHAIR, "hide the cross-hair", &CVelmoranView::OnShowNoCrossHair, WhileJobRuns::Allowed);
    add(ID_SHOW_PIXEL_VALUES, "show the image's pixel values", &CVelmoranView::OnShowPixelValues,
        WhileJobRuns::Allowed);
    add(ID_HELP_BA_INDEXES, "show the Brodmann-area indexes", &CVelmoranView::OnIndexesOfBA, WhileJobRuns::Allowed);
    add(ID_HELP_AAL_INDEXES, "show the AAL area indexes", &CVelmoranView::OnIndexesOfAAL, WhileJobRuns::Allowed);
    // The reports read the document's images, which a job may be changing.
    add(ID_ACTIVATION_SHOW_DIALOG, "show the activation report", &CVelmoranView::OnActivationShowDlg,
        WhileJobRuns::Refused);
    add(ID_LAUNCH_MERVASK, "start Mervask", &CVelmoranView::OnLaunchMervask, WhileJobRuns::Refused);
    add(ID_LAUNCH_FERROWIN, "start Ferrowin", &CVelmoranView::OnLaunchFerrowin, WhileJobRuns::Refused);
}

void CVelmoranView::DrawOrthoSlices() {
    // A false result leaves the shown picture alone, so a one-off rendering is not replaced when
    // no slices were drawn.
    if (m_display.DrawOrthoSlices(width(), height())) ShowByDisplayMode();
}

int CVelmoranView::SetCursorVoxel(int x, int y, int z) {
    if (m_display.SetCursorVoxel(width(), height(), VoxelIndex{x, y, z})) ShowByDisplayMode();
    // The result is 0 whether or not the panes were redrawn, so callers cannot use it to detect a
    // refused voxel.
    return 0;
}

int CVelmoranView::ShowCursorAt(int x, int y, int z) {
    if (m_display.ShowCursorAt(width(), height(), VoxelIndex{x, y, z})) ShowByDisplayMode();
    return 0;
}

void CVelmoranView::OnShowCrossHair() {
    m_display.SetCrossHair(true);
    DrawOrthoSlices();
}

void CVelmoranView::OnShowNoCrossHair() {
    m_display.SetCrossHair(false);
    DrawOrthoSlices();
}

// Chooses by display mode alone and ignores m_shown, and it does not fill the background, so each
// caller supplies its own.
void CVelmoranView::PaintView(QPainter& painter) const {
    const CSliceBitmaps& bitmaps = m_doc.m_SliceBitmaps;
    switch (m_doc.m_nDisplayMode) {
    case kDisplayThreePanes:
        // The last composed picture is shown on every repaint, so an expose never blanks the slices.
        // An image whose slices could not be made (no grey values) leaves the view black rather
        // than showing the previous image's picture under the new caption.
        if (m_doc.m_bImageShown == 1 && bitmaps.HasPanes())
            bitmaps.DrawThreePanesWithCaption(painter, m_doc.App().m_strLastImagePath);
        break;
    case kDisplayThumbnailMosaic:
        for (int i = 0; i < 100; ++i) bitmaps.DrawThumbnail(painter, 0, 0, i);
        break;
    case kDisplayFirstThumbnail:
        bitmaps.DrawThumbnail(painter, 0, 0, 0);
        break;
    case kDisplayRegionRender:
        PaintRegionRender(painter);
        break;
    case kDisplayColorBarRender:
        PaintColorBarRender(painter, m_pColorBar);
        break;
    case kDisplayRegionValueSlice:
        PaintZQVSliceView(painter);
        break;
    case kDisplayShortestPath:
        PaintShortestPathView(painter);
        break;
    default:
        break;
    }
}

void CVelmoranView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black goes down first because several display modes may draw nothing or cover only part of
    // the widget.
    painter.fillRect(rect(), Qt::black);
    PaintShown(painter);
}

void CVelmoranView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The OpenGL surface is a child made on first use, so it may still be null; once present it
    // must follow the view's size by hand.
    if (m_glSurface != nullptr) m_glSurface->setGeometry(rect());
    // Only the three panes are composed for a given size. The result is dropped because Qt
    // repaints after a resize anyway, and m_shown stays as it is, so a one-off rendering remains
    // on screen.
    if (m_doc.m_nDisplayMode == kDisplayThreePanes) m_display.DrawOrthoSlices(width(), height());
}

void CVelmoranView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (m_display.Pick(width(), height(), p.x(), p.y())) ShowByDisplayMode();
    } else if (event->button() == Qt::RightButton && m_doc.m_bImageShown == 1) {
        // The drag is measured in screen coordinates, here and in mouseMoveEvent alike, while
        // picks use widget coordinates. Start and move must use the same system or the first move
        // would jump by the widget's offset.
        const QPoint screen = event->globalPosition().toPoint();
        setCursor(Qt::SizeAllCursor);  // the drag cursor while the right button is held
        if (m_display.BeginParameterDrag(width(), height(), screen.x(), screen.y())) ShowByDisplayMode();
    }
    QWidget::mousePressEvent(event);
}

void CVelmoranView::mouseMoveEvent(QMouseEvent* event) {
    const Qt::MouseButtons buttons = event->buttons();
    // The left button is tested first, so with both buttons held the move picks a voxel and the
    // parameter drag gets nothing.
    if (buttons & Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        if (m_display.Pick(width(), height(), p.x(), p.y())) ShowByDisplayMode();
    } else if (buttons & Qt::RightButton) {
        const QPoint screen = event->globalPosition().toPoint();
        if (m_display.DragParameters(width(), height(), screen.x(), screen.y())) ShowByDisplayMode();
    }
    QWidget::mouseMoveEvent(event);
}

void CVelmoranView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) unsetCursor();
    QWidget::mouseReleaseEvent(event);
}

void CVelmoranView::OnTimer() {
    // When the countdown is off, the last text is kept and still sent to the window below.
    if (m_bCountDown == 1) m_strRemainTime = CountDownOneSecond(m_fRemainSeconds);
    // The counter is the guard for the pointer: it must be above 0 only while the progress window
    // exists.
    if (m_doc.m_nProgressWinCount > 0) m_doc.m_pProgressWin->SetRemainTimeText(m_strRemainTime);
}

int CVelmoranView::OnJobProgress(int position) {
    if (m_doc.m_pProgressWin == nullptr) return 1;
    m_doc.m_pProgressWin->SetProgressPos(position);
    return 0;
}

int CVelmoranView::ReportJobProgress(int position) {
    // On the view's own thread the bar moves at once and the caller gets the real result, 1 when
    // there is no progress window. From a job thread the answer is 0 in either case, since the
    // position is only queued.
    if (QThread::currentThread() == thread()) return OnJobProgress(position);
    // Posted, never waited for: the window thread may itself be waiting for the job. Posts keep their order.
    QMetaObject::invokeMethod(this, [this, position] { OnJobProgress(position); }, Qt::QueuedConnection);
    return 0;
}

void CVelmoranView::OnShowImageInformation() {
    if (ShowModelessDialog(m_doc.m_pInfoShowDlg, m_doc.m_nInfoShowCount, m_doc.Prompts(),
                           QStringLiteral("Creating Show Image Informatin Dialog Failed")))
        m_doc.m_pInfoShowDlg->ShowImageInfo();
}

void CVelmoranView::OnShowPixelValues() {
    // Uses the same dialog and counter as OnShowImageInformation, so the two commands fill one
    // window in turn instead of opening two.
    if (ShowModelessDialog(m_doc.m_pInfoShowDlg, m_doc.m_nInfoShowCount, m_doc.Prompts(),
                           QStringLiteral("Creating Show Image Informatin Dialog Failed")))
        m_doc.m_pInfoShowDlg->ShowPixelValues();
}

void CVelmoranView::OnIndexesOfBA() {
    if (ShowModelessDialog(m_doc.m_pIndexesBADlg, m_nIndexesBACount, m_doc.Prompts(),
                           QStringLiteral("Creating Indexes of BA Dialog Failed")))
        m_doc.m_pIndexesBADlg->ShowBAIndexes();
}

void CVelmoranView::OnIndexesOfAAL() {
    if (ShowModelessDialog(m_doc.m_pIndexesAALDlg, m_nIndexesAALCount, m_doc.Prompts(),
                           QStringLiteral("Creating Indexes of AAL Dialog Failed")))
        m_doc.m_pIndexesAALDlg->ShowAALIndexes();
}

void CVelmoranView::OnActivationShowDlg() {
    // The result is not needed, as nothing is filled in afterwards from here.
    ShowModelessDialog(m_doc.m_pActivationShowDlg, m_doc.m_nActivationShowCount, m_doc.Prompts(),
                       QStringLiteral("Creating Activation Showing Dialog Failed"));
}

void CVelmoranView::ShowProgressWin() {
    if (m_doc.m_pProgressWin != nullptr)
        m_doc.m_pProgressWin->ShowCentredOn(*this, m_doc.m_nProgressWinCount, m_doc.Prompts());
}

void CVelmoranView::LaunchOutsideProgram(const char* windowsPath) {
    // Only a program at its fixed place under the data root is started, never one found through the
    // current folder.
    const QString program = QString::fromStdString(DataRootPath(windowsPath).string());
    const QFileInfo file(program);
    // The tests run left to right, so a start is attempted only for an existing executable file.
    // Any of the three failures gives the same message. The program runs detached, with no
    // arguments and its own folder as working directory, so it can outlive the viewer.
    if (!file.isFile() || !file.isExecutable() ||
        !QProcess::startDetached(program, {}, file.absolutePath())) {
        m_doc.Prompts().ShowMessage(QStringLiteral("%1 could not be started").arg(program));
    }
}

void CVelmoranView::OnLaunchMervask() { LaunchOutsideProgram("D:\\Gandrel\\Mervask.exe"); }

void CVelmoranView::OnLaunchFerrowin() { LaunchOutsideProgram("D:\\Ferrowin\\Ferrowin.exe"); }
