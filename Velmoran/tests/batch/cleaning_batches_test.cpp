// The document's cleaning batches as a person scripts them: `velmoran --headless --command ID
// --choose STUDY` on studies written by testdata/batch/cleaning_reference.py, the printed progress
// and closing message (the bad subject named, exit 3), and the outputs checked by the same script
// against numpy/scipy.

#include "batch/detrended_origin_note.h"
#include "core/DetrendRecord.h"
#include "core/MotionTable.h"
#include "core/TestExitSteps.h"
#include "headless_run.h"
#include "int16_volumes.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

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
    // The script's "DrrW..." volumes carry no record of Detrend's.
    EXPECT_EQ(QStringLiteral("message: ") + QString::fromUtf8(c.finished) + u'\n' +
                  NotKnownOriginLine(QStringLiteral("Sub1 and Sub2")) +
                  QStringLiteral("\n1 of 3 subjects skipped: Sub3 (rp_Wrest.txt holds 100 rows of six numbers, "
                                 "not 230)"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference(QString::fromUtf8(c.check));
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

// Sub1's motion columns 3 and 4 equal: column 4 carries nothing beyond the others. Sub1 is fitted
// on the rest, which spans the same (its corrected volumes are lstsq's of the whole design), and the
// closing message names the column.
TEST_P(RegressionBatchTest, TwoEqualMotionColumnsAreFittedAsOneAndTheClosingMessageNamesTheOther) {
    const RegressionCase c = GetParam();
    const HeadlessRun made = Reference(QStringLiteral("make-regression"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun equal = Reference(QStringLiteral("equal-motion-columns"));
    ASSERT_EQ(0, equal.exitCode) << Describe(equal);
    const HeadlessRun run = Batch(c.id);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: ") + QString::fromUtf8(c.finished) +
                  QStringLiteral("\nSub1: Motion column 4 carried nothing beyond the other regressors (it is zero, "
                                 "constant or a copy of another); the fit was made without it.\n") +
                  NotKnownOriginLine(QStringLiteral("Sub1 and Sub2")) +
                  QStringLiteral("\n1 of 3 subjects skipped: Sub3 (rp_Wrest.txt holds 100 rows of six numbers, "
                                 "not 230)"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference(QString::fromUtf8(c.check));
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

// A volume on another grid among Sub1's skips Sub1 naming the volume, its grid and the grid the
// others share, not as a brain mask missing or off the volume's grid; Sub2 is written.
TEST_P(RegressionBatchTest, AVolumeOnAnotherGridSkipsItsSubjectNamingTheVolumeAndItsGrid) {
    const RegressionCase c = GetParam();
    const HeadlessRun made = Reference(QStringLiteral("make-regression"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    WriteInt16Volume((Study() + QStringLiteral("/Sub1/DrrW0005.nii")).toStdString(), 3, 7);
    const HeadlessRun run = Batch(c.id);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: ") + QString::fromUtf8(c.finished) + u'\n' +
                  NotKnownOriginLine(QStringLiteral("Sub2")) +
                  QStringLiteral("\n2 of 3 subjects skipped: Sub1 (DrrW0005.nii differs from the other volumes in size: "
                                 "it is 3x2x2, the other 229 are 31x37x31); Sub3 (rp_Wrest.txt holds 100 rows of six "
                                 "numbers, not 230)"),
              MessageOf(run))
        << Describe(run);
    EXPECT_TRUE(QDir(Study() + QStringLiteral("/Sub1")).entryList({QStringLiteral("CDrrW*")}, QDir::Files).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(Study() + QStringLiteral("/Sub2/CDrrW0230.nii"))) << Describe(run);
}

// An image of the prefix beside the series (a mean image "DrrWmean.nii") is no time point: the
// corrected volumes are lstsq's of the 230 volumes, none is written of it, and the closing message
// names it. A volume numbered under a second padding beside its first (DrrW1.nii beside DrrW0001.nii)
// skips its subject naming both.
TEST_P(RegressionBatchTest, AnImageOfAnotherNameIsLeftOutAndTwoVolumesOfOneNumberAreRefused) {
    const RegressionCase c = GetParam();
    const HeadlessRun made = Reference(QStringLiteral("make-regression"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    for (const QString& subject : {QStringLiteral("/Sub1/"), QStringLiteral("/Sub2/")})
        ASSERT_TRUE(QFile::copy(Study() + subject + QStringLiteral("DrrW0001.nii"),
                                Study() + subject + QStringLiteral("DrrWmean.nii")));
    const HeadlessRun run = Batch(c.id);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: ") + QString::fromUtf8(c.finished) +
                  QStringLiteral("\nLeft out, as no time point of the subject's series:\nSub1: DrrWmean.nii (beside "
                                 "DrrW* (230 volumes))\nSub2: DrrWmean.nii (beside DrrW* (230 volumes))\n") +
                  NotKnownOriginLine(QStringLiteral("Sub1 and Sub2")) +
                  QStringLiteral("\n1 of 3 subjects skipped: Sub3 (rp_Wrest.txt holds 100 rows of six numbers, "
                                 "not 230)"),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference(QString::fromUtf8(c.check));
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
    EXPECT_FALSE(QFileInfo::exists(Study() + QStringLiteral("/Sub1/CDrrWmean.nii")));

    ASSERT_TRUE(QFile::copy(Study() + QStringLiteral("/Sub2/DrrW0001.nii"), Study() + QStringLiteral("/Sub2/DrrW1.nii")));
    const HeadlessRun again = Batch(c.id);
    EXPECT_EQ(3, again.exitCode) << Describe(again);
    EXPECT_TRUE(MessageOf(again).contains(QStringLiteral(
        "Sub2 (DrrW0001.nii and DrrW1.nii are both volume 1 of DrrW*, where a series holds one volume per number: move "
        "the volumes of one naming (an earlier run's, or the volumes before a renumbering) out of the folder, then run "
        "again)")))
        << Describe(again);
    EXPECT_FALSE(QFileInfo::exists(Study() + QStringLiteral("/Sub2/CDrrW1.nii")));
}

// Sub1's volumes as Detrend's record states it wrote them, of a volume that changed since it read it
// (written again by hand, cut short): the subject is refused naming it and saying to run Detrend
// again, and nothing is written for it; Sub2, of no record, is read as it is.
TEST_P(RegressionBatchTest, DetrendedVolumesOfAVolumeChangedSinceDetrendReadItRefuseTheirSubject) {
    const RegressionCase c = GetParam();
    const HeadlessRun made = Reference(QStringLiteral("make-regression"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const std::filesystem::path sub1 = (Study() + QStringLiteral("/Sub1")).toStdString();
    DetrendRecord record;
    for (const auto& entry : std::filesystem::directory_iterator(sub1))
        if (entry.path().filename().string().starts_with("DrrW"))
            record.wrote.push_back(*RecordedStampOf(entry.path()));
    ASSERT_EQ(230u, record.wrote.size());
    WriteInt16Volume(sub1 / "rrW0001.nii", 3, 7);
    RecordedFile read = *RecordedStampOf(sub1 / "rrW0001.nii");
    read.bytes += 2;
    record.read.push_back(read);
    std::string error;
    ASSERT_TRUE(WriteDetrendRecord(sub1, record, error)) << error;

    const HeadlessRun run = Batch(c.id);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(MessageOf(run).contains(
        QStringLiteral("Sub1 (its detrended volumes are not Detrend's result of the volumes beside them now: "
                       "rrW0001.nii changed since Detrend read it (%1 bytes then, %2 now); run Detrend on the study "
                       "again once that is mended)")
            .arg(read.bytes)
            .arg(read.bytes - 2)))
        << Describe(run);
    EXPECT_TRUE(MessageOf(run).contains(NotKnownOriginLine(QStringLiteral("Sub2")))) << Describe(run);
    EXPECT_TRUE(QDir(Study() + QStringLiteral("/Sub1")).entryList({QStringLiteral("CDrrW*")}, QDir::Files).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(Study() + QStringLiteral("/Sub2/CDrrW0230.nii"))) << Describe(run);
}

INSTANTIATE_TEST_SUITE_P(CovariatesAndMotion, RegressionBatchTest,
                         ::testing::Values(RegressionCase{32863, "check-covariates", "Regression of covaribles finish"},
                                           RegressionCase{32864, "check-motion",
                                                          "Regression of motion parameters finish"}),
                         [](const ::testing::TestParamInfo<RegressionCase>& info) {
                             return "Command" + std::to_string(info.param.id);
                         });

// Why the principal-component regression wrote voxels as read, closing its note on a subject.
#define kWrittenAsReadWhy                                                                                   \
    "(a voxel's components are the same in every volume, so two or more leave its fit without a solution, " \
    "and a voxel whose variables do not vary has none)."

// The closing message's note on a subject in `count` of whose voxels no component could be removed.
QString WrittenAsReadNote(const QString& subject, const QString& count) {
    return subject + QStringLiteral(": No principal component could be removed in ") + count +
           QStringLiteral(" voxels; they were written as read " kWrittenAsReadWhy);
}

// The notes for the counts the numpy reference (check-pca) printed, "Sub1: 203708" a line, each
// ending in a newline; none for a subject whose every voxel was regressed.
QString WrittenAsReadNotes(const HeadlessRun& reference) {
    QString notes;
    for (const QString& line : reference.out) {
        const QStringList words = line.split(QStringLiteral(": "));
        if (words.size() == 2 && words[1] != QStringLiteral("0")) notes += WrittenAsReadNote(words[0], words[1]) + u'\n';
    }
    return notes;
}

struct BeyondPrecisionCase {
    int id;
    const char* make;
    const char* finished;
    const char* reason;  // Sub1's, after "rp_Wrest.txt row 5 holds 1e+308"
    const char* sub3;
    const char* sub2Note = "";  // the closing message's note on Sub2's fit, "" for none
};

class BeyondPrecisionBatchTest : public CleaningBatchesTest,
                                 public ::testing::WithParamInterface<BeyondPrecisionCase> {};

// A motion value of 1e308 in row 5 of Sub1's table skips Sub1, naming the table, the row and why,
// and leaves no corrected volume of it (a fit that went on would write NaN in every inside voxel).
TEST_P(BeyondPrecisionBatchTest, AMotionValueBeyondTheRegressionsPrecisionSkipsItsSubjectNamingTheRow) {
    const BeyondPrecisionCase c = GetParam();
    const HeadlessRun made = Reference(QString::fromUtf8(c.make));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    QFile file(Study() + QStringLiteral("/Sub1/rp_Wrest.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QList<QByteArray> lines = file.readAll().split('\n');
    QList<QByteArray> numbers = lines[4].split(' ');
    numbers.front() = "1e308";
    lines[4] = numbers.join(' ');
    file.resize(0);
    file.write(lines.join('\n'));
    file.close();

    const HeadlessRun run = Batch(c.id);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: ") + QString::fromUtf8(c.finished) + u'\n' + QString::fromUtf8(c.sub2Note) +
                  NotKnownOriginLine(QStringLiteral("Sub2")) +
                  QStringLiteral("\n2 of 3 subjects skipped: Sub1 (rp_Wrest.txt row 5 holds 1e+308") +
                  QString::fromUtf8(c.reason) + QStringLiteral("); Sub3 (") + QString::fromUtf8(c.sub3) + u')',
              MessageOf(run))
        << Describe(run);
    const auto corrected = [this](const char* subject) {
        return QDir(Study() + u'/' + QLatin1String(subject))
            .entryList({QStringLiteral("C*")}, QDir::Files | QDir::CaseSensitive);
    };
    EXPECT_TRUE(corrected("Sub1").isEmpty());
    EXPECT_FALSE(corrected("Sub2").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    CovariatesMotionAndPrincipalComponents, BeyondPrecisionBatchTest,
    ::testing::Values(
        BeyondPrecisionCase{32863, "make-regression", "Regression of covaribles finish",
                            " in column 1, too large for the regression to compute in double precision",
                            "rp_Wrest.txt holds 100 rows of six numbers, not 230"},
        BeyondPrecisionCase{32864, "make-regression", "Regression of motion parameters finish",
                            " in column 1, too large for the regression to compute in double precision",
                            "rp_Wrest.txt holds 100 rows of six numbers, not 230"},
        BeyondPrecisionCase{32866, "make-pca", "Regression of covaribles finish",
                            " as the sum of its absolute translations, too large for the principal-component "
                            "regression to compute in single precision",
                            "no motion file (rp_W...)",
                            // numpy's count for Sub2 (check-pca prints it)
                            "Sub2: No principal component could be removed in 54099 voxels; they were written as "
                            "read " kWrittenAsReadWhy "\n"}),
    [](const ::testing::TestParamInfo<BeyondPrecisionCase>& info) {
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

// The batches on int16 volumes stored with a scale: one factor for every volume, a factor per volume
// (a 4D series one for the whole), slope 1 and intercept 1000. Each computes on the values, stored x
// slope + intercept, so the reference's checks, which read every image's values with nibabel, hold as
// for the unscaled study: the regressions against lstsq and numpy's principal components, the in-place
// band-pass against numpy's FFT, the mask-mean removal, and the masking (0 outside the mask as read,
// also with the intercept).
struct ScaledCase {
    const char* make;
    int id;
    const char* check;
};
struct ScaledStore {
    const char* store;
    ScaledCase batch;
};

void PrintTo(const ScaledStore& c, std::ostream* out) {
    *out << c.store << ", " << c.batch.make << ", command " << c.batch.id << ", " << c.batch.check;
}

class ScaledVolumesBatchTest : public CleaningBatchesTest, public ::testing::WithParamInterface<ScaledStore> {};

TEST_P(ScaledVolumesBatchTest, ComputesOnTheValuesTheHeaderDefines) {
    const ScaledStore c = GetParam();
    const QStringList make{kReference, QString::fromUtf8(c.batch.make), Study(), QString::fromUtf8(c.store)};
    const HeadlessRun made = RunProgram(QStringLiteral(VELMORAN_PYTHON), make, m_dir.path(), Root());
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = Batch(c.batch.id);
    EXPECT_EQ(3, run.exitCode) << Describe(run);  // Sub3 is skipped in every study, as unscaled
    const HeadlessRun checked = Reference(QString::fromUtf8(c.batch.check));
    EXPECT_EQ(0, checked.exitCode) << Describe(checked) << Describe(run);
}

std::vector<ScaledStore> ScaledStores() {
    const ScaledCase batches[] = {{"make-regression", 32863, "check-covariates"},
                                  {"make-regression", 32864, "check-motion"},
                                  {"make-pca", 32866, "check-pca"},
                                  {"make-series", 32836, "check-bandpass"},
                                  {"make-series", 32837, "check-maskmean"},
                                  {"make-images", 32871, "check-masked"}};
    std::vector<ScaledStore> stores;
    for (const char* store : {"one-scale", "scale-per-volume", "intercept"})
        for (const ScaledCase& batch : batches) stores.push_back({store, batch});
    return stores;
}

INSTANTIATE_TEST_SUITE_P(Stores, ScaledVolumesBatchTest, ::testing::ValuesIn(ScaledStores()),
                         [](const ::testing::TestParamInfo<ScaledStore>& info) {
                             std::string name = std::string(info.param.store) + "_" + info.param.batch.check;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name + "_" + std::to_string(info.param.batch.id);
                         });

std::string FileBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The principal-component batch writes what numpy's working of the method gives: per voxel the
// system of one row (1, component values), solved for one component (output 0) and without a
// solution for two or more (the voxel written as read), as Sub2's voxels of one component and
// Sub1's of three or four show; the closing message counts the voxels written as read per subject.
// It stores each motion row as absolute values with the two sums, and its outputs are what the
// library's own two passes give on the same files with that table.
TEST_F(CleaningBatchesTest, PrincipalComponentBatchEqualsTheLibraryRunOnTheSameInputsWithTheSummedMotionTable) {
    const HeadlessRun made = Reference(QStringLiteral("make-pca"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = Batch(32866);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    ExpectProgressShown(run);
    const HeadlessRun checked = Reference(QStringLiteral("check-pca"));
    ASSERT_EQ(0, checked.exitCode) << Describe(checked);
    ASSERT_EQ(2, checked.out.size()) << Describe(checked);
    EXPECT_EQ(QStringLiteral("message: Regression of covaribles finish\n") + WrittenAsReadNotes(checked) +
                  NotKnownOriginLine(QStringLiteral("Sub1 and Sub2")) +
                  QStringLiteral("\n1 of 3 subjects skipped: Sub3 (no motion file (rp_W...))"),
              MessageOf(run))
        << Describe(run);

    constexpr int kVolumes = 30;
    std::vector<MOTIONPAR> motion;
    std::string error;
    ASSERT_TRUE(ReadMotionTable((Study() + QStringLiteral("/pca_motion.txt")).toStdString(), kVolumes, motion, error))
        << error;
    // The row (0.1, -0.2, 0.3, -0.01, 0.02, -0.03) as the regression takes it.
    const double firstRow[6] = {0.6, 0.06, 0.3, 0.01, 0.02, 0.03};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(firstRow[k], motion[0].dbValue[k], 1e-12) << k;

    const std::string folder = (Study() + QStringLiteral("/Sub1/")).toStdString();
    KVQ_NIFTI_IO io;
    KVQ_fMRIProcessing processing;
    nifti_image* mask = io.nifti_image_read(folder + "Brain_mask.nii", 1);
    nifti_image* white = io.nifti_image_read(folder + "mwc2W.nii", 1);
    nifti_image* csf = io.nifti_image_read(folder + "mwc3W.nii", 1);
    ASSERT_TRUE(mask && white && csf);
    const auto volumeName = [](int t) {
        char name[32];
        std::snprintf(name, sizeof name, "Dswr%04d.nii", t + 1);
        return std::string(name);
    };
    REGRESSPAR* coefficients = nullptr;
    for (int t = 0; t < kVolumes; ++t) {
        nifti_image* volume = io.nifti_image_read(folder + volumeName(t), 1);
        ASSERT_NE(nullptr, volume);
        processing.CorrelationMatrix(volume, mask, white, csf, t, kVolumes, motion.data(), &coefficients);
        io.ReleaseImage(volume);
    }
    ASSERT_NE(nullptr, coefficients);
    for (int t = 0; t < kVolumes; ++t) {
        nifti_image* volume = io.nifti_image_read(folder + volumeName(t), 1);
        ASSERT_NE(nullptr, volume);
        const nifti_image* expected = processing.PCARegressOutCov(volume, mask, white, csf, t, motion.data(), coefficients);
        ASSERT_NE(nullptr, expected);
        nifti_image* written = io.nifti_image_read(folder + "C" + volumeName(t), 1);
        ASSERT_NE(nullptr, written) << "C" << volumeName(t);
        ASSERT_EQ(expected->nvox * expected->nbyper, written->nvox * written->nbyper);
        EXPECT_EQ(0, std::memcmp(expected->data, written->data, static_cast<size_t>(expected->nvox * expected->nbyper)))
            << "C" << volumeName(t);
        io.ReleaseImage(volume);
        io.ReleaseImage(written);
    }
    processing.RegressUninitialize();
}

struct PrincipalComponentEndCase {
    const char* what;
    const char* prepare;  // the reference's command after make-pca
    int exitCode;
    const char* written;  // the subjects written, of volumes no record of Detrend's vouches for
};

class PrincipalComponentEndTest : public CleaningBatchesTest,
                                  public ::testing::WithParamInterface<PrincipalComponentEndCase> {};

// A run whose subjects all completed ends not done (exit 3) when voxels were written as read, its
// closing message counting them per subject; where every voxel kept one component, and so was
// regressed, it ends done.
TEST_P(PrincipalComponentEndTest, VoxelsWrittenAsReadLeaveTheRunNotDone) {
    const PrincipalComponentEndCase c = GetParam();
    const HeadlessRun made = Reference(QStringLiteral("make-pca"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun prepared = Reference(QString::fromUtf8(c.prepare));
    ASSERT_EQ(0, prepared.exitCode) << Describe(prepared);
    const HeadlessRun run = Batch(32866);
    EXPECT_EQ(c.exitCode, run.exitCode) << Describe(run);
    const HeadlessRun checked = Reference(QStringLiteral("check-pca"));
    ASSERT_EQ(0, checked.exitCode) << Describe(checked);
    const QString notes = WrittenAsReadNotes(checked);
    EXPECT_EQ(c.exitCode == 0, notes.isEmpty()) << Describe(checked);
    EXPECT_EQ(QStringLiteral("message: Regression of covaribles finish\n") + notes +
                  NotKnownOriginLine(QString::fromUtf8(c.written)) + u'\n',
              MessageOf(run) + u'\n')
        << Describe(run);
}

INSTANTIATE_TEST_SUITE_P(
    PrincipalComponents, PrincipalComponentEndTest,
    ::testing::Values(PrincipalComponentEndCase{"VoxelsWrittenAsRead", "pca-without-sub3", 3, "Sub1 and Sub2"},
                      PrincipalComponentEndCase{"EveryVoxelRegressed", "pca-one-component", 0, "Sub2"}),
    [](const ::testing::TestParamInfo<PrincipalComponentEndCase>& info) { return std::string(info.param.what); });

TEST_F(CleaningBatchesTest, BothNormalisationsWriteTheSameVolumesWithEachSubjectsOwnParametersAndMaskingIsIdempotent) {
    const HeadlessRun made = Reference(QStringLiteral("make-images"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString skipped = QStringLiteral("\n1 of 3 subjects skipped: Sub3 (no parameter file (..._sn.mat))");

    const HeadlessRun first = Batch(32869);
    EXPECT_EQ(3, first.exitCode) << Describe(first);
    ExpectProgressShown(first);
    EXPECT_EQ(QStringLiteral("message: nifti image normalized to individual space finish") + skipped, MessageOf(first))
        << Describe(first);
    const QStringList outputs{QStringLiteral("wCrest_0001.nii"), QStringLiteral("wCrest_0002.nii")};
    std::map<QString, std::string> firstBytes;
    for (const QString& subject : {QStringLiteral("Sub1"), QStringLiteral("Sub2")}) {
        QDir folder(Study() + u'/' + subject);
        EXPECT_EQ(outputs, folder.entryList({QStringLiteral("w*")}, QDir::Files)) << subject.toStdString();
        for (const QString& name : outputs) {
            firstBytes[subject + u'/' + name] = FileBytes(folder.filePath(name));
            ASSERT_TRUE(folder.remove(name));
        }
    }
    // Sub3 has no parameter file or reference of its own, and took no other subject's.
    EXPECT_TRUE(QDir(Study() + QStringLiteral("/Sub3")).entryList({QStringLiteral("w*")}, QDir::Files).isEmpty());
    // The two subjects' parameters differ, so their outputs do.
    EXPECT_NE(firstBytes[QStringLiteral("Sub1/wCrest_0001.nii")], firstBytes[QStringLiteral("Sub2/wCrest_0001.nii")]);

    const HeadlessRun second = Batch(32861);
    EXPECT_EQ(3, second.exitCode) << Describe(second);
    EXPECT_EQ(QStringLiteral("message: nifti image normalized to individual space finish") + skipped, MessageOf(second))
        << Describe(second);
    for (const auto& [name, bytes] : firstBytes)
        EXPECT_EQ(bytes, FileBytes(Study() + u'/' + name)) << name.toStdString();

    const HeadlessRun masked = Batch(32871);
    EXPECT_EQ(3, masked.exitCode) << Describe(masked);
    ExpectProgressShown(masked);
    EXPECT_EQ(QStringLiteral("message: Masking nifti_images finish\n") +
                  NotKnownOriginLine(QStringLiteral("Sub1 and Sub2")) +
                  QStringLiteral("\n1 of 3 subjects skipped: Sub3 (no brain mask (Brai...))"),
              MessageOf(masked))
        << Describe(masked);
    const HeadlessRun checked = Reference(QStringLiteral("check-masked"));
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
    // A second run finds nothing left to mask.
    const QStringList volumes{QStringLiteral("DrrW0001.nii"), QStringLiteral("DrrW0002.nii"), QStringLiteral("DrrW0003.img")};
    std::map<QString, std::string> maskedBytes;
    for (const QString& name : volumes) maskedBytes[name] = FileBytes(Study() + QStringLiteral("/Sub1/") + name);
    EXPECT_EQ(3, Batch(32871).exitCode);
    for (const QString& name : volumes)
        EXPECT_EQ(maskedBytes[name], FileBytes(Study() + QStringLiteral("/Sub1/") + name)) << name.toStdString();
}

namespace {

// The line of Detrend's record in `subject` that states the output `name`; none when there is none.
std::optional<RecordedFile> RecordedOutput(const QString& subject, const std::string& name) {
    const std::optional<DetrendRecord> record = ReadDetrendRecord(subject.toStdString());
    if (!record) return std::nullopt;
    for (const RecordedFile& file : record->wrote)
        if (file.name == name) return file;
    return std::nullopt;
}

}  // namespace

// Detrend, then the masking of its outputs in place, then the covariate regression of the masked
// volumes: the masking brings Detrend's record up to date for the volumes it wrote, so the regression
// takes them as Detrend's (no note, no refusal) and regresses the masked values. Sub3, one of whose
// outputs was edited by hand after Detrend, keeps that output's line as it was: its record vouches for
// the subject no more after the masking than before (and its short motion table skips it anyway).
TEST_F(CleaningBatchesTest, MaskingDetrendsOutputsKeepsThemDetrendsForTheRegressionAfterIt) {
    const HeadlessRun made = Reference(QStringLiteral("make-regression"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QStringList subjects{QStringLiteral("Sub1"), QStringLiteral("Sub2"), QStringLiteral("Sub3")};
    for (const QString& subject : subjects) {
        QDir folder(Study() + u'/' + subject);
        for (const QString& name : folder.entryList({QStringLiteral("DrrW*")}, QDir::Files))
            ASSERT_TRUE(folder.rename(name, name.mid(1)));  // the volumes Detrend is to read, "rrW0001.nii" ...
    }
    const HeadlessRun detrended = Batch(32859);
    ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);

    // One voxel of an output changed by hand, its length kept.
    const QString sub3 = Study() + QStringLiteral("/Sub3");
    const std::optional<RecordedFile> edited = RecordedOutput(sub3, "DrrW0005.nii");
    ASSERT_TRUE(edited.has_value());
    {
        QFile output(sub3 + QStringLiteral("/DrrW0005.nii"));
        ASSERT_TRUE(output.open(QIODevice::ReadWrite));
        ASSERT_TRUE(output.seek(352 + 2 * 1000));
        ASSERT_EQ(2, output.write("\x11\x22", 2));
    }
    // Sub1's and Sub2's detrended volumes as they are before the masking.
    for (const QString& subject : {QStringLiteral("Sub1"), QStringLiteral("Sub2")}) {
        const QString copies = Study() + QStringLiteral("_original/") + subject;
        ASSERT_TRUE(QDir().mkpath(copies));
        const QDir folder(Study() + u'/' + subject);
        for (const QString& name : folder.entryList({QStringLiteral("DrrW*")}, QDir::Files))
            ASSERT_TRUE(QFile::copy(folder.filePath(name), copies + u'/' + name));
    }

    const HeadlessRun masked = Batch(32871);
    const QString maskedSaid = MessageOf(masked);
    EXPECT_TRUE(maskedSaid.startsWith(QStringLiteral("message: Masking nifti_images finish"))) << Describe(masked);
    for (const QString& subject : {QStringLiteral("Sub1"), QStringLiteral("Sub2")})
        EXPECT_FALSE(maskedSaid.contains(subject)) << Describe(masked);
    EXPECT_TRUE(maskedSaid.contains(QStringLiteral("Sub3"))) << Describe(masked);
    const HeadlessRun maskedChecked = Reference(QStringLiteral("check-masked-copies"));
    EXPECT_EQ(0, maskedChecked.exitCode) << Describe(maskedChecked);
    EXPECT_EQ(edited, RecordedOutput(sub3, "DrrW0005.nii"));

    const HeadlessRun regressed = Batch(32863);
    EXPECT_EQ(3, regressed.exitCode) << Describe(regressed);
    EXPECT_TRUE(MessageOf(regressed).startsWith(
        QStringLiteral("message: Regression of covaribles finish\n1 of 3 subjects skipped: Sub3 (")))
        << Describe(regressed);
    EXPECT_FALSE(MessageOf(regressed).contains(QStringLiteral("not known"))) << Describe(regressed);
    const HeadlessRun checked = Reference(QStringLiteral("check-covariates"));
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

// The masking killed while it puts Sub1's masked volumes in place, once Detrend's record states them
// (before the first rename, or after it): the regression after it refuses Sub1, naming the detrended
// volume that is not the file the record states and saying to run Detrend again (never the note that
// what they were made from is not known), while Sub2, which the masking never reached, is taken as
// Detrend's.
TEST_F(CleaningBatchesTest, AMaskingKilledBetweenDetrendsRecordAndItsRenamesLeavesTheSubjectNotVouchedFor) {
    for (const std::string& step : {std::string(test_exit::kRecordWritten), test_exit::PutInPlace(1)}) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(QDir(Study()).removeRecursively());
        const HeadlessRun made = Reference(QStringLiteral("make-regression"));
        ASSERT_EQ(0, made.exitCode) << Describe(made);
        for (const QString& subject : {QStringLiteral("Sub1"), QStringLiteral("Sub2"), QStringLiteral("Sub3")}) {
            QDir folder(Study() + u'/' + subject);
            for (const QString& name : folder.entryList({QStringLiteral("DrrW*")}, QDir::Files))
                ASSERT_TRUE(folder.rename(name, name.mid(1)));
        }
        const HeadlessRun detrended = Batch(32859);
        ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);

        qputenv("VELMORAN_TEST_EXIT_AT", QByteArray::fromStdString(step));
        const HeadlessRun killed = Batch(32871);
        qunsetenv("VELMORAN_TEST_EXIT_AT");
        ASSERT_EQ(-1, killed.exitCode) << Describe(killed);

        const HeadlessRun regressed = Batch(32863);
        const QString said = MessageOf(regressed);
        EXPECT_FALSE(said.contains(QStringLiteral("not known"))) << Describe(regressed);
        EXPECT_TRUE(said.contains(QStringLiteral("skipped: Sub1 (its detrended volumes are not the files Detrend's "
                                                 "record names: DrrW000")))
            << Describe(regressed);
        EXPECT_TRUE(said.contains(QStringLiteral("; run Detrend on the study again, which writes them anew)")))
            << Describe(regressed);
        EXPECT_FALSE(said.contains(QStringLiteral("Sub2"))) << Describe(regressed);
    }
}

// A copy beside a subject's series ("Crest_copy_0001.nii" beside Crest_*, "DrrWmean.nii" beside DrrW*)
// is no time point: it is neither normalised nor masked, and each closing message names it.
TEST_F(CleaningBatchesTest, ACopyBesideTheSeriesIsNeitherNormalisedNorMaskedAndIsNamed) {
    const HeadlessRun made = Reference(QStringLiteral("make-images"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const QString sub1 = Study() + QStringLiteral("/Sub1/");
    ASSERT_TRUE(QFile::copy(sub1 + QStringLiteral("Crest_0001.nii"), sub1 + QStringLiteral("Crest_copy_0001.nii")));
    ASSERT_TRUE(QFile::copy(sub1 + QStringLiteral("DrrW0001.nii"), sub1 + QStringLiteral("DrrWmean.nii")));
    const std::string copy = FileBytes(sub1 + QStringLiteral("DrrWmean.nii"));

    const HeadlessRun normalised = Batch(32869);
    EXPECT_EQ(3, normalised.exitCode) << Describe(normalised);
    EXPECT_EQ(QStringLiteral("message: nifti image normalized to individual space finish\nLeft out, as no time point "
                             "of the subject's series:\nSub1: Crest_copy_0001.nii (beside Crest_* (2 volumes))\n1 of 3 "
                             "subjects skipped: Sub3 (no parameter file (..._sn.mat))"),
              MessageOf(normalised))
        << Describe(normalised);
    EXPECT_EQ((QStringList{QStringLiteral("wCrest_0001.nii"), QStringLiteral("wCrest_0002.nii")}),
              QDir(sub1).entryList({QStringLiteral("w*")}, QDir::Files));

    const HeadlessRun masked = Batch(32871);
    EXPECT_EQ(3, masked.exitCode) << Describe(masked);
    EXPECT_EQ(QStringLiteral("message: Masking nifti_images finish\nLeft out, as no time point of the subject's "
                             "series:\nSub1: DrrWmean.nii (beside DrrW* (3 volumes))\n") +
                  NotKnownOriginLine(QStringLiteral("Sub1 and Sub2")) +
                  QStringLiteral("\n1 of 3 subjects skipped: Sub3 (no brain mask (Brai...))"),
              MessageOf(masked))
        << Describe(masked);
    const HeadlessRun checked = Reference(QStringLiteral("check-masked"));
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
    EXPECT_EQ(copy, FileBytes(sub1 + QStringLiteral("DrrWmean.nii")));
    EXPECT_NE(copy, FileBytes(sub1 + QStringLiteral("DrrW0001.nii")));  // the volume it copies was masked
}

// Only float32 images are converted, a .hdr/.img pair once; the int16 and uint8 images are left as
// they are and counted in the closing note, and the text and MAT files are passed over without a word:
// the run is done. A second run finds every image of another type and is done as well.
TEST_F(CleaningBatchesTest, Float32ToInt16ConvertsOnlyFloat32ImagesAndLeavesEveryOtherFileUncounted) {
    const HeadlessRun made = Reference(QStringLiteral("make-images"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = Batch(32874);
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    ExpectProgressShown(run);
    // Crest_0001, Crest_0002 and the DrrW0003 pair of each subject converted; Brain_mask, rrWmean,
    // DrrW0001 and DrrW0002 of Sub1 and Sub2 and DrrW0001 and DrrW0002 of Sub3 left as they are.
    EXPECT_EQ(QStringLiteral("message: datatype transform from float23 to int16 finish\n10 images of another type "
                             "than float32 left as they are."),
              MessageOf(run))
        << Describe(run);
    const HeadlessRun checked = Reference(QStringLiteral("check-converted"));
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);

    const HeadlessRun again = Batch(32874);
    EXPECT_EQ(0, again.exitCode) << Describe(again);
    EXPECT_EQ(QStringLiteral("message: datatype transform from float23 to int16 finish\n19 images of another type "
                             "than float32 left as they are."),
              MessageOf(again))
        << Describe(again);
    const HeadlessRun unchanged = Reference(QStringLiteral("check-converted"));
    EXPECT_EQ(0, unchanged.exitCode) << Describe(unchanged);
}

// A folder whose subject folders hold no image, and one with no subject folder, are refused.
TEST_F(CleaningBatchesTest, Float32ToInt16RefusesAStudyWithoutAnImage) {
    ASSERT_TRUE(QDir().mkpath(Study()));
    HeadlessRun run = Batch(32874);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: No subject folder in ") + Study(), MessageOf(run)) << Describe(run);
    ASSERT_TRUE(QDir().mkpath(Study() + QStringLiteral("/Sub01")));
    QFile text(Study() + QStringLiteral("/Sub01/rp_aswr.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("0 0 0 0 0 0\n");
    text.close();
    run = Batch(32874);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: No image in the subject folders of ") + Study(), MessageOf(run))
        << Describe(run);
}

// The README's first study stored as float32 (testdata/batch/make_first_study.py: two subjects of
// eight volumes, each with its motion text), converted as the study is or with one image damaged.
struct FirstStudyConversion {
    const char* name;
    const char* damaged;  // the image damaged, "Sub01/swr_003.nii"; none for the study as it is
    const char* how;      // "cut" (its voxels cut short) or "gzip" (a compressed copy of swr_001.nii)
    const char* skipped;  // the start of the closing message's skipped line
};

void PrintTo(const FirstStudyConversion& c, std::ostream* out) { *out << c.name; }

class FirstStudyConversionTest : public CleaningBatchesTest,
                                 public ::testing::WithParamInterface<FirstStudyConversion> {
protected:
    QString Original() const { return m_dir.filePath(QStringLiteral("original")); }
    HeadlessRun Python(const QStringList& arguments) {
        return RunProgram(QStringLiteral(VELMORAN_PYTHON), arguments, m_dir.path(), Root());
    }
    void MakeStudy(const QString& where) {
        const HeadlessRun made =
            Python({QStringLiteral(VELMORAN_TEST_DATA "/batch/make_first_study.py"), QStringLiteral("--store"),
                    QStringLiteral("float32"), where, QStringLiteral("2"), QStringLiteral("8")});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
    }
    // Every file of the original study other than `left`: a .nii volume of the study now int16 and its
    // values (nibabel's get_fdata) within one scale step (max |v| / 32767) of the original's, any other
    // file the same bytes. The step is stored as a float32 slope, whose rounding (2^-24 of it) times
    // 32767 stored units adds up to 0.002 of a step. Exits 1 naming what differs.
    HeadlessRun CheckConverted(const QString& left, int volumes) {
        return Python(
            {QStringLiteral("-c"),
             QStringLiteral(
                 "import glob, os, sys\nimport nibabel as nib\nimport numpy as np\n"
                 "study, original, left, expected = sys.argv[1:5]\n"
                 "converted = 0\n"
                 "for path in sorted(glob.glob(os.path.join(original, 'Sub*', '*'))):\n"
                 "    name = os.path.relpath(path, original)\n"
                 "    now = os.path.join(study, name)\n"
                 "    if name == left:\n"
                 "        continue\n"
                 "    if not name.endswith('.nii'):\n"
                 "        if open(path, 'rb').read() != open(now, 'rb').read():\n"
                 "            sys.exit(name + ' changed')\n"
                 "        continue\n"
                 "    before = np.asanyarray(nib.load(path).dataobj).astype(np.float64)\n"
                 "    image = nib.load(now)\n"
                 "    if image.get_data_dtype() != np.int16:\n"
                 "        sys.exit(name + ' is ' + str(image.get_data_dtype()))\n"
                 "    step = np.abs(before).max() / 32767.0\n"
                 "    if np.abs(image.get_fdata() - before).max() > step * 1.002:\n"
                 "        sys.exit(name + ' does not hold the values it held')\n"
                 "    converted += 1\n"
                 "if converted != int(expected):\n"
                 "    sys.exit(f'{converted} volumes int16, not {expected}')\n"),
             Study(), Original(), left, QString::number(volumes)});
    }
};

// The study as it is ends done with every volume int16 and the motion texts untouched; an image the
// conversion cannot read (its voxels cut short, or compressed) is a skipped file, named with why
// (exit status 3), left as it was, and every other volume is converted.
TEST_P(FirstStudyConversionTest, EndsDoneWithEveryVolumeInt16OrNamesTheImageItCannotRead) {
    const FirstStudyConversion c = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeStudy(Study()));
    ASSERT_NO_FATAL_FAILURE(MakeStudy(Original()));
    const QString damaged = Study() + u'/' + QString::fromUtf8(c.damaged);
    if (QByteArray(c.how) == "cut") {
        ASSERT_TRUE(QFile::resize(damaged, 352 + 4000));
    } else if (QByteArray(c.how) == "gzip") {
        const HeadlessRun zipped = Python(
            {QStringLiteral("-c"),
             QStringLiteral("import gzip, shutil, sys\nwith open(sys.argv[1], 'rb') as a, gzip.open(sys.argv[2], "
                            "'wb') as b:\n    shutil.copyfileobj(a, b)\n"),
             Study() + QStringLiteral("/Sub01/swr_001.nii"), damaged});
        ASSERT_EQ(0, zipped.exitCode) << Describe(zipped);
    }
    const std::string damagedBytes = c.damaged[0] == '\0' ? std::string() : FileBytes(damaged);

    const HeadlessRun run = Batch(32874);
    const QString finished = QStringLiteral("message: datatype transform from float23 to int16 finish");
    if (c.damaged[0] == '\0') {
        EXPECT_EQ(0, run.exitCode) << Describe(run);
        EXPECT_EQ(finished, MessageOf(run)) << Describe(run);
    } else {
        EXPECT_EQ(3, run.exitCode) << Describe(run);
        EXPECT_TRUE(MessageOf(run).startsWith(finished + u'\n' + QString::fromUtf8(c.skipped))) << Describe(run);
        EXPECT_EQ(damagedBytes, FileBytes(damaged));
    }
    const HeadlessRun checked = CheckConverted(QString::fromUtf8(c.damaged), QByteArray(c.how) == "cut" ? 15 : 16);
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

INSTANTIATE_TEST_SUITE_P(
    AsItIsCutShortOrCompressed, FirstStudyConversionTest,
    ::testing::Values(
        FirstStudyConversion{"AsItIs", "", "", ""},
        FirstStudyConversion{"CutShort", "Sub02/swr_003.nii", "cut",
                             "1 of 16 files skipped: Sub02/swr_003.nii (swr_003.nii could not be read: "},
        FirstStudyConversion{"Compressed", "Sub01/rest.nii.gz", "gzip",
                             "1 of 17 files skipped: Sub01/rest.nii.gz (an image the conversion cannot read: it "
                             "reads uncompressed .nii and .hdr/.img files, named in lower case; decompress or rename "
                             "it)"}),
    [](const ::testing::TestParamInfo<FirstStudyConversion>& info) { return std::string(info.param.name); });

// The md5 of each file of the study's subjects whose name begins with `prefix`, by "Sub1/name".
std::map<QString, QByteArray> Md5Of(const QString& study, const QString& prefix) {
    std::map<QString, QByteArray> files;
    for (const QString& subject : QDir(study).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& name : QDir(study + u'/' + subject).entryList({prefix + u'*'}, QDir::Files)) {
            QFile file(study + u'/' + subject + u'/' + name);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            files[subject + u'/' + name] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
        }
    return files;
}

// Volumes "rrW0001.nii" .. "rrW0230.nii" detrended by Detrend, whose outputs "DrrW..." the covariate
// regression then reads, writing its residuals "CDrrW..." beside them: the covariate regression again
// (the same residuals, byte for byte), the motion regression, the series export and the masking after
// it each take every subject, as Detrend's result of the volumes beside it (the residuals, the
// segments, the mask beside them are no part of the series Detrend read), with no note.
TEST_F(CleaningBatchesTest, TheBatchesAfterDetrendTakeItsOutputsAsOftenAndInWhateverOrderTheyRun) {
    const HeadlessRun made = Reference(QStringLiteral("make-regression"));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun two = Reference(QStringLiteral("pca-without-sub3"));  // Sub3's short motion table out
    ASSERT_EQ(0, two.exitCode) << Describe(two);
    for (const char* subject : {"/Sub1/", "/Sub2/"}) {
        QDir folder(Study() + QLatin1String(subject));
        for (const QString& name : folder.entryList({QStringLiteral("DrrW*")}, QDir::Files))
            ASSERT_TRUE(folder.rename(name, name.mid(1)));
    }
    const HeadlessRun detrended = Batch(32859);
    ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
    ASSERT_EQ(460u, Md5Of(Study(), QStringLiteral("DrrW")).size());

    std::map<QString, QByteArray> residuals;
    // Each batch on what the ones before it wrote; the covariate regression twice on the same volumes
    // writes the same residuals, byte for byte.
    const struct {
        int id;
        const char* what;
        bool residualsAsBefore;
    } batches[] = {{32863, "the covariate regression", false},
                   {32863, "the covariate regression again", true},
                   {32864, "the motion regression", false},
                   {32868, "the series export", false},
                   {32871, "the masking", false},
                   {32868, "the series export after the masking", false},
                   {32863, "the covariate regression after the masking", false}};
    for (const auto& batch : batches) {
        SCOPED_TRACE(batch.what);
        const HeadlessRun run = Batch(batch.id);
        EXPECT_EQ(0, run.exitCode) << Describe(run);
        EXPECT_FALSE(MessageOf(run).contains(QStringLiteral("skipped"))) << Describe(run);
        EXPECT_FALSE(MessageOf(run).contains(QStringLiteral("not known"))) << Describe(run);
        if (batch.id != 32863) continue;
        const std::map<QString, QByteArray> written = Md5Of(Study(), QStringLiteral("CDrrW"));
        EXPECT_EQ(460u, written.size());
        if (residuals.empty()) {
            residuals = written;
        } else if (batch.residualsAsBefore) {
            EXPECT_TRUE(residuals == written);
        }
    }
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
