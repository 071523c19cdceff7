// The batches that read a series per subject overlap their subjects' reads, computations and writes.
// Each one run so writes, byte for byte, what it writes with the stages run one after the other
// (VELMORAN_BATCH_PIPELINE=0), and ends with the same message and exit code, on the studies of the
// checked-in reference scripts (a subject skipped in each).

#include "headless_run.h"
#include "memory_limit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

namespace {

const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);

struct PipelinedCase {
    const char* name;
    const char* script;     // under testdata/batch
    QStringList make;       // the script's command and its folders ("STUDY", "ROOT")
    QStringList arguments;  // the program's, before --choose STUDY
};

// Every file below `folder` by its path relative to the work folder, with its bytes. The output
// folders' lock files name the run that held them, so they are no output.
std::map<QString, QByteArray> FilesBelow(const QString& work, const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(u'.') && it.fileName().endsWith(QStringLiteral(".lock"))) continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) files[QDir(work).relativeFilePath(path)] = file.readAll();
    }
    return files;
}

// A record of Detrend's with each file's time of last modification taken out: its names and lengths.
QByteArray WithoutTimes(const QByteArray& record) {
    return QString::fromUtf8(record)
        .replace(QRegularExpression(QStringLiteral("\t[0-9]+\\.[0-9]{9}\t")), QStringLiteral("\t\t"))
        .toUtf8();
}

struct Outcome {
    HeadlessRun run;
    std::map<QString, QByteArray> before, after;
};

Outcome MakeAndRun(const PipelinedCase& c, const QString& work, bool pipelined) {
    const QString study = work + QStringLiteral("/study"), root = work + QStringLiteral("/root");
    QStringList make{QStringLiteral(VELMORAN_TEST_DATA "/batch/") + QString::fromUtf8(c.script)};
    for (QString word : c.make) make << word.replace(QStringLiteral("STUDY"), study).replace(QStringLiteral("ROOT"), root);
    Outcome outcome;
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON), make, work, root);
    EXPECT_EQ(0, made.exitCode) << Describe(made);
    outcome.before = FilesBelow(work, study);
    for (const auto& file : FilesBelow(work, root)) outcome.before.insert(file);
    if (!pipelined) setenv("VELMORAN_BATCH_PIPELINE", "0", 1);
    outcome.run = RunProgram(kProgram,
                             QStringList{QStringLiteral("--headless")} + c.arguments +
                                 QStringList{QStringLiteral("--choose"), study},
                             work, root);
    unsetenv("VELMORAN_BATCH_PIPELINE");
    outcome.after = FilesBelow(work, study);
    for (const auto& file : FilesBelow(work, root)) outcome.after.insert(file);
    return outcome;
}

class PipelinedBatchTest : public ::testing::TestWithParam<PipelinedCase> {};

}  // namespace

TEST_P(PipelinedBatchTest, WritesWhatTheStagesOneAfterTheOtherWrite) {
    const PipelinedCase& c = GetParam();
    QTemporaryDir pipelinedWork, sequentialWork;
    const Outcome pipelined = MakeAndRun(c, pipelinedWork.path(), true);
    const Outcome sequential = MakeAndRun(c, sequentialWork.path(), false);
    ASSERT_EQ(sequential.before.size(), pipelined.before.size());
    EXPECT_GT(sequential.after.size(), sequential.before.size()) << "the run wrote nothing: " << Describe(sequential.run);

    EXPECT_EQ(sequential.run.exitCode, pipelined.run.exitCode) << Describe(pipelined.run);
    EXPECT_EQ(MessageOf(sequential.run).replace(sequentialWork.path(), QStringLiteral("WORK")),
              MessageOf(pipelined.run).replace(pipelinedWork.path(), QStringLiteral("WORK")));
    ASSERT_EQ(sequential.after.size(), pipelined.after.size()) << Describe(pipelined.run);
    for (const auto& [path, bytes] : sequential.after) {
        const auto found = pipelined.after.find(path);
        ASSERT_TRUE(found != pipelined.after.end()) << path.toStdString();
        // Detrend's record states the times its files were read and written, and Cov Out's those of its
        // residuals, which two runs never share.
        if (path.endsWith(QStringLiteral("/velmoran-detrend.from")) ||
            path.endsWith(QStringLiteral("/velmoran-covout.wrote"))) {
            EXPECT_EQ(WithoutTimes(bytes), WithoutTimes(found->second)) << path.toStdString();
            continue;
        }
        EXPECT_TRUE(found->second == bytes) << path.toStdString() << " differs";
    }
}

