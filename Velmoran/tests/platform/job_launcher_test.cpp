// The job launcher: what a job reports through its context (position, caption, remaining time)
// reaches the progress window queued, while the window thread waits for the job; the countdown
// writes the program's lines; a second start is refused while one runs; the owner closes the job
// before the tracker counts it ended.

#include "platform/CommandTable.h"
#include "platform/JobLauncher.h"
#include "platform/ProgressWin.h"
#include "test_support.h"
#include "velmoran_common/run_stop.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <new>
#include <thread>

namespace {

// Each test builds its launcher in its own body, so the launcher is gone before the prompts,
// tracker and window it works on. The environment comes first so that it is set up before the
// progress window, a widget, and outlives it.
struct JobLauncherTest : ::testing::Test {
    QtTestEnvironment environment;
    ScriptedPrompts prompts;
    JobTracker jobs;
    CProgressWin progress;
    int shown = 0;
    QStringList steps, remainLines;
    std::vector<int> positions;

    // These connections name no receiver object, so each lambda runs at once in the thread that
    // emits the signal. The lists therefore hold the exact order of changes, and they have no lock
    // because the window is changed on the test's thread.
    JobLauncherTest() {
        QObject::connect(&progress, &CProgressWin::StepTextSet, [this](const QString& text) { steps << text; });
        QObject::connect(&progress, &CProgressWin::RemainTimeTextSet, [this](const QString& line) { remainLines << line; });
        // Only the position is kept; the range is dropped. Setting up a job gives two entries, the
        // lower end of the range and then the first position: 1 and 10 for a range of 1 to 100
        // that starts at 10.
        QObject::connect(&progress, &CProgressWin::PositionSet, [this](int position, int, int) { positions.push_back(position); });
    }

    // The last member stands in for showing the window: it only counts the calls, so the window
    // stays hidden. Tests that check visibility build their own JobWindow, which calls show() as
    // well.
    JobWindow Window() { return JobWindow{prompts, jobs, &progress, [this] { ++shown; }}; }
};

}  // namespace

TEST(RemainingTime, TheProgramsLinesComeFromOneHelper) {
    // The mean time of the items done for each item to come, rounded up (worked by hand).
    const struct {
        double elapsed;
        int done, count;
        double remaining;
    } estimates[] = {
        {30.9, 1, 4, 93.0},   // 30.9 x 3 = 92.7
        {30.0, 1, 4, 90.0},   // whole seconds stay whole
        {12.4, 31, 84, 22.0},  // 84 areas of 0.4 s: 0.4 x 53 = 21.2, not 0 at 37 %
        {0.01, 1, 84, 1.0},   // work left never reads 0
        {48.0, 4, 4, 0.0},    // nothing left
        {5.0, 0, 4, 0.0},     // nothing done yet: no estimate
    };
    // Exact comparison of doubles works here because every expected result is a whole number of
    // seconds.
    for (const auto& e : estimates)
        EXPECT_EQ(e.remaining, RemainingSecondsAfterWork(e.elapsed, e.done, e.count)) << e.elapsed << " " << e.done;

    // The countdown keeps its state between calls, so the steps below depend on their order:
    // Restart, then Estimate, then a Tick for each second, then Stop.
    JobCountdown countdown;
    EXPECT_EQ(JobCountdown::kCalculating, countdown.Restart());
    EXPECT_EQ(QStringLiteral("... is calculating remain time"), countdown.Tick());  // nothing to count yet
    // The line shows whole seconds with the fraction dropped: 3601.7 s reads as 3601 s, which is 1
    // h 0 min 1 s. The next tick takes one second off and reads 1:00:00.
    EXPECT_EQ(QStringLiteral("Remaining time: 1:00:01"), countdown.Estimate(3601.7));
    EXPECT_EQ(QStringLiteral("Remaining time: 1:00:00"), countdown.Tick());  // a tick in the estimate's form
    countdown.Stop();
    EXPECT_EQ(QStringLiteral("Remaining time: 1:00:00"), countdown.Tick());  // a stray tick after the end
    // Restart makes a stopped countdown usable again. From an estimate of 1 s the first tick
    // reaches 0, and the second has to stay there.
    countdown.Restart();
    countdown.Estimate(1.0);
    EXPECT_EQ(QStringLiteral("Remaining time: 0:00:00"), countdown.Tick());
    EXPECT_EQ(QStringLiteral("Remaining time: 0:00:00"), countdown.Tick());  // never below 0

    // The view's second countdown and the fibre builder's minute countdown (3727 s = 1 h 2 min 7 s).
    float seconds = 3727.0f;
    // 3727 - 1 = 3726 s, which is 3600 + 2 x 60 + 6, so 1:02:06.
    EXPECT_EQ(QStringLiteral("Remaining time: 1:02:06"), CountDownOneSecond(seconds));
    float minutes = 91.0f;
    // The value is in minutes here: 91 - 1 = 90 min is 1:30:00. The variable passed in is itself
    // lowered, as the next check shows.
    EXPECT_EQ(QStringLiteral("Remaining time: 1:30:00"), CountDownOneMinute(minutes));
    EXPECT_EQ(90.0f, minutes);
}

