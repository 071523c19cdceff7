#pragma once
// The program's command line:
//   velmoran [FILE]
//   velmoran [--headless] [FILE] --command ID [--command ID]... [--choose PATH]... [--set LABEL=VALUE]...
//            [--press TEXT]...
// FILE is opened as File Open opens it. Each --command is picked as from the menu, in order; the
// --set and --press that follow a command fill and press the dialog it showed. --choose answers
// the folder, open and save choosers in order, wherever they stand on the line; an empty answer is
// Cancel.

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

struct RunnerStep {
    enum class Kind { Command, Set, Press };
    Kind kind = Kind::Command;
    int id = 0;     // Command
    QString label;  // Set: the edit box's label; Press: the button's text
    QString value;  // Set
};

struct CommandLine {
    bool headless = false;
    QString file;
    std::vector<RunnerStep> steps;
    QStringList answers;

    // Whether the program runs the command runner (and ends when it is done) rather than waiting
    // for the person.
    bool RunsCommands() const { return headless || !steps.empty(); }
};

// The arguments after the program's name. A wrong line gives the reason.
std::variant<CommandLine, QString> ParseCommandLine(const QStringList& arguments);

// The usage text printed with a wrong line.
QString CommandLineUsage();

// Whether --headless is among the arguments; read before the application object exists, which
// needs to know the platform to use.
bool HeadlessRequested(int argc, const char* const* argv);
