// The batch frame: cancel starts nothing; the progress window and the countdown follow the job
// (positions, remaining-time lines, all of one form); skipped items are named in the closing message
// with the data root in place of "D:\"; a failure inside a step ends the job with one message; a
// folder without items or not there, a run whose every item was skipped and a run asked to stop
// end failed without the finished text.

#include "batch/BatchJob.h"
#include "core/fixedfolders/FixedFolderLock.h"
#include "core/fixedfolders/FixedFolderStudy.h"
#include "core/fixedfolders/LockFileText.h"
#include "platform/JobTracker.h"
#include "platform/ProgressWin.h"
#include "test_support.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/run_stop.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

// A steady clock that moves only when a step says so.
struct FakeClock {
    std::atomic<long long> seconds{1000};
    Clock::time_point Now() const { return Clock::time_point(std::chrono::seconds(seconds.load())); }
};

struct BatchJobTest : ::testing::Test {
    QtTestEnvironment environment;
    QTemporaryDir study;  // the folder chosen (its items are made up by the work)
    ScriptedPrompts prompts;
    JobTracker jobs;
    CProgressWin progress;
    FakeClock clock;
    std::vector<int> positions;
    QStringList remainLines;

    BatchJobTest() {
        QObject::connect(&progress, &CProgressWin::PositionSet, [this](int position, int, int) { positions.push_back(position); });
        QObject::connect(&progress, &CProgressWin::RemainTimeTextSet, [this](const QString& line) { remainLines << line; });
    }

    BatchEnvironment Environment() {
        return BatchEnvironment{prompts, jobs, &progress, {}, [this] { return clock.Now(); }};
    }

    static BatchCaptions DialogCaptions() {
        BatchCaptions captions;
        captions.running = QStringLiteral("Procedure is running, please waiting ....");
        captions.finished = QStringLiteral("Image filter is over.\n Filtered images are stored in the directory:D:\\ ConstructionZQV");
        return captions;
    }

    // Items Sub1..SubN; each step takes `secondsPerItem` on the fake clock.
    BatchWork Work(int count, long long secondsPerItem, std::function<std::string(const BatchItem&)> step = {}) {
        BatchWork work;
        work.what = QStringLiteral("run the test batch");
        work.listItems = [count](const std::filesystem::path& chosen) {
            std::vector<BatchItem> items;
            for (int i = 1; i <= count; ++i) items.push_back({chosen / ("Sub" + std::to_string(i)), "Sub" + std::to_string(i)});
            return items;
        };
        work.step = [this, secondsPerItem, step](const BatchItem& item, JobContext&) {
            clock.seconds += secondsPerItem;
            return step ? step(item) : std::string();
        };
        return work;
    }

