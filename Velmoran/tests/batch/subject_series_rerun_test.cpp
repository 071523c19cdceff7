// A study run again once a subject was left out (too much motion) or one was added in front: the
// 3D-to-4D batches number a series by the subject's place, so the subject's series changes its
// name. Each batch replaces what it wrote for a subject as a set: the earlier run's series under
// another number goes once the new one is in place, and nothing else of the folder does (an md5
// inventory before and after). Every reader that takes one series per subject refuses a folder
// holding two, naming both. A study copied with the hidden files of macOS and of a Linux desktop,
// or holding the folders a disk or a share keeps for itself, runs as the clean one. Through the
// program, as a person runs the chain of "A first study".

#include "batch/fixed_folder_fixtures.h"
#include "core/TestExitSteps.h"
#include "headless_run.h"
#include "int16_volumes.h"
#include "missing_test_data.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kFirstStudy = QStringLiteral(VELMORAN_TEST_DATA "/batch/make_first_study.py");
const QString kReference = QStringLiteral(VELMORAN_TEST_DATA "/batch/batch_reference.py");

QString SeriesName(int place) { return QStringLiteral("W4D0%1.nii").arg(place); }

// The series of a subject folder ("W4D*.nii"), by name, one after another.
std::string SeriesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("W4D*.nii")}, QDir::Files, QDir::Name).join(u' ').toStdString();
}

// The bytes of a file; empty when it is not there.
QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files of `inventory` below `subject/`, by their name there.
QMap<QString, QByteArray> FilesOf(const QMap<QString, QByteArray>& inventory, const QString& subject) {
    QMap<QString, QByteArray> files;
    for (auto file = inventory.begin(); file != inventory.end(); ++file) {
        const qsizetype at = file.key().lastIndexOf(subject + u'/');
        if (at == 0 || (at > 0 && file.key()[at - 1] == u'/')) files.insert(file.key().mid(at + subject.size() + 1), file.value());
    }
    return files;
}

// Cov Out's record of what it wrote beside its residuals: it states their times, which two runs never share.
const QString kCovOutRecord = QStringLiteral("velmoran-covout.wrote");

// The residuals Cov Out wrote in `folder` (a subject's folder of DetrendCoved), its record aside.
QMap<QString, QByteArray> ResidualsIn(const QString& folder) {
    QMap<QString, QByteArray> residuals = Inventory(folder);
    residuals.removeIf([](const auto& file) { return file.key().endsWith(kCovOutRecord); });
    return residuals;
}

class SubjectSeriesRerunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(Root())); }

    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString Study() const { return m_dir.filePath(QStringLiteral("study")); }
    QString Aside() const { return m_dir.filePath(QStringLiteral("left out")); }
    QString Fixed(const QString& name) const { return Root() + u'/' + name; }

    HeadlessRun Run(const QString& program, const QStringList& arguments) {
        return RunProgram(program, arguments, m_dir.path(), Root());
    }
    HeadlessRun Velmoran(QStringList arguments) {
        arguments.prepend(QStringLiteral("--headless"));
        return Run(kProgram, arguments);
    }
    // Moves a subject folder of the study out of it, or back.
    void LeaveOut(const QString& subject) {
        ASSERT_TRUE(QDir().mkpath(Aside()));
        ASSERT_TRUE(QDir().rename(Study() + u'/' + subject, Aside() + u'/' + subject));
    }
    void TakeBack(const QString& subject) {
        ASSERT_TRUE(QDir().rename(Aside() + u'/' + subject, Study() + u'/' + subject));
    }
    // A fresh data root and the README's first study of `subjects` subjects of `volumes` volumes in
    // place of whatever an earlier pass of a test left.
    void MakeFreshFirstStudy(int subjects, int volumes) {
        ASSERT_TRUE(QDir(Root()).removeRecursively() && QDir().mkpath(Root()));
        ASSERT_TRUE(QDir(Study()).removeRecursively());
        ASSERT_TRUE(QDir(Study() + QStringLiteral("-segments")).removeRecursively());
        const HeadlessRun prepared = Run(QStringLiteral(PREPARE_DATA_ROOT_TOOL), {});
        ASSERT_EQ(0, prepared.exitCode) << Describe(prepared);
        const HeadlessRun made = Run(QStringLiteral(VELMORAN_PYTHON),
                                     {kFirstStudy, Study(), QString::number(subjects), QString::number(volumes)});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
    }
    // Copies the white-matter and CSF segments the study was made with beside each subject's volumes.
    void CopySegmentsIn(const QStringList& subjects) {
        for (const QString& subject : subjects)
            for (const QString& segment : {QStringLiteral("/c2rwT1.nii"), QStringLiteral("/c3rwT1.nii")})
                ASSERT_TRUE(QFile::copy(Study() + QStringLiteral("-segments/") + subject + segment,
                                        Study() + u'/' + subject + segment));
    }

    QTemporaryDir m_dir;
};

// The first study of the README, with three subjects, on a data root prepare-data-root made
// (the brain mask and the atlas templates the chain takes), detrended once, with its segments.
class FirstStudyRerunTest : public SubjectSeriesRerunTest {
protected:
    void SetUp() override {
        SubjectSeriesRerunTest::SetUp();
        const HeadlessRun prepared = Run(QStringLiteral(PREPARE_DATA_ROOT_TOOL), {});
        ASSERT_EQ(0, prepared.exitCode) << Describe(prepared);
        const HeadlessRun made =
            Run(QStringLiteral(VELMORAN_PYTHON), {kFirstStudy, Study(), QStringLiteral("3"), QStringLiteral("24")});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
        const HeadlessRun detrended = Velmoran({QStringLiteral("--command"), QStringLiteral("32859"),
                                                QStringLiteral("--choose"), Study()});
        ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
        for (const QString& subject : m_subjects)
            for (const char* segment : {"c2rwT1.nii", "c3rwT1.nii"})
                ASSERT_TRUE(QFile::copy(Study() + QStringLiteral("-segments/") + subject + u'/' + QLatin1String(segment),
                                        Study() + u'/' + subject + u'/' + QLatin1String(segment)));
    }

    // Cov Out (with the global mean signal or without it), 3D to 4D on DetrendCoved and band-pass on
    // DetrendCoved4D, in one run of the program. The band-pass keeps its first band, 0.003 to 0.103 Hz
    // at TR 2 s, the band of the reference.
    HeadlessRun Chain(bool globalMeanSignal) {
        QStringList steps{QStringLiteral("--command"), QStringLiteral("32875")};
        if (!globalMeanSignal) steps << QStringLiteral("--press") << QStringLiteral("global mean signal");  // checked at first
        steps << QStringLiteral("--press") << QStringLiteral("Starting regression") << QStringLiteral("--choose") << Study()
              << QStringLiteral("--command") << QStringLiteral("32911") << QStringLiteral("--choose")
              << Fixed(QStringLiteral("DetrendCoved")) << QStringLiteral("--command") << QStringLiteral("32870")
              << QStringLiteral("--press") << QStringLiteral("Starting filter") << QStringLiteral("--choose")
              << Fixed(QStringLiteral("DetrendCoved4D"));
        return Velmoran(steps);
    }

    // The chain with the global mean signal on the study as it stands, the person's brain-mask
    // copies beside the filtered series (README, "A first study"), then `change` and the chain again
    // without the global mean signal. Each subject of `places` (its place in the study after the
    // change) holds its new series alone, the band-pass of its new series; every other file stays
    // as it was, and a subject left out is found whole under TakenOut.
    void RerunAfter(const std::function<void()>& change, const QMap<QString, int>& placesBefore,
                    const QMap<QString, int>& places) {
        const HeadlessRun first = Chain(true);
        ASSERT_EQ(0, first.exitCode) << Describe(first);
        for (auto subject = placesBefore.begin(); subject != placesBefore.end(); ++subject)
            for (const char* mask : {"BrainMask.hdr", "BrainMask.img"})
                ASSERT_TRUE(QFile::copy(Root() + QStringLiteral("/ZQV/Mask/") + QLatin1String(mask),
                                        Fixed(QStringLiteral("ConstructionZQV/")) + subject.key() + u'/' + QLatin1String(mask)));
        const QStringList fixedFolders{QStringLiteral("DetrendCoved4D"), QStringLiteral("ConstructionZQV")};
        QMap<QString, QMap<QString, QByteArray>> before;
        for (const QString& fixed : fixedFolders) before[fixed] = Inventory(Fixed(fixed));

        change();
        const HeadlessRun again = Chain(false);
        ASSERT_EQ(0, again.exitCode) << Describe(again);

        for (const QString& fixed : fixedFolders) {
            SCOPED_TRACE(fixed.toStdString());
            const QMap<QString, QByteArray> after = Inventory(Fixed(fixed));
            QSet<QString> expected;
            for (auto subject = places.begin(); subject != places.end(); ++subject) {
                const QString folder = Fixed(fixed) + u'/' + subject.key();
                const QString series = SeriesName(subject.value());
                EXPECT_EQ(series.toStdString(), SeriesIn(folder)) << subject.key().toStdString() << Describe(again);
                expected.insert(subject.key() + u'/' + series);
                if (!placesBefore.contains(subject.key())) continue;
                // The setting changed the series: the earlier one is no copy of it under another name.
                const QString earlier = subject.key() + u'/' + SeriesName(placesBefore[subject.key()]);
                EXPECT_TRUE(before[fixed].contains(earlier)) << earlier.toStdString();
                EXPECT_NE(before[fixed].value(earlier), after.value(subject.key() + u'/' + series)) << earlier.toStdString();
            }
            // Every file of the earlier run but the series stays byte for byte; a subject of the study
            // that is new has its series and atlases alone.
            for (auto file = before[fixed].begin(); file != before[fixed].end(); ++file) {
                const QString subject = file.key().section(u'/', 0, 0);
                if (!places.contains(subject) || file.key().section(u'/', 1).startsWith(QStringLiteral("W4D"))) continue;
                expected.insert(file.key());
                EXPECT_EQ(file.value(), after.value(file.key())) << file.key().toStdString();
            }
            for (auto subject = places.begin(); subject != places.end(); ++subject)
                if (!placesBefore.contains(subject.key()) && fixed == QStringLiteral("ConstructionZQV"))
                    for (const char* atlas : {"/WBA.nii", "/WAAL.nii"}) expected.insert(subject.key() + QLatin1String(atlas));
            QStringList expectedFiles(expected.begin(), expected.end());
            expectedFiles.sort();
            QStringList subjectFiles;
            for (const QString& file : after.keys())
                if (file.contains(u'/')) subjectFiles << file;  // the folder's own lock files aside
            EXPECT_EQ(expectedFiles.join(u'\n').toStdString(), subjectFiles.join(u'\n').toStdString());
            // A subject left out is moved out whole.
            for (auto subject = placesBefore.begin(); subject != placesBefore.end(); ++subject)
                if (!places.contains(subject.key())) {
                    EXPECT_EQ(FilesOf(before[fixed], subject.key()),
                              FilesOf(Inventory(Root() + QStringLiteral("/TakenOut/") + fixed), subject.key()))
                        << subject.key().toStdString();
                }
        }
        // The band-pass output of each subject is the band-pass of its new series (numpy's FFT).
        for (auto subject = places.begin(); subject != places.end(); ++subject) {
            const QString series = u'/' + subject.key() + u'/' + SeriesName(subject.value());
            const HeadlessRun checked = Run(QStringLiteral(VELMORAN_PYTHON),
                                            {kReference, QStringLiteral("check-bandpass-of"),
                                             Fixed(QStringLiteral("DetrendCoved4D")) + series,
                                             Fixed(QStringLiteral("ConstructionZQV")) + series});
            EXPECT_EQ(0, checked.exitCode) << subject.key().toStdString() << Describe(checked);
        }
    }

    const QStringList m_subjects{QStringLiteral("Sub01"), QStringLiteral("Sub02"), QStringLiteral("Sub03")};
};

}  // namespace

// Sub01 left out: Sub02 and Sub03 become first and second, their series W4D01 and W4D02.
TEST_F(FirstStudyRerunTest, ASubjectLeftOutLeavesEachOtherSubjectTheBandPassOfItsNewSeriesAlone) {
    RerunAfter([this] { LeaveOut(QStringLiteral("Sub01")); },
               {{QStringLiteral("Sub01"), 1}, {QStringLiteral("Sub02"), 2}, {QStringLiteral("Sub03"), 3}},
               {{QStringLiteral("Sub02"), 1}, {QStringLiteral("Sub03"), 2}});
}

// Sub01 added in front of Sub02 and Sub03: their series become W4D02 and W4D03.
TEST_F(FirstStudyRerunTest, ASubjectAddedInFrontLeavesEachOtherSubjectTheBandPassOfItsNewSeriesAlone) {
    LeaveOut(QStringLiteral("Sub01"));
    RerunAfter([this] { TakeBack(QStringLiteral("Sub01")); },
               {{QStringLiteral("Sub02"), 1}, {QStringLiteral("Sub03"), 2}},
               {{QStringLiteral("Sub01"), 1}, {QStringLiteral("Sub02"), 2}, {QStringLiteral("Sub03"), 3}});
}

