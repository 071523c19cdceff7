// The folder batches as a person scripts them: the program run headless with --command and --choose
// on folders written by testdata/batch/make_folder_study.py, whose checks compare the written images
// with nibabel's reading and resampling of the inputs. The merge works on bytes and is checked here.
#include "batch/FolderMergeBatches.h"
#include "batch/SubjectTransformBatches.h"
#include "headless_run.h"
#include "int16_volumes.h"
#include "velmoran_common/data_root.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kStudyScript = QStringLiteral(VELMORAN_TEST_DATA "/batch/make_folder_study.py");

class FolderBatchesTest : public ::testing::Test {
protected:
    // The program writes under a data root that is there; it never makes one.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(Root())); }
    QString Work() const { return m_dir.filePath(QStringLiteral("work")); }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }

    HeadlessRun Script(const QStringList& arguments) {
        return RunProgram(QStringLiteral(VELMORAN_PYTHON), QStringList{kStudyScript} + arguments, m_dir.path(), Root());
    }
    HeadlessRun Velmoran(const QString& command, const QString& chosen) {
        return RunProgram(kProgram,
                          {QStringLiteral("--headless"), QStringLiteral("--command"), command,
                           QStringLiteral("--choose"), chosen},
                          m_dir.path(), Root());
    }
    void MakeStudy(const QString& storage = QStringLiteral("unscaled")) {
        const HeadlessRun made = Script({QStringLiteral("make"), Work(), storage});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
    }

    QTemporaryDir m_dir;
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

}  // namespace

TEST(FolderMergeKeys, DigitStringsCompareByValueWithoutOverflow) {
    struct Case {
        const char* name;
        const char* key;
    };
    // The extension's digits never count; leading zeros do not change the number.
    for (const Case& c : std::vector<Case>{{"a7.dat", "7"},
                                           {"a10.dat", "10"},
                                           {"x1y2.mp3", "12"},
                                           {"notes.txt", ""},
                                           {"s_007_0010.dat", "70010"},
                                           {"b000000000000000000000000000012.dat", "12"},
                                           {"z123456789012345678901234567890.dat", "123456789012345678901234567890"}})
        EXPECT_EQ(c.key, MergeKeyOf(c.name)) << c.name;
    EXPECT_TRUE(MergeKeyLess("9", "10"));
    EXPECT_TRUE(MergeKeyLess("", "1"));  // no digits: 0, first
    EXPECT_TRUE(MergeKeyLess("99999999999999999999", "123456789012345678901234567890"));
    EXPECT_FALSE(MergeKeyLess("12", "12"));
}

TEST(FolderRenumberKeys, ThreeDigitsTenToEightPlacesFromTheEnd) {
    EXPECT_EQ(2, RenumberKeyOf("s_002_01.nii"));
    EXPECT_EQ(1, RenumberKeyOf("s_001_01.img"));
    EXPECT_EQ(123, RenumberKeyOf("rest123_01.hdr"));
    EXPECT_FALSE(RenumberKeyOf("Wr001.nii"));    // too short: the command's own output
    EXPECT_FALSE(RenumberKeyOf("Wr0001.nii"));   // "Wr0" is no number
    EXPECT_FALSE(RenumberKeyOf("rest_a1_01.nii"));
}

TEST(FunTransfNames, TheStudyFoldersNameOnWithTheImageExtensionReplaced) {
    const std::filesystem::path mirror = DataRoot() / "FunTransf4";
    EXPECT_EQ(mirror / "Study" / "Sub01" / "rest_005.hdr",
              FunTransfHeaderPath("/data/E/Study", "/data/E/Study/Sub01/rest_005.nii"));
    // A chosen folder given with a final separator, and a compressed image.
    EXPECT_EQ(mirror / "Study" / "Sub01" / "rest_005.hdr",
              FunTransfHeaderPath("/data/E/Study/", "/data/E/Study/Sub01/rest_005.nii.gz"));
    EXPECT_EQ(mirror / "Study" / "Sub01" / "vol.hdr", FunTransfHeaderPath("/data/E/Study", "/data/E/Study/Sub01/vol.IMG"));
    EXPECT_EQ("Wr007.nii", NumberedOutputName(7));
    EXPECT_EQ("Wr1000.nii", NumberedOutputName(1000));
}

