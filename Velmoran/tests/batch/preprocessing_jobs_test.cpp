// The four Preprocessing batches as a person scripts them: the program run headless with
// --command, --press and --choose on a study written by testdata/batch/batch_reference.py, its
// printed progress and closing message, and its outputs checked by the same script against numpy
// (FFT band-pass, lstsq residuals, polyfit detrending, stacked volumes).

#include "batch/detrended_origin_note.h"
#include "batch/fixed_folder_fixtures.h"
#include "headless_run.h"
#include "int16_volumes.h"
#include "test_support.h"
#include "velmoran_common/staged_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "missing_test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kReference = QStringLiteral(VELMORAN_TEST_DATA "/batch/batch_reference.py");

class PreprocessingJobsTest : public ::testing::Test {
protected:
    // The program writes under a data root that is there; it never makes one.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(Root())); }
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

// Records `study` as the study written into the fixed folder `fixed`, as an earlier run of it leaves
// the folder's lock file: what stands there is that study's own (a folder whose study is not
// recorded holds another study's, which a run moves out).
void RecordStudy(const QString& fixed, const QString& study) {
    const QFileInfo folder(fixed);
    WriteFile(folder.path() + QStringLiteral("/.") + folder.fileName() + QStringLiteral(".lock"),
              QFileInfo(study).canonicalFilePath().toUtf8() + '\n');
}

// The covariate regression with the motion parameters alone, as the person starts it.
QStringList CovOutArguments(const QString& study) {
    return {QStringLiteral("--command"), QStringLiteral("32875"), QStringLiteral("--press"),
            QStringLiteral("global mean signal"), QStringLiteral("--press"), QStringLiteral("mean white matter signal"),
            QStringLiteral("--press"), QStringLiteral("mean CSF signal"), QStringLiteral("--press"),
            QStringLiteral("Starting regression"), QStringLiteral("--choose"), study};
}

// The number of volumes a one-file NIfTI-1 image holds: dim[4] (bytes 48-49), at least 1.
int VolumeCount(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray header = file.read(50);
    if (header.size() < 50) return 0;
    const int rank = static_cast<unsigned char>(header[40]) | (static_cast<unsigned char>(header[41]) << 8);
    const int count = static_cast<unsigned char>(header[48]) | (static_cast<unsigned char>(header[49]) << 8);
    return rank >= 4 ? count : 1;
}

// An int16 one-file series of 2 x 2 x 2 voxels and `timePoints` volumes, voxel v of volume t
// holding 100 + 7 v + 13 t % 5; a 3D image (rank 3) when `rank` is 3.
void WriteInt16Series(const QString& path, int timePoints, int rank = 4) {
    QByteArray bytes(352, '\0');
    const auto put16 = [&bytes](int at, int value) {
        bytes[at] = static_cast<char>(value & 0xff);
        bytes[at + 1] = static_cast<char>(value >> 8);
    };
    const auto putFloat = [&bytes](int at, float value) { std::memcpy(bytes.data() + at, &value, 4); };
    put16(0, 348);
    put16(40, rank), put16(42, 2), put16(44, 2), put16(46, 2), put16(48, timePoints), put16(50, 1), put16(52, 1);
    put16(54, 1), put16(70, 4), put16(72, 16);
    for (int d = 0; d < 5; ++d) putFloat(76 + 4 * d, d == 4 ? 2.0f : 1.0f);
    putFloat(108, 352.0f);
    std::memcpy(bytes.data() + 344, "n+1", 4);
    for (int t = 0; t < timePoints; ++t)
        for (int v = 0; v < 8; ++v) {
            const int16_t value = static_cast<int16_t>(100 + 7 * v + (13 * t) % 5);
            bytes.append(reinterpret_cast<const char*>(&value), 2);
        }
    WriteFile(path, bytes);
}

// Whether this machine lets a test mount a small tmpfs in a user and mount namespace of its own.
bool CanMountTmpfs(const QString& folder) {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                                           QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$0\""), folder});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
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

