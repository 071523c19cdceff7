// The model's two jobs without a widget, and the progress they show.
//
// ModelJobsProgress: the positions and remaining-time lines of a job on a fake steady clock, worked
// out by hand from the dialog's rules: (i x 95 + 95) / S + 5, the estimate (S - i - 1) x E, the
// float H:MM:SS line, the countdown's creeping bar.
//
// ModelJobs: the jobs on the shared three-subject study (tests/model/model_study.h). Every block
// of the causal connectivity files equals the processing library's matrix of that subject's
// series, every block of the regression file equals MLREGParMethodOne on that subject's region
// lists; every failure stops the run, names the subject and fault, and leaves the earlier file
// byte for byte.

#include "core/ModelFiles.h"
#include "core/ModelResultRecord.h"
#include "model/ModelJobs.h"
#include "model/ModelProgress.h"
#include "model/ModelResultOrigins.h"
#include "model_study.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/run_stop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include "../temp_folder.h"

using namespace std::chrono_literals;

namespace {

// A steady clock the test moves by hand.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    ModelProgress::Clock Reader() {
        return [this] { return now; };
    }
};

}  // namespace

TEST(ModelJobsProgress, FourSubjectsReportOneThenTwentyEightFiftyTwoSeventySixAndHundred) {
    FakeClock clock;
    ModelProgress progress(clock.Reader());
    std::vector<int> reports{progress.Start(4)};
    EXPECT_EQ(QStringLiteral("... is calculating remain time"), progress.Snapshot().strRemainTime);
    EXPECT_EQ(0, progress.Snapshot().bEstimate);
    for (int i = 0; i < 4; ++i) {
        progress.BeginSubject(i);
        EXPECT_EQ(i + 1, progress.Snapshot().nCurSubject);
        clock.now += 10s;
        reports.push_back(progress.EndSubject(i));
    }
    EXPECT_EQ((std::vector<int>{1, 28, 52, 76, 100}), reports);
    EXPECT_EQ(1, progress.Snapshot().bEstimate);
}

TEST(ModelJobsProgress, TheEstimateReadsAsFloatHoursMinutesAndSeconds) {
    struct Case {
        int seconds;  // the estimate after the first of two subjects: one subject's time
        const char* line;
    };
    // 425 s: 425 / 3600 as a float is 0.118055552; x 60 = 7.0833331; 0.0833331 x 60 = 4.99999.
    for (const Case& c : {Case{5400, "Remaining time: 1:30:00"}, Case{90, "Remaining time: 0:01:30"},
                          Case{425, "Remaining time: 0:07:04"}, Case{3599, "Remaining time: 0:59:59"}}) {
        FakeClock clock;
        ModelProgress progress(clock.Reader());
        progress.Start(2);
        progress.BeginSubject(0);
        clock.now += std::chrono::seconds(c.seconds);
        EXPECT_EQ(52, progress.EndSubject(0));
        const ModelProgress::State state = progress.Snapshot();
        EXPECT_EQ(static_cast<float>(c.seconds), state.fRemainSec);
        EXPECT_EQ(QString::fromUtf8(c.line), state.strRemainTime) << c.seconds;
        EXPECT_FLOAT_EQ(48.0f / static_cast<float>(c.seconds), state.fRate);
    }
}

TEST(ModelJobsProgress, TheCountdownCreepsForwardAndHoldsAtNinetyEightOnTheLastSubject) {
    FakeClock clock;
    ModelProgress progress(clock.Reader());
    progress.Start(4);
    EXPECT_FALSE(progress.Tick().has_value()) << "no estimate yet: the tick moves nothing";
    progress.BeginSubject(0);
    clock.now += 10s;
    ASSERT_EQ(28, progress.EndSubject(0));  // 30 s left, rate 72 / 30 = 2.4 points a second
    progress.BeginSubject(1);
    // First tick: 29 s left, 100 - 2.4 x 29 = 30.4 -> 30.
    std::optional<int> position = progress.Tick();
    ASSERT_TRUE(position.has_value());
    EXPECT_EQ(30, *position);
    EXPECT_EQ(QStringLiteral("Remaining time: 0:00:29"), progress.Snapshot().strRemainTime);
    int last = *position;
    // Past the estimate: the line stops at 0 (never negative) and the bar never moves back.
    for (int tick = 0; tick < 40; ++tick) {
        position = progress.Tick();
        ASSERT_TRUE(position.has_value());
        EXPECT_GE(*position, last);
        EXPECT_LE(*position, 100);
        last = *position;
    }
    EXPECT_EQ(0.0f, progress.Snapshot().fRemainSec);
    EXPECT_EQ(QStringLiteral("Remaining time: 0:00:00"), progress.Snapshot().strRemainTime);

    clock.now += 10s;
    ASSERT_EQ(52, progress.EndSubject(1));
    progress.BeginSubject(2);
    clock.now += 10s;
    ASSERT_EQ(76, progress.EndSubject(2));  // 10 s left for the last subject, rate 2.4
    progress.BeginSubject(3);
    for (int tick = 0; tick < 15; ++tick) {
        position = progress.Tick();
        ASSERT_TRUE(position.has_value());
        EXPECT_LE(*position, 98) << "tick " << tick;
        EXPECT_NE(QStringLiteral("Remaining time: 0:00:00"), progress.Snapshot().strRemainTime);
    }
    EXPECT_EQ(98, *position);
    EXPECT_EQ(QStringLiteral("Remaining time: 0:00:01"), progress.Snapshot().strRemainTime);
    // The job reports 100: the next tick shows 100 and no time left.
    ASSERT_EQ(100, progress.EndSubject(3));
    EXPECT_EQ(100, progress.Tick().value_or(-1));
    EXPECT_EQ(QStringLiteral("Remaining time: 0:00:00"), progress.Snapshot().strRemainTime);
    progress.Stop();
    EXPECT_FALSE(progress.Tick().has_value());
}

TEST(ModelJobsProgress, AnEstimateOfZeroGivesARateOfZeroAndLeavesTheBarWhereTheJobPutIt) {
    FakeClock clock;
    ModelProgress progress(clock.Reader());
    progress.Start(3);
    progress.BeginSubject(0);
    clock.now += 400ms;  // done within a second
    ASSERT_EQ(36, progress.EndSubject(0));
    EXPECT_EQ(0.0f, progress.Snapshot().fRate);
    progress.BeginSubject(1);
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_EQ(36, progress.Tick().value_or(-1));
        const ModelProgress::State state = progress.Snapshot();
        EXPECT_TRUE(std::isfinite(state.fRate));
        EXPECT_EQ(QStringLiteral("Remaining time: 0:00:00"), state.strRemainTime);
    }
    // After the last subject the estimate is 0 as well: no 0 / 0.
    progress.BeginSubject(2);
    clock.now += 5s;
    EXPECT_EQ(100, progress.EndSubject(2));
    EXPECT_TRUE(std::isfinite(progress.Snapshot().fRate));
    EXPECT_EQ(100, progress.Tick().value_or(-1));
}

namespace {

constexpr int kBA = 84;

std::vector<unsigned char> Bytes(const void* data, size_t size) {
    const auto* raw = static_cast<const unsigned char*>(data);
    return {raw, raw + size};
}

std::vector<unsigned char> FileBlock(const std::filesystem::path& file, size_t block, int index) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes(block);
    in.seekg(static_cast<std::streamoff>(block * index));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(block));
    return bytes;
}

class ModelJobs : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ("", SharedModelStudy().problem);
        setenv("VELMORAN_DATA_ROOT", m_root.Path().c_str(), 1);
        m_settings.study = SharedModelStudy().study;
        m_settings.timePoints = kStudyVolumes;
    }

    // The three model files of the shared study, written by the jobs into this test's data root.
    void BuildModel() {
        for (CausalKind kind : {CausalKind::Synchronous, CausalKind::Asynchronous}) {
            m_settings.kind = kind;
            ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
        }
        ASSERT_TRUE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    }

    TempFolder m_root;
    ModelJobSettings m_settings;
    KVQ_fMRIProcessing m_processing;
    std::string m_failure;
};

}  // namespace

