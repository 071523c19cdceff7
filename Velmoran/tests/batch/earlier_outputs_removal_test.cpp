// What a batch run again removes from a subject's output folder: only a regular file named as the
// batch names that subject's outputs, which the person may write and the run did not read, each named
// in the closing message. The person's files beside the series stay byte for byte (an md5 inventory),
// in a folder the batch makes and in one the person makes; a file of the batch's numbering that stays
// (read-only, another user's, or one the system would not let go) is named with why and the run ends
// not done. A fixed folder whose record names no earlier run loses nothing. An output subject folder
// that is a link onto the input is refused and the input left as it was. Through the program, as a person runs it; the
// superuser runs it without the capabilities that pass over file permissions, so that a read-only
// file is one it may not write.

#include "batch/fixed_folder_fixtures.h"
#include "core/TestExitSteps.h"
#include "headless_run.h"
#include "int16_volumes.h"
#include "missing_test_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kVelmoranProgram = QStringLiteral(VELMORAN_PROGRAM);

// The person's files beside a subject's series: no name 3D to 4D gives (W4D1, W4D9, W4D99, W4D002,
// W4D001), and two it gives that are the person's in other ways: a read-only W4D07 and a link W4D09.
const QStringList kPersonsNames{QStringLiteral("W4D1.nii"),   QStringLiteral("W4D9.nii"),
                                QStringLiteral("W4D99.nii"),  QStringLiteral("W4D002.nii"),
                                QStringLiteral("W4D001.nii"), QStringLiteral("W4D07.nii")};
const QString kPersonsLink = QStringLiteral("W4D09.nii");

QStringList Arguments(const QString& command, const QString& chosen) {
    return {QStringLiteral("--command"), command, QStringLiteral("--choose"), chosen};
}

mode_t ModeOf(const QString& path) {
    struct stat status {};
    return ::lstat(path.toLocal8Bit().constData(), &status) == 0 ? status.st_mode : 0;
}

class EarlierOutputsRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(Root()));
        for (const QString& subject : m_subjects) {
            const std::filesystem::path folder = (Study() + u'/' + subject).toStdString();
            std::filesystem::create_directories(folder);
            const int s = subject.right(1).toInt();
            for (int t = 1; t <= 24; ++t)
                WriteInt16Volume(folder / QStringLiteral("vol_%1.nii").arg(t, 3, 10, QLatin1Char('0')).toStdString(), 3,
                                 static_cast<int16_t>(100 * s + (t * t * 7 + t * s) % 23));
        }
    }

    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString Study() const { return m_dir.filePath(QStringLiteral("study")); }
    QString Aside() const { return m_dir.filePath(QStringLiteral("left out")); }
    QString Fixed(const QString& name) const { return Root() + u'/' + name; }

    // The program, as the person runs it (see the head of the file).
    HeadlessRun Velmoran(const QStringList& arguments) {
        QString program = kVelmoranProgram;
        QStringList prefix;
        if (::geteuid() == 0) {
            const QString bypasses = QStringLiteral("-dac_override,-dac_read_search,-fowner");
            program = QStringLiteral("setpriv");
            prefix = {QStringLiteral("--inh-caps=") + bypasses, QStringLiteral("--bounding-set=") + bypasses,
                      kVelmoranProgram};
        }
        return RunProgram(program, prefix + QStringList{QStringLiteral("--headless")} + arguments, m_dir.path(),
                          Root());
    }
    void LeaveOut(const QString& subject) {
        ASSERT_TRUE(QDir().mkpath(Aside()));
        ASSERT_TRUE(QDir().rename(Study() + u'/' + subject, Aside() + u'/' + subject));
    }
    void TakeBack(const QString& subject) {
        ASSERT_TRUE(QDir().rename(Aside() + u'/' + subject, Study() + u'/' + subject));
    }

    // The person's files in `folder`: each holds its own name; the link leads to a file outside the root.
    void PlacePersonsFiles(const QString& folder) {
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& name : kPersonsNames) {
            QFile file(folder + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
        ASSERT_TRUE(QFile::setPermissions(folder + QStringLiteral("/W4D07.nii"),
                                          QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QFile mine(m_dir.filePath(QStringLiteral("mine.nii")));
        if (!mine.exists()) {
            ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
            mine.write("the person's own");
        }
        ASSERT_TRUE(QFile::link(mine.fileName(), folder + u'/' + kPersonsLink));
    }
    // Each of the person's files is there as it was placed: its bytes, the read-only one still
    // read-only, the link still a link to the person's file.
    void ExpectPersonsFilesAsPlaced(const QString& folder) {
        for (const QString& name : kPersonsNames) {
            QFile file(folder + u'/' + name);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            EXPECT_EQ(name.toUtf8(), file.readAll()) << name.toStdString();
        }
        EXPECT_EQ(0444u, ModeOf(folder + QStringLiteral("/W4D07.nii")) & 07777);
        EXPECT_TRUE(S_ISLNK(ModeOf(folder + u'/' + kPersonsLink)));
        EXPECT_EQ(m_dir.filePath(QStringLiteral("mine.nii")), QFileInfo(folder + u'/' + kPersonsLink).symLinkTarget());
    }

    QTemporaryDir m_dir;
    const QStringList m_subjects{QStringLiteral("Sub01"), QStringLiteral("Sub02"), QStringLiteral("Sub03")};
};

// Whether this machine lets a test bind-mount in a user and mount namespace of its own.
bool CanMountInANamespace(const QString& folder) {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                                           QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$0\""), folder});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

}  // namespace

