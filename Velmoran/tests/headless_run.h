#pragma once
// The one way the tests start a program as a process (the program, its probe build, the reference
// scripts): in a work folder, with a data root and settings of its own, never the person's. Also
// picks the printed lines of a headless run apart.

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

struct HeadlessRun {
    int exitCode = -1;
    QStringList out;
    QString error;
    bool signalled = false;  // RunProgramAndSignal sent its signal
};

// "exit N", the printed lines and the error output, for a failed expectation.
std::string Describe(const HeadlessRun& run);

// Runs `program` with `arguments` in `workFolder` and waits for its end. The child's data root is
// `dataRoot` (VELMORAN_DATA_ROOT); its settings (XDG_CONFIG_HOME) and home (HOME) are the folders
// "config" and "home" of `workFolder`, as UseTemporaryDataRootAndSettings gives a test program its
// own. It runs on the offscreen platform.
HeadlessRun RunProgram(const QString& program, const QStringList& arguments, const QString& workFolder,
                       const QString& dataRoot);

// Runs `program` as RunProgram does, but as on a machine without a display: no QT_QPA_PLATFORM,
// DISPLAY or WAYLAND_DISPLAY in its environment.
HeadlessRun RunProgramWithoutDisplay(const QString& program, const QStringList& arguments, const QString& workFolder,
                                     const QString& dataRoot);

// Runs `program` as RunProgram does, and sends it `signalNumber` (SIGTERM, SIGINT, SIGHUP) once it has
// printed a line that begins with `lineStart`; then waits for its end. The run's `signalled` says
// whether the line came (and the signal was sent) before the program ended by itself.
HeadlessRun RunProgramAndSignal(const QString& program, const QStringList& arguments, const QString& workFolder,
                                const QString& dataRoot, const QString& lineStart, int signalNumber);

// Runs `program` as RunProgram does, calls `meanwhile` with its process id once it has started,
// and then waits for its end.
HeadlessRun RunProgramWhile(const QString& program, const QStringList& arguments, const QString& workFolder,
                            const QString& dataRoot, const std::function<void(qint64 processId)>& meanwhile);

// Everything the run printed, one line after another, each ending in a newline.
QString PrintedText(const HeadlessRun& run);

// The message of the run: its first "message: ..." line and the lines of its text that follow (up
// to the next printed line of another kind: progress, step, remaining time, report).
QString MessageOf(const HeadlessRun& run);

// The text of every message of the run, without "message: ", each with the lines that follow it.
QStringList MessagesOf(const HeadlessRun& run);
