// The per-subject atlas batches (32812 warp, 32815 resampling) as a person scripts it: the program run headless with
// --command and --choose on a study written by testdata/batch/make_atlas_study.py, whose check
// compares the written Waal.nii files with nibabel's nearest-neighbour resampling.
#include "headless_run.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The tests run separate processes over one temporary folder: a Python script builds a study
// there, the program runs a batch on it, and for the two full runs the script then judges the
// images, so the expected values do not come from the program under test. The study must be made
// before the program starts, and the check must follow the run. One of its two subjects lacks an
// input that each batch needs, so a single run covers both a written and a skipped subject.
const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kStudyScript = QStringLiteral(VELMORAN_TEST_DATA "/batch/make_atlas_study.py");

// GoogleTest builds a new fixture for each test, so each starts with an empty folder, which
// QTemporaryDir removes afterwards.
class AtlasWarpJobsTest : public ::testing::Test {
protected:
    // The program writes under a data root that is there; it never makes one.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(Root())); }
    QString Study() const { return m_dir.filePath(QStringLiteral("study")); }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }

    HeadlessRun Script(const QString& mode) {
        return Run(QStringLiteral(VELMORAN_PYTHON), {kStudyScript, mode, Study()});
    }
    HeadlessRun Velmoran(const QString& command, const QString& chosen) {
        return Run(kProgram, {QStringLiteral("--headless"), QStringLiteral("--command"), command,
                              QStringLiteral("--choose"), chosen});
    }
    // Script and program get the same working folder and data root, so both look at the same
    // files.
    HeadlessRun Run(const QString& program, const QStringList& arguments) {
        return RunProgram(program, arguments, m_dir.path(), Root());
    }

    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(AtlasWarpJobsTest, EachSubjectGetsItsWarpedAtlasAndOneWithoutParametersIsSkippedAndNamed) {
    const HeadlessRun made = Script(QStringLiteral("make"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);

    const HeadlessRun run = Velmoran(QStringLiteral("32812"), Study());
    // 3: the job ended with a skipped subject.
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    // The text ends with the line break after Sub02's reason, so a second skipped subject named
    // there would fail the match.
    EXPECT_TRUE(PrintedText(run).contains(QStringLiteral(
        "message: Write BA finish\n1 of 2 subjects skipped: Sub02 (no segmentation parameters (...seg_sn.mat))\n")))
        << Describe(run);

    const HeadlessRun checked = Script(QStringLiteral("check"));
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

TEST_F(AtlasWarpJobsTest, EachAtlasIsResampledOntoItsWbaGridUnderTheDataRoot) {
    const HeadlessRun made = Script(QStringLiteral("make"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);

    const HeadlessRun run = Velmoran(QStringLiteral("32815"), Study());
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(PrintedText(run).contains(
        QStringLiteral("message: Nifiti image transform finish\n1 of 2 subjects skipped: Sub02 (no WBA image (WBA...))\n")))
        << Describe(run);
    // This batch writes under the data root and not into the study, so the check needs both paths
    // and cannot go through Script, which passes only the study.
    const HeadlessRun checked =
        Run(QStringLiteral(VELMORAN_PYTHON), {kStudyScript, QStringLiteral("check-transform"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

TEST_F(AtlasWarpJobsTest, CancellingTheFolderQuestionWritesNothing) {
    const HeadlessRun made = Script(QStringLiteral("make"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    // An empty --choose stands for a cancelled folder question; it ends with status 0, as
    // cancelling is no failure.
    const HeadlessRun cancelled = Velmoran(QStringLiteral("32812"), QString());
    EXPECT_EQ(0, cancelled.exitCode) << Describe(cancelled);
    EXPECT_FALSE(PrintedText(cancelled).contains(QStringLiteral("message: "))) << Describe(cancelled);
    // Sub01 is the subject with its parameters, so a batch that ran regardless would leave this
    // file; Sub02 is skipped anyway and would prove nothing.
    EXPECT_FALSE(QFileInfo::exists(Study() + QStringLiteral("/Sub01/Waal.nii")));
}