// The 3D-to-4D batch into DetrendCoved4D, whose subject folders it makes, and the one into FunNetwork,
// whose subject folders the person makes and fills with files of their own: once a subject is added
// in front, each other subject's series moves to its new number and the earlier one goes; every
// file the person put there stays, also one of the series' stem and number with another ending.
TEST_F(SubjectSeriesRerunTest, EachFourDBatchReplacesTheSeriesItWroteAndNothingElse) {
    for (const QString& subject : {QStringLiteral("Sub01"), QStringLiteral("Sub02"), QStringLiteral("Sub03")}) {
        const std::filesystem::path folder = (Study() + u'/' + subject).toStdString();
        std::filesystem::create_directories(folder);
        for (int k = 1; k <= 3; ++k)
            WriteInt16Volume(folder / ("vol_00" + std::to_string(k) + ".nii"), 3,
                             static_cast<int16_t>(100 * subject.right(1).toInt() + k));
    }
    const struct {
        const char* command;
        const char* fixed;
        bool foldersOfThePerson;
    } batches[] = {{"32911", "DetrendCoved4D", false}, {"32816", "FunNetwork", true}};
    const QStringList personsFiles{QStringLiteral("notes.txt"), QStringLiteral("WBA.nii"), QStringLiteral("W4D02.txt")};
    for (const auto& batch : batches) {
        SCOPED_TRACE(batch.fixed);
        const QString fixed = Fixed(QLatin1String(batch.fixed));
        const auto makeFolder = [&](const QString& subject) {
            if (!batch.foldersOfThePerson) return;
            ASSERT_TRUE(QDir().mkpath(fixed + u'/' + subject));
            for (const QString& name : personsFiles) {
                QFile file(fixed + u'/' + subject + u'/' + name);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write((subject + u' ' + name).toUtf8());
            }
        };
        LeaveOut(QStringLiteral("Sub01"));
        makeFolder(QStringLiteral("Sub02"));
        makeFolder(QStringLiteral("Sub03"));
        const QStringList run{QStringLiteral("--command"), QLatin1String(batch.command), QStringLiteral("--choose"), Study()};
        const HeadlessRun first = Velmoran(run);
        ASSERT_EQ(0, first.exitCode) << Describe(first);
        const QMap<QString, QByteArray> before = Inventory(fixed);

        TakeBack(QStringLiteral("Sub01"));
        makeFolder(QStringLiteral("Sub01"));
        const HeadlessRun again = Velmoran(run);
        ASSERT_EQ(0, again.exitCode) << Describe(again);
        const QMap<QString, QByteArray> after = Inventory(fixed);
        for (int place = 1; place <= 3; ++place) {
            const QString subject = QStringLiteral("Sub0%1").arg(place);
            EXPECT_EQ(SeriesName(place).toStdString(), SeriesIn(fixed + u'/' + subject)) << subject.toStdString();
            // The same volumes stacked again: the earlier series' bytes under the new name.
            if (place > 1) {
                EXPECT_EQ(before.value(subject + u'/' + SeriesName(place - 1)), after.value(subject + u'/' + SeriesName(place)))
                    << subject.toStdString();
            }
            if (batch.foldersOfThePerson) {
                for (const QString& name : personsFiles)
                    EXPECT_EQ((subject + u' ' + name).toUtf8(), Contents(fixed + u'/' + subject + u'/' + name))
                        << subject.toStdString() << " " << name.toStdString();
            }
        }
        QDir(Root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Root()));
    }
}

// A subject folder holding two series (an earlier run's beside this one's) is refused by every
// batch that takes one series per subject, naming both, and neither series is touched. (The folder
// of one series beside it goes on to fail for its own reasons: its images are no real study.)
TEST_F(SubjectSeriesRerunTest, EveryReaderOfOneSeriesPerSubjectRefusesAFolderHoldingTwoNamingBoth) {
    const std::filesystem::path two = (Study() + QStringLiteral("/Sub1")).toStdString();
    const std::filesystem::path one = (Study() + QStringLiteral("/Sub2")).toStdString();
    for (const auto& folder : {two, one}) {
        std::filesystem::create_directories(folder);
        // What the mask-mean removal reads before the series, and the series export's mask.
        for (const char* segment : {"c1rwA.nii", "c2rwA.nii", "c3rwA.nii", "maskA.nii"})
            WriteInt16Volume(folder / segment, 3, 1);
        WriteInt16Volume(folder / "W4D01.nii", 3, 7);
    }
    WriteInt16Volume(two / "W4D02.nii", 3, 9);
    const QString refusal = QStringLiteral(
        "Sub1 (2 series files begin with W4D: W4D01.nii and W4D02.nii; one 4D series was expected)");
    const struct {
        const char* what;
        QStringList steps;
    } readers[] = {
        {"band-pass", {QStringLiteral("--command"), QStringLiteral("32870"), QStringLiteral("--press"),
                       QStringLiteral("Starting filter"), QStringLiteral("--choose"), Study()}},
        {"band-pass in place", {QStringLiteral("--command"), QStringLiteral("32836"), QStringLiteral("--choose"), Study()}},
        {"mask-mean removal", {QStringLiteral("--command"), QStringLiteral("32837"), QStringLiteral("--choose"), Study()}},
        {"series export", {QStringLiteral("--command"), QStringLiteral("32873"), QStringLiteral("--set"), QStringLiteral("X=1"),
                           QStringLiteral("--set"), QStringLiteral("Y=1"), QStringLiteral("--set"), QStringLiteral("Z=0"),
                           QStringLiteral("--set"), QStringLiteral("FPre=W4D"), QStringLiteral("--set"),
                           QStringLiteral("MPre=mask"), QStringLiteral("--press"), QStringLiteral("Output Series"),
                           QStringLiteral("--choose"), Study()}},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.what);
        const QMap<QString, QByteArray> sub1 = Inventory(QString::fromStdString(two.string()));
        const HeadlessRun run = Velmoran(reader.steps);
        EXPECT_EQ(3, run.exitCode) << Describe(run);
        EXPECT_TRUE(MessagesOf(run).join(u'\n').contains(QStringLiteral(" skipped: ") + refusal)) << Describe(run);
        EXPECT_EQ(sub1, Inventory(QString::fromStdString(two.string())));  // neither series was touched
    }
}

namespace {

// "swr_%03d.nii" of `number`, or without zeros in front.
QString VolumeName(const QString& stem, int number, bool padded = true) {
    return stem + (padded ? QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')) : QString::number(number)) +
           QStringLiteral(".nii");
}

// Copies (or renames) `from` + number to `to` + number in `folder`, numbers first to last.
void CopyVolumes(const QString& folder, const QString& from, const QString& to, int first, int last,
                 bool rename = false, bool padded = true) {
    for (int n = first; n <= last; ++n) {
        const QString source = folder + u'/' + VolumeName(from, n), target = folder + u'/' + VolumeName(to, n, padded);
        ASSERT_TRUE(rename ? QFile::rename(source, target) : QFile::copy(source, target)) << source.toStdString();
    }
}

// The steps of the program's command runner that run Detrend, Cov Out and 3D to 4D on a folder.
QStringList Detrend(const QString& study) {
    return {QStringLiteral("--command"), QStringLiteral("32859"), QStringLiteral("--choose"), study};
}
QStringList CovOut(const QString& study) {
    return {QStringLiteral("--command"), QStringLiteral("32875"), QStringLiteral("--press"),
            QStringLiteral("Starting regression"), QStringLiteral("--choose"), study};
}
QStringList ThreeDToFourD(const QString& folder) {
    return {QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), folder};
}

}  // namespace

// Volumes numbered without zeros in front are the series their numbers say: two subjects of
// swr_1 .. swr_16 through Detrend, Cov Out and 3D to 4D give the series of swr_001 .. swr_016,
// byte for byte (in name order they would be swr_1, swr_10 .. swr_16, swr_2 .. swr_9).
TEST_F(SubjectSeriesRerunTest, VolumesNumberedWithoutZerosInFrontGiveTheSeriesOfThePaddedOnes) {
    const QStringList subjects{QStringLiteral("Sub01"), QStringLiteral("Sub02")};
    QMap<QString, QByteArray> series[2];
    for (const bool padded : {true, false}) {
        SCOPED_TRACE(padded ? "swr_001 .. swr_016" : "swr_1 .. swr_16");
        MakeFreshFirstStudy(2, 16);
        if (HasFatalFailure()) return;
        for (const QString& subject : subjects)
            if (!padded) CopyVolumes(Study() + u'/' + subject, QStringLiteral("swr_"), QStringLiteral("swr_"), 1, 16,
                                     true, false);
        const HeadlessRun detrended = Velmoran(Detrend(Study()));
        ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
        CopySegmentsIn(subjects);
        if (HasFatalFailure()) return;
        const HeadlessRun chain = Velmoran(CovOut(Study()) + ThreeDToFourD(Fixed(QStringLiteral("DetrendCoved"))));
        ASSERT_EQ(0, chain.exitCode) << Describe(chain);
        const QMap<QString, QByteArray> written = Inventory(Fixed(QStringLiteral("DetrendCoved4D")));
        for (auto file = written.begin(); file != written.end(); ++file)
            if (file.key().contains(QStringLiteral("/W4D"))) series[padded ? 0 : 1].insert(file.key(), file.value());
    }
    EXPECT_EQ((QStringList{QStringLiteral("Sub01/W4D01.nii"), QStringLiteral("Sub02/W4D02.nii")}), series[0].keys());
    EXPECT_EQ(series[0], series[1]);
}

