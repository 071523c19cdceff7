#include "app/CommandLine.h"

#include <cstring>

std::variant<CommandLine, QString> ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    bool haveCommand = false;
    for (qsizetype n = 0; n < arguments.size(); ++n) {
        const QString& argument = arguments[n];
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
            if (!ok || id <= 0) return QStringLiteral("\"%1\" is not a command id").arg(text);
            line.steps.push_back(RunnerStep{RunnerStep::Kind::Command, id, {}, {}});
            haveCommand = true;
        } else if (argument == u"--choose") {
            if (!value(text)) return QStringLiteral("--choose needs a path (an empty one is Cancel)");
            line.answers.append(text);
        } else if (argument == u"--set") {
            if (!value(text)) return QStringLiteral("--set needs LABEL=VALUE");
            // Split at the last "=": labels may hold "=" themselves.
            const qsizetype split = text.lastIndexOf(u'=');
            if (split <= 0) return QStringLiteral("--set needs LABEL=VALUE, not \"%1\"").arg(text);
            if (!haveCommand) return QStringLiteral("--set %1 has no --command before it").arg(text);
            line.steps.push_back(RunnerStep{RunnerStep::Kind::Set, 0, text.left(split), text.mid(split + 1)});
        } else if (argument == u"--press") {
            if (!value(text) || text.isEmpty()) return QStringLiteral("--press needs a button's text");
            if (!haveCommand) return QStringLiteral("--press %1 has no --command before it").arg(text);
            line.steps.push_back(RunnerStep{RunnerStep::Kind::Press, 0, text, {}});
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            return QStringLiteral("unknown option %1").arg(argument);
        } else if (!line.file.isEmpty()) {
            return QStringLiteral("only one image can be opened: %1").arg(argument);
        } else {
            line.file = argument;
        }
    }
    return line;
}

QString CommandLineUsage() {
    return QStringLiteral(
        "usage: velmoran [FILE]\n"
        "       velmoran [--headless] [FILE] --command ID [--command ID]... [--choose PATH]...\n"
        "                [--set LABEL=VALUE]... [--press TEXT]...\n"
        "  FILE               an image to open, as File Open opens it\n"
        "  --command ID       pick the command ID as from the menu; each one waits until the\n"
        "                     previous command and its jobs have ended\n"
        "  --choose PATH      the next answer to a folder, open or save chooser; \"\" is Cancel\n"
        "  --set LABEL=VALUE  fill the edit box labelled LABEL of the dialog the last command showed\n"
        "                     (split at the last \"=\")\n"
        "  --press TEXT       click the button with that text in that dialog\n"
        "  --headless         no splash, no window; messages and progress are printed\n"
        "exit status: 0 done, 1 wrong arguments, 2 a command not available or refused or a control\n"
        "not found, 3 a command or a job failed, or a job skipped subjects\n");
}

bool HeadlessRequested(int argc, const char* const* argv) {
    for (int n = 1; n < argc; ++n) {
        if (std::strcmp(argv[n], "--headless") == 0) return true;
        // The value of an option is not an option of its own ("--choose --headless" is a path).
        if (std::strcmp(argv[n], "--command") == 0 || std::strcmp(argv[n], "--choose") == 0 ||
            std::strcmp(argv[n], "--set") == 0 || std::strcmp(argv[n], "--press") == 0)
            ++n;
    }
    return false;
}
