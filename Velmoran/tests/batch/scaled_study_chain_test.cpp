// The first study of the README stored as labs store it, run through the README's chain (Detrend, Cov
// Out, 3D to 4D, band-pass) as a person runs it: each batch computes on the voxels' values, stored x
// scl_slope + scl_inter, so the study stored with one scale factor for all volumes, with a factor per
// volume, or with an intercept gives the values of the study stored unscaled, at every step (read
// with nibabel's get_fdata); so does a float32 study converted to int16 by the program's own
// conversion before Detrend or after it. Unscaled studies give the bytes they gave before the
// batches read scalings (md5 of every output, recorded from that program).

#include "headless_run.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kMakeStudy = QStringLiteral(VELMORAN_TEST_DATA "/batch/make_first_study.py");
const QString kValues = QStringLiteral(VELMORAN_TEST_DATA "/batch/series_values_check.py");

const QStringList kSubjects{QStringLiteral("Sub01"), QStringLiteral("Sub02")};
constexpr int kVolumes = 16;

// What the chain writes, by step: each a set of files below the results of one chain.
struct Step {
    const char* name;
    const char* files;  // a name filter within each subject folder of the step's results
};
const Step kSteps[] = {{"detrended", "Dswr_*.nii"}, {"regressed", "CDswr_*.nii"}, {"stacked", "W4D0*.nii"},
                       {"filtered", "W4D0*.nii"}};

