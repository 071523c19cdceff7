// The per-subject atlas batches (32812 warp, 32815 resampling) as a person scripts it: the program run headless with
// --command and --choose on a study written by testdata/batch/make_atlas_study.py, whose check
// compares the written Waal.nii files with nibabel's nearest-neighbour resampling.
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kStudyScript = QStringLiteral(VELMORAN_TEST_DATA "/batch/make_atlas_study.py");

struct ProcessRun {
    int exitCode = -1;
    QString out;
    QString error;
};

std::string Describe(const ProcessRun& run) {
    return ("exit " + QString::number(run.exitCode) + "\nout:\n" + run.out + "\nerr:\n" + run.error).toStdString();
}

class AtlasWarpJobsTest : public ::testing::Test {
protected:
    QString Study() const { return m_dir.filePath(QStringLiteral("study")); }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }

    ProcessRun Script(const QString& mode) {
        return Run(QStringLiteral(VELMORAN_PYTHON), {kStudyScript, mode, Study()});
    }
    ProcessRun Velmoran(const QString& command, const QString& chosen) {
        return Run(kProgram, {QStringLiteral("--headless"), QStringLiteral("--command"), command,
                              QStringLiteral("--choose"), chosen});
    }
    ProcessRun Run(const QString& program, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORAN_DATA_ROOT"), Root());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_dir.path());
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(600000)) << arguments.join(u' ').toStdString();
        ProcessRun run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.error = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(AtlasWarpJobsTest, EachSubjectGetsItsWarpedAtlasAndOneWithoutParametersIsSkippedAndNamed) {
    const ProcessRun made = Script(QStringLiteral("make"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);

    const ProcessRun run = Velmoran(QStringLiteral("32812"), Study());
    // 3: the job ended with a skipped subject.
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral(
        "message: Write BA finish\n1 of 2 subjects skipped: Sub02 (no segmentation parameters (...seg_sn.mat))\n")))
        << Describe(run);

    const ProcessRun checked = Script(QStringLiteral("check"));
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

TEST_F(AtlasWarpJobsTest, EachAtlasIsResampledOntoItsWbaGridUnderTheDataRoot) {
    const ProcessRun made = Script(QStringLiteral("make"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);

    const ProcessRun run = Velmoran(QStringLiteral("32815"), Study());
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(run.out.contains(
        QStringLiteral("message: Nifiti image transform finish\n1 of 2 subjects skipped: Sub02 (no WBA image (WBA...))\n")))
        << Describe(run);
    const ProcessRun checked =
        Run(QStringLiteral(VELMORAN_PYTHON), {kStudyScript, QStringLiteral("check-transform"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

TEST_F(AtlasWarpJobsTest, CancellingTheFolderQuestionWritesNothing) {
    const ProcessRun made = Script(QStringLiteral("make"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const ProcessRun cancelled = Velmoran(QStringLiteral("32812"), QString());
    EXPECT_EQ(0, cancelled.exitCode) << Describe(cancelled);
    EXPECT_FALSE(cancelled.out.contains(QStringLiteral("message: "))) << Describe(cancelled);
    EXPECT_FALSE(QFileInfo::exists(Study() + QStringLiteral("/Sub01/Waal.nii")));
}