TEST_F(ModelJobs, TheFilesHoldTheLibrarysMatricesAndRegressionsSubjectBySubject) {
    std::vector<std::string> events;
    ModelJobReports reports;
    reports.started = [&](int subjects) { events.push_back("started " + std::to_string(subjects)); };
    reports.subjectBegins = [&](int s) { events.push_back("begins " + std::to_string(s)); };
    reports.subjectDone = [&](int s) { events.push_back("done " + std::to_string(s)); };
    ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, reports, m_failure)) << m_failure;
    EXPECT_EQ((std::vector<std::string>{"started 3", "begins 0", "done 0", "begins 1", "done 1", "begins 2", "done 2"}),
              events);
    m_settings.kind = CausalKind::Asynchronous;
    ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    ASSERT_TRUE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure)) << m_failure;

    const auto synchronousFile = CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous);
    const auto asynchronousFile = CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Asynchronous);
    const auto regressionFile = RegressionMatrixPath(ModelAtlas::Brodmann);
    EXPECT_EQ(m_root.Path() / "ZQV" / "CausalConnectivity" / "BAMatrixSynchCConn.dat", synchronousFile);
    EXPECT_EQ(592704u, std::filesystem::file_size(synchronousFile));
    EXPECT_EQ(592704u, std::filesystem::file_size(asynchronousFile));
    EXPECT_EQ(1618848u, std::filesystem::file_size(regressionFile));

    // The library called on each subject's own images, one call after another as the jobs make them.
    KVQ_fMRIProcessing reference;
    reference.fMRIProcessingInitialize(kStudyVolumes);
    KVQ_NIFTI_IO io;
    std::vector<PBCONNPR> synchronous, asynchronous;
    std::string error;
    ASSERT_TRUE(ReadCausalConnectivity(synchronousFile, kBA, {0, 3}, synchronous, error)) << error;
    ASSERT_TRUE(ReadCausalConnectivity(asynchronousFile, kBA, {0, 3}, asynchronous, error)) << error;
    CORRECTPAR correct;
    correct.nRegionCount = kBA;
    correct.nCorrectMethod = correct.nGrpCorrectMethod = 1;  // FDR, the dialog's default
    correct.nGrpSize[0] = 3;
    const DCMIOBAENCODEPAR* encoded =
        reference.SingleIOBAEncodePar(kBA, synchronous.data(), asynchronous.data(), 1, &correct);
    ASSERT_NE(nullptr, encoded);
    const std::vector<DCMIOBAENCODEPAR> lists(encoded, encoded + 3 * kBA);
    int links = 0, regressors = 0;
    for (int s = 0; s < 3; ++s) {
        const auto folder = SharedModelStudy().study / ("Sub" + std::to_string(s + 1));
        nifti_image* labels = io.nifti_image_read((folder / "WBA.nii").string(), 1);
        nifti_image* series = io.nifti_image_read((folder / "W4D.nii").string(), 1);
        ASSERT_NE(nullptr, labels);
        ASSERT_NE(nullptr, series);
        BAMASKPAR* regions = reference.ObtainMaskInfo(labels, kBA);
        ASSERT_NE(nullptr, regions);
        PBCONNPR* matrix = nullptr;
        int n = 0;
        ASSERT_EQ(1, reference.ObtainSynchCausalConn(series, regions, &matrix, n));
        ASSERT_EQ(kBA, n);
        EXPECT_EQ(Bytes(matrix, CausalBlockBytes(kBA)), FileBlock(synchronousFile, CausalBlockBytes(kBA), s))
            << "synchronous, subject " << s + 1;
        for (int k = 0; k < kBA * kBA; ++k) links += matrix[k].fSynchP != 100000.0f;
        ASSERT_EQ(1, reference.ObtainAsynCausalConn(series, regions, &matrix, n));
        EXPECT_EQ(Bytes(matrix, CausalBlockBytes(kBA)), FileBlock(asynchronousFile, CausalBlockBytes(kBA), s))
            << "asynchronous, subject " << s + 1;
        std::vector<DCMIOBAENCODEPAR> subject(lists.begin() + s * kBA, lists.begin() + (s + 1) * kBA);
        const MLREGPAR* records = reference.MLREGParMethodOne(kBA, regions, series, subject.data());
        ASSERT_NE(nullptr, records);
        EXPECT_EQ(Bytes(records, RegressionBlockBytes(kBA)), FileBlock(regressionFile, RegressionBlockBytes(kBA), s))
            << "regression, subject " << s + 1;
        for (int r = 0; r < kBA; ++r) regressors += records[r].nCount[0] + records[r].nCount[1];
        io.ReleaseImage(labels);
        io.ReleaseImage(series);
    }
    // The study's driven regions give links and regressors, so the comparisons compare something.
    EXPECT_GT(links, 0);
    EXPECT_GT(regressors, 0);
}

TEST_F(ModelJobs, TheAALAtlasTakesEachSubjectsWAALVolumeAndItsHundredSixteenRegions) {
    m_settings.atlas = ModelAtlas::AAL;
    ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    const auto file = CausalConnectivityPath(ModelAtlas::AAL, CausalKind::Synchronous);
    EXPECT_EQ(m_root.Path() / "ZQV" / "CausalConnectivity" / "AALMatrixSynchCConn.dat", file);
    EXPECT_EQ(3u * 376768u, std::filesystem::file_size(file));

    KVQ_fMRIProcessing reference;
    reference.fMRIProcessingInitialize(kStudyVolumes);
    KVQ_NIFTI_IO io;
    const auto folder = SharedModelStudy().study / "Sub2";
    nifti_image* labels = io.nifti_image_read((folder / "WAAL.nii").string(), 1);
    nifti_image* series = io.nifti_image_read((folder / "W4D.nii").string(), 1);
    ASSERT_NE(nullptr, labels);
    ASSERT_NE(nullptr, series);
    BAMASKPAR* regions = reference.ObtainMaskInfo(labels, 116);
    ASSERT_NE(nullptr, regions);
    PBCONNPR* matrix = nullptr;
    int n = 0;
    ASSERT_EQ(1, reference.ObtainSynchCausalConn(series, regions, &matrix, n));
    ASSERT_EQ(116, n);
    EXPECT_EQ(Bytes(matrix, CausalBlockBytes(116)), FileBlock(file, CausalBlockBytes(116), 1));
    io.ReleaseImage(labels);
    io.ReleaseImage(series);
}

