// Start-up: the document comes first (its library objects and the render-template join), then the
// splash for two seconds, then the maximised main window. `velmoran FILE` opens FILE as File Open
// does. With --headless there is no splash and no window, and the offscreen platform is used
// unless one is set.

#include "app/Startup.h"

#include "app/CommandLine.h"
#include "app/CommandRunner.h"
#include "app/MainFrame.h"
#include "app/StartupDlg.h"
#include "platform/VelmoranApp.h"
#include "document/VelmoranDoc.h"
#include "platform/ConsoleProgress.h"
#include "platform/ConsolePrompts.h"
#include "platform/PathBytes.h"
#include "platform/ProgressWin.h"
#include "platform/QtUserPrompts.h"
#include "platform/StopSignals.h"

#include <QApplication>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

QtMessageHandler g_qtMessages = nullptr;

// The offscreen platform has no window system to pass a window's size hints or stacking to and
// says so on every dialog shown; a run without a window asked for none of that.
void KeepPlatformNotesOut(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("This plugin does not support"))) return;
    if (g_qtMessages != nullptr) g_qtMessages(type, context, text);
}

}  // namespace

int RunProgram(int argc, char* argv[], const CommandExtension& extend) {
    // Before the application object: building it needs a display unless a platform is set.
    const QString information = RequestedInformation(argc, argv);
    if (!information.isEmpty()) {
        std::fputs(information.toUtf8().constData(), stdout);
        return 0;
    }
    const bool headless = HeadlessRequested(argc, argv);
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (headless) g_qtMessages = qInstallMessageHandler(KeepPlatformNotesOut);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(kSettingsOrganization);
    QApplication::setApplicationName(kSettingsApplication);

    // The arguments as bytes: a path that is not valid UTF-8 keeps them (QApplication::arguments()
    // would replace them). QApplication has taken its own options out of argv.
    QStringList arguments;
    for (int n = 1; n < argc; ++n) arguments << PathText(argv[n]);
    const auto parsed = ParseCommandLine(arguments);
    if (const QString* error = std::get_if<QString>(&parsed)) {
        std::fprintf(stderr, "velmoran: %s\n%s", error->toUtf8().constData(), CommandLineUsage().toUtf8().constData());
        return 1;
    }
    const CommandLine line = std::get<CommandLine>(parsed);

    CVelmoranApp app;
    QtUserPrompts windowPrompts;
    // A run of commands answers from its --choose arguments and prints the messages; with a window
    // the person is asked when the answers run out and sees the message boxes too.
    std::unique_ptr<ConsolePrompts> consolePrompts;
    if (line.RunsCommands())
        consolePrompts = std::make_unique<ConsolePrompts>(line.answers, line.headless ? nullptr : &windowPrompts);
    UserPrompts& prompts = consolePrompts ? static_cast<UserPrompts&>(*consolePrompts) : windowPrompts;
    CVelmoranDoc doc(app, prompts);

    if (!line.headless) {
        CStartupDlg splash;
        splash.ShowFor(2000);
    }

    // Painting splits its fills over Qt's thread pool and waits for them; where no thread can be made
    // then (an address-space limit reached during a batch) that wait never ends. A run without a
    // window paints nothing during its jobs; a run with one keeps the pool's threads once made.
    if (line.headless)
        doc.m_pProgressWin->KeepHidden();
    else
        QThreadPool::globalInstance()->setExpiryTimeout(-1);

    CMainFrame frame(app, doc);
    windowPrompts.SetParent(&frame);
    if (extend) extend(frame, doc);
    // Without a window manager (a bare X server such as xvfb-run) nothing honours the maximised
    // state, so the window is first given the screen's whole available area itself.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) frame.setGeometry(screen->availableGeometry());
    if (!line.headless) frame.showMaximized();
    // The modeless dialogs are windows of their own; closing the main window still ends the program.
    QObject::connect(&frame, &CMainFrame::Closed, &application, &QApplication::quit, Qt::QueuedConnection);

    std::unique_ptr<CommandRunner> runner;
    if (line.RunsCommands()) {
        auto* console = new ConsoleProgress(*doc.m_pProgressWin);  // owned by the progress window
        console->FlushWhenIdle(doc.Jobs());
        consolePrompts->SetBeforeMessage([console] { console->Flush(); });
        runner = std::make_unique<CommandRunner>(line, frame, doc);
        runner->CountMessagesOf(*consolePrompts);
        if (line.headless) {
            auto* stopSignals = new StopSignals(runner.get());
            QObject::connect(stopSignals, &StopSignals::Received, runner.get(), &CommandRunner::StopOnRequest);
        }
        runner->Start();
    } else if (!line.file.isEmpty()) {
        const QString path = line.file;
        // After the window has its size, so the panes are laid out in the final client area.
        QTimer::singleShot(0, &frame, [&doc, path] { doc.OpenImageFile(path); });
    }
    const int status = QApplication::exec();
    return runner ? runner->ExitStatus() : status;
}
