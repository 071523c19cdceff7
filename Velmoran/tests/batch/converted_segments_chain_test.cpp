// The README's first study as a person runs it when the float32 to int16 conversion (32874) comes after the
// segments were copied in: Detrend, the segments copied beside the volumes, the conversion (which stores the
// float32 segments c2/c3 as int16 with a scale of their own), then Cov Out (32875). Cov Out reads the
// converted segments as their values: it runs, writes what it writes with float32 segments of those values
// (the same bytes), and its residuals hold those of Cov Out with the segments as made to within what one
// int16 step of the segments accounts for.

#include "headless_run.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

const QString kVelmoran = QStringLiteral(VELMORAN_PROGRAM);
const QString kFirstStudy = QStringLiteral(VELMORAN_TEST_DATA "/batch/make_first_study.py");
const QString kValuesCheck = QStringLiteral(VELMORAN_TEST_DATA "/batch/series_values_check.py");
const QString kValuesAsFloat32 = QStringLiteral(VELMORAN_TEST_DATA "/batch/values_as_float32.py");

const QStringList kStudySubjects{QStringLiteral("Sub01"), QStringLiteral("Sub02")};
const QStringList kSegments{QStringLiteral("c2rwT1.nii"), QStringLiteral("c3rwT1.nii")};
constexpr int kStudyVolumes = 16;

// A NIfTI-1 header's datatype (bytes 70-71) and scale slope (bytes 112-115), little-endian.
struct StoredAs {
    int16_t datatype = 0;
    float slope = 0.0f;
};
StoredAs StoredAsOf(const QString& path) {
    QFile file(path);
    StoredAs stored;
    if (!file.open(QIODevice::ReadOnly)) return stored;
    const QByteArray header = file.read(348);
    if (header.size() < 348) return stored;
    std::memcpy(&stored.datatype, header.constData() + 70, 2);
    std::memcpy(&stored.slope, header.constData() + 112, 4);
    return stored;
}

class ConvertedSegmentsChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(Root()));
        const HeadlessRun prepared = RunProgram(QStringLiteral(PREPARE_DATA_ROOT_TOOL), {}, m_dir.path(), Root());
        ASSERT_EQ(0, prepared.exitCode) << Describe(prepared);
    }

    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString Study(const QString& name) const { return m_dir.filePath(QStringLiteral("study-") + name); }
    QString Results(const QString& name) const { return m_dir.filePath(QStringLiteral("results-") + name); }

    HeadlessRun Velmoran(QStringList arguments) {
        arguments.prepend(QStringLiteral("--headless"));
        return RunProgram(kVelmoran, arguments, m_dir.path(), Root());
    }
    HeadlessRun Python(const QStringList& arguments) {
        return RunProgram(QStringLiteral(VELMORAN_PYTHON), arguments, m_dir.path(), Root());
    }

    // The first study (int16 volumes, made from one seed: every study the same), detrended, with its
    // float32 segments copied beside the volumes.
    void MakeDetrendedStudy(const QString& name) {
        const HeadlessRun made = Python({kFirstStudy, Study(name), QString::number(kStudySubjects.size()),
                                         QString::number(kStudyVolumes)});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
        const HeadlessRun detrended =
            Velmoran({QStringLiteral("--command"), QStringLiteral("32859"), QStringLiteral("--choose"), Study(name)});
        ASSERT_EQ(0, detrended.exitCode) << Describe(detrended);
        for (const QString& subject : kStudySubjects)
            for (const QString& segment : kSegments)
                ASSERT_TRUE(QFile::copy(Study(name) + QStringLiteral("-segments/") + subject + u'/' + segment,
                                        Study(name) + u'/' + subject + u'/' + segment));
    }

    // Cov Out with every regressor, its residuals kept under Results(name) subject by subject.
    void RunCovOut(const QString& name) {
        const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32875"), QStringLiteral("--press"),
                                          QStringLiteral("Starting regression"), QStringLiteral("--choose"),
                                          Study(name)});
        ASSERT_EQ(0, run.exitCode) << Describe(run);
        for (const QString& subject : kStudySubjects) {
            const QDir from(Root() + QStringLiteral("/DetrendCoved/") + subject);
            const QString to = Results(name) + u'/' + subject;
            ASSERT_TRUE(QDir().mkpath(to));
            const QStringList files = from.entryList({QStringLiteral("CDswr_*.nii")}, QDir::Files, QDir::Name);
            ASSERT_EQ(kStudyVolumes, files.size()) << subject.toStdString();
            for (const QString& file : files) ASSERT_TRUE(QFile::copy(from.filePath(file), to + u'/' + file));
        }
    }

    // The residual files of a run, subject by subject, each in name order.
    QStringList Residuals(const QString& name) const {
        QStringList files;
        for (const QString& subject : kStudySubjects) {
            const QDir folder(Results(name) + u'/' + subject);
            for (const QString& file : folder.entryList({QStringLiteral("CDswr_*.nii")}, QDir::Files, QDir::Name))
                files << folder.filePath(file);
        }
        return files;
    }

    QTemporaryDir m_dir;
};