TEST_F(JobLauncherTest, ProgressCaptionAndRemainingTimeReachTheWindowThroughTheLauncher) {
    JobLauncher launcher(Window());
    JobOptions options;
    options.what = QStringLiteral("run the test job");
    options.rangeLo = 1;
    options.rangeHi = 100;
    options.firstPosition = 1;
    options.caption = QStringLiteral("Procedure is running, please waiting ....");
    options.countdown = true;
    // The promise holds the job in the middle of its work, so the window can be checked at a known
    // point instead of by timing.
    std::promise<void> release;
    // A shared_future can be copied, so the job's body carries its own copy; a plain future would
    // make the lambda move-only.
    std::shared_future<void> released = release.get_future().share();
    // Written by the job's thread and read by this one, hence atomic. It is set after the three
    // reports, so once it reads true all of them have been made.
    std::atomic<bool> reported{false};
    ASSERT_TRUE(launcher.Start(options, [released, &reported](JobContext& context) {
        context.ReportCaption("Sub1");
        context.ReportProgress(25);
        context.ReportRemainingSeconds(90.0);
        reported = true;
        released.wait();  // holds the job until the window thread has looked
        context.ReportCaption("Sub2");
        context.ReportProgress(100);
        return true;
    }));
    // On the window thread at the start: the window shown, its range, first position and caption,
    // the countdown's first line, the tracker counting the job.
    EXPECT_EQ(1, shown);
    // The first 1 comes from the range being set, the second from firstPosition.
    EXPECT_EQ((std::vector<int>{1, 1}), positions);
    EXPECT_EQ(QStringList{QStringLiteral("Procedure is running, please waiting ....")}, steps);
    EXPECT_EQ(QStringList{QStringLiteral("... is calculating remain time")}, remainLines);
    EXPECT_TRUE(launcher.TimerRunning());
    EXPECT_FALSE(jobs.IsIdle());

    // The job has reported without waiting for this thread: nothing reached the window until this
    // thread handles its events.
    while (!reported.load()) std::this_thread::yield();
    // The wait above must not handle events: position 25 has been reported by now, and its absence
    // here shows that reports are queued and not written straight to the window.
    EXPECT_EQ((std::vector<int>{1, 1}), positions);
    // The remaining time is the last of the three reports and queued calls keep their order, so
    // when its line is there the caption and the position have arrived too. 90 s reads as 0:01:30.
    ProcessEventsUntil([&] { return remainLines.contains(QStringLiteral("Remaining time: 0:01:30")); });
    EXPECT_EQ((std::vector<int>{1, 1, 25}), positions);
    EXPECT_EQ(25, progress.Bar()->value());
    EXPECT_EQ(QStringLiteral("Sub1"), progress.StepText());
    // The tick is called by hand, so the test need not wait a real second: 90 - 1 = 89 s, or
    // 0:01:29.
    launcher.OnTimer();  // one second later
    EXPECT_EQ(QStringLiteral("Remaining time: 0:01:29"), progress.RemainTimeText());
    EXPECT_EQ(QStringLiteral("Remaining time: 0:01:29"), launcher.RemainTimeLine());

    // The release has to come before Wait, or the job would wait for this thread while this thread
    // waits for the job.
    release.set_value();
    launcher.Wait();  // this thread blocks on the job; the job never blocks on this thread
    // After Wait the job's last reports are still queued. Handling events until the launcher no
    // longer runs brings in "Sub2", position 100 and the end of the job.
    ProcessEventsUntil([&] { return !launcher.Running(); });
    EXPECT_EQ(100, progress.Bar()->value());
    EXPECT_EQ(QStringLiteral("Sub2"), progress.StepText());
    EXPECT_FALSE(launcher.TimerRunning());
    EXPECT_TRUE(jobs.IsIdle());
    EXPECT_EQ(0, jobs.UnsuccessfulJobs());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(JobLauncherTest, AJobsOwnCountdownRuleIsDrivenByTheLaunchersTimer) {
    JobLauncher launcher(Window());
    std::vector<int> heard;
    QObject::connect(&launcher, &JobLauncher::Progress, [&](int position) { heard.push_back(position); });
    JobOptions options;
    options.what = QStringLiteral("build the model");
    options.countdown = true;
    // A rule that has no estimate on its first tick, then creeps the bar a point a second.
    int ticks = 0;
    // The rule replaces the launcher's own countdown: each tick calls it, and it returns either
    // nothing or a new bar position with its line. OnTimer is called on this thread, so the plain
    // int needs no lock.
    options.countdownRule = [&ticks]() -> std::optional<CountdownStep> {
        if (++ticks == 1) return std::nullopt;
        // On the second tick ticks is 2, so the position is 40 + 2 = 42 and the line ends in 20 -
        // 2 = 18. The arguments of arg pad the number to two digits with a zero.
        return CountdownStep{40 + ticks, QStringLiteral("Remaining time: 0:00:%1").arg(20 - ticks, 2, 10, QLatin1Char('0'))};
    };
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> reported{false};
    ASSERT_TRUE(launcher.Start(options, [released, &reported](JobContext& context) {
        context.ReportProgress(40);
        context.ReportRemainTimeLine("Remaining time: 0:00:20");
        reported = true;
        released.wait();
        return true;
    }));
    EXPECT_EQ(QStringList{QStringLiteral("... is calculating remain time")}, remainLines);
    while (!reported.load()) std::this_thread::yield();
    // Two lines are the calculating line from the start and the job's own "0:00:20". The rule has
    // not been asked yet.
    ProcessEventsUntil([&] { return remainLines.size() == 2; });
    EXPECT_EQ(QStringLiteral("Remaining time: 0:00:20"), progress.RemainTimeText());
    EXPECT_EQ(40, progress.Bar()->value());

    launcher.OnTimer();  // no estimate: bar and line stay
    EXPECT_EQ(2, remainLines.size());
    EXPECT_EQ(40, progress.Bar()->value());
    // The second tick is the first for which the rule has an estimate, so bar and line now move
    // together.
    launcher.OnTimer();
    EXPECT_EQ(42, progress.Bar()->value());
    EXPECT_EQ(QStringLiteral("Remaining time: 0:00:18"), progress.RemainTimeText());
    EXPECT_EQ(QStringLiteral("Remaining time: 0:00:18"), launcher.RemainTimeLine());
    // The 40 was reported by the job and the 42 came from the rule. The tick without an estimate
    // added nothing.
    EXPECT_EQ((std::vector<int>{40, 42}), heard) << "the owner hears the rule's positions too";

    release.set_value();
    launcher.Wait();
    ProcessEventsUntil([&] { return !launcher.Running(); });
    EXPECT_FALSE(launcher.TimerRunning());
}

TEST_F(JobLauncherTest, ASecondStartIsRefusedWhileOneRunsAndTheNextStartWorks) {
    JobLauncher launcher(Window());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    JobOptions options;
    options.what = QStringLiteral("wait");
    // The body only waits, so the launcher is sure to be busy when the second start is tried.
    ASSERT_TRUE(launcher.Start(options, [released](JobContext&) {
        released.wait();
        return true;
    }));
    std::atomic<bool> secondRan{false};
    // The refusal shows in three ways: Start returns false, a message is given, and the body never
    // sets its flag.
    EXPECT_FALSE(launcher.Start(options, [&secondRan](JobContext&) {
        secondRan = true;
        return true;
    }));
    EXPECT_EQ(QStringList{kAnotherJobIsRunning}, prompts.messages);
    EXPECT_EQ(1, jobs.RunningJobs());  // the refused start was not counted
    release.set_value();
    launcher.Wait();
    ProcessEventsUntil([&] { return !launcher.Running(); });
    // Checked only after the first job has ended, so a second body that had been put off instead
    // of refused would be noticed too.
    EXPECT_FALSE(secondRan);
    EXPECT_TRUE(jobs.IsIdle());

    // The job has ended: the launcher runs the next one.
    std::atomic<bool> thirdRan{false};
    ASSERT_TRUE(launcher.Start(options, [&thirdRan](JobContext&) {
        thirdRan = true;
        return true;
    }));
    launcher.Wait();
    ProcessEventsUntil([&] { return !launcher.Running(); });
    EXPECT_TRUE(thirdRan);
    // Still the one message from the refused start; the third start gave none.
    EXPECT_EQ(1, prompts.messages.size());
}

TEST_F(JobLauncherTest, TheOwnerClosesTheJobBeforeTheTrackerCountsItEnded) {
    JobLauncher launcher(Window());
    JobOptions options;
    options.what = QStringLiteral("skip a subject");
    // Both flags begin with the opposite of what is expected, so a callback that was never called
    // would fail the test as well.
    bool idleWhenClosed = true;
    // The finish is told whether the body succeeded and answers with the outcome that is counted.
    // Here the body returns true, yet SkippedSubjects makes the tracker count one unsuccessful
    // job.
    options.finish = [&](bool succeeded) {
        idleWhenClosed = jobs.IsIdle();
        prompts.ShowMessage(succeeded ? QStringLiteral("done") : QStringLiteral("failed"));
        return JobOutcome::SkippedSubjects;
    };
    bool idleWhenFinished = false;
    // Finished comes after the tracker has let go of the job, so a listener may already rely on
    // IsIdle. The order is finish, tracker, Finished.
    QObject::connect(&launcher, &JobLauncher::Finished, [&] { idleWhenFinished = jobs.IsIdle(); });
    ASSERT_TRUE(launcher.Start(options, [](JobContext&) { return true; }));
    launcher.Wait();
    ProcessEventsUntil([&] { return !launcher.Running(); });
    EXPECT_FALSE(idleWhenClosed);
    EXPECT_TRUE(idleWhenFinished);
    EXPECT_EQ(QStringList{QStringLiteral("done")}, prompts.messages);
    EXPECT_EQ(1, jobs.UnsuccessfulJobs());
}

TEST_F(JobLauncherTest, AJobWithoutTheWindowOrTheTrackerLeavesBothAlone) {
    JobLauncher launcher(Window());
    JobOptions options;
    options.what = QStringLiteral("list the pixel values");
    options.useProgressWindow = false;
    options.counted = false;
    // A countdown is asked for on purpose: without the progress window it must neither start the
    // timer nor write a line.
    options.countdown = true;
    // The return type is written out because the body only throws and would otherwise be deduced
    // as void.
    ASSERT_TRUE(launcher.Start(options, [](JobContext& context) -> bool {
        context.ReportProgress(50);
        context.ReportCaption("Sub1");
        throw std::bad_alloc();
    }));
    // True whether or not the body is still running, because the job was never counted.
    EXPECT_TRUE(jobs.IsIdle());
    launcher.Wait();
    ProcessEventsUntil([&] { return !launcher.Running(); });
    EXPECT_EQ(0, shown);
    EXPECT_TRUE(positions.empty());
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_TRUE(remainLines.isEmpty());
    EXPECT_FALSE(launcher.TimerRunning());
    // The launcher catches the exception and builds the message from options.what, which is why
    // that text is worded to follow "to".
    EXPECT_EQ(QStringList{QStringLiteral("Not enough memory to list the pixel values.")}, prompts.messages);
    // A job that is not counted is left out of the failures too, even though this one ran out of
    // memory.
    EXPECT_EQ(0, jobs.UnsuccessfulJobs());
}

TEST_F(JobLauncherTest, WorkOfTheWindowThreadIsShownAsAJobsStartAndEndButNotCounted) {
    JobLauncher launcher(Window());
    JobOptions options;
    options.rangeLo = 1;
    options.rangeHi = 100;
    options.firstPosition = 10;
    // The work is done by the window thread itself, so no body is passed. The text goes on the
    // remaining-time line, and neither the tracker nor Running() takes notice.
    launcher.ShowWindowThreadWork(options, QStringLiteral("3D visualization is running"));
    EXPECT_EQ(1, shown);
    EXPECT_EQ((std::vector<int>{1, 10}), positions);
    EXPECT_EQ(QStringLiteral("3D visualization is running"), progress.RemainTimeText());
    EXPECT_TRUE(jobs.IsIdle());
    EXPECT_FALSE(launcher.Running());
    launcher.ShowWindowThreadWorkStep(100, QStringLiteral("3D visualization has been completed"));
    EXPECT_EQ(100, progress.Bar()->value());
    EXPECT_EQ(QStringLiteral("3D visualization has been completed"), progress.RemainTimeText());

    // While a job of the launcher runs, the window is the job's: nothing is shown over it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(launcher.Start(options, [released](JobContext&) {
        released.wait();
        return true;
    }));
    // Taken after Start, so it already holds the positions the job's own start has set; anything
    // added later would come from the two calls below.
    const std::vector<int> before = positions;
    launcher.ShowWindowThreadWork(options, QStringLiteral("over the job"));
    launcher.ShowWindowThreadWorkStep(100, QStringLiteral("over the job"));
    EXPECT_EQ(before, positions);
    EXPECT_FALSE(remainLines.contains(QStringLiteral("over the job")));
    release.set_value();
    launcher.Wait();
    ProcessEventsUntil([&] { return !launcher.Running(); });
    EXPECT_TRUE(jobs.IsIdle());
}

