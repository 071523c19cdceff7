// What a run of commands prints: the choosers' answers and the message boxes (ConsolePrompts) and
// the progress window's lines (ConsoleProgress).

#include "platform/ConsoleProgress.h"
#include "platform/ConsolePrompts.h"
#include "platform/JobLauncher.h"
#include "platform/JobTracker.h"
#include "platform/ProgressWin.h"
#include "test_support.h"

#include <gtest/gtest.h>

TEST(ConsolePromptsTest, AnswersInOrderEmptyIsCancelAndNoneLeftIsNamed) {
    QStringList lines;
    ConsolePrompts prompts({"/data/study", "", "/data/in.nii"}, nullptr,
                           [&lines](const QString& line) { lines.append(line); });
    EXPECT_EQ(prompts.ChooseFolder(QString()), QStringLiteral("/data/study"));
    EXPECT_EQ(prompts.ChooseSaveFile(kNiftiFileFilter), QString());  // Cancel
    EXPECT_EQ(prompts.ChooseOpenFile(kNiftiFileFilter), QStringLiteral("/data/in.nii"));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(prompts.ChooseSaveFile(kNiftiFileFilter), QString());
    EXPECT_EQ(prompts.ChooseFolder(QString()), QString());
    prompts.ShowMessage(QStringLiteral("Saving nifti image is completed"));
    EXPECT_EQ(lines, (QStringList{"no answer left for the save chooser: cancelled",
                                  "no answer left for the folder chooser: cancelled",
                                  "message: Saving nifti image is completed"}));
    EXPECT_EQ(prompts.UnansweredChoosers(), 2);
}

TEST(ConsolePromptsTest, WithAWindowThePersonAnswersWhenTheAnswersRunOut) {
    QStringList lines;
    ScriptedPrompts person;
    person.openFiles.push_back(QStringLiteral("/person/picked.nii"));
    ConsolePrompts prompts({"/data/first.nii"}, &person, [&lines](const QString& line) { lines.append(line); });
    EXPECT_EQ(prompts.ChooseOpenFile(kNiftiFileFilter), QStringLiteral("/data/first.nii"));
    EXPECT_EQ(prompts.ChooseOpenFile(kNiftiFileFilter), QStringLiteral("/person/picked.nii"));
    prompts.ShowMessage(QStringLiteral("Done"));
    EXPECT_EQ(lines, QStringList{"message: Done"});  // printed, and shown to the person
    EXPECT_EQ(person.messages, QStringList{"Done"});
    EXPECT_EQ(prompts.UnansweredChoosers(), 0);
}

TEST(ConsoleProgressTest, PercentagesOfTheRangeAndChangedLinesOnly) {
    EnsureQtApplication();
    CProgressWin window;
    QStringList lines;
    new ConsoleProgress(window, [&lines](const QString& line) { lines.append(line); }, [] { return int64_t{0}; });
    window.SetProgressRange(10, 30);  // position 10: 0 %
    window.SetProgressPos(11);        // 5 %
    window.SetProgressPos(11);        // unchanged: nothing
    window.SetProgressText(QStringLiteral("Subject 1"));
    window.SetProgressText(QStringLiteral("Subject 1"));
    window.SetProgressPos(29);  // 95 %
    window.SetProgressPos(40);  // above the range: the bar stops at its end
    window.SetProgressText(QStringLiteral("Subject 2"));
    window.SetProgressRange(0, 0);  // an empty range shows no position
    window.SetProgressRange(0, 65535);
    window.SetProgressPos(65534);  // 99.998 %: whole percentages round down
    EXPECT_EQ(lines, (QStringList{"progress: 0 %", "progress: 5 %", "step: Subject 1", "progress: 95 %",
                                  "progress: 100 %", "step: Subject 2", "progress: 0 %", "progress: 99 %"}));
}