TEST_F(ConvertedSegmentsChainTest, CovOutReadsSegmentsTheConversionMadeInt16AsTheirValues) {
    // The segments as made (float32).
    ASSERT_NO_FATAL_FAILURE(MakeDetrendedStudy(QStringLiteral("float32")));
    ASSERT_NO_FATAL_FAILURE(RunCovOut(QStringLiteral("float32")));

    // The conversion after the segments were copied in: they are int16 with a scale afterwards (its exit
    // status and closing message are the conversion's own concern).
    const QString converted = QStringLiteral("converted");
    ASSERT_NO_FATAL_FAILURE(MakeDetrendedStudy(converted));
    Velmoran({QStringLiteral("--command"), QStringLiteral("32874"), QStringLiteral("--choose"), Study(converted)});
    for (const QString& subject : kStudySubjects)
        for (const QString& segment : kSegments) {
            const StoredAs stored = StoredAsOf(Study(converted) + u'/' + subject + u'/' + segment);
            ASSERT_EQ(4, stored.datatype) << segment.toStdString();  // DT_INT16
            ASSERT_GT(stored.slope, 0.0f) << segment.toStdString();
        }
    ASSERT_NO_FATAL_FAILURE(RunCovOut(converted));

    // float32 segments holding the converted segments' values (nibabel's reading of them).
    const QString values = QStringLiteral("values");
    ASSERT_NO_FATAL_FAILURE(MakeDetrendedStudy(values));
    for (const QString& subject : kStudySubjects)
        for (const QString& segment : kSegments) {
            const HeadlessRun written = Python({kValuesAsFloat32, Study(converted) + u'/' + subject + u'/' + segment,
                                                Study(values) + u'/' + subject + u'/' + segment});
            ASSERT_EQ(0, written.exitCode) << Describe(written);
        }
    ASSERT_NO_FATAL_FAILURE(RunCovOut(values));

    const QStringList fromConverted = Residuals(converted);
    const QStringList fromValues = Residuals(values);
    const QStringList fromFloat = Residuals(QStringLiteral("float32"));
    ASSERT_EQ(kStudySubjects.size() * kStudyVolumes, fromConverted.size());
    ASSERT_EQ(fromConverted.size(), fromValues.size());
    ASSERT_EQ(fromConverted.size(), fromFloat.size());
    // The segments' values are what Cov Out reads: the same bytes as with float32 segments of those values.
    for (qsizetype i = 0; i < fromConverted.size(); ++i) {
        QFile a(fromConverted[i]), b(fromValues[i]);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_TRUE(a.readAll() == b.readAll()) << fromConverted[i].toStdString();
    }
    // Against the segments as made. The conversion truncates each segment value to a step of the segment's
    // largest value / 32767 (3.05e-5 for these probabilities up to 1). The tissue-weighted mean signals,
    // sums of segment value x voxel value, move by about that fraction of themselves, and the residuals, a
    // voxel's value less the fitted signals (its intercept kept), by about as much relative to their largest
    // |value|, below 3000 here: 0.09, so within 0.1. A voxel's level moves most (the nearly collinear mean
    // signals trade it with the intercept); its course over the volumes much less.
    QStringList arguments{kValuesCheck, QStringLiteral("within"), QStringLiteral("0.1")};
    for (qsizetype i = 0; i < fromConverted.size(); ++i) arguments << fromConverted[i] << fromFloat[i];
    const HeadlessRun checked = Python(arguments);
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

}  // namespace
