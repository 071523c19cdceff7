// velmoran-grab OUT.png [IMAGE] [WIDTHxHEIGHT] [info]: builds the main window at the given size
// (default 1440x900), opens IMAGE as File Open does, and writes a grab of the whole window to OUT.png;
// with "info", a grab of the image information dialog showing IMAGE's header instead.
// Run it under xvfb-run (or with QT_QPA_PLATFORM=offscreen) to see what the program shows.

#include "app/MainFrame.h"
#include "app/VelmoranApp.h"
#include "document/VelmoranDoc.h"
#include "platform/QtUserPrompts.h"
#include "reports/InfoShowDlg.h"
#include "viewer/VelmoranView.h"

#include <QApplication>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Opening the image adds it to the recent-file list: keep that out of the person's own settings.
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: velmoran-grab OUT.png [IMAGE] [WIDTHxHEIGHT] [info]\n");
        return 2;
    }
    QSize size(1440, 900);
    if (arguments.size() > 3) {
        const QStringList wh = arguments[3].split(u'x');
        if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
    }
    CVelmoranApp app;
    QtUserPrompts prompts;
    CVelmoranDoc doc(app, prompts);
    CMainFrame frame(app, doc);
    prompts.SetParent(&frame);
    frame.resize(size);
    frame.show();
    QApplication::processEvents();
    if (arguments.size() > 2 && !doc.OpenImageFile(arguments[2])) return 1;
    QApplication::processEvents();
    QWidget* grabbed = &frame;
    if (arguments.size() > 4 && arguments[4] == u"info") {
        frame.View()->OnShowImageInformation();
        QApplication::processEvents();
        grabbed = doc.m_pInfoShowDlg.get();
    }
    if (!grabbed->grab().save(arguments[1])) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(arguments[1]));
        return 1;
    }
    return 0;
}
