// The four Preprocessing batches as a person scripts them: the program run headless with
// --command, --press and --choose on a study written by testdata/batch/batch_reference.py, its
// printed progress and closing message, and its outputs checked by the same script against numpy
// (FFT band-pass, lstsq residuals, polyfit detrending, stacked volumes).

#include "headless_run.h"
#include "test_support.h"
#include "velmoran_common/staged_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kReference = QStringLiteral(VELMORAN_TEST_DATA "/batch/batch_reference.py");

class PreprocessingJobsTest : public ::testing::Test {
protected:
    QString Study() const { return m_dir.filePath(QStringLiteral("study")); }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }

    // Runs the reference script; its printed lines on failure.
    HeadlessRun Reference(QStringList arguments) {
        arguments.prepend(kReference);
        return Run(QStringLiteral(VELMORAN_PYTHON), arguments);
    }

    HeadlessRun Velmoran(QStringList arguments) {
        arguments.prepend(QStringLiteral("--headless"));
        return Run(kProgram, arguments);
    }

    HeadlessRun Run(const QString& program, const QStringList& arguments) {
        return RunProgram(program, arguments, m_dir.path(), Root());
    }

    // Every file under the work folder (study, data root) whose name carries the staging tag.
    QStringList StagedFilesLeft() const {
        QStringList staged;
        QDirIterator files(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (QFileInfo(path).fileName().contains(QStringLiteral(".staged"))) staged << path;
        }
        return staged;
    }

    QTemporaryDir m_dir;
};

// The id of a process that has ended: a child that exited at once and was reaped.
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

}  // namespace