TEST_F(ModelJobs, EveryFailureStopsTheRunNamesTheSubjectAndLeavesTheFileAsItWas) {
    BuildModel();
    const auto synchronousFile = CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous);
    const auto regressionFile = RegressionMatrixPath(ModelAtlas::Brodmann);
    const auto earlierCausal = ReadFileBytes(synchronousFile);
    const auto earlierRegression = ReadFileBytes(regressionFile);
    const auto records = [&] {
        return std::vector{ReadFileBytes(ModelRecordPath(synchronousFile)),
                           ReadFileBytes(ModelRecordPath(regressionFile))};
    };
    const auto earlierRecords = records();
    ASSERT_EQ(592704u, earlierCausal.size());

    std::string error;
    TempFolder studies;
    struct Case {
        const char* name;
        bool regression;
        std::function<void(const std::filesystem::path& study, ModelJobSettings& settings)> make;
        const char* failure;  // the start of the failure text; "*" stands for the study folder
    };
    const Case cases[] = {
        {"no subject folder", false, [](const std::filesystem::path& study, ModelJobSettings&) {
             std::filesystem::create_directories(study);
         }, "no subject folder in *"},
        {"no series", false, [](const std::filesystem::path& study, ModelJobSettings&) {
             LinkSubjects(study, 2);
             std::filesystem::remove(study / "Sub2" / "W4D.nii");
         }, "subject 2 (Sub2): no \"W4D\" series"},
        {"no label volume", false, [](const std::filesystem::path& study, ModelJobSettings&) {
             LinkSubjects(study, 2);
             std::filesystem::remove(study / "Sub2" / "WBA.nii");
         }, "subject 2 (Sub2): no \"WBA\" label volume"},
        {"unreadable series", false, [](const std::filesystem::path& study, ModelJobSettings&) {
             LinkSubjects(study, 2);
             std::filesystem::remove(study / "Sub2" / "W4D.nii");
             WriteFileBytes(study / "Sub2" / "W4D.nii", std::vector<unsigned char>(100, 7));
         }, "subject 2 (Sub2): W4D.nii could not be read"},
        {"fewer volumes than Time Points", false, [](const std::filesystem::path& study, ModelJobSettings& settings) {
             LinkSubjects(study, 2);
             settings.timePoints = kStudyVolumes + 1;
         }, "subject 1 (Sub1): the series has 40 volumes, fewer than the 41 Time Points"},
        {"more subject folders than the causal files hold", true,
         [](const std::filesystem::path& study, ModelJobSettings&) {
             LinkSubjects(study, 3);
             std::filesystem::create_directories(study / "Sub4");
         }, "4 subject folders, but "},
        {"a regression series not float32", true, [&error](const std::filesystem::path& study, ModelJobSettings&) {
             LinkSubjects(study, 2);
             std::filesystem::remove(study / "Sub2" / "W4D.nii");
             ASSERT_EQ(0, RunStudyScript("series '" + SharedModelStudy().preparedRoot.string() + "' '" +
                                             (study / "Sub2" / "W4D.nii").string() + "' 40 int16 2",
                                         error))
                 << error;
         }, "subject 2 (Sub2): the series is not float32"},
        {"a regression subject without series", true, [](const std::filesystem::path& study, ModelJobSettings&) {
             LinkSubjects(study, 3);
             std::filesystem::remove(study / "Sub3" / "W4D.nii");
         }, "subject 3 (Sub3): no \"W4D\" series"},
        // An earlier run's series beside the subject's: neither is taken for the other.
        {"two series", false, [](const std::filesystem::path& study, ModelJobSettings&) {
             LinkSubjects(study, 2);
             std::filesystem::create_symlink(SharedModelStudy().study / "Sub1" / "W4D.nii", study / "Sub2" / "W4D02.nii");
         }, "subject 2 (Sub2): 2 series files begin with W4D: W4D.nii and W4D02.nii; one 4D series was expected"},
        {"a regression subject with two series", true, [](const std::filesystem::path& study, ModelJobSettings&) {
             LinkSubjects(study, 3);
             std::filesystem::create_symlink(SharedModelStudy().study / "Sub1" / "W4D.nii", study / "Sub3" / "W4D01.nii");
         }, "subject 3 (Sub3): 2 series files begin with W4D: W4D.nii and W4D01.nii; one 4D series was expected"},
        // An earlier label volume beside the subject's: no name tells which is the subject's.
        {"two label volumes", false, [](const std::filesystem::path& study, ModelJobSettings&) {
             LinkSubjects(study, 2);
             std::filesystem::create_symlink(SharedModelStudy().study / "Sub1" / "WBA.nii",
                                             study / "Sub2" / "WBA_old.nii");
         }, "subject 2 (Sub2): 2 files begin with WBA (WBA.nii and WBA_old.nii), where one such file is read and no "
            "name tells which is the subject's, so none is taken: keep the subject's own and move the others"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto study = studies.Path() / ("study" + std::to_string(index++));
        ModelJobSettings settings = m_settings;
        settings.kind = CausalKind::Synchronous;
        settings.study = study;
        c.make(study, settings);
        // The causal files are of the shared study: for the regression's cases they are read as files
        // of no record (copied in by hand), whatever study they hold, so the folder's faults show.
        const auto setRecordsAside = [&](bool aside) {
            for (CausalKind kind : {CausalKind::Synchronous, CausalKind::Asynchronous}) {
                const auto record = ModelRecordPath(CausalConnectivityPath(ModelAtlas::Brodmann, kind));
                auto away = record;
                away += ".aside";
                std::filesystem::rename(aside ? record : away, aside ? away : record);
            }
        };
        if (c.regression) setRecordsAside(true);
        std::string failure;
        const bool written = c.regression ? RunRegressionCoefficientJob(settings, m_processing, {}, failure)
                                          : RunCausalConnectivityJob(settings, m_processing, {}, failure);
        if (c.regression) setRecordsAside(false);
        EXPECT_FALSE(written);
        std::string expected = c.failure;
        if (expected.find('*') != std::string::npos) expected.replace(expected.find('*'), 1, study.string());
        EXPECT_EQ(expected, failure.substr(0, expected.size())) << failure;
        EXPECT_EQ(earlierCausal, ReadFileBytes(synchronousFile));
        EXPECT_EQ(earlierRegression, ReadFileBytes(regressionFile));
        EXPECT_EQ(earlierRecords, records());
        // No temporary file is left beside the model files and their records.
        for (const auto& folder : {synchronousFile.parent_path(), regressionFile.parent_path()})
            EXPECT_EQ(folder == synchronousFile.parent_path() ? 4 : 2,
                      std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
    }
}

// Settings no run can use are refused before the job starts, from the series' headers; the
// refusal names the field and says what the study holds.
TEST_F(ModelJobs, TimePointsPastTheShortestSeriesAndLevelsOutsideZeroToOneAreRefusedBeforeTheRun) {
    struct Case {
        int timePoints;
        float correct;
        bool causal;
        const char* says;  // empty: the settings will do
    };
    const Case cases[] = {
        {kStudyVolumes, 0.05f, true, ""},
        {3, 0.05f, true, ""},  // the fewest volumes a correlation's t statistic (n - 2 degrees) takes
        {2, 0.05f, true,
         "Time Points: 2 volumes are too few for a correlation, which needs at least 3; Time Points may be 3 to 40. "
         "Nothing was read or written."},
        {1, 0.05f, true, "Time Points: 1 volume is too few for a correlation"},
        {kStudyVolumes + 1, 0.05f, true,
         "Time Points: 41 is above the series of Sub1, which holds 40 volumes; the study's series hold at least 40 "
         "volumes, so Time Points may be 3 to 40. Nothing was read or written."},
        {230, 0.05f, true, "Time Points: 230 is above the series of Sub1, which holds 40 volumes"},
        {0, 0.05f, true, "Time Points: 0 volumes are too few for a correlation"},
        {230, 5.0f, false, "Correct: 5 is no significance level"},
        {230, 0.0f, false, "Correct: 0 is no significance level"},
        {230, 0.05f, false, ""},
        {kStudyVolumes, 5.0f, true, ""},  // the causal connectivity does not test
    };
    for (const Case& c : cases) {
        m_settings.timePoints = c.timePoints;
        m_settings.correct = c.correct;
        const std::string problem = ModelJobSettingsProblem(m_settings, c.causal);
        if (*c.says == '\0')
            EXPECT_EQ("", problem) << c.timePoints << " " << c.correct;
        else
            EXPECT_EQ(0u, problem.find(c.says)) << c.timePoints << " " << c.correct << ": \"" << problem << "\"";
    }
}

// The range the refusal states is the range that runs: its lower end builds both causal files and
// one below it is refused before the run.
TEST_F(ModelJobs, TheFewestTimePointsTheRefusalAllowsRunBothKinds) {
    m_settings.timePoints = kMinCorrelationTimePoints;
    ASSERT_EQ("", ModelJobSettingsProblem(m_settings, true));
    for (CausalKind kind : {CausalKind::Synchronous, CausalKind::Asynchronous}) {
        m_settings.kind = kind;
        EXPECT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
        EXPECT_EQ(592704u, std::filesystem::file_size(CausalConnectivityPath(ModelAtlas::Brodmann, kind)));
    }
    m_settings.timePoints = kMinCorrelationTimePoints - 1;
    EXPECT_NE("", ModelJobSettingsProblem(m_settings, true));
}

TEST_F(ModelJobs, TheClosingTextsShowTheDataRoot) {
    const std::string root = m_root.Path().string();
    EXPECT_EQ(QString::fromStdString("Outputing file MatrixSynCConn.dat is completed.The file is stored in the "
                                     "directory:" + root + "/ZQV/CausalConnectivity/"),
              CausalConnectivityCompletedMessage(CausalKind::Synchronous));
    EXPECT_EQ(QStringLiteral("Outputing file MatrixAsynCConn.dat is completed"),
              CausalConnectivityCompletedCaption(CausalKind::Asynchronous));
    EXPECT_EQ(QString::fromStdString("Writing file RegressMatrix.dat is over.This file is stored in the directory:" +
                                     root + "/ZQV/RegressCoefficient/"),
              RegressionCoefficientCompletedMessage());
}

namespace {

std::vector<std::vector<unsigned char>> ModelFileBytes() {
    std::vector<std::vector<unsigned char>> bytes;
    for (const auto& file : {CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous),
                             CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Asynchronous),
                             RegressionMatrixPath(ModelAtlas::Brodmann)})
        bytes.push_back(ReadFileBytes(file));
    return bytes;
}

}  // namespace

