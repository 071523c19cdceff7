// The fixed folders of the data root changing hands, through the program as a person runs it: every
// file of the earlier study is found whole (an md5 inventory before and after) under its own
// study's name, whatever folder the runs start in, however the study folder is spelled, wherever
// a kill strikes, while another run reads the folder, on a copied data root (also one copied with
// links), on a data root a lab shares, on a fixed folder that is a mount point, and whatever stands
// in place of the lock file or the take-out's own folders.

#include "batch/fixed_folder_fixtures.h"
#include "core/TestExitSteps.h"
#include "headless_run.h"
#include "int16_volumes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "missing_test_data.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kReference = QStringLiteral(VELMORAN_TEST_DATA "/batch/batch_reference.py");
const QDir::Filters kFolders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden;

// The subject folders of a fixed folder as the inventory sees them (its own lock files aside).
QMap<QString, QByteArray> SubjectInventory(const QString& folder) {
    QMap<QString, QByteArray> files = Inventory(folder);
    for (auto file = files.begin(); file != files.end();)
        file = file.key().contains(u'/') ? std::next(file) : files.erase(file);
    return files;
}

// A study of subjects holding three tiny int16 volumes each, every voxel `value` + the subject's place.
void MakeVolumeStudy(const QString& study, const QStringList& subjects, int value) {
    for (int s = 0; s < subjects.size(); ++s) {
        const std::filesystem::path folder = (study + u'/' + subjects[s]).toStdString();
        std::filesystem::create_directories(folder);
        for (int k = 1; k <= 3; ++k)
            WriteInt16Volume(folder / ("vol_00" + std::to_string(k) + ".nii"), 3, static_cast<int16_t>(value + s * 10 + k));
    }
}

QStringList Stack(const QString& chosen) {
    return {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"),
            chosen};
}

// The covariate regression with the motion parameters alone, as the person starts it.
QStringList CovOut(const QString& study) {
    return {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32875"), QStringLiteral("--press"),
            QStringLiteral("global mean signal"), QStringLiteral("--press"), QStringLiteral("mean white matter signal"),
            QStringLiteral("--press"), QStringLiteral("mean CSF signal"), QStringLiteral("--press"),
            QStringLiteral("Starting regression"), QStringLiteral("--choose"), study};
}

// The band-pass filter of `folder` (DetrendCoved4D, which it reads) into ConstructionZQV.
QStringList BandPassOf(const QString& folder) {
    return {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32870"), QStringLiteral("--press"),
            QStringLiteral("Starting filter"), QStringLiteral("--choose"), folder};
}

// What a reader of DetrendCoved is told while a Cov Out of `study` that wrote `written` of its
// `subjects` subjects there has not completed.
QString CovOutUnfinishedRefusal(const QString& detrendCoved, const QString& study, int written, int subjects) {
    return detrendCoved + QStringLiteral(" holds a run that did not finish: the run to regress out the covariates on ") +
           study + QStringLiteral(" wrote %1 of its %2 subjects there before it ended, and the others hold an earlier "
                                  "run's results or none; nothing was written. Run that batch again, and start this "
                                  "run once it has completed.")
                       .arg(written)
                       .arg(subjects);
}

// The bytes of `file` (none where it is not there).
QByteArray BytesOf(const QString& file) {
    QFile read(file);
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
}

// The program run by another user of a data root several users share: the superuser without the
// capabilities that pass over permissions and the sticky bit (it stays the owner of the build, so a
// test passes wherever the checkout lies), in a folder of its own below `work` with its own settings
// and home. Its leak check goes without this user's suppressions, which it may not read.
HeadlessRun RunAsAnotherUser(const QStringList& arguments, const QString& work, const QString& root) {
    const QString otherWork = work + QStringLiteral("/other");
    for (const char* folder : {"", "/home", "/config"}) {
        QDir().mkpath(otherWork + QLatin1String(folder));
        ::chmod((otherWork + QLatin1String(folder)).toLocal8Bit().constData(), 0777);
    }
    const QString bypasses = QStringLiteral("-dac_override,-dac_read_search,-fowner");
    return RunProgram(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--inh-caps=") + bypasses, QStringLiteral("--bounding-set=") + bypasses,
                                  QStringLiteral("--"), QStringLiteral("env"), QStringLiteral("LSAN_OPTIONS=detect_leaks=0"),
                                  kProgram} +
                          arguments,
                      otherWork, root);
}

class FixedFolderRunsTest : public ::testing::Test {
protected:
    QString Work() const { return m_dir.path(); }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }
    // A run on the test's data root, made first when a case removed it (a batch refuses a data root
    // that is not there).
    HeadlessRun Run(const QStringList& arguments, const QString& workFolder = QString()) {
        QDir().mkpath(Root());
        return RunProgram(kProgram, arguments, workFolder.isEmpty() ? Work() : workFolder, Root());
    }
    QTemporaryDir m_dir;
};

}  // namespace

// Cov Out of study A typed "study" in w1, then of study B typed "study" in w2: two folders, two
// studies. A leaves DetrendCoved whole, every file of it under TakenOut, and B writes into a
// folder that holds B's subjects only.
TEST_F(FixedFolderRunsTest, OneFolderNameInTwoWorkingFoldersIsTwoStudies) {
    const QString w1 = Work() + QStringLiteral("/w1"), w2 = Work() + QStringLiteral("/w2");
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON),
                                        {kReference, QStringLiteral("make-regression"), w2 + QStringLiteral("/study"), Root()},
                                        Work(), Root());
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    ASSERT_TRUE(QDir().mkpath(w1 + QStringLiteral("/study")));
    for (const char* subject : {"Sub1", "Sub2", "Sub3"})
        std::filesystem::copy((w2 + QStringLiteral("/study/Sub1")).toStdString(),
                              (w1 + QStringLiteral("/study/") + QLatin1String(subject)).toStdString(),
                              std::filesystem::copy_options::recursive);
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");
    const HeadlessRun first = Run(CovOut(QStringLiteral("study")), w1);
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const QMap<QString, QByteArray> a = SubjectInventory(detrendCoved);
    ASSERT_EQ(63, a.size());  // 20 residuals a subject, and Cov Out's record of them

    const HeadlessRun second = Run(CovOut(QStringLiteral("study")), w2);
    EXPECT_EQ(3, second.exitCode) << Describe(second);  // B's Sub2 has a short motion file
    const QString takenOut = Root() + QStringLiteral("/TakenOut/DetrendCoved/study");
    EXPECT_TRUE(MessageOf(second).contains(QStringLiteral("\nSub1, Sub2, Sub3 of the study ") + w1 +
                                           QStringLiteral("/study written there before were moved out of ") +
                                           detrendCoved + QStringLiteral(" into ") + takenOut + u'.'))
        << Describe(second);
    EXPECT_EQ(a, Inventory(takenOut));
    EXPECT_EQ(QStringList{QStringLiteral("Sub1")}, QDir(detrendCoved).entryList(kFolders, QDir::Name));
}