TEST_F(JobLauncherTest, WorkThatEndsWithoutItsLastStepOrAJobThatFailsClosesTheWindowAtOnce) {
    // This window is really shown, because the test is about when it disappears.
    JobLauncher launcher(JobWindow{prompts, jobs, &progress, [this] {
                                       ++shown;
                                       progress.show();
                                   }});
    JobOptions options;
    options.rangeLo = 1;
    options.rangeHi = 100;
    options.firstPosition = 10;
    const struct {
        const char* what;
        bool lastStep;
        bool stillShown;
    } windowWork[] = {{"refused before its last step", false, false}, {"completed", true, true}};
    for (const auto& w : windowWork) {
        SCOPED_TRACE(w.what);
        {
            // The scope object ends the work when the inner block is left, whichever way that
            // happens. It closes the window unless the last step has been shown.
            const WindowThreadWorkScope ended(launcher);
            launcher.ShowWindowThreadWork(options, QStringLiteral("3D visualization is running"));
            EXPECT_TRUE(progress.isVisible());
            // 100 is rangeHi, so this is the last step, and its closing text keeps the window up
            // after the scope ends.
            if (w.lastStep) launcher.ShowWindowThreadWorkStep(100, QStringLiteral("3D visualization has been completed"));
        }
        EXPECT_EQ(w.stillShown, progress.isVisible());
    }

    options.countdown = true;
    // The completed work above leaves the window standing, so the first of these jobs starts with
    // it already up. Each must close it at its end, because none of them has a closing line.
    const struct {
        const char* what;
        std::function<bool(JobContext&)> body;
        bool stillShown;
    } jobsRun[] = {
        {"succeeded", [](JobContext&) { return true; }, false},
        {"failed", [](JobContext&) { return false; }, false},
        {"stopped", [](JobContext&) -> bool { throw RunStopped(); }, false},
    };
    for (const auto& j : jobsRun) {
        SCOPED_TRACE(j.what);
        ASSERT_TRUE(launcher.Start(options, j.body));
        // The body may already have returned, but its end is handled only when this thread handles
        // events, so the window is still up here.
        EXPECT_TRUE(progress.isVisible());
        launcher.Wait();
        ProcessEventsUntil([&] { return !launcher.Running(); });
        EXPECT_EQ(j.stillShown, progress.isVisible());
    }
}