// What a person met: the model of one study, then of another the synchronous causal
// connectivity alone, then the regression, which read the first study's asynchronous file with the
// second's synchronous one. It reads the causal connectivity of the folder it is run on, or refuses
// before writing anything, naming the file, its study and the step to press.
TEST_F(ModelJobs, TheRegressionReadsTheCausalConnectivityOfTheFolderItIsRunOnAlone) {
    TempFolder studies;
    const auto other = studies.Path() / "other";
    LinkRotatedSubjects(other);
    // The other study's own chain, in a data root of its own.
    std::vector<std::vector<unsigned char>> ownChain;
    {
        TempFolder ownRoot;
        setenv("VELMORAN_DATA_ROOT", ownRoot.Path().c_str(), 1);
        m_settings.study = other;
        BuildModel();
        ownChain = ModelFileBytes();
        setenv("VELMORAN_DATA_ROOT", m_root.Path().c_str(), 1);
    }

    m_settings.study = SharedModelStudy().study;
    BuildModel();
    const auto firstChain = ModelFileBytes();
    ASSERT_FALSE(firstChain[2] == ownChain[2]) << "the two studies' models differ";
    const auto regressionFile = RegressionMatrixPath(ModelAtlas::Brodmann);
    const auto regressionRecord = ReadFileBytes(ModelRecordPath(regressionFile));

    m_settings.study = other;
    m_settings.kind = CausalKind::Synchronous;
    ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    std::string note;
    EXPECT_FALSE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note));
    const auto asynchronousFile = CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Asynchronous);
    EXPECT_EQ("\"" + asynchronousFile.string() + "\" holds the asynchronous causal connectivity of " +
                  SharedModelStudy().study.string() + " (3 subjects: Sub1, Sub2, Sub3; Time Points 40), not of the "
                  "folder chosen, " + other.string() + " (3 subjects: Sub1, Sub2, Sub3): press \"Obtain  Causal "
                  "Connectivity\" with \"BA\" and \"Asynchronous\" checked on " + other.string() + " first",
              m_failure);
    EXPECT_TRUE(firstChain[2] == ReadFileBytes(regressionFile)) << "nothing was written";
    EXPECT_EQ(regressionRecord, ReadFileBytes(ModelRecordPath(regressionFile)));

    // The asynchronous file of other Time Points than the synchronous one is not of its run either.
    m_settings.kind = CausalKind::Asynchronous;
    m_settings.timePoints = kStudyVolumes - 1;
    ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    EXPECT_FALSE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note));
    EXPECT_NE(std::string::npos, m_failure.find("; Time Points 39), but ")) << m_failure;
    EXPECT_NE(std::string::npos,
              m_failure.find("Press \"Obtain  Causal Connectivity\" with \"BA\" and \"Synchronous\" checked on " +
                             other.string() + " with Time Points 39, or \"Obtain  Causal Connectivity\" with \"BA\" "
                             "and \"Asynchronous\" checked on " + other.string() + " with Time Points 40"))
        << m_failure;

    // After the study's own asynchronous step, its regression is its own chain's, byte for byte.
    m_settings.timePoints = kStudyVolumes;
    ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    ASSERT_TRUE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note)) << m_failure;
    EXPECT_EQ("", note);
    EXPECT_TRUE(ownChain == ModelFileBytes());
    const std::optional<ModelOrigin> made = ReadModelOrigin(regressionFile);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(other.string(), made->study);
    EXPECT_EQ((std::vector<std::string>{"Sub1", "Sub2", "Sub3"}), made->subjects);
    EXPECT_EQ(kStudyVolumes, made->timePoints);
    EXPECT_EQ("Obtain Regress Coefficient", made->step);

    // A causal file with no record (copied in by hand) is read as it is, and the closing message
    // says its study is not known.
    std::filesystem::remove(ModelRecordPath(asynchronousFile));
    ASSERT_TRUE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note)) << m_failure;
    EXPECT_EQ("The study of \"" + asynchronousFile.string() +
                  "\" is not known: no record of the step that made it vouches for it, so it was read as it is.\n"
                  "So the study of \"" + regressionFile.string() + "\", made from it, is not known either.",
              note);
    EXPECT_TRUE(ownChain == ModelFileBytes());
    // Made from a file whose study is not known, the regression's is not known either.
    ASSERT_TRUE(ReadModelOrigin(regressionFile).has_value());
    EXPECT_EQ("", ReadModelOrigin(regressionFile)->study);
    EXPECT_TRUE(ReadModelOrigin(regressionFile)->subjects.empty());
    EXPECT_EQ(QString::fromStdString("Writing file RegressMatrix.dat is over.This file is stored in the directory:" +
                                     m_root.Path().string() + "/ZQV/RegressCoefficient/\n" + note),
              RegressionCoefficientCompletedMessage(note));
}

namespace {

// Sub1's series made again with other signals: its link replaced by a copy of Sub2's series, a new file.
void MakeSubjectOneSeriesAgain(const std::filesystem::path& study) {
    const std::filesystem::path series = study / "Sub1" / "W4D.nii";
    ASSERT_TRUE(std::filesystem::is_symlink(series));
    std::filesystem::remove(series);
    std::filesystem::copy_file(SharedModelStudy().study / "Sub2" / "W4D.nii", series);
}

// The record beside `file` as written before records named the series read.
void DropSeriesLines(const std::filesystem::path& file) {
    std::ifstream in(ModelRecordPath(file));
    std::string text, line;
    while (std::getline(in, line))
        if (line.rfind("series: ", 0) != 0) text += line + "\n";
    in.close();
    std::ofstream(ModelRecordPath(file), std::ios::trunc) << text;
}

}  // namespace