// A kill at each step of the take-out (before any move, after the first, before and after the one
// rename, after the record), and then the run again: every file of the earlier study (chosen through
// a link) is in one folder under its name, the fixed folder holds the new study's (chosen by a
// relative path) alone, and the move is told once, by the run that made it or, when a kill cut that
// run short after the rename, by the next.
TEST_F(FixedFolderRunsTest, AKillAtAnyStepOfTheTakeOutAndARerunLoseNoFileOfTheEarlierStudy) {
    MakeVolumeStudy(Work() + QStringLiteral("/studies/A"), {QStringLiteral("Sub01"), QStringLiteral("Sub02"), QStringLiteral("Sub03")}, 100);
    MakeVolumeStudy(Work() + QStringLiteral("/studies/B"), {QStringLiteral("Sub01"), QStringLiteral("Sub02")}, 500);
    ASSERT_TRUE(QFile::link(Work() + QStringLiteral("/studies/A"), Work() + QStringLiteral("/linkToA")));
    const QString fixed = Root() + QStringLiteral("/DetrendCoved4D");
    const QString moved = QStringLiteral("Sub01, Sub02, Sub03 of the study ") + QFileInfo(Work()).canonicalFilePath() +
                          QStringLiteral("/studies/A written there before were moved out of ") + fixed +
                          QStringLiteral(" into ") + Root() + QStringLiteral("/TakenOut/DetrendCoved4D/A.");
    const struct {
        std::string step;
        bool movedBeforeTheKill;  // the one rename was made: the next run tells the move
    } steps[] = {
        {test_exit::kGathering, false},    {test_exit::Gathered(1), false}, {test_exit::kAllGathered, false},
        {test_exit::kMoveAnnounced, false}, {test_exit::kTakenOut, true},    {test_exit::kRecorded, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        QDir(Root()).removeRecursively();
        const HeadlessRun first = Run(Stack(QStringLiteral("linkToA")));
        ASSERT_EQ(0, first.exitCode) << Describe(first);
        const QMap<QString, QByteArray> a = SubjectInventory(fixed);
        ASSERT_EQ(3, a.size());

        qputenv("VELMORAN_TEST_EXIT_AT", QByteArray::fromStdString(step.step));
        const HeadlessRun killed = Run(Stack(QStringLiteral("studies/B")));
        qunsetenv("VELMORAN_TEST_EXIT_AT");
        EXPECT_EQ(-1, killed.exitCode) << Describe(killed);
        EXPECT_TRUE(killed.error.contains(QStringLiteral("velmoran: ended at the step \"") +
                                          QString::fromStdString(step.step) + u'"'))
            << Describe(killed);
        const HeadlessRun again = Run(Stack(QStringLiteral("studies/B")));
        EXPECT_EQ(0, again.exitCode) << Describe(again);
        EXPECT_EQ(1, PrintedText(again).count(moved)) << Describe(again);
        EXPECT_EQ(step.movedBeforeTheKill,
                  PrintedText(again).contains(QStringLiteral("An earlier run ended before it told this: ") + moved))
            << Describe(again);

        const QStringList takenOut = QDir(Root() + QStringLiteral("/TakenOut/DetrendCoved4D")).entryList(kFolders);
        ASSERT_EQ(QStringList{QStringLiteral("A")}, takenOut) << Describe(again);
        EXPECT_EQ(a, Inventory(Root() + QStringLiteral("/TakenOut/DetrendCoved4D/A")));
        const QMap<QString, QByteArray> b = SubjectInventory(fixed);
        EXPECT_EQ((QStringList{QStringLiteral("Sub01/W4D01.nii"), QStringLiteral("Sub02/W4D02.nii")}), b.keys());
        EXPECT_NE(a.value(QStringLiteral("Sub01/W4D01.nii")), b.value(QStringLiteral("Sub01/W4D01.nii")));
        // Told once: a third run has nothing to tell.
        const HeadlessRun third = Run(Stack(QStringLiteral("studies/B")));
        EXPECT_FALSE(PrintedText(third).contains(QStringLiteral("moved out"))) << Describe(third);
    }
}

// A writer killed while it gathers the earlier study's subjects, then a run that reads the folder
// (3D to 4D on DetrendCoved): it lists the subjects only once the take-out is put back, so it builds
// every subject of the study, byte for byte as an undisturbed run builds them.
TEST_F(FixedFolderRunsTest, AReadAfterAKilledTakeOutTakesTheWholeStudy) {
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");
    const QString four = Root() + QStringLiteral("/DetrendCoved4D");
    const auto studyA = [&] {
        QDir(Root()).removeRecursively();
        MakeVolumeStudy(detrendCoved, {QStringLiteral("Sub01"), QStringLiteral("Sub02"), QStringLiteral("Sub03")}, 100);
        QFile record(Root() + QStringLiteral("/.DetrendCoved.lock"));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("/studies/A\n");
    };
    MakeVolumeStudy(Work() + QStringLiteral("/B"), {QStringLiteral("Sub01"), QStringLiteral("Sub02")}, 500);
    for (const char* subject : {"Sub01", "Sub02"})  // a series volume Cov Out reads, so it holds the folder
        WriteInt16Volume((Work() + QStringLiteral("/B/") + QLatin1String(subject) + QStringLiteral("/Dswr_001.nii")).toStdString(), 3, 7);
    studyA();
    const QMap<QString, QByteArray> a = SubjectInventory(detrendCoved);
    const HeadlessRun undisturbed = Run(Stack(detrendCoved));
    ASSERT_EQ(0, undisturbed.exitCode) << Describe(undisturbed);
    const QMap<QString, QByteArray> built = SubjectInventory(four);
    ASSERT_EQ(3, built.size());
    for (int gathered = 1; gathered <= 3; ++gathered) {
        SCOPED_TRACE(gathered);
        studyA();
        qputenv("VELMORAN_TEST_EXIT_AT", QByteArray::fromStdString(test_exit::Gathered(gathered)));
        const HeadlessRun killed = Run(CovOut(Work() + QStringLiteral("/B")));
        qunsetenv("VELMORAN_TEST_EXIT_AT");
        ASSERT_EQ(-1, killed.exitCode) << Describe(killed);
        ASSERT_TRUE(QFileInfo::exists(detrendCoved + QStringLiteral("/.TakingOut")));
        const HeadlessRun read = Run(Stack(detrendCoved));
        EXPECT_EQ(0, read.exitCode) << Describe(read);
        EXPECT_EQ(built, SubjectInventory(four)) << Describe(read);
        EXPECT_EQ(a, SubjectInventory(detrendCoved));
    }
}

// DetrendCoved without its record (the lock file deleted, emptied, or not copied with the data
// root): the study there is not known, so it is another study's. Cov Out of B over it moves every
// file of A out whole, under "earlier run", and writes B beside nothing of A's.
TEST_F(FixedFolderRunsTest, AFixedFolderWithoutItsRecordKeepsEveryFileOfItsStudy) {
    const QString a = Work() + QStringLiteral("/A"), b = Work() + QStringLiteral("/B");
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON),
                                        {kReference, QStringLiteral("make-regression"), Work() + QStringLiteral("/made"), Root()},
                                        Work(), Root());
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    ASSERT_TRUE(QDir().mkpath(a) && QDir().mkpath(b));
    for (const char* subject : {"A/Sub1", "A/Sub2", "A/Sub3", "B/Sub1", "B/Sub2"})
        std::filesystem::copy((Work() + QStringLiteral("/made/Sub1")).toStdString(),
                              (Work() + u'/' + QLatin1String(subject)).toStdString(),
                              std::filesystem::copy_options::recursive);
    const HeadlessRun first = Run(CovOut(a));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const QMap<QString, QByteArray> studyA = SubjectInventory(Root() + QStringLiteral("/DetrendCoved"));
    ASSERT_EQ(63, studyA.size());  // 20 residuals a subject, and Cov Out's record of them

    const struct {
        const char* what;
        bool copyDotFiles;  // as `cp -r root/. copy` does, not `cp -r root/* copy`
        std::function<void(const QString& lockFile)> record;
    } cases[] = {
        {"the lock file deleted", true, [](const QString& lockFile) { QFile::remove(lockFile); }},
        {"the lock file emptied", true, [](const QString& lockFile) { QFile(lockFile).resize(0); }},
        {"the data root copied without its dot files", false, [](const QString&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString copy = Work() + QStringLiteral("/copy");
        QDir(copy).removeRecursively();
        QDir().mkpath(copy);
        for (const QString& entry : QDir(Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (!c.copyDotFiles && entry.startsWith(u'.')) continue;
            std::filesystem::copy((Root() + u'/' + entry).toStdString(), (copy + u'/' + entry).toStdString(),
                                  std::filesystem::copy_options::recursive);
        }
        c.record(copy + QStringLiteral("/.DetrendCoved.lock"));
        const HeadlessRun second = RunProgram(kProgram, CovOut(b), Work(), copy);
        EXPECT_EQ(0, second.exitCode) << Describe(second);
        const QString takenOut = copy + QStringLiteral("/TakenOut/DetrendCoved/earlier run");
        EXPECT_TRUE(MessageOf(second).contains(QStringLiteral("\nSub1, Sub2, Sub3 of an earlier study not recorded there "
                                                              "were moved out of ") +
                                               copy + QStringLiteral("/DetrendCoved into ") + takenOut + u'.'))
            << Describe(second);
        EXPECT_EQ(studyA, Inventory(takenOut));
        EXPECT_EQ((QStringList{QStringLiteral("Sub1"), QStringLiteral("Sub2")}),
                  QDir(copy + QStringLiteral("/DetrendCoved")).entryList(kFolders, QDir::Name));
    }
}

// A study chosen within the fixed folder its batch writes (3D to 4D on DetrendCoved4D/mystudy, typed
// so or reached through a link) is refused before anything is held or moved, saying what to do, and
// for one reached through a link, which link leads there: no file of the study there is written
// over, and the two are never side by side.
TEST_F(FixedFolderRunsTest, AStudyChosenWithinTheFolderItsBatchWritesIsRefused) {
    MakeVolumeStudy(Work() + QStringLiteral("/A"), {QStringLiteral("Sub01"), QStringLiteral("Sub02"), QStringLiteral("Sub03")}, 100);
    const HeadlessRun first = Run(Stack(Work() + QStringLiteral("/A")));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const QString fixed = Root() + QStringLiteral("/DetrendCoved4D");
    const QString mystudy = fixed + QStringLiteral("/mystudy");
    MakeVolumeStudy(mystudy, {QStringLiteral("Sub01"), QStringLiteral("Sub02")}, 500);
    const QString linkToMystudy = Work() + QStringLiteral("/linkToMystudy"), linkToFixed = Work() + QStringLiteral("/dc4d");
    ASSERT_TRUE(QFile::link(mystudy, linkToMystudy));
    ASSERT_TRUE(QFile::link(fixed, linkToFixed));
    const QMap<QString, QByteArray> before = Inventory(fixed);
    const struct {
        QString chosen;
        QString link;  // the link on the way and where it leads ("" when none)
    } cases[] = {
        {mystudy, QString()},
        {mystudy + QStringLiteral("/Sub01"), QString()},
        {linkToMystudy, linkToMystudy + QStringLiteral(" is a link to ") + QFileInfo(mystudy).canonicalFilePath()},
        {linkToFixed + QStringLiteral("/mystudy"),
         linkToFixed + QStringLiteral(" is a link to ") + QFileInfo(fixed).canonicalFilePath()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        const HeadlessRun run = Run(Stack(c.chosen));
        EXPECT_EQ(3, run.exitCode) << Describe(run);
        EXPECT_EQ(QStringList{QStringLiteral("The study ") + c.chosen + QStringLiteral(" lies within ") + fixed +
                              QStringLiteral(", the folder this batch writes its results into; nothing was written. ") +
                              (c.link.isEmpty() ? QStringLiteral("Move") : c.link + QStringLiteral(": move")) +
                              QStringLiteral(" mystudy out of ") + fixed + QStringLiteral(" and choose it there.")},
                  MessagesOf(run))
            << Describe(run);
        EXPECT_EQ(before, Inventory(fixed));
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/TakenOut")));
    }
}

// The series export of the first study writes its workbook into ConstructionZQV; the second study's
// band-pass takes it out with the first study's subjects, and its own export writes a workbook of
// its own: the first one is found whole under TakenOut, named in the move.
TEST_F(FixedFolderRunsTest, AStudysResultsLeaveWithItsSubjects) {
    const QString fixed = Root() + QStringLiteral("/ConstructionZQV");
    const QString workbook = QStringLiteral("SeriesAtCoordinate.xlsx");
    const auto bandPassAndExport = [&](const QString& study) {
        const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON), {kReference, QStringLiteral("make-bandpass"), study, Root()},
                                            Work(), Root());
        EXPECT_EQ(0, made.exitCode) << Describe(made);
        const HeadlessRun filtered = Run({QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32870"),
                                          QStringLiteral("--press"), QStringLiteral("Starting filter"), QStringLiteral("--choose"),
                                          study});
        // A mask of ones on the series' grid beside each filtered series.
        const HeadlessRun masks = RunProgram(
            QStringLiteral(VELMORAN_PYTHON),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, nibabel as nib, numpy as np\n"
                            "grid = np.diag([3.0, 3.0, 3.0, 1.0])\n"
                            "grid[:3, 3] = [-90, -126, -72]\n"
                            "for s in ('Sub1', 'Sub2'):\n"
                            "    mask = nib.Nifti1Image(np.ones((31, 37, 31), np.uint8), grid)\n"
                            "    nib.save(mask, sys.argv[1] + '/' + s + '/BrainMask.nii')\n"),
             fixed},
            Work(), Root());
        EXPECT_EQ(0, masks.exitCode) << Describe(masks);
        const HeadlessRun exported = Run({QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32873"),
                                          QStringLiteral("--set"), QStringLiteral("X=3"), QStringLiteral("--set"), QStringLiteral("Y=3"),
                                          QStringLiteral("--set"), QStringLiteral("Z=3"), QStringLiteral("--set"), QStringLiteral("FPre=W4D"),
                                          QStringLiteral("--set"), QStringLiteral("MPre=BrainMask"), QStringLiteral("--press"),
                                          QStringLiteral("Output Series"), QStringLiteral("--choose"), fixed});
        EXPECT_TRUE(QFileInfo::exists(fixed + u'/' + workbook)) << Describe(filtered) << Describe(exported);
        return filtered;
    };
    bandPassAndExport(Work() + QStringLiteral("/A"));
    const QMap<QString, QByteArray> first = Inventory(fixed);
    ASSERT_TRUE(first.contains(workbook));
    const QStringList subjects = QDir(fixed).entryList(kFolders, QDir::Name);

    const HeadlessRun second = bandPassAndExport(Work() + QStringLiteral("/B"));
    const QString into = Root() + QStringLiteral("/TakenOut/ConstructionZQV/A");
    EXPECT_TRUE(PrintedText(second).contains(subjects.join(QStringLiteral(", ")) + QStringLiteral(", ") + workbook +
                                             QStringLiteral(" of the study ") + Work() +
                                             QStringLiteral("/A written there before were moved out of ") + fixed +
                                             QStringLiteral(" into ") + into + u'.'))
        << Describe(second);
    EXPECT_EQ(first, Inventory(into));
}

// While another run reads DetrendCoved (3D to 4D), Cov Out of another study is refused, names the
// reader and moves nothing; while another run writes it, 3D to 4D may not read it.
TEST_F(FixedFolderRunsTest, AWriterOfAnotherStudyIsRefusedWhileARunReadsTheFolder) {
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");
    MakeVolumeStudy(detrendCoved, {QStringLiteral("Sub1"), QStringLiteral("Sub2")}, 100);
    MakeVolumeStudy(Work() + QStringLiteral("/B"), {QStringLiteral("Sub1")}, 500);
    const QMap<QString, QByteArray> before = Inventory(detrendCoved);
    const QString lockFile = Root() + QStringLiteral("/.DetrendCoved.lock");
    {
        OtherRunsHold reader(lockFile, LOCK_SH, "/studies/A\n");
        const HeadlessRun refused = Run(CovOut(Work() + QStringLiteral("/B")));
        EXPECT_EQ(3, refused.exitCode) << Describe(refused);
        EXPECT_EQ(QStringList{detrendCoved + QStringLiteral(" is being read by another run on ") + detrendCoved +
                              QStringLiteral(" from /studies/A; nothing was written. Start this run again when that "
                                             "one has ended.")},
                  MessagesOf(refused))
            << Describe(refused);
    }
    EXPECT_EQ(before, Inventory(detrendCoved));
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/TakenOut")));
    {
        OtherRunsHold writer(lockFile, LOCK_EX, "/studies/A\n/studies/B\n");
        const HeadlessRun refused = Run(Stack(detrendCoved));
        EXPECT_EQ(3, refused.exitCode) << Describe(refused);
        EXPECT_EQ(QStringList{detrendCoved + QStringLiteral(" is being written by another run on /studies/B; nothing "
                                                            "was written. Start this run again when that one has ended.")},
                  MessagesOf(refused))
            << Describe(refused);
    }
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved4D/Sub1")));
}

