#pragma once
// Runs the program headless (or the reference script) the way a person scripts a batch, in a
// temporary folder with its own data root and settings, and picks its printed lines apart.

#include <QString>
#include <QStringList>

#include <string>

struct HeadlessRun {
    int exitCode = -1;
    QStringList out;
    QString error;
};

// "exit N", the printed lines and the error output, for a failed expectation.
std::string Describe(const HeadlessRun& run);

// Runs `program` with `arguments` in `workFolder`, with VELMORAN_DATA_ROOT = `dataRoot`.
HeadlessRun RunProgram(const QString& program, const QStringList& arguments, const QString& workFolder,
                       const QString& dataRoot);

// Everything the run printed, one line after another, each ending in a newline.
QString PrintedText(const HeadlessRun& run);

// The message of the run: its "message: ..." line and the lines of its text that follow.
QString MessageOf(const HeadlessRun& run);
