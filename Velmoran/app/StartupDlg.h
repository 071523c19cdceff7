#pragma once
// CStartupDlg: the splash picture shown, centred and as large as the screen allows, while the
// program starts.

#include <QSplashScreen>

class CStartupDlg : public QSplashScreen {
    Q_OBJECT
public:
    CStartupDlg();
    // Shows the splash for the given time, repainting as needed, then closes it.
    void ShowFor(int milliseconds);

protected:
    // A click does not close the picture early: the main window is not there yet, so closing would
    // only leave an empty screen until the wait is over.
    void mousePressEvent(QMouseEvent* event) override;
};
