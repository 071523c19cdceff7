// The command table: routing (the view before the document), menu items enabled by their
// handlers, the menu and the runner reaching the same handler, commands refused while a job runs,
// and the boundary that turns what a command throws into its message.

#include "app/CommandRunner.h"
#include "platform/CommandTable.h"
#include "app/MainFrame.h"
#include "core/MenuCommands.h"
#include "platform/VelmoranApp.h"
#include "document/VelmoranDoc.h"
#include "platform/JobTracker.h"
#include "test_support.h"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Each test builds its table or document and frame as locals on top of these members, so those
// locals are gone before the prompts, the application object and the Qt environment they refer to
// are destroyed. The members go in reverse order of declaration, which keeps the environment alive
// longest.
class CommandTableTest : public ::testing::Test {
protected:
    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    // Takes the place of the person: a test queues answers in openFiles and reads back what was
    // shown from messages and severities.
    ScriptedPrompts m_prompts;
};


}  // namespace

TEST_F(CommandTableTest, TheViewsHandlerWinsWhateverTheOrderOfAdding) {
    JobTracker jobs;
    CommandTable table(jobs, m_prompts);
    QStringList ran;
    table.Add(CommandTarget::Application, 5, [&ran] { ran.append("application"); });
    table.Add(CommandTarget::Document, 5, [&ran] { ran.append("document"); });
    // Only the application and the document have a handler for 5 here. The document's runs
    // although it was added second, so the target decides and not the order.
    EXPECT_EQ(table.Dispatch(5), DispatchResult::Ran);
    table.Add(CommandTarget::View, 5, [&ran] { ran.append("view"); });
    EXPECT_EQ(table.Dispatch(5), DispatchResult::Ran);
    table.Add(CommandTarget::MainFrame, 5, [&ran] { ran.append("frame"); });
    EXPECT_EQ(table.Dispatch(5), DispatchResult::Ran);
    // One entry per dispatch: a dispatch runs a single handler and does not pass the command on to
    // the other targets.
    EXPECT_EQ(ran, (QStringList{"document", "view", "view"}));
    EXPECT_EQ(table.Dispatch(6), DispatchResult::NotAvailable);
    // An id without a handler is reported through the result alone; the table shows no message for
    // it.
    EXPECT_TRUE(m_prompts.messages.isEmpty());
}

TEST_F(CommandTableTest, AMenuPickAndTheRunnerReachTheSameHandler) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    QAction* item = frame.ActionOf(ID_VIEW_TOOLBAR);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());  // there is no tool bar: no handler
    EXPECT_EQ(frame.OnCommand(ID_VIEW_TOOLBAR), DispatchResult::NotAvailable);

    QStringList ran;
    // The menu item already exists at this point, so it must become enabled when a handler is
    // added later, not just when the menu is built.
    frame.Commands().Add(CommandTarget::Document, ID_VIEW_TOOLBAR, [&ran] { ran.append("document"); });
    frame.Commands().Add(CommandTarget::View, ID_VIEW_TOOLBAR, [&ran] { ran.append("view"); });
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(ran, QStringList{"view"});

    CommandLine line;
    line.steps.push_back(RunnerStep{RunnerStep::Kind::Command, ID_VIEW_TOOLBAR, {}, {}});
    QStringList errors;
    CommandRunner runner(line, frame, doc, {}, [&errors](const QString& text) { errors.append(text); });
    runner.Start();
    // Start does not have to finish the steps itself: the event loop is run here until the runner
    // reports its end, and the exit status is read only after that.
    ASSERT_TRUE(ProcessEventsUntil([&runner] { return runner.IsFinished(); }));
    EXPECT_EQ(runner.ExitStatus(), 0) << errors.join(u'\n').toStdString();
    // The first entry is from the menu pick above, the second from the runner's step.
    EXPECT_EQ(ran, (QStringList{"view", "view"}));
}

TEST_F(CommandTableTest, ACommandWhileAJobRunsIsRefusedUntilTheJobHasEnded) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    int becameIdle = 0;
    QObject::connect(&doc.Jobs(), &JobTracker::BecameIdle, [&becameIdle] { ++becameIdle; });
    // No work is started; marking the tracker busy is enough to have commands refused.
    doc.Jobs().JobStarted();
    // This answer must still be queued after the refusals, because the open command at the end of
    // the test takes it.
    m_prompts.openFiles.push_back(QStringLiteral("/usr/share/mricron/templates/ch2bet.nii.gz"));

    EXPECT_EQ(frame.OnCommand(ID_FILE_OPEN), DispatchResult::Refused);
    EXPECT_EQ(frame.OnCommand(ID_FILE_SAVE), DispatchResult::Refused);
    EXPECT_EQ(m_prompts.messages, QStringList(2, kAnotherJobIsRunning));
    EXPECT_EQ(m_prompts.openFiles.size(), 1u) << "a refused command asks nothing";
    EXPECT_EQ(frame.Commands().RefusedCount(), 2);
    // Showing what is on screen goes on while the job runs.
    EXPECT_EQ(frame.OnCommand(ID_SHOW_NO_CROSSHAIR), DispatchResult::Ran);
    EXPECT_EQ(frame.OnCommand(ID_HELP_BA_INDEXES), DispatchResult::Ran);

    // The job ends on its own thread; the end is applied on this one.
    std::thread job([&doc] { doc.Jobs().JobEnded(JobOutcome::SkippedSubjects); });
    // After the join JobEnded has returned, yet the tracker is still busy: the end waits for this
    // thread's event loop. That makes the next check certain rather than a race.
    job.join();
    EXPECT_FALSE(doc.Jobs().IsIdle());
    ASSERT_TRUE(ProcessEventsUntil([&doc] { return doc.Jobs().IsIdle(); }));
    EXPECT_EQ(becameIdle, 1);
    // A job that skipped subjects counts as unsuccessful even though it ran to its end.
    EXPECT_EQ(doc.Jobs().UnsuccessfulJobs(), 1);
    EXPECT_EQ(frame.OnCommand(ID_FILE_OPEN), DispatchResult::Ran);
    EXPECT_TRUE(m_prompts.openFiles.empty());
    EXPECT_EQ(doc.m_bImageShown, 1);
}