INSTANTIATE_TEST_SUITE_P(
    SeriesBatches, PipelinedBatchTest,
    ::testing::Values(
        PipelinedCase{"BandPass", "batch_reference.py", {"make-bandpass", "STUDY", "ROOT"},
                      {"--command", "32870", "--press", "Starting filter"}},
        PipelinedCase{"Detrend", "batch_reference.py", {"make-detrend", "STUDY"}, {"--command", "32859"}},
        PipelinedCase{"CovariateRegression", "batch_reference.py", {"make-regression", "STUDY", "ROOT"},
                      {"--command", "32875", "--press", "Starting regression"}},
        PipelinedCase{"NuisanceCovariates", "cleaning_reference.py", {"make-regression", "STUDY"},
                      {"--command", "32863"}},
        PipelinedCase{"NuisanceMotion", "cleaning_reference.py", {"make-regression", "STUDY"},
                      {"--command", "32864"}},
        PipelinedCase{"PrincipalComponents", "cleaning_reference.py", {"make-pca", "STUDY"}, {"--command", "32866"}}),
    [](const ::testing::TestParamInfo<PipelinedCase>& info) { return std::string(info.param.name); });

// With one or two threads in the loop helper's pool the stages still overlap on threads of their
// own: the band-pass batch ends and writes what its stages one after the other write.
TEST(PipelinedBatchThreads, TheBandPassBatchEndsAndWritesTheSameWithOneOrTwoThreads) {
    const PipelinedCase bandPass{"BandPass", "batch_reference.py", {"make-bandpass", "STUDY", "ROOT"},
                                 {"--command", "32870", "--press", "Starting filter"}};
    const char* threadsBefore = std::getenv("VELMORAN_THREADS");
    const std::string keep = threadsBefore != nullptr ? threadsBefore : "";
    for (const char* threads : {"1", "2"}) {
        setenv("VELMORAN_THREADS", threads, 1);
        QTemporaryDir pipelinedWork, sequentialWork;
        const Outcome pipelined = MakeAndRun(bandPass, pipelinedWork.path(), true);
        const Outcome sequential = MakeAndRun(bandPass, sequentialWork.path(), false);
        EXPECT_EQ(sequential.run.exitCode, pipelined.run.exitCode) << threads << " threads: " << Describe(pipelined.run);
        EXPECT_EQ(MessageOf(sequential.run).replace(sequentialWork.path(), QStringLiteral("WORK")),
                  MessageOf(pipelined.run).replace(pipelinedWork.path(), QStringLiteral("WORK")))
            << threads << " threads";
        EXPECT_GT(pipelined.after.size(), pipelined.before.size()) << threads << " threads";
        EXPECT_TRUE(sequential.after.size() == pipelined.after.size() &&
                    std::equal(sequential.after.begin(), sequential.after.end(), pipelined.after.begin()))
            << threads << " threads: the pipelined run wrote other files";
    }
    if (threadsBefore != nullptr)
        setenv("VELMORAN_THREADS", keep.c_str(), 1);
    else
        unsetenv("VELMORAN_THREADS");
}

// A series the filter refuses (here 600 time points, past its 512-point spectrum) skips its subject
// with the filter's own reason, in the one closing message: the pipeline reads that reason to tell
// memory running out, which it retries, from a series that cannot be filtered.
TEST(PipelinedBatchReasons, ASeriesTheFilterRefusesIsSkippedWithTheFiltersReason) {
    const PipelinedCase tooLong{"BandPassTooLong", "batch_reference.py",
                                {"make-bandpass-sized", "STUDY", "ROOT", "3", "3", "3", "600"},
                                {"--command", "32870", "--press", "Starting filter"}};
    for (const bool pipelined : {true, false}) {
        QTemporaryDir work;
        const Outcome outcome = MakeAndRun(tooLong, work.path(), pipelined);
        EXPECT_EQ(3, outcome.run.exitCode) << Describe(outcome.run);
        const QStringList messages = MessagesOf(outcome.run);
        ASSERT_EQ(1, messages.size()) << Describe(outcome.run);
        for (const char* subject : {"Sub1", "Sub2", "Sub3"})
            EXPECT_TRUE(messages[0].contains(QStringLiteral("%1 (The series has 600 time points; the band-pass filter "
                                                            "handles at most 512")
                                                 .arg(QString::fromUtf8(subject))))
                << (pipelined ? "pipelined: " : "one at a time: ") << messages[0].toStdString();
    }
}

// The program cannot run under ulimit -v with AddressSanitizer, which reserves terabytes of address
// space: these runs are left out of a sanitizer build (this program is not in the sanitizer stage).
#ifndef VELMORAN_ADDRESS_SANITIZER