// Every kind of job's end, as the program's jobs end: whatever the outcome, the progress window
// does not stand after the job saying it runs. It is closed before the closing message is shown;
// a job that succeeded and closes with a line in the window (its step line, or the last step of its
// work) keeps the window up with that line alone.
TEST_F(JobLauncherTest, EveryJobsWindowEndsWithItsJob) {
    const QString running = QStringLiteral("Procedure is running, please waiting ....");
    const QString closingLine = QStringLiteral("Detrend is completed");
    JobLauncher* launcherOf = nullptr;  // the launcher the finishes close
    using Finish = std::function<JobOutcome(JobLauncher&, UserPrompts&)>;
    // Builds a finish that only gives a message. The text is kept as a pointer, which holds good
    // because the callers pass string literals.
    const auto message = [](const char* text, JobOutcome outcome) -> Finish {
        return [text, outcome](JobLauncher&, UserPrompts& prompts) {
            prompts.ShowMessage(QString::fromUtf8(text), MessageSeverity::Information);
            return outcome;
        };
    };
    // Each row pairs a body with a finish and says what must be left of the window. The texts in
    // the last two fields are compared only when windowStays is true.
    const struct {
        const char* what;
        std::function<bool(JobContext&)> body;
        Finish finish;           // empty: the job has none
        bool finishSpeaks;       // its closing message comes from the finish (not from the job's thread)
        bool windowStays;        // with its closing line
        QString stepLine, remainLine;  // what the window still shows then
    } kinds[] = {
        {"closing message (Output time series new)", [](JobContext&) { return true; },
         message("Output series of fMRI  finish", JobOutcome::Completed), true, false, {}, {}},
        {"closing message with subjects skipped", [](JobContext&) { return true; },
         message("1 of 3 subjects skipped", JobOutcome::SkippedSubjects), true, false, {}, {}},
        {"closing line on the step line (Detrend)", [](JobContext&) { return true; },
         [closingLine](JobLauncher& launcher, UserPrompts&) {
             // A caption set in the finish together with Completed keeps the window. The
             // remaining-time line must then be empty, or the countdown's last text would stand
             // beside the closing line.
             launcher.ShowCaption(closingLine);
             return JobOutcome::Completed;
         },
         false, true, closingLine, QString()},
        {"closing line and message (causal connectivity)", [](JobContext&) { return true; },
         [closingLine](JobLauncher& launcher, UserPrompts& prompts) {
             launcher.ShowCaption(closingLine);
             prompts.ShowMessage(QStringLiteral("completed"), MessageSeverity::Information);
             return JobOutcome::Completed;
         },
         true, true, closingLine, QString()},
        {"closing line at the work's last step and message (spreadsheet)",
         [](JobContext& context) {
             // This line contains "running" and must be gone by the time the finish gives its
             // message, which the check on besideMessages below looks for.
             context.ReportRemainTimeLine("Procedure is running,it will take about a few minutes");
             return true;
         },
         [](JobLauncher& launcher, UserPrompts& prompts) {
             // Here the closing line is on the remaining-time line, so the step line must be empty
             // although the job started with a caption.
             launcher.ShowWindowThreadWorkStep(100, QStringLiteral("Spreadsheet has been completed"));
             prompts.ShowMessage(QStringLiteral("written"), MessageSeverity::Information);
             return JobOutcome::Completed;
         },
         true, true, QString(), QStringLiteral("Spreadsheet has been completed")},
        {"every subject skipped, its note on the step line", [](JobContext&) { return true; },
         [](JobLauncher& launcher, UserPrompts& prompts) {
             // The same kind of caption as in the rows above, but the outcome is Failed, so it
             // does not keep the window up.
             launcher.ShowCaption(QStringLiteral("Nothing was written."));
             prompts.ShowMessage(QStringLiteral("3 of 3 subjects skipped"), MessageSeverity::Warning);
             return JobOutcome::Failed;
         },
         true, false, {}, {}},
        {"failed with a line for its cause (model job)", [](JobContext&) { return false; },
         [](JobLauncher& launcher, UserPrompts& prompts) {
             launcher.ShowCaption(QStringLiteral("Stopped: subject 1 (Sub1): no \"W4D\" series"));
             prompts.ShowMessage(QStringLiteral("stopped"), MessageSeverity::Error);
             return JobOutcome::Failed;
         },
         true, false, {}, {}},
        {"closing message from the job's thread (DICOM transfer)",
         [](JobContext& context) {
             // This message comes from the body and not from a finish, so it is not recorded below
             // and finishSpeaks is false.
             context.ShowMessage("DICOM files transformation from 256 to 128 finish", "", MessageSeverity::Information);
             return true;
         },
         {}, false, false, {}, {}},
        {"no closing text", [](JobContext&) { return true; }, {}, false, false, {}, {}},
        {"empty folder", [](JobContext& context) {
             context.ShowMessage("No subject folder in /study", "", MessageSeverity::Warning);
             return false;
         },
         {}, false, false, {}, {}},
        {"failed", [](JobContext&) { return false; }, {}, false, false, {}, {}},
        {"stopped", [](JobContext&) -> bool { throw RunStopped(); }, {}, false, false, {}, {}},
        {"out of memory", [](JobContext&) -> bool { throw std::bad_alloc(); }, {}, false, false, {}, {}},
    };
    JobLauncher launcher(JobWindow{prompts, jobs, &progress, [this] {
                                       ++shown;
                                       progress.show();
                                   }});
    launcherOf = &launcher;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        JobOptions options;
        options.rangeLo = 1;
        options.rangeHi = 100;
        options.firstPosition = 1;
        options.caption = running;
        options.countdown = true;
        bool finishing = false;
        // What the window shows beside each message the finish gives.
        QStringList besideMessages;
        // The handler refers to variables of this pass of the loop, so it is taken away again at
        // the end of the pass. Messages given outside the finish are ignored.
        prompts.onMessage = [&] {
            if (!finishing) return;
            // Both lines are joined into one string, so a single search covers them. "(closed)"
            // contains neither of the words searched for and passes as well.
            besideMessages << (progress.isVisible() ? progress.StepText() + u'|' + progress.RemainTimeText()
                                                    : QStringLiteral("(closed)"));
        };
        // Rows with an empty finish leave options.finish unset, so the launcher's own ending is
        // tested there. The bool it is given is ignored, since the row decides the outcome.
        if (k.finish)
            options.finish = [&, finish = k.finish](bool) {
                finishing = true;
                const JobOutcome outcome = finish(*launcherOf, prompts);
                finishing = false;
                return outcome;
            };
        bool finished = false;
        // The connection is kept so that it can be cut after the job. The lambda refers to this
        // pass's finished flag, which a later job's signal must not touch.
        const QMetaObject::Connection watch =
            QObject::connect(&launcher, &JobLauncher::Finished, [&](bool) { finished = true; });
        ASSERT_TRUE(launcher.Start(options, k.body));
        EXPECT_TRUE(progress.isVisible());
        launcher.Wait();
        ASSERT_TRUE(ProcessEventsUntil([&] { return finished; }));
        QObject::disconnect(watch);
        EXPECT_EQ(k.windowStays, progress.isVisible());
        if (k.windowStays) {
            EXPECT_EQ(k.stepLine, progress.StepText());
            EXPECT_EQ(k.remainLine, progress.RemainTimeText());
        }
        if (k.finishSpeaks) {
            ASSERT_EQ(1, besideMessages.size());
            EXPECT_FALSE(besideMessages[0].contains(QStringLiteral("running"))) << besideMessages[0].toStdString();
            EXPECT_FALSE(besideMessages[0].contains(QStringLiteral("remain"))) << besideMessages[0].toStdString();
        }
        // A stray tick of the countdown after the end writes nothing.
        const QString remainAfter = progress.RemainTimeText();
        launcher.OnTimer();
        EXPECT_EQ(remainAfter, progress.RemainTimeText());
        prompts.onMessage = nullptr;
        // Without this, a window left up by one row would make the visibility check after the next
        // Start pass by itself.
        progress.hide();
    }

    // A run without a window (headless) never shows it, closing line or not.
    JobLauncher hidden(Window());
    JobOptions options;
    // Window() only counts the show calls, so the closing line is written to a window that stays
    // hidden.
    options.finish = [&hidden, closingLine](bool) {
        hidden.ShowCaption(closingLine);
        return JobOutcome::Completed;
    };
    ASSERT_TRUE(hidden.Start(options, [](JobContext&) { return true; }));
    hidden.Wait();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !hidden.Running(); }));
    EXPECT_EQ(closingLine, progress.StepText());
    EXPECT_FALSE(progress.isVisible());
}

