// The command line: steps in their order, answers wherever they stand, --set split at the last
// "=", and the lines refused with a reason.

#include "app/CommandLine.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace {
// Flattens a parsed line into one string, so that a whole result is compared at once and a
// mismatch prints readably. Steps keep their order, while answers come last because CommandLine
// holds them in a list of their own. The brackets make empty values and trailing spaces visible,
// as in "set [Low = 0.01 ] []".
QString Describe(const CommandLine& line) {
    QStringList parts;
    if (line.headless) parts.append("headless");
    if (!line.file.isEmpty()) parts.append("file " + line.file);
    for (const RunnerStep& step : line.steps) {
        switch (step.kind) {
        case RunnerStep::Kind::Command: parts.append(QStringLiteral("command %1").arg(step.id)); break;
        case RunnerStep::Kind::Set: parts.append("set [" + step.label + "] [" + step.value + "]"); break;
        case RunnerStep::Kind::Press: parts.append("press [" + step.label + "]"); break;
        }
    }
    for (const QString& answer : line.answers) parts.append("choose [" + answer + "]");
    return parts.join(QStringLiteral(", "));
}
}  // namespace

// The cases pin down how arguments bind. --choose takes the next argument even if it looks like an
// option, so "--choose --headless" is an answer and leaves headless off. --set splits at the last
// "=", since labels may contain "=" themselves: the DTI label keeps its "0=BAMask" and only the
// final 2 is the value. An empty --choose is kept as an answer.
TEST(CommandLineTest, StepsAnswersAndTheImage) {
    const struct {
        QStringList arguments;
        QString parsed;
    } cases[] = {
        {{}, ""},
        {{"a.nii"}, "file a.nii"},
        {{"--headless", "--command", "57601", "--choose", "in.nii", "--command", "57603", "--choose", ""},
         "headless, command 57601, command 57603, choose [in.nii], choose []"},
        {{"--choose", "--headless", "--command", "32870"}, "command 32870, choose [--headless]"},
        {{"--command", "32870", "--set", "DTI mode choice: 0=BAMask, 1=AALMask,2=LocalBA;3=EurlaDist=2", "--set",
          "Low = 0.01 =", "--press", "Starting filter"},
         "command 32870, set [DTI mode choice: 0=BAMask, 1=AALMask,2=LocalBA;3=EurlaDist] [2], set [Low = 0.01 ] [], "
         "press [Starting filter]"},
        {{"x.nii", "--command", "57603"}, "file x.nii, command 57603"},
    };
    for (const auto& test : cases) {
        const auto parsed = ParseCommandLine(test.arguments);
        // Checked with ASSERT because std::get on the wrong alternative throws; a failure ends the
        // test at this case, and the printed arguments tell which one it was.
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << test.arguments.join(u' ').toStdString();
        EXPECT_EQ(Describe(std::get<CommandLine>(parsed)), test.parsed);
    }
    EXPECT_FALSE(std::get<CommandLine>(ParseCommandLine({"a.nii"})).RunsCommands());
    EXPECT_TRUE(std::get<CommandLine>(ParseCommandLine({"--headless", "--command", "1"})).RunsCommands());
}

