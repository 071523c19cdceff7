#pragma once
// The program's command line:
//   velmoran [FILE]
//   velmoran [--headless] [FILE] --command ID [--command ID]... [--choose PATH]... [--set LABEL=VALUE]...
//            [--press TEXT]...
//   velmoran --help | -h | --version
// FILE is opened as File Open opens it. Each --command is picked as from the menu, in order; the
// --set and --press that follow a command fill and press the dialog it showed. --choose answers
// the folder, open and save choosers in order, wherever they stand on the line; an empty answer is
// Cancel. --headless and --choose need a --command.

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

// The arguments after the program's name (Qt's own options taken out). A wrong line gives the reason.
std::variant<CommandLine, QString> ParseCommandLine(const QStringList& arguments);

// The usage text, printed with a wrong line and for --help: the options, where the command ids are
// listed and the exit statuses.
QString CommandLineUsage();

// These read the arguments before the application object exists: it needs a platform, and a
// window platform needs a display. An option's value is no option ("--choose --headless" is a path).
// Whether --headless is among the arguments (the platform to use).
bool HeadlessRequested(int argc, const char* const* argv);
// The text --help or -h (the usage) or --version asks for, ending in a newline; empty when neither
// is among the arguments.
QString RequestedInformation(int argc, const char* const* argv);