// A job that stopped closes with its cause on the step line; the next job, one that sets only the
// remaining-time line (a 3D view), shows none of it.
TEST_F(JobLauncherTest, EachJobStartsWithItsOwnLines) {
    JobLauncher launcher(Window());
    const QString stoppedCaption = QStringLiteral("Stopped: subject 1 (Sub1): no \"W4D\" series");
    JobOptions model;
    model.caption = QStringLiteral("Procedure is running, please wait ....");
    model.finish = [&launcher, stoppedCaption](bool) {
        // The finish runs when the job ends, so this caption replaces the "running" caption given
        // at the start.
        launcher.ShowCaption(stoppedCaption);
        return JobOutcome::Failed;
    };
    ASSERT_TRUE(launcher.Start(model, [](JobContext&) { return false; }));
    launcher.Wait();
    ProcessEventsUntil([&] { return !launcher.Running(); });
    // Makes sure the old text really stands there; otherwise the empty lines checked after the
    // next start would prove nothing.
    ASSERT_EQ(stoppedCaption, progress.StepText());

    JobOptions drawing;
    drawing.remainLine = QStringLiteral("3D visualization is running,it will take about a few minutes");
    ASSERT_TRUE(launcher.Start(drawing, [](JobContext&) { return true; }));
    // Checked before any events are handled, so it is Start itself that clears the old line, even
    // though this job sets no caption.
    EXPECT_EQ(QString(), progress.StepText());
    // The window keeps the text apart from what its label shows, so both have to be empty.
    EXPECT_EQ(QString(), progress.StepLabel()->text());
    EXPECT_EQ(drawing.remainLine, progress.RemainTimeText());
    launcher.Wait();
    ProcessEventsUntil([&] { return !launcher.Running(); });

    // Work of the window thread starts with its own lines as well.
    launcher.ShowCaption(stoppedCaption);
    // The caption put back just before must vanish here too, though this path starts no job.
    launcher.ShowWindowThreadWork(drawing, drawing.remainLine);
    EXPECT_EQ(QString(), progress.StepText());
    // Ends the work by hand, since no WindowThreadWorkScope is used here.
    launcher.EndWindowThreadWork();
}