    void RunToEnd(BatchJob& job) {
        job.Wait();
        ProcessEventsUntil([&] { return !job.Running() && jobs.IsIdle(); });
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(BatchFormulas, RemainingTimeAndPositionsFollowTheirScales) {
    EXPECT_EQ(QStringLiteral("Remaining time: 0:01:30"), RemainingTimeText(90));
    EXPECT_EQ(QStringLiteral("Remaining time: 0:01:29"), RemainingTimeText(89));
    EXPECT_EQ(QStringLiteral("Remaining time: 0:00:00"), RemainingTimeText(0));
    EXPECT_EQ(QStringLiteral("Remaining time: 2:00:05"), RemainingTimeText(7205));
    EXPECT_EQ(QStringLiteral("Remaining time: 27:46:40"), RemainingTimeText(100000));
    const struct {
        ProgressScale scale;
        int index, count, position;
    } cases[] = {
        {ProgressScale::Percent, 0, 4, 25},       {ProgressScale::Percent, 0, 3, 33},
        {ProgressScale::Percent, 2, 3, 100},      {ProgressScale::FiveToHundred, 0, 3, 36},
        {ProgressScale::FiveToHundred, 2, 3, 100}, {ProgressScale::FiveToHundred, 0, 1000, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(c.position, BatchPosition(c.scale, c.index, c.count)) << c.index << "/" << c.count;
}

TEST_F(BatchJobTest, CancelledFolderQuestionStartsNothing) {
    BatchJob job(Environment(), DialogCaptions());
    bool stepped = false;
    BatchWork work = Work(2, 1, [&](const BatchItem&) {
        stepped = true;
        return std::string();
    });
    EXPECT_FALSE(job.Start(std::move(work)));  // no folder answered: cancelled
    EXPECT_FALSE(job.TimerRunning());
    EXPECT_FALSE(job.Running());
    EXPECT_TRUE(jobs.IsIdle());
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_TRUE(positions.empty());
    EXPECT_FALSE(stepped);
}

TEST_F(BatchJobTest, FourSubjectsOfThirtySecondsCountDownFromOneAndAHalfMinutes) {
    prompts.folders.push_back(study.path());
    BatchJob job(Environment(), DialogCaptions());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(job.Start(Work(4, 30, [released](const BatchItem& item) {
        if (item.name == "Sub2") released.wait();  // holds the worker after the first subject
        return std::string();
    })));
    EXPECT_TRUE(job.TimerRunning());
    EXPECT_FALSE(jobs.IsIdle());
    ProcessEventsUntil([&] { return remainLines.contains(QStringLiteral("Remaining time: 0:01:30")); });
    EXPECT_EQ(QStringLiteral("Remaining time: 0:01:30"), job.RemainTimeLine());
    EXPECT_EQ((std::vector<int>{1, 1, 5, 25}), positions);  // range, start, worker's start, first subject
    EXPECT_EQ(QStringLiteral("... is calculating remain time"), remainLines.first());
    job.OnTimer();  // one tick: written as the estimate was
    EXPECT_EQ(QStringLiteral("Remaining time: 0:01:29"), job.RemainTimeLine());
    EXPECT_EQ(QStringLiteral("Remaining time: 0:01:29"), progress.RemainTimeText());
    release.set_value();
    RunToEnd(job);
    EXPECT_EQ((std::vector<int>{1, 1, 5, 25, 50, 75, 100}), positions);
    EXPECT_FALSE(job.TimerRunning());
    ASSERT_EQ(1, prompts.messages.size());
    const QString root = QString::fromStdString(DataRoot().string());
    EXPECT_EQ(QStringLiteral("Image filter is over.\n Filtered images are stored in the directory:") + root +
                  QStringLiteral("/ ConstructionZQV"),
              prompts.messages.front());
    EXPECT_EQ(MessageSeverity::Information, prompts.severities.front());
    EXPECT_EQ(0, jobs.UnsuccessfulJobs());
}

TEST_F(BatchJobTest, SkippedSubjectsAreNamedWithWhyAndTheJobGoesOn) {
    prompts.folders.push_back(study.path());
    BatchCaptions captions = DialogCaptions();
    captions.finished = QStringLiteral("Covariate regression is completed.\n Processed files are stored in the directory:D:\\DetrendCoved");
    captions.scale = ProgressScale::FiveToHundred;
    captions.firstPosition = 1;
    BatchJob job(Environment(), captions);
    std::vector<std::string> stepped;
    ASSERT_TRUE(job.Start(Work(3, 10, [&](const BatchItem& item) {
        stepped.push_back(item.name);
        return item.name == "Sub2" ? std::string("no W4D series") : std::string();
    })));
    RunToEnd(job);
    EXPECT_EQ((std::vector<std::string>{"Sub1", "Sub2", "Sub3"}), stepped);
    EXPECT_EQ((std::vector<int>{1, 1, 1, 36, 68, 100}), positions);
    ASSERT_EQ(1, prompts.messages.size());
    EXPECT_TRUE(prompts.messages.front().endsWith(QStringLiteral("/DetrendCoved\n1 of 3 subjects skipped: Sub2 (no W4D series)")))
        << prompts.messages.front().toStdString();
    EXPECT_EQ(MessageSeverity::Warning, prompts.severities.front());
    EXPECT_EQ(1, jobs.UnsuccessfulJobs());
    EXPECT_TRUE(jobs.IsIdle());
    job.OnTimer();  // the timer stopped with the job; a stray tick leaves the line alone
    EXPECT_FALSE(job.TimerRunning());
}

TEST_F(BatchJobTest, MemoryRunningOutInAStepEndsTheJobWithOneMessageAndItsEndStillRuns) {
    prompts.folders.push_back(study.path());
    BatchJob job(Environment(), DialogCaptions());
    std::atomic<bool> ended{false};
    BatchWork work = Work(3, 1, [](const BatchItem& item) -> std::string {
        if (item.name == "Sub2") throw std::bad_alloc();
        return {};
    });
    work.end = [&] { ended = true; };
    ASSERT_TRUE(job.Start(std::move(work)));
    RunToEnd(job);
    EXPECT_TRUE(ended);
    ASSERT_EQ(1, prompts.messages.size());
    EXPECT_EQ(QStringLiteral("Not enough memory to run the test batch."), prompts.messages.front());
    EXPECT_EQ(1, jobs.UnsuccessfulJobs());
    EXPECT_TRUE(jobs.IsIdle());
    EXPECT_FALSE(job.TimerRunning());

    // A second run after the failure starts its timer again and finishes normally.
    prompts.folders.push_back(study.path());
    ASSERT_TRUE(job.Start(Work(1, 1)));
    EXPECT_TRUE(job.TimerRunning());
    RunToEnd(job);
    EXPECT_EQ(2, prompts.messages.size());
    EXPECT_FALSE(job.TimerRunning());
}

TEST_F(BatchJobTest, ABeginThatRefusesEndsTheJobWithoutAClosingMessage) {
    prompts.folders.push_back(study.path());
    BatchJob job(Environment(), DialogCaptions());
    BatchWork work = Work(2, 1);
    bool ended = false;
    work.begin = [](JobContext& context) {
        context.ShowMessage("The processing library is busy with another job.", "", MessageSeverity::Warning);
        return false;
    };
    work.end = [&] { ended = true; };
    ASSERT_TRUE(job.Start(std::move(work)));
    RunToEnd(job);
    EXPECT_FALSE(ended);  // end pairs with a begin that succeeded
    EXPECT_EQ(QStringList{QStringLiteral("The processing library is busy with another job.")}, prompts.messages);
    EXPECT_EQ(1, jobs.UnsuccessfulJobs());
}

TEST_F(BatchJobTest, EveryRemainingTimeLineOfARunHasOneForm) {
    prompts.folders.push_back(study.path());
    BatchJob job(Environment(), DialogCaptions());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(job.Start(Work(3, 10, [released](const BatchItem& item) {
        if (item.name == "Sub2") released.wait();
        return std::string();
    })));
    ProcessEventsUntil([&] { return remainLines.contains(QStringLiteral("Remaining time: 0:00:20")); });
    for (int tick = 0; tick < 12; ++tick) job.OnTimer();
    release.set_value();
    RunToEnd(job);
    const QRegularExpression form(QStringLiteral("^Remaining time: \\d+:\\d\\d:\\d\\d$"));
    ASSERT_GT(remainLines.size(), 10);
    for (const QString& line : remainLines.mid(1)) EXPECT_TRUE(form.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(remainLines.contains(QStringLiteral("Remaining time: 0:00:08")));
}

// A folder without items is no completed run; a folder that is not there says so, whatever the
// batch lists.
TEST_F(BatchJobTest, AFolderWithoutItemsSaysSoAndTheJobFails) {
    // A folder that does not exist, inside one of the test's own (nothing outside may create it).
    const QTemporaryDir parent;
    const QString missing = parent.filePath(QStringLiteral("missing"));
    const QString empty = study.path();
    const struct {
        QString noun;
        QString folder;
        bool emptyListFinishes;
        QString message;
    } cases[] = {
        {QStringLiteral("subjects"), empty, false, QStringLiteral("No subject folder in ") + empty},
        {QStringLiteral("files"), empty, false, QStringLiteral("No file in ") + empty},
        {QStringLiteral("subjects"), missing, false, QStringLiteral("The folder ") + missing + QStringLiteral(" does not exist.")},
        {QStringLiteral("subjects"), missing, true, QStringLiteral("The folder ") + missing + QStringLiteral(" does not exist.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        prompts.messages.clear();
        prompts.folders.push_back(c.folder);
        BatchCaptions captions = DialogCaptions();
        captions.itemsNoun = c.noun;
        captions.emptyListFinishes = c.emptyListFinishes;
        BatchJob job(Environment(), captions);
        bool stepped = false;
        ASSERT_TRUE(job.Start(Work(0, 1, [&](const BatchItem&) {
            stepped = true;
            return std::string();
        })));
        RunToEnd(job);
        EXPECT_FALSE(stepped);
        EXPECT_EQ(QStringList{c.message}, prompts.messages);
        EXPECT_EQ(MessageSeverity::Warning, prompts.severities.back());
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(4, jobs.UnsuccessfulJobs());
}

TEST_F(BatchJobTest, ARunThatSkippedEveryItemHasOneOutcomeWithoutItsFinishedText) {
    const struct {
        bool withNote;
        QString message;
    } cases[] = {
        {false, QStringLiteral("Nothing was written.\n2 of 2 subjects skipped: Sub1 (no c1w map); Sub2 (no c1w map)")},
        {true, QStringLiteral("No subject written.\n2 of 2 subjects skipped: Sub1 (no c1w map); Sub2 (no c1w map)")},
    };
    for (const auto& c : cases) {
        prompts.messages.clear();
        prompts.folders.push_back(study.path());
        BatchJob job(Environment(), DialogCaptions());
        BatchWork work = Work(2, 1, [](const BatchItem&) { return std::string("no c1w map"); });
        if (c.withNote) work.closingNote = [] { return std::string("No subject written."); };
        ASSERT_TRUE(job.Start(std::move(work)));
        RunToEnd(job);
        EXPECT_EQ(QStringList{c.message}, prompts.messages);
    }
    EXPECT_EQ(2, jobs.UnsuccessfulJobs());
}

// A run whose work says its items were written but not done in full (voxels a regression wrote as
// read) ends as one that skipped items: its closing message, with the note saying where, is a
// warning, also where the finished text goes to the step line, and the job is unsuccessful. A run
// done in full whose finished text goes to the step line shows its closing note in a message too.
TEST_F(BatchJobTest, ARunNotDoneInFullEndsAsOneThatSkippedItems) {
    const struct {
        bool notDone;
        bool finishedAsCaption;
        QStringList messages;
        MessageSeverity severity;
        int unsuccessful;
    } cases[] = {
        {false, false, {QStringLiteral("Done.\nSub1: a note")}, MessageSeverity::Information, 0},
        {true, false, {QStringLiteral("Done.\nSub1: a note")}, MessageSeverity::Warning, 1},
        {false, true, {QStringLiteral("Done.\nSub1: a note")}, MessageSeverity::Information, 0},
        {true, true, {QStringLiteral("Done.\nSub1: a note")}, MessageSeverity::Warning, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.notDone) + " " + std::to_string(c.finishedAsCaption));
        prompts.messages.clear();
        prompts.severities.clear();
        prompts.folders.push_back(study.path());
        BatchCaptions captions = DialogCaptions();
        captions.finished = QStringLiteral("Done.");
        captions.finishedAsCaption = c.finishedAsCaption;
        JobTracker tracker;
        BatchJob job(BatchEnvironment{prompts, tracker, &progress, {}, [this] { return clock.Now(); }}, captions);
        BatchWork work = Work(2, 1);
        work.closingNote = [] { return std::string("Sub1: a note"); };
        int asked = 0;
        work.notDone = [&asked, notDone = c.notDone] {
            ++asked;
            return notDone;
        };
        ASSERT_TRUE(job.Start(std::move(work)));
        job.Wait();
        ProcessEventsUntil([&] { return !job.Running() && tracker.IsIdle(); });
        QCoreApplication::processEvents();
        EXPECT_EQ(c.messages, prompts.messages);
        if (!c.messages.isEmpty()) {
            EXPECT_EQ(c.severity, prompts.severities.back());
        }
        EXPECT_EQ(c.unsuccessful, tracker.UnsuccessfulJobs());
        EXPECT_EQ(1, asked);
    }
}

TEST_F(BatchJobTest, ARunAskedToStopTakesNoFurtherItemAndEndsFailedWithoutAMessage) {
    prompts.folders.push_back(study.path());
    BatchJob job(Environment(), DialogCaptions());
    std::vector<std::string> stepped;
    bool ended = false;
    BatchWork work = Work(4, 1, [&](const BatchItem& item) {
        stepped.push_back(item.name);
        if (item.name == "Sub2") RequestRunStop();
        return std::string();
    });
    work.end = [&] { ended = true; };
    ASSERT_TRUE(job.Start(std::move(work)));
    RunToEnd(job);
    ClearRunStopRequest();
    EXPECT_EQ((std::vector<std::string>{"Sub1", "Sub2"}), stepped);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u'|').toStdString();
    EXPECT_EQ(1, jobs.UnsuccessfulJobs());
}

// A run into a fixed folder asked to stop while it works on Sub2 of four writes Sub1 and Sub2, says
// so and what the other two hold (the earlier run's results, nothing, or some of each), and ends
// failed; the folder stays marked unfinished, by that run and count, until a run completes.
TEST_F(BatchJobTest, ARunStoppedPartWayIntoAFixedFolderSaysHowManySubjectsItWroteAndWhatTheOthersHold) {
    const std::filesystem::path fixed = DataRoot() / "ConstructionZQV";
    const QString where = QString::fromStdString(fixed.string());
    const auto writing = [&](std::function<std::string(const BatchItem&)> step) {
        BatchWork work = Work(4, 1, std::move(step));
        work.outputFolders = [fixed](const std::filesystem::path&) { return std::vector<std::filesystem::path>{fixed}; };
        return work;
    };
    const auto written = [&](const BatchItem& item) {
        std::filesystem::create_directories(fixed / item.name);
        std::ofstream(fixed / item.name / "W4D.nii") << item.name;
        return std::string();
    };
    const struct {
        std::vector<std::string> earlier;  // the subjects an earlier run of the study wrote
        bool systemEntries;                // Sub3's folder there holds a NAS's index and a ".DS_Store" only
        QString others;
    } cases[] = {
        {{"Sub1", "Sub2", "Sub3", "Sub4"}, false, QStringLiteral("the other 2 still hold the earlier run's results.")},
        {{}, false, QStringLiteral("the other 2 have no results there.")},
        {{"Sub1", "Sub4"}, false,
         QStringLiteral("of the other 2, 1 still holds the earlier run's results and 1 has none there.")},
        {{"Sub1", "Sub4"}, true,
         QStringLiteral("of the other 2, 1 still holds the earlier run's results and 1 has none there.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.others.toStdString());
        std::filesystem::remove_all(fixed);
        std::filesystem::remove(FixedFolderLock::LockFileOf(fixed));
        // The earlier run completes, skipping the subjects it did not write: a finished run.
        prompts.folders.push_back(study.path());
        {
            BatchJob job(Environment(), DialogCaptions());
            ASSERT_TRUE(job.Start(writing([&](const BatchItem& item) {
                const bool inIt = std::find(c.earlier.begin(), c.earlier.end(), item.name) != c.earlier.end();
                return inIt ? written(item) : std::string("not in the earlier run");
            })));
            RunToEnd(job);
        }
        EXPECT_FALSE(UnfinishedRunOf(FixedFolderLock::TextOf(fixed)));
        if (c.systemEntries) {
            std::filesystem::create_directories(fixed / "Sub3" / "@eaDir");
            std::ofstream(fixed / "Sub3" / ".DS_Store") << "finder";
        }

        prompts.messages.clear();
        prompts.folders.push_back(study.path());
        {
            BatchJob job(Environment(), DialogCaptions());
            ASSERT_TRUE(job.Start(writing([&](const BatchItem& item) {
                if (item.name == "Sub2") RequestRunStop();
                return written(item);
            })));
            RunToEnd(job);
            ClearRunStopRequest();
        }
        EXPECT_EQ(QStringList{QStringLiteral("2 of 4 subjects were written to ") + where + QStringLiteral(" before the run ended; ") +
                              c.others + QStringLiteral(" Run it again: until it completes, no run reads ") + where + u'.'},
                  prompts.messages);
        const std::optional<UnfinishedRun> unfinished = UnfinishedRunOf(FixedFolderLock::TextOf(fixed));
        ASSERT_TRUE(unfinished);
        EXPECT_EQ("run the test batch", unfinished->what);
        EXPECT_EQ(2, unfinished->written);
        EXPECT_EQ(4, unfinished->subjects);
        EXPECT_EQ(StudyOfFolder(study.path().toStdString()), unfinished->study);

        prompts.folders.push_back(study.path());
        {
            BatchJob job(Environment(), DialogCaptions());
            ASSERT_TRUE(job.Start(writing(written)));
            RunToEnd(job);
        }
        EXPECT_FALSE(UnfinishedRunOf(FixedFolderLock::TextOf(fixed)));
    }
    std::filesystem::remove_all(fixed);
    std::filesystem::remove(FixedFolderLock::LockFileOf(fixed));
}

namespace {

// How the stop reaches a subject's computation: a library call that met it fails and the step gives
// that failure as its reason, or the step meets it itself (the loop helper's RunStopped).
enum class StopReaches { ThroughTheLibrary, ByThrowing };

std::string ComputeTheStopReaches(StopReaches how) {
    RequestRunStop();
    if (how == StopReaches::ByThrowing) throw RunStopped();
    return "the regression could not be fitted";  // the step's own words for a call that failed
}

}  // namespace

// A stop that reaches a subject's computation, in the plain step or in the compute stage, in the
// middle of the study, at its last subject or in a study of one: that subject is no skipped subject
// and the run no completed one. Into a fixed folder it counts what it wrote and keeps the folder
// marked by that count (unless no write began: then it is as it was); elsewhere it ends failed
// without a message.
TEST_F(BatchJobTest, AStopThatReachesASubjectIsNoSkipAndEndsTheRunStopped) {
    const std::filesystem::path fixed = DataRoot() / "DetrendCoved";
    const QString where = QString::fromStdString(fixed.string());
    const struct {
        int subjects;
        int stoppedAt;  // the subject (from 1) whose computation the stop reaches
        StopReaches how;
        QString others;  // what the note says of the subjects not written
    } cases[] = {
        {4, 2, StopReaches::ThroughTheLibrary, QStringLiteral("the other 3 have no results there.")},
        {4, 4, StopReaches::ThroughTheLibrary, QStringLiteral("the other one has no results there.")},
        {1, 1, StopReaches::ThroughTheLibrary, QStringLiteral("the other one has no results there.")},
        {4, 3, StopReaches::ByThrowing, QStringLiteral("the other 2 have no results there.")},
    };
    for (const bool staged : {false, true}) {
        for (const bool intoAFixedFolder : {true, false}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(staged ? "staged" : "plain") + (intoAFixedFolder ? ", fixed folder" : "") +
                             ", Sub" + std::to_string(c.stoppedAt) + " of " + std::to_string(c.subjects));
                std::filesystem::remove_all(fixed);
                std::filesystem::remove(FixedFolderLock::LockFileOf(fixed));
                prompts.messages.clear();
                const int unsuccessfulBefore = jobs.UnsuccessfulJobs();
                const auto stopHere = [&](const BatchItem& item) { return item.name == "Sub" + std::to_string(c.stoppedAt); };
                const auto write = [&](const BatchItem& item) {
                    std::filesystem::create_directories(fixed / item.name);
                    return std::string();
                };
                BatchWork work = Work(c.subjects, 1, [&](const BatchItem& item) {
                    return stopHere(item) ? ComputeTheStopReaches(c.how) : write(item);
                });
                if (staged) {
                    work.stages = MakeBatchStages<int>(
                        [](const BatchItem&, int&) { return StageResult(); },
                        [&](const BatchItem& item, int&, JobContext&) {
                            return StageResult(stopHere(item) ? ComputeTheStopReaches(c.how) : std::string());
                        },
                        [&](const BatchItem& item, int&) { return StageResult(write(item)); });
                }
                if (intoAFixedFolder)
                    work.outputFolders = [fixed](const std::filesystem::path&) { return std::vector<std::filesystem::path>{fixed}; };
                prompts.folders.push_back(study.path());
                {
                    BatchJob job(Environment(), DialogCaptions());
                    ASSERT_TRUE(job.Start(std::move(work)));
                    RunToEnd(job);
                }
                ClearRunStopRequest();
                EXPECT_EQ(unsuccessfulBefore + 1, jobs.UnsuccessfulJobs());
                const int written = c.stoppedAt - 1;
                if (!intoAFixedFolder) {
                    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u'|').toStdString();
                    continue;
                }
                const QString subjects = c.subjects == 1 ? QStringLiteral("1 subject") : QStringLiteral("%1 subjects").arg(c.subjects);
                const std::optional<UnfinishedRun> unfinished = UnfinishedRunOf(FixedFolderLock::TextOf(fixed));
                if (written == 0 && staged) {
                    // No write began and nothing moved: the folder is as it was, and keeps no mark. (A
                    // plain step writes as it goes: once it was called, its run keeps the mark.)
                    EXPECT_EQ(QStringList{QStringLiteral("No subject was written to ") + where +
                                          QStringLiteral(" before the run ended, and nothing was moved out of it: it is as "
                                                         "it was before the run.")},
                              prompts.messages);
                    EXPECT_FALSE(unfinished);
                    continue;
                }
                EXPECT_EQ(QStringList{QStringLiteral("%1 of %2 were written to ").arg(written).arg(subjects) + where +
                                      QStringLiteral(" before the run ended; ") + c.others +
                                      QStringLiteral(" Run it again: until it completes, no run reads ") + where + u'.'},
                          prompts.messages);
                if (!unfinished) {
                    ADD_FAILURE() << "the folder lost its mark";
                    continue;
                }
                EXPECT_EQ(written, unfinished->written);
                EXPECT_EQ(c.subjects, unfinished->subjects);
            }
        }
    }
}

// A run into a fixed folder that completes with every subject skipped wrote nothing a reader could
// take: the folder keeps the mark it had, an earlier run's (another batch's, stopped after one of its
// four subjects) or none.
TEST_F(BatchJobTest, ARunThatWroteNoSubjectLeavesTheFoldersMarkAsItWas) {
    const std::filesystem::path fixed = DataRoot() / "DetrendCoved";
    const auto writing = [&](QString what, std::function<std::string(const BatchItem&)> step) {
        BatchWork work = Work(4, 1, std::move(step));
        work.what = std::move(what);
        work.outputFolders = [fixed](const std::filesystem::path&) { return std::vector<std::filesystem::path>{fixed}; };
        return work;
    };
    for (const bool earlierRunStopped : {true, false}) {
        SCOPED_TRACE(earlierRunStopped ? "an earlier run stopped" : "no earlier run");
        std::filesystem::remove_all(fixed);
        std::filesystem::remove(FixedFolderLock::LockFileOf(fixed));
        if (earlierRunStopped) {
            prompts.folders.push_back(study.path());
            BatchJob job(Environment(), DialogCaptions());
            ASSERT_TRUE(job.Start(writing(QStringLiteral("run the other batch"), [&](const BatchItem& item) {
                std::filesystem::create_directories(fixed / item.name);
                RequestRunStop();
                return std::string();
            })));
            RunToEnd(job);
            ClearRunStopRequest();
        }
        const std::string before = FixedFolderLock::TextOf(fixed);
        ASSERT_EQ(earlierRunStopped, UnfinishedRunOf(before).has_value());

        prompts.messages.clear();
        prompts.folders.push_back(study.path());
        {
            BatchJob job(Environment(), DialogCaptions());
            ASSERT_TRUE(job.Start(writing(QStringLiteral("run the test batch"),
                                          [](const BatchItem&) { return std::string("the brain mask is missing"); })));
            RunToEnd(job);
        }
        ASSERT_EQ(1, prompts.messages.size());
        EXPECT_TRUE(prompts.messages[0].startsWith(QStringLiteral("Nothing was written.\n4 of 4 subjects skipped: ")))
            << prompts.messages[0].toStdString();
        const std::optional<UnfinishedRun> unfinished = UnfinishedRunOf(FixedFolderLock::TextOf(fixed));
        ASSERT_EQ(earlierRunStopped, unfinished.has_value());
        if (!unfinished) continue;
        EXPECT_EQ("run the other batch", unfinished->what);
        EXPECT_EQ(1, unfinished->written);
        EXPECT_EQ(4, unfinished->subjects);
        EXPECT_EQ(StudyOfFolder(study.path().toStdString()), unfinished->study);
    }
}

// A run into a fixed folder that completes having skipped Sub3, or having left undone some of what it
// wrote (an earlier output it could not remove): where Sub3's output folder still holds what the
// earlier run wrote there, or the earlier output stays, the folder holds two runs' results and keeps
// its mark (by that run and count), the closing message names Sub3 and what to do, and the job is
// unsuccessful; where Sub3's folder holds nothing (none, or an empty one) the mark goes. Run again
// with every subject written, the mark goes.
TEST_F(BatchJobTest, ACompletedRunThatLeavesTwoRunsResultsKeepsTheFixedFolderMarked) {
    const std::filesystem::path fixed = DataRoot() / "ConstructionZQV";
    const QString where = QString::fromStdString(fixed.string());
    const QString runAgain = QStringLiteral(": until it completes, no run reads ") + where + u'.';
    enum class Sub3Holds { EarlierResults, AnEmptyFolder, Nothing };
    const struct {
        const char* what;
        Sub3Holds sub3;
        bool sub3Skipped, notDone;
        QString keptNote;  // empty: the mark goes
    } cases[] = {
        {"Sub3 skipped, holding the earlier run's series", Sub3Holds::EarlierResults, true, false,
         QStringLiteral("Sub3 still holds the earlier run's results in ") + where +
             QStringLiteral(". Run it again once Sub3 is mended or moved out of the study") + runAgain},
        {"Sub3 skipped, its folder empty", Sub3Holds::AnEmptyFolder, true, false, {}},
        {"Sub3 skipped, no folder of it", Sub3Holds::Nothing, true, false, {}},
        {"an earlier output left", Sub3Holds::EarlierResults, false, true,
         QStringLiteral("Run it again once what is named above is mended") + runAgain},
        {"Sub3 skipped and an earlier output left", Sub3Holds::EarlierResults, true, true,
         QStringLiteral("Sub3 still holds the earlier run's results in ") + where +
             QStringLiteral(". Run it again once Sub3 is mended or moved out of the study, and once what is named "
                            "above is mended") +
             runAgain},
    };
    const auto run = [&](std::function<std::string(const BatchItem&)> step, bool notDone) {
        BatchWork work = Work(4, 1, std::move(step));
        work.outputFolders = [fixed](const std::filesystem::path&) { return std::vector<std::filesystem::path>{fixed}; };
        if (notDone) {
            work.removedNote = [] { return std::string("Could not remove Sub2/W4D09.nii."); };
            work.notDone = [] { return true; };
        }
        prompts.folders.push_back(study.path());
        BatchJob job(Environment(), DialogCaptions());
        ASSERT_TRUE(job.Start(std::move(work)));
        RunToEnd(job);
    };
    const auto write = [&](const BatchItem& item) {
        std::filesystem::create_directories(fixed / item.name);
        std::ofstream(fixed / item.name / "W4D.nii") << item.name;
        return std::string();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(fixed);
        std::filesystem::remove(FixedFolderLock::LockFileOf(fixed));
        run(write, false);  // the earlier run, complete
        ASSERT_FALSE(UnfinishedRunOf(FixedFolderLock::TextOf(fixed)));
        if (c.sub3 != Sub3Holds::EarlierResults) std::filesystem::remove_all(fixed / "Sub3");
        if (c.sub3 == Sub3Holds::AnEmptyFolder) std::filesystem::create_directories(fixed / "Sub3");

        prompts.messages.clear();
        prompts.severities.clear();
        const int unsuccessfulBefore = jobs.UnsuccessfulJobs();
        run([&](const BatchItem& item) {
                return c.sub3Skipped && item.name == "Sub3" ? std::string("the series could not be read") : write(item);
            },
            c.notDone);
        ASSERT_EQ(1, prompts.messages.size()) << prompts.messages.join(u'|').toStdString();
        const QString message = prompts.messages[0];
        EXPECT_EQ(MessageSeverity::Warning, prompts.severities.back());
        EXPECT_EQ(unsuccessfulBefore + 1, jobs.UnsuccessfulJobs());
        if (c.sub3Skipped) {
            const QString skipped = QStringLiteral("\n1 of 4 subjects skipped: Sub3 (the series could not be read)");
            EXPECT_TRUE(message.contains(skipped)) << message.toStdString();
        }
        const std::optional<UnfinishedRun> unfinished = UnfinishedRunOf(FixedFolderLock::TextOf(fixed));
        if (c.keptNote.isEmpty()) {
            EXPECT_FALSE(unfinished);
            EXPECT_FALSE(message.contains(QStringLiteral("no run reads"))) << message.toStdString();
            continue;
        }
        EXPECT_TRUE(message.endsWith(QStringLiteral("\n") + c.keptNote)) << message.toStdString();
        ASSERT_TRUE(unfinished);
        EXPECT_EQ("run the test batch", unfinished->what);
        EXPECT_EQ(c.sub3Skipped ? 3 : 4, unfinished->written);
        EXPECT_EQ(4, unfinished->subjects);

        run(write, false);  // mended: every subject written, nothing left
        EXPECT_FALSE(UnfinishedRunOf(FixedFolderLock::TextOf(fixed)));
    }
    std::filesystem::remove_all(fixed);
    std::filesystem::remove(FixedFolderLock::LockFileOf(fixed));
}

// A run into a fixed folder that holds another study's subject, asked whether its items hold what it
// reads: where none does, it is refused before it begins, naming what it looked for and where, and
// the other study stays (its subject and its record); where one does, it runs as any run: every item
// reaches the step (those without it are skipped there) and the other study is moved out.
TEST_F(BatchJobTest, ARunNoneOfWhoseItemsHoldsWhatItReadsIsRefusedBeforeAnythingMoves) {
    const std::filesystem::path fixed = DataRoot() / "ConstructionZQV";
    for (const bool oneHoldsIt : {false, true}) {
        SCOPED_TRACE(oneHoldsIt ? "Sub2 holds it" : "none holds it");
        std::filesystem::remove_all(fixed);
        std::filesystem::remove_all(DataRoot() / "TakenOut");
        std::filesystem::create_directories(fixed / "Sub9");
        {
            QFile record(QString::fromStdString(FixedFolderLock::LockFileOf(fixed).string()));
            ASSERT_TRUE(record.open(QIODevice::WriteOnly));
            record.write("/studies/other\n");
        }
        int begun = 0, stepped = 0;
        BatchWork work = Work(4, 1, [&](const BatchItem& item) {
            ++stepped;
            return item.name == "Sub2" ? std::string() : std::string("no W4D series");
        });
        work.outputFolders = [fixed](const std::filesystem::path&) { return std::vector<std::filesystem::path>{fixed}; };
        work.begin = [&](JobContext&) { return ++begun > 0; };
        work.reads = {"a W4D series", [&](const BatchItem& item) { return oneHoldsIt && item.name == "Sub2"; }};
        prompts.messages.clear();
        prompts.folders.push_back(study.path());
        {
            BatchJob job(Environment(), DialogCaptions());
            ASSERT_TRUE(job.Start(std::move(work)));
            RunToEnd(job);
        }
        EXPECT_EQ(oneHoldsIt ? 1 : 0, begun);
        EXPECT_EQ(oneHoldsIt ? 4 : 0, stepped);
        EXPECT_EQ(!oneHoldsIt, std::filesystem::is_directory(fixed / "Sub9"));
        EXPECT_EQ(!oneHoldsIt, RecordedStudy(FixedFolderLock::TextOf(fixed)) == "/studies/other");
        if (!oneHoldsIt) {
            EXPECT_EQ(QStringList{QStringLiteral("No subject folder of ") + study.path() +
                                  QStringLiteral(" holds a W4D series: nothing was moved or written. Choose the folder "
                                                 "whose subject folders hold what this batch reads.")},
                      prompts.messages);
        }
    }
}
