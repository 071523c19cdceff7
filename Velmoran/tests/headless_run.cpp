#include "headless_run.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

std::string Describe(const HeadlessRun& run) {
    return ("exit " + QString::number(run.exitCode) + "\nout:\n" + run.out.join(u'\n') + "\nerr:\n" + run.error)
        .toStdString();
}

HeadlessRun RunProgram(const QString& program, const QStringList& arguments, const QString& workFolder,
                       const QString& dataRoot) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORAN_DATA_ROOT"), dataRoot);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), workFolder + QStringLiteral("/config"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workFolder);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(900000)) << arguments.join(u' ').toStdString();
    HeadlessRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.out = out.isEmpty() ? QStringList() : out.split(u'\n');
    run.error = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString PrintedText(const HeadlessRun& run) {
    return run.out.isEmpty() ? QString() : run.out.join(u'\n') + u'\n';
}

QString MessageOf(const HeadlessRun& run) {
    int first = 0;
    while (first < run.out.size() && !run.out[first].startsWith(QStringLiteral("message: "))) ++first;
    if (first == run.out.size()) return {};
    const QStringList lines = run.out.mid(first);
    // The text ends at the next printed line of another kind.
    int end = 1;
    while (end < lines.size() && !lines[end].startsWith(QStringLiteral("message: ")) &&
           !lines[end].startsWith(QStringLiteral("progress: ")) && !lines[end].startsWith(QStringLiteral("step: ")) &&
           !lines[end].startsWith(QStringLiteral("remaining: ")))
        ++end;
    return lines.mid(0, end).join(u'\n');
}