namespace {

// What a copy through macOS leaves beside every file of `folder` (not below it): an AppleDouble
// "._<name>" (4096 bytes of the file's Finder data: the magic number, "Mac OS X", no image), and
// the folder's ".DS_Store".
void LeaveMacOSFilesIn(const QString& folder) {
    QByteArray appleDouble("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ", 24);
    appleDouble.append(4096 - appleDouble.size(), '\x5a');
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        QFile file(folder + QStringLiteral("/._") + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(appleDouble);
    }
    QFile store(folder + QStringLiteral("/.DS_Store"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(QByteArray(6148, '\x01'));
}

// What a disk or a share keeps for itself in a folder of it: a NAS's index "@eaDir" (in every folder
// it has looked at) and recycle bin "#recycle", a Linux file system's "lost+found", Windows'
// "$RECYCLE.BIN" and "System Volume Information".
const QStringList kSystemFolders{QStringLiteral("@eaDir"), QStringLiteral("#recycle"), QStringLiteral("lost+found"),
                                 QStringLiteral("$RECYCLE.BIN"), QStringLiteral("System Volume Information")};

// A file in each of the system's folders at the top of `folder`, and a NAS's index of the volumes in
// an "@eaDir" of each folder of `indexed` below it.
void LeaveSystemFoldersIn(const QString& folder, const QStringList& indexed) {
    for (const QString& system : kSystemFolders) {
        ASSERT_TRUE(QDir().mkpath(folder + u'/' + system));
        QFile file(folder + u'/' + system + QStringLiteral("/kept"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(system.toUtf8());
    }
    for (const QString& below : indexed) {
        ASSERT_TRUE(QDir().mkpath(folder + u'/' + below + QStringLiteral("/@eaDir")));
        QFile index(folder + u'/' + below + QStringLiteral("/@eaDir/swr_001.nii@SynoEAStream"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(QByteArray(512, '\x02'));
    }
}

// The files of `inventory` that are the system's (a name on their path begins with "." or is one of
// the system's folders), or with `system` false those that are not.
QMap<QString, QByteArray> FilesOfTheSystem(const QMap<QString, QByteArray>& inventory, bool system) {
    QMap<QString, QByteArray> files;
    for (auto file = inventory.begin(); file != inventory.end(); ++file) {
        const QStringList names = file.key().split(u'/');
        const bool ofTheSystem = std::any_of(names.begin(), names.end(), [](const QString& name) {
            return name.startsWith(u'.') || kSystemFolders.contains(name);
        });
        if (ofTheSystem == system) files.insert(file.key(), file.value());
    }
    return files;
}

}  // namespace

// A study copied through macOS onto a USB disk holds "._swr_001.nii" .. beside every file and
// ".DS_Store" in every folder; a disk used on a Linux desktop holds ".Trash-1000" (here with a volume
// in it) at its top. A study on a USB disk or a share holds the system's folders (a NAS's "@eaDir" in
// every folder, in DetrendCoved too once Cov Out wrote it there, "#recycle", "lost+found",
// "$RECYCLE.BIN", "System Volume Information"). None is a volume, a subject or an input: the chain of
// "A first study" (Detrend, Cov Out, 3D to 4D, band-pass and the series export) runs on that study as
// on the same study clean, with the same messages (no subject skipped, Sub01 written as W4D01.nii) and
// the same files, byte for byte; every file of the system's stays as it was.
TEST_F(SubjectSeriesRerunTest, HiddenFilesAndTheSystemsFoldersOfACopiedStudyAreNoVolumesAndNoSubjects) {
    const QStringList subjects{QStringLiteral("Sub01"), QStringLiteral("Sub02")};
    enum Copy { kClean, kThroughMacOS, kOnADiskOrAShare };
    QStringList messages[3];
    QMap<QString, QByteArray> written[3];  // the study's files and the fixed folders', by path below the work folder
    for (const Copy copy : {kClean, kThroughMacOS, kOnADiskOrAShare}) {
        SCOPED_TRACE(copy == kClean ? "clean" : copy == kThroughMacOS ? "through macOS" : "on a disk or a share");
        MakeFreshFirstStudy(2, 12);
        if (HasFatalFailure()) return;
        CopySegmentsIn(subjects);
        if (HasFatalFailure()) return;
        if (copy == kThroughMacOS) {
            for (const QString& subject : subjects) LeaveMacOSFilesIn(Study() + u'/' + subject);
            LeaveMacOSFilesIn(Study());
            const QString trash = Study() + QStringLiteral("/.Trash-1000");
            ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/files")));
            ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
            ASSERT_TRUE(QFile::copy(Study() + QStringLiteral("/Sub01/swr_001.nii"),
                                    trash + QStringLiteral("/files/swr_001.nii")));
            QFile info(trash + QStringLiteral("/info/swr_001.nii.trashinfo"));
            ASSERT_TRUE(info.open(QIODevice::WriteOnly));
            info.write("[Trash Info]\nPath=/media/usb/study/Sub01/swr_001.nii\n");
        }
        if (copy == kOnADiskOrAShare) LeaveSystemFoldersIn(Study(), subjects);
        if (HasFatalFailure()) return;
        const QMap<QString, QByteArray> systemsBefore = FilesOfTheSystem(Inventory(Study()), true);
        const HeadlessRun detrended = Velmoran(Detrend(Study()));
        ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
        const HeadlessRun covOut = Velmoran(CovOut(Study()));
        ASSERT_EQ(0, covOut.exitCode) << Describe(covOut);
        // The NAS indexes what Cov Out wrote.
        if (copy == kOnADiskOrAShare)
            LeaveSystemFoldersIn(Fixed(QStringLiteral("DetrendCoved")), {QStringLiteral("Sub01")});
        if (HasFatalFailure()) return;
        const QString construction = Fixed(QStringLiteral("ConstructionZQV"));
        const HeadlessRun stacked =
            Velmoran(ThreeDToFourD(Fixed(QStringLiteral("DetrendCoved"))) +
                     QStringList{QStringLiteral("--command"), QStringLiteral("32870"), QStringLiteral("--press"),
                                 QStringLiteral("Starting filter"), QStringLiteral("--choose"),
                                 Fixed(QStringLiteral("DetrendCoved4D"))});
        ASSERT_EQ(0, stacked.exitCode) << Describe(stacked);
        for (const QString& subject : subjects)
            for (const char* mask : {"BrainMask.hdr", "BrainMask.img"})
                ASSERT_TRUE(QFile::copy(Root() + QStringLiteral("/ZQV/Mask/") + QLatin1String(mask),
                                        construction + u'/' + subject + u'/' + QLatin1String(mask)));
        const HeadlessRun exported = Velmoran(
            {QStringLiteral("--command"), QStringLiteral("32873"), QStringLiteral("--set"), QStringLiteral("X=30"),
             QStringLiteral("--set"), QStringLiteral("Y=36"), QStringLiteral("--set"), QStringLiteral("Z=30"),
             QStringLiteral("--set"), QStringLiteral("FPre=W4D"), QStringLiteral("--set"),
             QStringLiteral("MPre=BrainMask"), QStringLiteral("--press"), QStringLiteral("Output Series"),
             QStringLiteral("--choose"), construction});
        ASSERT_EQ(0, exported.exitCode) << Describe(exported);
        messages[copy] = MessagesOf(detrended) + MessagesOf(covOut) + MessagesOf(stacked) + MessagesOf(exported);
        EXPECT_FALSE(messages[copy].join(u'\n').contains(QStringLiteral("skipped")))
            << Describe(detrended) << Describe(covOut) << Describe(stacked) << Describe(exported);
        EXPECT_EQ(systemsBefore, FilesOfTheSystem(Inventory(Study()), true));
        const QStringList readAndWritten{Study(), Fixed(QStringLiteral("DetrendCoved")),
                                         Fixed(QStringLiteral("DetrendCoved4D")), construction};
        for (const QString& folder : readAndWritten) {
            const QMap<QString, QByteArray> files = Inventory(folder);
            for (auto file = files.begin(); file != files.end(); ++file)
                if (!file.key().endsWith(QStringLiteral(".xlsx")))  // a workbook holds the time it was made
                    written[copy].insert(QDir(m_dir.path()).relativeFilePath(folder) + u'/' + file.key(), file.value());
        }
        EXPECT_TRUE(QFileInfo::exists(construction + QStringLiteral("/SeriesAtCoordinate.xlsx")));
        EXPECT_EQ("W4D01.nii", SeriesIn(Fixed(QStringLiteral("DetrendCoved4D/Sub01"))));
        EXPECT_EQ("W4D02.nii", SeriesIn(Fixed(QStringLiteral("DetrendCoved4D/Sub02"))));
    }
    // Detrend's records and Cov Out's state the times of the files, which two runs never share.
    for (QMap<QString, QByteArray>& files : written)
        for (auto file = files.begin(); file != files.end(); ++file)
            if (file.key().endsWith(QStringLiteral("/velmoran-detrend.from")) || file.key().endsWith(kCovOutRecord))
                file.value().clear();
    for (const Copy copy : {kThroughMacOS, kOnADiskOrAShare}) {
        EXPECT_EQ(messages[kClean].join(u'\n').toStdString(), messages[copy].join(u'\n').toStdString());
        EXPECT_EQ(written[kClean].keys(), FilesOfTheSystem(written[copy], false).keys());
        EXPECT_EQ(written[kClean], FilesOfTheSystem(written[copy], false));
    }
    // The NAS's index of what Cov Out wrote stays in DetrendCoved.
    EXPECT_TRUE(QFileInfo::exists(Fixed(QStringLiteral("DetrendCoved/Sub01/@eaDir/swr_001.nii@SynoEAStream"))));
    EXPECT_TRUE(QFileInfo::exists(Fixed(QStringLiteral("DetrendCoved/lost+found/kept"))));
}

// After a first chain the volumes are renamed (swr_* to swrf_*): a subject folder holding two
// numbered series of different names (the earlier outputs beside the volumes, or the outputs of
// both namings) is no one series. 3D to 4D, Detrend and Cov Out refuse it naming both series and
// what to do, and write nothing for it; the other subjects go on. Detrend, whose record names its
// earlier outputs, detrends the renamed volumes and removes those.
TEST_F(FirstStudyRerunTest, TwoSeriesOfDifferentNamesAreRefusedByThreeDToFourDDetrendAndCovOut) {
    const QString sub01 = Study() + QStringLiteral("/Sub01");
    const QString covedSub01 = Fixed(QStringLiteral("DetrendCoved/Sub01"));
    const QString what = QStringLiteral(", where one series of the subject was expected: move the series that is not "
                                        "the subject's (an earlier run's, or its volumes before a rename) out of the "
                                        "folder, then run again");
    // The images beside the series that may stay, named with them.
    const auto refusal = [&what](const char* series, const char* singles = "") {
        return QStringLiteral("Sub01 (the folder holds 2 numbered series of different names, ") +
               QLatin1String(series) + what + QLatin1String(singles) + u')';
    };
    const HeadlessRun covOut = Velmoran(CovOut(Study()));
    ASSERT_EQ(0, covOut.exitCode) << Describe(covOut);

    // Cov Out's outputs of both namings, four dummy scans dropped from the later.
    CopyVolumes(covedSub01, QStringLiteral("CDswr_"), QStringLiteral("CDswrf_"), 5, 24);
    const HeadlessRun stacked = Velmoran(ThreeDToFourD(Fixed(QStringLiteral("DetrendCoved"))));
    EXPECT_EQ(3, stacked.exitCode) << Describe(stacked);
    EXPECT_TRUE(MessagesOf(stacked).join(u'\n').contains(refusal("CDswr_* (24 volumes) and CDswrf_* (20 volumes)")))
        << Describe(stacked);
    EXPECT_FALSE(QFileInfo::exists(Fixed(QStringLiteral("DetrendCoved4D/Sub01"))));
    EXPECT_EQ("W4D02.nii", SeriesIn(Fixed(QStringLiteral("DetrendCoved4D/Sub02"))));

    // The volumes renamed: Detrend meets its earlier outputs of the old names beside them. Detrended
    // before it kept a record of them, they are two series to it.
    CopyVolumes(sub01, QStringLiteral("swr_"), QStringLiteral("swrf_"), 1, 24, true);
    const QString record = sub01 + QStringLiteral("/velmoran-detrend.from");
    ASSERT_TRUE(QFile::rename(record, Study() + QStringLiteral("/record aside")));
    const QMap<QString, QByteArray> renamed = Inventory(sub01);
    const HeadlessRun detrended = Velmoran(Detrend(Study()));
    EXPECT_EQ(3, detrended.exitCode) << Describe(detrended);
    EXPECT_TRUE(MessagesOf(detrended).join(u'\n').contains(
        refusal("Dswr_* (24 volumes) and swrf_* (24 volumes)",
                " (c2rwT1.nii and c3rwT1.nii are no time point of any of them and may stay: a single image is left out "
                "of the series)")))
        << Describe(detrended);
    EXPECT_EQ(renamed, Inventory(sub01));  // neither read as time points of the other, nothing written
    // With its record they are its outputs of the volumes it read before: the volumes are detrended
    // under their new names, and those go.
    ASSERT_TRUE(QFile::rename(Study() + QStringLiteral("/record aside"), record));
    const HeadlessRun withRecord = Velmoran(Detrend(Study()));
    EXPECT_EQ(0, withRecord.exitCode) << Describe(withRecord);
    QStringList earlier;
    for (int n = 1; n <= 24; ++n) earlier << VolumeName(QStringLiteral("Dswr_"), n);
    EXPECT_TRUE(MessagesOf(withRecord).join(u'\n').contains(
        QStringLiteral("Removed from ") + sub01 +
        QStringLiteral(" the files of this batch's numbering that this run did not write again: ") +
        earlier.mid(0, 23).join(QStringLiteral(", ")) + QStringLiteral(" and ") + earlier.last() + u'.'))
        << Describe(withRecord);
    EXPECT_EQ(24, QDir(sub01).entryList({QStringLiteral("Dswrf_*")}, QDir::Files).size());
    EXPECT_EQ(0, QDir(sub01).entryList({QStringLiteral("Dswr_*")}, QDir::Files).size());

    // Detrend's outputs of both namings.
    CopyVolumes(sub01, QStringLiteral("Dswrf_"), QStringLiteral("Dswr_"), 5, 24);
    const QMap<QString, QByteArray> coved = Inventory(covedSub01);
    const HeadlessRun again = Velmoran(CovOut(Study()));
    EXPECT_EQ(3, again.exitCode) << Describe(again);
    EXPECT_TRUE(MessagesOf(again).join(u'\n').contains(refusal("Dswr_* (20 volumes) and Dswrf_* (24 volumes)")))
        << Describe(again);
    EXPECT_EQ(coved, Inventory(covedSub01));
}

// Volumes 7 and 8 scrubbed in every subject: each subject still holds what 3D to 4D reads, and is
// refused naming its gap, not the folder as one holding nothing to stack.
TEST_F(FirstStudyRerunTest, AGapInEverySubjectIsToldAsTheGapOfEach) {
    const HeadlessRun covOut = Velmoran(CovOut(Study()));
    ASSERT_EQ(0, covOut.exitCode) << Describe(covOut);
    for (const QString& subject : m_subjects)
        for (int scrubbed : {7, 8})
            ASSERT_TRUE(QFile::remove(Fixed(QStringLiteral("DetrendCoved/")) + subject + u'/' +
                                      VolumeName(QStringLiteral("CDswr_"), scrubbed)));
    const HeadlessRun stacked = Velmoran(ThreeDToFourD(Fixed(QStringLiteral("DetrendCoved"))));
    EXPECT_NE(0, stacked.exitCode) << Describe(stacked);
    const QString messages = MessagesOf(stacked).join(u'\n');
    for (const QString& subject : m_subjects)
        EXPECT_TRUE(messages.contains(subject + QStringLiteral(" (CDswr_* holds 22 volumes, but its numbers run from 1 "
                                                               "to 24 (missing 7 and 8): the series would lack a time "
                                                               "point; put the missing volumes back, or number the "
                                                               "series again)")))
            << subject.toStdString() << Describe(stacked);
    EXPECT_FALSE(messages.contains(QStringLiteral("No subject folder"))) << Describe(stacked);
}

// After a first chain the person drops four dummy scans and renumbers the volumes without zeros in
// front: Cov Out's CDswr_5 .. CDswr_16 lie beside the earlier CDswr_005 .. CDswr_016. 3D to 4D
// refuses that subject naming both files of a number and what to do, instead of stacking one volume
// of each number; the other subject's series is written.
TEST_F(SubjectSeriesRerunTest, ThreeDToFourDRefusesTwoVolumesOfOneNumberNamingBoth) {
    for (const QString& subject : {QStringLiteral("Sub01"), QStringLiteral("Sub02")}) {
        const std::filesystem::path folder = (Study() + u'/' + subject).toStdString();
        std::filesystem::create_directories(folder);
        for (int t = 1; t <= 16; ++t)
            WriteInt16Volume(folder / VolumeName(QStringLiteral("CDswr_"), t).toStdString(), 3, static_cast<int16_t>(t));
    }
    const QString sub01 = Study() + QStringLiteral("/Sub01");
    for (int t = 5; t <= 16; ++t)
        WriteInt16Volume((sub01 + u'/' + VolumeName(QStringLiteral("CDswr_"), t, false)).toStdString(), 3,
                         static_cast<int16_t>(100 + t));
    const QMap<QString, QByteArray> before = Inventory(sub01);

    const HeadlessRun run = Velmoran(ThreeDToFourD(Study()));
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(MessagesOf(run).join(u'\n').contains(QStringLiteral(
        "1 of 2 subjects skipped: Sub01 (CDswr_005.nii and CDswr_5.nii are both volume 5; CDswr_006.nii and "
        "CDswr_6.nii are both volume 6; CDswr_007.nii and CDswr_7.nii are both volume 7; and 9 more numbers of the "
        "series have two volumes of CDswr_*, where a series holds one volume per number: move the volumes of one "
        "naming (an earlier run's, or the volumes before a renumbering) out of the folder, then run again)")))
        << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(Fixed(QStringLiteral("DetrendCoved4D/Sub01"))));
    EXPECT_EQ("W4D02.nii", SeriesIn(Fixed(QStringLiteral("DetrendCoved4D/Sub02"))));
    EXPECT_EQ(before, Inventory(sub01));
}

// After a first chain the person clears Detrend's outputs (as its refusal asks), drops four dummy
// scans, numbers the volumes left without zeros in front (swr_005 .. swr_016 to swr_5 .. swr_16) and
// cuts the motion table to their rows. Run again, Detrend leaves the segments beside the series out,
// naming them, and Cov Out's folder holds exactly the residuals of a fresh chain of the 12 volumes:
// the earlier run's CDswr_001 .. CDswr_016 are removed and named, none is read beside the new ones. A
// CDswr_020 the person copied in beside them is of Cov Out's numbering too, and goes: all are named
// files of the batch's numbering, none what an earlier run wrote.
TEST_F(SubjectSeriesRerunTest, VolumesNumberedAgainAfterDummyScansWereDroppedGiveTheResidualsOfAFreshChain) {
    const QString sub01 = Study() + QStringLiteral("/Sub01");
    const QString coved = Fixed(QStringLiteral("DetrendCoved"));
    // The residuals of Sub01 in Cov Out's folder, by name.
    const auto residuals = [&coved] {
        QMap<QString, QByteArray> files;
        const QMap<QString, QByteArray> all = Inventory(coved);
        for (auto file = all.begin(); file != all.end(); ++file)
            if (file.key().startsWith(QStringLiteral("Sub01/")) && !file.key().endsWith(kCovOutRecord))
                files.insert(file.key().mid(6), file.value());
        return files;
    };
    const auto chain = [&] {
        const HeadlessRun detrended = Velmoran(Detrend(Study()));
        EXPECT_EQ(0, detrended.exitCode) << Describe(detrended);
        for (const QString& segment : {QStringLiteral("/c2rwT1.nii"), QStringLiteral("/c3rwT1.nii")})
            if (!QFileInfo::exists(sub01 + segment)) {
                EXPECT_TRUE(QFile::copy(Study() + QStringLiteral("-segments/Sub01") + segment, sub01 + segment));
            }
        const HeadlessRun covOut = Velmoran(CovOut(Study()));
        EXPECT_EQ(0, covOut.exitCode) << Describe(covOut);
        return std::make_pair(detrended, covOut);
    };
    // Four dummy scans dropped, the rest numbered without zeros in front, the motion rows cut to them.
    const auto dropDummyScansAndNumberAgain = [&] {
        for (int n = 1; n <= 4; ++n) ASSERT_TRUE(QFile::remove(sub01 + u'/' + VolumeName(QStringLiteral("swr_"), n)));
        CopyVolumes(sub01, QStringLiteral("swr_"), QStringLiteral("swr_"), 5, 16, true, false);
        QFile motion(sub01 + QStringLiteral("/rp_aswr.txt"));
        ASSERT_TRUE(motion.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = motion.readAll().split('\n');
        motion.close();
        ASSERT_TRUE(motion.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (qsizetype r = 4; r < 16; ++r) motion.write(rows[r] + '\n');
    };
    const auto makeStudy = [&] {
        const HeadlessRun prepared = Run(QStringLiteral(PREPARE_DATA_ROOT_TOOL), {});
        ASSERT_EQ(0, prepared.exitCode) << Describe(prepared);
        const HeadlessRun made =
            Run(QStringLiteral(VELMORAN_PYTHON), {kFirstStudy, Study(), QStringLiteral("1"), QStringLiteral("16")});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
    };

    makeStudy();
    chain();
    ASSERT_EQ(16, residuals().size());
    for (const QString& output : QDir(sub01).entryList({QStringLiteral("Dswr_*")}, QDir::Files))
        ASSERT_TRUE(QFile::remove(sub01 + u'/' + output));
    dropDummyScansAndNumberAgain();
    ASSERT_TRUE(
        QFile::copy(coved + QStringLiteral("/Sub01/CDswr_016.nii"), coved + QStringLiteral("/Sub01/CDswr_020.nii")));
    const auto [detrended, covOut] = chain();
    EXPECT_TRUE(MessagesOf(detrended).join(u'\n').contains(
        QStringLiteral("Left out, as no time point of the subject's series:\nSub01: c2rwT1.nii and c3rwT1.nii (beside "
                       "swr_* (12 volumes))")))
        << Describe(detrended);
    QStringList earlier;
    for (int n = 1; n <= 16; ++n) earlier << VolumeName(QStringLiteral("CDswr_"), n);
    EXPECT_TRUE(MessagesOf(covOut).join(u'\n').contains(
        QStringLiteral("Removed from ") + coved +
        QStringLiteral("/Sub01 the files of this batch's numbering that this run did not write again: ") +
        earlier.join(QStringLiteral(", ")) + QStringLiteral(" and CDswr_020.nii.")))
        << Describe(covOut);
    const QMap<QString, QByteArray> rerun = residuals();

    // A fresh chain of the 12 volumes, numbered so from the start.
    ASSERT_TRUE(QDir(Root()).removeRecursively() && QDir().mkpath(Root()));
    ASSERT_TRUE(QDir(Study()).removeRecursively());
    ASSERT_TRUE(QDir(Study() + QStringLiteral("-segments")).removeRecursively());
    makeStudy();
    dropDummyScansAndNumberAgain();
    chain();
    const QMap<QString, QByteArray> fresh = residuals();
    QStringList expected;
    for (int n = 5; n <= 16; ++n) expected << VolumeName(QStringLiteral("CDswr_"), n, false);
    expected.sort();
    EXPECT_EQ(expected.join(u' ').toStdString(), QStringList(fresh.keys()).join(u' ').toStdString());
    EXPECT_EQ(fresh, rerun);
}

namespace {

// The md5 of each file of `folder` whose name begins with `prefix`, in the order of their names (the
// order of the volumes' numbers, all padded alike).
QList<QByteArray> Md5sOf(const QString& folder, const QString& prefix) {
    QList<QByteArray> md5s;
    for (const QString& name : QDir(folder).entryList({prefix + u'*'}, QDir::Files, QDir::Name)) {
        QFile file(folder + u'/' + name);
        md5s << (file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5)
                                                 : QByteArray());
    }
    return md5s;
}

// Keeps the first `rows` rows of a subject's motion table.
void CutMotionTable(const QString& subject, int rows) {
    QFile motion(subject + QStringLiteral("/rp_aswr.txt"));
    ASSERT_TRUE(motion.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = motion.readAll().split('\n');
    motion.close();
    ASSERT_TRUE(motion.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (int r = 0; r < rows; ++r) motion.write(lines[r] + '\n');
}

}  // namespace

// SPM's own names: the volumes of a study as SPM's import names them and its preprocessing prefixes
// them ("swrfMQ0123-0005-00001-000001-01.nii" ...), the realignment's mean image beside them, go
// through Detrend, Cov Out and 3D to 4D as the same volumes named "swr_001.nii" ... do, step by step,
// byte for byte; the mean image is left out and named. Once the last volume of Sub01 is taken out (its
// motion row cut), Detrend and Cov Out each remove their output of it, naming it, and the chain again
// gives the bytes of the same volumes named "swr_*".
TEST_F(SubjectSeriesRerunTest, SpmsImportNamesGoThroughTheChainAsTheSameVolumesNamedSwr) {
    const QStringList subjects{QStringLiteral("Sub01"), QStringLiteral("Sub02")};
    const QString mean = QStringLiteral("meanfMQ0123-0005-00001-000001-01.nii");
    struct Steps {
        QList<QByteArray> detrended[2], residuals[2];
        QMap<QString, QByteArray> series;
    } steps[2][2];  // by naming, then by run
    for (const bool spm : {false, true}) {
        SCOPED_TRACE(spm ? "SPM's names" : "swr_001 ..");
        const auto name = [spm](int n) {
            return spm ? QStringLiteral("swrfMQ0123-0005-%1-%2-01.nii")
                             .arg(n, 5, 10, QLatin1Char('0'))
                             .arg(n, 6, 10, QLatin1Char('0'))
                       : VolumeName(QStringLiteral("swr_"), n);
        };
        MakeFreshFirstStudy(2, 12);
        if (HasFatalFailure()) return;
        if (spm)
            for (const QString& subject : subjects) {
                const QString folder = Study() + u'/' + subject;
                for (int n = 1; n <= 12; ++n)
                    ASSERT_TRUE(
                        QFile::rename(folder + u'/' + VolumeName(QStringLiteral("swr_"), n), folder + u'/' + name(n)));
                ASSERT_TRUE(QFile::copy(folder + u'/' + name(1), folder + u'/' + mean));
            }
        const QString sub01 = Study() + QStringLiteral("/Sub01"), coved = Fixed(QStringLiteral("DetrendCoved"));
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first run" : "the last volume of Sub01 taken out");
            if (run == 1) {
                ASSERT_TRUE(QFile::remove(sub01 + u'/' + name(12)));
                CutMotionTable(sub01, 11);
            }
            const HeadlessRun detrended = Velmoran(Detrend(Study()));
            ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
            const QString messages = MessagesOf(detrended).join(u'\n');
            if (spm) {
                // The segments are copied in after the first Detrend, as the README does.
                const QString leftOut = (run == 0 ? QString() : QStringLiteral("c2rwT1.nii, c3rwT1.nii and ")) + mean;
                EXPECT_TRUE(messages.contains(
                    QStringLiteral("Left out, as no time point of the subject's series:\nSub01: ") + leftOut +
                    QStringLiteral(" (beside swrfMQ0123-0005-*-*-01.nii (%1 volumes))\nSub02: ").arg(12 - run) +
                    leftOut + QStringLiteral(" (beside swrfMQ0123-0005-*-*-01.nii (12 volumes))")))
                    << Describe(detrended);
            }
            if (run == 1) {
                EXPECT_TRUE(messages.contains(QStringLiteral("Removed from ") + sub01 +
                                              QStringLiteral(" the file of this batch's numbering that this run did "
                                                             "not write again: D") +
                                              name(12) + u'.'))
                    << Describe(detrended);
            }
            if (run == 0) {
                for (const QString& subject : subjects)
                    for (const QString& segment : {QStringLiteral("/c2rwT1.nii"), QStringLiteral("/c3rwT1.nii")})
                        ASSERT_TRUE(QFile::copy(Study() + QStringLiteral("-segments/") + subject + segment,
                                                Study() + u'/' + subject + segment));
            }
            const HeadlessRun chain = Velmoran(CovOut(Study()) + ThreeDToFourD(coved));
            ASSERT_EQ(0, chain.exitCode) << Describe(chain);
            if (run == 1) {
                EXPECT_TRUE(MessagesOf(chain).join(u'\n').contains(
                    QStringLiteral("Removed from ") + coved +
                    QStringLiteral("/Sub01 the file of this batch's numbering that this run did not write again: CD") +
                    name(12) + u'.'))
                    << Describe(chain);
            }
            Steps& step = steps[spm ? 1 : 0][run];
            for (int s = 0; s < 2; ++s) {
                step.detrended[s] = Md5sOf(Study() + u'/' + subjects[s], QStringLiteral("D"));
                step.residuals[s] = Md5sOf(coved + u'/' + subjects[s], QStringLiteral("CD"));
            }
            const QMap<QString, QByteArray> written = Inventory(Fixed(QStringLiteral("DetrendCoved4D")));
            for (auto file = written.begin(); file != written.end(); ++file)
                if (file.key().contains(QStringLiteral("/W4D"))) step.series.insert(file.key(), file.value());
        }
    }
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(12 - run, steps[0][run].detrended[0].size());
        EXPECT_EQ(12, steps[0][run].residuals[1].size());
        EXPECT_EQ((QStringList{QStringLiteral("Sub01/W4D01.nii"), QStringLiteral("Sub02/W4D02.nii")}),
                  steps[0][run].series.keys());
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(steps[0][run].detrended[s], steps[1][run].detrended[s]) << s;
            EXPECT_EQ(steps[0][run].residuals[s], steps[1][run].residuals[s]) << s;
        }
        EXPECT_EQ(steps[0][run].series, steps[1][run].series);
    }
    EXPECT_NE(steps[0][0].series, steps[0][1].series);
}

namespace {

// `source`, an int16 one-file volume, with `delta` added to every voxel, written to `target`: the
// scanner's volume delivered again with other values. `source` goes when it is another file.
void DeliverWithOtherValues(const QString& source, const QString& target, int delta) {
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << source.toStdString();
    QByteArray bytes = in.readAll();
    in.close();
    float offset = 0;
    std::memcpy(&offset, bytes.constData() + 108, sizeof offset);
    for (qsizetype at = static_cast<qsizetype>(offset); at + 1 < bytes.size(); at += 2) {
        uint16_t value = 0;
        std::memcpy(&value, bytes.constData() + at, 2);
        value = static_cast<uint16_t>(value + delta);
        std::memcpy(bytes.data() + at, &value, 2);
    }
    if (source != target) {
        ASSERT_TRUE(QFile::remove(source));
    }
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
    ASSERT_EQ(bytes.size(), out.write(bytes));
}

// SPM's import name of volume `n`, after its preprocessing.
QString SpmVolumeName(int n) {
    return QStringLiteral("swrfMQ0123-0005-%1-%2-01.nii")
        .arg(n, 5, 10, QLatin1Char('0'))
        .arg(n, 6, 10, QLatin1Char('0'));
}

}  // namespace

// A study chained as the README does, then delivered again (the same subjects, other values) with
// Sub01's volumes as Detrend cannot take them: one cut short by a broken copy, all compressed, or,
// for a study chained under SPM's import names, exported again as swr_001 .. with one cut short.
// Detrend skips Sub01 naming why, and its earlier outputs beside volumes gone as such; the chain
// after it refuses Sub01 at Cov Out, naming it, what Detrend said or what changed, and to run Detrend
// again, and no folder of the chain gets anything of Sub01 written from its earlier volumes. Sub02
// goes through with its new values.
TEST_F(SubjectSeriesRerunTest, ASubjectDeliveredAgainThatDetrendCannotTakeIsRefusedByTheChainAfterIt) {
    enum class Delivery { CutShort, Compressed, RenamedFromSpmsNames };
    const QString runAgain = QStringLiteral("run Detrend on the study again once that is mended");
    const struct {
        const char* what;
        Delivery delivery;
        bool detrendRunAgain;
        QString detrendSays;  // of Sub01
        QString covOutSays;   // of Sub01
    } cases[] = {
        {"a volume cut short", Delivery::CutShort, true, QStringLiteral("swr_005.nii"),
         QStringLiteral("Sub01 (Detrend skipped the subject when it last ran (")},
        {"a volume cut short, Detrend not run again", Delivery::CutShort, false, QString(),
         QStringLiteral("Sub01 (its detrended volumes are not Detrend's result of the volumes beside them now: "
                        "swr_001.nii changed since Detrend read it (other bytes of the same length); "
                        "swr_002.nii changed since Detrend read it")},
        {"the volumes compressed", Delivery::Compressed, true,
         QStringLiteral("Dswr_* (12 volumes) are Detrend's earlier outputs of volumes no longer there: they stay until "
                        "Detrend writes the subject again"),
         QStringLiteral("Sub01 (Detrend skipped the subject when it last ran (swr_001.nii.gz, ")},
        {"SPM's import names exported again as swr_*, one cut short", Delivery::RenamedFromSpmsNames, true,
         QStringLiteral("DswrfMQ0123-0005-*-*-01.nii (12 volumes) are Detrend's earlier outputs of volumes no longer "
                        "there"),
         QStringLiteral("Sub01 (Detrend skipped the subject when it last ran (")},
    };
    const QStringList subjects{QStringLiteral("Sub01"), QStringLiteral("Sub02")};
    const QStringList fixedFolders{QStringLiteral("DetrendCoved"), QStringLiteral("DetrendCoved4D"),
                                   QStringLiteral("ConstructionZQV")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool spm = c.delivery == Delivery::RenamedFromSpmsNames;
        const auto name = [spm](int n) { return spm ? SpmVolumeName(n) : VolumeName(QStringLiteral("swr_"), n); };
        MakeFreshFirstStudy(2, 12);
        if (HasFatalFailure()) return;
        for (const QString& subject : subjects)
            for (int n = 1; n <= 12 && spm; ++n) {
                const QString folder = Study() + u'/' + subject;
                ASSERT_TRUE(
                    QFile::rename(folder + u'/' + VolumeName(QStringLiteral("swr_"), n), folder + u'/' + name(n)));
            }
        const QStringList chainSteps = CovOut(Study()) + ThreeDToFourD(Fixed(QStringLiteral("DetrendCoved"))) +
                                       QStringList{QStringLiteral("--command"), QStringLiteral("32870"),
                                                   QStringLiteral("--press"), QStringLiteral("Starting filter"),
                                                   QStringLiteral("--choose"), Fixed(QStringLiteral("DetrendCoved4D"))};
        const HeadlessRun detrended = Velmoran(Detrend(Study()));
        ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
        CopySegmentsIn(subjects);
        const HeadlessRun chained = Velmoran(chainSteps);
        ASSERT_EQ(0, chained.exitCode) << Describe(chained);
        QMap<QString, QMap<QString, QByteArray>> before;
        for (const QString& fixed : fixedFolders)
            for (const QString& subject : subjects)
                before[fixed + u'/' + subject] = Inventory(Fixed(fixed) + u'/' + subject);

        // Delivered again: every volume with other values, under the names the export gives now.
        for (const QString& subject : subjects) {
            const QString folder = Study() + u'/' + subject;
            for (int n = 1; n <= 12; ++n)
                DeliverWithOtherValues(folder + u'/' + name(n), folder + u'/' + VolumeName(QStringLiteral("swr_"), n),
                                       3 + n);
        }
        const QString sub01 = Study() + QStringLiteral("/Sub01");
        if (c.delivery == Delivery::Compressed) {
            QStringList volumes{QStringLiteral("-c"),
                                QStringLiteral("import gzip, os, shutil, sys\n"
                                               "for f in sys.argv[1:]:\n"
                                               "    with open(f, 'rb') as i, gzip.open(f + '.gz', 'wb') as o:\n"
                                               "        shutil.copyfileobj(i, o)\n"
                                               "    os.remove(f)\n")};
            for (int n = 1; n <= 12; ++n) volumes << sub01 + u'/' + VolumeName(QStringLiteral("swr_"), n);
            const HeadlessRun compressed = Run(QStringLiteral(VELMORAN_PYTHON), volumes);
            ASSERT_EQ(0, compressed.exitCode) << Describe(compressed);
        } else {
            QFile cut(sub01 + QStringLiteral("/swr_005.nii"));
            ASSERT_TRUE(cut.resize(cut.size() / 2));
        }

        if (c.detrendRunAgain) {
            const HeadlessRun again = Velmoran(Detrend(Study()));
            EXPECT_EQ(3, again.exitCode) << Describe(again);
            const QString said = MessagesOf(again).join(u'\n');
            EXPECT_TRUE(said.contains(QStringLiteral("1 of 2 subjects skipped: Sub01 ("))) << Describe(again);
            EXPECT_TRUE(said.contains(c.detrendSays)) << Describe(again);
            EXPECT_FALSE(said.contains(QStringLiteral("numbered series of different names"))) << Describe(again);
        }
        const HeadlessRun chain = Velmoran(chainSteps);
        EXPECT_NE(0, chain.exitCode) << Describe(chain);
        const QString said = MessagesOf(chain).join(u'\n');
        const qsizetype at = said.indexOf(c.covOutSays);
        EXPECT_GE(at, 0) << Describe(chain);
        EXPECT_NE(-1, said.indexOf(runAgain, at)) << Describe(chain);
        // Nothing of Sub01 was written from its earlier volumes; Sub02's new values went through Cov Out
        // once Detrend had detrended them (else Sub02 is refused as Sub01 is).
        for (const QString& fixed : fixedFolders)
            EXPECT_TRUE(before[fixed + QStringLiteral("/Sub01")] == Inventory(Fixed(fixed) + QStringLiteral("/Sub01")))
                << fixed.toStdString();
        EXPECT_EQ(c.detrendRunAgain, before[QStringLiteral("DetrendCoved/Sub02")] !=
                                         Inventory(Fixed(QStringLiteral("DetrendCoved/Sub02"))));
    }
}

// Detrended volumes beside no record of Detrend's are read as they are, the closing message saying that
// what they were made from is not known; and an earlier output Detrend could not remove (read-only)
// beside its new ones is no volume of their series: Cov Out refuses the subject, naming them.
TEST_F(SubjectSeriesRerunTest, DetrendedVolumesWithoutARecordAreReadAsTheyAreAndAStaleOneIsRefused) {
    const QString sub01 = Study() + QStringLiteral("/Sub01");
    const auto detrendAndCovOut = [&](int detrendExit) {
        const HeadlessRun detrended = Velmoran(Detrend(Study()));
        EXPECT_EQ(detrendExit, detrended.exitCode) << Describe(detrended);
        if (!QFileInfo::exists(sub01 + QStringLiteral("/c2rwT1.nii"))) CopySegmentsIn({QStringLiteral("Sub01")});
        return Velmoran(CovOut(Study()));
    };
    const QString unknown = QStringLiteral("What the detrended volumes of Sub01 were made from is not known: no record "
                                           "of Detrend's beside them vouches for them, so they were read as they are.");
    {
        SCOPED_TRACE("detrended before Detrend kept a record");
        MakeFreshFirstStudy(1, 12);
        if (HasFatalFailure()) return;
        const HeadlessRun first = detrendAndCovOut(0);
        ASSERT_EQ(0, first.exitCode) << Describe(first);
        EXPECT_FALSE(MessagesOf(first).join(u'\n').contains(QStringLiteral("is not known"))) << Describe(first);
        const QMap<QString, QByteArray> residuals = ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub01")));
        ASSERT_TRUE(QFile::remove(sub01 + QStringLiteral("/velmoran-detrend.from")));
        const HeadlessRun again = Velmoran(CovOut(Study()));
        EXPECT_EQ(0, again.exitCode) << Describe(again);
        EXPECT_TRUE(MessagesOf(again).join(u'\n').contains(unknown)) << Describe(again);
        EXPECT_TRUE(residuals == ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub01"))));
    }

    // 16 volumes detrended, the outputs of the last four made read-only, those four volumes taken out.
    MakeFreshFirstStudy(1, 16);
    if (HasFatalFailure()) return;
    const HeadlessRun first = detrendAndCovOut(0);
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    QStringList stale;
    for (int n = 13; n <= 16; ++n) {
        stale << VolumeName(QStringLiteral("Dswr_"), n);
        ASSERT_TRUE(
            QFile::setPermissions(sub01 + u'/' + stale.last(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        ASSERT_TRUE(QFile::remove(sub01 + u'/' + VolumeName(QStringLiteral("swr_"), n)));
    }
    const QMap<QString, QByteArray> residuals = ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub01")));
    const HeadlessRun again = detrendAndCovOut(3);
    EXPECT_EQ(3, again.exitCode) << Describe(again);
    EXPECT_TRUE(MessagesOf(again).join(u'\n').contains(
        QStringLiteral("Sub01 (its detrended volumes are not Detrend's result of one series: ") +
        stale.mid(0, 3).join(QStringLiteral(", ")) + QStringLiteral(" and ") + stale.last() +
        QStringLiteral(" are none of the volumes Detrend wrote when it last detrended the subject")))
        << Describe(again);
    EXPECT_TRUE(residuals == ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub01"))));
}

// 3D to 4D stacks the detrended volumes lying beside the volumes they were made of only as Detrend's
// result of those volumes: once one is cut short, the subject is refused naming it.
TEST_F(SubjectSeriesRerunTest, ThreeDToFourDStacksDetrendedVolumesBesideTheirVolumesOnlyAsDetrendsResult) {
    const HeadlessRun made =
        Run(QStringLiteral(VELMORAN_PYTHON), {kFirstStudy, Study(), QStringLiteral("1"), QStringLiteral("12")});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun detrended = Velmoran(Detrend(Study()));
    ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
    QFile cut(Study() + QStringLiteral("/Sub01/swr_005.nii"));
    const qint64 bytes = cut.size();
    ASSERT_TRUE(cut.resize(bytes / 2));

    const HeadlessRun stacked = Velmoran(ThreeDToFourD(Study()));
    EXPECT_NE(0, stacked.exitCode) << Describe(stacked);
    EXPECT_TRUE(MessagesOf(stacked).join(u'\n').contains(
        QStringLiteral("Sub01 (its detrended volumes are not Detrend's result of the volumes beside them now: "
                       "swr_005.nii changed since Detrend read it (%1 bytes then, %2 now); run Detrend on the study "
                       "again once that is mended)")
            .arg(bytes)
            .arg(bytes / 2)))
        << Describe(stacked);
    EXPECT_FALSE(QFileInfo::exists(Fixed(QStringLiteral("DetrendCoved4D/Sub01/W4D01.nii"))));
}

namespace {

// The residuals Cov Out wrote for `subjects`, by their path below DetrendCoved.
QMap<QString, QByteArray> ResidualsOf(const QString& detrendCoved, const QStringList& subjects) {
    QMap<QString, QByteArray> residuals;
    for (const QString& subject : subjects) {
        const QMap<QString, QByteArray> files = ResidualsIn(detrendCoved + u'/' + subject);
        for (auto file = files.begin(); file != files.end(); ++file)
            residuals.insert(subject + u'/' + file.key(), file.value());
    }
    return residuals;
}

// Sets the time of last modification of every file of `folder` whose name begins with one of
// `prefixes` a minute later: the same bytes, another time (`touch`).
void TouchFiles(const QString& folder, const QStringList& prefixes) {
    for (const QString& prefix : prefixes)
        for (const QString& name : QDir(folder).entryList({prefix + u'*'}, QDir::Files)) {
            QFile file(folder + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << name.toStdString();
            ASSERT_TRUE(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(60),
                                         QFileDevice::FileModificationTime));
        }
}

// Detrend's record in `subjectFolder` as a version that kept no digests wrote it: each file's line
// without its third field.
void DropTheRecordsDigests(const QString& subjectFolder) {
    QFile record(subjectFolder + QStringLiteral("/velmoran-detrend.from"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = record.readAll().split('\n');
    record.close();
    int dropped = 0;
    for (QByteArray& line : lines) {
        QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 4) continue;
        fields.removeAt(2);
        line = fields.join('\t');
        ++dropped;
    }
    ASSERT_GT(dropped, 0);
    ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    record.write(lines.join('\n'));
}

}  // namespace

// The principal-component regression writes its residuals "CDswr_*" beside the detrended volumes it
// reads. Cov Out after it reads the same detrended volumes as Detrend's result of the volumes beside
// them (the regression's residuals are no part of the series Detrend read) and writes the residuals
// it wrote before, byte for byte, with no note.
TEST_F(SubjectSeriesRerunTest, CovOutAfterThePrincipalComponentRegressionBesideTheVolumesWritesWhatItWroteBefore) {
    const QStringList subjects{QStringLiteral("Sub01"), QStringLiteral("Sub02")};
    MakeFreshFirstStudy(2, 12);
    if (HasFatalFailure()) return;
    const HeadlessRun detrended = Velmoran(Detrend(Study()));
    ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
    CopySegmentsIn(subjects);
    if (HasFatalFailure()) return;
    const HeadlessRun first = Velmoran(CovOut(Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const QMap<QString, QByteArray> residuals = ResidualsOf(Fixed(QStringLiteral("DetrendCoved")), subjects);
    ASSERT_EQ(24, residuals.size());

    // What the principal-component regression reads beside the volumes: a brain mask, the segments
    // under its names, the motion table under its name.
    for (const QString& subject : subjects) {
        const QString folder = Study() + u'/' + subject;
        const HeadlessRun mask = Run(QStringLiteral(VELMORAN_PYTHON),
                                     {QStringLiteral("-c"),
                                      QStringLiteral("import sys, nibabel as nib, numpy as np\n"
                                                     "v = nib.load(sys.argv[1])\n"
                                                     "nib.save(nib.Nifti1Image(np.ones(v.shape, np.uint8), v.affine), "
                                                     "sys.argv[2])\n"),
                                      folder + QStringLiteral("/swr_001.nii"),
                                      folder + QStringLiteral("/Brain_mask.nii")});
        ASSERT_EQ(0, mask.exitCode) << Describe(mask);
        for (const auto& [from, to] : {std::pair{"c2rwT1.nii", "mwc2W.nii"}, std::pair{"c3rwT1.nii", "mwc3W.nii"},
                                       std::pair{"rp_aswr.txt", "rp_Wrest.txt"}})
            ASSERT_TRUE(QFile::copy(folder + u'/' + QLatin1String(from), folder + u'/' + QLatin1String(to)));
    }
    // Its note on voxels it wrote as read (these studies' voxels follow no motion) ends it not done.
    const HeadlessRun regressed = Velmoran({QStringLiteral("--command"), QStringLiteral("32866"),
                                            QStringLiteral("--choose"), Study()});
    EXPECT_FALSE(PrintedText(regressed).contains(QStringLiteral("skipped"))) << Describe(regressed);
    ASSERT_TRUE(QFileInfo::exists(Study() + QStringLiteral("/Sub02/CDswr_012.nii"))) << Describe(regressed);
    // Cov Out reads the one file beginning "rp": the regression's copy of the motion table goes.
    for (const QString& subject : subjects)
        ASSERT_TRUE(QFile::remove(Study() + u'/' + subject + QStringLiteral("/rp_Wrest.txt")));

    const HeadlessRun again = Velmoran(CovOut(Study()));
    EXPECT_EQ(0, again.exitCode) << Describe(again);
    EXPECT_FALSE(MessagesOf(again).join(u'\n').contains(QStringLiteral("not known"))) << Describe(again);
    EXPECT_TRUE(residuals == ResidualsOf(Fixed(QStringLiteral("DetrendCoved")), subjects));
}

// Detrend killed while it puts a subject's outputs in place, on volumes delivered again (each as long
// as before): once its record is written, once the outputs are staged, after the first rename and
// after the sixth. The subject's outputs are then not all the files its record names: Cov Out refuses
// the subject naming the first of them and saying to run Detrend again, and writes nothing of it
// (never its residuals of old and new detrended volumes mixed); once Detrend ran again, Cov Out takes
// the new volumes. A stop (SIGTERM) at those steps lets the subject's renames end: Cov Out takes it.
TEST_F(SubjectSeriesRerunTest, DetrendKilledBetweenItsRecordAndItsRenamesLeavesTheSubjectRefusedUntilItRunsAgain) {
    const struct {
        std::string step;
        bool kill;                    // else stopped as SIGTERM stops it
        const char* firstNotWritten;  // the first output the record names that is still the earlier one
    } cases[] = {
        {test_exit::kRecordWritten, true, "Dswr_001.nii"}, {test_exit::kSubjectStaged, true, "Dswr_001.nii"},
        {test_exit::PutInPlace(1), true, "Dswr_002.nii"},  {test_exit::PutInPlace(6), true, "Dswr_007.nii"},
        {test_exit::kRecordWritten, false, nullptr},       {test_exit::PutInPlace(1), false, nullptr},
    };
    const QString sub01 = Study() + QStringLiteral("/Sub01");
    for (const auto& c : cases) {
        SCOPED_TRACE((c.kill ? "killed at " : "stopped at ") + c.step);
        MakeFreshFirstStudy(1, 12);
        if (HasFatalFailure()) return;
        const HeadlessRun detrended = Velmoran(Detrend(Study()));
        ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
        CopySegmentsIn({QStringLiteral("Sub01")});
        const HeadlessRun first = Velmoran(CovOut(Study()));
        ASSERT_EQ(0, first.exitCode) << Describe(first);
        const QMap<QString, QByteArray> residuals = ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub01")));

        for (int n = 1; n <= 12; ++n) {
            const QString volume = sub01 + u'/' + VolumeName(QStringLiteral("swr_"), n);
            DeliverWithOtherValues(volume, volume, 5 + n);
        }
        const char* const variable = c.kill ? "VELMORAN_TEST_EXIT_AT" : "VELMORAN_TEST_STOP_AT";
        qputenv(variable, QByteArray::fromStdString(c.step));
        const HeadlessRun ended = Velmoran(Detrend(Study()));
        qunsetenv(variable);
        const QString told = QStringLiteral("velmoran: %1 at the step \"%2\"")
                                 .arg(QLatin1String(c.kill ? "ended" : "stopped"), QString::fromStdString(c.step));
        ASSERT_TRUE(ended.error.contains(told)) << Describe(ended);
        if (!c.kill) {
            const HeadlessRun taken = Velmoran(CovOut(Study()));
            EXPECT_EQ(0, taken.exitCode) << Describe(taken);
            EXPECT_FALSE(residuals == ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub01"))));
            continue;
        }
        ASSERT_NE(0, ended.exitCode) << Describe(ended);

        const HeadlessRun refused = Velmoran(CovOut(Study()));
        EXPECT_NE(0, refused.exitCode) << Describe(refused);
        const QString said = MessagesOf(refused).join(u'\n');
        EXPECT_TRUE(said.contains(QStringLiteral("Sub01 (its detrended volumes are not the files Detrend's record "
                                                 "names: %1 changed since Detrend recorded it (other bytes of the "
                                                 "same length)")
                                      .arg(QLatin1String(c.firstNotWritten))))
            << Describe(refused);
        EXPECT_TRUE(said.contains(QStringLiteral("; run Detrend on the study again, which writes them anew)")))
            << Describe(refused);
        EXPECT_TRUE(residuals == ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub01"))));

        const HeadlessRun again = Velmoran(Detrend(Study()));
        ASSERT_EQ(0, again.exitCode) << Describe(again);
        const HeadlessRun taken = Velmoran(CovOut(Study()));
        EXPECT_EQ(0, taken.exitCode) << Describe(taken);
        EXPECT_FALSE(residuals == ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub01"))));
    }
}

// A detrended study copied without its times (cp -r), its files touched, or its record one a version
// that kept no digests wrote: where a file's length is the record's and only its time differs, its
// digest decides (none kept: it is another file). So such a study runs Cov Out with no note and the
// residuals of the study as detrended, and a volume or an output of other bytes is refused, naming it.
TEST_F(SubjectSeriesRerunTest, ACopyWithoutTimesRunsAndOtherBytesOfTheSameLengthAreRefusedNamingTheFile) {
    const QStringList subjects{QStringLiteral("Sub01"), QStringLiteral("Sub02")};
    MakeFreshFirstStudy(2, 12);
    if (HasFatalFailure()) return;
    const HeadlessRun detrended = Velmoran(Detrend(Study()));
    ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
    CopySegmentsIn(subjects);
    if (HasFatalFailure()) return;
    const HeadlessRun first = Velmoran(CovOut(Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const QMap<QString, QByteArray> residuals = ResidualsOf(Fixed(QStringLiteral("DetrendCoved")), subjects);

    const QString outputAgain = QStringLiteral("its detrended volumes are not the files Detrend's record names: ");
    const QString volumesAgain =
        QStringLiteral("its detrended volumes are not Detrend's result of the volumes beside them now: ");
    const struct {
        const char* what;
        bool keepTimes;                                // the study copied with cp -a, else cp -r
        std::function<void(const QString& sub01)> change;
        QString refusal;                               // of Sub01; none: it runs as detrended
    } cases[] = {
        {"copied with cp -r", false, [](const QString&) {}, QString()},
        {"every volume and output touched", true,
         [](const QString& sub01) { TouchFiles(sub01, {QStringLiteral("swr_"), QStringLiteral("Dswr_")}); }, QString()},
        {"a record without digests", true, [](const QString& sub01) { DropTheRecordsDigests(sub01); }, QString()},
        {"a record without digests, an output touched", true,
         [](const QString& sub01) {
             DropTheRecordsDigests(sub01);
             TouchFiles(sub01, {QStringLiteral("Dswr_005")});
         },
         outputAgain + QStringLiteral("Dswr_005.nii changed since Detrend recorded it (it was written again, or "
                                      "copied without its time); run Detrend on the study again, which writes them "
                                      "anew")},
        {"copied with cp -r, a volume delivered again", false,
         [](const QString& sub01) {
             DeliverWithOtherValues(sub01 + QStringLiteral("/swr_003.nii"), sub01 + QStringLiteral("/swr_003.nii"), 7);
         },
         volumesAgain + QStringLiteral("swr_003.nii changed since Detrend read it (other bytes of the same length); "
                                       "run Detrend on the study again once that is mended")},
        {"an output written again", true,
         [](const QString& sub01) {
             const QString output = sub01 + QStringLiteral("/Dswr_004.nii");
             DeliverWithOtherValues(output, output, 7);
         },
         outputAgain + QStringLiteral("Dswr_004.nii changed since Detrend recorded it (other bytes of the same "
                                      "length); run Detrend on the study again, which writes them anew")},
        {"a volume added", true,
         [](const QString& sub01) {
             ASSERT_TRUE(QFile::copy(sub01 + QStringLiteral("/swr_012.nii"), sub01 + QStringLiteral("/swr_013.nii")));
         },
         volumesAgain + QStringLiteral("swr_013.nii came after Detrend read the subject; run Detrend on the study "
                                       "again once that is mended")},
    };
    int copies = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString copy = m_dir.filePath(QStringLiteral("copy %1").arg(++copies));
        const HeadlessRun copied =
            Run(QStringLiteral("cp"), {c.keepTimes ? QStringLiteral("-a") : QStringLiteral("-r"), Study(), copy});
        ASSERT_EQ(0, copied.exitCode) << Describe(copied);
        c.change(copy + QStringLiteral("/Sub01"));
        if (HasFatalFailure()) return;
        const HeadlessRun run = Velmoran(CovOut(copy));
        const QString said = MessagesOf(run).join(u'\n');
        EXPECT_FALSE(said.contains(QStringLiteral("not known"))) << Describe(run);
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(0, run.exitCode) << Describe(run);
            EXPECT_TRUE(residuals == ResidualsOf(Fixed(QStringLiteral("DetrendCoved")), subjects)) << Describe(run);
        } else {
            EXPECT_EQ(3, run.exitCode) << Describe(run);
            EXPECT_TRUE(said.contains(QStringLiteral("1 of 2 subjects skipped: Sub01 (") + c.refusal + u')'))
                << Describe(run);
            EXPECT_FALSE(QFileInfo::exists(Fixed(QStringLiteral("DetrendCoved/Sub01"))));
            QMap<QString, QByteArray> sub02 = residuals;
            sub02.removeIf([](const auto& file) { return !file.key().startsWith(QStringLiteral("Sub02/")); });
            EXPECT_TRUE(sub02 == ResidualsOf(Fixed(QStringLiteral("DetrendCoved")), {QStringLiteral("Sub02")}));
        }
    }
}

// A study on a disk that keeps whole seconds (ext4 with 128-byte inodes, in an image mounted as a
// loop device): Detrend run twice in a row, its second run staging outputs of the time (and the
// bytes) of the first's; then volumes delivered again and Detrend twice more. Every run writes its
// subject, the record vouching for what it wrote; Cov Out after it takes the subject with no note.
class WholeSecondsDiskTest : public SubjectSeriesRerunTest {
protected:
    void SetUp() override {
        SubjectSeriesRerunTest::SetUp();
        if (::geteuid() != 0) SKIP_FOR_MISSING_DATA("mounting the disk image of whole seconds takes root");
        const QString image = m_dir.filePath(QStringLiteral("whole-seconds.img"));
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64{96} << 20));
        file.close();
        const HeadlessRun made = Run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-I"),
                                                                   QStringLiteral("128"), image});
        if (made.exitCode != 0) SKIP_FOR_MISSING_DATA("mkfs.ext4 could not make the disk image: " << Describe(made));
        ASSERT_TRUE(QDir().mkpath(Disk()));
        const HeadlessRun mounted =
            Run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, Disk()});
        if (mounted.exitCode != 0) SKIP_FOR_MISSING_DATA("the disk image could not be mounted: " << Describe(mounted));
        m_mounted = true;
    }
    void TearDown() override {
        if (m_mounted) {
            const HeadlessRun unmounted = Run(QStringLiteral("umount"), {Disk()});
            EXPECT_EQ(0, unmounted.exitCode) << Describe(unmounted);
        }
    }
    QString Disk() const { return m_dir.filePath(QStringLiteral("whole seconds")); }

    bool m_mounted = false;
};

TEST_F(WholeSecondsDiskTest, DetrendRunAgainWithinASecondWritesItsSubjectAndCovOutTakesIt) {
    const QString study = Disk() + QStringLiteral("/study");
    const HeadlessRun prepared = Run(QStringLiteral(PREPARE_DATA_ROOT_TOOL), {});
    ASSERT_EQ(0, prepared.exitCode) << Describe(prepared);
    const HeadlessRun made =
        Run(QStringLiteral(VELMORAN_PYTHON), {kFirstStudy, study, QStringLiteral("1"), QStringLiteral("12")});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString sub01 = study + QStringLiteral("/Sub01");
    std::error_code ec;
    const auto written = std::filesystem::last_write_time((sub01 + QStringLiteral("/swr_001.nii")).toStdString(), ec);
    ASSERT_FALSE(ec);
    ASSERT_EQ(0, std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count() % 1000000000)
        << "the disk keeps parts of a second";

    const auto detrendTwiceAndCovOut = [&] {
        const HeadlessRun detrended = Velmoran(Detrend(study) + Detrend(study));
        EXPECT_EQ(0, detrended.exitCode) << Describe(detrended);
        const QString printed = PrintedText(detrended);
        EXPECT_EQ(2, printed.count(QStringLiteral("step: Detrend is completed"))) << Describe(detrended);
        EXPECT_FALSE(printed.contains(QStringLiteral("skipped"))) << Describe(detrended);
        EXPECT_FALSE(printed.contains(QStringLiteral("could not"))) << Describe(detrended);
        if (!QFileInfo::exists(sub01 + QStringLiteral("/c2rwT1.nii"))) {
            for (const char* segment : {"/c2rwT1.nii", "/c3rwT1.nii"})
                EXPECT_TRUE(QFile::copy(study + QStringLiteral("-segments/Sub01") + QLatin1String(segment),
                                        sub01 + QLatin1String(segment)));
        }
        const HeadlessRun covOut = Velmoran(CovOut(study));
        EXPECT_EQ(0, covOut.exitCode) << Describe(covOut);
        EXPECT_FALSE(MessagesOf(covOut).join(u'\n').contains(QStringLiteral("not known"))) << Describe(covOut);
        return ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub01")));
    };
    const QMap<QString, QByteArray> residuals = detrendTwiceAndCovOut();
    EXPECT_EQ(12, residuals.size());
    for (int n = 1; n <= 12; ++n) {
        const QString volume = sub01 + u'/' + VolumeName(QStringLiteral("swr_"), n);
        DeliverWithOtherValues(volume, volume, 3 + n);
    }
    const QMap<QString, QByteArray> delivered = detrendTwiceAndCovOut();
    EXPECT_EQ(12, delivered.size());
    EXPECT_FALSE(residuals == delivered);
}

// On the disk of whole seconds, volumes written, Detrend run and the volumes delivered again within
// one second (each of the length and the time it had when Detrend read it): Cov Out refuses the
// subject naming them, their digests telling what their times cannot, rather than taking the
// residuals of the earlier data with no note.
TEST_F(WholeSecondsDiskTest, VolumesDeliveredAgainWithinTheirSecondAreRefused) {
    const QString study = Disk() + QStringLiteral("/study");
    const HeadlessRun prepared = Run(QStringLiteral(PREPARE_DATA_ROOT_TOOL), {});
    ASSERT_EQ(0, prepared.exitCode) << Describe(prepared);
    const HeadlessRun made =
        Run(QStringLiteral(VELMORAN_PYTHON), {kFirstStudy, study, QStringLiteral("1"), QStringLiteral("12")});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString sub01 = study + QStringLiteral("/Sub01");
    for (const char* segment : {"/c2rwT1.nii", "/c3rwT1.nii"})
        ASSERT_TRUE(QFile::copy(study + QStringLiteral("-segments/Sub01") + QLatin1String(segment),
                                sub01 + QLatin1String(segment)));
    const HeadlessRun detrended = Velmoran(Detrend(study));
    ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);

    QList<QFileInfo> volumes;
    for (int n = 1; n <= 12; ++n) volumes << QFileInfo(sub01 + u'/' + VolumeName(QStringLiteral("swr_"), n));
    for (const QFileInfo& volume : volumes) {
        const QDateTime read = volume.lastModified();
        ASSERT_EQ(0, read.time().msec()) << "the disk keeps parts of a second";
        DeliverWithOtherValues(volume.filePath(), volume.filePath(), 3);
        QFile delivered(volume.filePath());
        ASSERT_TRUE(delivered.open(QIODevice::ReadWrite));
        ASSERT_TRUE(delivered.setFileTime(read, QFileDevice::FileModificationTime));  // within the same second
    }
    const HeadlessRun refused = Velmoran(CovOut(study));
    EXPECT_NE(0, refused.exitCode) << Describe(refused);
    EXPECT_TRUE(MessagesOf(refused).join(u'\n').contains(
        QStringLiteral("Sub01 (its detrended volumes are not Detrend's result of the volumes beside them now: "
                       "swr_001.nii changed since Detrend read it (other bytes of the same length)")))
        << Describe(refused);
    EXPECT_FALSE(QFileInfo::exists(Fixed(QStringLiteral("DetrendCoved/Sub01"))));
}

// A study chained under SPM's import names, then exported again as swr_001 .. (the same volumes) and
// chained again as the README does: Detrend and Cov Out each remove their outputs of the earlier names
// and name them, and 3D to 4D stacks the one series left, the same series as before. The chain run
// once more on the unchanged study removes nothing and writes the same series.
TEST_F(SubjectSeriesRerunTest, CovOutRemovesAndNamesItsResidualsOfVolumesSinceRenamed) {
    const QStringList subjects{QStringLiteral("Sub01"), QStringLiteral("Sub02")};
    const QString coved = Fixed(QStringLiteral("DetrendCoved"));
    MakeFreshFirstStudy(2, 12);
    if (HasFatalFailure()) return;
    const auto renameAll = [&](const std::function<QString(int)>& from, const std::function<QString(int)>& to) {
        for (const QString& subject : subjects)
            for (int n = 1; n <= 12; ++n) {
                const QString folder = Study() + u'/' + subject;
                ASSERT_TRUE(QFile::rename(folder + u'/' + from(n), folder + u'/' + to(n))) << from(n).toStdString();
            }
    };
    const auto swr = [](int n) { return VolumeName(QStringLiteral("swr_"), n); };
    renameAll(swr, SpmVolumeName);
    if (HasFatalFailure()) return;
    const auto seriesWritten = [&] {
        QMap<QString, QByteArray> series;
        const QMap<QString, QByteArray> written = Inventory(Fixed(QStringLiteral("DetrendCoved4D")));
        for (auto file = written.begin(); file != written.end(); ++file)
            if (file.key().contains(QStringLiteral("/W4D"))) series.insert(file.key(), file.value());
        return series;
    };

    const HeadlessRun detrended = Velmoran(Detrend(Study()));
    ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
    CopySegmentsIn(subjects);
    const HeadlessRun chained = Velmoran(CovOut(Study()) + ThreeDToFourD(coved));
    ASSERT_EQ(0, chained.exitCode) << Describe(chained);
    const QMap<QString, QByteArray> series = seriesWritten();
    ASSERT_EQ((QStringList{QStringLiteral("Sub01/W4D01.nii"), QStringLiteral("Sub02/W4D02.nii")}), series.keys());

    renameAll(SpmVolumeName, swr);  // exported again under the names of the export
    if (HasFatalFailure()) return;
    const HeadlessRun again = Velmoran(Detrend(Study()));
    ASSERT_EQ(0, again.exitCode) << Describe(again);
    const HeadlessRun rechained = Velmoran(CovOut(Study()) + ThreeDToFourD(coved));
    EXPECT_EQ(0, rechained.exitCode) << Describe(rechained);
    const QString said = MessagesOf(rechained).join(u'\n');
    QStringList residuals, earlier;
    for (int n = 1; n <= 12; ++n) {
        residuals << VolumeName(QStringLiteral("CDswr_"), n);
        earlier << QStringLiteral("CD") + SpmVolumeName(n);
    }
    for (const QString& subject : subjects) {
        EXPECT_TRUE(said.contains(QStringLiteral("Removed from ") + coved + u'/' + subject +
                                  QStringLiteral(" the files of this batch's numbering that this run did not write "
                                                 "again: ") +
                                  earlier.mid(0, 11).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
                                  earlier.last() + u'.'))
            << subject.toStdString() << Describe(rechained);
        EXPECT_EQ(residuals + QStringList{kCovOutRecord},
                  QDir(coved + u'/' + subject).entryList(QDir::Files, QDir::Name))
            << subject.toStdString();
    }
    EXPECT_EQ(series, seriesWritten());

    const QMap<QString, QByteArray> before = ResidualsOf(coved, subjects);
    const HeadlessRun unchanged = Velmoran(CovOut(Study()) + ThreeDToFourD(coved));
    EXPECT_EQ(0, unchanged.exitCode) << Describe(unchanged);
    EXPECT_FALSE(MessagesOf(unchanged).join(u'\n').contains(QStringLiteral("Removed from"))) << Describe(unchanged);
    EXPECT_EQ(before, ResidualsOf(coved, subjects));
    EXPECT_EQ(series, seriesWritten());
}

namespace {

// The NIfTI data type code of an image's header (bytes 70-71): 4 int16, 16 float32; 0 when unreadable.
int DataTypeOf(const QString& header) {
    QFile file(header);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray bytes = file.read(72);
    return bytes.size() < 72 ? 0 : static_cast<unsigned char>(bytes[70]) | (static_cast<unsigned char>(bytes[71]) << 8);
}

}  // namespace

// The float32 to int16 conversion rewrites every float32 image of a subject folder in place, Detrend's
// outputs and the volumes it read alike; Detrend's record follows it, so Cov Out after it takes the
// detrended volumes as Detrend's, with no note, in either format.
TEST_F(SubjectSeriesRerunTest, ConvertingADetrendedFloat32StudyToInt16LeavesItsDetrendedVolumesVouchedFor) {
    const QString sub01 = Study() + QStringLiteral("/Sub01");
    for (const bool pairs : {false, true}) {
        SCOPED_TRACE(pairs ? ".hdr/.img pairs" : "one-file volumes");
        MakeFreshFirstStudy(1, 12);
        if (HasFatalFailure()) return;
        // The study's volumes as float32 (in pairs: each a .hdr and its .img).
        const HeadlessRun made = Run(
            QStringLiteral(VELMORAN_PYTHON),
            {QStringLiteral("-c"),
             QStringLiteral("import glob, os, sys\nimport nibabel as nib\nimport numpy as np\n"
                            "for f in glob.glob(os.path.join(sys.argv[1], 'swr_*.nii')):\n"
                            "    image = nib.load(f)\n"
                            "    data = np.asanyarray(image.dataobj).astype(np.float32) * np.float32(0.75)\n"
                            "    kind = nib.Nifti1Pair if sys.argv[2] == 'pairs' else nib.Nifti1Image\n"
                            "    out = kind(data, image.affine)\n"
                            "    out.header.set_data_dtype(np.float32)\n"
                            "    out.header['pixdim'][4] = 2.0\n"
                            "    os.remove(f)\n"
                            "    nib.save(out, f[:-4] + ('.hdr' if sys.argv[2] == 'pairs' else '.nii'))\n"),
             sub01, pairs ? QStringLiteral("pairs") : QStringLiteral("one-file")});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
        const QString ending = pairs ? QStringLiteral(".hdr") : QStringLiteral(".nii");
        const HeadlessRun detrended = Velmoran(Detrend(Study()));
        ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
        ASSERT_EQ(16, DataTypeOf(sub01 + QStringLiteral("/Dswr_001") + ending));
        const HeadlessRun converted = Velmoran(
            {QStringLiteral("--command"), QStringLiteral("32874"), QStringLiteral("--choose"), Study()});
        // Done: the files that are no image (the motion table, Detrend's record) are passed over.
        EXPECT_EQ(0, converted.exitCode) << Describe(converted);
        EXPECT_FALSE(MessagesOf(converted).join(u'\n').contains(QStringLiteral("could not"))) << Describe(converted);
        for (int n = 1; n <= 12; ++n) {
            const QString number = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
            EXPECT_EQ(4, DataTypeOf(sub01 + QStringLiteral("/Dswr_") + number + ending)) << n;
            EXPECT_EQ(4, DataTypeOf(sub01 + QStringLiteral("/swr_") + number + ending)) << n;
        }
        CopySegmentsIn({QStringLiteral("Sub01")});
        const HeadlessRun covOut = Velmoran(CovOut(Study()));
        EXPECT_EQ(0, covOut.exitCode) << Describe(covOut);
        EXPECT_FALSE(MessagesOf(covOut).join(u'\n').contains(QStringLiteral("not known"))) << Describe(covOut);
        const QString residuals = pairs ? QStringLiteral("CDswr_*.img") : QStringLiteral("CDswr_*.nii");
        EXPECT_EQ(12, QDir(Fixed(QStringLiteral("DetrendCoved/Sub01"))).entryList({residuals}, QDir::Files).size())
            << Describe(covOut);
    }
}

namespace {

// strace's arguments `options` before the program it runs: LeakSanitizer cannot look at a traced
// process, so a sanitized program under strace leaves the leak check out (its other checks stay).
QStringList StraceArguments(QStringList options) {
    QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    if (!sanitizer.isEmpty()) sanitizer += ':';
    options << QStringLiteral("-E") << QString::fromUtf8("ASAN_OPTIONS=" + sanitizer + "detect_leaks=0");
    return options;
}

// Detrend's record in `subjectFolder` with `edit` applied to its bytes.
void EditTheRecord(const QString& subjectFolder, const std::function<QByteArray(QByteArray)>& edit) {
    QFile record(subjectFolder + QStringLiteral("/velmoran-detrend.from"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray bytes = edit(record.readAll());
    record.close();
    ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(bytes.size(), record.write(bytes));
}

// `record` with the name on its first "read:" line made `name`.
QByteArray FirstReadLineNaming(QByteArray record, const QByteArray& name) {
    const qsizetype line = record.indexOf("\nread: ") + 1;
    const qsizetype end = record.indexOf('\n', line);
    const qsizetype tab = record.lastIndexOf('\t', end);
    return record.replace(tab + 1, end - tab - 1, name);
}

}  // namespace

// A record saved again with Windows line ends or with a blank line is the record it is: the study as
// detrended runs Cov Out with no note, and once Sub01's volumes are delivered again it is refused,
// naming them. A record of other bytes, with a malformed digest, or with a line naming a file outside
// the subject folder refuses Sub01, naming the record and what cannot be read of it, and Cov Out opens
// nothing outside the subject (followed by strace). None of them is read as no record at all.
TEST_F(SubjectSeriesRerunTest, ARecordThatIsThereIsReadAsItIsOrRefusesTheSubjectNamingIt) {
    const QStringList subjects{QStringLiteral("Sub01"), QStringLiteral("Sub02")};
    MakeFreshFirstStudy(2, 12);
    if (HasFatalFailure()) return;
    const HeadlessRun detrended = Velmoran(Detrend(Study()));
    ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
    CopySegmentsIn(subjects);
    if (HasFatalFailure()) return;
    const HeadlessRun first = Velmoran(CovOut(Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const QMap<QString, QByteArray> residuals = ResidualsOf(Fixed(QStringLiteral("DetrendCoved")), subjects);
    // A file outside every subject folder, which a record's line names.
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::copy(Study() + QStringLiteral("/Sub01/swr_001.nii"), elsewhere + QStringLiteral("/file")));

    const auto windows = [](QByteArray record) { return record.replace("\n", "\r\n"); };
    const auto blankLine = [](QByteArray record) { return record.insert(record.indexOf('\n') + 1, "\n"); };
    const QString unreadable =
        QStringLiteral("Detrend's record beside its detrended volumes, velmoran-detrend.from, cannot be read (");
    const QString writesItAnew = QStringLiteral("); run Detrend on the study again, which writes it anew");
    const struct {
        const char* what;
        std::function<QByteArray(QByteArray)> edit;
        bool deliveredAgain;  // Sub01's volumes delivered again with other values
        QString refusal;      // of Sub01; none: it runs as detrended
    } cases[] = {
        {"Windows line ends", windows, false, QString()},
        {"a blank line", blankLine, false, QString()},
        {"Windows line ends, the volumes delivered again", windows, true,
         QStringLiteral("its detrended volumes are not Detrend's result of the volumes beside them now: swr_001.nii "
                        "changed since Detrend read it (other bytes of the same length)")},
        {"a blank line, the volumes delivered again", blankLine, true,
         QStringLiteral("its detrended volumes are not Detrend's result of the volumes beside them now: swr_001.nii "
                        "changed since Detrend read it (other bytes of the same length)")},
        {"other bytes", [](const QByteArray&) { return QByteArray("PK\x03\x04\x14\x00\x08\x00", 8); }, true,
         unreadable + QStringLiteral("line 1 is not its first line, \"Velmoran detrend record\"") + writesItAnew},
        {"a malformed digest",
         [](QByteArray record) {
             const qsizetype digest = record.indexOf('\t', record.indexOf('\t', record.indexOf("\nread: ")) + 1) + 1;
             return record.replace(digest, 4, "ABCD");
         },
         true, unreadable + QStringLiteral("line 2 cannot be read: its digest is malformed") + writesItAnew},
        {"a line naming a file outside the subject folder",
         [](const QByteArray& record) { return FirstReadLineNaming(record, "../../elsewhere/file"); }, true,
         unreadable + QStringLiteral("line 2 cannot be read: it names ../../elsewhere/file, which is no file of the "
                                     "subject folder") +
             writesItAnew},
    };
    int copies = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy beside the study, so "../../elsewhere/file" from its subject folder is the file above.
        const QString copy = m_dir.filePath(QStringLiteral("copy %1").arg(++copies));
        const HeadlessRun copied = Run(QStringLiteral("cp"), {QStringLiteral("-a"), Study(), copy});
        ASSERT_EQ(0, copied.exitCode) << Describe(copied);
        const QString sub01 = copy + QStringLiteral("/Sub01");
        EditTheRecord(sub01, c.edit);
        if (HasFatalFailure()) return;
        for (int n = 1; n <= 12 && c.deliveredAgain; ++n) {
            const QString volume = sub01 + u'/' + VolumeName(QStringLiteral("swr_"), n);
            DeliverWithOtherValues(volume, volume, 3 + n);
        }
        const QString opened = m_dir.filePath(QStringLiteral("opened %1").arg(copies));
        const HeadlessRun run = Run(QStringLiteral("strace"),
                                    StraceArguments({QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                                                     opened, QStringLiteral("-e"), QStringLiteral("trace=%file")}) +
                                        QStringList{kProgram, QStringLiteral("--headless")} + CovOut(copy));
        const QString said = MessagesOf(run).join(u'\n');
        EXPECT_FALSE(said.contains(QStringLiteral("not known"))) << Describe(run);
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(0, run.exitCode) << Describe(run);
            EXPECT_TRUE(residuals == ResidualsOf(Fixed(QStringLiteral("DetrendCoved")), subjects)) << Describe(run);
        } else {
            EXPECT_EQ(3, run.exitCode) << Describe(run);
            EXPECT_TRUE(said.contains(QStringLiteral("1 of 2 subjects skipped: Sub01 (") + c.refusal)) << Describe(run);
            EXPECT_FALSE(QFileInfo::exists(Fixed(QStringLiteral("DetrendCoved/Sub01"))));
        }
        // No call of the run names the file outside the subject folders.
        const QByteArray calls = Contents(opened);
        EXPECT_TRUE(calls.contains("velmoran-detrend.from")) << "strace followed no call";
        EXPECT_FALSE(calls.contains("elsewhere/file"));
    }
}

// Detrend on volumes delivered again, its renames failing from Sub02's fourth output on and every
// rename back failing too (a disk error, injected by strace): it ends naming Sub02, which then holds
// three new and nine earlier detrended volumes. What stays beside them is a record of the new ones,
// so Cov Out and 3D to 4D after it refuse Sub02, naming the first output not in place, and write
// nothing of it; Detrend run again mends it. Sub02 is never left without a record, its mixed volumes
// read with only the note that what they were made from is not known.
TEST_F(SubjectSeriesRerunTest, DetrendWhoseRenamesAndTheirUndoFailLeavesTheSubjectRefused) {
    const QStringList subjects{QStringLiteral("Sub01"), QStringLiteral("Sub02")};
    MakeFreshFirstStudy(2, 12);
    if (HasFatalFailure()) return;
    const HeadlessRun detrended = Velmoran(Detrend(Study()));
    ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
    CopySegmentsIn(subjects);
    if (HasFatalFailure()) return;
    const HeadlessRun first = Velmoran(CovOut(Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const QMap<QString, QByteArray> sub02Residuals = ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub02")));
    for (const QString& subject : subjects)
        for (int n = 1; n <= 12; ++n) {
            const QString volume = Study() + u'/' + subject + u'/' + VolumeName(QStringLiteral("swr_"), n);
            DeliverWithOtherValues(volume, volume, 5 + n);
        }
    const QString sub02 = Study() + QStringLiteral("/Sub02");
    QMap<QString, QByteArray> earlierOutputs;
    for (int n = 1; n <= 12; ++n) {
        const QString name = VolumeName(QStringLiteral("Dswr_"), n);
        earlierOutputs.insert(name, Contents(sub02 + u'/' + name));
    }

    // The subjects are written one after the other, each its record and then its twelve renames: the
    // 17th rename of the run is Sub02's fourth output.
    const HeadlessRun failed = Run(
        QStringLiteral("strace"),
        StraceArguments({QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                         QStringLiteral("-e"), QStringLiteral("trace=rename,renameat,renameat2"), QStringLiteral("-e"),
                         QStringLiteral("inject=rename,renameat,renameat2:error=EIO:when=18+")}) +
            QStringList{kProgram, QStringLiteral("--headless")} + Detrend(Study()));
    EXPECT_EQ(3, failed.exitCode) << Describe(failed);
    const QString failedSaid = MessagesOf(failed).join(u'\n');
    EXPECT_TRUE(failedSaid.contains(QStringLiteral("1 of 2 subjects skipped: Sub02 (could not put ") + sub02 +
                                    QStringLiteral("/Dswr_004.nii in place: Input/output error")))
        << Describe(failed);
    int written = 0;
    for (auto output = earlierOutputs.begin(); output != earlierOutputs.end(); ++output)
        written += Contents(sub02 + u'/' + output.key()) != output.value() ? 1 : 0;
    ASSERT_EQ(3, written) << "the renames back were to fail: " << Describe(failed);
    ASSERT_TRUE(QFileInfo::exists(sub02 + QStringLiteral("/velmoran-detrend.from")));

    const QString refusal = QStringLiteral("Sub02 (its detrended volumes are not the files Detrend's record names: "
                                           "Dswr_004.nii changed since Detrend recorded it (other bytes of the same "
                                           "length); Dswr_005.nii changed since Detrend recorded it");
    const HeadlessRun refused = Velmoran(CovOut(Study()) + ThreeDToFourD(Study()));
    EXPECT_NE(0, refused.exitCode) << Describe(refused);
    const QString said = MessagesOf(refused).join(u'\n');
    EXPECT_EQ(2, said.count(refusal)) << Describe(refused);
    EXPECT_FALSE(said.contains(QStringLiteral("not known"))) << Describe(refused);
    EXPECT_TRUE(sub02Residuals == ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub02"))));
    EXPECT_FALSE(QFileInfo::exists(Fixed(QStringLiteral("DetrendCoved4D/Sub02"))));

    const HeadlessRun again = Velmoran(Detrend(Study()));
    ASSERT_EQ(0, again.exitCode) << Describe(again);
    const HeadlessRun taken = Velmoran(CovOut(Study()));
    EXPECT_EQ(0, taken.exitCode) << Describe(taken);
    EXPECT_FALSE(sub02Residuals == ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub02"))));
}

// A study unpacked from an archive that keeps whole seconds, detrended, then one volume delivered
// again from a later archive of the same second: of the recorded length and time, but other bytes.
// A time of whole seconds vouches for nothing by itself, so the digest tells, and Cov Out refuses the
// subject naming the volume, rather than writing residuals of the earlier data with no note.
TEST_F(SubjectSeriesRerunTest, VolumesOfWholeSecondTimesDeliveredAgainAtTheSameSecondAreRefused) {
    MakeFreshFirstStudy(1, 12);
    if (HasFatalFailure()) return;
    const QString sub01 = Study() + QStringLiteral("/Sub01");
    const auto unpackedAt = [](const QString& file) {
        const timespec times[2] = {{0, UTIME_OMIT}, {1797000000, 0}};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.toLocal8Bit().constData(), times, 0)) << file.toStdString();
    };
    for (int n = 1; n <= 12; ++n) unpackedAt(sub01 + u'/' + VolumeName(QStringLiteral("swr_"), n));
    if (HasFatalFailure()) return;
    const HeadlessRun detrended = Velmoran(Detrend(Study()));
    ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
    CopySegmentsIn({QStringLiteral("Sub01")});
    if (HasFatalFailure()) return;
    const HeadlessRun first = Velmoran(CovOut(Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    EXPECT_FALSE(MessagesOf(first).join(u'\n').contains(QStringLiteral("not known"))) << Describe(first);
    const QMap<QString, QByteArray> residuals = ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub01")));

    const QString volume = sub01 + QStringLiteral("/swr_003.nii");
    DeliverWithOtherValues(volume, volume, 7);
    unpackedAt(volume);
    if (HasFatalFailure()) return;
    const HeadlessRun refused = Velmoran(CovOut(Study()));
    EXPECT_NE(0, refused.exitCode) << Describe(refused);
    EXPECT_TRUE(MessagesOf(refused).join(u'\n').contains(
        QStringLiteral("Sub01 (its detrended volumes are not Detrend's result of the volumes beside them now: "
                       "swr_003.nii changed since Detrend read it (other bytes of the same length); run Detrend on "
                       "the study again once that is mended)")))
        << Describe(refused);
    EXPECT_TRUE(residuals == ResidualsIn(Fixed(QStringLiteral("DetrendCoved/Sub01"))));
}

// Files a person keeps in Cov Out's folder of a subject under names beginning "CDs" (a series of
// their own, ROIs) are none of Cov Out's: the next Cov Out leaves them as they are and names none of
// them; a numbered "CDs..." series there is not Cov Out's for its name alone.
TEST_F(SubjectSeriesRerunTest, CovOutLeavesTheFilesItDidNotWriteInItsFolder) {
    MakeFreshFirstStudy(1, 12);
    if (HasFatalFailure()) return;
    const HeadlessRun detrended = Velmoran(Detrend(Study()));
    ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
    CopySegmentsIn({QStringLiteral("Sub01")});
    if (HasFatalFailure()) return;
    const HeadlessRun first = Velmoran(CovOut(Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const QString output = Fixed(QStringLiteral("DetrendCoved/Sub01"));
    QStringList mine;
    for (const QString& stem : {QStringLiteral("CDsmine_"), QStringLiteral("CDsROI_")})
        for (int n = 1; n <= 3; ++n) {
            mine << VolumeName(stem, n);
            ASSERT_TRUE(QFile::copy(output + QStringLiteral("/CDswr_001.nii"), output + u'/' + mine.last()));
        }
    const QMap<QString, QByteArray> before = ResidualsIn(output);

    const HeadlessRun again = Velmoran(CovOut(Study()));
    EXPECT_EQ(0, again.exitCode) << Describe(again);
    const QString said = MessagesOf(again).join(u'\n');
    EXPECT_FALSE(said.contains(QStringLiteral("Removed from"))) << Describe(again);
    EXPECT_FALSE(said.contains(QStringLiteral("CDs"))) << Describe(again);
    const QMap<QString, QByteArray> after = ResidualsIn(output);
    for (const QString& name : mine) EXPECT_EQ(before.value(name), after.value(name)) << name.toStdString();
    EXPECT_EQ(before.keys(), after.keys());
}

// A hard link the person made beside one of Cov Out's residuals ("ln CDswr_001.nii mycopy.nii") is
// another name of that file, and Cov Out's record states its residuals by their names: once the
// volumes are renamed (swr_* to swrf_*) and Detrend and Cov Out run again, Cov Out removes its
// CDswr_* by its record, naming them, and mycopy.nii stays with the residual's bytes, unnamed.
TEST_F(SubjectSeriesRerunTest, CovOutRemovesItsResidualsByTheirNamesAndKeepsAHardLinkMadeBesideOne) {
    MakeFreshFirstStudy(1, 12);
    if (HasFatalFailure()) return;
    const QString sub01 = Study() + QStringLiteral("/Sub01");
    const HeadlessRun detrended = Velmoran(Detrend(Study()));
    ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
    CopySegmentsIn({QStringLiteral("Sub01")});
    if (HasFatalFailure()) return;
    const HeadlessRun first = Velmoran(CovOut(Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const QString output = Fixed(QStringLiteral("DetrendCoved/Sub01"));
    const QString residual = output + QStringLiteral("/CDswr_001.nii"), copy = output + QStringLiteral("/mycopy.nii");
    ASSERT_EQ(0, ::link(QFile::encodeName(residual).constData(), QFile::encodeName(copy).constData()));
    const QByteArray bytes = Contents(residual);
    ASSERT_FALSE(bytes.isEmpty());

    QStringList earlier;
    for (int n = 1; n <= 12; ++n) {
        earlier << VolumeName(QStringLiteral("CDswr_"), n);
        ASSERT_TRUE(QFile::rename(sub01 + u'/' + VolumeName(QStringLiteral("swr_"), n),
                                  sub01 + u'/' + VolumeName(QStringLiteral("swrf_"), n)));
    }
    const HeadlessRun again = Velmoran(Detrend(Study()));
    ASSERT_EQ(0, again.exitCode) << Describe(again);
    const HeadlessRun covOut = Velmoran(CovOut(Study()));
    EXPECT_EQ(0, covOut.exitCode) << Describe(covOut);
    const QString said = MessagesOf(covOut).join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("Removed from ") + output +
                              QStringLiteral(" the files of this batch's numbering that this run did not write "
                                             "again: ") +
                              earlier.mid(0, 11).join(QStringLiteral(", ")) + QStringLiteral(" and ") + earlier.last() +
                              u'.'))
        << Describe(covOut);
    EXPECT_FALSE(said.contains(QStringLiteral("mycopy"))) << Describe(covOut);
    EXPECT_EQ(bytes, Contents(copy));
    EXPECT_EQ(0, QDir(output).entryList({QStringLiteral("CDswr_*")}, QDir::Files).size());
    EXPECT_EQ(12, QDir(output).entryList({QStringLiteral("CDswrf_*")}, QDir::Files).size());
}
