// The document's cleaning batches as a person scripts them: `velmoran --headless --command ID
// --choose STUDY` on studies written by testdata/batch/cleaning_reference.py, the printed progress
// and closing message (the bad subject named, exit 3), and the outputs checked by the same script
// against numpy/scipy.

#include "batch/headless_run.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kReference = QStringLiteral(VELMORAN_TEST_DATA "/batch/cleaning_reference.py");

class CleaningBatchesTest : public ::testing::Test {
protected:
    QString Study() const { return m_dir.filePath(QStringLiteral("study")); }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }

    HeadlessRun Reference(const QString& command) {
        return RunProgram(QStringLiteral(VELMORAN_PYTHON), {kReference, command, Study()}, m_dir.path(), Root());
    }
    HeadlessRun Batch(int id) {
        return RunProgram(kProgram,
                          {QStringLiteral("--headless"), QStringLiteral("--command"), QString::number(id),
                           QStringLiteral("--choose"), Study()},
                          m_dir.path(), Root());
    }
    // The frame's progress: the worker's first position, the remaining-time line and the last position.
    static void ExpectProgressShown(const HeadlessRun& run) {
        EXPECT_TRUE(run.out.contains(QStringLiteral("step: Procedure is running, please waiting ...."))) << Describe(run);
        EXPECT_TRUE(run.out.contains(QStringLiteral("remaining: ... is calculating remain time"))) << Describe(run);
        EXPECT_TRUE(run.out.contains(QStringLiteral("progress: 100 %"))) << Describe(run);
    }

    QTemporaryDir m_dir;
};

struct RegressionCase {
    int id;
    const char* check;
    const char* finished;
};

class RegressionBatchTest : public CleaningBatchesTest, public ::testing::WithParamInterface<RegressionCase> {};

// Three subjects of 230 int16 volumes; Sub3's motion file holds 100 rows.
TEST_P(RegressionBatchTest, WritesOneCorrectedVolumePerInputEqualToLstsqAndSkipsTheShortMotionFile) {
    const RegressionCase c = GetParam();
    const HeadlessRun made = Reference(QStringLiteral("make-regression"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = Batch(c.id);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    ExpectProgressShown(run);
    EXPECT_EQ(QStringLiteral("message: ") + QString::fromUtf8(c.finished) +
                  QStringLiteral("\n1 of 3 subjects skipped: Sub3 (rp_Wrest.txt holds 100 rows of six numbers, not 230)"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference(QString::fromUtf8(c.check));
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

INSTANTIATE_TEST_SUITE_P(CovariatesAndMotion, RegressionBatchTest,
                         ::testing::Values(RegressionCase{32863, "check-covariates", "Regression of covaribles finish"},
                                           RegressionCase{32864, "check-motion",
                                                          "Regression of motion parameters finish"}),
                         [](const ::testing::TestParamInfo<RegressionCase>& info) {
                             return "Command" + std::to_string(info.param.id);
                         });

TEST_F(CleaningBatchesTest, BandPassKeepsPointZeroSixHertzRemovesPointTwoThreeAndRewritesEachSeriesInPlace) {
    const HeadlessRun made = Reference(QStringLiteral("make-series"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = Batch(32836);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    ExpectProgressShown(run);
    EXPECT_EQ(QStringLiteral("message: W4D Nifti_image filter finish\n1 of 3 subjects skipped: Sub3 (no W4D series)"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference(QStringLiteral("check-bandpass"));
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
    // Nothing but the series themselves was written into the study.
    EXPECT_EQ(QStringList{QStringLiteral("W4D_rest.nii")},
              QDir(Study() + QStringLiteral("/Sub1")).entryList({QStringLiteral("W4D*")}, QDir::Files));
}

TEST_F(CleaningBatchesTest, MaskMeanRemovalChangesTheInt16SeriesAndRefusesTheFloat32One) {
    const HeadlessRun made = Reference(QStringLiteral("make-series"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = Batch(32837);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    ExpectProgressShown(run);
    EXPECT_EQ(QStringLiteral("message: Regress Out Covariate finish\n2 of 3 subjects skipped: Sub2 (W4D_rest.nii is not "
                             "int16; it was left as it was); Sub3 (no W4D series)"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference(QStringLiteral("check-maskmean"));
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

TEST_F(CleaningBatchesTest, CancelledFolderQuestionRunsNothing) {
    for (int id : {32836, 32837, 32863, 32864, 32866, 32869, 32861, 32871, 32874}) {
        const HeadlessRun run = RunProgram(kProgram,
                                           {QStringLiteral("--headless"), QStringLiteral("--command"),
                                            QString::number(id), QStringLiteral("--choose"), QString()},
                                           m_dir.path(), Root());
        EXPECT_EQ(0, run.exitCode) << id << Describe(run);
        EXPECT_FALSE(run.out.join(u'\n').contains(QStringLiteral("progress"))) << id << Describe(run);
        EXPECT_TRUE(MessageOf(run).isEmpty()) << id << Describe(run);
    }
}

}  // namespace
