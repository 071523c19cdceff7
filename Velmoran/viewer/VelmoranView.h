#pragma once
// CVelmoranView: the program's only view. It paints what the document's display mode asks for (the
// three orthogonal panes with their cross-hair, or the thumbnail mosaic), turns mouse input into
// cursor picks and display-parameter drags, and keeps the remaining-time line of its jobs.

#include "viewer/OrthoSliceDisplay.h"

#include <QString>

#include <cstdint>
#include <QWidget>

class CVelmoranDoc;
class CommandTable;
class QPainter;

class CVelmoranView : public QWidget {
    Q_OBJECT
public:
    explicit CVelmoranView(CVelmoranDoc& doc, QWidget* parent = nullptr);
    ~CVelmoranView() override;

    CVelmoranDoc* GetDocument() const { return &m_doc; }

    // The view's commands, handled before the document's of the same id.
    void AddCommands(CommandTable& table);
    OrthoSliceDisplay& Display() { return m_display; }

    // Composes the three panes for the current client size and repaints.
    void DrawOrthoSlices();
    // Paints the current picture by display mode on any device (screen, printer, preview).
    void PaintView(QPainter& painter) const;

    // One tick of the job countdown: lowers the remaining seconds (not below 0) when the countdown
    // runs and shows the remaining-time line on the progress window.
    void OnTimer();

    // Job progress: sets the progress window's bar (1 without a progress window). ReportJobProgress
    // may be called from a job thread: it queues the position to the view and returns 0 at once, so
    // the job never waits for the window thread.
    int OnJobProgress(int position);
    int ReportJobProgress(int position);

    // Makes sure the progress window exists and shows it centred on the view.
    void ShowProgressWin();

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Shows a modeless dialog, counting its first showing; false when the dialog is missing.
    template <class Counter>
    bool LaunchDialog(QDialog* dialog, Counter& counter, const QString& failure);
    void LaunchOutsideProgram(const char* windowsPath);

    CVelmoranDoc& m_doc;
    OrthoSliceDisplay m_display;
};