// A folder name with a line break is its own study, every byte of it: 3D to 4D of "x<newline>foo"
// (A) and then of "x" (B) moves A's series out whole under A's own name, and A run twice moves
// nothing of its own.
TEST_F(FixedFolderRunsTest, AFolderNameWithALineBreakIsItsOwnStudy) {
    const QString a = Work() + QStringLiteral("/studies/x\nfoo"), b = Work() + QStringLiteral("/studies/x");
    MakeVolumeStudy(a, {QStringLiteral("Sub1"), QStringLiteral("Sub2")}, 100);
    MakeVolumeStudy(b, {QStringLiteral("Sub1")}, 300);
    const QString fourD = Root() + QStringLiteral("/DetrendCoved4D");
    const HeadlessRun first = Run(Stack(a));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const HeadlessRun again = Run(Stack(a));
    ASSERT_EQ(0, again.exitCode) << Describe(again);
    EXPECT_FALSE(MessageOf(again).contains(QStringLiteral("moved out"))) << Describe(again);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/TakenOut")));
    const QMap<QString, QByteArray> written = SubjectInventory(fourD);
    ASSERT_EQ(2, written.size());

    const HeadlessRun other = Run(Stack(b));
    ASSERT_EQ(0, other.exitCode) << Describe(other);
    const QString takenOut = Root() + QStringLiteral("/TakenOut/DetrendCoved4D/x\nfoo");
    EXPECT_TRUE(MessageOf(other).contains(QStringLiteral("Sub1, Sub2 of the study ") + a +
                                          QStringLiteral(" written there before were moved out of ")))
        << Describe(other);
    EXPECT_EQ(written, Inventory(takenOut));
    EXPECT_EQ(QStringList{QStringLiteral("Sub1")}, QDir(fourD).entryList(kFolders, QDir::Name));
}

// The chain DetrendCoved -> DetrendCoved4D on a data root, then on its copy elsewhere: the copy's
// own subjects are its study's, nothing is moved.
TEST_F(FixedFolderRunsTest, ACopiedDataRootMovesNothingOfItsOwn) {
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");
    MakeVolumeStudy(detrendCoved, {QStringLiteral("Sub1"), QStringLiteral("Sub2")}, 100);
    const HeadlessRun first = Run(Stack(detrendCoved));
    ASSERT_EQ(0, first.exitCode) << Describe(first);

    const QString copy = Work() + QStringLiteral("/copy");
    std::filesystem::copy(Root().toStdString(), copy.toStdString(), std::filesystem::copy_options::recursive);
    const QMap<QString, QByteArray> before = Inventory(copy);
    const HeadlessRun inCopy = RunProgram(kProgram, Stack(copy + QStringLiteral("/DetrendCoved")), Work(), copy);
    EXPECT_EQ(0, inCopy.exitCode) << Describe(inCopy);
    EXPECT_FALSE(MessageOf(inCopy).contains(QStringLiteral("moved out"))) << Describe(inCopy);
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/TakenOut")));
    EXPECT_EQ(before, Inventory(copy));  // the series written again are the same bytes
}