// The README chain, then a subject's series made again and only the synchronous step pressed: the
// regression reads no causal connectivity of the series no longer there, and once the asynchronous
// step is pressed as well it is a fresh chain's, byte for byte.
TEST_F(ModelJobs, TheRegressionReadsOnlyCausalConnectivityOfTheSeriesNowInTheFolder) {
    TempFolder studies;
    const auto study = studies.Path() / "study";
    LinkSubjects(study, kStudySubjects);
    m_settings.study = study;
    BuildModel();
    const auto regressionFile = RegressionMatrixPath(ModelAtlas::Brodmann);
    const auto asynchronousFile = CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Asynchronous);
    const auto firstChain = ModelFileBytes();
    const auto regressionRecord = ReadFileBytes(ModelRecordPath(regressionFile));
    const std::optional<ModelOrigin> first = ReadModelOrigin(regressionFile);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(3u, first->series.size());
    // Each series by its path below the study, with its digest.
    EXPECT_EQ("Sub1/W4D.nii", first->series[0].name);
    EXPECT_EQ(StampWithDigestOf(study / "Sub3" / "W4D.nii", "Sub3/W4D.nii"), first->series[2]);

    MakeSubjectOneSeriesAgain(study);
    m_settings.kind = CausalKind::Synchronous;
    ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    EXPECT_FALSE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure));
    const std::string made = "\"" + (study / "Sub1" / "W4D.nii").string() + "\" of ";
    const std::string asynchronousHolds =
        "\"" + asynchronousFile.string() + "\" holds the asynchronous causal connectivity of ";
    EXPECT_EQ(0u, m_failure.find(asynchronousHolds + study.string() +
                                 " (3 subjects: Sub1, Sub2, Sub3; Time Points 40), made from " + made))
        << m_failure;
    EXPECT_NE(std::string::npos, m_failure.find(", but the folder chosen now holds " + made)) << m_failure;
    EXPECT_NE(std::string::npos,
              m_failure.find(": press \"Obtain  Causal Connectivity\" with \"BA\" and \"Asynchronous\" checked on " +
                             study.string() + " first"))
        << m_failure;
    EXPECT_TRUE(firstChain[2] == ReadFileBytes(regressionFile)) << "nothing was written";
    EXPECT_EQ(regressionRecord, ReadFileBytes(ModelRecordPath(regressionFile)));

    std::vector<std::vector<unsigned char>> freshChain;
    {
        TempFolder freshRoot;
        setenv("VELMORAN_DATA_ROOT", freshRoot.Path().c_str(), 1);
        BuildModel();
        freshChain = ModelFileBytes();
        setenv("VELMORAN_DATA_ROOT", m_root.Path().c_str(), 1);
    }
    ASSERT_FALSE(freshChain[2] == firstChain[2]) << "the series made again gives another model";
    m_settings.kind = CausalKind::Asynchronous;
    ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    ASSERT_TRUE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    EXPECT_TRUE(freshChain == ModelFileBytes());
}

// Records written before they named the series: read as of the run of their study, and the closing
// message says their series are not known; the regression made from them names none either.
TEST_F(ModelJobs, CausalFilesWhoseRecordsNameNoSeriesAreReadAsOfTheirStudysRun) {
    BuildModel();
    const auto regressionFile = RegressionMatrixPath(ModelAtlas::Brodmann);
    const auto bytes = ModelFileBytes();
    for (CausalKind kind : {CausalKind::Synchronous, CausalKind::Asynchronous})
        DropSeriesLines(CausalConnectivityPath(ModelAtlas::Brodmann, kind));
    std::string note;
    ASSERT_TRUE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note)) << m_failure;
    EXPECT_TRUE(bytes == ModelFileBytes());
    EXPECT_EQ("The series \"" + CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous).string() +
                  "\" was made from are not known: its record names none (written before records named them, or "
                  "made from such a file), so it was read as of the run of its study.\nThe series \"" +
                  CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Asynchronous).string() +
                  "\" was made from are not known: its record names none (written before records named them, or "
                  "made from such a file), so it was read as of the run of its study.",
              note);
    const std::optional<ModelOrigin> made = ReadModelOrigin(regressionFile);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(SharedModelStudy().study.string(), made->study);
    EXPECT_TRUE(made->series.empty());
}

namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The shell's exit status of `command`, as a person types it.
int Shell(const std::string& command) { return std::system(command.c_str()); }

// The model's three files a chain gives on `study`, built in a data root of its own; `root` is the
// data root put back after it.
std::vector<std::vector<unsigned char>> FreshChain(const fs::path& study, const fs::path& root) {
    TempFolder freshRoot;
    setenv("VELMORAN_DATA_ROOT", freshRoot.Path().c_str(), 1);
    ModelJobSettings settings;
    settings.study = study;
    settings.timePoints = kStudyVolumes;
    KVQ_fMRIProcessing processing;
    std::string failure;
    for (CausalKind kind : {CausalKind::Synchronous, CausalKind::Asynchronous}) {
        settings.kind = kind;
        EXPECT_TRUE(RunCausalConnectivityJob(settings, processing, {}, failure)) << failure;
    }
    EXPECT_TRUE(RunRegressionCoefficientJob(settings, processing, {}, failure)) << failure;
    std::vector<std::vector<unsigned char>> bytes = ModelFileBytes();
    setenv("VELMORAN_DATA_ROOT", root.c_str(), 1);
    return bytes;
}

// The working folder of the process, `folder` while it lives.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : m_was(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(m_was); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path m_was;
};

// The shared study's subjects copied (not linked) into `into`: files of their own, whose times a
// copy may lose.
void CopySubjects(const fs::path& into) {
    for (int s = 1; s <= kStudySubjects; ++s) {
        const std::string name = "Sub" + std::to_string(s);
        fs::create_directories(into / name);
        for (const auto& file : fs::directory_iterator(SharedModelStudy().study / name))
            fs::copy_file(file.path(), into / name / file.path().filename());
    }
}

}  // namespace

// The shared study stored under scales: every series as half its values with scl_slope 2 (exact in
// float, so each value reads back bit for bit), subject 2's as .nii.gz, and subject 3's labels as
// bytes + 100 under scl_inter -100. Its model files are the bytes of the study's own: the steps
// compute on values. Read as stored numbers, the regression's constants would be halved.
TEST_F(ModelJobs, AStudyWhoseImagesCarryAScaleGivesTheModelOfItsValues) {
    const std::vector<std::vector<unsigned char>> plain = FreshChain(SharedModelStudy().study, m_root.Path());
    TempFolder scaled;
    CopySubjects(scaled.Path());
    KVQ_NIFTI_IO io;
    const auto rewrite = [&](const fs::path& from, const fs::path& to,
                             const std::function<void(nifti_image&)>& store) {
        nifti_image* image = io.nifti_image_read(from.string(), 1);
        ASSERT_NE(image, nullptr) << from;
        store(*image);
        fs::remove(from);
        const std::u16string name = Utf8ToUtf16(to.string());
        SetNiftiNames(image, name, name);
        ASSERT_EQ(io.nifti_image_write(image), 1) << io.LastOperationFailure();
        io.ReleaseImage(image);
    };
    for (int s = 1; s <= kStudySubjects; ++s) {
        const fs::path subject = scaled.Path() / ("Sub" + std::to_string(s));
        rewrite(subject / "W4D.nii", subject / (s == 2 ? "W4D.nii.gz" : "W4D.nii"), [](nifti_image& series) {
            ASSERT_EQ(series.datatype, DT_FLOAT32_CODE);
            float* values = static_cast<float*>(series.data);
            for (int64_t v = 0; v < series.nvox; ++v) values[v] /= 2.0f;
            series.scl_slope = 2.0f;
            series.scl_inter = 0.0f;
        });
    }
    const fs::path labels = scaled.Path() / "Sub3" / "WBA.nii";
    rewrite(labels, labels, [](nifti_image& image) {
        ASSERT_EQ(image.datatype, DT_UINT8_CODE);
        uint8_t* stored = static_cast<uint8_t*>(image.data);
        for (int64_t v = 0; v < image.nvox; ++v) stored[v] = static_cast<uint8_t>(stored[v] + 100);
        image.scl_slope = 1.0f;
        image.scl_inter = -100.0f;
    });
    const std::vector<std::vector<unsigned char>> fromScaled = FreshChain(scaled.Path(), m_root.Path());
    ASSERT_EQ(fromScaled.size(), 3u);
    EXPECT_EQ(fromScaled[0], plain[0]) << "synchronous causal connectivity";
    EXPECT_EQ(fromScaled[1], plain[1]) << "asynchronous causal connectivity";
    EXPECT_EQ(fromScaled[2], plain[2]) << "regression coefficients";
}

