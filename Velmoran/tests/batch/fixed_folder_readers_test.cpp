// The jobs that read a chosen folder without the batch frame (the model, the voxel centralities, the
// local networks, the fibre connectivity, the DICOM and tensor commands) hold the fixed folder the
// folder is or lies within, through the program as a person runs them: none starts while another
// run writes the folder, and no run writes another study into it while one of them reads it.

#include "batch/fixed_folder_fixtures.h"
#include "headless_run.h"
#include "int16_volumes.h"
#include "missing_test_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace {

const QString kVelmoran = QStringLiteral(VELMORAN_PROGRAM);
const char* const kRefusalEnd = "; nothing was written. Start this run again when that one has ended.";

// The causal connectivity of the study `study` (the model dialog's job), as the person starts it.
QStringList CausalConnectivity(const QString& study) {
    return {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32808"), QStringLiteral("--set"),
            QStringLiteral("Time Points=4"), QStringLiteral("--choose"), study, QStringLiteral("--press"),
            QStringLiteral("Obtain  Causal Connectivity")};
}

// The band-pass filter of `study` into ConstructionZQV, of the band 0.01 Hz to `high`.
QStringList BandPass(const QString& study, const QString& high = QStringLiteral("0.08")) {
    return {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32870"), QStringLiteral("--set"),
            QStringLiteral("Low frequency=0.01"), QStringLiteral("--set"), QStringLiteral("High frequency=") + high,
            QStringLiteral("--set"), QStringLiteral("TR=2"), QStringLiteral("--press"),
            QStringLiteral("Starting filter"), QStringLiteral("--choose"), study};
}

// The series export of `folder` (the voxel 1, 1, 1 of each subject's W4D series), as the person starts it.
QStringList SeriesExport(const QString& folder) {
    return {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32873"), QStringLiteral("--set"),
            QStringLiteral("X=1"), QStringLiteral("--set"), QStringLiteral("Y=1"), QStringLiteral("--set"),
            QStringLiteral("Z=1"), QStringLiteral("--set"), QStringLiteral("FPre=W4D"), QStringLiteral("--set"),
            QStringLiteral("MPre=BrainMask"), QStringLiteral("--press"), QStringLiteral("Output Series"),
            QStringLiteral("--choose"), folder};
}

// The program under a file size limit of `bytes` (standing in for a full disk), a file that passes
// it refused ("File too large") instead of ending the program.
QStringList UnderFileSizeLimit(qint64 bytes, const QStringList& arguments) {
    const QString limited = QStringLiteral("trap '' XFSZ; exec prlimit --fsize=%1 -- \"$@\"").arg(bytes);
    return QStringList{QStringLiteral("-c"), limited, QStringLiteral("sh"), kVelmoran} + arguments;
}

QByteArray FileBytes(const QString& file) {
    QFile read(file);
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
}

void ReplaceBytes(const QString& file, const QByteArray& bytes) {
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(bytes.size(), written.write(bytes));
}

// Whether the process `pid` holds `lockFile` shared (as a reader), as the kernel's list of locks says:
// looked up without taking the lock, so the look never refuses the run it looks at.
bool HoldsForReading(pid_t pid, const std::string& lockFile) {
    struct stat file {};
    if (::stat(lockFile.c_str(), &file) != 0) return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return false;
    // "1: FLOCK  ADVISORY  READ  4321 08:01:131 0 EOF"; a waiter's line has "->" after its number.
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[3] != "READ") continue;
        if (fields[4].toLongLong() == pid && fields[5].endsWith(':' + QByteArray::number(quint64(file.st_ino))))
            return true;
    }
    return false;
}

// Whether the child `pid` has ended (a zombie not yet waited for is still a process to kill(pid, 0)).
bool ProcessEnded(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = status.readAll();
    const qsizetype state = text.lastIndexOf(')') + 2;
    return state < 2 || state >= text.size() || text[state] == 'Z';
}

// A folder holding one small volume.
void MakeVolumeFolder(const QString& folder) {
    std::filesystem::create_directories(folder.toStdString());
    WriteInt16Volume(std::filesystem::path(folder.toStdString()) / "vol_001.nii", 3, 7);
}

// A job that reads a chosen folder without the batch frame, as the person starts it.
struct ReaderJob {
    const char* what;
    const char* fixed;
    const char* chosen;  // below the data root
    QStringList steps;   // the chosen folder follows --choose
};

