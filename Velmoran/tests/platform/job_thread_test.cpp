// A job on its own thread: progress and messages reach the window thread queued, in order, while
// the window thread waits for the job; a failure inside the job becomes one message.

#include "platform/JobLauncher.h"
#include "test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// What the window thread received from a job, through queued connections.
struct Received : QObject {
    std::vector<int> positions;
    QStringList messages;
    std::vector<MessageSeverity> severities;
    std::optional<bool> result;

    explicit Received(JobThread& job) {
        connect(&job, &JobThread::Progress, this, [this](int position) { positions.push_back(position); });
        connect(&job, &JobThread::Message, this, [this](const QString& text, const QString&, MessageSeverity severity) {
            messages.append(text);
            severities.push_back(severity);
        });
        connect(&job, &JobThread::Finished, this, [this](bool succeeded) { result = succeeded; });
    }
    // Delivers what the job posted (the job has ended, so everything is queued already).
    void Deliver() {
        ProcessEventsUntil([this] { return result.has_value(); });
    }
};

}  // namespace

TEST(JobThread, TenThousandStepsAndMessagesArriveWhileTheWindowThreadWaitsForTheJob) {
    EnsureQtApplication();
    JobThread job;
    Received received(job);
    ASSERT_TRUE(job.Start(QStringLiteral("count"), [](JobContext& context) {
        for (int step = 1; step <= 10000; ++step) {
            context.ReportProgress(step);
            if (step % 100 == 0) context.ShowMessage("step " + std::to_string(step), "", MessageSeverity::Information);
        }
        return true;
    }));
    job.Wait();  // the window thread blocks on the job; the job never waits for the window thread
    EXPECT_FALSE(job.Running());
    EXPECT_TRUE(received.positions.empty());  // nothing was delivered by a blocking call
    received.Deliver();
    ASSERT_EQ(received.positions.size(), 10000u);
    for (int n = 0; n < 10000; ++n) ASSERT_EQ(received.positions[n], n + 1);
    ASSERT_EQ(received.messages.size(), 100);
    EXPECT_EQ(received.messages.front(), QStringLiteral("step 100"));
    EXPECT_EQ(received.messages.back(), QStringLiteral("step 10000"));
    EXPECT_EQ(received.result, std::optional<bool>(true));
}

TEST(JobThread, MemoryRunningOutInAJobGivesOneErrorMessageAndAFailedResult) {
    EnsureQtApplication();
    JobThread job;
    Received received(job);
    ASSERT_TRUE(job.Start(QStringLiteral("detrend the series"), [](JobContext& context) -> bool {
        context.ReportProgress(1);
        throw std::bad_alloc();
    }));
    job.Wait();
    received.Deliver();
    EXPECT_EQ(received.positions, std::vector<int>{1});
    EXPECT_EQ(received.messages, QStringList{"Not enough memory to detrend the series."});
    EXPECT_EQ(received.severities, std::vector<MessageSeverity>{MessageSeverity::Error});
    EXPECT_EQ(received.result, std::optional<bool>(false));

    // The object runs the next job.
    Received again(job);
    ASSERT_TRUE(job.Start(QStringLiteral("count"), [](JobContext&) { return true; }));
    job.Wait();
    again.Deliver();
    EXPECT_EQ(again.result, std::optional<bool>(true));
}

TEST(JobThread, AnyOtherExceptionInAJobGivesItsTextWithTheJobsNameAndAFailedResult) {
    EnsureQtApplication();
    struct Case {
        std::function<bool(JobContext&)> body;
        QString message;
    };
    const Case cases[] = {
        {[](JobContext&) -> bool { throw std::runtime_error("the series has no volumes"); },
         "Could not detrend the series: the series has no volumes."},
        {[](JobContext&) -> bool { throw 7; }, "Could not detrend the series."},
    };
    JobThread job;
    for (const Case& test : cases) {
        Received received(job);
        ASSERT_TRUE(job.Start(QStringLiteral("detrend the series"), test.body));
        job.Wait();
        received.Deliver();
        EXPECT_EQ(received.messages, QStringList{test.message});
        EXPECT_EQ(received.severities, std::vector<MessageSeverity>{MessageSeverity::Error});
        EXPECT_EQ(received.result, std::optional<bool>(false));
    }
}

TEST(JobThread, ASecondJobIsRefusedWhileOneRuns) {
    EnsureQtApplication();
    JobThread job;
    std::atomic<bool> release{false};
    ASSERT_TRUE(job.Start(QStringLiteral("wait"), [&release](JobContext&) {
        while (!release.load()) std::this_thread::yield();
        return true;
    }));
    EXPECT_TRUE(job.Running());
    EXPECT_FALSE(job.Start(QStringLiteral("second"), [](JobContext&) { return true; }));
    release.store(true);
    job.Wait();
    EXPECT_FALSE(job.Running());
}

TEST(JobThread, TheJobsLibraryObjectsAreReleasedBeforeTheResultIsPosted) {
    EnsureQtApplication();
    JobThread job;
    Received received(job);
    auto owned = std::make_shared<int>(7);
    std::weak_ptr<int> watch = owned;
    ASSERT_TRUE(job.Start(QStringLiteral("own"), [owned = std::move(owned)](JobContext&) { return *owned == 7; }));
    job.Wait();
    EXPECT_TRUE(watch.expired());  // released on the job's thread, not kept until the next job
    received.Deliver();
    EXPECT_EQ(received.result, std::optional<bool>(true));
}