// One data root for the suite, and each chain's outputs kept by step once it has run (the next study
// moves the fixed folders' subjects out).
class ScaledStudyChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(QDir().mkpath(Root()));
        const HeadlessRun prepared = RunProgram(QStringLiteral(PREPARE_DATA_ROOT_TOOL), {}, s_dir->path(), Root());
        ASSERT_EQ(0, prepared.exitCode) << Describe(prepared);
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static QString Root() { return s_dir->filePath(QStringLiteral("root")); }
    static QString Study(const QString& chain) { return s_dir->filePath(QStringLiteral("study-") + chain); }
    static QString Results(const QString& chain) { return s_dir->filePath(QStringLiteral("results-") + chain); }

    static HeadlessRun Velmoran(QStringList arguments) {
        arguments.prepend(QStringLiteral("--headless"));
        return RunProgram(kProgram, arguments, s_dir->path(), Root());
    }
    static HeadlessRun Python(const QStringList& arguments) {
        return RunProgram(QStringLiteral(VELMORAN_PYTHON), arguments, s_dir->path(), Root());
    }

    // The study stored as `store` (make_first_study.py), then the README's chain on it; with
    // `convert` "before" or "after", the float32 to int16 conversion (32874) on the study before
    // Detrend or after it. Once per chain name in the suite.
    static void RunChain(const QString& chain, const QString& store, const QString& convert = {}) {
        if (QDir(Results(chain)).exists()) return;
        const HeadlessRun made = Python({kMakeStudy, QStringLiteral("--store"), store, Study(chain),
                                         QString::number(kSubjects.size()), QString::number(kVolumes)});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
        const QStringList conversion{QStringLiteral("--command"), QStringLiteral("32874"), QStringLiteral("--choose"),
                                     Study(chain)};
        if (convert == QStringLiteral("before")) {
            ASSERT_NO_FATAL_FAILURE(Convert(conversion));
        }
        ASSERT_NO_FATAL_FAILURE(
            RunStep({QStringLiteral("--command"), QStringLiteral("32859"), QStringLiteral("--choose"), Study(chain)}));
        if (convert == QStringLiteral("after")) {
            ASSERT_NO_FATAL_FAILURE(Convert(conversion));
        }
        for (const QString& subject : kSubjects)
            for (const char* segment : {"/c2rwT1.nii", "/c3rwT1.nii"})
                ASSERT_TRUE(QFile::copy(Study(chain) + QStringLiteral("-segments/") + subject + QLatin1String(segment),
                                        Study(chain) + u'/' + subject + QLatin1String(segment)));
        ASSERT_NO_FATAL_FAILURE(RunStep(
            {QStringLiteral("--command"), QStringLiteral("32875"), QStringLiteral("--press"),
             QStringLiteral("Starting regression"), QStringLiteral("--choose"), Study(chain),
             QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"),
             Root() + QStringLiteral("/DetrendCoved"), QStringLiteral("--command"), QStringLiteral("32870"),
             QStringLiteral("--set"), QStringLiteral("Low frequency=0.01"), QStringLiteral("--set"),
             QStringLiteral("High frequency=0.08"), QStringLiteral("--set"), QStringLiteral("TR=2"),
             QStringLiteral("--press"), QStringLiteral("Starting filter"), QStringLiteral("--choose"),
             Root() + QStringLiteral("/DetrendCoved4D")}));
        const QString from[] = {Study(chain), Root() + QStringLiteral("/DetrendCoved"),
                                Root() + QStringLiteral("/DetrendCoved4D"),
                                Root() + QStringLiteral("/ConstructionZQV")};
        for (size_t s = 0; s < std::size(kSteps); ++s)
            for (const QString& subject : kSubjects) {
                const QString to = Results(chain) + u'/' + QLatin1String(kSteps[s].name) + u'/' + subject;
                ASSERT_TRUE(QDir().mkpath(to));
                const QDir folder(from[s] + u'/' + subject);
                for (const QString& file : folder.entryList({QLatin1String(kSteps[s].files)}, QDir::Files, QDir::Name))
                    ASSERT_TRUE(QFile::copy(folder.filePath(file), to + u'/' + file));
            }
    }
    static void RunStep(const QStringList& arguments) {
        const HeadlessRun run = Velmoran(arguments);
        ASSERT_EQ(0, run.exitCode) << Describe(run);
    }
    // The conversion converts the float32 images of the subject folders and passes over the motion
    // tables and Detrend's record, which are no images: the run is done, skipping nothing.
    static void Convert(const QStringList& arguments) {
        const HeadlessRun run = Velmoran(arguments);
        ASSERT_EQ(0, run.exitCode) << Describe(run);
        EXPECT_FALSE(PrintedText(run).contains(QStringLiteral("skipped"))) << Describe(run);
    }

    // The files of one step of a chain's results, subject by subject, each in name order.
    static QStringList StepFiles(const QString& chain, const Step& step) {
        QStringList files;
        for (const QString& subject : kSubjects) {
            const QDir folder(Results(chain) + u'/' + QLatin1String(step.name) + u'/' + subject);
            for (const QString& file : folder.entryList({QLatin1String(step.files)}, QDir::Files, QDir::Name))
                files << folder.filePath(file);
        }
        return files;
    }
    // The md5 of the bytes of the step's files, one after another.
    static std::string StepDigest(const QString& chain, const Step& step) {
        QCryptographicHash hash(QCryptographicHash::Md5);
        for (const QString& path : StepFiles(chain, step)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return "unreadable " + path.toStdString();
            hash.addData(file.readAll());
        }
        return hash.result().toHex().toStdString();
    }
    // `files` hold the values of `references`, voxel by voxel, to within `tolerance` (nibabel's get_fdata).
    static void ExpectWithin(const QStringList& files, const QStringList& references, double tolerance) {
        ASSERT_EQ(files.size(), references.size());
        ASSERT_FALSE(files.isEmpty());
        QStringList arguments{kValues, QStringLiteral("within"), QString::number(tolerance)};
        for (qsizetype i = 0; i < files.size(); ++i) arguments << files[i] << references[i];
        const HeadlessRun checked = Python(arguments);
        EXPECT_EQ(0, checked.exitCode) << Describe(checked);
    }
    // Detrend's outputs and the band-passed series of `chain` hold those of `reference` to within
    // their tolerances. Cov Out's residuals are no such comparison: its mean-signal regressors are
    // nearly collinear, so a difference of a storage step moves a voxel's level between them (a
    // constant the band-pass takes out); they are held to the library's fit by the cleaning tests. 3D
    // to 4D stacks each chain's own residuals as they are.
    static void ExpectChainWithin(const QString& chain, const QString& reference, double detrended,
                                  double filtered) {
        {
            SCOPED_TRACE("detrended");
            ExpectWithin(StepFiles(chain, kSteps[0]), StepFiles(reference, kSteps[0]), detrended);
        }
        {
            SCOPED_TRACE("filtered");
            ExpectWithin(StepFiles(chain, kSteps[3]), StepFiles(reference, kSteps[3]), filtered);
        }
        const QStringList residuals = StepFiles(chain, kSteps[1]);
        const QStringList series = StepFiles(chain, kSteps[2]);
        ASSERT_EQ(kSubjects.size(), series.size());
        for (qsizetype s = 0; s < series.size(); ++s) {
            SCOPED_TRACE("stacked");
            const HeadlessRun checked = Python(QStringList{kValues, QStringLiteral("stacked"), QStringLiteral("0"),
                                                           series[s]} + residuals.mid(s * kVolumes, kVolumes));
            EXPECT_EQ(0, checked.exitCode) << Describe(checked);
        }
    }

    static std::unique_ptr<QTemporaryDir> s_dir;
};

std::unique_ptr<QTemporaryDir> ScaledStudyChainTest::s_dir;

