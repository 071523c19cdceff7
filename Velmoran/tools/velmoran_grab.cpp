// velmoran-grab OUT.png [IMAGE] [WIDTHxHEIGHT] [info]: builds the main window at the given size
// (default 1440x900), opens IMAGE as File Open does, and writes a grab of the whole window to OUT.png;
// with "info", a grab of the image information dialog showing IMAGE's header instead; with "network",
// a grab of the small world network dialog as command 32806 shows it; with "model", a grab of the
// Olvessa dialog as command 32808 shows it (its place beside the view is printed); with "command ID",
// a grab of the dialog that command shows (32870 band-pass, 32873 time series, 32875 covariates); with "drag DX DY",
// a left pick at the view's centre and then a right-button drag by (DX, DY) pixels before the grab.
// Run it under xvfb-run (or with QT_QPA_PLATFORM=offscreen) to see what the program shows. No one
// answers it: a message is printed to the standard error instead of shown in a box, a chooser is
// cancelled, and an image that cannot be opened ends it with status 1.

#include "app/MainFrame.h"
#include "core/MenuCommands.h"
#include "platform/VelmoranApp.h"
#include "document/VelmoranDoc.h"
#include "model/fMRISmallWorldNetworkDlg.h"
#include "network/SmallWorldNetworkDlg.h"
#include "platform/ConsolePrompts.h"
#include "reports/InfoShowDlg.h"
#include "viewer/VelmoranView.h"

#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Before the application object, which needs a display or a platform.
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmoran-grab OUT.png [IMAGE] [WIDTHxHEIGHT] [info | network | command ID | drag DX DY]\n");
        return 2;
    }
    QApplication application(argc, argv);
    // Opening the image adds it to the recent-file list: keep that out of the person's own settings.
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    const QStringList arguments = QApplication::arguments();
    QSize size(1440, 900);
    if (arguments.size() > 3) {
        const QStringList wh = arguments[3].split(u'x');
        if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
    }
    CVelmoranApp app;
    ConsolePrompts prompts({}, nullptr, [](const QString& line) {
        std::fprintf(stderr, "velmoran-grab: %s\n", line.toUtf8().constData());
    });
    CVelmoranDoc doc(app, prompts);
    CMainFrame frame(app, doc);
    frame.resize(size);
    frame.show();
    QApplication::processEvents();
    if (arguments.size() > 2 && !arguments[2].isEmpty() && !doc.OpenImageFile(arguments[2])) return 1;
    QApplication::processEvents();
    QWidget* grabbed = &frame;
    if (arguments.size() > 4 && arguments[4] == u"info") {
        frame.View()->OnShowImageInformation();
        QApplication::processEvents();
        grabbed = doc.m_pInfoShowDlg;
    } else if (arguments.size() > 4 && arguments[4] == u"network") {
        frame.OnCommand(ID_SMALL_WORLD_NETWORK);
        QApplication::processEvents();
        grabbed = doc.m_pSmallWorldNetworkDlg;
    } else if (arguments.size() > 4 && arguments[4] == u"model") {
        frame.OnCommand(ID_ZQV_CONSTRUCTION_ANALYSIS);
        QApplication::processEvents();
        grabbed = doc.m_pfMRISmallWorldNetworkDlg;
        const QRect dialogFrame = grabbed->frameGeometry();
        const QWidget* view = frame.View();
        const QPoint viewTopRight = view->mapToGlobal(view->rect().topRight());
        std::printf("dialog frame %d,%d %dx%d; view client top right %d,%d\n", dialogFrame.x(), dialogFrame.y(),
                    dialogFrame.width(), dialogFrame.height(), viewTopRight.x(), viewTopRight.y());
    } else if (arguments.size() > 5 && arguments[4] == u"command") {
        // The dialog the command shows is the one visible dialog the frame did not show before.
        QList<QWidget*> before;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible()) before.append(window);
        frame.OnCommand(arguments[5].toInt());
        QApplication::processEvents();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(window) != nullptr && window->isVisible() && !before.contains(window))
                grabbed = window;
        if (grabbed == &frame) {
            std::fprintf(stderr, "command %s showed no dialog\n", qPrintable(arguments[5]));
            return 1;
        }
    } else if (arguments.size() > 6 && arguments[4] == u"drag") {
        CVelmoranView* view = frame.View();
        const int w = view->width(), h = view->height();
        view->Display().Pick(w, h, w / 2, h / 2);
        view->Display().BeginParameterDrag(w, h, 0, 0);
        view->Display().DragParameters(w, h, arguments[5].toInt(), arguments[6].toInt());
        view->update();
        QApplication::processEvents();
        std::printf("display settings %d %d\n", view->Display().IntensityP1(), view->Display().IntensityP2());
    }
    if (!grabbed->grab().save(arguments[1])) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(arguments[1]));
        return 1;
    }
    return 0;
}
