/*
 * Starts a program as a child process with its own home, settings and data root, waits for it to
 * end and hands back its exit code, output lines and error text. The runs with and without a
 * callback or a display share one helper and differ in the environment or callback they pass. The
 * signalling run has its own loop, because it must read the output while the child still works.
 * The last functions pick messages back out of the output lines, where one message may span
 * several.
 */
#include "headless_run.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// LeakSanitizer's suppressions for a child of the sanitizer build: fontconfig keeps a few small
// blocks for the life of the process when Qt first lays out text (test_support.cpp says the same
// for the test programs themselves). Written once per test program.
QString LeakSuppressionsFile() {
    // Declared before path, whose initialiser writes into it. Being static, the folder stays for
    // the children of later runs and is removed when the test program ends.
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("lsan.supp"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) out.write("leak:libfontconfig.so\n");
        return file;
    }();
    return path;
}

// The environment of a child: the test's own, with the data root, settings and home given.
QProcessEnvironment ChildEnvironment(const QString& workFolder, const QString& dataRoot) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both folders lie under workFolder, so runs given the same one share their home and settings,
    // and a run with a new one starts without any.
    const QString home = QDir(workFolder).filePath(QStringLiteral("home"));
    const QString config = QDir(workFolder).filePath(QStringLiteral("config"));
    QDir().mkpath(home);
    // The X server's key is found through HOME unless named: it stays the person's.
    if (!environment.contains(QStringLiteral("XAUTHORITY")) && environment.contains(QStringLiteral("HOME")))
        environment.insert(QStringLiteral("XAUTHORITY"),
                           QDir(environment.value(QStringLiteral("HOME"))).filePath(QStringLiteral(".Xauthority")));
    // Comes after the XAUTHORITY step, which still needs the old HOME.
    environment.insert(QStringLiteral("HOME"), home);
    // QSettings keeps the recent files and the registry key under XDG_CONFIG_HOME (both formats).
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("VELMORAN_DATA_ROOT"), dataRoot);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Options already set are kept: "verbosity=1" becomes "verbosity=1:suppressions=" and the
    // file's path.
    QString leakOptions = environment.value(QStringLiteral("LSAN_OPTIONS"));
    if (!leakOptions.isEmpty()) leakOptions += u':';
    leakOptions += QStringLiteral("suppressions=") + LeakSuppressionsFile();
    environment.insert(QStringLiteral("LSAN_OPTIONS"), leakOptions);
    return environment;
}

HeadlessRun RunInEnvironment(const QString& program, const QStringList& arguments, const QString& workFolder,
                             const QProcessEnvironment& environment,
                             const std::function<void(qint64 processId)>& meanwhile) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workFolder);
    process.start(program, arguments);
    // The callback runs on this thread before the wait for the end, and is skipped if the child
    // did not start. Each wait has its own limit of 900000 ms, 15 minutes.
    if (process.waitForStarted(900000)) meanwhile(process.processId());
    EXPECT_TRUE(process.waitForFinished(900000)) << arguments.join(u' ').toStdString();
    HeadlessRun run;
    // -1 marks a child that crashed or was killed by a signal, which has no exit code of its own.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // Splitting an empty text would give a list with one empty line, so a silent child is handled
    // apart and tests can ask for isEmpty().
    run.out = out.isEmpty() ? QStringList() : out.split(u'\n');
    run.error = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace

std::string Describe(const HeadlessRun& run) {
    return ("exit " + QString::number(run.exitCode) + "\nout:\n" + run.out.join(u'\n') + "\nerr:\n" + run.error)
        .toStdString();
}

HeadlessRun RunProgram(const QString& program, const QStringList& arguments, const QString& workFolder,
                       const QString& dataRoot) {
    return RunProgramWhile(program, arguments, workFolder, dataRoot, [](qint64) {});
}

