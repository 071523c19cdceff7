// Velmoran: start-up. The document comes first (its library objects and the render-template join),
// then the splash for two seconds, then the maximised main window. `velmoran FILE` opens FILE as
// File Open does.

#include "app/MainFrame.h"
#include "app/StartupDlg.h"
#include "app/VelmoranApp.h"
#include "document/VelmoranDoc.h"
#include "platform/QtUserPrompts.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(kSettingsOrganization);
    QApplication::setApplicationName(kSettingsApplication);

    CVelmoranApp app;
    QtUserPrompts prompts;
    CVelmoranDoc doc(app, prompts);

    {
        CStartupDlg splash;
        splash.ShowFor(2000);
    }

    CMainFrame frame(app, doc);
    prompts.SetParent(&frame);
    // Without a window manager (a bare X server such as xvfb-run) nothing honours the maximised
    // state, so the window is first given the screen's whole available area itself.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) frame.setGeometry(screen->availableGeometry());
    frame.showMaximized();
    // The modeless dialogs are windows of their own; closing the main window still ends the program.
    QObject::connect(&frame, &CMainFrame::Closed, &application, &QApplication::quit, Qt::QueuedConnection);

    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        const QString path = arguments[1];
        // After the window has its size, so the panes are laid out in the final client area.
        QTimer::singleShot(0, &frame, [&doc, path] { doc.OpenImageFile(path); });
    }
    return QApplication::exec();
}