TEST(ConsoleProgressTest, TheRemainingTimeIsPrintedAtMostEveryTenSeconds) {
    EnsureQtApplication();
    CProgressWin window;
    QStringList lines;
    int64_t now = 5000;
    new ConsoleProgress(window, [&lines](const QString& line) { lines.append(line); }, [&now] { return now; });
    const struct {
        int64_t at;
        const char* text;
    } ticks[] = {
        {5000, "Remaining time: 0:1:0"},  {6000, "Remaining time: 0:0:59"}, {14999, "Remaining time: 0:0:50"},
        {15000, "Remaining time: 0:0:49"}, {16000, "Remaining time: 0:0:49"}, {25000, "Remaining time: 0:0:49"},
        {25001, "Remaining time: 0:0:40"},
    };
    for (const auto& tick : ticks) {
        now = tick.at;
        window.SetRemainTimeText(QString::fromLatin1(tick.text));
    }
    EXPECT_EQ(lines, (QStringList{"remaining: Remaining time: 0:1:0", "remaining: Remaining time: 0:0:49",
                                  "remaining: Remaining time: 0:0:40"}));
}

TEST(ConsoleProgressTest, ALineHeldBackIsPrintedBeforeTheNextStepAtTheTopOfTheRangeAndWhenTheJobsEnd) {
    EnsureQtApplication();
    CProgressWin window;
    JobTracker jobs;
    QStringList lines;
    int64_t now = 0;
    auto* console = new ConsoleProgress(window, [&lines](const QString& line) { lines.append(line); }, [&now] { return now; });
    console->FlushWhenIdle(jobs);
    // A quick rendering: its running line, then within the same second its completed line and the
    // bar at the top.
    window.SetProgressRange(1, 100);
    window.SetProgressPos(10);
    window.SetRemainTimeText(QStringLiteral("3D visualization is running"));
    now = 800;
    window.SetRemainTimeText(QStringLiteral("3D visualization has been completed"));
    window.SetProgressPos(100);
    EXPECT_EQ(lines, (QStringList{"progress: 0 %", "progress: 9 %", "remaining: 3D visualization is running",
                                  "remaining: 3D visualization has been completed", "progress: 100 %"}));

    // A job's countdown held back, then its next step: the held line comes first.
    lines.clear();
    now = 20000;
    window.SetRemainTimeText(QStringLiteral("Remaining time: 0:00:09"));
    now = 21000;
    window.SetRemainTimeText(QStringLiteral("Remaining time: 0:00:08"));
    window.SetProgressText(QStringLiteral("Sub02"));
    // A line held back when the last job ends.
    now = 22000;
    window.SetRemainTimeText(QStringLiteral("Remaining time: 0:00:00"));
    jobs.JobStarted();
    jobs.JobEnded(JobOutcome::Completed);
    // A line the countdown went back to is not printed twice.
    now = 23000;
    window.SetRemainTimeText(QStringLiteral("Remaining time: 0:00:05"));
    window.SetRemainTimeText(QStringLiteral("Remaining time: 0:00:00"));
    console->Flush();
    EXPECT_EQ(lines, (QStringList{"remaining: Remaining time: 0:00:09", "remaining: Remaining time: 0:00:08",
                                  "step: Sub02", "remaining: Remaining time: 0:00:00"}));
}

// Two quick 3D views in one run: the second prints its own running and completed lines, though
// they are the same texts as the first's and come within the ten seconds.
TEST(ConsoleProgressTest, EachJobPrintsItsOwnLines) {
    EnsureQtApplication();
    CProgressWin window;
    ScriptedPrompts prompts;
    JobTracker jobs;
    QStringList lines;
    new ConsoleProgress(window, [&lines](const QString& line) { lines.append(line); }, [] { return int64_t{0}; });
    JobLauncher launcher(JobWindow{prompts, jobs, &window, {}});
    JobOptions options;
    options.rangeLo = 1;
    options.rangeHi = 100;
    options.firstPosition = 10;
    const QStringList oneView{"progress: 0 %", "progress: 9 %", "remaining: 3D visualization is running",
                              "remaining: 3D visualization has been completed", "progress: 100 %"};
    for (int view = 1; view <= 2; ++view) {
        const WindowThreadWorkScope ended(launcher);
        launcher.ShowWindowThreadWork(options, QStringLiteral("3D visualization is running"));
        launcher.ShowWindowThreadWorkStep(100, QStringLiteral("3D visualization has been completed"));
    }
    EXPECT_EQ(lines, oneView + oneView);
}