// The causal steps on <root>/ConstructionZQV, then the regression on the same folder reached another
// way: its series are the same files below the same study however the folder is reached, so it runs
// and gives the bytes of a fresh chain.
TEST_F(ModelJobs, TheRegressionRunsOnTheStudysFolderHoweverItIsReached) {
    const auto fresh = FreshChain(SharedModelStudy().study, m_root.Path());
    TempFolder place;
    fs::path root = place.Path() / "root";
    LinkSubjects(root / "ConstructionZQV", kStudySubjects);
    setenv("VELMORAN_DATA_ROOT", root.c_str(), 1);
    m_settings.study = root / "ConstructionZQV";
    for (CausalKind kind : {CausalKind::Synchronous, CausalKind::Asynchronous}) {
        m_settings.kind = kind;
        ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    }

    // The data root, the folder as given and the folder it is given from (none: as it is).
    struct Reached {
        fs::path root;
        fs::path study;
        fs::path workingFolder;
    };
    struct Case {
        const char* name;
        std::function<Reached(fs::path& root)> reach;  // `root`: the data root's own folder, now
    };
    const Case cases[] = {
        {"spelled relative to the data root", [](fs::path& root) {
             return Reached{root, "ConstructionZQV", root};
         }},
        {"spelled with a dot", [](fs::path& root) {
             return Reached{root, root / "." / "ConstructionZQV", {}};
         }},
        {"through a link to the folder", [&place](fs::path& root) {
             fs::create_directory_symlink(root / "ConstructionZQV", place.Path() / "linked study");
             return Reached{root, place.Path() / "linked study", {}};
         }},
        {"with the data root set through a link", [&place](fs::path& root) {
             fs::create_directory_symlink(root, place.Path() / "linked root");
             return Reached{place.Path() / "linked root", place.Path() / "linked root" / "ConstructionZQV", {}};
         }},
        {"after the data root was moved", [&place](fs::path& root) {
             EXPECT_EQ(0, Shell("mv " + Quoted(root) + " " + Quoted(place.Path() / "moved")));
             root = place.Path() / "moved";
             return Reached{root, root / "ConstructionZQV", {}};
         }},
        {"in a copy of the data root that kept times (cp -a)", [&place](fs::path& root) {
             EXPECT_EQ(0, Shell("cp -a " + Quoted(root) + " " + Quoted(place.Path() / "copied")));
             root = place.Path() / "copied";
             return Reached{root, root / "ConstructionZQV", {}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reached reached = c.reach(root);
        setenv("VELMORAN_DATA_ROOT", reached.root.c_str(), 1);
        const auto regressionFile = RegressionMatrixPath(ModelAtlas::Brodmann);
        fs::remove(regressionFile);  // written again by this case alone
        fs::remove(ModelRecordPath(regressionFile));
        m_settings.study = reached.study;
        std::string note = "not run";
        {
            std::optional<WorkingFolder> working;
            if (!reached.workingFolder.empty()) working.emplace(reached.workingFolder);
            EXPECT_TRUE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note)) << m_failure;
        }
        EXPECT_EQ("", note);
        EXPECT_TRUE(fresh == ModelFileBytes());
        const std::optional<ModelOrigin> made = ReadModelOrigin(regressionFile);
        ASSERT_TRUE(made.has_value());
        EXPECT_EQ("<data root>/ConstructionZQV", made->study);
        ASSERT_EQ(3u, made->series.size());
        EXPECT_EQ("Sub2/W4D.nii", made->series[1].name);
        // The analyses read the three files as one run.
        EXPECT_EQ("", ResultsOfOneRunProblem(ReadModelResults(ModelAtlas::Brodmann)));
    }
}

// A modelled data root copied without its times (cp -r): the records vouch for their files by their
// digests and the series are the same series, so the regression runs on it with no note. A series
// made again there (other bytes of its length, whatever time the copy left it) is another series:
// with only the synchronous step pressed again, the regression is refused, naming the asynchronous
// step to press.
TEST_F(ModelJobs, ACopyWithoutTimesKeepsItsModelAndASeriesMadeAgainThereIsAnotherSeries) {
    TempFolder place;
    const fs::path root = place.Path() / "root";
    CopySubjects(root / "ConstructionZQV");
    setenv("VELMORAN_DATA_ROOT", root.c_str(), 1);
    m_settings.study = root / "ConstructionZQV";
    BuildModel();
    const auto chain = ModelFileBytes();

    const fs::path copied = place.Path() / "copied";
    ASSERT_EQ(0, Shell("cp -r " + Quoted(root) + " " + Quoted(copied)));
    setenv("VELMORAN_DATA_ROOT", copied.c_str(), 1);
    const auto synchronousFile = CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous);
    ASSERT_NE(fs::last_write_time(root / "ZQV" / "CausalConnectivity" / "BAMatrixSynchCConn.dat"),
              fs::last_write_time(synchronousFile))
        << "the copy kept no time";
    const fs::path study = copied / "ConstructionZQV";
    m_settings.study = study;
    std::string note = "not run";
    ASSERT_TRUE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note)) << m_failure;
    EXPECT_EQ("", note);
    EXPECT_TRUE(chain == ModelFileBytes());
    m_settings.kind = CausalKind::Synchronous;
    ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    ASSERT_TRUE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note)) << m_failure;
    EXPECT_EQ("", note);
    EXPECT_TRUE(chain == ModelFileBytes());
    EXPECT_EQ("", ResultsOfOneRunProblem(ReadModelResults(ModelAtlas::Brodmann)));

    // Sub1's series made again: Sub2's values, of the same length, copied with their time.
    ASSERT_EQ(fs::file_size(study / "Sub1" / "W4D.nii"), fs::file_size(study / "Sub2" / "W4D.nii"));
    ASSERT_EQ(0, Shell("cp -p " + Quoted(study / "Sub2" / "W4D.nii") + " " + Quoted(study / "Sub1" / "W4D.nii")));
    const auto regressionFile = RegressionMatrixPath(ModelAtlas::Brodmann);
    const auto regression = ReadFileBytes(regressionFile);
    const auto regressionRecord = ReadFileBytes(ModelRecordPath(regressionFile));
    ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    EXPECT_FALSE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note));
    const auto asynchronousFile = CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Asynchronous);
    const std::string asynchronousHolds = "\"" + asynchronousFile.string() +
                                          "\" holds the asynchronous causal connectivity of " + study.string() +
                                          " (3 subjects: Sub1, Sub2, Sub3; Time Points 40), made from \"" +
                                          (study / "Sub1" / "W4D.nii").string() + "\" of ";
    EXPECT_EQ(0u, m_failure.find(asynchronousHolds)) << m_failure;
    EXPECT_TRUE(m_failure.ends_with(": press \"Obtain  Causal Connectivity\" with \"BA\" and \"Asynchronous\" checked "
                                    "on " + study.string() + " first"))
        << m_failure;
    EXPECT_TRUE(regression == ReadFileBytes(regressionFile)) << "nothing was written";
    EXPECT_EQ(regressionRecord, ReadFileBytes(ModelRecordPath(regressionFile)));
}

namespace {

// The record beside `file` as written before series were kept below their study: no digest of the
// file, each series by the absolute path below `studyFolder`, without its digest.
void MakeRecordOld(const fs::path& file, const fs::path& studyFolder) {
    std::ifstream in(ModelRecordPath(file));
    std::string text, line;
    while (std::getline(in, line)) {
        if (line.starts_with("digest: ")) continue;
        if (line.starts_with("series: ")) {
            // "series: <bytes> <time> <digest> <path below the study>"
            const size_t time = line.find(' ', 8), digest = line.find(' ', time + 1), path = line.find(' ', digest + 1);
            ASSERT_NE(std::string::npos, path) << line;
            line = line.substr(0, digest + 1) + (studyFolder / line.substr(path + 1)).string();
        }
        text += line + "\n";
    }
    in.close();
    std::ofstream(ModelRecordPath(file), std::ios::trunc) << text;
}

}  // namespace

