/*
 * Joins the document's picture to a Qt widget: mouse input, resizes and the cross-hair slots go to
 * m_display, while painting draws the bitmaps held by the document. Composing and painting are
 * separate steps, and a repaint does not compose anew. The document can ask for a new composition
 * through a callback that the view installs when it is built and clears when it is destroyed.
 */
#include "VelmoranView.h"

#include "Countdown.h"
#include "Velmoran.h"
#include "VelmoranDoc.h"

#include <QMouseEvent>
#include <QPainter>

CVelmoranView::CVelmoranView(CVelmoranDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc), m_display(doc) {
    // Qt does not erase the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle before it draws.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setMinimumSize(100, 100);
    m_doc.m_drawOrthoSlices = [this] { DrawOrthoSlices(); };
}

// The callback captures this view and would dangle after it. The document must outlive the view,
// since it is written to here.
CVelmoranView::~CVelmoranView() { m_doc.m_drawOrthoSlices = nullptr; }

void CVelmoranView::DrawOrthoSlices() {
    if (m_display.DrawOrthoSlices(width(), height())) update();
}

void CVelmoranView::OnShowCrossHair() {
    m_display.SetCrossHair(true);
    DrawOrthoSlices();
}

void CVelmoranView::OnShowNoCrossHair() {
    m_display.SetCrossHair(false);
    DrawOrthoSlices();
}

void CVelmoranView::PaintView(QPainter& painter) const {
    const CSliceBitmaps& bitmaps = m_doc.m_SliceBitmaps;
    switch (m_doc.m_nDisplayMode) {
    case kDisplayThreePanes:
        // The last composed picture is shown on every repaint, so an expose never blanks the slices.
        if (m_doc.m_bImageShown == 1) bitmaps.DrawThreePanesWithCaption(painter, m_doc.App().m_strLastImagePath);
        break;
    case kDisplayThumbnailMosaic:
        for (int i = 0; i < 100; ++i) bitmaps.DrawThumbnail(painter, 0, 0, i);
        break;
    case kDisplayFirstThumbnail:
        bitmaps.DrawThumbnail(painter, 0, 0, 0);
        break;
    default:
        break;
    }
}

void CVelmoranView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    PaintView(painter);
}

void CVelmoranView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The panes are composed for one client size, so a new size needs a new composition. The
    // result is not needed, as Qt repaints a resized widget anyway.
    if (m_doc.m_nDisplayMode == kDisplayThreePanes) m_display.DrawOrthoSlices(width(), height());
}

void CVelmoranView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (m_display.Pick(width(), height(), p.x(), p.y())) update();
    } else if (event->button() == Qt::RightButton && m_doc.m_bImageShown == 1) {
        // Drags are measured in screen coordinates here and in mouseMoveEvent, picks in widget
        // coordinates; both ends of a drag must use the same system.
        const QPoint screen = event->globalPosition().toPoint();
        setCursor(Qt::SizeAllCursor);  // the drag cursor while the right button is held
        if (m_display.BeginParameterDrag(width(), height(), screen.x(), screen.y())) update();
    }
    QWidget::mousePressEvent(event);
}

void CVelmoranView::mouseMoveEvent(QMouseEvent* event) {
    const Qt::MouseButtons buttons = event->buttons();
    // With both buttons held, the left one wins and the move is a pick.
    if (buttons & Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        if (m_display.Pick(width(), height(), p.x(), p.y())) update();
    } else if (buttons & Qt::RightButton) {
        const QPoint screen = event->globalPosition().toPoint();
        if (m_display.DragParameters(width(), height(), screen.x(), screen.y())) update();
    }
    QWidget::mouseMoveEvent(event);
}

void CVelmoranView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) unsetCursor();
    QWidget::mouseReleaseEvent(event);
}

void CVelmoranView::OnTimer() {
    if (m_bCountDown == 1) m_strRemainTime = CountDownOneSecond(m_fRemainSeconds);
}