// The atlases go beside a subject's filtered series together with it: a series that cannot be
// written (here a folder holds its name) leaves no atlas copy behind.
TEST_F(PreprocessingJobsTest, BandPassPutsTheAtlasesInPlaceOnlyWithTheSubjectsSeries) {
    const HeadlessRun made = Reference({QStringLiteral("make-bandpass"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString sub1 = Root() + QStringLiteral("/ConstructionZQV/Sub1");
    ASSERT_TRUE(QDir().mkpath(sub1 + QStringLiteral("/W4D_rest.nii/inside")));
    RecordStudy(Root() + QStringLiteral("/ConstructionZQV"), Study());
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32870"), QStringLiteral("--press"),
                                     QStringLiteral("Starting filter"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(MessageOf(run).contains(QStringLiteral("Sub1 (could not write ") + sub1 +
                                        QStringLiteral("/W4D_rest.nii: Is a directory)")))
        << Describe(run);
    EXPECT_EQ(QStringList{QStringLiteral("W4D_rest.nii")},
              QDir(sub1).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name));
    EXPECT_EQ((QStringList{QStringLiteral("W4D_rest.nii"), QStringLiteral("WAAL.nii"), QStringLiteral("WBA.nii")}),
              QDir(Root() + QStringLiteral("/ConstructionZQV/Sub2")).entryList(QDir::Files | QDir::Hidden, QDir::Name));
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
    // The script's "Ds..." volumes carry no record of Detrend's.
    EXPECT_EQ(QStringLiteral("message: Covariate regression is completed.\n Processed files are stored in the directory:") +
                  Root() + QStringLiteral("/DetrendCoved\n") + NotKnownOriginLine(QStringLiteral("Sub1")) +
                  QStringLiteral("\n1 of 2 subjects skipped: Sub2 (rp_a.txt holds 5 rows of six numbers, not 20)"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference({QStringLiteral("check-regression"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

// A copy beside the detrended volumes (Dswr_copy_001.nii) is no time point: the residuals are the
// lstsq residuals of the 20 volumes, none is written of the copy, and the closing message names it.
// A volume numbered under a second padding beside its first (Dswr_1.nii beside Dswr_001.nii) is refused
// naming both, and nothing is written.
TEST_F(PreprocessingJobsTest, CovOutLeavesOutACopyBesideTheSeriesAndRefusesTwoVolumesOfOneNumber) {
    const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString sub1 = Study() + QStringLiteral("/Sub1");
    ASSERT_TRUE(QFile::copy(sub1 + QStringLiteral("/Dswr_001.nii"), sub1 + QStringLiteral("/Dswr_copy_001.nii")));
    const HeadlessRun run = Velmoran(CovOutArguments(Study()));
    EXPECT_EQ(3, run.exitCode) << Describe(run);  // Sub2's motion table is short
    EXPECT_EQ(QStringLiteral("message: Covariate regression is completed.\n Processed files are stored in the "
                             "directory:") +
                  Root() +
                  QStringLiteral("/DetrendCoved\nLeft out, as no time point of the subject's series:\nSub1: "
                                 "Dswr_copy_001.nii (beside Dswr_* (20 volumes))\n") +
                  NotKnownOriginLine(QStringLiteral("Sub1")) +
                  QStringLiteral("\n1 of 2 subjects skipped: Sub2 (rp_a.txt holds 5 rows of six numbers, not 20)"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference({QStringLiteral("check-regression"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
    // The 20 residuals, and Cov Out's record of them.
    const QDir coved(Root() + QStringLiteral("/DetrendCoved/Sub1"));
    EXPECT_EQ(20, coved.entryList({QStringLiteral("CD*")}, QDir::Files).size());
    EXPECT_EQ(21, coved.entryList(QDir::Files).size());

    ASSERT_TRUE(QFile::remove(sub1 + QStringLiteral("/Dswr_copy_001.nii")));
    ASSERT_TRUE(QFile::copy(sub1 + QStringLiteral("/Dswr_001.nii"), sub1 + QStringLiteral("/Dswr_1.nii")));
    const QMap<QString, QByteArray> written = Inventory(Root() + QStringLiteral("/DetrendCoved"));
    const HeadlessRun twice = Velmoran(CovOutArguments(Study()));
    EXPECT_EQ(3, twice.exitCode) << Describe(twice);
    EXPECT_TRUE(MessageOf(twice).contains(QStringLiteral(
        "Sub1 (Dswr_001.nii and Dswr_1.nii are both volume 1 of Dswr_*, where a series holds one volume per number: "
        "move the volumes of one naming (an earlier run's, or the volumes before a renumbering) out of the folder, "
        "then run again)")))
        << Describe(twice);
    EXPECT_EQ(written, Inventory(Root() + QStringLiteral("/DetrendCoved")));
}

// Of two motion tables or two white-matter segments of a subject (an earlier run's table beside the
// new one, a native-space segment beside the normalised one), no name tells which is the subject's:
// Cov Out refuses the subject naming both and writes nothing of it, and the other subject's residuals
// are numpy's lstsq residuals.
TEST_F(PreprocessingJobsTest, CovOutRefusesASubjectHoldingTwoMotionTablesOrTwoSegmentsNamingBoth) {
    const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString sub1 = Study() + QStringLiteral("/Sub1"), sub2 = Study() + QStringLiteral("/Sub2");
    // Sub2 holds Sub1's full table, so nothing but the second file stands in its way.
    ASSERT_TRUE(QFile::remove(sub2 + QStringLiteral("/rp_a.txt")));
    ASSERT_TRUE(QFile::copy(sub1 + QStringLiteral("/rp_a.txt"), sub2 + QStringLiteral("/rp_a.txt")));
    const struct {
        const char* what;
        const char* copied;  // the file of Sub1 copied into Sub2
        const char* second;  // under this name
        const char* crowded;
    } cases[] = {
        {"a second motion table", "rp_a.txt", "rp_a_old.txt", "2 files begin with rp (rp_a.txt and rp_a_old.txt)"},
        {"a native-space segment", "c2rw.nii", "c2T1.nii", "2 files begin with c2 (c2rw.nii and c2T1.nii)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString second = sub2 + u'/' + QLatin1String(c.second);
        ASSERT_TRUE(QFile::copy(sub1 + u'/' + QLatin1String(c.copied), second));
        const HeadlessRun run = Velmoran(CovOutArguments(Study()));
        EXPECT_EQ(3, run.exitCode) << Describe(run);
        EXPECT_EQ(QStringLiteral("message: Covariate regression is completed.\n Processed files are stored in the "
                                 "directory:") +
                      Root() + QStringLiteral("/DetrendCoved\n") + NotKnownOriginLine(QStringLiteral("Sub1")) +
                      QStringLiteral("\n1 of 2 subjects skipped: Sub2 (") + QLatin1String(c.crowded) +
                      QStringLiteral(", where one such file is read and no name tells which is the subject's, so "
                                     "none is taken: keep the subject's own and move the others (an earlier run's "
                                     "file, a copy, an editor's backup) out of the folder, then run again)"),
                  MessageOf(run))
            << Describe(run);
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved/Sub2")));
        ASSERT_TRUE(QFile::remove(second));
    }
    // Sub1's residuals of the last run against numpy (and again no folder of Sub2's).
    const HeadlessRun checked = Reference({QStringLiteral("check-regression"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

// A named pipe in place of a subject's motion table is refused at once as no file, naming it: opening
// it would wait for a writer that never comes, and hold the run and the stop request of timeout(1)'s
// SIGTERM for good. timeout(1) stands in for the script that would stop such a run (124: it had to).
TEST_F(PreprocessingJobsTest, ACovOutMotionTableThatIsAPipeIsRefusedAtOnceAsNoFile) {
    const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QByteArray table = (Study() + QStringLiteral("/Sub1/rp_a.txt")).toLocal8Bit();
    ASSERT_EQ(0, ::unlink(table.constData()));
    ASSERT_EQ(0, ::mkfifo(table.constData(), 0600));
    const HeadlessRun run = Run(QStringLiteral("timeout"), QStringList{QStringLiteral("-k"), QStringLiteral("10"),
                                                                      QStringLiteral("60"), kProgram,
                                                                      QStringLiteral("--headless")} +
                                                               CovOutArguments(Study()));
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{QStringLiteral("Nothing was written.\n2 of 2 subjects skipped: Sub1 (rp_a.txt could not be "
                                         "read: it is not a file); Sub2 (rp_a.txt holds 5 rows of six numbers, not 20)")},
              MessagesOf(run))
        << Describe(run);
}

// A motion table from a Windows editor begins with a byte-order mark: the regression writes the
// bytes it writes from the same table without it.
TEST_F(PreprocessingJobsTest, ACovOutMotionTableWithAByteOrderMarkGivesTheBytesOfThePlainOne) {
    const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString output = Root() + QStringLiteral("/DetrendCoved/Sub1");
    const auto outputs = [&output] {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(output).entryList({QStringLiteral("CD*")}, QDir::Files, QDir::Name)) {
            QFile file(output + u'/' + name);
            if (file.open(QIODevice::ReadOnly)) files.insert(name, file.readAll());
        }
        return files;
    };
    const HeadlessRun plain = Velmoran(CovOutArguments(Study()));
    const QMap<QString, QByteArray> plainOutputs = outputs();
    ASSERT_EQ(20, plainOutputs.size()) << Describe(plain);

    const QString table = Study() + QStringLiteral("/Sub1/rp_a.txt");
    QFile read(table);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QByteArray text = read.readAll();
    read.close();
    WriteFile(table, QByteArray("\xEF\xBB\xBF") + text);
    QDir(output).removeRecursively();
    const HeadlessRun marked = Velmoran(CovOutArguments(Study()));
    EXPECT_EQ(plain.exitCode, marked.exitCode) << Describe(marked);
    EXPECT_EQ(MessagesOf(plain), MessagesOf(marked)) << Describe(marked);
    EXPECT_TRUE(outputs() == plainOutputs) << Describe(marked);
}

// Sub1's motion table with `value` written over column `column` (from 1) of the rows `rows` (from
// 1), the other numbers as they were.
void SetMotionCells(const QString& table, const std::vector<int>& rows, int column, const QString& value) {
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << table.toStdString();
    QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
    file.close();
    for (const int row : rows) {
        QStringList numbers = lines[row - 1].split(u' ', Qt::SkipEmptyParts);
        numbers[column - 1] = value;
        lines[row - 1] = numbers.join(QStringLiteral("  "));
    }
    WriteFile(table, lines.join(QStringLiteral("\r\n")).toLatin1());
}

// A motion table with a value beyond what Cov Out's fit computes in double precision skips its
// subject, naming the table, the row (or column) and why, and writes none of its volumes (the fit
// would make every brain voxel of all 20 NaN); a large value the fit still computes gives numpy's
// least squares. With the mean signals a value whose own squares still sum is beyond the
// fit's determinant: the library names it by its volume.
TEST_F(PreprocessingJobsTest, ACovOutMotionTableBeyondDoublePrecisionSkipsItsSubjectNamingTheRow) {
    const QString sub2 = QStringLiteral("Sub2 (rp_a.txt holds 5 rows of six numbers, not 20)");
    const QString tooLarge = QStringLiteral(", too large for the regression to compute in double precision");
    const std::vector<int> everyRow = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const struct {
        std::vector<int> rows;
        int column;
        const char* value;
        bool meanSignals;
        QString skipped;  // Sub1's reason; empty: the residuals are numpy's
    } cases[] = {
        {{5}, 1, "1e308", false, QStringLiteral("rp_a.txt row 5 holds 1e+308 in column 1") + tooLarge},
        {{5}, 1, "-1e200", false, QStringLiteral("rp_a.txt row 5 holds -1e+200 in column 1") + tooLarge},
        {{5}, 1, "1e100", false, QString()},
        {everyRow, 3, "1e200", false, QStringLiteral("rp_a.txt row 1 holds 1e+200 in column 3") + tooLarge},
        {{5}, 1, "1e153", true,
         QStringLiteral("The covariates cannot be fitted in double precision: in 511 voxels the fit goes beyond its "
                        "range. The largest regressor is motion parameter 1 of volume 5, 1e+153; no coefficients "
                        "were made.")},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.value) + " in column " + std::to_string(c.column);
        ASSERT_TRUE(QDir(Study()).removeRecursively() && QDir(Root()).removeRecursively() && QDir().mkpath(Root()));
        const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
        const QString table = Study() + QStringLiteral("/Sub1/rp_a.txt");
        SetMotionCells(table, c.rows, c.column, QString::fromLatin1(c.value));
        const QStringList allCovariates = {QStringLiteral("--command"), QStringLiteral("32875"),
                                           QStringLiteral("--press"),   QStringLiteral("Starting regression"),
                                           QStringLiteral("--choose"),  Study()};
        const HeadlessRun run = Velmoran(c.meanSignals ? allCovariates : CovOutArguments(Study()));
        EXPECT_EQ(3, run.exitCode) << what << "\n" << Describe(run);  // Sub2 is skipped whatever Sub1 gives
        if (c.skipped.isEmpty()) {
            EXPECT_EQ(QStringList{QStringLiteral("Covariate regression is completed.\n Processed files are stored in "
                                                 "the directory:") +
                                  Root() + QStringLiteral("/DetrendCoved\n") +
                                  NotKnownOriginLine(QStringLiteral("Sub1")) +
                                  QStringLiteral("\n1 of 2 subjects skipped: ") + sub2},
                      MessagesOf(run))
                << what;
            const HeadlessRun checked = Reference({QStringLiteral("check-regression"), Study(), Root(), table});
            EXPECT_EQ(0, checked.exitCode) << what << "\n" << Describe(checked);
            continue;
        }
        EXPECT_EQ(QStringList{QStringLiteral("Nothing was written.\n2 of 2 subjects skipped: Sub1 (") + c.skipped +
                              QStringLiteral("); ") + sub2},
                  MessagesOf(run))
            << what;
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved/Sub1/CDswr_001.nii"))) << what;
    }
}

// Cov Out with a regressor that carries nothing beyond the others: a motion column of zeros, of
// one value (also 1e100) or equal to another, a CSF segment that is the white-matter segment or
// empty. The subject is fitted on the other regressors, not skipped and not written back unchanged:
// its residuals are numpy's lstsq of the whole design and orthogonal to every regressor, and the
// closing message names the regressor.
TEST_F(PreprocessingJobsTest, CovOutWithARegressorThatCarriesNothingFitsTheOthersAndNamesIt) {
    const std::vector<int> everyRow = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const QString c2 = Study() + QStringLiteral("/Sub1/c2rw.nii");
    const QString c3 = Study() + QStringLiteral("/Sub1/c3rw.nii");
    const QString table = Study() + QStringLiteral("/Sub1/rp_a.txt");
    // The CSF segment as the white-matter segment's bytes, or with every voxel 0.
    const auto copyOfC2 = [&] { ASSERT_TRUE(QFile::remove(c3) && QFile::copy(c2, c3)); };
    const auto emptyC3 = [&] {
        QFile file(c3);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        float offset = 0.0f;
        std::memcpy(&offset, bytes.constData() + 108, 4);  // vox_offset
        ASSERT_GE(offset, 348.0f);
        bytes.replace(static_cast<int>(offset), bytes.size() - static_cast<int>(offset),
                      QByteArray(bytes.size() - static_cast<int>(offset), '\0'));
        WriteFile(c3, bytes);
    };
    // Motion column 5 as column 1's numbers.
    const auto equalColumns = [&] {
        QFile file(table);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
        file.close();
        QStringList changed;
        for (const QString& line : lines) {
            QStringList numbers = line.split(u' ', Qt::SkipEmptyParts);
            if (numbers.size() == 6) numbers[4] = numbers[0];
            changed << numbers.join(QStringLiteral("  "));
        }
        WriteFile(table, changed.join(QStringLiteral("\r\n")).toLatin1());
    };
    const QString carriedNothing = QStringLiteral(
        " carried nothing beyond the other regressors (it is zero, constant or a copy of another); the fit was made "
        "without it.");
    const struct {
        const char* what;
        std::function<void()> change;
        bool meanSignals;
        QString regressor;
    } cases[] = {
        {"an all-zero motion column", [&] { SetMotionCells(table, everyRow, 2, QStringLiteral("0")); }, false,
         QStringLiteral("Motion column 2")},
        {"a constant motion column", [&] { SetMotionCells(table, everyRow, 3, QStringLiteral("0.5")); }, false,
         QStringLiteral("Motion column 3")},
        {"1e100 in every row", [&] { SetMotionCells(table, everyRow, 3, QStringLiteral("1e100")); }, false,
         QStringLiteral("Motion column 3")},
        {"two equal motion columns", equalColumns, false, QStringLiteral("Motion column 5")},
        {"c3 a copy of c2", copyOfC2, true, QStringLiteral("The CSF segment's mean signal")},
        {"an empty CSF segment", emptyC3, true, QStringLiteral("The CSF segment's mean signal")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(Study()).removeRecursively() && QDir(Root()).removeRecursively() && QDir().mkpath(Root()));
        const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
        // Sub2's short motion table skips it: Sub1 alone is fitted.
        ASSERT_TRUE(QDir(Study() + QStringLiteral("/Sub2")).removeRecursively());
        c.change();
        const QStringList allCovariates = {QStringLiteral("--command"), QStringLiteral("32875"),
                                           QStringLiteral("--press"),   QStringLiteral("Starting regression"),
                                           QStringLiteral("--choose"),  Study()};
        const HeadlessRun run = Velmoran(c.meanSignals ? allCovariates : CovOutArguments(Study()));
        EXPECT_EQ(0, run.exitCode) << Describe(run);
        EXPECT_EQ(QStringList{QStringLiteral("Covariate regression is completed.\n Processed files are stored in the "
                                             "directory:") +
                              Root() + QStringLiteral("/DetrendCoved\nSub1: ") + c.regressor + carriedNothing +
                              u'\n' + NotKnownOriginLine(QStringLiteral("Sub1"))},
                  MessagesOf(run));
        QStringList check = {QStringLiteral("check-regression"), Study(), Root(), table};
        if (c.meanSignals) check << QStringLiteral("means");
        const HeadlessRun checked = Reference(check);
        EXPECT_EQ(0, checked.exitCode) << Describe(checked);
    }
}

// A residual the fit computes in double but no float holds: voxel 0 (inside the study's mask) of
// Sub1's float32 volumes alternates 3e38 and -3e38, and the motion regression takes more than 0.4e38
// off one of them the other way. The output check skips the subject naming the volume, which would
// hold an infinite voxel.
TEST_F(PreprocessingJobsTest, ACovOutResidualBeyondFloatSkipsItsSubjectNamingTheVolume) {
    const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    for (int t = 1; t <= 20; ++t) {
        QFile volume(Study() + QStringLiteral("/Sub1/Dswr_%1.nii").arg(t, 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(volume.open(QIODevice::ReadWrite));
        float offset = 0;  // vox_offset, bytes 108..111
        ASSERT_TRUE(volume.seek(108) && volume.read(reinterpret_cast<char*>(&offset), 4) == 4);
        const float value = t % 2 == 1 ? 3e38f : -3e38f;
        ASSERT_TRUE(volume.seek(static_cast<qint64>(offset)));
        ASSERT_EQ(4, volume.write(reinterpret_cast<const char*>(&value), 4));
    }
    const HeadlessRun run = Velmoran(CovOutArguments(Study()));
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{QStringLiteral("Nothing was written.\n2 of 2 subjects skipped: Sub1 (regressing Dswr_002.nii "
                                         "gave 1 voxel that is not a finite number where the series' is); Sub2 "
                                         "(rp_a.txt holds 5 rows of six numbers, not 20)")},
              MessagesOf(run))
        << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved/Sub1"))) << Describe(run);
}

// A volume on another grid among a subject's volumes skips the subject naming the volume, its grid
// and the grid the others share, not as a brain mask missing or off the volume's grid.
TEST_F(PreprocessingJobsTest, ACovOutVolumeOnAnotherGridSkipsItsSubjectNamingTheVolumeAndItsGrid) {
    const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    WriteInt16Volume((Study() + QStringLiteral("/Sub1/Dswr_005.nii")).toStdString(), 3, 7);
    const HeadlessRun run = Velmoran(CovOutArguments(Study()));
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{QStringLiteral("Nothing was written.\n2 of 2 subjects skipped: Sub1 (Dswr_005.nii differs from "
                                         "the other volumes in size: it is 3x2x2, the other 19 are 10x9x8); Sub2 "
                                         "(rp_a.txt holds 5 rows of six numbers, not 20)")},
              MessagesOf(run))
        << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved/Sub1"))) << Describe(run);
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
    // The byte goes in front of the name: the number at its end still says the volume's place.
    for (const std::string& volume : volumes)
        std::filesystem::rename(subject / (volume + ".nii"), subject / ("\xe9" + volume + ".nii"));

    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32859"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, run.exitCode) << Describe(run);  // Sub3 holds no volume
    for (const auto& entry : std::filesystem::recursive_directory_iterator(study))
        EXPECT_EQ(std::string::npos, entry.path().string().find("\xEF\xBF\xBD")) << entry.path();
    for (const std::string& volume : volumes) {
        const std::filesystem::path output = subject / ("D\xe9" + volume + ".nii");
        EXPECT_TRUE(std::filesystem::exists(output)) << output;
        std::filesystem::rename(subject / ("\xe9" + volume + ".nii"), subject / (volume + ".nii"));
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
    // An older folder in the output root does not shift the subjects onto other folders: no study is
    // recorded for it, so it is another study's, moved out of the way.
    QDir().mkpath(Root() + QStringLiteral("/DetrendCoved4D/Sub00"));
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("progress: 100 %"))) << Describe(run);
    // Four volumes numbered 1, 2, 3, 10 are no series: that subject is refused.
    EXPECT_EQ(QStringLiteral("message: Constructing 4D data is completed.\n Constructed data are stored in the directory: ") +
                  Root() + QStringLiteral("/DetrendCoved4D\nSub00 of an earlier study not recorded there was moved out of ") +
                  Root() + QStringLiteral("/DetrendCoved4D into ") + Root() +
                  QStringLiteral("/TakenOut/DetrendCoved4D/earlier run.\n1 of 3 subjects skipped: Sub03 (vol_* holds 4 "
                                 "volumes, but its numbers run from 1 to 10 (missing 4, 5, 6, 7 and 8, ...): the "
                                 "series would lack a time point; put the missing volumes back, or number the "
                                 "series again)"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference({QStringLiteral("check-4d"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved4D/Sub00")));
    EXPECT_TRUE(QDir(Root() + QStringLiteral("/TakenOut/DetrendCoved4D/earlier run/Sub00")).isEmpty());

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

// Subject folders named "sub-01", "sub-02": the dash is no minus sign, so the series are numbered in
// the order of the names, each holding its own subject's volumes (checked under the names the
// reference knows).
TEST_F(PreprocessingJobsTest, ThreeDToFourDNumbersDashedSubjectFoldersInTheOrderOfTheirNames) {
    const HeadlessRun made = Reference({QStringLiteral("make-4d"), Study()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    QDir study(Study());
    ASSERT_TRUE(QDir(Study() + QStringLiteral("/Sub03")).removeRecursively());
    ASSERT_TRUE(study.rename(QStringLiteral("Sub01"), QStringLiteral("sub-01")));
    ASSERT_TRUE(study.rename(QStringLiteral("Sub02"), QStringLiteral("sub-02")));
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    QDir output(Root() + QStringLiteral("/DetrendCoved4D"));
    EXPECT_EQ(QStringList{QStringLiteral("W4D01.nii")}, QDir(output.filePath(QStringLiteral("Sub-01"))).entryList(QDir::Files))
        << Describe(run);
    EXPECT_EQ(QStringList{QStringLiteral("W4D02.nii")}, QDir(output.filePath(QStringLiteral("Sub-02"))).entryList(QDir::Files))
        << Describe(run);

    ASSERT_TRUE(study.rename(QStringLiteral("sub-01"), QStringLiteral("Sub01")));
    ASSERT_TRUE(study.rename(QStringLiteral("sub-02"), QStringLiteral("Sub02")));
    ASSERT_TRUE(output.rename(QStringLiteral("Sub-01"), QStringLiteral("Sub01")));
    ASSERT_TRUE(output.rename(QStringLiteral("Sub-02"), QStringLiteral("Sub02")));
    const HeadlessRun checked = Reference({QStringLiteral("check-4d"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

// Subject folders numbered as a person reads them: Subject2 comes before Subject10, so the series
// are numbered W4D01, W4D02, W4D03 for Subject1, Subject2, Subject10, each of its own volumes.
TEST_F(PreprocessingJobsTest, ThreeDToFourDNumbersSubjectFoldersInTheOrderOfTheNumbersInTheirNames) {
    const HeadlessRun made = Reference({QStringLiteral("make-4d-named"), Study(), QStringLiteral("Subject10"),
                                        QStringLiteral("Subject2"), QStringLiteral("Subject1")});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    const HeadlessRun checked = Reference({QStringLiteral("check-4d-named"), Study(), Root(), QStringLiteral("Subject1"),
                                           QStringLiteral("Subject2"), QStringLiteral("Subject10")});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

// Subject folders named by group run group by group, as their names read: HC01..HC03 take W4D01..W4D03
// and PT01..PT03 the next numbers, never interleaved by the number in the names; each series holds
// its own folder's volumes.
TEST_F(PreprocessingJobsTest, ThreeDToFourDNumbersGroupNamedSubjectFoldersGroupByGroup) {
    const QStringList studies[] = {
        {QStringLiteral("HC01"), QStringLiteral("HC02"), QStringLiteral("HC03"), QStringLiteral("PT01"),
         QStringLiteral("PT02"), QStringLiteral("PT03")},
        {QStringLiteral("control_1"), QStringLiteral("control_2"), QStringLiteral("control_10"),
         QStringLiteral("patient_1"), QStringLiteral("patient_2")},
    };
    for (const QStringList& listed : studies) {
        ASSERT_TRUE(QDir(Study()).removeRecursively());
        ASSERT_TRUE(QDir(Root()).removeRecursively() && QDir().mkpath(Root()));
        QStringList made = listed;
        std::reverse(made.begin(), made.end());
        const HeadlessRun madeRun = Reference(QStringList{QStringLiteral("make-4d-named"), Study()} + made);
        ASSERT_EQ(0, madeRun.exitCode) << Describe(madeRun);
        const HeadlessRun run =
            Velmoran({QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), Study()});
        EXPECT_EQ(0, run.exitCode) << Describe(run);
        const HeadlessRun checked = Reference(QStringList{QStringLiteral("check-4d-named"), Study(), Root()} + listed);
        EXPECT_EQ(0, checked.exitCode) << listed.join(u' ').toStdString() << "\n" << Describe(checked);
    }
}

TEST_F(PreprocessingJobsTest, ThreeDToFourDBuildsTheDetrendedStemOfAFolderThatAlsoHoldsTheSplitSeries) {
    const HeadlessRun made = Reference({QStringLiteral("make-4d-stems"), Study()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: Constructing 4D data is completed.\n Constructed data are stored in the directory: ") +
                  Root() + QStringLiteral("/DetrendCoved4D\nLeft out, as no time point of the subject's series:\n"
                                          "Sub02: W4D02_* (230 volumes) and W4D02.nii (beside DW4D02_* (230 "
                                          "volumes))\n") +
                  NotKnownOriginLine(QStringLiteral("Sub02")),
              MessageOf(run))
        << Describe(run);
    // 230 volumes, each equal to its DW4D02 volume, in number order (not 460 interleaved).
    const HeadlessRun checked = Reference({QStringLiteral("check-4d-stems"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

// The 4D series beside its split volumes is no time point of them: it is left out and named, and the
// split volumes are detrended. A 4D series named as a volume of the series is named, not met as memory
// running out.
TEST_F(PreprocessingJobsTest, DetrendBesideA4DSeriesLeavesItOutAndNamesOneInTheSeriesInsteadOfMemory) {
    const HeadlessRun made = Reference({QStringLiteral("make-4d-stems"), Study()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QStringList detrend{QStringLiteral("--command"), QStringLiteral("32859"), QStringLiteral("--choose"),
                              Study()};
    const HeadlessRun beside = Velmoran(detrend);
    EXPECT_EQ(0, beside.exitCode) << Describe(beside);
    EXPECT_EQ(QStringList{QStringLiteral("Detrend is completed\nLeft out, as no time point of the subject's series:\n"
                                         "Sub02: W4D02.nii (beside W4D02_* (230 volumes))")},
              MessagesOf(beside))
        << Describe(beside);
    EXPECT_TRUE(QFileInfo::exists(Study() + QStringLiteral("/Sub02/DW4D02_0230.nii")));
    EXPECT_FALSE(QFileInfo::exists(Study() + QStringLiteral("/Sub02/DW4D02.nii")));

    ASSERT_TRUE(QFile::remove(Study() + QStringLiteral("/Sub02/W4D02_0117.nii")));
    ASSERT_TRUE(
        QFile::copy(Study() + QStringLiteral("/Sub02/W4D02.nii"), Study() + QStringLiteral("/Sub02/W4D02_0117.nii")));
    const HeadlessRun run = Velmoran(detrend);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{QStringLiteral("Nothing was written.\n1 of 1 subject skipped: Sub02 (W4D02_0117.nii is a "
                                         "4D series of 230 volumes; Detrend reads a folder of 3D volumes, so move the "
                                         "series out of it)")},
              MessagesOf(run))
        << Describe(run);
    EXPECT_FALSE(PrintedText(run).contains(QStringLiteral("memory"))) << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(Study() + QStringLiteral("/Sub02/DDW4D02_0001.nii")));
}

// Sets a signal's disposition in this process (and so in the programs it starts) for a scope.
class SignalDisposition {
public:
    SignalDisposition(int signalNumber, void (*handler)(int)) : m_signal(signalNumber) {
        m_earlier = std::signal(signalNumber, handler);
    }
    ~SignalDisposition() { std::signal(m_signal, m_earlier); }
    SignalDisposition(const SignalDisposition&) = delete;
    SignalDisposition& operator=(const SignalDisposition&) = delete;

private:
    int m_signal;
    void (*m_earlier)(int);
};

// The band-pass of a study's two series, told to stop by `signalNumber` once its worker started on the first.
HeadlessRun BandPassSignalled(const QString& study, const QString& workFolder, const QString& root, int signalNumber) {
    const QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32870"),
                                QStringLiteral("--press"), QStringLiteral("Starting filter"), QStringLiteral("--choose"),
                                study};
    return RunProgramAndSignal(kProgram, arguments, workFolder, root, QStringLiteral("progress: 4 %"), signalNumber);
}

TEST_F(PreprocessingJobsTest, ASignalDuringABatchStopsItLeavesNoStagedFileAndExits3) {
    const HeadlessRun made = Reference({QStringLiteral("make-bandpass"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    // A closed terminal's hangup stops the run as the others do (whatever this test was started with).
    const SignalDisposition hangupTaken(SIGHUP, SIG_DFL);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        // Sent when the worker has started on the first of two series (a few seconds each).
        const HeadlessRun run = BandPassSignalled(Study(), m_dir.path(), Root(), signalNumber);
        ASSERT_TRUE(run.signalled) << signalNumber << "\n" << Describe(run);
        EXPECT_EQ(3, run.exitCode) << signalNumber << "\n" << Describe(run);
        EXPECT_EQ(QStringLiteral("Stopped."), run.out.last()) << Describe(run);
        EXPECT_FALSE(PrintedText(run).contains(QStringLiteral("Image filter is over"))) << Describe(run);
        EXPECT_TRUE(StagedFilesLeft().isEmpty()) << StagedFilesLeft().join(u' ').toStdString();
        // The job was cancelled: the second series was never filtered.
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/ConstructionZQV/Sub2/W4D_rest.nii")));
    }
}

// Started as nohup starts it, ignoring hangups, the run outlives its terminal: a hangup changes nothing.
TEST_F(PreprocessingJobsTest, AHangupARunWasStartedToIgnoreLetsItEnd) {
    const HeadlessRun made = Reference({QStringLiteral("make-bandpass"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const SignalDisposition hangupIgnored(SIGHUP, SIG_IGN);
    const HeadlessRun run = BandPassSignalled(Study(), m_dir.path(), Root(), SIGHUP);
    ASSERT_TRUE(run.signalled) << Describe(run);
    EXPECT_EQ(3, run.exitCode) << Describe(run);  // Sub3 holds no series
    EXPECT_FALSE(run.out.contains(QStringLiteral("Stopped."))) << Describe(run);
    EXPECT_TRUE(PrintedText(run).contains(QStringLiteral("Image filter is over"))) << Describe(run);
    EXPECT_TRUE(QFileInfo::exists(Root() + QStringLiteral("/ConstructionZQV/Sub2/W4D_rest.nii"))) << Describe(run);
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
    RecordStudy(Root() + QStringLiteral("/DetrendCoved4D"), Study());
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

// A disk that fills while the regression writes a subject: in a mount namespace of its own the
// program writes DetrendCoved onto a small tmpfs, once whole, then again with room for about half
// a subject. The second run leaves the first run's residuals byte for byte, no staged file and no
// partial set, says nothing was written, and 3D to 4D then builds the whole earlier series.
TEST_F(PreprocessingJobsTest, ADiskThatFillsDuringCovOutLeavesTheEarlierResidualsWhole) {
    QDir().mkpath(m_dir.filePath(QStringLiteral("probe")));
    if (!CanMountTmpfs(m_dir.filePath(QStringLiteral("probe"))))
        SKIP_FOR_MISSING_SETUP("no user and mount namespace can be made here, so no small disk can fill");
    const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString script = QStringLiteral(R"(
root=$1 study=$2 program=$3; shift 3
out="$root/DetrendCoved"
mkdir -p "$out" && mount -t tmpfs -o size=1m tmpfs "$out" || exit 90
"$program" "$@" > /dev/null 2>&1
(cd "$out/Sub1" && md5sum -- CD*) | sed 's/^/before: /'
free=$(df --output=avail -B4096 "$out" | tail -n 1)
whole=$(du -s -B4096 "$out/Sub1" | cut -f1)
dd if=/dev/zero of="$out/filler" bs=4096 count=$((free - whole / 2)) status=none
"$program" "$@"
echo "exit: $?"
rm -f "$out/filler"
(cd "$out/Sub1" && md5sum -- CD*) | sed 's/^/after: /'
"$program" --headless --command 32911 --choose "$out" > /dev/null 2>&1
echo "exit 4D: $?"
)");
    QStringList arguments = {QStringLiteral("-rm"), QStringLiteral("bash"), QStringLiteral("-c"), script,
                             QStringLiteral("bash"), Root(), Study(), kProgram, QStringLiteral("--headless")};
    arguments += CovOutArguments(Study());
    const HeadlessRun run = Run(QStringLiteral("unshare"), arguments);
    QStringList before, after;
    for (const QString& line : run.out) {
        if (line.startsWith(QStringLiteral("before: "))) before << line.mid(8);
        if (line.startsWith(QStringLiteral("after: "))) after << line.mid(7);
    }
    ASSERT_EQ(20, before.size()) << Describe(run);
    EXPECT_EQ(before, after) << Describe(run);
    const QString message = MessageOf(run);
    EXPECT_TRUE(message.startsWith(QStringLiteral("message: Nothing was written.\n2 of 2 subjects skipped: Sub1 (could "
                                                  "not write ") + Root() + QStringLiteral("/DetrendCoved/Sub1/CDswr_")))
        << Describe(run);
    EXPECT_TRUE(message.contains(QStringLiteral(".nii: No space left on device); Sub2 ("))) << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("exit 4D: 0"))) << Describe(run);
    EXPECT_EQ(20, VolumeCount(Root() + QStringLiteral("/DetrendCoved4D/Sub1/W4D01.nii"))) << Describe(run);
}

// Two runs on one data root: while another run holds DetrendCoved, this one is refused, names the
// other run's study and writes nothing there.
TEST_F(PreprocessingJobsTest, ASecondRunIntoAHeldOutputFolderIsRefusedAndNamesTheRunningOnesStudy) {
    const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    // The running instance, as the lock file beside the folder shows it.
    const QByteArray lockFile = (Root() + QStringLiteral("/.DetrendCoved.lock")).toLocal8Bit();
    const int held = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, ::flock(held, LOCK_EX | LOCK_NB));
    const QByteArray other = "/studies/other study\n";
    ASSERT_EQ(static_cast<ssize_t>(other.size()), ::write(held, other.constData(), static_cast<size_t>(other.size())));
    QStringList arguments = {QStringLiteral("--headless")};
    arguments += CovOutArguments(Study());
    const HeadlessRun refused = Run(kProgram, arguments);
    ::close(held);
    EXPECT_NE(0, refused.exitCode) << Describe(refused);
    EXPECT_EQ(QStringList{Root() + QStringLiteral("/DetrendCoved is being written by another run on /studies/other "
                                                  "study; nothing was written. Start this run again when that one has ended.")},
              MessagesOf(refused))
        << Describe(refused);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved/Sub1"))) << Describe(refused);
}

// A subject written over an earlier run's longer series holds this run's volumes only, also where the
// earlier run wrote the other format (".hdr"/".img"); files of another numbering and other files stay.
TEST_F(PreprocessingJobsTest, ACovOutSubjectWrittenOverALongerEarlierSeriesHoldsItsOwnVolumesOnly) {
    const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString output = Root() + QStringLiteral("/DetrendCoved/Sub1");
    QDir().mkpath(output);
    QStringList expected;
    for (int t = 1; t <= 20; ++t) expected << QStringLiteral("CDswr_%1.nii").arg(t, 3, 10, QLatin1Char('0'));
    for (int t = 21; t <= 24; ++t)
        ASSERT_TRUE(QFile::copy(Study() + QStringLiteral("/Sub1/Dswr_001.nii"),
                                output + QStringLiteral("/CDswr_%1.nii").arg(t, 3, 10, QLatin1Char('0'))));
    for (const QString& kept :
         {QStringLiteral("notes.txt"), QStringLiteral("CDswr_021.nii.gz"), QStringLiteral("mean_021.nii")}) {
        WriteFile(output + u'/' + kept, "kept\n");
        expected << kept;
    }
    for (const QString& earlier : {QStringLiteral("CDswr_022.hdr"), QStringLiteral("CDswr_022.img")})
        WriteFile(output + u'/' + earlier, "an earlier run's\n");
    RecordStudy(Root() + QStringLiteral("/DetrendCoved"), Study());
    QStringList arguments = {QStringLiteral("--headless")};
    arguments += CovOutArguments(Study());
    const HeadlessRun run = Run(kProgram, arguments);
    EXPECT_EQ(3, run.exitCode) << Describe(run);  // Sub2's motion file is short, see above
    expected << QStringLiteral("velmoran-covout.wrote");  // its record of the residuals
    expected.sort();
    EXPECT_EQ(expected, QDir(output).entryList(QDir::Files, QDir::Name)) << Describe(run);
    const HeadlessRun checked = Reference({QStringLiteral("check-regression"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

// Cov Out and 3D to 4D on a three-subject study, then on a two-subject one: DetrendCoved and then
// DetrendCoved4D hold the second study's subjects only (the first study's are moved aside, and the
// messages say where), so the 3D to 4D stacks the second study alone.
TEST_F(PreprocessingJobsTest, ANewStudyWrittenIntoAFixedFolderMovesTheEarlierStudysSubjectsOutOfIt) {
    const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString three = m_dir.filePath(QStringLiteral("three"));
    ASSERT_TRUE(QDir().mkpath(three));
    for (const char* subject : {"Sub1", "Sub2", "Sub3"})
        std::filesystem::copy((Study() + QStringLiteral("/Sub1")).toStdString(), (three + u'/' + QLatin1String(subject)).toStdString(),
                              std::filesystem::copy_options::recursive);
    QStringList arguments = {QStringLiteral("--headless")};
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");
    const QStringList stack = {QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), detrendCoved};
    const HeadlessRun first = Run(kProgram, arguments + CovOutArguments(three));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const HeadlessRun firstStacked = Run(kProgram, arguments + stack);
    ASSERT_EQ(0, firstStacked.exitCode) << Describe(firstStacked);

    const HeadlessRun second = Run(kProgram, arguments + CovOutArguments(Study()));
    EXPECT_EQ(3, second.exitCode) << Describe(second);  // Sub2's motion file is short
    const QString takenOut = Root() + QStringLiteral("/TakenOut/DetrendCoved/three");
    EXPECT_EQ(QStringLiteral("message: Covariate regression is completed.\n Processed files are stored in the directory:") +
                  detrendCoved + u'\n' + NotKnownOriginLine(QStringLiteral("Sub1")) +
                  QStringLiteral("\nSub1, Sub2, Sub3 of the study ") + three +
                  QStringLiteral(" written there before were moved out of ") + detrendCoved + QStringLiteral(" into ") +
                  takenOut + QStringLiteral(".\n1 of 2 subjects skipped: Sub2 (rp_a.txt holds 5 rows of six numbers, not 20)"),
              MessageOf(second))
        << Describe(second);
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot;
    EXPECT_EQ(QStringList{QStringLiteral("Sub1")}, QDir(detrendCoved).entryList(folders, QDir::Name));
    EXPECT_EQ((QStringList{QStringLiteral("Sub1"), QStringLiteral("Sub2"), QStringLiteral("Sub3")}),
              QDir(takenOut).entryList(folders, QDir::Name));
    for (const char* subject : {"Sub1", "Sub2", "Sub3"})  // moved whole: 20 residuals and Cov Out's record
        EXPECT_EQ(21, QDir(takenOut + u'/' + QLatin1String(subject)).entryList(QDir::Files).size()) << subject;
    const HeadlessRun checked = Reference({QStringLiteral("check-regression"), Study(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);

    const HeadlessRun stacked = Run(kProgram, arguments + stack);
    EXPECT_EQ(0, stacked.exitCode) << Describe(stacked);
    const QString detrendCoved4D = Root() + QStringLiteral("/DetrendCoved4D");
    EXPECT_EQ(QStringLiteral("message: Constructing 4D data is completed.\n Constructed data are stored in the "
                             "directory: ") + detrendCoved4D + QStringLiteral("\nSub1, Sub2, Sub3 of the study ") +
                  detrendCoved + QStringLiteral(" from ") + three + QStringLiteral(" written there before were moved out of ") +
                  detrendCoved4D + QStringLiteral(" into ") + Root() + QStringLiteral("/TakenOut/DetrendCoved4D/three."),
              MessageOf(stacked))
        << Describe(stacked);
    EXPECT_EQ(QStringList{QStringLiteral("Sub1")}, QDir(detrendCoved4D).entryList(folders, QDir::Name));
}

// Entries that cannot be read fail their subject by name, with the system's reason: a volume and a
// subject folder that are links to a drive that is not mounted.
TEST_F(PreprocessingJobsTest, ABrokenLinkFailsItsSubjectByName) {
    const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString volume = Study() + QStringLiteral("/Sub1/Dswr_005.nii");
    ASSERT_TRUE(QFile::remove(volume));
    ASSERT_TRUE(QFile::link(QStringLiteral("/velmoran-missing-drive/Dswr_005.nii"), volume));
    ASSERT_TRUE(QFile::link(QStringLiteral("/velmoran-missing-drive/Sub0"), Study() + QStringLiteral("/Sub0")));
    QStringList arguments = {QStringLiteral("--headless")};
    arguments += CovOutArguments(Study());
    const HeadlessRun run = Run(kProgram, arguments);
    EXPECT_EQ(QStringList{QStringLiteral(
                  "Nothing was written.\n3 of 3 subjects skipped: Sub0 (could not be read: No such file or directory "
                  "(a link to /velmoran-missing-drive/Sub0)); Sub1 (Dswr_005.nii could not be read: No such file or "
                  "directory (a link to /velmoran-missing-drive/Dswr_005.nii)); Sub2 (rp_a.txt holds 5 rows of six "
                  "numbers, not 20)")},
              MessagesOf(run))
        << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved/Sub1/CDswr_001.nii"))) << Describe(run);
}

// A regression whose library call fails for a subject (here every volume against a mask of another
// grid, as a memory failure does) stops that subject at the first failure: one message, naming it.
TEST_F(PreprocessingJobsTest, ACovOutFailureStopsItsSubjectAtTheFirstVolumeWithOneMessage) {
    const HeadlessRun made = Reference({QStringLiteral("make-regression"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    // The brain mask on a 2 x 2 x 1 grid instead of the series' 10 x 9 x 8.
    QByteArray header(348, '\0');
    const auto put16 = [&header](int at, int value) {
        header[at] = static_cast<char>(value & 0xff);
        header[at + 1] = static_cast<char>((value >> 8) & 0xff);
    };
    header[0] = static_cast<char>(0x5c), header[1] = static_cast<char>(0x01);  // 348
    put16(40, 3), put16(42, 2), put16(44, 2), put16(46, 1), put16(70, 2), put16(72, 8);  // dims, uint8
    const char one[4] = {0, 0, static_cast<char>(0x80), 0x3f};                          // 1.0f
    for (int d = 0; d < 4; ++d) header.replace(76 + 4 * d, 4, QByteArray(one, 4));
    header.replace(344, 4, QByteArray("ni1\0", 4));
    const QString mask = Root() + QStringLiteral("/ZQV/Mask/BrainMask");
    WriteFile(mask + QStringLiteral(".hdr"), header);
    WriteFile(mask + QStringLiteral(".img"), QByteArray(4, '\1'));
    QStringList arguments = {QStringLiteral("--headless")};
    arguments += CovOutArguments(Study());
    const HeadlessRun run = Run(kProgram, arguments);
    const QStringList messages = MessagesOf(run);
    ASSERT_EQ(1, messages.size()) << Describe(run);
    EXPECT_TRUE(messages.front().startsWith(QStringLiteral("Nothing was written.\n2 of 2 subjects skipped: Sub1 ("))) << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved/Sub1/CDswr_001.nii"))) << Describe(run);
}

// 3D to 4D builds a subject's series only when its count matches the subject's motion table.
TEST_F(PreprocessingJobsTest, ThreeDToFourDRefusesASeriesShortOfItsMotionTablesRows) {
    const HeadlessRun made = Reference({QStringLiteral("make-4d"), Study()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QByteArray row = "0.1 0.2 0.3 0.01 0.02 0.03\n";
    WriteFile(Study() + QStringLiteral("/Sub01/rp_a.txt"), row.repeated(6));  // four volumes are there
    WriteFile(Study() + QStringLiteral("/Sub02/rp_a.txt"), row.repeated(3));  // as many as volumes
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(MessageOf(run).contains(QStringLiteral(
        "2 of 3 subjects skipped: Sub01 (vol_* (4 volumes) does not match its motion table: rp_a.txt holds 6 rows of "
        "six numbers, but the series beside it has 4 volumes); Sub03 (")))
        << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved4D/Sub01/W4D01.nii")));
    EXPECT_EQ(3, VolumeCount(Root() + QStringLiteral("/DetrendCoved4D/Sub02/W4D02.nii")));
}

// A series whose time points are too few for the band to keep any of their frequencies is its
// subject's refusal, naming its length and the band: filtered, it would come out all zeros (one time
// point) or as the leakage of frequencies outside the band. At the dialog's band, 0.003 to 0.103 Hz
// at TR 2 s (bins 3 .. 105 from the zero frequency), a series of n time points carries frequencies at
// bins 512 m / n: 4 time points give 128 and 256, beyond 105; 5 give 102.4, kept. The other subjects
// are filtered.
TEST_F(PreprocessingJobsTest, BandPassRefusesASeriesTooShortForItsBandNamingItsLength) {
    const QString templates = Root() + QStringLiteral("/ZQV/NormTemplate");
    ASSERT_TRUE(QDir().mkpath(templates));
    WriteInt16Series(templates + QStringLiteral("/WBA.nii"), 1, 3);
    WriteInt16Series(templates + QStringLiteral("/WAAL.nii"), 1, 3);
    const QString oneTimePoint = QStringLiteral(
        " has 1 time point: it holds no frequency above 0 Hz, so the band 0.003 to 0.103 Hz at TR 2 s would leave "
        "it all zeros; band-pass a series of more time points");
    const auto tooFew = [](int timePoints, const QString& spacing) {
        return QStringLiteral(" has %1 time points: none of its frequencies (multiples of %2 Hz) lies on a bin of the "
                              "band 0.003 to 0.103 Hz at TR 2 s, so the filter would leave nothing of the series; "
                              "band-pass a series of more time points, or a band that holds one of its frequencies")
            .arg(timePoints)
            .arg(spacing);
    };
    const struct {
        const char* subject;
        int timePoints;
        int rank;
        QString refusal;  // empty: filtered
    } cases[] = {
        {"Sub1", 1, 3, QStringLiteral("W4D01.nii") + oneTimePoint},  // a 3D image named as a series
        {"Sub2", 1, 4, QStringLiteral("W4D02.nii") + oneTimePoint},  // 3D to 4D of one volume
        {"Sub3", 2, 4, QStringLiteral("W4D03.nii") + tooFew(2, QStringLiteral("0.25"))},
        {"Sub4", 4, 4, QStringLiteral("W4D04.nii") + tooFew(4, QStringLiteral("0.125"))},
        {"Sub5", 5, 4, QString()},
        {"Sub6", 20, 4, QString()},
    };
    QStringList skipped;
    for (const auto& c : cases) {
        const QString folder = Study() + QLatin1Char('/') + QLatin1String(c.subject);
        ASSERT_TRUE(QDir().mkpath(folder));
        WriteInt16Series(folder + QStringLiteral("/W4D0") + QLatin1String(c.subject + 3) + QStringLiteral(".nii"),
                         c.timePoints, c.rank);
        if (!c.refusal.isEmpty())
            skipped << QLatin1String(c.subject) + QStringLiteral(" (") + c.refusal + QLatin1Char(')');
    }
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32870"), QStringLiteral("--press"),
                                     QStringLiteral("Starting filter"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: Image filter is over.\n Filtered images are stored in the directory:") + Root() +
                  QStringLiteral("/ ConstructionZQV\n4 of 6 subjects skipped: ") + skipped.join(QStringLiteral("; ")),
              MessageOf(run))
        << Describe(run);
    for (const auto& c : cases) {
        const QString output = Root() + QStringLiteral("/ConstructionZQV/") + QLatin1String(c.subject);
        const QString series = output + QStringLiteral("/W4D0") + QLatin1String(c.subject + 3) + QStringLiteral(".nii");
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(c.timePoints, VolumeCount(series)) << c.subject;
        } else {
            EXPECT_FALSE(QFileInfo::exists(output)) << c.subject;  // nothing written for it
        }
    }
}

// The in-place band-pass (0.009 to 0.08 Hz at TR 2 s: bins 9 .. 82 from the zero frequency) refuses
// a series too short for its band by the same rule and leaves its file byte for byte as it was:
// written over, one time point would be all zeros and 6 time points (bins 85.3, 170.7 and 256) only
// leakage. 20 time points (bins 25.6 ...) are filtered in place.
TEST_F(PreprocessingJobsTest, TheInPlaceBandPassLeavesASeriesTooShortForItsBandAsItWas) {
    const struct {
        const char* subject;
        int timePoints;
        bool refused;
    } cases[] = {{"Sub1", 1, true}, {"Sub2", 6, true}, {"Sub3", 20, false}};
    std::vector<QByteArray> before;
    for (const auto& c : cases) {
        const QString folder = Study() + QLatin1Char('/') + QLatin1String(c.subject);
        ASSERT_TRUE(QDir().mkpath(folder));
        WriteInt16Series(folder + QStringLiteral("/W4D_rest.nii"), c.timePoints);
        QFile file(folder + QStringLiteral("/W4D_rest.nii"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        before.push_back(file.readAll());
    }
    const HeadlessRun run =
        Velmoran({QStringLiteral("--command"), QStringLiteral("32836"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral(
                  "message: W4D Nifti_image filter finish\n2 of 3 subjects skipped: Sub1 (W4D_rest.nii has 1 time "
                  "point: it holds no frequency above 0 Hz, so the band 0.009 to 0.08 Hz at TR 2 s would leave it all "
                  "zeros; band-pass a series of more time points); Sub2 (W4D_rest.nii has 6 time points: none of its "
                  "frequencies (multiples of 0.0833333 Hz) lies on a bin of the band 0.009 to 0.08 Hz at TR 2 s, so "
                  "the filter would leave nothing of the series; band-pass a series of more time points, or a band "
                  "that holds one of its frequencies)"),
              MessageOf(run))
        << Describe(run);
    for (size_t k = 0; k < std::size(cases); ++k) {
        QFile file(Study() + QLatin1Char('/') + QLatin1String(cases[k].subject) + QStringLiteral("/W4D_rest.nii"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(cases[k].refused, file.readAll() == before[k]) << cases[k].subject;
    }
}

// An image among a subject's volumes that the batches do not read as a time point (its ending in
// capitals, or compressed) is named, its subject skipped with nothing written: a series is never built
// without one of the folder's volumes. Sub02 is built as usual.
TEST_F(PreprocessingJobsTest, ThreeDToFourDNamesAVolumeItCannotReadAsATimePoint) {
    const struct {
        const char* renamed;
        bool compressed;
    } cases[] = {{"vol_004.NII", false}, {"vol_004.nii.gz", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renamed);
        QDir(Study()).removeRecursively();
        QDir(Root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Root()));
        const HeadlessRun made = Reference({QStringLiteral("make-4d"), Study()});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
        QDir(Study() + QStringLiteral("/Sub03")).removeRecursively();  // its own refusal is tested elsewhere
        const QString volume = Study() + QStringLiteral("/Sub01/vol_004.nii");
        if (c.compressed) {
            ASSERT_EQ(0, QProcess::execute(QStringLiteral("gzip"), {volume}));
        } else {
            ASSERT_TRUE(QFile::rename(volume, Study() + QStringLiteral("/Sub01/") + QLatin1String(c.renamed)));
        }
        const HeadlessRun run =
            Velmoran({QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), Study()});
        EXPECT_EQ(3, run.exitCode) << Describe(run);
        EXPECT_TRUE(MessageOf(run).endsWith(
            QStringLiteral("1 of 2 subjects skipped: Sub01 (") + QLatin1String(c.renamed) +
            QStringLiteral(" is an image 3D to 4D cannot read as a time point (it reads uncompressed .nii and "
                           ".hdr/.img files, named in lower case), and the series is not built without it: decompress "
                           "or rename it, or move it out of the folder)")))
            << Describe(run);
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved4D/Sub01")));
        EXPECT_EQ(3, VolumeCount(Root() + QStringLiteral("/DetrendCoved4D/Sub02/W4D02.nii")));
    }
}

// The brain mask the regression reads from the data root names the folder it was looked for in,
// not only its file name: a data root set to the wrong folder shows as that folder.
TEST_F(PreprocessingJobsTest, AMissingBrainMaskNamesTheFolderItWasLookedFor) {
    QDir().mkpath(Study() + QStringLiteral("/Sub1"));
    for (const char* name : {"Dswr_001.nii", "c2rwT1.nii", "c3rwT1.nii", "rp_a.txt"})
        WriteFile(Study() + QStringLiteral("/Sub1/") + QString::fromLatin1(name), QByteArray(400, '\0'));
    const HeadlessRun run = Velmoran(CovOutArguments(Study()));
    EXPECT_EQ(QStringList{QStringLiteral("Nothing was written.\n1 of 1 subject skipped: Sub1 (brain mask in ") + Root() +
                          QStringLiteral("/ZQV/Mask: BrainMask.img could not be read: No such file or directory)")},
              MessagesOf(run))
        << Describe(run);
}

// Cov Out on a study whose volumes were not named "s..." before Detrend ("vol_*" detrended to
// "Dvol_*"): the folder is the right one, so the refusal says what Cov Out reads, what the subjects
// hold in its place (the first three named, the others counted) and what to do, and writes nothing.
// Volumes already named "s..." that Detrend did not detrend (it refused them: a gap) need no new
// names: Detrend is to run again once what it named is mended. A study whose subjects hold no series
// keeps the advice to choose another folder.
TEST_F(PreprocessingJobsTest, CovOutOnVolumesDetrendedFromAnotherNameSaysWhatTheyHoldAndWhatToDo) {
    const QString reads = QStringLiteral("No subject folder of ") + Study() +
                          QStringLiteral(" holds detrended volumes whose names begin \"Ds\" (Detrend writes them from "
                                         "volumes whose names begin \"s\"): nothing was moved or written. ");
    const QString whatToDo = QStringLiteral(
        "Give the volumes names beginning \"s\" before Detrend (smoothed normalised volumes are named \"swr...\"), "
        "move what Detrend wrote of the old names (\"D\" and the old name) out of the subject folders, and run "
        "Detrend and Cov Out again.");
    const QString detrendAgain = QStringLiteral(
        "Those volumes' names begin \"s\" as Detrend's need to, but Detrend has not written their detrended volumes: "
        "run Detrend on the study (where it skips a subject, mend what it names and run it again), then Cov Out.");
    // Nothing of Detrend's to move where it wrote nothing.
    const QString nameThemBeforeDetrend = QStringLiteral(
        "Give the volumes names beginning \"s\" before Detrend (smoothed normalised volumes are named \"swr...\"), "
        "then run Detrend and Cov Out.");
    const struct {
        const char* what;
        int subjects, volumes;
        bool detrended;
        QString held;
        const char* stem = "vol_";
    } cases[] = {
        {"five subjects detrended", 5, 24, true,
         QStringLiteral("5 subject folders hold other files: Sub01 holds Dvol_* (24 volumes), Sub02 holds Dvol_* (24 "
                        "volumes), Sub03 holds Dvol_* (24 volumes) and 2 more. ") +
             whatToDo},
        {"one subject not detrended", 1, 12, false,
         QStringLiteral("1 subject folder holds other files: Sub01 holds vol_* (12 volumes). ") +
             nameThemBeforeDetrend},
        {"two runs in one subject folder", 1, 12, false,
         QStringLiteral("1 subject folder holds other files: Sub01 holds run1_* (12 volumes) and run2_* (12 volumes). "
                        "A subject folder holds the series of one run: move each other run's volumes into a subject "
                        "folder of its own. ") +
             nameThemBeforeDetrend,
         "run1_"},
        {"volumes named for Detrend that it refused", 2, 12, false,
         QStringLiteral("2 subject folders hold other files: Sub01 holds swr_* (11 volumes) and Sub02 holds swr_* (11 "
                        "volumes). ") +
             detrendAgain,
         "swr_"},
        {"subjects without volumes", 2, 0, false,
         QStringLiteral("Choose the folder whose subject folders hold what this batch reads.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(Study()).removeRecursively();
        for (int s = 1; s <= c.subjects; ++s) {
            const QString subject = Study() + QStringLiteral("/Sub0%1").arg(s);
            ASSERT_TRUE(QDir().mkpath(subject));
            // A second run beside the first, "run2_*" beside "run1_*".
            const bool twoRuns = QLatin1String(c.stem) == QLatin1String("run1_");
            for (const char* stem : {c.stem, "run2_"}) {
                if (QLatin1String(stem) == QLatin1String("run2_") && !twoRuns) continue;
                for (int t = 1; t <= c.volumes; ++t) {
                    if (QLatin1String(stem) == QLatin1String("swr_") && t == 7) continue;  // a gap Detrend refuses
                    const QString volume =
                        subject + u'/' + QLatin1String(stem) + QStringLiteral("%1.nii").arg(t, 3, 10, QLatin1Char('0'));
                    WriteInt16Volume(volume.toStdString(), 2, static_cast<int16_t>(100 + (t * t) % 7 + s));
                }
            }
            if (!c.detrended)  // else added once Detrend has run, which would read them as volumes
                for (const char* name : {"c2rwT1.nii", "c3rwT1.nii", "rp_a.txt"})
                    WriteFile(subject + u'/' + QLatin1String(name), QByteArray(400, '\0'));
        }
        if (c.detrended) {
            const HeadlessRun detrend =
                Velmoran({QStringLiteral("--command"), QStringLiteral("32859"), QStringLiteral("--choose"), Study()});
            ASSERT_EQ(0, detrend.exitCode) << Describe(detrend);
            for (int s = 1; s <= c.subjects; ++s)
                for (const char* name : {"c2rwT1.nii", "c3rwT1.nii", "rp_a.txt"})
                    WriteFile(Study() + QStringLiteral("/Sub0%1/").arg(s) + QLatin1String(name), QByteArray(400, '\0'));
        }
        const HeadlessRun run = Velmoran(CovOutArguments(Study()));
        EXPECT_EQ(3, run.exitCode) << Describe(run);
        EXPECT_EQ(QStringList{reads + c.held}, MessagesOf(run)) << Describe(run);
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved"))) << Describe(run);
    }
}

// Folders and volumes the person may not read are named with the system's reason, not taken for an
// empty study, a subject without volumes or a file of the wrong name. The superuser, who may read
// everything, runs the program through setpriv without the two capabilities that pass over read and
// search permissions: it stays the owner of the build and of the study, so the test needs no other
// user and passes wherever the checkout and the temporary folder lie.
TEST_F(PreprocessingJobsTest, FoldersAndVolumesThatMayNotBeReadSayWhy) {
    QString program = kProgram;
    QStringList prefix;
    if (::geteuid() == 0) {
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            SKIP_FOR_MISSING_SETUP("running as root without setpriv: no user here is refused a read");
        program = QStringLiteral("setpriv");
        const QString bypasses = QStringLiteral("-dac_override,-dac_read_search");
        prefix = {QStringLiteral("--inh-caps=") + bypasses, QStringLiteral("--bounding-set=") + bypasses, kProgram};
    }
    QDir().mkpath(Study() + QStringLiteral("/Sub1"));
    QDir().mkpath(Study() + QStringLiteral("/Sub2"));
    QDir().mkpath(Root());
    const QString volume = Study() + QStringLiteral("/Sub1/vol_001.nii");
    WriteFile(volume, QByteArray(400, '\0'));
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(volume, QFileDevice::Permissions()));
    ASSERT_TRUE(QFile::setPermissions(Study() + QStringLiteral("/Sub2"), QFileDevice::Permissions()));

    const QStringList detrend = prefix + QStringList{QStringLiteral("--headless"), QStringLiteral("--command"),
                                                     QStringLiteral("32859"), QStringLiteral("--choose"), Study()};
    const HeadlessRun subjects = Run(program, detrend);
    EXPECT_EQ(QStringList{QStringLiteral("Nothing was written.\n2 of 2 subjects skipped: Sub1 (vol_001.nii could not be "
                                         "read: Permission denied); Sub2 (could not be read: Permission denied)")},
              MessagesOf(subjects))
        << Describe(subjects);

    ASSERT_TRUE(QFile::setPermissions(Study(), QFileDevice::Permissions()));
    const HeadlessRun study = Run(program, detrend);
    ASSERT_TRUE(QFile::setPermissions(Study(), open));
    ASSERT_TRUE(QFile::setPermissions(Study() + QStringLiteral("/Sub2"), open));  // for the clean-up
    EXPECT_NE(0, study.exitCode) << Describe(study);
    EXPECT_EQ(QStringList{QStringLiteral("Could not read ") + Study() + QStringLiteral(": Permission denied")},
              MessagesOf(study))
        << Describe(study);
}
