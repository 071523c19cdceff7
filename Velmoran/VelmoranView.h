#pragma once
// CVelmoranView: the program's only view. It paints what the document's display mode asks for (the
// three orthogonal panes with their cross-hair, or the thumbnail mosaic), turns mouse input into
// cursor picks and display-parameter drags, and keeps the remaining-time line of its jobs.

#include "OrthoSliceDisplay.h"

#include <QString>
#include <QWidget>

class CVelmoranDoc;
class QPainter;

class CVelmoranView : public QWidget {
    Q_OBJECT
public:
    explicit CVelmoranView(CVelmoranDoc& doc, QWidget* parent = nullptr);
    ~CVelmoranView() override;

    CVelmoranDoc* GetDocument() const { return &m_doc; }
    OrthoSliceDisplay& Display() { return m_display; }

    // Composes the three panes for the current client size and repaints.
    void DrawOrthoSlices();
    // Paints the current picture by display mode on any device (screen, printer, preview).
    void PaintView(QPainter& painter) const;

    // One tick of the job countdown: lowers the remaining seconds (not below 0) when the countdown
    // runs and renews the remaining-time line.
    void OnTimer();
    QString m_strRemainTime;
    float m_fRemainSeconds = 0.0f;
    int m_bCountDown = 0;
    int m_nTimerID = -10;  // -10: no timer

public slots:
    void OnShowCrossHair();
    void OnShowNoCrossHair();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CVelmoranDoc& m_doc;
    OrthoSliceDisplay m_display;
};
