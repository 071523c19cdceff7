#include "app/StartupDlg.h"

#include "app/Pictures.h"

#include <QEventLoop>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {
QSize SplashSize() {
    QSize size(1440, 900);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    return size;
}
}  // namespace

CStartupDlg::CStartupDlg() : QSplashScreen(DrawSplashPicture(SplashSize())) {}

void CStartupDlg::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CStartupDlg::ShowFor(int milliseconds) {
    show();
    raise();
    // The wait keeps the event loop running, so the splash repaints and the desktop stays responsive.
    QEventLoop wait;
    QTimer::singleShot(milliseconds, &wait, &QEventLoop::quit);
    wait.exec();
    close();
}