// Records written before series were kept below their study (absolute paths, no digests) are read
// as they were: the same files are the same series, also beside a record of today's (the synchronous
// step pressed again), and a series made again is another.
// A causal file's record saved with Windows line ends is read as it is: the regression runs with no
// note. One that is there but cannot be read (a malformed digest, a series named outside the study)
// refuses the regression, naming the record, the line and the step to press again, and nothing is
// written; the step pressed again writes the record anew. Such a record is never taken for none, which
// would run the regression on the file with only the note that its study is not known.
TEST_F(ModelJobs, ACausalRecordThatCannotBeReadRefusesTheRegressionNamingIt) {
    BuildModel();
    const auto synchronousFile = CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous);
    const auto regressionFile = RegressionMatrixPath(ModelAtlas::Brodmann);
    const std::vector<unsigned char> record = ReadFileBytes(ModelRecordPath(synchronousFile));
    const std::string text(record.begin(), record.end());
    std::string windows;
    for (const char c : text) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    WriteFileBytes(ModelRecordPath(synchronousFile), {windows.begin(), windows.end()});
    std::string note;
    ASSERT_TRUE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note)) << m_failure;
    EXPECT_EQ("", note);

    const size_t digest = text.find("\ndigest: ") + 9;
    const size_t series = text.find("\nseries: ") + 1;
    const size_t seriesPath = text.find(' ', text.find(' ', text.find(' ', series + 8) + 1) + 1) + 1;
    const auto lineAt = [&text](size_t at) {
        return std::to_string(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1);
    };
    const struct {
        const char* what;
        std::string record;
        std::string why;
    } cases[] = {
        {"a malformed digest", text.substr(0, digest) + "X" + text.substr(digest + 1),
         "line " + lineAt(digest) + " holds a malformed digest"},
        {"a series outside the study", text.substr(0, seriesPath) + "../elsewhere/" + text.substr(seriesPath),
         "line " + lineAt(series) + " names ../elsewhere/" +
             text.substr(seriesPath, text.find('\n', seriesPath) - seriesPath) +
             ", which is no series below the study"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(ModelRecordPath(synchronousFile), {c.record.begin(), c.record.end()});
        const std::vector<unsigned char> regression = ReadFileBytes(regressionFile);
        EXPECT_FALSE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note));
        EXPECT_EQ("The record \"" + ModelRecordPath(synchronousFile).string() + "\" of what \"" +
                      synchronousFile.string() + "\" was made from cannot be read (" + c.why +
                      "): press \"Obtain  Causal Connectivity\" with \"BA\" and \"Synchronous\" checked again, "
                      "which writes it anew",
                  m_failure);
        EXPECT_TRUE(regression == ReadFileBytes(regressionFile)) << "nothing was written";
    }
    m_settings.kind = CausalKind::Synchronous;
    ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    EXPECT_TRUE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note)) << m_failure;
    EXPECT_EQ("", note);
}

TEST_F(ModelJobs, RecordsOfSeriesByTheirAbsolutePathsAreStillRead) {
    TempFolder studies;
    const auto study = studies.Path() / "study";
    LinkSubjects(study, kStudySubjects);
    m_settings.study = study;
    BuildModel();
    const auto chain = ModelFileBytes();
    const auto synchronousFile = CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous);
    const auto asynchronousFile = CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Asynchronous);
    for (const auto& file : {synchronousFile, asynchronousFile, RegressionMatrixPath(ModelAtlas::Brodmann)})
        MakeRecordOld(file, study);
    const std::optional<ModelOrigin> old = ReadModelOrigin(asynchronousFile);
    ASSERT_TRUE(old.has_value());
    ASSERT_EQ(3u, old->series.size());
    EXPECT_EQ((study / "Sub1" / "W4D.nii").string(), old->series[0].name);
    EXPECT_EQ("", old->series[0].digest);
    EXPECT_EQ("", ResultsOfOneRunProblem(ReadModelResults(ModelAtlas::Brodmann)));

    std::string note = "not run";
    ASSERT_TRUE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note)) << m_failure;
    EXPECT_EQ("", note);
    EXPECT_TRUE(chain == ModelFileBytes());
    m_settings.kind = CausalKind::Synchronous;
    ASSERT_TRUE(RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure)) << m_failure;
    ASSERT_TRUE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note)) << m_failure;
    EXPECT_EQ("", note);
    EXPECT_TRUE(chain == ModelFileBytes());
    EXPECT_EQ("", ResultsOfOneRunProblem(ReadModelResults(ModelAtlas::Brodmann)));

    MakeSubjectOneSeriesAgain(study);
    EXPECT_FALSE(RunRegressionCoefficientJob(m_settings, m_processing, {}, m_failure, &note));
    EXPECT_EQ(0u, m_failure.find("\"" + synchronousFile.string() + "\" holds the synchronous causal connectivity of " +
                                 study.string() + " (3 subjects: Sub1, Sub2, Sub3; Time Points 40), made from \"" +
                                 (study / "Sub1" / "W4D.nii").string() + "\" of "))
        << m_failure;
    EXPECT_TRUE(m_failure.ends_with(": press \"Obtain  Causal Connectivity\" with \"BA\" and \"Synchronous\" checked "
                                    "on " + study.string() + ", then \"Obtain  Causal Connectivity\" with \"BA\" and "
                                    "\"Asynchronous\" checked on " + study.string() + " first"))
        << m_failure;
}

// A stop that reaches a subject's read is no fault of the subject: no message names it.
TEST_F(ModelJobs, AStoppedRunSaysNothingOfTheSubjectItStoppedOn) {
    BuildModel();
    const auto bytes = ModelFileBytes();
    RequestRunStop();
    bool done = true;
    try {
        done = RunCausalConnectivityJob(m_settings, m_processing, {}, m_failure);
    } catch (const RunStopped&) {
        done = false;  // the launcher ends such a job without a message
    }
    ClearRunStopRequest();
    EXPECT_FALSE(done);
    EXPECT_EQ("", m_failure);
    EXPECT_TRUE(bytes == ModelFileBytes());
}

namespace {

ModelResultFile Result(ModelResult result, const std::string& study, std::vector<std::string> subjects,
                       int timePoints) {
    ModelResultFile file;
    file.result = result;
    file.file = result == ModelResult::Regression     ? "/r/BARegressMatrix.dat"
                : result == ModelResult::Synchronous ? "/r/BAMatrixSynchCConn.dat"
                                                      : "/r/BAMatrixAsynchCConn.dat";
    if (study.empty()) return file;  // no record vouches for it
    file.origin = ModelOrigin{};
    file.origin->study = study;
    file.origin->subjects = std::move(subjects);
    file.origin->timePoints = timePoints;
    return file;
}

}  // namespace