// 3D to 4D run again once a subject was added in front: Sub03's series moves from W4D02 to W4D03,
// and W4D02 goes; every file of the person's beside it stays as it was, also a read-only W4D07 and
// a link W4D09, which 3D to 4D might have written. The closing message names each file removed, and
// the read-only W4D07, which a later batch would take for a second series: the run is not done. Each
// is named a file of the batch's numbering: W4D07 is the person's, no earlier run wrote it.
TEST_F(EarlierOutputsRemovalTest, ThreeDToFourDRunAgainRemovesTheSeriesItWroteAndNoFileOfThePersons) {
    const QString fixed = Fixed(QStringLiteral("DetrendCoved4D"));
    LeaveOut(QStringLiteral("Sub01"));
    const HeadlessRun first = Velmoran(Arguments(QStringLiteral("32911"), Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    ASSERT_TRUE(QFileInfo::exists(fixed + QStringLiteral("/Sub03/W4D02.nii")));
    PlacePersonsFiles(fixed + QStringLiteral("/Sub03"));
    const QMap<QString, QByteArray> before = Inventory(fixed);

    TakeBack(QStringLiteral("Sub01"));
    const HeadlessRun again = Velmoran(Arguments(QStringLiteral("32911"), Study()));
    EXPECT_EQ(3, again.exitCode) << Describe(again);  // the read-only W4D07 stays beside the new series
    EXPECT_TRUE(MessageOf(again).endsWith(
        QStringLiteral("\nRemoved from ") + fixed +
        QStringLiteral(
            "/Sub02 the file of this batch's numbering that this run did not write again: W4D01.nii.\nRemoved from ") +
        fixed +
        QStringLiteral("/Sub03 the file of this batch's numbering that this run did not write again: W4D02.nii.") +
        QStringLiteral("\nLeft ") + fixed +
        QStringLiteral("/Sub03/W4D07.nii, a file of this batch's numbering that this run did not write again: it is "
                       "read-only. Remove it yourself: a later batch would read it as one of this run's outputs.") +
        // The folder holds a file of two runs beside each other: it stays marked until a run completes.
        QStringLiteral("\nRun it again once what is named above is mended: until it completes, no run reads ") +
        fixed + u'.'))
        << Describe(again);
    ExpectPersonsFilesAsPlaced(fixed + QStringLiteral("/Sub03"));
    const QMap<QString, QByteArray> after = Inventory(fixed);
    // The series moved to its new name, byte for byte the same volumes stacked.
    EXPECT_EQ(before.value(QStringLiteral("Sub03/W4D02.nii")), after.value(QStringLiteral("Sub03/W4D03.nii")));
    QStringList left;
    for (const QString& file : after.keys())
        if (file.startsWith(QStringLiteral("Sub03/"))) left << file.mid(6);
    QStringList expected = kPersonsNames;
    expected << kPersonsLink << QStringLiteral("W4D03.nii");
    expected.sort();
    EXPECT_EQ(expected.join(u' ').toStdString(), left.join(u' ').toStdString());
}

// FunNetwork, whose subject folders the person makes and fills: its very first run writes each
// series and takes nothing of the person's, whatever its name, nor names it: a writable W4D05 too.
TEST_F(EarlierOutputsRemovalTest, FunNetworksFirstRunTakesNothingOfThePersons) {
    const QString fixed = Fixed(QStringLiteral("FunNetwork"));
    for (const QString& subject : m_subjects) {
        PlacePersonsFiles(fixed + u'/' + subject);
        // A name the batch gives, and a file it could remove: the record names no run that wrote it.
        QFile series(fixed + u'/' + subject + QStringLiteral("/W4D05.nii"));
        ASSERT_TRUE(series.open(QIODevice::WriteOnly));
        series.write("the person's W4D05");
    }
    const HeadlessRun run = Velmoran(Arguments(QStringLiteral("32816"), Study()));
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_FALSE(MessageOf(run).contains(QStringLiteral("Removed"))) << Describe(run);
    EXPECT_FALSE(MessageOf(run).contains(QStringLiteral("W4D0"))) << Describe(run);
    for (int place = 1; place <= 3; ++place) {
        const QString folder = fixed + QStringLiteral("/Sub0%1").arg(place);
        SCOPED_TRACE(folder.toStdString());
        ExpectPersonsFilesAsPlaced(folder);
        QFile series(folder + QStringLiteral("/W4D05.nii"));
        EXPECT_TRUE(series.open(QIODevice::ReadOnly));
        EXPECT_EQ(QByteArray("the person's W4D05"), series.readAll());
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/W4D0%1.nii").arg(place)));
    }
}

// FunNetwork run again once a subject was added in front: Sub02's series moves from W4D01 to W4D02
// and Sub03's from W4D02 to W4D03, and the earlier ones go. The person makes and fills these subject
// folders, so a file of the numbering there is not known to be the earlier run's: the closing
// message names each as what is known of it, a file of this batch's numbering, also the person's
// read-only W4D07, which stays.
TEST_F(EarlierOutputsRemovalTest, FunNetworkRunAgainNamesWhatItRemovesAsFilesOfItsNumbering) {
    const QString fixed = Fixed(QStringLiteral("FunNetwork"));
    LeaveOut(QStringLiteral("Sub01"));
    for (const QString& subject : {QStringLiteral("Sub02"), QStringLiteral("Sub03")})
        ASSERT_TRUE(QDir().mkpath(fixed + u'/' + subject));
    const HeadlessRun first = Velmoran(Arguments(QStringLiteral("32816"), Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    ASSERT_TRUE(QFileInfo::exists(fixed + QStringLiteral("/Sub03/W4D02.nii")));
    PlacePersonsFiles(fixed + QStringLiteral("/Sub03"));

    TakeBack(QStringLiteral("Sub01"));
    ASSERT_TRUE(QDir().mkpath(fixed + QStringLiteral("/Sub01")));
    const HeadlessRun again = Velmoran(Arguments(QStringLiteral("32816"), Study()));
    EXPECT_EQ(3, again.exitCode) << Describe(again);  // the read-only W4D07 stays beside the new series
    EXPECT_TRUE(MessageOf(again).endsWith(
        QStringLiteral("\nRemoved from ") + fixed +
        QStringLiteral("/Sub02 the file of this batch's numbering that this run did not write again: W4D01.nii."
                       "\nRemoved from ") +
        fixed +
        QStringLiteral("/Sub03 the file of this batch's numbering that this run did not write again: W4D02.nii."
                       "\nLeft ") +
        fixed +
        QStringLiteral("/Sub03/W4D07.nii, a file of this batch's numbering that this run did not write again: it is "
                       "read-only. Remove it yourself: a later batch would read it as one of this run's outputs.") +
        QStringLiteral("\nRun it again once what is named above is mended: until it completes, no run reads ") +
        fixed + u'.'))
        << Describe(again);
    ExpectPersonsFilesAsPlaced(fixed + QStringLiteral("/Sub03"));
    for (const char* series : {"Sub01/W4D01.nii", "Sub02/W4D02.nii", "Sub03/W4D03.nii"})
        EXPECT_TRUE(QFileInfo::exists(fixed + u'/' + QLatin1String(series))) << series;
}

// Transform to NewData run again with a volume less: the earlier Wr004 goes; the person's Wr1 (no
// name the batch gives) and a read-only Wr007 stay, Wr007 named as a file of the batch's numbering
// (no earlier run wrote it), and the run is not done.
TEST_F(EarlierOutputsRemovalTest, NewDataRunAgainRemovesTheVolumeItNoLongerWritesAndNoFileOfThePersons) {
    const QString subject = Study() + QStringLiteral("/Sub01");
    for (const QString& other : {QStringLiteral("Sub02"), QStringLiteral("Sub03")}) LeaveOut(other);
    for (int t = 5; t <= 24; ++t)
        ASSERT_TRUE(QFile::remove(subject + QStringLiteral("/vol_%1.nii").arg(t, 3, 10, QLatin1Char('0'))));
    WriteInt16Volume((subject + QStringLiteral("/WBA.nii")).toStdString(), 3, 1);
    const HeadlessRun first = Velmoran(Arguments(QStringLiteral("32833"), Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const QString output = Fixed(QStringLiteral("NewData/Sub01"));
    ASSERT_TRUE(QFileInfo::exists(output + QStringLiteral("/Wr004.nii"))) << Describe(first);

    for (const char* name : {"Wr1.nii", "Wr007.nii"}) {
        QFile file(output + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    ASSERT_TRUE(QFile::setPermissions(output + QStringLiteral("/Wr007.nii"), QFileDevice::ReadOwner));
    ASSERT_TRUE(QFile::remove(subject + QStringLiteral("/vol_004.nii")));
    const HeadlessRun again = Velmoran(Arguments(QStringLiteral("32833"), Study()));
    EXPECT_EQ(3, again.exitCode) << Describe(again);
    EXPECT_TRUE(MessageOf(again).endsWith(QStringLiteral("\nRemoved from ") + output +
                                          QStringLiteral(" the file of this batch's numbering that this run did not "
                                                         "write again: Wr004.nii.\nLeft ") +
                                          output +
                                          QStringLiteral("/Wr007.nii, a file of this batch's numbering that this run "
                                                         "did not write again: it is read-only. Remove it yourself: a "
                                                         "later batch would read it as one of this run's outputs.") +
                                          QStringLiteral("\nRun it again once what is named above is mended: until "
                                                         "it completes, no run reads ") +
                                          Fixed(QStringLiteral("NewData")) + u'.'))
        << Describe(again);
    QStringList expected{QStringLiteral("Wr001.nii"), QStringLiteral("Wr002.nii"), QStringLiteral("Wr003.nii"),
                         QStringLiteral("Wr007.nii"), QStringLiteral("Wr1.nii")};
    EXPECT_EQ(expected.join(u' ').toStdString(),
              QDir(output).entryList(QDir::Files, QDir::Name).join(u' ').toStdString());
    for (const char* name : {"Wr1.nii", "Wr007.nii"}) {
        QFile file(output + u'/' + QLatin1String(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(QByteArray(name), file.readAll()) << name;
    }
}

// An earlier series that cannot be removed (a file mounted over, which the system keeps busy) is
// named with the system's reason, and the run ends not done: left there, it would be read as a
// second series of the subject.
TEST_F(EarlierOutputsRemovalTest, AnEarlierOutputThatCannotBeRemovedIsNamedAndTheRunIsNotDone) {
    QDir().mkpath(m_dir.filePath(QStringLiteral("probe")));
    if (!CanMountInANamespace(m_dir.filePath(QStringLiteral("probe"))))
        SKIP_FOR_MISSING_SETUP("no user and mount namespace can be made here, so no file can be mounted over");
    const QString fixed = Fixed(QStringLiteral("DetrendCoved4D"));
    LeaveOut(QStringLiteral("Sub01"));
    const HeadlessRun first = Velmoran(Arguments(QStringLiteral("32911"), Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    TakeBack(QStringLiteral("Sub01"));
    QFile cover(m_dir.filePath(QStringLiteral("cover.nii")));
    ASSERT_TRUE(cover.open(QIODevice::WriteOnly));
    cover.write("mounted over");
    cover.close();
    const QString busy = fixed + QStringLiteral("/Sub03/W4D02.nii");
    const QString script = QStringLiteral(R"(
busy=$1 cover=$2 program=$3 study=$4
mount --bind "$cover" "$busy" || exit 90
"$program" --headless --command 32911 --choose "$study"
echo "exit: $?"
)");
    const HeadlessRun run =
        RunProgram(QStringLiteral("unshare"),
                   {QStringLiteral("-rm"), QStringLiteral("bash"), QStringLiteral("-c"), script, QStringLiteral("bash"),
                    busy, cover.fileName(), kVelmoranProgram, Study()},
                   m_dir.path(), Root());
    EXPECT_TRUE(run.out.contains(QStringLiteral("exit: 3"))) << Describe(run);
    EXPECT_TRUE(MessageOf(run).contains(QStringLiteral("\nCould not remove ") + busy +
                                        QStringLiteral(", a file of this batch's numbering that this run did not "
                                                       "write again: "
                                                       "Device or resource busy. Remove it yourself")))
        << Describe(run);
    EXPECT_TRUE(QFileInfo::exists(fixed + QStringLiteral("/Sub03/W4D03.nii")));
}

// A subject folder of ConstructionZQV replaced by a link onto the band-pass's input folder: the
// subject is refused, naming the link, and the input stays as it was; the other subjects are filtered.
TEST_F(EarlierOutputsRemovalTest, AnOutputSubjectFolderThatIsALinkOntoTheInputIsRefused) {
    for (const char* atlas : {"WBA.nii", "WAAL.nii"}) {
        ASSERT_TRUE(QDir().mkpath(Fixed(QStringLiteral("ZQV/NormTemplate"))));
        WriteInt16Volume((Fixed(QStringLiteral("ZQV/NormTemplate/")) + QLatin1String(atlas)).toStdString(), 3, 1);
    }
    const QString input = Fixed(QStringLiteral("DetrendCoved4D"));
    const QString output = Fixed(QStringLiteral("ConstructionZQV"));
    const QStringList bandPass{QStringLiteral("--command"), QStringLiteral("32870"), QStringLiteral("--press"),
                               QStringLiteral("Starting filter"), QStringLiteral("--choose"), input};
    const HeadlessRun stacked = Velmoran(Arguments(QStringLiteral("32911"), Study()));
    ASSERT_EQ(0, stacked.exitCode) << Describe(stacked);
    const HeadlessRun filtered = Velmoran(bandPass);
    ASSERT_EQ(0, filtered.exitCode) << Describe(filtered);
    ASSERT_TRUE(QDir(output + QStringLiteral("/Sub02")).removeRecursively());
    ASSERT_TRUE(QFile::link(QStringLiteral("../DetrendCoved4D/Sub02"), output + QStringLiteral("/Sub02")));
    const QMap<QString, QByteArray> before = Inventory(input);

    const HeadlessRun again = Velmoran(bandPass);
    EXPECT_EQ(3, again.exitCode) << Describe(again);
    EXPECT_TRUE(MessageOf(again).contains(QStringLiteral("1 of 3 subjects skipped: Sub02 (") + output +
                                          QStringLiteral("/Sub02 is a link to ../DetrendCoved4D/Sub02: the subject's "
                                                         "outputs would be written there, over what it holds. Remove "
                                                         "the link (what it leads to stays as it is) and run the batch "
                                                         "again)")))
        << Describe(again);
    EXPECT_EQ(before, Inventory(input));
    EXPECT_TRUE(S_ISLNK(ModeOf(output + QStringLiteral("/Sub02"))));
}

// 3D to 4D run again once a subject was added in front, and stopped as it takes the third subject:
// Sub02's earlier series W4D01 went when its new W4D02 was in place, and the message of the stopped
// run names it beside the count of subjects written.
TEST_F(EarlierOutputsRemovalTest, AStoppedRunNamesTheEarlierOutputsItRemovedBeforeItEnded) {
    const QString fixed = Fixed(QStringLiteral("DetrendCoved4D"));
    LeaveOut(QStringLiteral("Sub01"));
    const HeadlessRun first = Velmoran(Arguments(QStringLiteral("32911"), Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    TakeBack(QStringLiteral("Sub01"));

    qputenv("VELMORAN_TEST_STOP_AT", QByteArray::fromStdString(test_exit::ComputingItem(3)));
    const HeadlessRun stopped = Velmoran(Arguments(QStringLiteral("32911"), Study()));
    qunsetenv("VELMORAN_TEST_STOP_AT");
    EXPECT_EQ(3, stopped.exitCode) << Describe(stopped);
    EXPECT_FALSE(QFileInfo::exists(fixed + QStringLiteral("/Sub02/W4D01.nii")));
    EXPECT_TRUE(QFileInfo::exists(fixed + QStringLiteral("/Sub02/W4D02.nii")));
    const QString removed = QStringLiteral("Removed from ") + fixed +
                            QStringLiteral("/Sub02 the file of this batch's numbering that this run did not "
                                           "write again: W4D01.nii.");
    const QStringList messages = MessagesOf(stopped);
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&removed](const QString& message) {
        return message.contains(QStringLiteral("2 of 3 subjects were written")) && message.contains(removed);
    })) << Describe(stopped);
}

// Transform to NewData run again once the last volume of Sub01 and Sub02 was taken out, and stopped
// inside Sub03's volume loop (the stop ends the run from within the subject's step): the message of
// the stopped run names the volumes it removed from Sub01 and Sub02, and Sub03 keeps the earlier
// run's volumes.
TEST_F(EarlierOutputsRemovalTest, TransformToNewDataStoppedInsideASubjectNamesTheEarlierOutputsItRemoved) {
    for (const QString& subject : m_subjects)
        WriteInt16Volume((Study() + u'/' + subject + QStringLiteral("/WBA.nii")).toStdString(), 3, 1);
    const HeadlessRun first = Velmoran(Arguments(QStringLiteral("32833"), Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const QString fixed = Fixed(QStringLiteral("NewData"));
    const QMap<QString, QByteArray> earlier = Inventory(fixed + QStringLiteral("/Sub03"));
    ASSERT_EQ(24, earlier.size());
    for (const QString& subject : {QStringLiteral("Sub01"), QStringLiteral("Sub02")})
        ASSERT_TRUE(QFile::remove(Study() + u'/' + subject + QStringLiteral("/vol_024.nii")));

    qputenv("VELMORAN_TEST_STOP_AT", QByteArray::fromStdString(test_exit::ComputingItem(3)));
    const HeadlessRun stopped = Velmoran(Arguments(QStringLiteral("32833"), Study()));
    qunsetenv("VELMORAN_TEST_STOP_AT");
    EXPECT_EQ(3, stopped.exitCode) << Describe(stopped);
    const QString removed = QStringLiteral("Removed from ") + fixed +
                            QStringLiteral("/Sub01 the file of this batch's numbering that this run did not write "
                                           "again: Wr024.nii.\nRemoved from ") +
                            fixed +
                            QStringLiteral("/Sub02 the file of this batch's numbering that this run did not write "
                                           "again: Wr024.nii.");
    const QStringList messages = MessagesOf(stopped);
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&removed](const QString& message) {
        return message.contains(QStringLiteral("2 of 3 subjects were written")) && message.contains(removed);
    })) << Describe(stopped);
    EXPECT_FALSE(QFileInfo::exists(fixed + QStringLiteral("/Sub01/Wr024.nii")));
    EXPECT_EQ(earlier, Inventory(fixed + QStringLiteral("/Sub03")));
}

// Detrend run again once the first four volumes of a subject were dropped: its closing message,
// beside "Detrend is completed" on the step line, names the earlier outputs of those volumes, which
// went, as what it knows of them (the study's own folder keeps no record of the runs that wrote it);
// the other subjects' outputs are written again as they were.
TEST_F(EarlierOutputsRemovalTest, DetrendRunAgainNamesTheEarlierOutputsItRemoved) {
    const HeadlessRun first = Velmoran(Arguments(QStringLiteral("32859"), Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const QString subject = Study() + QStringLiteral("/Sub02");
    for (int t = 1; t <= 4; ++t) ASSERT_TRUE(QFile::remove(subject + QStringLiteral("/vol_00%1.nii").arg(t)));
    const QMap<QString, QByteArray> before = Inventory(Study());

    const HeadlessRun again = Velmoran(Arguments(QStringLiteral("32859"), Study()));
    EXPECT_EQ(0, again.exitCode) << Describe(again);
    EXPECT_EQ(QStringList{QStringLiteral("Detrend is completed\nRemoved from ") + subject +
                          QStringLiteral(" the files of this batch's numbering that this run did not write again: "
                                         "Dvol_001.nii, Dvol_002.nii, Dvol_003.nii and Dvol_004.nii.")},
              MessagesOf(again))
        << Describe(again);
    const QMap<QString, QByteArray> after = Inventory(Study());
    for (auto file = before.begin(); file != before.end(); ++file) {
        if (file.key().startsWith(QStringLiteral("Sub02/Dvol_"))) continue;  // detrended anew, or removed
        if (file.key().endsWith(QStringLiteral("/velmoran-detrend.from"))) continue;  // this run's record
        EXPECT_EQ(file.value(), after.value(file.key())) << file.key().toStdString();
    }
    QStringList detrended = QDir(subject).entryList({QStringLiteral("D*")}, QDir::Files, QDir::Name);
    EXPECT_EQ(20, detrended.size());
    EXPECT_EQ(QStringLiteral("Dvol_005.nii"), detrended.value(0));
}

// 3D to 4D run again once Sub01 was left out: Sub02's series is W4D01 now, and its earlier W4D02,
// which this user may not remove (read-only, or another user's on a data root they share), stays
// byte for byte beside it. It is named with why, and the run ends not done: a later batch would take
// the two for two series of the subject.
TEST_F(EarlierOutputsRemovalTest, AnEarlierSeriesTheRunMayNotRemoveIsNamedWithWhyAndTheRunIsNotDone) {
    const QString fixed = Fixed(QStringLiteral("DetrendCoved4D"));
    const QString earlier = fixed + QStringLiteral("/Sub02/W4D02.nii");
    const struct {
        const char* what;
        bool anotherUsers;
        QString why;
    } cases[] = {
        {"read-only", false, QStringLiteral("it is read-only")},
        {"another user's", true, QStringLiteral("it belongs to nobody, and you may not write it")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.anotherUsers && ::geteuid() != 0) continue;  // only the superuser can give a file away
        if (QFileInfo::exists(Aside() + QStringLiteral("/Sub01"))) TakeBack(QStringLiteral("Sub01"));
        const HeadlessRun first = Velmoran(Arguments(QStringLiteral("32911"), Study()));
        ASSERT_EQ(0, first.exitCode) << Describe(first);
        ASSERT_TRUE(QFileInfo::exists(earlier));
        if (c.anotherUsers)
            ASSERT_EQ(0, ::chown(earlier.toLocal8Bit().constData(), 65534, 65534));
        else
            ASSERT_TRUE(QFile::setPermissions(earlier, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                           QFileDevice::ReadOther));
        const QMap<QString, QByteArray> before = Inventory(fixed);

        LeaveOut(QStringLiteral("Sub01"));
        const HeadlessRun again = Velmoran(Arguments(QStringLiteral("32911"), Study()));
        EXPECT_EQ(3, again.exitCode) << Describe(again);
        EXPECT_TRUE(MessageOf(again).contains(QStringLiteral("\nLeft ") + earlier +
                                              QStringLiteral(", a file of this batch's numbering that this run did "
                                                             "not write again: ") +
                                              c.why +
                                              QStringLiteral(". Remove it yourself: a later batch would read it as one "
                                                             "of this run's outputs.\n")))
            << Describe(again);
        const QString earlierName = QStringLiteral("Sub02/W4D02.nii");
        EXPECT_EQ(before.value(earlierName), Inventory(fixed).value(earlierName));
        EXPECT_TRUE(QFileInfo::exists(fixed + QStringLiteral("/Sub02/W4D01.nii")));
        ASSERT_TRUE(QFile::remove(earlier));
    }
}

// Detrend run again once the first four volumes of a subject were dropped, their earlier outputs
// made read-only: each stays, and is named, as what is known of it in the study's own folder, and
// the run ends not done (a later batch would read them as time points).
TEST_F(EarlierOutputsRemovalTest, DetrendNamesTheReadOnlyEarlierOutputsItLeaves) {
    const HeadlessRun first = Velmoran(Arguments(QStringLiteral("32859"), Study()));
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    const QString subject = Study() + QStringLiteral("/Sub02");
    QString left;
    for (int t = 1; t <= 4; ++t) {
        ASSERT_TRUE(QFile::remove(subject + QStringLiteral("/vol_00%1.nii").arg(t)));
        const QString output = subject + QStringLiteral("/Dvol_00%1.nii").arg(t);
        ASSERT_TRUE(QFile::setPermissions(output, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        left += QStringLiteral("\nLeft ") + output +
                QStringLiteral(", a file of this batch's numbering that this run did not write again: it is read-only. "
                               "Remove it yourself: a later batch would read it as one of this run's outputs.");
    }
    const QMap<QString, QByteArray> before = Inventory(Study());

    const HeadlessRun again = Velmoran(Arguments(QStringLiteral("32859"), Study()));
    EXPECT_EQ(3, again.exitCode) << Describe(again);
    EXPECT_TRUE(MessageOf(again).endsWith(left)) << Describe(again);
    const QMap<QString, QByteArray> after = Inventory(Study());
    for (int t = 1; t <= 4; ++t) {
        const QString output = QStringLiteral("Sub02/Dvol_00%1.nii").arg(t);
        EXPECT_EQ(before.value(output), after.value(output)) << output.toStdString();
    }
}
