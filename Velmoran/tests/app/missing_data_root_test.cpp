// A data root that is not there (a mistyped VELMORAN_DATA_ROOT, a link to a disk that is not
// mounted) is never made: every command that writes under it is refused once its questions are
// answered, naming the root and how to get one, with status 2 and nothing written anywhere. A batch
// that writes only beside the chosen folder needs no data root and runs as always.

#include "headless_run.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kFirstStudyScript = QStringLiteral(VELMORAN_TEST_DATA "/batch/make_first_study.py");

// Every file and folder below `folder`, relative to it, sorted.
QStringList EntriesUnder(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

class MissingDataRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two subjects of four volumes each, with their motion files (README, "A first study").
        const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON), {kFirstStudyScript, Study(), "2", "4"},
                                            m_dir.path(), Root());
        ASSERT_EQ(0, made.exitCode) << Describe(made);
        m_studyBefore = EntriesUnder(Study());
        ASSERT_EQ(12, m_studyBefore.size());  // two subject folders of five files
    }

    QString Study() const { return m_dir.filePath(QStringLiteral("study")); }
    QString Root() const { return m_dir.filePath(QStringLiteral("VelmoranDtaa")); }  // mistyped, never made
    // The refusal, as a person reads it.
    QString Refusal(const QString& root) const {
        return QStringLiteral("The data root ") + root +
               QStringLiteral(" does not exist (VELMORAN_DATA_ROOT, else ~/VelmoranData). Nothing was written: make it "
                              "with prepare-data-root, or set VELMORAN_DATA_ROOT to a data root that exists.");
    }
    HeadlessRun Run(const QStringList& steps, const QString& root) {
        return RunProgram(QStringLiteral(VELMORAN_PROGRAM), QStringList{QStringLiteral("--headless")} + steps, m_dir.path(), root);
    }

    QTemporaryDir m_dir;
    QStringList m_studyBefore;
};

TEST_F(MissingDataRootTest, EveryCommandThatWritesUnderTheDataRootIsRefusedAndMakesNothing) {
    const QString study = Study();
    const QString command = QStringLiteral("--command"), choose = QStringLiteral("--choose");
    const QString set = QStringLiteral("--set"), press = QStringLiteral("--press");
    const struct {
        const char* what;
        QStringList steps;
    } commands[] = {
        {"3D to 4D into DetrendCoved4D", {command, "32911", choose, study}},
        {"Cov Out into DetrendCoved",
         {command, "32875", press, "Starting regression", choose, study}},
        {"band-pass into ConstructionZQV",
         {command, "32870", set, "Low frequency=0.01", set, "High frequency=0.08", set, "TR=2", press,
          "Starting filter", choose, study}},
        {"4D series of every subject into FunNetwork", {command, "32816", choose, study}},
        {"atlas transform into fMRIdataPNew", {command, "32815", choose, study}},
        {"covariate images from the root's Edu.xlsx", {command, "32829", choose, study}},
        {"mirror into FunTransf4", {command, "32832", choose, study}},
        {"transform into NewData", {command, "32833", choose, study}},
        {"causal connectivity into ZQV", {command, "32808", set, "Time Points=4", choose, study, press,
                                          "Obtain  Causal Connectivity"}},
        {"regression coefficients into ZQV", {command, "32808", choose, study, press, "Obtain Regress Coefficient"}},
        {"fibre connectivity into WorkSpace/Template",
         {command, "32806", set, "DTI mode choice: 0=BAMask, 1=AALMask,2=LocalBA;3=EurlaDist=0", choose, study, press,
          "BA Connection"}},
    };
    for (const auto& c : commands) {
        const HeadlessRun run = Run(c.steps, Root());
        EXPECT_EQ(2, run.exitCode) << c.what << "\n" << Describe(run);
        EXPECT_EQ(Refusal(Root()).toStdString(), MessagesOf(run).join(u'\n').toStdString()) << c.what;
        EXPECT_FALSE(PrintedText(run).contains(QStringLiteral("progress"))) << c.what << "\n" << Describe(run);
        EXPECT_FALSE(QFileInfo::exists(Root())) << c.what << ": the data root was made";
        EXPECT_EQ(m_studyBefore, EntriesUnder(study)) << c.what;
        QDir(Root()).removeRecursively();  // a root one command made would hide the next one's fault
    }
}

// A data root that is a link to a folder that is not there (a disk not mounted) is as missing: the
// folder it names is not made either.
TEST_F(MissingDataRootTest, ALinkToAFolderThatIsNotThereIsNoDataRoot) {
    const QString target = m_dir.filePath(QStringLiteral("unmounted/VelmoranData"));
    const QString link = m_dir.filePath(QStringLiteral("root-link"));
    ASSERT_TRUE(QFile::link(target, link));
    const HeadlessRun run = Run({QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), Study()},
                                link);
    EXPECT_EQ(2, run.exitCode) << Describe(run);
    EXPECT_EQ(Refusal(link).toStdString(), MessagesOf(run).join(u'\n').toStdString());
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("unmounted"))));
    EXPECT_EQ(m_studyBefore, EntriesUnder(Study()));
}

// Detrend writes beside the volumes it reads and reads nothing of the data root: it runs without one
// (each volume gets its D copy) and leaves the missing root missing.
TEST_F(MissingDataRootTest, DetrendNeedsNoDataRoot) {
    const HeadlessRun run =
        Run({QStringLiteral("--command"), QStringLiteral("32859"), QStringLiteral("--choose"), Study()}, Root());
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(Root()));
    for (const QString& subject : {QStringLiteral("Sub01"), QStringLiteral("Sub02")})
        for (int t = 1; t <= 4; ++t) {
            const QString detrended = QStringLiteral("%1/Dswr_%2.nii").arg(subject).arg(t, 3, 10, QLatin1Char('0'));
            EXPECT_TRUE(QFileInfo::exists(QDir(Study()).filePath(detrended))) << detrended.toStdString();
        }
}

}  // namespace