// Every such job, each on a folder of the fixed folder it reads.
std::vector<ReaderJob> ReaderJobs() {
    const QString command = QStringLiteral("--command"), choose = QStringLiteral("--choose");
    const QString set = QStringLiteral("--set"), press = QStringLiteral("--press");
    return {
        {"causal connectivity", "ConstructionZQV", "ConstructionZQV",
         {command, "32808", set, "Time Points=4", choose, "", press, "Obtain  Causal Connectivity"}},
        {"regression coefficients", "ConstructionZQV", "ConstructionZQV",
         {command, "32808", choose, "", press, "Obtain Regress Coefficient"}},
        {"fibre connectivity", "NewData", "NewData",
         {command, "32806", set, "DTI mode choice: 0=BAMask, 1=AALMask,2=LocalBA;3=EurlaDist=0", choose, "", press,
          "BA Connection"}},
        {"the dialog's voxel centrality", "FunNetwork", "FunNetwork/Sub01",
         {command, "32806", press, "Centrality(Voxel)", choose, ""}},
        {"the view's voxel centrality", "FunNetwork", "FunNetwork/Sub01", {command, "32846", choose, ""}},
        {"local structural network", "DetrendCoved4D", "DetrendCoved4D/Sub01", {command, "32848", choose, ""}},
        {"local functional network", "DetrendCoved4D", "DetrendCoved4D/Sub01", {command, "32849", choose, ""}},
        {"functional-structural pairs", "DetrendCoved4D", "DetrendCoved4D/Sub01", {command, "32855", choose, ""}},
        {"DICOM halving", "NewData", "NewData/Sub01", {command, "32898", choose, ""}},
        {"tensor and FA", "NewData", "NewData/Sub01", {command, "32899", choose, ""}},
    };
}

// The arguments of `job` on the data root `root`.
QStringList ReaderArguments(const ReaderJob& job, const QString& root) {
    QStringList arguments = QStringList{QStringLiteral("--headless")} + job.steps;
    arguments[arguments.indexOf(QString())] = root + u'/' + QLatin1String(job.chosen);
    return arguments;
}

class FixedFolderReadersTest : public ::testing::Test {
protected:
    QString Work() const { return m_dir.path(); }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }
    HeadlessRun Run(const QStringList& arguments) { return RunProgram(kVelmoran, arguments, Work(), Root()); }
    QTemporaryDir m_dir;
};

}  // namespace

// Each job chosen on a fixed folder (or a subject folder within one) while another run writes it is
// refused with the writer named, shows no progress and leaves the folder as it was.
TEST_F(FixedFolderReadersTest, AJobThatReadsAFixedFolderDoesNotStartWhileAnotherRunWritesIt) {
    for (const ReaderJob& job : ReaderJobs()) {
        SCOPED_TRACE(job.what);
        QDir(Root()).removeRecursively();
        const QString fixed = Root() + u'/' + QLatin1String(job.fixed);
        MakeVolumeFolder(fixed + QStringLiteral("/Sub01"));
        const QMap<QString, QByteArray> before = Inventory(fixed);
        const QStringList arguments = ReaderArguments(job, Root());

        OtherRunsHold writer(Root() + QStringLiteral("/.") + QLatin1String(job.fixed) + QStringLiteral(".lock"), LOCK_EX,
                             "/studies/A\n/studies/B\n");
        const HeadlessRun refused = Run(arguments);
        EXPECT_EQ(3, refused.exitCode) << Describe(refused);
        EXPECT_EQ(QStringList{fixed + QStringLiteral(" is being written by another run on /studies/B") + kRefusalEnd},
                  MessagesOf(refused))
            << Describe(refused);
        EXPECT_FALSE(PrintedText(refused).contains(QStringLiteral("progress"))) << Describe(refused);
        EXPECT_EQ(before, Inventory(fixed));
    }
}

