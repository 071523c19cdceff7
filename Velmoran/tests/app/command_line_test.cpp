// The command line: steps in their order, answers wherever they stand, --set split at the last
// "=", and the lines refused with a reason.

#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {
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
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << test.arguments.join(u' ').toStdString();
        EXPECT_EQ(Describe(std::get<CommandLine>(parsed)), test.parsed);
    }
    EXPECT_FALSE(std::get<CommandLine>(ParseCommandLine({"a.nii"})).RunsCommands());
    EXPECT_TRUE(std::get<CommandLine>(ParseCommandLine({"--headless"})).RunsCommands());
}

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
    };
    for (const auto& test : cases) {
        const auto parsed = ParseCommandLine(test.arguments);
        ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << test.arguments.join(u' ').toStdString();
        EXPECT_EQ(std::get<QString>(parsed), test.reason);
    }
}

TEST(CommandLineTest, HeadlessIsFoundBeforeTheApplicationExists) {
    const char* headless[] = {"velmoran", "--command", "1", "--headless"};
    const char* asAnswer[] = {"velmoran", "--choose", "--headless"};
    const char* none[] = {"velmoran", "a.nii"};
    EXPECT_TRUE(HeadlessRequested(4, headless));
    EXPECT_FALSE(HeadlessRequested(3, asAnswer));
    EXPECT_FALSE(HeadlessRequested(2, none));
}