// What the steps may take of each other's results: the first subjects of a file, files whose Time
// Points are not known; files of no record are read as they are. Anything else is two runs.
TEST(ModelResultOrigins, ResultsAreOfOneRunWhenTheyAreOfOneStudyTimePointsAndSubjectOrder) {
    const ModelResult R = ModelResult::Regression, S = ModelResult::Synchronous, A = ModelResult::Asynchronous;
    const std::vector<std::string> one{"Sub1"}, two{"Sub1", "Sub2"}, three{"Sub1", "Sub2", "Sub3"};
    const std::vector<std::string> swapped{"Sub2", "Sub1"};
    struct Case {
        const char* name;
        std::vector<ModelResultFile> results;
        const char* says;  // the start of the refusal; empty when they are of one run
    };
    const Case cases[] = {
        {"the first subjects of longer files",
         {Result(R, "/a", one, 40), Result(S, "/a", two, 40), Result(A, "/a", three, 40)}, ""},
        {"Time Points not known, a file of no record",
         {Result(R, "/a", two, 0), Result(S, "/a", two, 40), Result(A, "", {}, 0)}, ""},
        {"no record at all", {Result(R, "", {}, 0), Result(S, "", {}, 0), Result(A, "", {}, 0)}, ""},
        {"subjects in another order", {Result(R, "/a", two, 40), Result(S, "/a", swapped, 40)},
         "\"/r/BAMatrixSynchCConn.dat\" holds the synchronous causal connectivity of /a (2 subjects: Sub2, Sub1; Time "
         "Points 40), but \"/r/BARegressMatrix.dat\" holds the regression coefficients of /a (2 subjects: Sub1, Sub2; "
         "Time Points 40): they are not of one run of the model. Press \"Obtain Regress Coefficient\" with \"BA\" "
         "checked on /a, or \"Obtain  Causal Connectivity\" with \"BA\" and \"Synchronous\" checked on /a"},
        {"a regression of more subjects than the causal file", {Result(R, "/a", three, 40), Result(S, "/a", two, 40)},
         "\"/r/BAMatrixSynchCConn.dat\" holds the synchronous causal connectivity of /a (2 subjects"},
        {"an asynchronous file of a shorter series, the regression's not known",
         {Result(R, "", {}, 0), Result(S, "/a", two, 40), Result(A, "/a", two, 30)},
         "\"/r/BAMatrixAsynchCConn.dat\" holds the asynchronous causal connectivity of /a (2 subjects: Sub1, Sub2; "
         "Time Points 30), but \"/r/BAMatrixSynchCConn.dat\" holds the synchronous causal connectivity of /a (2 "
         "subjects: Sub1, Sub2; Time Points 40): they are not of one run of the model. Press \"Obtain  Causal "
         "Connectivity\" with \"BA\" and \"Synchronous\" checked on /a with Time Points 30, or \"Obtain  Causal "
         "Connectivity\" with \"BA\" and \"Asynchronous\" checked on /a with Time Points 40"},
        {"another study", {Result(R, "/a", two, 40), Result(S, "/a", two, 40), Result(A, "/b", two, 40)},
         "\"/r/BAMatrixAsynchCConn.dat\" holds the asynchronous causal connectivity of /b (2 subjects: Sub1, Sub2; "
         "Time Points 40), but \"/r/BARegressMatrix.dat\" holds the regression coefficients of /a"},
    };
    for (const Case& c : cases) {
        const std::string problem = ResultsOfOneRunProblem(c.results);
        if (*c.says == '\0')
            EXPECT_EQ("", problem) << c.name;
        else
            EXPECT_EQ(0u, problem.find(c.says)) << c.name << ": " << problem;
    }

    // The regression on a folder: the causal files hold its study and its subjects first.
    std::vector<std::string> eight;
    for (int s = 1; s <= 8; ++s) eight.push_back("P" + std::to_string(s));
    ModelResultFile synchronous = Result(S, "/a", eight, 40);
    const ModelResultFile unknown = Result(A, "", {}, 0);
    EXPECT_EQ("", CausalFilesOfTheFolderProblem(synchronous, unknown, "/a", "/a", {"P1", "P2"}));
    EXPECT_EQ("\"/r/BAMatrixSynchCConn.dat\" holds the synchronous causal connectivity of /a (8 subjects: P1, P2, P3, "
              "..., P8; Time Points 40), not of the folder chosen, /a (2 subjects: P2, P1): press \"Obtain  Causal "
              "Connectivity\" with \"BA\" and \"Synchronous\" checked on /a first",
              CausalFilesOfTheFolderProblem(synchronous, unknown, "/a", "/a", {"P2", "P1"}));
    EXPECT_EQ("The series \"/r/BAMatrixSynchCConn.dat\" was made from are not known: its record names none (written "
              "before records named them, or made from such a file), so it was read as of the run of its study.",
              StudyNotKnownNote({synchronous}));
    for (const std::string& subject : eight)
        synchronous.origin->series.push_back({"/a/" + subject + "/W4D.nii", 1, "1.5", ""});
    EXPECT_EQ("", StudyNotKnownNote({synchronous}));
    EXPECT_EQ("The study of \"/r/BAMatrixAsynchCConn.dat\" is not known: no record of the step that made it vouches "
              "for it, so it was read as it is.",
              StudyNotKnownNote({synchronous, unknown}));
}

// Two records name one series when they name one path below their study and the same bytes: by
// digest where both keep one (whatever the times: a copy without them), else by time (a record
// written before digests, whose path is absolute, read below the study folder it lies in).
TEST(ModelResultOrigins, TwoRecordsNameOneSeriesByItsPathBelowTheStudyAndItsBytes) {
    const ModelResult S = ModelResult::Synchronous, A = ModelResult::Asynchronous;
    const std::string d1(32, 'a'), d2(32, 'b');
    struct Case {
        const char* name;
        StampedFile synchronous, asynchronous;
        const char* says;  // the end of the series' part of the refusal; empty when they are one series
    };
    const Case cases[] = {
        {"one digest, other times", {"Sub1/W4D.nii", 9, "1.5", d1}, {"Sub1/W4D.nii", 9, "7.25", d1}, ""},
        {"an absolute path in the study folder, without digest, of the same time",
         {"Sub1/W4D.nii", 9, "1.5", d1}, {"/a/Sub1/W4D.nii", 9, "1.5", ""}, ""},
        {"one length and time, other digests", {"Sub1/W4D.nii", 9, "1.5", d1}, {"Sub1/W4D.nii", 9, "1.5", d2},
         "; the one was made from \"/a/Sub1/W4D.nii\" of 9 bytes last modified 1970-01-01 00:00:01.5 UTC, the other "
         "from \"/a/Sub1/W4D.nii\" of 9 bytes last modified 1970-01-01 00:00:01.5 UTC, whose bytes differ: "},
        {"an absolute path without digest, of another time", {"Sub1/W4D.nii", 9, "1.5", d1},
         {"/a/Sub1/W4D.nii", 9, "2.5", ""},
         "; the one was made from \"/a/Sub1/W4D.nii\" of 9 bytes last modified 1970-01-01 00:00:02.5 UTC, the other "
         "from \"/a/Sub1/W4D.nii\" of 9 bytes last modified 1970-01-01 00:00:01.5 UTC: "},
        {"another file of the same bytes", {"Sub1/W4D.nii", 9, "1.5", d1}, {"Sub1/W4D01.nii", 9, "1.5", d1},
         "; the one was made from \"/a/Sub1/W4D01.nii\" of 9 bytes last modified 1970-01-01 00:00:01.5 UTC, the "
         "other from \"/a/Sub1/W4D.nii\" of 9 bytes last modified 1970-01-01 00:00:01.5 UTC: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelResultFile synchronous = Result(S, "/a", {"Sub1"}, 40), asynchronous = Result(A, "/a", {"Sub1"}, 40);
        synchronous.origin->series = {c.synchronous};
        asynchronous.origin->series = {c.asynchronous};
        const std::string problem = ResultsOfOneRunProblem({synchronous, asynchronous});
        if (*c.says == '\0') {
            EXPECT_EQ("", problem);
            continue;
        }
        EXPECT_EQ(0u, problem.find("\"/r/BAMatrixAsynchCConn.dat\" holds the asynchronous causal connectivity of /a "
                                   "(1 subject: Sub1; Time Points 40), but \"/r/BAMatrixSynchCConn.dat\" holds the "
                                   "synchronous causal connectivity of /a (1 subject: Sub1; Time Points 40)"))
            << problem;
        EXPECT_NE(std::string::npos, problem.find(c.says)) << problem;
    }
}
