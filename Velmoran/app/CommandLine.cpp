/*
 * Turns the arguments into ordered steps and chooser answers, or into a sentence that tells why
 * the line is wrong. ParseCommandLine does this in one pass and stops at the first error.
 * HeadlessRequested and RequestedInformation scan the raw argv through OptionGiven instead and
 * validate nothing. The options that take a value are named in both scans, so a new one has to be
 * added to both.
 */
#include "app/CommandLine.h"

#include "app/ProgramVersion.h"

#include <cstring>
#include <initializer_list>

std::variant<CommandLine, QString> ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    bool haveCommand = false;
    for (qsizetype n = 0; n < arguments.size(); ++n) {
        const QString& argument = arguments[n];
        // Moves n on to the value, so the loop does not read it again as an argument. A value may
        // start with a dash; only the end of the line makes this fail.
        const auto value = [&](QString& out) {
            if (n + 1 >= arguments.size()) return false;
            out = arguments[++n];
            return true;
        };
        QString text;
        if (argument == u"--headless") {
            line.headless = true;
        } else if (argument == u"--command") {
            if (!value(text)) return QStringLiteral("--command needs a command id");
            bool ok = false;
            const int id = text.toInt(&ok);
            // "12a" fails the conversion, while "0" and "-5" convert but are out of range.
            if (!ok || id <= 0) return QStringLiteral("\"%1\" is not a command id").arg(text);
            line.steps.push_back(RunnerStep{RunnerStep::Kind::Command, id, {}, {}});
            haveCommand = true;
        } else if (argument == u"--choose") {
            if (!value(text)) return QStringLiteral("--choose needs a path (an empty one is Cancel)");
            // Answers are kept apart from the steps because they may stand before the command they
            // serve; whether there is a command at all is checked after the loop.
            line.answers.append(text);
        } else if (argument == u"--set") {
            if (!value(text)) return QStringLiteral("--set needs LABEL=VALUE");
            // Split at the last "=": labels may hold "=" themselves.
            const qsizetype split = text.lastIndexOf(u'=');
            // lastIndexOf gives -1 without a "=" and 0 for an empty label, and both are refused.
            // "a=b=3" sets the box "a=b" to "3", and "a=" sets "a" to an empty text.
            if (split <= 0) return QStringLiteral("--set needs LABEL=VALUE, not \"%1\"").arg(text);
            // Steps run in line order, so a --set ahead of the first --command would have no
            // dialog to fill.
            if (!haveCommand) return QStringLiteral("--set %1 has no --command before it").arg(text);
            line.steps.push_back(RunnerStep{RunnerStep::Kind::Set, 0, text.left(split), text.mid(split + 1)});
        } else if (argument == u"--press") {
            if (!value(text) || text.isEmpty()) return QStringLiteral("--press needs a button's text");
            if (!haveCommand) return QStringLiteral("--press %1 has no --command before it").arg(text);
            line.steps.push_back(RunnerStep{RunnerStep::Kind::Press, 0, text, {}});
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            // --help, -h and --version end up here too, so RequestedInformation has to be asked
            // before this parser. A lone "-" passes and is taken as the file.
            return QStringLiteral("unknown option %1").arg(argument);
        } else if (!line.file.isEmpty()) {
            return QStringLiteral("only one image can be opened: %1").arg(argument);
        } else {
            line.file = argument;
        }
    }
    // Without a command there is nothing to run and no chooser to answer.
    if (!haveCommand && line.headless) return QStringLiteral("--headless needs a --command to run");
    if (!haveCommand && !line.answers.isEmpty())
        return QStringLiteral("--choose %1 answers no chooser: there is no --command").arg(line.answers.first());
    return line;
}

// The text ends in its own newline, so RequestedInformation returns it unchanged. The statuses 2
// and 3 are set in CommandRunner and have to stay in step with this list.
QString CommandLineUsage() {
    return QStringLiteral(
        "usage: velmoran [FILE]\n"
        "       velmoran [--headless] [FILE] --command ID [--command ID]... [--choose PATH]...\n"
        "                [--set LABEL=VALUE]... [--press TEXT]...\n"
        "       velmoran --help | -h | --version\n"
        "  FILE               an image to open, as File Open opens it\n"
        "  --command ID       pick the command ID as from the menu; each one waits until the\n"
        "                     previous command and its jobs have ended. The ids are listed in\n"
        "                     Velmoran/core/MenuCommands.h; README.md tells what the commands\n"
        "                     without a menu item read and write\n"
        "  --choose PATH      the next answer to a folder, open or save chooser; \"\" is Cancel\n"
        "  --set LABEL=VALUE  fill the edit box labelled LABEL of the dialog the last command showed\n"
        "                     (split at the last \"=\")\n"
        "  --press TEXT       click the button with that text in that dialog\n"
        "  --headless         no splash, no window; messages and progress are printed\n"
        "  --help, -h         print this text\n"
        "  --version          print the version\n"
        "exit status:\n"
        "  0  every command ran and its jobs ended\n"
        "  1  wrong arguments\n"
        "  2  a command not available or refused, a setting refused before any file was read\n"
        "     (a data root that is not there among them), or a --set or --press that found no\n"
        "     control\n"
        "  3  a command failed, a job failed or skipped subjects, a message told of a failure,\n"
        "     or the run was stopped (SIGTERM, SIGINT, SIGHUP)\n");
}

namespace {

// Whether one of `names` stands among the arguments as an option.
bool OptionGiven(int argc, const char* const* argv, std::initializer_list<const char*> names) {
    // Starts at 1 because argv[0] is the program's name.
    for (int n = 1; n < argc; ++n) {
        for (const char* name : names)
            if (std::strcmp(argv[n], name) == 0) return true;
        // Steps over the option's value: in "--press --help" the second word is a button's text
        // and does not count. When the value is absent, n passes argc and the loop ends.
        if (std::strcmp(argv[n], "--command") == 0 || std::strcmp(argv[n], "--choose") == 0 ||
            std::strcmp(argv[n], "--set") == 0 || std::strcmp(argv[n], "--press") == 0)
            ++n;
    }
    return false;
}

}  // namespace

bool HeadlessRequested(int argc, const char* const* argv) { return OptionGiven(argc, argv, {"--headless"}); }

QString RequestedInformation(int argc, const char* const* argv) {
    // The usage wins when both help and version are asked for.
    if (OptionGiven(argc, argv, {"--help", "-h"})) return CommandLineUsage();
    if (OptionGiven(argc, argv, {"--version"})) return kProgramVersion + u'\n';
    return {};
}