TEST_F(PreprocessingJobsTest, BandPassFiltersEverySeriesLikeANumpyFFTAndNamesTheSubjectWithoutOne) {
    const HeadlessRun made = Reference({QStringLiteral("make-bandpass"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32870"), QStringLiteral("--press"),
                                     QStringLiteral("Starting filter"), QStringLiteral("--choose"), Study()});
    // 3: the job ended with a skipped subject.
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("step: Procedure is running, please waiting ...."))) << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("progress: 100 %"))) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: Image filter is over.\n Filtered images are stored in the directory:") + Root() +
                  QStringLiteral("/ ConstructionZQV\n1 of 3 subjects skipped: Sub3 (no W4D series)"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference({QStringLiteral("check-bandpass"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

TEST_F(PreprocessingJobsTest, BandPassWithoutAnAtlasTemplateSkipsEachSubjectBeforeWritingItsSeries) {
    const HeadlessRun made = Reference({QStringLiteral("make-bandpass"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString atlas = Root() + QStringLiteral("/ZQV/NormTemplate/WAAL.nii");
    ASSERT_TRUE(QFile::remove(atlas));
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32870"), QStringLiteral("--press"),
                                     QStringLiteral("Starting filter"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    const QString missing = QStringLiteral(" (") + atlas + QStringLiteral(" is missing)");
    EXPECT_EQ(QStringLiteral("message: Nothing was written.\n3 of 3 subjects skipped: Sub1") + missing +
                  QStringLiteral("; Sub2") + missing + QStringLiteral("; Sub3 (no W4D series)"),
              MessageOf(run))
        << Describe(run);
    // A skipped subject has no filtered series: nothing in the output says it was filtered.
    QDirIterator outputs(Root() + QStringLiteral("/ConstructionZQV"), {QStringLiteral("W4D*")}, QDir::Files,
                         QDirIterator::Subdirectories);
    EXPECT_FALSE(outputs.hasNext()) << outputs.next().toStdString();
}

TEST_F(PreprocessingJobsTest, CovariateRegressionLeavesTheLstsqResidualsInItsOutputFolderOnly) {
    const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    // Motion parameters only: the other three boxes are pressed off.
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32875"), QStringLiteral("--press"),
                                     QStringLiteral("global mean signal"), QStringLiteral("--press"),
                                     QStringLiteral("mean white matter signal"), QStringLiteral("--press"),
                                     QStringLiteral("mean CSF signal"), QStringLiteral("--press"),
                                     QStringLiteral("Starting regression"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("progress: 100 %"))) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: Covariate regression is completed.\n Processed files are stored in the directory:") +
                  Root() + QStringLiteral("/DetrendCoved\n1 of 2 subjects skipped: Sub2 (rp_a.txt holds 5 rows of six "
                                          "numbers, not 20)"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference({QStringLiteral("check-regression"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

TEST_F(PreprocessingJobsTest, DetrendRemovesThePlantedCubicsFromEveryVolumeTheFirstIncludedInItsOwnType) {
    const HeadlessRun made = Reference({QStringLiteral("make-detrend"), Study()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32859"), QStringLiteral("--choose"), Study()});
    EXPECT_TRUE(run.out.contains(QStringLiteral("step: Procedure is running, please wait ...."))) << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("progress: 35 %"))) << Describe(run);  // position 36 of 1..100: one of three done
    EXPECT_TRUE(run.out.contains(QStringLiteral("step: Detrend is completed"))) << Describe(run);
    // The caption says the job is done; the skipped subject comes in a message of its own.
    EXPECT_EQ(QStringLiteral("message: Detrend is completed\n1 of 3 subjects skipped: Sub3 (no volumes (.hdr or .nii))"),
              MessageOf(run))
        << Describe(run);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    const HeadlessRun checked = Reference({QStringLiteral("check-detrend"), Study()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
    // The earlier output was left alone, not detrended again into "DDrest_05.nii".
    EXPECT_FALSE(QFileInfo::exists(Study() + QStringLiteral("/Sub1/DDrest_05.nii")));
}

// A subject folder and volumes named in another encoding than UTF-8 (bytes that are not valid UTF-8)
// are read and their outputs written under the same bytes; named back, they pass the reference check.
TEST_F(PreprocessingJobsTest, DetrendKeepsTheBytesOfNamesThatAreNotUtf8) {
    const HeadlessRun made = Reference({QStringLiteral("make-detrend"), Study()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const std::filesystem::path study = QFile::encodeName(Study()).toStdString();
    const std::filesystem::path subject = study / "Sub2\xe9";
    std::filesystem::rename(study / "Sub2", subject);
    std::vector<std::string> volumes;
    for (const auto& entry : std::filesystem::directory_iterator(subject)) volumes.push_back(entry.path().stem());
    ASSERT_EQ(12u, volumes.size());
    for (const std::string& volume : volumes) std::filesystem::rename(subject / (volume + ".nii"), subject / (volume + "\xe9.nii"));

    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32859"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, run.exitCode) << Describe(run);  // Sub3 holds no volume
    for (const auto& entry : std::filesystem::recursive_directory_iterator(study))
        EXPECT_EQ(std::string::npos, entry.path().string().find("\xEF\xBF\xBD")) << entry.path();
    for (const std::string& volume : volumes) {
        const std::filesystem::path output = subject / ("D" + volume + "\xe9.nii");
        EXPECT_TRUE(std::filesystem::exists(output)) << output;
        std::filesystem::rename(subject / (volume + "\xe9.nii"), subject / (volume + ".nii"));
        std::error_code missing;
        std::filesystem::rename(output, subject / ("D" + volume + ".nii"), missing);
    }
    std::filesystem::rename(subject, study / "Sub2");
    const HeadlessRun checked = Reference({QStringLiteral("check-detrend"), Study()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

TEST_F(PreprocessingJobsTest, ThreeDToFourDStacksEachSubjectsNumberedVolumesIntoItsOwnFolder) {
    const HeadlessRun made = Reference({QStringLiteral("make-4d"), Study()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    // An older folder in the output root does not shift the subjects onto other folders.
    QDir().mkpath(Root() + QStringLiteral("/DetrendCoved4D/Sub00"));
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("progress: 100 %"))) << Describe(run);
    // Four volumes numbered 1, 2, 3, 10 are no series: that subject is refused.
    EXPECT_EQ(QStringLiteral("message: Constructing 4D data is completed.\n Constructed data are stored in the directory: ") +
                  Root() + QStringLiteral("/DetrendCoved4D\n1 of 3 subjects skipped: Sub03 (vol_* holds 4 volumes, but its "
                                          "numbers run from 1 to 10 (missing 4, 5, 6, 7, 8, ...))"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference({QStringLiteral("check-4d"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
    EXPECT_TRUE(QDir(Root() + QStringLiteral("/DetrendCoved4D/Sub00")).isEmpty());

    // The document's batch into FunNetwork uses the subject folders that exist there and names the others.
    QDir().mkpath(Root() + QStringLiteral("/FunNetwork/Sub02"));
    const HeadlessRun batch = Velmoran({QStringLiteral("--command"), QStringLiteral("32816"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, batch.exitCode) << Describe(batch);
    EXPECT_EQ(QStringLiteral("message: File transform and copy finish\n2 of 3 subjects skipped: Sub01 (no folder ") + Root() +
                  QStringLiteral("/FunNetwork/Sub01); Sub03 (no folder ") + Root() + QStringLiteral("/FunNetwork/Sub03)"),
              MessageOf(batch))
        << Describe(batch);
    EXPECT_TRUE(QFileInfo::exists(Root() + QStringLiteral("/FunNetwork/Sub02/W4D02.nii")));
}

TEST_F(PreprocessingJobsTest, ThreeDToFourDBuildsTheDetrendedStemOfAFolderThatAlsoHoldsTheSplitSeries) {
    const HeadlessRun made = Reference({QStringLiteral("make-4d-stems"), Study()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: Constructing 4D data is completed.\n Constructed data are stored in the directory: ") +
                  Root() + QStringLiteral("/DetrendCoved4D\nSub02: built from DW4D02_* (230 volumes); left out W4D02.nii, "
                                          "W4D02_* (230 volumes)"),
              MessageOf(run))
        << Describe(run);
    // 230 volumes, each equal to its DW4D02 volume, in number order (not 460 interleaved).
    const HeadlessRun checked = Reference({QStringLiteral("check-4d-stems"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

TEST_F(PreprocessingJobsTest, DetrendBesideA4DSeriesNamesTheSeriesInsteadOfMemory) {
    const HeadlessRun made = Reference({QStringLiteral("make-4d-stems"), Study()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32859"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{QStringLiteral("Nothing was written.\n1 of 1 subjects skipped: Sub02 (W4D02.nii is a 4D series of "
                                         "230 volumes; Detrend reads a folder of 3D volumes, so move the series out of it)")},
              MessagesOf(run))
        << Describe(run);
    EXPECT_FALSE(PrintedText(run).contains(QStringLiteral("memory"))) << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(Study() + QStringLiteral("/Sub02/DDW4D02_0001.nii")));
}

TEST_F(PreprocessingJobsTest, ASignalDuringABatchStopsItLeavesNoStagedFileAndExits3) {
    const HeadlessRun made = Reference({QStringLiteral("make-bandpass"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        // Sent when the worker has started on the first of two series (a few seconds each).
        const HeadlessRun run = RunProgramAndSignal(
            kProgram,
            {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32870"), QStringLiteral("--press"),
             QStringLiteral("Starting filter"), QStringLiteral("--choose"), Study()},
            m_dir.path(), Root(), QStringLiteral("progress: 4 %"), signalNumber);
        ASSERT_TRUE(run.signalled) << signalNumber << "\n" << Describe(run);
        EXPECT_EQ(3, run.exitCode) << signalNumber << "\n" << Describe(run);
        EXPECT_EQ(QStringLiteral("Stopped."), run.out.last()) << Describe(run);
        EXPECT_FALSE(PrintedText(run).contains(QStringLiteral("Image filter is over"))) << Describe(run);
        EXPECT_TRUE(StagedFilesLeft().isEmpty()) << StagedFilesLeft().join(u' ').toStdString();
        // The job was cancelled: the second series was never filtered.
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/ConstructionZQV/Sub2/W4D_rest.nii")));
    }
}

TEST_F(PreprocessingJobsTest, AStagedFileOfAnEndedProcessIsRemovedByTheNextRunWritingIntoItsFolder) {
    const HeadlessRun made = Reference({QStringLiteral("make-4d"), Study()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString output = Root() + QStringLiteral("/DetrendCoved4D/Sub01");
    QDir().mkpath(output);
    const QString stale = QString::fromStdString(StagedNameOfProcess("W4D01.nii", EndedProcess()));
    const QString running = QString::fromStdString(StagedNameOfProcess("W4D01.nii", ::getpid()));  // this test is running
    WriteFile(output + u'/' + stale, QByteArray(4096, 'x'));
    WriteFile(output + u'/' + running, QByteArray(4096, 'x'));
    WriteFile(output + QStringLiteral("/notes.staged.txt"), "kept\n");
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, run.exitCode) << Describe(run);  // Sub03 is refused, see above
    EXPECT_EQ((QStringList{QStringLiteral("W4D01.nii"), running, QStringLiteral("notes.staged.txt")}),
              QDir(output).entryList(QDir::Files, QDir::Name))
        << Describe(run);
}

TEST_F(PreprocessingJobsTest, CancelledFolderQuestionRunsNothing) {
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32859"), QStringLiteral("--choose"), QString()});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_FALSE(run.out.join(u'\n').contains(QStringLiteral("progress"))) << Describe(run);
    EXPECT_TRUE(MessageOf(run).isEmpty()) << Describe(run);
}