// Under an address-space limit (ulimit -v) where one subject at a time fits and a second series
// beside it does not, the pipelined band-pass run ends as the one-at-a-time run does and writes the
// same bytes. The lowest limit at which the one-at-a-time run completes is found first (to 2 MB);
// both runs then get 40 MB more (the pipeline's three threads' stacks and their allocations), less
// than a 53 MB series. Every run is ended by `timeout` if it hangs.
TEST(PipelinedBatchMemory, WhereOneSubjectAtATimeFitsThePipelinedRunWritesTheSameBytes) {
    QTemporaryDir work;
    const QString study = work.path() + QStringLiteral("/study"), root = work.path() + QStringLiteral("/root");
    const HeadlessRun made =
        RunProgram(QStringLiteral(VELMORAN_PYTHON),
                   {QStringLiteral(VELMORAN_TEST_DATA "/batch/batch_reference.py"), QStringLiteral("make-bandpass-sized"),
                    study, root, QStringLiteral("48"), QStringLiteral("48"), QStringLiteral("48"), QStringLiteral("120")},
                   work.path(), root);
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString outputs = root + QStringLiteral("/ConstructionZQV");
    struct Limited {
        HeadlessRun run;
        std::map<QString, QByteArray> written;
        bool Completed() const { return run.exitCode == 0 && written.size() == 9; }  // 3 x (series, 2 atlases)
    };
    const auto runUnder = [&](int megabytes, bool pipelined) {
        QDir(outputs).removeRecursively();
        if (!pipelined) setenv("VELMORAN_BATCH_PIPELINE", "0", 1);
        Limited limited;
        limited.run = RunProgram(
            QStringLiteral("/bin/bash"),
            {QStringLiteral("-c"), QStringLiteral("ulimit -v %1 && exec timeout -k 5 120 \"$0\" \"$@\"").arg(megabytes * 1024),
             kProgram, QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32870"),
             QStringLiteral("--press"), QStringLiteral("Starting filter"), QStringLiteral("--choose"), study},
            work.path(), root);
        unsetenv("VELMORAN_BATCH_PIPELINE");
        EXPECT_NE(124, limited.run.exitCode) << megabytes << " MB: the run hung";
        limited.written = FilesBelow(work.path(), outputs);
        return limited;
    };
    int fails = 128, completes = 1024;
    ASSERT_TRUE(runUnder(completes, false).Completed());
    while (completes - fails > 2) {
        const int middle = (fails + completes) / 2;
        (runUnder(middle, false).Completed() ? completes : fails) = middle;
    }
    const Limited oneAtATime = runUnder(completes + 40, false);
    ASSERT_TRUE(oneAtATime.Completed()) << Describe(oneAtATime.run);
    const Limited pipelined = runUnder(completes + 40, true);
    EXPECT_EQ(0, pipelined.run.exitCode) << completes + 40 << " MB: " << Describe(pipelined.run);
    EXPECT_EQ(MessageOf(oneAtATime.run), MessageOf(pipelined.run));
    EXPECT_TRUE(oneAtATime.written == pipelined.written) << completes + 40 << " MB: the pipelined run wrote other files";
}

// Where threads cannot be made (each thread's stack, as large as the stack limit, no longer fits in
// the address-space limit), the headless band-pass run ends by itself: it completes on the threads
// it could make, writing what a run without limits writes, or it says why it could not. From a
// stack limit that leaves room for a few threads to one that leaves room for none beside the main
// one. Each run is ended by `timeout` if it hangs.
TEST(PipelinedBatchThreads, WhereNoThreadCanBeMadeTheRunEndsAndSaysWhy) {
    QTemporaryDir work;
    const QString study = work.path() + QStringLiteral("/study"), root = work.path() + QStringLiteral("/root");
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON),
                                        {QStringLiteral(VELMORAN_TEST_DATA "/batch/batch_reference.py"),
                                         QStringLiteral("make-bandpass"), study, root},
                                        work.path(), root);
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString outputs = root + QStringLiteral("/ConstructionZQV");
    const auto runUnder = [&](const QString& limits) {
        QDir(outputs).removeRecursively();
        const HeadlessRun run = RunProgram(
            QStringLiteral("/bin/bash"),
            {QStringLiteral("-c"), limits + QStringLiteral(" && exec timeout -k 5 60 \"$0\" \"$@\""), kProgram,
             QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32870"),
             QStringLiteral("--press"), QStringLiteral("Starting filter"), QStringLiteral("--choose"), study},
            work.path(), root);
        return std::make_pair(run, FilesBelow(work.path(), outputs));
    };
    const auto [free, freeOutputs] = runUnder(QStringLiteral("true"));
    ASSERT_FALSE(freeOutputs.empty()) << Describe(free);
    for (const int stackMegabytes : {256, 512, 1024, 1500}) {
        const auto [run, written] =
            runUnder(QStringLiteral("ulimit -s %1 && ulimit -v %2").arg(stackMegabytes * 1024).arg(1600 * 1024));
        const std::string limits = "stack " + std::to_string(stackMegabytes) + " MB: ";
        ASSERT_NE(124, run.exitCode) << limits << "the run hung and ended at a stop request";
        ASSERT_NE(137, run.exitCode) << limits << "the run hung and did not end at a stop request";
        ASSERT_NE(-1, run.exitCode) << limits << "the run crashed: " << Describe(run);
        EXPECT_FALSE(MessageOf(run).isEmpty()) << limits << Describe(run);
        if (run.exitCode == free.exitCode && MessageOf(run).replace(u' ', QString()) == MessageOf(free).replace(u' ', QString()))
            EXPECT_TRUE(written == freeOutputs) << limits << "the run wrote other files";
        else
            EXPECT_TRUE(written.empty()) << limits << "a run that could not start wrote files: " << Describe(run);
    }
}
#endif  // VELMORAN_ADDRESS_SANITIZER