TEST_F(FolderBatchesTest, MergeJoinsByNumberAndASecondMergeEqualsTheFirst) {
    const QString folder = m_dir.filePath(QStringLiteral("merge"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray a7("seven\x00\x01", 7), a9("nine-nine"), a10(3000, 'T'), big("last");
    WriteBytes(folder + QStringLiteral("/a7.dat"), a7);
    WriteBytes(folder + QStringLiteral("/a10.dat"), a10);
    WriteBytes(folder + QStringLiteral("/a9.dat"), a9);
    // More digits than any integer type holds: still ordered by value, after 10.
    WriteBytes(folder + QStringLiteral("/z123456789012345678901234567890.dat"), big);

    const HeadlessRun first = Velmoran(QStringLiteral("32809"), folder);
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    EXPECT_EQ(QStringLiteral("message: Merging documents are complete"), MessageOf(first)) << Describe(first);
    const QByteArray merged = ReadAll(folder + QStringLiteral("/FileZScores.dat"));
    EXPECT_EQ(a7 + a9 + a10 + big, merged);

    // The output is never its own input: a second merge writes the same bytes.
    const HeadlessRun second = Velmoran(QStringLiteral("32809"), folder);
    ASSERT_EQ(0, second.exitCode) << Describe(second);
    EXPECT_EQ(merged, ReadAll(folder + QStringLiteral("/FileZScores.dat")));
    EXPECT_EQ(5u, QDir(folder).entryList(QDir::Files).size());  // no temporary left behind
}

TEST_F(FolderBatchesTest, AMergeThatCannotBeWrittenSaysSoInsteadOfTheCompletionText) {
    const QString folder = m_dir.filePath(QStringLiteral("merge"));
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteBytes(folder + QStringLiteral("/a1.dat"), "one");
    WriteBytes(folder + QStringLiteral("/a2.dat"), "two");
    // A folder where the output belongs: the merged file cannot be put there.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/FileZScores.dat")));

    const HeadlessRun run = Velmoran(QStringLiteral("32809"), folder);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(MessageOf(run).contains(QStringLiteral("Opening FileZScores write failed ") + folder +
                                        QStringLiteral("/FileZScores.dat: Is a directory")))
        << Describe(run);
    EXPECT_FALSE(run.out.join(u'\n').contains(QStringLiteral("Merging documents are complete"))) << Describe(run);
    EXPECT_EQ(3u, QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size());  // nothing left
}

// s_002_01.nii, s_001_01.nii and the pair s_003_01.hdr/.img become Wr002.nii, Wr001.nii and Wr003.nii.
TEST_F(FolderBatchesTest, RenumberingWritesWrByNumberAndNamesWhatItSkipsOnASecondRun) {
    MakeStudy();
    const QString folder = Work() + QStringLiteral("/renumber");
    const HeadlessRun run = Velmoran(QStringLiteral("32827"), folder);
    ASSERT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_FALSE(run.out.join(u'\n').contains(QStringLiteral("message: "))) << Describe(run);
    const HeadlessRun checked = Script({QStringLiteral("check-renumber"), Work()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);

    // Its own outputs are too short for the number: skipped and named, the others written again.
    const HeadlessRun again = Velmoran(QStringLiteral("32827"), folder);
    EXPECT_EQ(3, again.exitCode) << Describe(again);
    EXPECT_TRUE(MessageOf(again).contains(QStringLiteral("3 of 6 files skipped: Wr001.nii (")) &&
                MessageOf(again).contains(QStringLiteral("; Wr003.nii (")))
        << Describe(again);
    const HeadlessRun checkedAgain = Script({QStringLiteral("check-renumber"), Work()});
    EXPECT_EQ(0, checkedAgain.exitCode) << Describe(checkedAgain);
}

TEST_F(FolderBatchesTest, GroupTransformResamplesEachA2VolumeOntoTheSubjectsReference) {
    MakeStudy();
    const HeadlessRun run = Velmoran(QStringLiteral("32826"), Work() + QStringLiteral("/group"));
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message:  Group nifti image transformation is completed, transformed images (Wr*.nii) "
                             "were placed in the current directory\n1 of 2 subjects skipped: Sub02 (no a2 volumes "
                             "(a2...))"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Script({QStringLiteral("check-group"), Work()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

TEST_F(FolderBatchesTest, MirrorToFunTransfWritesEachImageOnceAsAPairAndCountsTheRest) {
    MakeStudy();
    const HeadlessRun run = Velmoran(QStringLiteral("32832"), Work() + QStringLiteral("/funtransf"));
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: Renaming nifti image is completed, renamed files were placed in the "
                             "directory %1/FunTransf4\n3 files that are not images were skipped\n"
                             "1 of 2 subjects skipped: Sub02 (no images)")
                  .arg(Root()),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Script({QStringLiteral("check-funtransf"), Work(), Root()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

// A subject's mirror folder that is a link (onto the subject's own folder) would have the copies
// written where it leads: the subject is refused, naming the link, and what it leads to stays as it was.
TEST_F(FolderBatchesTest, MirrorToFunTransfRefusesASubjectWhoseMirrorFolderIsALink) {
    MakeStudy();
    const QString study = Work() + QStringLiteral("/funtransf");
    const QString mirror = Root() + QStringLiteral("/FunTransf4/funtransf");
    const HeadlessRun first = Velmoran(QStringLiteral("32832"), study);  // the study is the mirror's own
    ASSERT_TRUE(QDir(mirror + QStringLiteral("/Sub01")).removeRecursively()) << Describe(first);
    ASSERT_TRUE(QFile::link(study + QStringLiteral("/Sub01"), mirror + QStringLiteral("/Sub01")));
    const QStringList before = QDir(study + QStringLiteral("/Sub01")).entryList(QDir::Files);

    const HeadlessRun run = Velmoran(QStringLiteral("32832"), study);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(MessageOf(run).contains(QStringLiteral("Sub01 (%1/Sub01 is a link to %2/Sub01").arg(mirror, study)))
        << Describe(run);
    EXPECT_EQ(before, QDir(study + QStringLiteral("/Sub01")).entryList(QDir::Files));
    EXPECT_TRUE(QFileInfo(mirror + QStringLiteral("/Sub01")).isSymLink());
}

TEST_F(FolderBatchesTest, TransformToNewDataPutsEachVolumeOnTheSubjectsWbaGrid) {
    MakeStudy();
    const HeadlessRun run = Velmoran(QStringLiteral("32833"), Work() + QStringLiteral("/newdata"));
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(MessageOf(run).startsWith(
        QStringLiteral("message: Nifiti image transform finish\n2 of 3 subjects skipped: Sub02 (no WBA image "
                       "(WBA...)); Sub03 (rest_002.nii could not be read: ")))
        << Describe(run);
    // The damaged volume keeps the subject's other volume out too: no partial set, no empty folder.
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/NewData/Sub03")));
    // Waal.nii, the MAT and the text file beside the volumes are no volumes: exactly Wr001..Wr005.
    const HeadlessRun checked = Script({QStringLiteral("check-newdata"), Work(), Root(), QStringLiteral("5")});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

// Volumes stored with a scale (one for every volume, one per volume as SPM writes them, an intercept):
// the transforms write what nibabel reads as the resampling of the inputs' values, 0 where the input
// does not reach, and the mirror copies each with its scale.
class ScaledFolderBatchesTest : public FolderBatchesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScaledFolderBatchesTest, TransformsAndTheMirrorHoldTheInputsValues) {
    MakeStudy(QString::fromLatin1(GetParam()));
    const HeadlessRun newData = Velmoran(QStringLiteral("32833"), Work() + QStringLiteral("/newdata"));
    EXPECT_EQ(3, newData.exitCode) << Describe(newData);  // Sub02 and Sub03 as in the unscaled study
    const HeadlessRun checkedNewData = Script({QStringLiteral("check-newdata"), Work(), Root(), QStringLiteral("5")});
    EXPECT_EQ(0, checkedNewData.exitCode) << Describe(checkedNewData);

    const HeadlessRun group = Velmoran(QStringLiteral("32826"), Work() + QStringLiteral("/group"));
    EXPECT_EQ(3, group.exitCode) << Describe(group);
    const HeadlessRun checkedGroup = Script({QStringLiteral("check-group"), Work()});
    EXPECT_EQ(0, checkedGroup.exitCode) << Describe(checkedGroup);

    const HeadlessRun mirror = Velmoran(QStringLiteral("32832"), Work() + QStringLiteral("/funtransf"));
    EXPECT_EQ(3, mirror.exitCode) << Describe(mirror);
    const HeadlessRun checkedMirror = Script({QStringLiteral("check-funtransf"), Work(), Root()});
    EXPECT_EQ(0, checkedMirror.exitCode) << Describe(checkedMirror);
}

INSTANTIATE_TEST_SUITE_P(Storages, ScaledFolderBatchesTest, ::testing::Values("shared", "per-volume", "intercept"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A volume left out of a subject (too much motion) and the batch run again: the subject's volumes
// are the four it has now, the earlier run's fifth goes, and a file of the person's stays.
TEST_F(FolderBatchesTest, TransformToNewDataAgainWithAVolumeLessLeavesNoVolumeOfTheEarlierRun) {
    MakeStudy();
    const QString study = Work() + QStringLiteral("/newdata");
    const HeadlessRun first = Velmoran(QStringLiteral("32833"), study);
    ASSERT_TRUE(QFileInfo::exists(Root() + QStringLiteral("/NewData/Sub01/Wr005.nii"))) << Describe(first);
    WriteBytes(Root() + QStringLiteral("/NewData/Sub01/notes.txt"), "the person's");
    ASSERT_TRUE(QFile::remove(study + QStringLiteral("/Sub01/rest_005.nii")));
    const HeadlessRun again = Velmoran(QStringLiteral("32833"), study);
    EXPECT_EQ(3, again.exitCode) << Describe(again);  // Sub02 and Sub03 as before
    const HeadlessRun checked = Script({QStringLiteral("check-newdata"), Work(), Root(), QStringLiteral("4")});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
    EXPECT_EQ(QByteArray("the person's"), ReadAll(Root() + QStringLiteral("/NewData/Sub01/notes.txt")));
}

TEST_F(FolderBatchesTest, CancellingTheFolderQuestionDoesNothing) {
    MakeStudy();
    for (const char* command : {"32809", "32827", "32826", "32832", "32833"}) {
        const HeadlessRun run = Velmoran(QString::fromLatin1(command), QString());
        EXPECT_EQ(0, run.exitCode) << command << Describe(run);
        EXPECT_TRUE(MessageOf(run).isEmpty()) << command << Describe(run);
    }
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/NewData")));
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/FunTransf4")));
    EXPECT_FALSE(QFileInfo::exists(Work() + QStringLiteral("/renumber/Wr001.nii")));
}

namespace {

// A batch that writes several files per subject, on a study of three subjects of 12 volumes.
struct WholeSubjectCase {
    const char* batch;
    const char* command;
    const char* volumeStem;  // the volumes are <stem>001.nii .. <stem>012.nii
    const char* reference;   // the grid they are put on (the mirror copies it too)
    // The folder holding a subject's outputs, from the data root, the study and the subject's name.
    std::function<QString(const QString&, const QString&, const QString&)> outputFolder;
    int outputsPerSubject;
    bool folderOfItsOwn;  // the outputs go in a folder the batch makes, not beside the volumes
};

const std::vector<WholeSubjectCase> kWholeSubjectCases{
    {"transform to NewData", "32833", "swr_", "WBA.nii",
     [](const QString& root, const QString&, const QString& subject) {
         return root + QStringLiteral("/NewData/") + subject;
     },
     12, true},
    {"mirror to FunTransf4", "32832", "swr_", "WBA.nii",
     [](const QString& root, const QString&, const QString& subject) {
         return root + QStringLiteral("/FunTransf4/study/") + subject;
     },
     26, true},  // 13 .hdr/.img pairs
    {"group transform", "32826", "a2_", "rest_01.nii",
     [](const QString&, const QString& study, const QString& subject) { return study + u'/' + subject; }, 12, false},
};

// Each subject's volume t holds 100 x subject + t + `change`, on the reference's grid.
void WriteStudy(const QString& study, const WholeSubjectCase& c, int change) {
    for (int s = 1; s <= 3; ++s) {
        const std::filesystem::path folder = QStringLiteral("%1/Sub0%2").arg(study).arg(s).toStdString();
        std::filesystem::create_directories(folder);
        WriteInt16Volume(folder / c.reference, 12, 1);
        for (int t = 1; t <= 12; ++t)
            WriteInt16Volume(
                folder / QStringLiteral("%1%2.nii").arg(QLatin1String(c.volumeStem)).arg(t, 3, 10, QLatin1Char('0')).toStdString(),
                12, static_cast<int16_t>(100 * s + t + change));
    }
}

// The md5 of every file in `folder` that is none of the study's own (the group transform writes
// beside the volumes), staged files included.
QMap<QString, QByteArray> OutputsIn(const QString& folder, const WholeSubjectCase& c) {
    QMap<QString, QByteArray> files;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        const bool input =
            entry.fileName().startsWith(QLatin1String(c.volumeStem)) || entry.fileName() == QLatin1String(c.reference);
        if (input && !c.folderOfItsOwn) continue;
        QFile file(entry.filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << entry.filePath().toStdString();
        files.insert(entry.fileName(), QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5));
    }
    return files;
}

}  // namespace

// A volume of Sub01 truncated (an interrupted copy): the subject is skipped, naming the volume, and
// none of its outputs is put in place. Run again after the volumes changed, its folder holds the
// earlier run's outputs byte for byte, never new ones beside them; on a first run, nothing of it.
TEST_F(FolderBatchesTest, ASubjectWithATruncatedVolumeKeepsItsEarlierOutputsAndGetsNoPartialSet) {
    const QString study = m_dir.filePath(QStringLiteral("study"));
    for (const WholeSubjectCase& c : kWholeSubjectCases) {
        for (const bool earlierRun : {true, false}) {
            SCOPED_TRACE(std::string(c.batch) + (earlierRun ? ", run again" : ", first run"));
            ASSERT_TRUE(QDir(study).removeRecursively() && QDir(Root()).removeRecursively() && QDir().mkpath(Root()));
            WriteStudy(study, c, 0);
            const QString sub01 = c.outputFolder(Root(), study, QStringLiteral("Sub01"));
            const QString sub02 = c.outputFolder(Root(), study, QStringLiteral("Sub02"));
            QMap<QString, QByteArray> earlier01, earlier02;
            if (earlierRun) {
                const HeadlessRun first = Velmoran(QString::fromLatin1(c.command), study);
                ASSERT_EQ(0, first.exitCode) << Describe(first);
                earlier01 = OutputsIn(sub01, c);
                earlier02 = OutputsIn(sub02, c);
                ASSERT_EQ(c.outputsPerSubject, earlier01.size());
            }
            WriteStudy(study, c, 50);
            const QString truncated = QLatin1String(c.volumeStem) + QStringLiteral("008.nii");
            std::filesystem::resize_file((study + QStringLiteral("/Sub01/") + truncated).toStdString(), 352 + 30);

            const HeadlessRun run = Velmoran(QString::fromLatin1(c.command), study);
            EXPECT_EQ(3, run.exitCode) << Describe(run);
            EXPECT_TRUE(MessageOf(run).contains(QStringLiteral("1 of 3 subjects skipped: Sub01 (") + truncated +
                                                QStringLiteral(" could not be read: ")))
                << Describe(run);
            EXPECT_EQ(earlier01, OutputsIn(sub01, c)) << Describe(run);
            if (!earlierRun && c.folderOfItsOwn) {
                EXPECT_FALSE(QFileInfo::exists(sub01)) << "an empty subject folder is left";
            }
            // The other subjects are written anew.
            const QMap<QString, QByteArray> written02 = OutputsIn(sub02, c);
            EXPECT_EQ(c.outputsPerSubject, written02.size());
            if (earlierRun) {
                EXPECT_NE(earlier02, written02);
            }
        }
    }
}

namespace {

// `stem`001.nii .. `stem`<last>.nii in `folder`, volume t holding `base` + t, 12x2x2 voxels.
void WriteSeries(const QString& folder, const QString& stem, int last, int base) {
    std::filesystem::create_directories(folder.toStdString());
    for (int t = 1; t <= last; ++t)
        WriteInt16Volume(
            (folder + u'/' + stem + QStringLiteral("%1.nii").arg(t, 3, 10, QLatin1Char('0'))).toStdString(), 12,
            static_cast<int16_t>(base + t));
}

// The names of the files of `folder` beginning "Wr", one after another.
std::string WrFilesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("Wr*")}, QDir::Files, QDir::Name).join(u' ').toStdString();
}

std::string WrNames(int last) {
    QStringList names;
    for (int t = 1; t <= last; ++t) names << QString::fromStdString(NumberedOutputName(t));
    return names.join(u' ').toStdString();
}

}  // namespace

// A detrended study holds swr_* and Dswr_* in each subject: two series, refused naming both, and
// nothing written for that subject. A mean image beside one series is no time point of it: the
// subject's Wr001 .. Wr012 are those of the folder without it, and the closing message names it.
TEST_F(FolderBatchesTest, TransformToNewDataTakesTheSubjectsOneSeries) {
    const QString study = m_dir.filePath(QStringLiteral("study"));
    WriteSeries(study + QStringLiteral("/Sub01"), QStringLiteral("swr_"), 12, 100);
    WriteSeries(study + QStringLiteral("/Sub01"), QStringLiteral("Dswr_"), 12, 150);
    WriteSeries(study + QStringLiteral("/Sub02"), QStringLiteral("swr_"), 12, 200);
    for (const QString& subject : {QStringLiteral("/Sub01"), QStringLiteral("/Sub02")})
        WriteInt16Volume((study + subject + QStringLiteral("/WBA.nii")).toStdString(), 12, 1);
    const HeadlessRun alone = Velmoran(QStringLiteral("32833"), study);
    ASSERT_EQ(3, alone.exitCode) << Describe(alone);
    const QString sub02 = Root() + QStringLiteral("/NewData/Sub02");
    const QMap<QString, QByteArray> withoutMean = OutputsIn(sub02, kWholeSubjectCases.front());

    WriteInt16Volume((study + QStringLiteral("/Sub02/meanswr_001.nii")).toStdString(), 12, 999);
    ASSERT_TRUE(QDir(Root() + QStringLiteral("/NewData")).removeRecursively());
    const HeadlessRun run = Velmoran(QStringLiteral("32833"), study);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: Nifiti image transform finish\n"
                             "Left out, as no time point of the subject's series:\n"
                             "Sub02: meanswr_001.nii (beside swr_* (12 volumes))\n"
                             "1 of 2 subjects skipped: Sub01 (the folder holds 2 numbered series of different names, "
                             "Dswr_* (12 volumes) and swr_* (12 volumes), where one series of the subject was "
                             "expected: move the series that is not the subject's (an earlier run's, or its volumes "
                             "before a rename) out of the folder, then run again)"),
              MessageOf(run))
        << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/NewData/Sub01")));
    EXPECT_EQ(WrNames(12), WrFilesIn(sub02));
    EXPECT_EQ(withoutMean, OutputsIn(sub02, kWholeSubjectCases.front()));
}

// The group transform run again once a2_011 and a2_012 were taken out: the subject holds Wr001 ..
// Wr010 alone, the earlier run's Wr011 and Wr012 removed and named; a file of the person's stays.
TEST_F(FolderBatchesTest, GroupTransformAgainWithTwoVolumesLessLeavesNoEarlierWrBeyondTheNewSet) {
    const QString study = m_dir.filePath(QStringLiteral("study"));
    const QString subject = study + QStringLiteral("/Sub01");
    WriteSeries(subject, QStringLiteral("a2_"), 12, 100);
    WriteInt16Volume((subject + QStringLiteral("/rest_01.nii")).toStdString(), 12, 1);
    const HeadlessRun first = Velmoran(QStringLiteral("32826"), study);
    ASSERT_EQ(0, first.exitCode) << Describe(first);
    ASSERT_EQ(WrNames(12), WrFilesIn(subject));
    const QByteArray wr001 = ReadAll(subject + QStringLiteral("/Wr001.nii"));
    WriteBytes(subject + QStringLiteral("/Wr1.nii"), "the person's");
    for (const char* taken : {"/a2_011.nii", "/a2_012.nii"}) ASSERT_TRUE(QFile::remove(subject + QLatin1String(taken)));

    const HeadlessRun again = Velmoran(QStringLiteral("32826"), study);
    EXPECT_EQ(0, again.exitCode) << Describe(again);
    EXPECT_TRUE(MessageOf(again).endsWith(QStringLiteral("\nRemoved from ") + subject +
                                          QStringLiteral(" the files of this batch's numbering that this run did "
                                                         "not write again: Wr011.nii and Wr012.nii.")))
        << Describe(again);
    EXPECT_EQ(WrNames(10) + " Wr1.nii", WrFilesIn(subject));
    EXPECT_EQ(wr001, ReadAll(subject + QStringLiteral("/Wr001.nii")));
    EXPECT_EQ(QByteArray("the person's"), ReadAll(subject + QStringLiteral("/Wr1.nii")));
}
