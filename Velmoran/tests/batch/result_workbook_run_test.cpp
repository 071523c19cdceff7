// The result workbook of a batch run: kept in memory between writes (at most every 30 s), written when
// the run ends (or by the last subject's isLast), also after a failure, and a workbook that cannot be
// written at the end fails the job instead of being announced. The cells themselves are checked
// by the headless runs of result_workbook_jobs_test.cpp, read back with openpyxl.

#include "batch/BatchJob.h"
#include "batch/ResultWorkbooks.h"
#include "platform/JobTracker.h"
#include "core/MenuCommands.h"
#include "platform/ProgressWin.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

struct ResultWorkbookRunTest : ::testing::Test {
    QtTestEnvironment environment;
    ScriptedPrompts prompts;
    JobTracker jobs;
    CProgressWin progress;
    KVQ_fMRIProcessing processing;
    QTemporaryDir folder;
    fs::path study;
    fs::path workbook;

    ResultWorkbookRunTest() {
        study = fs::path(folder.path().toStdString()) / "study";
        for (const char* subject : {"Sub1", "Sub2", "Sub3"}) fs::create_directories(study / subject);
        workbook = study / ResultWorkbookName(ID_TOOL_GRAY_BAMASK);
    }

    // The gray-matter batch's workbook with a step that hands the subject's 84 values over and then
    // does `after` (with the workbook's size on disk seen at the start of the step).
    BatchWork Work(std::function<void(const BatchItem&)> after = {}) {
        auto run = std::make_shared<ResultWorkbookRun>();
        BatchWork work;
        work.what = QStringLiteral("output the gray matter volumes");
        UseResultWorkbook(work, run, processing, ID_TOOL_GRAY_BAMASK);
        work.step = [this, run, after](const BatchItem& item, JobContext&) {
            sizeAtStart[item.name] = fs::is_regular_file(workbook) ? static_cast<long long>(fs::file_size(workbook)) : -1;
            const int row = item.name.back() - '1';
            float values[84];
            for (int k = 0; k < 84; ++k) values[k] = static_cast<float>(100 * row + k);
            const std::string why = run->Written(run->Excel().OutputExcel(values, row, row == 2));
            if (after) after(item);
            return why;
        };
        return work;
    }

    void RunToEnd(BatchJob& job) {
        job.Wait();
        ProcessEventsUntil([&] { return !job.Running() && jobs.IsIdle(); });
        QCoreApplication::processEvents();
    }

    BatchCaptions Captions() {
        BatchCaptions captions;
        captions.finished = QStringLiteral("Output volume of gray matter of each BA finish");
        return captions;
    }

    std::map<std::string, long long> sizeAtStart;
};

}  // namespace

TEST_F(ResultWorkbookRunTest, SubjectsWaitInMemoryAndTheLastOneWritesTheWorkbook) {
    prompts.folders.push_back(QString::fromStdString(study.string()));
    BatchJob job(BatchEnvironment{prompts, jobs, &progress, {}}, Captions());
    ASSERT_TRUE(job.Start(Work()));
    RunToEnd(job);
    // A run of seconds is not written in between; the last subject's row (isLast) writes it.
    for (const char* subject : {"Sub1", "Sub2", "Sub3"}) EXPECT_EQ(-1, sizeAtStart[subject]) << subject;
    EXPECT_TRUE(fs::is_regular_file(workbook));
    ASSERT_EQ(1, prompts.messages.size());
    EXPECT_EQ(QStringLiteral("Output volume of gray matter of each BA finish\n3 subjects written to ") +
                  QString::fromStdString(workbook.string()),
              prompts.messages.front());
    EXPECT_EQ(0, jobs.UnsuccessfulJobs());
}

TEST_F(ResultWorkbookRunTest, AStepThatFailsEndsTheJobAndTheEndWritesTheWaitingRows) {
    prompts.folders.push_back(QString::fromStdString(study.string()));
    BatchJob job(BatchEnvironment{prompts, jobs, &progress, {}}, Captions());
    ASSERT_TRUE(job.Start(Work([&](const BatchItem& item) {
        if (item.name == "Sub2") throw std::runtime_error("the disk is on fire");
    })));
    RunToEnd(job);
    ASSERT_EQ(1, prompts.messages.size());
    EXPECT_TRUE(prompts.messages.front().contains(QStringLiteral("the disk is on fire"))) << prompts.messages.front().toStdString();
    EXPECT_EQ(1, jobs.UnsuccessfulJobs());
    EXPECT_EQ(-1, sizeAtStart["Sub2"]);
    EXPECT_TRUE(fs::is_regular_file(workbook)) << "Sub1's and Sub2's waiting rows were written by the end";
}

TEST_F(ResultWorkbookRunTest, AWorkbookThatCannotBeWrittenAtTheEndFailsTheJob) {
    prompts.folders.push_back(QString::fromStdString(study.string()));
    BatchJob job(BatchEnvironment{prompts, jobs, &progress, {}}, Captions());
    // Sub1's and Sub2's rows wait; then a folder takes the workbook's name, so no write can succeed.
    ASSERT_TRUE(job.Start(Work([&](const BatchItem& item) {
        if (item.name == "Sub2") fs::create_directories(workbook / "in the way");
    })));
    RunToEnd(job);
    ASSERT_EQ(1, prompts.messages.size());
    const std::string message = prompts.messages.front().toStdString();
    EXPECT_NE(message.find("did not all reach the workbook"), std::string::npos) << message;
    EXPECT_EQ(message.find("subjects written to"), std::string::npos) << message;
    EXPECT_EQ(1, jobs.UnsuccessfulJobs());
}