TEST_F(JobLauncherTest, ALineTooLongForTheWindowIsCutAtItsEndAndKeptWhole) {
    const QString caption = QStringLiteral(
        "Subject 1 (Sub01): the series holds 24 volumes, fewer than the 230 time points the dialog asks for");
    progress.SetProgressText(caption);
    progress.SetRemainTimeText(caption);
    for (QLabel* label : {progress.StepLabel(), progress.RemainTimeLabel()}) {
        const QString shown = label->text();
        EXPECT_NE(shown, caption);
        // U+2026 is the ellipsis, a single character that marks the cut.
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // Without the ellipsis the rest must be the beginning of the caption, so the text is cut
        // at its end and not in the middle.
        EXPECT_TRUE(caption.startsWith(shown.chopped(1))) << shown.toStdString();
        // Measured with the label's own font, since how many letters fit depends on it.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
        EXPECT_EQ(label->toolTip(), caption);
    }
    // The accessors and the signal give the whole text; only the label is shortened, and its
    // tooltip holds the full line.
    EXPECT_EQ(progress.StepText(), caption);
    EXPECT_EQ(progress.RemainTimeText(), caption);
    EXPECT_EQ(steps.back(), caption);
    // A line that fits stands whole, centred.
    progress.SetProgressText(QStringLiteral("Sub01"));
    EXPECT_EQ(progress.StepLabel()->text(), QStringLiteral("Sub01"));
    // The tooltip of the long line must go, or it would still show the old text over a line that
    // fits.
    EXPECT_TRUE(progress.StepLabel()->toolTip().isEmpty());
}