// A refused line comes back as a QString holding the reason, compared word for word, so rewording
// a message means changing it here too. An empty label in --set is refused although an empty value
// is accepted above. With both --headless and --choose but no command, the --headless reason is
// the one reported. The double space in the last case is the empty answer printed in its place.
TEST(CommandLineTest, WrongLinesGiveTheirReason) {
    const struct {
        QStringList arguments;
        QString reason;
    } cases[] = {
        {{"--command"}, "--command needs a command id"},
        {{"--command", "12a"}, "\"12a\" is not a command id"},
        {{"--command", "0"}, "\"0\" is not a command id"},
        {{"--press", "Run"}, "--press Run has no --command before it"},
        {{"--command", "1", "--set", "=5"}, "--set needs LABEL=VALUE, not \"=5\""},
        {{"--command", "1", "--press", ""}, "--press needs a button's text"},
        {{"--choose"}, "--choose needs a path (an empty one is Cancel)"},
        {{"-x"}, "unknown option -x"},
        {{"a", "b"}, "only one image can be opened: b"},
        // Nothing to run, no chooser to answer.
        {{"--headless"}, "--headless needs a --command to run"},
        {{"--headless", "--choose", "x"}, "--headless needs a --command to run"},
        {{"--headless", "a.nii"}, "--headless needs a --command to run"},
        {{"--choose", "x"}, "--choose x answers no chooser: there is no --command"},
        {{"a.nii", "--choose", ""}, "--choose  answers no chooser: there is no --command"},
    };
    for (const auto& test : cases) {
        const auto parsed = ParseCommandLine(test.arguments);
        ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << test.arguments.join(u' ').toStdString();
        EXPECT_EQ(std::get<QString>(parsed), test.reason);
    }
}

// Works on the raw argument array, whose count includes the program name, so the numbers passed
// below must match the array lengths. The second array shows that a --headless standing as the
// value of --choose does not count.
TEST(CommandLineTest, HeadlessIsFoundBeforeTheApplicationExists) {
    const char* headless[] = {"velmoran", "--command", "1", "--headless"};
    const char* asAnswer[] = {"velmoran", "--choose", "--headless"};
    const char* none[] = {"velmoran", "a.nii"};
    EXPECT_TRUE(HeadlessRequested(4, headless));
    EXPECT_FALSE(HeadlessRequested(3, asAnswer));
    EXPECT_FALSE(HeadlessRequested(2, none));
}

// The request wins over the rest of the line: --help is answered even with an unknown --bad after
// it. An empty string means that nothing was asked for and the program should go on.
TEST(CommandLineTest, HelpAndVersionAreFoundBeforeTheApplicationExists) {
    const QString version = QStringLiteral("Velmoran, Version 1.0\n");
    const struct {
        std::vector<const char*> arguments;
        QString printed;
    } cases[] = {
        {{"velmoran", "--help"}, CommandLineUsage()},
        {{"velmoran", "-h"}, CommandLineUsage()},
        {{"velmoran", "--headless", "--command", "32870", "--help", "--bad"}, CommandLineUsage()},
        {{"velmoran", "--version"}, version},
        {{"velmoran", "a.nii", "--version"}, version},
        // A value, not an option.
        {{"velmoran", "--choose", "--help", "--command", "57601"}, QString()},
        {{"velmoran", "--command", "1", "--press", "--version"}, QString()},
        {{"velmoran", "a.nii"}, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequestedInformation(static_cast<int>(c.arguments.size()), c.arguments.data()), c.printed)
            << c.arguments.size();
}

// The usage says what each exit status means and where the command ids are listed.
TEST(CommandLineTest, TheUsageNamesTheExitStatusesAndWhereTheIdsAre) {
    const QString usage = CommandLineUsage();
    // The leading line feed and two spaces tie each status to the start of its own line, so a
    // digit elsewhere in the usage cannot satisfy the check.
    for (const char* status : {"\n  0  every command ran", "\n  1  wrong arguments", "\n  2  a command not available",
                               "\n  3  a command failed"})
        EXPECT_TRUE(usage.contains(QLatin1String(status))) << status;
    EXPECT_TRUE(usage.contains(QStringLiteral("(SIGTERM, SIGINT, SIGHUP)")));
    const QString listed = QStringLiteral("Velmoran/core/MenuCommands.h");
    // The path is asserted in the usage first and then opened under the source directory, so
    // moving the header without updating the usage fails here. The test therefore needs the source
    // tree when it runs.
    ASSERT_TRUE(usage.contains(listed));
    QFile ids(QStringLiteral(VELMORAN_SOURCE_DIR "/") + listed);
    ASSERT_TRUE(ids.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ids.readAll().contains("ID_FILE_OPEN = 57601"));
}
