// The four Preprocessing batches as a person scripts them: the program run headless with
// --command, --press and --choose on a study written by testdata/batch/batch_reference.py, its
// printed progress and closing message, and its outputs checked by the same script against numpy
// (FFT band-pass, lstsq residuals, polyfit detrending, stacked volumes).

#include "headless_run.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

    QTemporaryDir m_dir;
};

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

TEST_F(PreprocessingJobsTest, ThreeDToFourDStacksEachSubjectsNumberedVolumesIntoItsOwnFolder) {
    const HeadlessRun made = Reference({QStringLiteral("make-4d"), Study()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    // An older folder in the output root does not shift the subjects onto other folders.
    QDir().mkpath(Root() + QStringLiteral("/DetrendCoved4D/Sub00"));
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("progress: 100 %"))) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: Constructing 4D data is completed.\n Constructed data are stored in the directory: ") +
                  Root() + QStringLiteral("/DetrendCoved4D"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference({QStringLiteral("check-4d"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
    EXPECT_TRUE(QDir(Root() + QStringLiteral("/DetrendCoved4D/Sub00")).isEmpty());

    // The document's batch into FunNetwork uses the subject folders that exist there and names the others.
    QDir().mkpath(Root() + QStringLiteral("/FunNetwork/Sub02"));
    const HeadlessRun batch = Velmoran({QStringLiteral("--command"), QStringLiteral("32816"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, batch.exitCode) << Describe(batch);
    EXPECT_EQ(QStringLiteral("message: File transform and copy finish\n1 of 2 subjects skipped: Sub01 (no folder ") + Root() +
                  QStringLiteral("/FunNetwork/Sub01)"),
              MessageOf(batch))
        << Describe(batch);
    EXPECT_TRUE(QFileInfo::exists(Root() + QStringLiteral("/FunNetwork/Sub02/W4D02.nii")));
}

TEST_F(PreprocessingJobsTest, CancelledFolderQuestionRunsNothing) {
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32859"), QStringLiteral("--choose"), QString()});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_FALSE(run.out.join(u'\n').contains(QStringLiteral("progress"))) << Describe(run);
    EXPECT_TRUE(MessageOf(run).isEmpty()) << Describe(run);
}