// A fixed folder that is a mount point: the earlier study goes into ".TakenOut" inside it, on its
// own file system, and the new study runs.
TEST_F(FixedFolderRunsTest, AFixedFolderThatIsAMountPointTakesANewStudy) {
    QDir().mkpath(Work() + QStringLiteral("/probe"));
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                                           QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$0\""), Work() + QStringLiteral("/probe")});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        SKIP_FOR_MISSING_SETUP("no user and mount namespace can be made here, so no fixed folder can be a mount point");
    MakeVolumeStudy(Work() + QStringLiteral("/B"), {QStringLiteral("Sub01")}, 500);
    QDir().mkpath(Root());
    const QString script = QStringLiteral(R"(
root=$1 study=$2 program=$3
out="$root/DetrendCoved4D"
mkdir -p "$out" && mount -t tmpfs -o size=1m tmpfs "$out" || exit 90
mkdir "$out/Sub09" && echo "the other study's" > "$out/Sub09/W4D09.nii"
echo /studies/other > "$root/.DetrendCoved4D.lock"
(cd "$out" && md5sum -- Sub09/*) | sed 's/^/before: /'
"$program" --headless --command 32911 --choose "$study"
echo "exit: $?"
(cd "$out/.TakenOut/other" && md5sum -- Sub09/*) | sed 's/^/after: /'
ls -A "$out" | sed 's/^/in: /'
)");
    const HeadlessRun run = RunProgram(QStringLiteral("unshare"),
                                       {QStringLiteral("-rm"), QStringLiteral("bash"), QStringLiteral("-c"), script,
                                        QStringLiteral("bash"), Root(), Work() + QStringLiteral("/B"), kProgram},
                                       Work(), Root());
    const QString fixed = Root() + QStringLiteral("/DetrendCoved4D");
    EXPECT_TRUE(run.out.contains(QStringLiteral("exit: 0"))) << Describe(run);
    EXPECT_TRUE(MessageOf(run).contains(QStringLiteral("\nSub09 of the study /studies/other written there before was "
                                                       "moved out of ") + fixed + QStringLiteral(" into ") + fixed +
                                        QStringLiteral("/.TakenOut/other.\n")))
        << Describe(run);
    QStringList before, after, in;
    for (const QString& line : run.out) {
        if (line.startsWith(QStringLiteral("before: "))) before << line.mid(8);
        if (line.startsWith(QStringLiteral("after: "))) after << line.mid(7);
        if (line.startsWith(QStringLiteral("in: "))) in << line.mid(4);
    }
    ASSERT_EQ(1, before.size()) << Describe(run);
    EXPECT_EQ(before, after) << Describe(run);
    in.sort();
    EXPECT_EQ((QStringList{QStringLiteral(".TakenOut"), QStringLiteral("Sub01")}), in) << Describe(run);
}

// DetrendCoved chosen through a link of its own: 3D to 4D of study A, Cov Out of study B, 3D to 4D
// again. The second 3D to 4D reads B's study from DetrendCoved's own record, so A's series leave
// DetrendCoved4D whole, under A's name, and are never written over by B's.
TEST_F(FixedFolderRunsTest, ThroughALinkToDetrendCovedTheChainKeepsTheEarlierStudysSeries) {
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved"), fourD = Root() + QStringLiteral("/DetrendCoved4D");
    const QString dc = Work() + QStringLiteral("/dc"), b = Work() + QStringLiteral("/B");
    MakeVolumeStudy(detrendCoved, {QStringLiteral("Sub1"), QStringLiteral("Sub2")}, 100);
    QFile record(Root() + QStringLiteral("/.DetrendCoved.lock"));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write("/studies/A\n");
    record.close();
    ASSERT_TRUE(QFile::link(detrendCoved, dc));
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON),
                                        {kReference, QStringLiteral("make-regression"), Work() + QStringLiteral("/made"), Root()},
                                        Work(), Root());
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    ASSERT_TRUE(QDir().mkpath(b));
    for (const char* subject : {"Sub1", "Sub2"})
        std::filesystem::copy((Work() + QStringLiteral("/made/Sub1")).toStdString(),
                              (b + u'/' + QLatin1String(subject)).toStdString(), std::filesystem::copy_options::recursive);

    const HeadlessRun firstA = Run(Stack(dc));
    ASSERT_EQ(0, firstA.exitCode) << Describe(firstA);
    const QMap<QString, QByteArray> a = SubjectInventory(fourD);
    ASSERT_EQ((QStringList{QStringLiteral("Sub1/W4D01.nii"), QStringLiteral("Sub2/W4D02.nii")}), a.keys());
    const HeadlessRun covOutB = Run(CovOut(b));
    ASSERT_EQ(0, covOutB.exitCode) << Describe(covOutB);
    const HeadlessRun thenB = Run(Stack(dc));
    EXPECT_EQ(0, thenB.exitCode) << Describe(thenB);
    const QString takenOut = Root() + QStringLiteral("/TakenOut/DetrendCoved4D/A");
    EXPECT_TRUE(MessageOf(thenB).contains(QStringLiteral("Sub1, Sub2 of the study ") + detrendCoved +
                                          QStringLiteral(" from /studies/A written there before were moved out of ") +
                                          fourD + QStringLiteral(" into ") + takenOut + u'.'))
        << Describe(thenB);
    EXPECT_EQ(a, Inventory(takenOut));
    const QMap<QString, QByteArray> ofB = SubjectInventory(fourD);
    EXPECT_EQ(a.keys(), ofB.keys());
    EXPECT_NE(a.value(QStringLiteral("Sub1/W4D01.nii")), ofB.value(QStringLiteral("Sub1/W4D01.nii")));
}

// 3D to 4D on DetrendCoved reached through a link of its own, or by its real path while the data root
// is set through a link (a data root on another disk, linked from home), holds DetrendCoved: while
// another run writes it, the read is refused naming that run, and nothing is written.
TEST_F(FixedFolderRunsTest, AReaderOfDetrendCovedHoweverReachedHoldsIt) {
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");
    MakeVolumeStudy(detrendCoved, {QStringLiteral("Sub1"), QStringLiteral("Sub2")}, 100);
    ASSERT_TRUE(QFile::link(detrendCoved, Work() + QStringLiteral("/dc")));
    ASSERT_TRUE(QFile::link(Root(), Work() + QStringLiteral("/linkedRoot")));
    const struct {
        const char* what;
        QString chosen, dataRoot;
    } cases[] = {
        {"a link of its own", Work() + QStringLiteral("/dc"), Root()},
        {"its real path, the data root set through a link", detrendCoved, Work() + QStringLiteral("/linkedRoot")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OtherRunsHold writer(Root() + QStringLiteral("/.DetrendCoved.lock"), LOCK_EX, "/studies/A\n/studies/B\n");
        const HeadlessRun refused = RunProgram(kProgram, Stack(c.chosen), Work(), c.dataRoot);
        EXPECT_EQ(3, refused.exitCode) << Describe(refused);
        EXPECT_EQ(QStringList{c.dataRoot + QStringLiteral("/DetrendCoved is being written by another run on /studies/B; "
                                                          "nothing was written. Start this run again when that one has "
                                                          "ended.")},
                  MessagesOf(refused))
            << Describe(refused);
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved4D"))) << Describe(refused);
    }
}

// The data root reached through a bind mount: a study within DetrendCoved4D chosen there is refused
// by 3D to 4D, which writes DetrendCoved4D, and DetrendCoved chosen there is DetrendCoved, whose
// study the next folder records.
TEST_F(FixedFolderRunsTest, AFixedFolderReachedThroughABindMountIsItself) {
    QDir().mkpath(Work() + QStringLiteral("/probe"));
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                                           QStringLiteral("mount --bind \"$0\" \"$0\""), Work() + QStringLiteral("/probe")});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        SKIP_FOR_MISSING_SETUP("no user and mount namespace can be made here, so no bind mount either");
    const QString fixed = Root() + QStringLiteral("/DetrendCoved4D");
    MakeVolumeStudy(fixed + QStringLiteral("/mystudy"), {QStringLiteral("Sub01")}, 500);
    MakeVolumeStudy(Root() + QStringLiteral("/DetrendCoved"), {QStringLiteral("Sub01")}, 100);
    QFile record(Root() + QStringLiteral("/.DetrendCoved.lock"));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write("/studies/A\n");
    record.close();
    const QMap<QString, QByteArray> before = Inventory(fixed);
    const QString script = QStringLiteral(R"(
root=$1 bound=$2 program=$3
mkdir -p "$bound" && mount --bind "$root" "$bound" || exit 90
"$program" --headless --command 32911 --choose "$bound/DetrendCoved4D/mystudy"
echo "exit: $?"
)");
    const QString bound = Work() + QStringLiteral("/bound");
    const HeadlessRun within = RunProgram(QStringLiteral("unshare"),
                                          {QStringLiteral("-rm"), QStringLiteral("bash"), QStringLiteral("-c"), script,
                                           QStringLiteral("bash"), Root(), bound, kProgram},
                                          Work(), Root());
    EXPECT_TRUE(within.out.contains(QStringLiteral("exit: 3"))) << Describe(within);
    EXPECT_TRUE(PrintedText(within).contains(QStringLiteral("\nmessage: The study ") + bound +
                                             QStringLiteral("/DetrendCoved4D/mystudy lies within ") + fixed +
                                             QStringLiteral(", the folder this batch writes its results into; nothing "
                                                            "was written. Move mystudy out of ") +
                                             fixed + QStringLiteral(" and choose it there.\nexit: 3\n")))
        << Describe(within);
    EXPECT_EQ(before, Inventory(fixed));

    QDir(fixed).removeRecursively();
    const HeadlessRun read = RunProgram(QStringLiteral("unshare"),
                                        {QStringLiteral("-rm"), QStringLiteral("bash"), QStringLiteral("-c"),
                                         QString(script).replace(QStringLiteral("DetrendCoved4D/mystudy"),
                                                                 QStringLiteral("DetrendCoved")),
                                         QStringLiteral("bash"), Root(), bound, kProgram},
                                        Work(), Root());
    EXPECT_TRUE(read.out.contains(QStringLiteral("exit: 0"))) << Describe(read);
    QFile written(Root() + QStringLiteral("/.DetrendCoved4D.lock"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << Describe(read);
    EXPECT_EQ("<data root>/DetrendCoved from /studies/A", written.readLine().trimmed()) << Describe(read);
}

// Sub01 beside sub01 would share one output folder: refused before anything is written, naming both.
TEST_F(FixedFolderRunsTest, TwoSubjectsOfOneOutputFolderAreRefusedNamingBoth) {
    MakeVolumeStudy(Work() + QStringLiteral("/study"), {QStringLiteral("Sub01"), QStringLiteral("sub01")}, 100);
    const HeadlessRun run = Run(Stack(Work() + QStringLiteral("/study")));
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{QStringLiteral("Sub01 and sub01 would both be written to the subject folder Sub01; nothing was "
                                         "written. Give each subject a folder name of its own.")},
              MessagesOf(run))
        << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved4D")));
}

// A run stopped after it moved the earlier study out says where that study went.
TEST_F(FixedFolderRunsTest, ARunStoppedAfterTheMoveNamesIt) {
    const QString study = Work() + QStringLiteral("/study");
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON), {kReference, QStringLiteral("make-bandpass"), study, Root()},
                                        Work(), Root());
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString fixed = Root() + QStringLiteral("/ConstructionZQV");
    QDir().mkpath(fixed + QStringLiteral("/Sub9"));
    QFile record(Root() + QStringLiteral("/.ConstructionZQV.lock"));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write("/studies/other\n");
    record.close();
    const HeadlessRun run = RunProgramAndSignal(
        kProgram,
        {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32870"), QStringLiteral("--press"),
         QStringLiteral("Starting filter"), QStringLiteral("--choose"), study},
        Work(), Root(), QStringLiteral("progress: 4 %"), SIGTERM);
    ASSERT_TRUE(run.signalled) << Describe(run);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    // Then how many subjects it wrote (none, or Sub1 if its series was done before the stop came).
    EXPECT_TRUE(PrintedText(run).contains(QStringLiteral("\nmessage: Sub9 of the study /studies/other written there before "
                                                         "was moved out of ") + fixed + QStringLiteral(" into ") + Root() +
                                          QStringLiteral("/TakenOut/ConstructionZQV/other.\nmessage: ")))
        << Describe(run);
    EXPECT_TRUE(PrintedText(run).endsWith(QStringLiteral(" have no results there. Run it again: until it completes, no run "
                                                         "reads ") + fixed + QStringLiteral(".\nStopped.\n")))
        << Describe(run);
    EXPECT_TRUE(QFileInfo(Root() + QStringLiteral("/TakenOut/ConstructionZQV/other/Sub9")).isDir());
}

// Cov Out of a study of three subjects killed right after its first subject, then 3D to 4D on
// DetrendCoved: refused, naming the run that did not finish and how far it came, and nothing of it is
// built. Cov Out run again to its end (Sub2, whose motion file is short, skipped: a finished run),
// 3D to 4D builds the two subjects written.
TEST_F(FixedFolderRunsTest, AFolderItsWriterLeftUnfinishedIsReadOnlyOnceTheWriterHasCompleted) {
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON),
                                        {kReference, QStringLiteral("make-regression"), Work() + QStringLiteral("/made"), Root()},
                                        Work(), Root());
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString study = Work() + QStringLiteral("/study");
    ASSERT_TRUE(QDir().mkpath(study));
    for (const auto& [from, to] : {std::pair{"Sub1", "Sub1"}, std::pair{"Sub2", "Sub2"}, std::pair{"Sub1", "Sub3"}})
        std::filesystem::copy((Work() + QStringLiteral("/made/") + QLatin1String(from)).toStdString(),
                              (study + u'/' + QLatin1String(to)).toStdString(), std::filesystem::copy_options::recursive);
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");
    const QString four = Root() + QStringLiteral("/DetrendCoved4D");

    qputenv("VELMORAN_TEST_EXIT_AT", QByteArray::fromStdString(test_exit::SubjectsWritten(1)));
    const HeadlessRun killed = Run(CovOut(study));
    qunsetenv("VELMORAN_TEST_EXIT_AT");
    ASSERT_EQ(-1, killed.exitCode) << Describe(killed);
    ASSERT_TRUE(QFileInfo(detrendCoved + QStringLiteral("/Sub1")).isDir()) << Describe(killed);

    const HeadlessRun refused = Run(Stack(detrendCoved));
    EXPECT_EQ(3, refused.exitCode) << Describe(refused);
    EXPECT_EQ(QStringList{CovOutUnfinishedRefusal(detrendCoved, study, 1, 3)}, MessagesOf(refused)) << Describe(refused);
    EXPECT_FALSE(QFileInfo::exists(four + QStringLiteral("/Sub1"))) << Describe(refused);

    const HeadlessRun again = Run(CovOut(study));
    EXPECT_EQ(3, again.exitCode) << Describe(again);
    EXPECT_TRUE(MessageOf(again).contains(QStringLiteral("\n1 of 3 subjects skipped: Sub2 ("))) << Describe(again);
    const HeadlessRun read = Run(Stack(detrendCoved));
    EXPECT_EQ(0, read.exitCode) << Describe(read);
    EXPECT_EQ((QStringList{QStringLiteral("Sub1"), QStringLiteral("Sub3")}), QDir(four).entryList(kFolders, QDir::Name))
        << Describe(read);
    EXPECT_EQ(2, SubjectInventory(four).size()) << Describe(read);
}

// 3D to 4D of study B over study A killed right after its last subject was written (before its end
// took the mark away): the band-pass on DetrendCoved4D is refused as a run that wrote every subject
// and did not complete, not as one whose others hold an earlier run's results; it tells the move of
// A the kill left untold, and the rerun of B, which completes, does not tell it again.
TEST_F(FixedFolderRunsTest, AKillAfterTheLastSubjectIsToldAsSuchAndItsMoveOnce) {
    MakeVolumeStudy(Work() + QStringLiteral("/studies/A"), {QStringLiteral("Sub01"), QStringLiteral("Sub02"), QStringLiteral("Sub03")}, 100);
    MakeVolumeStudy(Work() + QStringLiteral("/studies/B"), {QStringLiteral("Sub01"), QStringLiteral("Sub02")}, 500);
    const QString studies = QFileInfo(Work()).canonicalFilePath() + QStringLiteral("/studies");
    const QString fixed = Root() + QStringLiteral("/DetrendCoved4D");
    const QString moved = QStringLiteral("Sub01, Sub02, Sub03 of the study ") + studies +
                          QStringLiteral("/A written there before were moved out of ") + fixed + QStringLiteral(" into ") +
                          Root() + QStringLiteral("/TakenOut/DetrendCoved4D/A.");
    const HeadlessRun first = Run(Stack(Work() + QStringLiteral("/studies/A")));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    qputenv("VELMORAN_TEST_EXIT_AT", QByteArray::fromStdString(test_exit::SubjectsWritten(2)));
    const HeadlessRun killed = Run(Stack(Work() + QStringLiteral("/studies/B")));
    qunsetenv("VELMORAN_TEST_EXIT_AT");
    ASSERT_EQ(-1, killed.exitCode) << Describe(killed);

    const HeadlessRun refused = Run(BandPassOf(fixed));
    EXPECT_EQ(3, refused.exitCode) << Describe(refused);
    EXPECT_EQ(QStringList{fixed + QStringLiteral(" holds a run that did not finish: the run to construct the 4D series "
                                                 "on ") +
                          studies + QStringLiteral("/B wrote all 2 of its subjects there but ended before it completed; "
                                                   "nothing was written. Run that batch again, and start this run once it "
                                                   "has completed.\nAn earlier run ended before it told this: ") +
                          moved},
              MessagesOf(refused))
        << Describe(refused);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/ConstructionZQV/Sub01"))) << Describe(refused);

    const HeadlessRun again = Run(Stack(Work() + QStringLiteral("/studies/B")));
    EXPECT_EQ(0, again.exitCode) << Describe(again);
    EXPECT_FALSE(PrintedText(again).contains(moved)) << Describe(again);
    EXPECT_EQ(3, SubjectInventory(Root() + QStringLiteral("/TakenOut/DetrendCoved4D/A")).size());
}

// 3D to 4D of study B killed after its first subject, and B's folder then deleted: "run that batch
// again" cannot be done, so the band-pass on DetrendCoved4D is refused saying B is gone and to run
// the batch on the study meant. Done (3D to 4D of study C, which moves B's subject out), the
// band-pass reads DetrendCoved4D.
TEST_F(FixedFolderRunsTest, WhereTheUnfinishedRunsStudyIsGoneTheRefusalSaysHowToGoOn) {
    MakeVolumeStudy(Work() + QStringLiteral("/studies/B"), {QStringLiteral("Sub01"), QStringLiteral("Sub02")}, 500);
    MakeVolumeStudy(Work() + QStringLiteral("/studies/C"), {QStringLiteral("Sub01")}, 700);
    const QString studies = QFileInfo(Work()).canonicalFilePath() + QStringLiteral("/studies");
    const QString fixed = Root() + QStringLiteral("/DetrendCoved4D");
    qputenv("VELMORAN_TEST_EXIT_AT", QByteArray::fromStdString(test_exit::SubjectsWritten(1)));
    const HeadlessRun killed = Run(Stack(Work() + QStringLiteral("/studies/B")));
    qunsetenv("VELMORAN_TEST_EXIT_AT");
    ASSERT_EQ(-1, killed.exitCode) << Describe(killed);
    ASSERT_TRUE(QDir(Work() + QStringLiteral("/studies/B")).removeRecursively());

    const HeadlessRun refused = Run(BandPassOf(fixed));
    EXPECT_EQ(3, refused.exitCode) << Describe(refused);
    EXPECT_EQ(QStringList{fixed + QStringLiteral(" holds a run that did not finish: the run to construct the 4D series "
                                                 "on ") +
                          studies + QStringLiteral("/B wrote 1 of its 2 subjects there before it ended, and the others "
                                                   "hold an earlier run's results or none; nothing was written. ") +
                          studies + QStringLiteral("/B is no longer there: run that batch on the study you mean to use, and "
                                                   "start this run once it has completed.")},
              MessagesOf(refused))
        << Describe(refused);

    const HeadlessRun other = Run(Stack(Work() + QStringLiteral("/studies/C")));
    EXPECT_EQ(0, other.exitCode) << Describe(other);
    EXPECT_TRUE(MessageOf(other).contains(QStringLiteral("Sub01 of the study ") + studies +
                                          QStringLiteral("/B written there before was moved out of ") + fixed))
        << Describe(other);
    // The band-pass goes through the study's subjects (this data root has no atlas for it to copy).
    const HeadlessRun read = Run(BandPassOf(fixed));
    EXPECT_FALSE(PrintedText(read).contains(QStringLiteral("did not finish"))) << Describe(read);
    EXPECT_TRUE(read.out.contains(QStringLiteral("progress: 100 %"))) << Describe(read);
}

// A data root a lab shares (mode 1777: all may write, only a file's owner may replace it), where the
// first user's run left a lock file of mode 644 (under other rules): another user's 3D to 4D can
// neither write the lock file nor put one of its own in its place, so it could not record its study,
// and the first user's next run would write over its results. It is refused before it holds or
// moves anything, naming the lock file and what to do, and every file is as it was (md5 inventory).
// Once the owner lets it write the lock file, its run records its study, and the first user's next
// run moves its results out whole. The data root and the lock file are given to the user "nobody",
// and the other user is the superuser without the capabilities that pass over permissions and the
// sticky bit: it stays the owner of the build, so the test passes wherever the checkout lies.
TEST_F(FixedFolderRunsTest, AnotherUserWhoCannotRecordItsStudyOnASharedDataRootIsRefusedAndNothingIsLost) {
    if (::geteuid() != 0) SKIP_FOR_MISSING_SETUP("another user's run needs the superuser to become that user");
    MakeVolumeStudy(Work() + QStringLiteral("/A"), {QStringLiteral("Sub01"), QStringLiteral("Sub02")}, 100);
    MakeVolumeStudy(Work() + QStringLiteral("/B"), {QStringLiteral("Sub01"), QStringLiteral("Sub02"), QStringLiteral("Sub03")}, 500);
    ASSERT_TRUE(QDir().mkpath(Root()));
    ASSERT_EQ(0, ::chmod(Root().toLocal8Bit().constData(), 01777));
    const QString fixed = Root() + QStringLiteral("/DetrendCoved4D");
    const QString lockFile = Root() + QStringLiteral("/.DetrendCoved4D.lock");
    const HeadlessRun first = Run(Stack(Work() + QStringLiteral("/A")));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    // The lab's folder, which every user may write, and a lock file only its owner may write.
    namespace fs = std::filesystem;
    const fs::perms readWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    fs::permissions(fixed.toStdString(), fs::perms::all, fs::perm_options::add);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fixed.toStdString()))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : readWrite, fs::perm_options::add);
    ASSERT_EQ(0, ::chmod(lockFile.toLocal8Bit().constData(), 0644));
    for (const QString& nobodys : {Root(), lockFile})
        ASSERT_EQ(0, ::chown(nobodys.toLocal8Bit().constData(), 65534, 65534)) << nobodys.toStdString();
    const auto asOtherUser = [&](const QStringList& arguments) { return RunAsAnotherUser(arguments, Work(), Root()); };
    const QMap<QString, QByteArray> before = Inventory(Root());
    ASSERT_EQ(3, before.size());  // A's two series and the lock file

    const HeadlessRun refused = asOtherUser(Stack(Work() + QStringLiteral("/B")));
    EXPECT_EQ(3, refused.exitCode) << Describe(refused);
    EXPECT_EQ(QStringList{fixed + QStringLiteral(" cannot record the study this run writes: its lock file ") + lockFile +
                          QStringLiteral(" belongs to nobody, who alone may write it, and ") + Root() +
                          QStringLiteral(" does not let you put one of your own in its place; nothing was written. Ask "
                                         "nobody to let you write it (chmod a+w ") +
                          lockFile + QStringLiteral("), then start this run again.")},
              MessagesOf(refused))
        << Describe(refused);
    EXPECT_EQ(before, Inventory(Root()));
    EXPECT_EQ(QStringList({QStringLiteral(".DetrendCoved4D.lock"), QStringLiteral("DetrendCoved4D")}),
              QDir(Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name));

    // The owner lets the other user write it: its run records its study, and the next run of A
    // takes B's results out whole rather than write over them.
    ASSERT_EQ(0, ::chmod(lockFile.toLocal8Bit().constData(), 0666));
    const HeadlessRun recorded = asOtherUser(Stack(Work() + QStringLiteral("/B")));
    ASSERT_EQ(0, recorded.exitCode) << Describe(recorded);
    const QMap<QString, QByteArray> b = SubjectInventory(fixed);
    ASSERT_EQ(3, b.size());
    const HeadlessRun firstAgain = Run(Stack(Work() + QStringLiteral("/A")));
    EXPECT_EQ(0, firstAgain.exitCode) << Describe(firstAgain);
    EXPECT_EQ(b, Inventory(Root() + QStringLiteral("/TakenOut/DetrendCoved4D/B")));
}

// A band-pass over an earlier band-pass of its study, stopped with Ctrl-C (SIGINT) as it starts:
// before "Stopped." it says how many subjects it wrote and what the others hold (Sub3 has no series,
// so no earlier result either), and exactly that many subjects' series differ from the earlier run's.
TEST_F(FixedFolderRunsTest, AStoppedRunSaysHowManySubjectsItWroteAndWhatTheOthersHold) {
    const QString study = Work() + QStringLiteral("/study");
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON), {kReference, QStringLiteral("make-bandpass"), study, Root()},
                                        Work(), Root());
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const auto bandPass = [&](const QString& low) {
        return QStringList{QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32870"),
                           QStringLiteral("--set"), QStringLiteral("Low frequency=") + low, QStringLiteral("--press"),
                           QStringLiteral("Starting filter"), QStringLiteral("--choose"), study};
    };
    const HeadlessRun earlier = Run(bandPass(QStringLiteral("0.01")));
    ASSERT_EQ(3, earlier.exitCode) << Describe(earlier);  // Sub3 skipped
    const QString fixed = Root() + QStringLiteral("/ConstructionZQV");
    const QMap<QString, QByteArray> before = SubjectInventory(fixed);
    ASSERT_FALSE(before.isEmpty());

    const HeadlessRun run = RunProgramAndSignal(kProgram, bandPass(QStringLiteral("0.02")), Work(), Root(),
                                                QStringLiteral("progress: 4 %"), SIGINT);
    ASSERT_TRUE(run.signalled) << Describe(run);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    const QMap<QString, QByteArray> after = SubjectInventory(fixed);
    QSet<QString> changed;
    for (auto file = after.begin(); file != after.end(); ++file)
        if (before.value(file.key()) != file.value()) changed.insert(file.key().section(u'/', 0, 0));
    const int written = static_cast<int>(changed.size());
    ASSERT_LT(written, 2) << Describe(run);  // stopped before the second series
    // Stopped before its first subject, it changed nothing: the folder keeps the record it had.
    const QString told = written == 0 ? QStringLiteral("No subject was written to ") + fixed +
                                            QStringLiteral(" before the run ended, and nothing was moved out of it: it is "
                                                           "as it was before the run.")
                                      : QStringLiteral("1 of 3 subjects were written to ") + fixed +
                                            QStringLiteral(" before the run ended; of the other 2, 1 still holds the "
                                                           "earlier run's results and 1 has none there. Run it again: until "
                                                           "it completes, no run reads ") +
                                            fixed + u'.';
    EXPECT_TRUE(PrintedText(run).endsWith(QStringLiteral("\nmessage: ") + told + QStringLiteral("\nStopped.\n")))
        << Describe(run);
}

// Cov Out of three subjects killed right after its first, then run again with the brain mask gone:
// every subject skipped, nothing written. DetrendCoved still holds the killed run's part, so it keeps
// that run's mark, and 3D to 4D is refused, naming the killed run and how far it came.
TEST_F(FixedFolderRunsTest, ARerunThatWroteNoSubjectKeepsTheMarkOfTheRunBefore) {
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON),
                                        {kReference, QStringLiteral("make-regression"), Work() + QStringLiteral("/made"), Root()},
                                        Work(), Root());
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString study = Work() + QStringLiteral("/study");
    ASSERT_TRUE(QDir().mkpath(study));
    for (const char* subject : {"Sub1", "Sub2", "Sub3"})
        std::filesystem::copy((Work() + QStringLiteral("/made/Sub1")).toStdString(), (study + u'/' + QLatin1String(subject)).toStdString(),
                              std::filesystem::copy_options::recursive);
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");

    qputenv("VELMORAN_TEST_EXIT_AT", QByteArray::fromStdString(test_exit::SubjectsWritten(1)));
    const HeadlessRun killed = Run(CovOut(study));
    qunsetenv("VELMORAN_TEST_EXIT_AT");
    ASSERT_EQ(-1, killed.exitCode) << Describe(killed);

    for (const char* part : {"BrainMask.img", "BrainMask.hdr"})
        ASSERT_TRUE(QFile::remove(Root() + QStringLiteral("/ZQV/Mask/") + QLatin1String(part)));
    const HeadlessRun again = Run(CovOut(study));
    EXPECT_EQ(3, again.exitCode) << Describe(again);
    EXPECT_TRUE(MessageOf(again).startsWith(QStringLiteral("message: Nothing was written.\n3 of 3 subjects skipped: Sub1 (")))
        << Describe(again);

    const HeadlessRun refused = Run(Stack(detrendCoved));
    EXPECT_EQ(3, refused.exitCode) << Describe(refused);
    EXPECT_EQ(QStringList{CovOutUnfinishedRefusal(detrendCoved, study, 1, 3)}, MessagesOf(refused)) << Describe(refused);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved4D/Sub1"))) << Describe(refused);
}

// Cov Out stopped (SIGTERM) as it computes a subject, or as it writes one, with its stages on their
// threads or one after the other: the subject the stop reached is no skipped subject, and the run no
// completed one. It ends stopped, counts what it wrote, blames no image, and keeps DetrendCoved
// marked, so 3D to 4D after it is refused and builds nothing.
TEST_F(FixedFolderRunsTest, ACovOutStoppedAtAnyMomentCountsWhatItWroteAndKeepsItsReadersOut) {
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON),
                                        {kReference, QStringLiteral("make-regression"), Work() + QStringLiteral("/made"), Root()},
                                        Work(), Root());
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");
    const QString four = Root() + QStringLiteral("/DetrendCoved4D");
    const struct {
        int subjects;
        std::string stopAt;
        const char* pipeline;  // VELMORAN_BATCH_PIPELINE
        int fewestWritten, mostWritten;  // a subject the worker took before the stop is still written
    } cases[] = {
        {3, test_exit::ComputingItem(1), "1", 0, 0},
        {3, test_exit::ComputingItem(2), "1", 1, 1},
        {3, test_exit::ComputingItem(3), "1", 2, 2},
        {3, test_exit::ComputingItem(3), "0", 2, 2},
        {1, test_exit::ComputingItem(1), "1", 0, 0},
        {3, test_exit::kSubjectStaged, "1", 1, 2},
        {3, test_exit::kSubjectStaged, "0", 1, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAt + " of " + std::to_string(c.subjects) + ", pipeline " + c.pipeline);
        std::filesystem::remove_all(detrendCoved.toStdString());
        std::filesystem::remove_all(four.toStdString());
        for (const QString& lockFile : QDir(Root()).entryList({QStringLiteral(".*.lock")}, QDir::Files | QDir::Hidden))
            QFile::remove(Root() + u'/' + lockFile);
        const QString study = Work() + QStringLiteral("/study") + QString::number(++n);
        ASSERT_TRUE(QDir().mkpath(study));
        for (int s = 1; s <= c.subjects; ++s)
            std::filesystem::copy((Work() + QStringLiteral("/made/Sub1")).toStdString(),
                                  (study + QStringLiteral("/Sub") + QString::number(s)).toStdString(),
                                  std::filesystem::copy_options::recursive);

        qputenv("VELMORAN_TEST_STOP_AT", QByteArray::fromStdString(c.stopAt));
        qputenv("VELMORAN_BATCH_PIPELINE", c.pipeline);
        const HeadlessRun stopped = Run(CovOut(study));
        qunsetenv("VELMORAN_TEST_STOP_AT");
        qunsetenv("VELMORAN_BATCH_PIPELINE");
        EXPECT_EQ(3, stopped.exitCode) << Describe(stopped);
        const int written = static_cast<int>(QDir(detrendCoved).entryList(kFolders).size());
        EXPECT_GE(written, c.fewestWritten) << Describe(stopped);
        EXPECT_LE(written, c.mostWritten) << Describe(stopped);
        const int others = c.subjects - written;
        const QString subjects = c.subjects == 1 ? QStringLiteral("1 subject") : QStringLiteral("%1 subjects").arg(c.subjects);
        const QString othersHold = others == 1 ? QStringLiteral("the other one has no results there.")
                                               : QStringLiteral("the other %1 have no results there.").arg(others);
        const QString told = written == 0
                                 ? QStringLiteral("No subject was written to ") + detrendCoved +
                                       QStringLiteral(" before the run ended, and nothing was moved out of it: it is as it "
                                                      "was before the run.")
                                 : QStringLiteral("%1 of %2 were written to ").arg(written).arg(subjects) + detrendCoved +
                                       QStringLiteral(" before the run ended; ") + othersHold +
                                       QStringLiteral(" Run it again: until it completes, no run reads ") + detrendCoved + u'.';
        EXPECT_TRUE(PrintedText(stopped).endsWith(QStringLiteral("\nmessage: ") + told + QStringLiteral("\nStopped.\n")))
            << Describe(stopped);
        EXPECT_FALSE(PrintedText(stopped).contains(QStringLiteral("skipped"))) << Describe(stopped);
        EXPECT_FALSE((PrintedText(stopped) + stopped.error).contains(QStringLiteral("Could not"))) << Describe(stopped);

        const HeadlessRun refused = Run(Stack(detrendCoved));
        EXPECT_EQ(3, refused.exitCode) << Describe(refused);
        // A run that wrote nothing made no DetrendCoved to read.
        const QString why = written == 0 ? QStringLiteral(" does not exist.") : QStringLiteral(" holds a run that did not finish: ");
        EXPECT_TRUE(MessageOf(refused).contains(detrendCoved + why)) << Describe(refused);
        EXPECT_FALSE(QFileInfo::exists(four + QStringLiteral("/Sub1"))) << Describe(refused);
    }
}

namespace {

// The files below `folder` that carry a staging tag: what a writer killed before its rename left.
QStringList StagedFilesBelow(const QString& folder) {
    QStringList staged;
    for (const QString& file : Inventory(folder).keys())
        if (file.contains(QStringLiteral(".staged"))) staged << file;
    return staged;
}

}  // namespace

// A writer killed with a subject's files staged (beside the study's outputs, or in a subject folder
// of a new study), then the next run of the other study: the subjects taken out carry no staged
// file and every output, and no staged file is left anywhere.
TEST_F(FixedFolderRunsTest, AKilledWritersStagedFilesTravelNowhere) {
    MakeVolumeStudy(Work() + QStringLiteral("/studies/A"), {QStringLiteral("Sub01"), QStringLiteral("Sub02"), QStringLiteral("Sub03")}, 100);
    MakeVolumeStudy(Work() + QStringLiteral("/studies/B"), {QStringLiteral("Sub01"), QStringLiteral("Sub02")}, 500);
    const QString fixed = Root() + QStringLiteral("/DetrendCoved4D");
    const struct {
        const char* what;
        const char* killed;  // the study of the run killed
        const char* next;
    } cases[] = {
        {"the same study again, beside its outputs", "studies/A", "studies/B"},
        {"a new study, in a subject folder of its own", "studies/B", "studies/A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(Root()).removeRecursively();
        const HeadlessRun first = Run(Stack(QStringLiteral("studies/A")));
        ASSERT_EQ(0, first.exitCode) << Describe(first);
        const QMap<QString, QByteArray> a = SubjectInventory(fixed);
        ASSERT_EQ(3, a.size());

        qputenv("VELMORAN_TEST_EXIT_AT", test_exit::kSubjectStaged);
        const HeadlessRun killed = Run(Stack(QLatin1String(c.killed)));
        qunsetenv("VELMORAN_TEST_EXIT_AT");
        EXPECT_EQ(-1, killed.exitCode) << Describe(killed);
        ASSERT_EQ(1, StagedFilesBelow(fixed).size()) << Describe(killed);  // the first subject's series

        const HeadlessRun next = Run(Stack(QLatin1String(c.next)));
        EXPECT_EQ(0, next.exitCode) << Describe(next);
        const QStringList left = StagedFilesBelow(Root());
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString() << Describe(next);
        EXPECT_EQ(a, Inventory(Root() + QStringLiteral("/TakenOut/DetrendCoved4D/A"))) << Describe(next);
    }
}

// Cov Out on a disk that takes no residual (a file size limit stands in for it), with and without
// an earlier run's residuals: the failed subject leaves no empty folder of its own and the earlier
// residuals as they were, and 3D to 4D on DetrendCoved finds no subject without volumes.
TEST_F(FixedFolderRunsTest, ARunThatFailsOnAFullDiskLeavesNoEmptySubjectFolder) {
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        SKIP_FOR_MISSING_SETUP("no prlimit to run the program with a file size limit");
    const QString study = Work() + QStringLiteral("/study");
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");
    for (const bool earlierRun : {false, true}) {
        SCOPED_TRACE(earlierRun ? "an earlier run's residuals" : "no earlier run");
        QDir(Root()).removeRecursively();
        const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON), {kReference, QStringLiteral("make-regression"), study, Root()},
                                            Work(), Root());
        ASSERT_EQ(0, made.exitCode) << Describe(made);
        if (earlierRun) {
            const HeadlessRun earlier = Run(CovOut(study));
            ASSERT_TRUE(QFileInfo(detrendCoved + QStringLiteral("/Sub1")).isDir()) << Describe(earlier);
        }
        const QMap<QString, QByteArray> before = SubjectInventory(detrendCoved);

        // The residuals (3 KiB each) pass the 2 KiB limit; the lock file and the settings do not. A file
        // that passes it is refused ("File too large") instead of ending the program.
        const QStringList limited = {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; exec prlimit --fsize=2048 -- \"$@\""),
                                     QStringLiteral("sh"), kProgram};
        const HeadlessRun full = RunProgram(QStringLiteral("/bin/sh"), limited + CovOut(study), Work(), Root());
        EXPECT_TRUE(MessageOf(full).contains(QStringLiteral("Sub1 (could not write ")) &&
                    MessageOf(full).contains(QStringLiteral("File too large")))
            << Describe(full);
        EXPECT_EQ(before, SubjectInventory(detrendCoved));
        EXPECT_EQ(earlierRun, QFileInfo::exists(detrendCoved + QStringLiteral("/Sub1")));

        const HeadlessRun stacked = Run(Stack(detrendCoved));
        EXPECT_FALSE(PrintedText(stacked).contains(QStringLiteral("no numbered volumes"))) << Describe(stacked);
        EXPECT_EQ(earlierRun ? 0 : 3, stacked.exitCode) << Describe(stacked);
    }
}

namespace {

// Whether `file` is a regular file of one name: a lock file of the data root's own.
bool RegularFileOfOneName(const QString& file) {
    struct stat status {};
    return ::lstat(file.toLocal8Bit().constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}

}  // namespace

// A lock file that is a link to a person's file, or a named pipe: Cov Out leaves the person's file
// byte for byte as it was, keeps its record in a lock file of the data root's own, and a second run
// of the same study finds its record there and moves nothing of its own.
TEST_F(FixedFolderRunsTest, ALockFileThatIsNoFileOfTheRootsOwnIsNeverWrittenThrough) {
    const QString study = Work() + QStringLiteral("/study");
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON),
                                        {kReference, QStringLiteral("make-regression"), Work() + QStringLiteral("/made"), Root()},
                                        Work(), Root());
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    ASSERT_TRUE(QDir().mkpath(study));
    for (const char* subject : {"Sub1", "Sub2"})
        std::filesystem::copy((Work() + QStringLiteral("/made/Sub1")).toStdString(),
                              (study + u'/' + QLatin1String(subject)).toStdString(), std::filesystem::copy_options::recursive);
    const QString lockFile = Root() + QStringLiteral("/.DetrendCoved.lock");
    const QString notes = Work() + QStringLiteral("/notes.txt");
    const struct {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        {"a link to a person's file", [&] { return QFile::link(notes, lockFile); }},
        {"a named pipe", [&] { return ::mkfifo(lockFile.toLocal8Bit().constData(), 0644) == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(Root() + QStringLiteral("/DetrendCoved")).removeRecursively();
        QDir(Root() + QStringLiteral("/TakenOut")).removeRecursively();
        QFile::remove(lockFile);
        {
            QFile file(notes);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("my own notes\n");
        }
        ASSERT_TRUE(c.make());
        const HeadlessRun first = Run(CovOut(study));
        EXPECT_EQ(0, first.exitCode) << Describe(first);
        QFile kept(notes);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(QByteArray("my own notes\n"), kept.readAll());
        ASSERT_TRUE(RegularFileOfOneName(lockFile));
        QFile record(lockFile);
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        EXPECT_TRUE(record.readAll().startsWith(QFileInfo(study).canonicalFilePath().toUtf8() + '\n'));
        const HeadlessRun second = Run(CovOut(study));
        EXPECT_EQ(0, second.exitCode) << Describe(second);
        EXPECT_FALSE(PrintedText(second).contains(QStringLiteral("moved out"))) << Describe(second);
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/TakenOut"))) << Describe(second);
    }
}

// A data root copied with hard links (cp -al, a common snapshot) or as links (cp -rs): a run in the
// copy writes nothing of the original's record, and the next study in the original then moves every
// file of the earlier one out whole (an md5 inventory before and after).
TEST_F(FixedFolderRunsTest, ALinkedCopyOfTheDataRootLosesNoFileOfTheOriginalsStudy) {
    MakeVolumeStudy(Work() + QStringLiteral("/studies/A"), {QStringLiteral("Sub01"), QStringLiteral("Sub02"), QStringLiteral("Sub03")}, 100);
    MakeVolumeStudy(Work() + QStringLiteral("/studies/B"), {QStringLiteral("Sub01"), QStringLiteral("Sub02")}, 500);
    const QString copy = Work() + QStringLiteral("/copy");
    const QString fixed = Root() + QStringLiteral("/DetrendCoved4D");
    for (const char* copied : {"-al", "-rs"}) {
        SCOPED_TRACE(copied);
        QDir(Root()).removeRecursively();
        QDir(copy).removeRecursively();
        const HeadlessRun first = Run(Stack(Work() + QStringLiteral("/studies/A")));
        ASSERT_EQ(0, first.exitCode) << Describe(first);
        const QMap<QString, QByteArray> a = SubjectInventory(fixed);
        ASSERT_EQ(3, a.size());
        const QMap<QString, QByteArray> record = Inventory(Root());
        QProcess cp;
        cp.start(QStringLiteral("cp"), {QLatin1String(copied), Root(), copy});
        ASSERT_TRUE(cp.waitForFinished(60000) && cp.exitCode() == 0);

        const HeadlessRun inCopy = RunProgram(kProgram, Stack(Work() + QStringLiteral("/studies/B")), Work(), copy);
        EXPECT_EQ(0, inCopy.exitCode) << Describe(inCopy);
        EXPECT_EQ(record, Inventory(Root()));  // the original's files and record as they were

        const HeadlessRun inOriginal = Run(Stack(Work() + QStringLiteral("/studies/B")));
        EXPECT_EQ(0, inOriginal.exitCode) << Describe(inOriginal);
        EXPECT_EQ(a, Inventory(Root() + QStringLiteral("/TakenOut/DetrendCoved4D/A"))) << Describe(inOriginal);
        EXPECT_EQ((QStringList{QStringLiteral("Sub01/W4D01.nii"), QStringLiteral("Sub02/W4D02.nii")}),
                  SubjectInventory(fixed).keys());
    }
}

// A ".TakingOut" in DetrendCoved that is a link to a person's folder (3D to 4D reads DetrendCoved),
// and a TakenOut that is one (3D to 4D of another study writes DetrendCoved4D): the run is refused,
// naming it, and nothing moves: the person's folder and the fixed folder are as they were, and no
// folder of the person's is taken for a subject.
TEST_F(FixedFolderRunsTest, ALinkedTakeOutFolderMovesNothing) {
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");
    const QString person = Work() + QStringLiteral("/person");
    MakeVolumeStudy(Work() + QStringLiteral("/B"), {QStringLiteral("Sub01")}, 500);
    const struct {
        const char* what;
        QString link;
        QString fixed;  // the fixed folder whose files stay
        QStringList arguments;
    } cases[] = {
        {"a linked .TakingOut", detrendCoved + QStringLiteral("/.TakingOut"), detrendCoved, Stack(detrendCoved)},
        {"a linked TakenOut", Root() + QStringLiteral("/TakenOut"), Root() + QStringLiteral("/DetrendCoved4D"),
         Stack(Work() + QStringLiteral("/B"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(Root()).removeRecursively();
        QDir(person).removeRecursively();
        MakeVolumeStudy(detrendCoved, {QStringLiteral("Sub01"), QStringLiteral("Sub02")}, 100);
        const HeadlessRun first = Run(Stack(detrendCoved));
        ASSERT_EQ(0, first.exitCode) << Describe(first);
        MakeVolumeStudy(person, {QStringLiteral("Sub07")}, 700);
        ASSERT_TRUE(QFile::link(person, c.link));
        const QMap<QString, QByteArray> personBefore = Inventory(person);
        const QMap<QString, QByteArray> fixedBefore = SubjectInventory(c.fixed);
        const HeadlessRun run = Run(c.arguments);
        EXPECT_EQ(3, run.exitCode) << Describe(run);
        EXPECT_EQ(QStringList{c.link + QStringLiteral(" is a symbolic link, not a folder of the take-out's own, so "
                                                      "nothing was moved; nothing was written.")},
                  MessagesOf(run))
            << Describe(run);
        EXPECT_EQ(personBefore, Inventory(person));
        EXPECT_EQ(fixedBefore, SubjectInventory(c.fixed));
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/DetrendCoved4D/Sub07")));
    }
}

// A newcomer chooses the wrong folder: the band-pass on DetrendCoved (whose subjects hold volumes, no
// series), 3D to 4D on ConstructionZQV (whose subjects hold 4D series). No subject holds what the
// batch reads, so it is refused before it moves anything, naming what it looked for and where: the
// folder it writes keeps its study and the series workbook beside it (md5 inventory), its record is
// byte for byte as it was, and nothing went to TakenOut.
TEST_F(FixedFolderRunsTest, ABatchChosenOnAFolderOfWhatItDoesNotReadMovesNothing) {
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");
    const QString four = Root() + QStringLiteral("/DetrendCoved4D");
    const QString zqv = Root() + QStringLiteral("/ConstructionZQV");
    MakeVolumeStudy(Work() + QStringLiteral("/A"), {QStringLiteral("Sub01"), QStringLiteral("Sub02"), QStringLiteral("Sub03")}, 100);
    const HeadlessRun stacked = Run(Stack(Work() + QStringLiteral("/A")));
    ASSERT_EQ(0, stacked.exitCode) << Describe(stacked);
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON),
                                        {kReference, QStringLiteral("make-bandpass-sized"), Work() + QStringLiteral("/S"), Root(),
                                         QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("40")},
                                        Work(), Root());
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun filtered = Run(BandPassOf(Work() + QStringLiteral("/S")));
    ASSERT_EQ(0, filtered.exitCode) << Describe(filtered);
    QFile workbook(zqv + QStringLiteral("/SeriesAtCoordinate.xlsx"));
    ASSERT_TRUE(workbook.open(QIODevice::WriteOnly));
    workbook.write("the series export's workbook of S\n");
    workbook.close();
    MakeVolumeStudy(detrendCoved, {QStringLiteral("Sub01"), QStringLiteral("Sub02"), QStringLiteral("Sub03")}, 300);

    const struct {
        const char* what;
        QStringList run;
        QString chosen, written, reads;
    } cases[] = {
        {"band-pass on DetrendCoved", BandPassOf(detrendCoved), detrendCoved, zqv,
         QStringLiteral("a W4D series (a file whose name begins with W4D)")},
        {"3D to 4D on ConstructionZQV", Stack(zqv), zqv, four,
         QStringLiteral("3D volumes to stack (numbered image files of one name, a volume each)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QMap<QString, QByteArray> before = Inventory(c.written);
        ASSERT_FALSE(before.isEmpty());
        const QString lockFile = Root() + QStringLiteral("/.") + QFileInfo(c.written).fileName() + QStringLiteral(".lock");
        const QByteArray record = BytesOf(lockFile);
        ASSERT_FALSE(record.isEmpty());

        const HeadlessRun refused = Run(c.run);
        EXPECT_EQ(3, refused.exitCode) << Describe(refused);
        EXPECT_EQ(QStringList{QStringLiteral("No subject folder of ") + c.chosen + QStringLiteral(" holds ") + c.reads +
                              QStringLiteral(": nothing was moved or written. Choose the folder whose subject folders "
                                             "hold what this batch reads.")},
                  MessagesOf(refused))
            << Describe(refused);
        EXPECT_EQ(before, Inventory(c.written));
        EXPECT_EQ(record, BytesOf(lockFile));
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/TakenOut"))) << Describe(refused);
    }
}

// Cov Out and the band-pass over complete results of their study, stopped before their first subject
// is written: they wrote nothing and moved nothing, so the folder keeps its record as it was (no
// unfinished mark) and its readers take it: 3D to 4D on DetrendCoved builds the residuals.
TEST_F(FixedFolderRunsTest, AStopBeforeTheFirstSubjectLeavesTheEarlierResultsReadable) {
    const QString regression = Work() + QStringLiteral("/regression"), series = Work() + QStringLiteral("/series");
    for (const auto& [kind, study] : {std::pair{"make-regression", regression}, std::pair{"make-bandpass", series}}) {
        const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON), {kReference, QLatin1String(kind), study, Root()},
                                            Work(), Root());
        ASSERT_EQ(0, made.exitCode) << Describe(made);
    }
    const struct {
        const char* what;
        QStringList run;
        QString fixed;
    } cases[] = {
        {"Cov Out", CovOut(regression), Root() + QStringLiteral("/DetrendCoved")},
        {"band-pass", BandPassOf(series), Root() + QStringLiteral("/ConstructionZQV")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HeadlessRun earlier = Run(c.run);
        ASSERT_EQ(3, earlier.exitCode) << Describe(earlier);  // a subject of each study is skipped
        const QMap<QString, QByteArray> before = Inventory(c.fixed);
        ASSERT_FALSE(before.isEmpty());
        const QString lockFile = Root() + QStringLiteral("/.") + QFileInfo(c.fixed).fileName() + QStringLiteral(".lock");
        const QByteArray record = BytesOf(lockFile);

        qputenv("VELMORAN_TEST_STOP_AT", QByteArray::fromStdString(test_exit::ComputingItem(1)));
        const HeadlessRun stopped = Run(c.run);
        qunsetenv("VELMORAN_TEST_STOP_AT");
        EXPECT_EQ(3, stopped.exitCode) << Describe(stopped);
        EXPECT_TRUE(PrintedText(stopped).endsWith(QStringLiteral("\nmessage: No subject was written to ") + c.fixed +
                                                  QStringLiteral(" before the run ended, and nothing was moved out of it: "
                                                                 "it is as it was before the run.\nStopped.\n")))
            << Describe(stopped);
        EXPECT_EQ(record, BytesOf(lockFile));
        EXPECT_EQ(before, Inventory(c.fixed));
    }
    const HeadlessRun read = Run(Stack(Root() + QStringLiteral("/DetrendCoved")));
    EXPECT_EQ(0, read.exitCode) << Describe(read);
    EXPECT_TRUE(QFileInfo(Root() + QStringLiteral("/DetrendCoved4D/Sub1/W4D01.nii")).isFile()) << Describe(read);
}

// On a data root a lab shares (mode 1777), another user's folder that this user may not write stands
// in the way of the take-out of the earlier study: TakenOut, where it goes; the fixed folder, in
// which it is gathered; a subject folder, which moves out. Each refusal names what could not be made
// or moved, its owner and the chmod to ask for, and nothing moves (md5 inventory).
TEST_F(FixedFolderRunsTest, AnotherUsersFolderInTheWayOfTheTakeOutIsNamedWithItsOwnerAndWhatToAskFor) {
    if (::geteuid() != 0) SKIP_FOR_MISSING_SETUP("another user's run needs the superuser to become that user");
    MakeVolumeStudy(Work() + QStringLiteral("/A"), {QStringLiteral("Sub01"), QStringLiteral("Sub02")}, 100);
    MakeVolumeStudy(Work() + QStringLiteral("/B"), {QStringLiteral("Sub01")}, 500);
    const QString fixed = Root() + QStringLiteral("/DetrendCoved4D");
    const QString takenOut = Root() + QStringLiteral("/TakenOut");
    const QString subject = fixed + QStringLiteral("/Sub01");
    const auto ask = [](const QString& blocking) {
        return QStringLiteral("Permission denied; ") + blocking + QStringLiteral(" belongs to nobody, so ask nobody to let "
                                                                                 "you write it (chmod a+w ") +
               blocking + QStringLiteral("); nothing was written.");
    };
    const struct {
        const char* what;
        QString nobodys;  // made the other user's, mode 755
        QString refusal;
    } cases[] = {
        {"TakenOut", takenOut, QStringLiteral("could not make ") + takenOut + QStringLiteral("/DetrendCoved4D: ") + ask(takenOut)},
        {"the fixed folder", fixed, QStringLiteral("could not make ") + fixed + QStringLiteral("/.TakingOut: ") + ask(fixed)},
        {"a subject folder", subject,
         QStringLiteral("could not move ") + subject + QStringLiteral(" out of ") + fixed + QStringLiteral(": ") + ask(subject)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(Root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Root()));
        ASSERT_EQ(0, ::chmod(Root().toLocal8Bit().constData(), 01777));
        const HeadlessRun first = Run(Stack(Work() + QStringLiteral("/A")));
        ASSERT_EQ(0, first.exitCode) << Describe(first);
        ASSERT_EQ(0, ::chmod(fixed.toLocal8Bit().constData(), 0777));
        ASSERT_TRUE(QDir().mkpath(c.nobodys));
        ASSERT_EQ(0, ::chmod(c.nobodys.toLocal8Bit().constData(), 0755));
        ASSERT_EQ(0, ::chown(c.nobodys.toLocal8Bit().constData(), 65534, 65534));
        const QMap<QString, QByteArray> before = Inventory(fixed);

        const HeadlessRun refused = RunAsAnotherUser(Stack(Work() + QStringLiteral("/B")), Work(), Root());
        EXPECT_EQ(3, refused.exitCode) << Describe(refused);
        EXPECT_EQ(QStringList{c.refusal}, MessagesOf(refused)) << Describe(refused);
        EXPECT_EQ(before, Inventory(fixed));
        EXPECT_FALSE(QFileInfo::exists(fixed + QStringLiteral("/.TakingOut")));
        EXPECT_TRUE(QDir(takenOut).isEmpty()) << Describe(refused);
    }
}

// Cov Out of a study of two subjects killed after its first, then run again with eight subjects more
// on a disk without room for a longer lock file (a file size limit stands in for a full disk): its
// unfinished mark for ten subjects cannot be written, so it ends before its first subject, naming the
// lock file and why. The killed run's mark stands byte for byte, no subject was written, and 3D to 4D
// on DetrendCoved is still refused.
TEST_F(FixedFolderRunsTest, ALockFileThatCannotBeWrittenEndsTheRunBeforeItsFirstSubject) {
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        SKIP_FOR_MISSING_SETUP("no prlimit to run the program with a file size limit");
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON),
                                        {kReference, QStringLiteral("make-regression"), Work() + QStringLiteral("/made"), Root()},
                                        Work(), Root());
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString study = Work() + QStringLiteral("/study");
    const auto addSubjects = [&](int from, int to) {
        for (int s = from; s <= to; ++s)
            std::filesystem::copy((Work() + QStringLiteral("/made/Sub1")).toStdString(),
                                  (study + QStringLiteral("/Sub%1").arg(s, 2, 10, QLatin1Char('0'))).toStdString(),
                                  std::filesystem::copy_options::recursive);
    };
    ASSERT_TRUE(QDir().mkpath(study));
    addSubjects(1, 2);
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");
    const QString lockFile = Root() + QStringLiteral("/.DetrendCoved.lock");
    qputenv("VELMORAN_TEST_EXIT_AT", QByteArray::fromStdString(test_exit::SubjectsWritten(1)));
    const HeadlessRun killed = Run(CovOut(study));
    qunsetenv("VELMORAN_TEST_EXIT_AT");
    ASSERT_EQ(-1, killed.exitCode) << Describe(killed);
    const QByteArray record = BytesOf(lockFile);
    ASSERT_TRUE(record.contains("\nunfinished: 1 of 2\t")) << record.toStdString();
    const QMap<QString, QByteArray> before = Inventory(detrendCoved);
    addSubjects(3, 10);

    const QStringList limited = {QStringLiteral("-c"),
                                 QStringLiteral("trap '' XFSZ; exec prlimit --fsize=%1 -- \"$@\"").arg(record.size()),
                                 QStringLiteral("sh"), kProgram};
    const HeadlessRun full = RunProgram(QStringLiteral("/bin/sh"), limited + CovOut(study), Work(), Root());
    EXPECT_EQ(3, full.exitCode) << Describe(full);
    const QStringList messages = MessagesOf(full);
    ASSERT_FALSE(messages.isEmpty()) << Describe(full);
    EXPECT_EQ(QStringLiteral("could not write the lock file ") + lockFile + QStringLiteral(": File too large; no subject was written."),
              messages.front())
        << Describe(full);
    EXPECT_FALSE(PrintedText(full).contains(QStringLiteral("skipped"))) << Describe(full);
    EXPECT_EQ(record, BytesOf(lockFile));
    EXPECT_EQ(before, Inventory(detrendCoved));

    const HeadlessRun refused = Run(Stack(detrendCoved));
    EXPECT_EQ(3, refused.exitCode) << Describe(refused);
    EXPECT_EQ(QStringList{CovOutUnfinishedRefusal(detrendCoved, study, 1, 2)}, MessagesOf(refused)) << Describe(refused);
}

// On a data root a lab's group shares (owned by the group, setgid, mode 2775), a member made
// DetrendCoved and its subject folders with umask 022 (mode 755, the member's own). Another member's
// Cov Out of another study can move none of them out: its one refusal names the fixed folder and
// every subject folder in the way, with one chmod to ask for, and nothing moves (md5 inventory).
// Once the owner runs that chmod, the next run goes through. The member who made them is the user
// "nobody" of the superuser's group; the other, the superuser without the capabilities that pass
// over permissions.
TEST_F(FixedFolderRunsTest, OnAGroupsDataRootEveryFolderInTheWayIsNamedInTheOneRefusal) {
    if (::geteuid() != 0) SKIP_FOR_MISSING_SETUP("another user's run needs the superuser to become that user");
    const QString made = Work() + QStringLiteral("/made");
    const HeadlessRun making = RunProgram(QStringLiteral(VELMORAN_PYTHON),
                                          {kReference, QStringLiteral("make-regression"), made, Root()}, Work(),
                                          Root());
    ASSERT_EQ(0, making.exitCode) << Describe(making);
    const QStringList subjects{QStringLiteral("Sub1"), QStringLiteral("Sub2"), QStringLiteral("Sub3"),
                               QStringLiteral("Sub4")};
    for (const QString& study : {QStringLiteral("/A"), QStringLiteral("/B")})
        for (const QString& subject : subjects) {
            ASSERT_TRUE(QDir().mkpath(Work() + study));
            std::filesystem::copy((made + QStringLiteral("/Sub1")).toStdString(),
                                  (Work() + study + u'/' + subject).toStdString(),
                                  std::filesystem::copy_options::recursive);
        }
    ASSERT_EQ(0, ::chown(Root().toLocal8Bit().constData(), 65534, 0));
    ASSERT_EQ(0, ::chmod(Root().toLocal8Bit().constData(), 02775));
    const HeadlessRun first = Run(CovOut(Work() + QStringLiteral("/A")));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    // Everything the first member's run made under the data root: theirs, as umask 022 leaves it.
    const QString detrendCoved = Root() + QStringLiteral("/DetrendCoved");
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Root().toStdString())) {
        ASSERT_EQ(0, ::lchown(entry.path().c_str(), 65534, 0)) << entry.path();
        if (!entry.is_symlink()) {
            ASSERT_EQ(0, ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644));
        }
    }
    ASSERT_EQ(0, ::chmod((Root() + QStringLiteral("/.DetrendCoved.lock")).toLocal8Bit().constData(), 0664));
    const QMap<QString, QByteArray> before = Inventory(Root());
    ASSERT_EQ(subjects, QDir(detrendCoved).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name));

    const HeadlessRun refused = RunAsAnotherUser(CovOut(Work() + QStringLiteral("/B")), Work(), Root());
    EXPECT_EQ(3, refused.exitCode) << Describe(refused);
    QString inTheWay = detrendCoved, chmod = detrendCoved;
    for (int s = 0; s < subjects.size(); ++s) {
        inTheWay += (s + 1 == subjects.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + detrendCoved + u'/' +
                    subjects[s];
        chmod += u' ' + detrendCoved + u'/' + subjects[s];
    }
    EXPECT_EQ(QStringList{QStringLiteral("could not move Sub1, Sub2, Sub3 and Sub4 out of ") + detrendCoved +
                          QStringLiteral(": Permission denied; ") + inTheWay +
                          QStringLiteral(" belong to nobody, so ask nobody to let you write them (chmod g+w ") + chmod +
                          QStringLiteral("); nothing was written.")},
              MessagesOf(refused))
        << Describe(refused);
    EXPECT_EQ(before, Inventory(Root()));

    // The owner runs the one command asked for: the next run moves the earlier study out whole.
    for (const QString& folder : chmod.split(u' ')) ASSERT_EQ(0, ::chmod(folder.toLocal8Bit().constData(), 0775));
    const HeadlessRun allowed = RunAsAnotherUser(CovOut(Work() + QStringLiteral("/B")), Work(), Root());
    EXPECT_EQ(0, allowed.exitCode) << Describe(allowed);
    QMap<QString, QByteArray> earlier;
    for (auto file = before.begin(); file != before.end(); ++file)
        if (file.key().startsWith(QStringLiteral("DetrendCoved/"))) earlier.insert(file.key().mid(13), file.value());
    EXPECT_EQ(earlier, Inventory(Root() + QStringLiteral("/TakenOut/DetrendCoved/A")));
}

// Under a file size limit (ulimit -f 2000, 2000 KiB) that a subject's series passes, 3D to 4D and
// the band-pass end as after any failed write, not by the signal (SIGXFSZ) the limit sends: the
// subject is skipped naming the cause ("File too large"), exit status 3, the fixed folder written
// holds no staged file nor anything else of the run, and its lock file no move and no run unfinished.
TEST_F(FixedFolderRunsTest, UnderAFileSizeLimitARunEndsNamingTheCause) {
    const QString study = Work() + QStringLiteral("/study");
    // 24 volumes of 16384 x 2 x 2 int16 voxels: 128 KiB each, a series of 3 MiB (the atlases alike).
    ASSERT_TRUE(QDir().mkpath(study + QStringLiteral("/Sub01")));
    for (int t = 1; t <= 24; ++t) {
        const QString volume = study + QStringLiteral("/Sub01/vol_%1.nii").arg(t, 3, 10, QLatin1Char('0'));
        WriteInt16Volume(volume.toStdString(), 16384, static_cast<int16_t>(100 + (t * t * 7) % 23));
    }
    for (const char* atlas : {"WBA.nii", "WAAL.nii"}) {
        ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("/ZQV/NormTemplate")));
        const QString file = Root() + QStringLiteral("/ZQV/NormTemplate/") + QLatin1String(atlas);
        WriteInt16Volume(file.toStdString(), 16384, 1);
    }
    const QString stacked = Root() + QStringLiteral("/DetrendCoved4D");
    const QString filtered = Root() + QStringLiteral("/ConstructionZQV");
    const auto limited = [&](const QStringList& arguments) {
        return RunProgram(QStringLiteral("bash"),
                          QStringList{QStringLiteral("-c"), QStringLiteral("ulimit -f 2000; exec \"$0\" \"$@\""),
                                      kProgram} +
                              arguments,
                          Work(), Root());
    };
    const auto expectEndedNamingTheCause = [&](const HeadlessRun& run, const QString& written) {
        EXPECT_EQ(3, run.exitCode) << Describe(run);
        EXPECT_TRUE(MessageOf(run).contains(QStringLiteral("Sub01 (could not write ")) &&
                    MessageOf(run).contains(QStringLiteral("File too large")))
            << Describe(run);
        EXPECT_TRUE(SubjectInventory(written).isEmpty()) << Describe(run);
        EXPECT_TRUE(QDir(written).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        const QByteArray record = BytesOf(written.section(u'/', 0, -2) + QStringLiteral("/.") +
                                          written.section(u'/', -1) + QStringLiteral(".lock"));
        EXPECT_FALSE(record.contains("unfinished: ")) << record.toStdString();
        EXPECT_FALSE(record.contains("untold move: ")) << record.toStdString();
    };

    {
        SCOPED_TRACE("3D to 4D");
        expectEndedNamingTheCause(limited(Stack(study)), stacked);
    }
    const HeadlessRun stackedWithoutLimit = Run(Stack(study));
    ASSERT_EQ(0, stackedWithoutLimit.exitCode) << Describe(stackedWithoutLimit);
    {
        SCOPED_TRACE("band-pass");
        expectEndedNamingTheCause(limited(BandPassOf(stacked)), filtered);
    }
}