TEST_F(CommandTableTest, TwoJobsMakeTheTrackerIdleOnceBothHaveEnded) {
    JobTracker jobs;
    int becameIdle = 0;
    QObject::connect(&jobs, &JobTracker::BecameIdle, [&becameIdle] { ++becameIdle; });
    jobs.JobStarted();
    jobs.JobStarted();
    // Ended on the test's own thread, the job is counted off at once, so no events need processing
    // before the checks. The count goes from 2 to 1, and the signal waits for 0.
    jobs.JobEnded(JobOutcome::Completed);
    EXPECT_EQ(jobs.RunningJobs(), 1);
    EXPECT_EQ(becameIdle, 0);
    jobs.JobEnded(JobOutcome::Failed);
    EXPECT_TRUE(jobs.IsIdle());
    EXPECT_EQ(becameIdle, 1);
    EXPECT_EQ(jobs.UnsuccessfulJobs(), 1);
    jobs.JobEnded(JobOutcome::Completed);  // an end with no start counts nothing
    // The count stays at 0 instead of falling to -1, which would throw off the next start, and
    // BecameIdle is not emitted again.
    EXPECT_EQ(jobs.RunningJobs(), 0);
    EXPECT_EQ(becameIdle, 1);
}

TEST_F(CommandTableTest, AMenuCommandThatThrowsShowsOneMessageAndTheNextCommandRuns) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    QAction* item = frame.ActionOf(ID_ZQV_VISUALIZATION);
    QAction* open = frame.ActionOf(ID_FILE_OPEN);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(open, nullptr);
    struct Case {
        std::function<void()> handler;
        QString message;
    };
    // The description given to Add completes each message: a memory shortage gives "Not enough
    // memory to ...", another standard exception gives "Could not ..." with its what() text after
    // a colon, and a thrown value of any other type leaves the reason out.
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "Not enough memory to draw the rendering."},
        // A size past what a vector can hold is the same shortage to the person.
        {[] { std::vector<double>(std::vector<double>().max_size() + 1); },
         "Not enough memory to draw the rendering."},
        {[] { throw std::runtime_error("the template is missing"); },
         "Could not draw the rendering: the template is missing."},
        {[] { throw 42; }, "Could not draw the rendering."},
    };
    int failed = 0;
    for (const Case& test : cases) {
        m_prompts.messages.clear();
        m_prompts.severities.clear();
        // Adding again for the same target and id puts the new handler in place of the last one;
        // otherwise the second round would still show the first case's message.
        frame.Commands().Add(CommandTarget::View, ID_ZQV_VISUALIZATION, "draw the rendering", test.handler);
        item->trigger();  // from the menu, on the window thread
        EXPECT_EQ(m_prompts.messages, QStringList{test.message});
        EXPECT_EQ(m_prompts.severities, std::vector<MessageSeverity>{MessageSeverity::Error});
        EXPECT_EQ(frame.OnCommand(ID_ZQV_VISUALIZATION), DispatchResult::Failed);
        // Each round fails twice, once from the menu and once through OnCommand, so the expected
        // total grows 2, 4, 6, 8 over the four cases.
        EXPECT_EQ(frame.Commands().FailedCount(), failed += 2);
    }

    // The program goes on: the next command opens an image.
    m_prompts.messages.clear();
    m_prompts.openFiles.push_back(QStringLiteral("/usr/share/mricron/templates/ch2bet.nii.gz"));
    open->trigger();
    EXPECT_TRUE(m_prompts.messages.isEmpty()) << m_prompts.messages.join(u'\n').toStdString();
    EXPECT_EQ(doc.m_bImageShown, 1);
    EXPECT_EQ(frame.OnCommand(ID_SHOW_NO_CROSSHAIR), DispatchResult::Ran);
    // Failures are counted apart from refusals, and a handler that threw does not leave the table
    // refusing later commands.
    EXPECT_EQ(frame.Commands().RefusedCount(), 0);
}

TEST_F(CommandTableTest, AHandlerGivenNoDescriptionIsNamedByItsIdWhenItFails) {
    JobTracker jobs;
    CommandTable table(jobs, m_prompts);
    // Without a description the message falls back to "carry out command" and the id, here 7.
    table.Add(CommandTarget::Document, 7, [] { throw std::runtime_error("no such folder"); });
    EXPECT_EQ(table.Dispatch(7), DispatchResult::Failed);
    EXPECT_EQ(m_prompts.messages, QStringList{"Could not carry out command 7: no such folder."});
    EXPECT_TRUE(jobs.IsIdle());
}