// The md5 of each step's outputs of the chain on the unscaled int16 and float32 studies, recorded from
// the program before its batches read scalings.
TEST_F(ScaledStudyChainTest, UnscaledStudiesGiveTheBytesTheyGaveBefore) {
    struct Case {
        const char* store;
        const char* digests[4];
    };
    const Case cases[] = {
        {"int16",
         {"38a7a0043b50b1d4e4def01f79ffdcc6", "23d08781b3d8d0cc53db1b506467cdf1", "5ebfa0468f3c53d64d26cd5374d1b055",
          "31ac5f1e49ab892c19a98d4c6c4c15a9"}},
        {"float32",
         {"3b893bc47c972c1613fe432e535e0b4e", "21f77abaecb3c03dc3ebf6b7acd15382", "5f43af395074952f5f49bfa31ecb9bb5",
          "90ccc3b2fc13591ad507a56aa8af7a9f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        ASSERT_NO_FATAL_FAILURE(RunChain(QLatin1String(c.store), QLatin1String(c.store)));
        for (size_t s = 0; s < std::size(kSteps); ++s)
            EXPECT_EQ(c.digests[s], StepDigest(QLatin1String(c.store), kSteps[s])) << kSteps[s].name;
    }
}

// int16 with one factor for every volume, with a factor per volume (as analysis packages write them), and with slope
// 1 and intercept 1000: Detrend's outputs and the band-passed series hold the unscaled chain's values to
// within one step of its storage (the unscaled chain's Detrend rounds to whole numbers, the scaled
// chains' to their factor).
TEST_F(ScaledStudyChainTest, ScaledInt16StudiesGiveTheUnscaledChainsValuesAtEveryStep) {
    ASSERT_NO_FATAL_FAILURE(RunChain(QStringLiteral("int16"), QStringLiteral("int16")));
    for (const char* store : {"int16-one-scale", "int16-scale-per-volume", "int16-intercept"}) {
        SCOPED_TRACE(store);
        ASSERT_NO_FATAL_FAILURE(RunChain(QLatin1String(store), QLatin1String(store)));
        ExpectChainWithin(QLatin1String(store), QStringLiteral("int16"), 1.0, 1.0);
    }
}

// A float32 study converted to int16 by the program (a factor per volume, max |v| / 32767, below 0.05
// for these values) before Detrend, or after it and before Cov Out (the flow that keeps Detrend's
// record): the band-passed series holds the float32 chain's values to within one such step, Detrend's
// outputs to within three (the conversion truncates, a step; Detrend rounds, half of one; the fit of
// values that moved by up to a step).
TEST_F(ScaledStudyChainTest, AFloatStudyConvertedToInt16BeforeOrAfterDetrendGivesTheFloatChainsValues) {
    ASSERT_NO_FATAL_FAILURE(RunChain(QStringLiteral("float32"), QStringLiteral("float32")));
    for (const char* convert : {"before", "after"}) {
        SCOPED_TRACE(convert);
        const QString chain = QStringLiteral("float32-converted-") + QLatin1String(convert);
        ASSERT_NO_FATAL_FAILURE(RunChain(chain, QStringLiteral("float32"), QLatin1String(convert)));
        ExpectChainWithin(chain, QStringLiteral("float32"), 0.15, 0.05);
    }
}

// 3D to 4D on volumes of the study as stored: one 4D file holds one scaling, so the volumes of a factor
// each are stored under the coarsest (below 0.05 here), and each volume of the series holds its
// volume's values to within that step; with one scaling for all, or an intercept, they are the values.
TEST_F(ScaledStudyChainTest, ThreeDToFourDHoldsEachVolumesValuesWithinTheCoarsestStep) {
    struct Case {
        const char* store;
        double tolerance;
    };
    for (const Case& c : {Case{"int16-scale-per-volume", 0.05}, Case{"int16-one-scale", 0.0},
                          Case{"int16-intercept", 0.0}}) {
        SCOPED_TRACE(c.store);
        const QString study = Study(QStringLiteral("stacked-") + QLatin1String(c.store));
        const HeadlessRun made = Python({kMakeStudy, QStringLiteral("--store"), QLatin1String(c.store), study,
                                         QString::number(kSubjects.size()), QString::number(kVolumes)});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
        ASSERT_NO_FATAL_FAILURE(
            RunStep({QStringLiteral("--command"), QStringLiteral("32911"), QStringLiteral("--choose"), study}));
        for (qsizetype s = 0; s < kSubjects.size(); ++s) {
            QStringList arguments{kValues, QStringLiteral("stacked"), QString::number(c.tolerance),
                                  Root() + QStringLiteral("/DetrendCoved4D/") + kSubjects[s] +
                                      QStringLiteral("/W4D0%1.nii").arg(s + 1)};
            const QDir folder(study + u'/' + kSubjects[s]);
            for (const QString& volume : folder.entryList({QStringLiteral("swr_*.nii")}, QDir::Files, QDir::Name))
                arguments << folder.filePath(volume);
            const HeadlessRun checked = Python(arguments);
            EXPECT_EQ(0, checked.exitCode) << Describe(checked);
        }
    }
}

}  // namespace