HeadlessRun RunProgramWhile(const QString& program, const QStringList& arguments, const QString& workFolder,
                            const QString& dataRoot, const std::function<void(qint64 processId)>& meanwhile) {
    return RunInEnvironment(program, arguments, workFolder, ChildEnvironment(workFolder, dataRoot), meanwhile);
}

HeadlessRun RunProgramWithoutDisplay(const QString& program, const QStringList& arguments, const QString& workFolder,
                                     const QString& dataRoot) {
    QProcessEnvironment environment = ChildEnvironment(workFolder, dataRoot);
    // This also takes out the offscreen platform that ChildEnvironment has just set.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) environment.remove(QLatin1String(name));
    return RunInEnvironment(program, arguments, workFolder, environment, [](qint64) {});
}

HeadlessRun RunProgramAndSignal(const QString& program, const QStringList& arguments, const QString& workFolder,
                                const QString& dataRoot, const QString& lineStart, int signalNumber) {
    QProcess process;
    process.setProcessEnvironment(ChildEnvironment(workFolder, dataRoot));
    process.setWorkingDirectory(workFolder);
    process.start(program, arguments);
    HeadlessRun run;
    QByteArray out;
    // Reads the output as it comes; a run that never prints the line ends by itself or after the guard.
    const QDeadlineTimer guard(900000);
    while (process.state() != QProcess::NotRunning && !guard.hasExpired()) {
        // The short wait lets the loop look at the child's state and the guard about ten times a
        // second even when nothing is printed.
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
        // Searches all output so far, since a line may arrive in pieces. The text counts only at
        // the start of a line: "step: " is found in "a\nstep: 2" but not in "a step: 2".
        if (!run.signalled && (out.startsWith(lineStart.toUtf8()) || out.contains("\n" + lineStart.toUtf8()))) {
            run.signalled = ::kill(static_cast<pid_t>(process.processId()), signalNumber) == 0;
            break;
        }
    }
    EXPECT_TRUE(process.waitForFinished(900000)) << arguments.join(u' ').toStdString();
    // Adds what the child printed after the loop's last read, such as its answer to the signal.
    out += process.readAllStandardOutput();
    // A child that handles the signal and exits gives its own code; one killed by it gives -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QString text = QString::fromUtf8(out).trimmed();
    run.out = text.isEmpty() ? QStringList() : text.split(u'\n');
    run.error = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString PrintedText(const HeadlessRun& run) {
    // The output was trimmed when it was split, so one line end is put back: "a", "b" gives
    // "a\nb\n".
    return run.out.isEmpty() ? QString() : run.out.join(u'\n') + u'\n';
}

namespace {

// These prefixes decide where a message's text stops. A kind of line missing here would be taken
// as part of the message before it.
bool StartsAPrintedLine(const QString& line) {
    for (const char* kind : {"message: ", "progress: ", "step: ", "remaining: ", "report:"})
        if (line.startsWith(QLatin1String(kind))) return true;
    return false;
}

// The message whose "message: " line is out[first], with the lines of its text that follow.
QString MessageAt(const QStringList& out, qsizetype first) {
    // With "message: A", "B", "step: 1" and first 0, end stops at 2 and the result is "message:
    // A\nB".
    qsizetype end = first + 1;
    while (end < out.size() && !StartsAPrintedLine(out[end])) ++end;
    return out.mid(first, end - first).join(u'\n');
}

}  // namespace

// Gives the first message with its "message: " prefix still on, unlike MessagesOf, or an empty
// string if there is none.
QString MessageOf(const HeadlessRun& run) {
    for (qsizetype n = 0; n < run.out.size(); ++n)
        if (run.out[n].startsWith(QStringLiteral("message: "))) return MessageAt(run.out, n);
    return {};
}

QStringList MessagesOf(const HeadlessRun& run) {
    QStringList messages;
    for (qsizetype n = 0; n < run.out.size(); ++n)
        if (run.out[n].startsWith(QStringLiteral("message: ")))
            messages.append(MessageAt(run.out, n).mid(QStringLiteral("message: ").size()));
    return messages;
}