// Each job chosen on a fixed folder (or a subject folder within one) that a batch left unfinished
// (stopped or killed part-way: its lock file says so) is refused naming that run, how many of its
// subjects it wrote and what to do (its study, /studies/A, is not there: run that batch on the study
// meant), shows no progress and leaves the folder as it was.
TEST_F(FixedFolderReadersTest, AJobThatReadsAFixedFolderABatchLeftUnfinishedDoesNotStart) {
    for (const ReaderJob& job : ReaderJobs()) {
        SCOPED_TRACE(job.what);
        QDir(Root()).removeRecursively();
        const QString fixed = Root() + u'/' + QLatin1String(job.fixed);
        MakeVolumeFolder(fixed + QStringLiteral("/Sub01"));
        const QMap<QString, QByteArray> before = Inventory(fixed);
        const QString lockFile = Root() + QStringLiteral("/.") + QLatin1String(job.fixed) + QStringLiteral(".lock");
        QFile record(lockFile);
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("/studies/A\nunfinished: 2 of 5\tfilter the series\t/studies/A\n");
        record.close();
        const HeadlessRun refused = Run(ReaderArguments(job, Root()));
        EXPECT_EQ(3, refused.exitCode) << Describe(refused);
        EXPECT_EQ(QStringList{fixed + QStringLiteral(" holds a run that did not finish: the run to filter the series on "
                                                     "/studies/A wrote 2 of its 5 subjects there before it ended, and the "
                                                     "others hold an earlier run's results or none; nothing was written. "
                                                     "/studies/A is no longer there: run that batch on the study you "
                                                     "mean to use, and start this run once it has completed.")},
                  MessagesOf(refused))
            << Describe(refused);
        EXPECT_FALSE(PrintedText(refused).contains(QStringLiteral("progress"))) << Describe(refused);
        EXPECT_EQ(before, Inventory(fixed));
    }
}

// While the causal connectivity reads ConstructionZQV (a study of many subjects, whose headers it
// checks first), the band-pass filter of another study, which writes ConstructionZQV, is refused
// naming the reader and moves none of the subjects being read. The model is caught holding the
// folder and stopped (SIGSTOP) until the band-pass has run.
TEST_F(FixedFolderReadersTest, AWriterOfAnotherStudyIsRefusedWhileTheModelReadsTheFolder) {
    const QString zqv = Root() + QStringLiteral("/ConstructionZQV");
    for (int s = 0; s < 2000; ++s) {
        const std::filesystem::path subject = (zqv + QStringLiteral("/Sub%1").arg(s, 4, 10, QLatin1Char('0'))).toStdString();
        std::filesystem::create_directories(subject);
        WriteInt16Volume(subject / ("W4D" + subject.filename().string() + ".nii"), 3, 7);
    }
    MakeVolumeFolder(Work() + QStringLiteral("/B/Sub01"));
    const QMap<QString, QByteArray> before = Inventory(zqv);
    const std::string lockFile = (Root() + QStringLiteral("/.ConstructionZQV.lock")).toStdString();

    bool caught = false;
    HeadlessRun refused;
    const HeadlessRun model = RunProgramWhile(kVelmoran, CausalConnectivity(zqv), Work(), Root(), [&](qint64 model) {
        const pid_t pid = static_cast<pid_t>(model);
        while (!caught && ::kill(pid, 0) == 0 && !ProcessEnded(pid)) {
            if (!HoldsForReading(pid, lockFile)) continue;
            ::kill(pid, SIGSTOP);
            caught = HoldsForReading(pid, lockFile);  // not let go between the look and the stop
            if (caught) refused = Run(BandPass(Work() + QStringLiteral("/B")));
            ::kill(pid, SIGCONT);
        }
    });
    ASSERT_TRUE(caught) << "the model never held ConstructionZQV while it ran\n" << Describe(model);
    EXPECT_EQ(3, refused.exitCode) << Describe(refused);
    EXPECT_EQ(QStringList{zqv + QStringLiteral(" is being read by another run on ") + zqv + kRefusalEnd},
              MessagesOf(refused))
        << Describe(refused);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/TakenOut")));
    EXPECT_EQ(before, Inventory(zqv));
}

// The band-pass of a study of three run again with another band (0.01 to 0.1 Hz after 0.01 to 0.08
// Hz) while Sub3's series cannot be read (cut short), or cannot be written (Sub3's series is the
// largest, and a file size limit stands in for a full disk): Sub3 is skipped by name and the run ends
// not done (exit 3), naming Sub3 as holding the earlier band and what to do. ConstructionZQV, Sub1
// and Sub2 of the new band beside Sub3 of the earlier one, stays marked: the series export and the
// causal connectivity are refused, naming the band-pass and how far it came, and write nothing.
// Sub3 mended, the band-pass run again takes the mark away.
TEST_F(FixedFolderReadersTest, ABandPassRunAgainThatSkipsASubjectHoldingTheEarlierBandKeepsItsReadersOut) {
    const QString study = Work() + QStringLiteral("/study");
    const QString zqv = Root() + QStringLiteral("/ConstructionZQV");
    const QString series = study + QStringLiteral("/Sub3/W4D03.nii");
    const QString reference = QStringLiteral(VELMORAN_TEST_DATA "/batch/batch_reference.py");
    const auto make = [&](const QString& folder, const QString& root, const QString& size) {
        const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON),
                                            {reference, QStringLiteral("make-bandpass-sized"), folder, root, size, size,
                                             size, QStringLiteral("40")},
                                            Work(), Root());
        ASSERT_EQ(0, made.exitCode) << Describe(made);
    };
    make(study, Root(), QStringLiteral("4"));
    make(Work() + QStringLiteral("/large"), Work() + QStringLiteral("/large root"), QStringLiteral("8"));
    const QByteArray small = FileBytes(series), large = FileBytes(Work() + QStringLiteral("/large/Sub3/W4D03.nii"));
    const QString studyAsRecorded = QFileInfo(study).canonicalFilePath();
    const QString refusal = zqv + QStringLiteral(" holds a run that did not finish: the run to filter the series on ") +
                            studyAsRecorded +
                            QStringLiteral(" wrote 2 of its 3 subjects there before it ended, and the others hold an "
                                           "earlier run's results or none; nothing was written. Run that batch again, "
                                           "and start this run once it has completed.");
    const QString keptNote = QStringLiteral("\nSub3 still holds the earlier run's results in ") + zqv +
                             QStringLiteral(". Run it again once Sub3 is mended or moved out of the study: until it "
                                            "completes, no run reads ") +
                             zqv + u'.';
    const struct {
        const char* what;
        QByteArray sub3;
        qint64 fileSizeLimit;  // 0: none
        QString why;           // in Sub3's skip
    } cases[] = {
        {"Sub3's series cut short", small.left(small.size() / 2), 0, QStringLiteral("Sub3 (")},
        {"the disk full as Sub3 is written", large, 40000, QStringLiteral("File too large")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fileSizeLimit > 0 && QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            SKIP_FOR_MISSING_SETUP("no prlimit to run the program with a file size limit");
        QDir(zqv).removeRecursively();
        QFile::remove(Root() + QStringLiteral("/.ConstructionZQV.lock"));
        ReplaceBytes(series, c.fileSizeLimit > 0 ? large : small);
        const HeadlessRun earlier = Run(BandPass(study));
        ASSERT_EQ(0, earlier.exitCode) << Describe(earlier);

        ReplaceBytes(series, c.sub3);
        const QStringList again = BandPass(study, QStringLiteral("0.1"));
        const HeadlessRun run = c.fileSizeLimit > 0
                                    ? RunProgram(QStringLiteral("/bin/sh"), UnderFileSizeLimit(c.fileSizeLimit, again),
                                                 Work(), Root())
                                    : Run(again);
        EXPECT_EQ(3, run.exitCode) << Describe(run);
        EXPECT_TRUE(MessageOf(run).contains(QStringLiteral("\n1 of 3 subjects skipped: Sub3 (")) &&
                    MessageOf(run).contains(c.why))
            << Describe(run);
        EXPECT_TRUE(MessageOf(run).endsWith(keptNote)) << Describe(run);
        const QMap<QString, QByteArray> mixed = Inventory(zqv);

        for (const QStringList& reader : {SeriesExport(zqv), CausalConnectivity(zqv)}) {
            SCOPED_TRACE(reader[2].toStdString());
            const HeadlessRun refused = Run(reader);
            EXPECT_EQ(3, refused.exitCode) << Describe(refused);
            EXPECT_EQ(QStringList{refusal}, MessagesOf(refused)) << Describe(refused);
            EXPECT_EQ(mixed, Inventory(zqv));
        }

        ReplaceBytes(series, c.fileSizeLimit > 0 ? large : small);
        const HeadlessRun mended = Run(again);
        EXPECT_EQ(0, mended.exitCode) << Describe(mended);
        EXPECT_FALSE(FileBytes(Root() + QStringLiteral("/.ConstructionZQV.lock")).contains("\nunfinished: "));
        const HeadlessRun read = Run(SeriesExport(zqv));
        EXPECT_FALSE(PrintedText(read).contains(QStringLiteral("did not finish"))) << Describe(read);
    }
}
