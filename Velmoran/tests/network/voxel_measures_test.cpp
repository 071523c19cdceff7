// Voxel-level nodal degree and centrality of the Brodmann areas: the sums by voxel index, the view
// job's completion on a document, and every command and button through the program as a person
// scripts them (velmoran --headless --command ... --choose FOLDER), on per-area files written from
// the data root's Brodmann atlas by testdata/network/make_area_networks.py and checked there
// against numpy + networkx.
#include "document/VelmoranDoc.h"
#include "headless_run.h"
#include "network/VoxelCentralityJobs.h"
#include "network/VoxelMeasures.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "platform/CommandTable.h"
#include "platform/VelmoranApp.h"
#include "test_support.h"
#include "xlsx_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The build supplies the program path and the test data folder as macros, so this source compiles
// only under a target that defines them.
const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kScript = QStringLiteral(VELMORAN_TEST_DATA "/network/make_area_networks.py");

// The message a run printed, without its "message: ".
QString Said(const HeadlessRun& run) { return MessageOf(run).remove(0, QStringLiteral("message: ").size()); }

// The values go out as raw 32-bit integers in the machine's byte order, with no header, hence 4
// bytes each. Opening truncates, so a second call on the same name replaces the file, which later
// tests use to alter or restore an area. The stream is a temporary and closes at the end of the
// statement, so the data is on file before the next line runs.
void WriteInts(const std::filesystem::path& path, const std::vector<int32_t>& values) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

// Two records of different length are added, so the divisor must be kept for each index and not
// for the whole accumulator.
TEST(VoxelAccumulator, AnIndexIsAveragedOverTheRecordsThatReachItAndNoneGivesZero) {
    VoxelAccumulator sums;
    const std::vector<float> f1 = {1, 2}, s1 = {4, 0};
    const std::vector<float> f2 = {3, 4, 6}, s2 = {2, 2, 5};
    sums.Add(f1.data(), s1.data(), 2);
    sums.Add(f2.data(), s2.data(), 3);
    sums.Add(nullptr, nullptr, 0);  // a record of no voxel adds nothing
    EXPECT_EQ(3, sums.Largest());
    std::vector<float> functional, structural;
    // Four means are asked for although the largest record has 3 voxels. Index 3 therefore has a
    // sum and a count of zero, and must come out as 0 instead of the NaN that 0 / 0 would give.
    sums.Means(4, functional, structural);
    // (1 + 3) / 2, (2 + 4) / 2, 6 / 1 (only the larger record reaches index 2), 0 (no record).
    const std::vector<float> expectedFunctional = {2.0f, 3.0f, 6.0f, 0.0f};
    const std::vector<float> expectedStructural = {3.0f, 1.0f, 5.0f, 0.0f};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(expectedFunctional[i], functional[i], 1e-6) << i;
        EXPECT_NEAR(expectedStructural[i], structural[i], 1e-6) << i;
    }
    // The view's job keeps the largest count from one launch to the next; its sums start anew.
    sums.Reset(false);
    // Reset(false) leaves the largest count at 3, and the next lines show that the sums and the
    // record counts were both cleared.
    EXPECT_EQ(3, sums.Largest());
    sums.Add(f1.data(), s1.data(), 2);
    // Only a record of 2 voxels has been added since the reset, but 3 means are asked for. Index 0
    // is 1 / 1; with the old records still counted it would be (1 + 3 + 1) / 3. Index 2 must be 0
    // and not the 6 of the earlier round.
    sums.Means(sums.Largest(), functional, structural);
    EXPECT_EQ((std::vector<float>{1.0f, 2.0f, 0.0f}), functional);
    // Reset(true) also drops the largest count, so a view of a new set starts from no voxels.
    sums.Reset(true);
    EXPECT_EQ(0, sums.Largest());
}

// One record goes through the step with both matrices, and the degrees can be checked by counting
// edges. The two networks are cut differently: the functional one keeps pairs strictly above a
// threshold and ends with 2 edges, the structural one keeps 3 pairs.
TEST(VoxelRecordStep, NodalDegreesOfBothNetworksWorkedByHandWithNaNWeightsNoEdge) {
    // Positive functional values above the diagonal: 0.9 (0-1), NaN (0-2), 0.5 (0-3), 0.7 (1-2),
    // NaN (1-3), 0.2 (2-3). K = int(0.5 x 6) = 3 of the 4 listed values: the cut is the second
    // smallest, 0.5, and only pairs strictly above it are edges: 0-1 and 1-2.
    const float nan = std::nanf("");
    // The matrix is row by row, 4 by 4 and symmetric, with 1 on the diagonal. A NaN stands at both
    // mirrored places, so neither reading order finds a value for pairs 0-2 and 1-3.
    const std::vector<float> correlations = {1, 0.9f, nan, 0.5f, 0.9f, 1, 0.7f, nan, nan, 0.7f, 1, 0.2f, 0.5f, nan, 0.2f, 1};
    // Fibre counts 5 (0-1), 4 (0-2), 0 (0-3), 3 (1-2), 2 (1-3), 1 (2-3): the 3 largest are kept.
    const std::vector<int32_t> counts = {0, 5, 4, 0, 5, 0, 3, 2, 4, 3, 0, 1, 0, 2, 1, 0};
    KVQ_fMRIProcessing processing;
    KVQ_DTIProcessing dti;
    const VoxelRecordStep step{processing, dti, VoxelMeasure::NodalDegree, 1, {}};
    std::vector<float> functional, structural;
    // The run must succeed before the vectors mean anything, so a failure ends the test here.
    ASSERT_TRUE(step.Run(correlations.data(), counts.data(), 4, functional, structural));
    // Edges 0-1 and 1-2 meet at voxel 1, which gives it degree 2 and its neighbours 1. Voxel 3 has
    // lost its only positive pairs, 0.5 and 0.2, to the cut. Exact comparison works because small
    // whole numbers are exact in a float.
    EXPECT_EQ((std::vector<float>{1, 2, 1, 0}), functional);
    // The kept counts 5, 4 and 3 join voxels 0, 1 and 2 in a triangle, so each has degree 2. Voxel
    // 3 has only the counts 2 and 1, which are not kept.
    EXPECT_EQ((std::vector<float>{2, 2, 2, 0}), structural);
    // No voxel: nothing to compute, nothing added.
    ASSERT_TRUE(step.Run(nullptr, nullptr, 0, functional, structural));
    // The vector still held the four degrees of the previous run when it was passed in, so this
    // shows that a run on no voxels empties its output.
    EXPECT_TRUE(functional.empty());
}

class VoxelCentralityViewJobTest : public testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the Qt environment exists
    // before the application object and outlives it. The document and the job are locals of each
    // test, and so are gone before the application and the prompts they refer to.
    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
};

// Two records of area 77 (4 and 2 voxels). At sparsity 0.5 record 1 keeps its 3 strongest fibre
// pairs, the path 0-1-2-3 (counts 9, 8, 7 against 1 elsewhere).
void WriteArea77(const std::filesystem::path& folder) {
    // The first number is the count of records, and the voxel count of each record follows: two
    // records, of 4 and 2 voxels.
    WriteInts(folder / "BA77Pixels.dat", {2, 4, 2});
    // The matrices of the records follow each other without a gap, 16 values for the first and 4
    // for the second.
    const std::vector<float> correlations = {1,    0.9f, 0.1f, 0.2f, 0.9f, 1,    0.8f, 0.3f, 0.1f, 0.8f,
                                             1,    0.7f, 0.2f, 0.3f, 0.7f, 1,    1,    0.5f, 0.5f, 1};
    std::ofstream(folder / "BA77PandNZVale.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(correlations.data()), static_cast<std::streamsize>(correlations.size() * 4));
    // The fibre counts have the same layout as the correlations: 20 integers, or 80 bytes. The
    // test of a shortened file relies on that size.
    WriteInts(folder / "BA77Conn.dat", {0, 9, 1, 1, 9, 0, 8, 1, 1, 8, 0, 7, 1, 1, 7, 0, 0, 3, 3, 0});
}

// The completion call acts on the shared counter, so the test sets the counter by hand and calls
// OnJobDone directly. This fixes the order in which the two procedures appear to end, which real
// threads would leave open.
TEST_F(VoxelCentralityViewJobTest, TheFirstJobDoneDoesNothingTheSecondWritesOnceALaterOneNothing) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    WriteArea77(folder);
    CVelmoranDoc doc(m_app, m_prompts);
    VoxelCentralityViewJob job(doc);
    // The workbook is written in OnJobDone, which is posted to the event queue. Nothing has
    // processed that queue yet, so the job still counts as running at the second launch, however
    // quickly its procedures end.
    ASSERT_TRUE(job.LaunchOn(folder));
    // A second launch before the first has written is refused.
    EXPECT_FALSE(job.LaunchOn(folder));
    ASSERT_EQ(1, m_prompts.messages.size());
    EXPECT_EQ(kAnotherJobIsRunning, m_prompts.messages[0]);
    // The refusal is cleared away so that the later message counts cover only what the completion
    // calls say.
    m_prompts.messages.clear();
    job.Wait();  // both procedures have ended; their posted OnJobDone calls wait in the queue
    EXPECT_EQ(3, VoxelCentralityCounter.load());
    const std::filesystem::path workbook = folder / "CentralityVoxelBA77.xlsx";

    VoxelCentralityCounter = 4;  // as the first procedure's end finds it
    job.OnJobDone();
    EXPECT_FALSE(std::filesystem::exists(workbook));
    EXPECT_TRUE(m_prompts.messages.isEmpty());

    // With the counter at 3 the completion call writes the workbook and gives one message.
    VoxelCentralityCounter = 3;
    job.OnJobDone();
    ASSERT_TRUE(std::filesystem::exists(workbook));
    ASSERT_EQ(1, m_prompts.messages.size());
    EXPECT_EQ(QStringLiteral("Centrality(Voxel) output finish\nArea 77 written to ") +
                  QString::fromStdString(workbook.string()),
              m_prompts.messages[0]);
    // Betweenness on the path 0-1-2-3 of record 1, normalised by (n - 1)(n - 2) = 6 ordered
    // pairs: voxels 1 and 2 each lie on 4 of them, 2/3; record 2 has no node between two others.
    // Voxel 1: (2/3 + 0) / 2; voxel 2: 2/3, reached by record 1 alone; voxel 3: 0.
    const SheetCells sc = ReadWorkbookSheet(workbook, "SC");
    // The row number is the area number, and column 0 repeats it. The voxel of index i stands in
    // column i + 1, so voxels 0 to 3 fill columns 1 to 4.
    EXPECT_DOUBLE_EQ(77.0, *sc.NumberAt(77, 0));
    EXPECT_NEAR(0.0, *sc.NumberAt(77, 1), 1e-7);
    EXPECT_NEAR(1.0 / 3.0, *sc.NumberAt(77, 2), 1e-6);
    EXPECT_NEAR(2.0 / 3.0, *sc.NumberAt(77, 3), 1e-6);
    EXPECT_NEAR(0.0, *sc.NumberAt(77, 4), 1e-7);
    // The row ends after the largest record's 4 voxels. The next cell is empty, which differs from
    // a written 0.
    EXPECT_EQ(WorkbookCell{}, sc.At(77, 5));

    // Without the old workbook, a file found after the next calls could only come from a second
    // write.
    std::filesystem::remove(workbook);
    job.OnJobDone();  // the counter still reads 3: the finished job does not act again
    QCoreApplication::processEvents();  // nor do the procedures' own posted calls
    EXPECT_FALSE(std::filesystem::exists(workbook));
    EXPECT_EQ(1, m_prompts.messages.size());
    EXPECT_EQ(4, job.MaxPixelNum());

    // A later launch whose records are all smaller still writes the 4 voxels of the largest record
    // seen (nMaxPixelNum is kept); those beyond its own records are 0.
    WriteInts(folder / "BA77Pixels.dat", {1, 2});
    // Only the pixel counts were rewritten, so the other two files are now longer than the records
    // need, and the launch still accepts them. The new records have 1 and 2 voxels, too few for
    // any node to lie between two others, so their centralities are all 0.
    ASSERT_TRUE(job.LaunchOn(folder));
    job.Wait();
    // This time the posted calls are delivered by the event loop, with no counter set by hand.
    // Without this line the workbook would not be written.
    QCoreApplication::processEvents();
    ASSERT_TRUE(std::filesystem::exists(workbook));
    const SheetCells again = ReadWorkbookSheet(workbook, "SC");
    EXPECT_NEAR(0.0, *again.NumberAt(77, 3), 1e-7);
    EXPECT_NEAR(0.0, *again.NumberAt(77, 4), 1e-7);
    EXPECT_EQ(WorkbookCell{}, again.At(77, 5));
    // One message comes from each of the two workbooks written; the list was not cleared between
    // them.
    EXPECT_EQ(2, m_prompts.messages.size());
}

TEST_F(VoxelCentralityViewJobTest, AMissingFileStopsTheLaunchWithItsMessageAndStartsNothing) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    WriteArea77(folder);
    // Half of the 80 bytes are left. The two records need (16 + 4) values of 4 bytes.
    std::filesystem::resize_file(folder / "BA77Conn.dat", 40);
    CVelmoranDoc doc(m_app, m_prompts);
    VoxelCentralityViewJob job(doc);
    // The counter is global and keeps what an earlier test left in it. Starting from a known 0
    // makes any change by the refused launch visible.
    VoxelCentralityCounter = 0;
    EXPECT_FALSE(job.LaunchOn(folder));
    EXPECT_FALSE(job.Running());
    EXPECT_EQ(0, VoxelCentralityCounter.load());
    ASSERT_EQ(1, m_prompts.messages.size());
    EXPECT_EQ(QStringLiteral("Opening DTI file failed ") + QString::fromStdString((folder / "BA77Conn.dat").string()) +
                  QStringLiteral(" (it holds 40 bytes; its 2 records need 80)"),
              m_prompts.messages[0]);
    // The next launch on sound files runs.
    WriteArea77(folder);
    EXPECT_TRUE(job.LaunchOn(folder));
    // The procedures must have ended before the job, the document and the folder go out of scope.
    job.Wait();
}

// ---- through the program ------------------------------------------------------------------------

class VoxelMeasureRunTest : public testing::Test {
protected:
    // The data root holds the atlas that MakeAreas reads, so it has to be prepared first. A failed
    // ASSERT in SetUp keeps the test body from running.
    void SetUp() override {
        const HeadlessRun prepared = Run(QStringLiteral(PREPARE_DATA_ROOT_TOOL), {});
        ASSERT_EQ(0, prepared.exitCode) << Describe(prepared);
    }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString Folder(const QString& name) const { return m_dir.filePath(name); }
    QString Wba() const { return Root() + QStringLiteral("/ZQV/NormTemplate/WBA.nii"); }

    HeadlessRun Script(QStringList arguments) {
        arguments.prepend(kScript);
        return Run(QStringLiteral(VELMORAN_PYTHON), arguments);
    }
    // Small areas: at most `voxels` voxels, 3 records unless `more` says otherwise.
    void MakeAreas(const QString& folder, QStringList more = {}, const QString& voxels = QStringLiteral("12")) {
        // The extra arguments come last, after the voxel limit. A failed ASSERT in a helper
        // returns only from the helper, so the calling test goes on to its own checks.
        const HeadlessRun made =
            Script(QStringList{QStringLiteral("make"), Wba(), folder, QStringLiteral("--max-voxels"), voxels} + more);
        ASSERT_EQ(0, made.exitCode) << Describe(made);
    }
    HeadlessRun Velmoran(QStringList arguments) {
        arguments.prepend(QStringLiteral("--headless"));
        return Run(kProgram, arguments);
    }
    HeadlessRun Run(const QString& program, const QStringList& arguments) {
        return RunProgram(program, arguments, m_dir.path(), Root());
    }
    // This counts occurrences of the text, not whole lines. The bare "progress:" therefore matches
    // whatever percentage follows, while "progress: 100 %" matches that value alone.
    static int Count(const HeadlessRun& run, const QString& line) { return run.out.count(line); }

    // Each test gets its own folder for the data root and the area files, and it is removed with
    // the fixture.
    QTemporaryDir m_dir;
};

TEST_F(VoxelMeasureRunTest, TheDocumentCommandsWriteEveryAreasRowAsNetworkxHasIt) {
    const QString folder = Folder(QStringLiteral("areas"));
    MakeAreas(folder);
    // Area 5 with no record at all gives a row of no voxel.
    const std::filesystem::path f = folder.toStdString();
    WriteInts(f / "BA5Pixels.dat", {0});
    // Opening for writing cuts both files to 0 bytes, which is the exact size that no records
    // need.
    for (const char* name : {"BA5Conn.dat", "BA5PandNZVale.dat"}) std::ofstream(f / name, std::ios::binary);
    struct Case {
        const char* command;
        const char* finished;
        const char* workbook;
        const char* measure;
        const char* sign;
    };
    // The finish texts are compared exactly, including the leading space of the second. Sign 1
    // checks the positive network and sign 2 the negative one. Each command writes a workbook of
    // its own name, so the three can share a folder.
    const Case cases[] = {
        {"32841", "Nodal degree output finish", "NodalDegreeVoxelPositive.xlsx", "degree", "1"},
        {"32842", " Nodal degree output finish (Negative)", "NodalDegreeVoxelNegative.xlsx", "degree", "2"},
        {"32844", "Negative Centrality(Voxel) output finish", "CentralityVoxelNegative.xlsx", "centrality", "2"},
    };
    for (const Case& c : cases) {
        const HeadlessRun run =
            Velmoran({QStringLiteral("--command"), QString::fromUtf8(c.command), QStringLiteral("--choose"), folder});
        EXPECT_EQ(0, run.exitCode) << c.command << Describe(run);
        const QString workbook = folder + QStringLiteral("/") + QString::fromUtf8(c.workbook);
        // The count is 84 although area 5 has no record: an area without voxels still gets its row
        // here, unlike the workbooks per area of the Nodal Degree(Voxel) button.
        EXPECT_EQ(QString::fromUtf8(c.finished) + QStringLiteral("\n84 areas written to ") + workbook, Said(run))
            << c.command << Describe(run);
        const HeadlessRun checked =
            Script({QStringLiteral("check"), folder, workbook, QStringLiteral("--measure"), QString::fromUtf8(c.measure),
                    QStringLiteral("--sign"), QString::fromUtf8(c.sign), QStringLiteral("--areas"),
                    QStringLiteral("1-84"), QStringLiteral("--first-row-area"), QStringLiteral("1")});
        EXPECT_EQ(0, checked.exitCode) << c.command << Describe(checked);
    }
    // The empty row is read directly: the area number is there and no voxel cell follows it.
    const SheetCells sc = ReadWorkbookSheet(f / "NodalDegreeVoxelPositive.xlsx", "SC");
    EXPECT_DOUBLE_EQ(5.0, *sc.NumberAt(5, 0));
    EXPECT_EQ(WorkbookCell{}, sc.At(5, 1));
}

TEST_F(VoxelMeasureRunTest, TheViewJobTakesTwentyRecordsOfArea77AndTheDialogsButtonAreas79To84) {
    const QString view = Folder(QStringLiteral("view"));
    // Two records more than the job's 20 make the limit show in both the message and the averages.
    MakeAreas(view, {QStringLiteral("--areas"), QStringLiteral("77"), QStringLiteral("--records"), QStringLiteral("22")},
              QStringLiteral("10"));
    const HeadlessRun viewRun = Velmoran({QStringLiteral("--command"), QStringLiteral("32846"), QStringLiteral("--choose"), view});
    EXPECT_EQ(0, viewRun.exitCode) << Describe(viewRun);
    // Records 21 and 22 are not averaged by this job, and the finish message says so.
    EXPECT_EQ(QStringLiteral("Centrality(Voxel) output finish\nArea 77 written to ") + view +
                  QStringLiteral("/CentralityVoxelBA77.xlsx\nRecords 21 to 22 of the 22 that BA77Pixels.dat counts are "
                                 "not among them: this job averages records 1 to 20."),
              Said(viewRun))
        << Describe(viewRun);
    EXPECT_EQ(1, Count(viewRun, QStringLiteral("progress: 100 %"))) << Describe(viewRun);
    // The script must stop at record 20 as well, or it would compare the workbook with averages
    // over 22 records. The single area still stands in row 77, because the rows are counted from
    // area 1.
    const HeadlessRun viewChecked =
        Script({QStringLiteral("check"), view, view + QStringLiteral("/CentralityVoxelBA77.xlsx"),
                QStringLiteral("--measure"), QStringLiteral("centrality"), QStringLiteral("--sign"), QStringLiteral("1"),
                QStringLiteral("--areas"), QStringLiteral("77"), QStringLiteral("--first-row-area"), QStringLiteral("1"),
                QStringLiteral("--records-limit"), QStringLiteral("20")});
    EXPECT_EQ(0, viewChecked.exitCode) << Describe(viewChecked);

    const QString dialog = Folder(QStringLiteral("dialog"));
    // 80 voxels: networks large and dense enough for Ostrel's dense searches.
    MakeAreas(dialog, {QStringLiteral("--areas"), QStringLiteral("79-84")}, QStringLiteral("80"));
    const HeadlessRun pressed = Velmoran({QStringLiteral("--command"), QStringLiteral("32806"), QStringLiteral("--press"),
                                          QStringLiteral("Centrality(Voxel)"), QStringLiteral("--choose"), dialog});
    EXPECT_EQ(0, pressed.exitCode) << Describe(pressed);
    EXPECT_EQ(QStringLiteral("Centrality(Voxel) output finish\n6 areas written to ") + dialog +
                  QStringLiteral("/CentralityVoxelBA79-84.xlsx"),
              Said(pressed))
        << Describe(pressed);
    // The bar goes back to 5 at each area's start and reaches 100 at its last record.
    EXPECT_EQ(6, Count(pressed, QStringLiteral("progress: 4 %"))) << Describe(pressed);
    // One full bar for each of the areas 79 to 84; the view's run above, with its single area,
    // gives one.
    EXPECT_EQ(6, Count(pressed, QStringLiteral("progress: 100 %"))) << Describe(pressed);
    // The dialog's button is checked with sign 2, the view's job with sign 1. This workbook begins
    // with area 79 in its first area row, so the script needs a different first area too.
    const HeadlessRun dialogChecked =
        Script({QStringLiteral("check"), dialog, dialog + QStringLiteral("/CentralityVoxelBA79-84.xlsx"),
                QStringLiteral("--measure"), QStringLiteral("centrality"), QStringLiteral("--sign"), QStringLiteral("2"),
                QStringLiteral("--areas"), QStringLiteral("79-84"), QStringLiteral("--first-row-area"), QStringLiteral("79")});
    EXPECT_EQ(0, dialogChecked.exitCode) << Describe(dialogChecked);
}

TEST_F(VoxelMeasureRunTest, NodalDegreeVoxelWritesEachAreasRecordsAtTheDialogsSparsity) {
    const QString folder = Folder(QStringLiteral("areas"));
    MakeAreas(folder);
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32806"), QStringLiteral("--set"),
                                      QStringLiteral("Sparsity=0.3"), QStringLiteral("--press"),
                                      QStringLiteral("Nodal Degree(Voxel)"), QStringLiteral("--choose"), folder});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    // The six areas the 3 mm atlas lacks have no voxel and so no workbook.
    EXPECT_EQ(QStringLiteral("DTI Nodal degree output finish\n78 area workbooks written to ") + folder, Said(run))
        << Describe(run);
    // The folder is given twice because the area files and the workbooks lie side by side in it.
    // The sparsity must equal the one set in the dialog, or the script would build other networks.
    // The run sets no mode, and the check takes mode 0.
    const HeadlessRun checked = Script({QStringLiteral("check-structural-degree"), folder, folder, QStringLiteral("--sparsity"),
                                        QStringLiteral("0.3"), QStringLiteral("--mode"), QStringLiteral("0"),
                                        QStringLiteral("--areas"), QStringLiteral("1-84")});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

TEST_F(VoxelMeasureRunTest, NodalDegreeVoxelRefusesASparsityOrModeNoNetworkCanUseBeforeTheFolder) {
    const QString folder = Folder(QStringLiteral("areas"));
    MakeAreas(folder);
    // The field's name contains equals signs itself. The argument for mode 4 ends in
    // "3=EurlaDist=4", so the value is what follows the last of them.
    const QString mode = QStringLiteral("DTI mode choice: 0=BAMask, 1=AALMask,2=LocalBA;3=EurlaDist");
    const struct {
        QString field;
        const char* value;
        QString says;
    } cases[] = {
        {QStringLiteral("Sparsity"), "0", QStringLiteral("Sparsity: 0 is no share of the possible connections")},
        {QStringLiteral("Sparsity"), "-0.5", QStringLiteral("Sparsity: -0.5 is no share of the possible connections")},
        {QStringLiteral("Sparsity"), "1.5", QStringLiteral("Sparsity: 1.5 is no share of the possible connections")},
        {mode, "4", QStringLiteral("DTI mode choice: 4 is none of 0 to 3 (0=BAMask, 1=AALMask, 2=LocalBA, "
                                   "3=EurlaDist). Nothing was read or written.")},
        {mode, "-1", QStringLiteral("DTI mode choice: -1 is none of 0 to 3")},
    };
    for (const auto& c : cases) {
        const HeadlessRun run =
            Velmoran({QStringLiteral("--command"), QStringLiteral("32806"), QStringLiteral("--set"),
                      c.field + QStringLiteral("=") + QString::fromUtf8(c.value), QStringLiteral("--press"),
                      QStringLiteral("Nodal Degree(Voxel)"), QStringLiteral("--choose"), folder});
        // A refused setting ends with exit code 2, while an unusable input file gives 3 in the
        // next test.
        EXPECT_EQ(2, run.exitCode) << c.value << Describe(run);
        // Most cases give only the start of the message, enough to show the field and the refused
        // value.
        EXPECT_TRUE(Said(run).startsWith(c.says)) << c.value << Describe(run);
        // Not one progress line means that the refusal came before any work on the areas.
        EXPECT_EQ(0, Count(run, QStringLiteral("progress:"))) << c.value << Describe(run);
        // The cases share one folder, so a workbook written by one of them would also show up in
        // those after it.
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.xlsx")}).isEmpty()) << c.value;
    }
}

TEST_F(VoxelMeasureRunTest, AShortOrBrokenFileStopsEachCommandBeforeAnyWorkbookAndCancelDoesNothing) {
    const QString folder = Folder(QStringLiteral("areas"));
    MakeAreas(folder);
    const std::filesystem::path f = folder.toStdString();
    const auto conn3 = f / "BA3Conn.dat";
    // The full size is taken before the file is cut, because the expected message names both
    // sizes.
    const auto size = std::filesystem::file_size(conn3);
    // One integer is missing at the end of the last record.
    std::filesystem::resize_file(conn3, size - 4);
    const QString shortConn = QStringLiteral("Opening DTI file failed %1 (it holds %2 bytes; its 3 records need %3)")
                                  .arg(QString::fromStdString(conn3.string()))
                                  .arg(size - 4)
                                  .arg(size);
    for (const char* command : {"32841", "32842", "32844"}) {
        const HeadlessRun run =
            Velmoran({QStringLiteral("--command"), QString::fromUtf8(command), QStringLiteral("--choose"), folder});
        EXPECT_EQ(3, run.exitCode) << command << Describe(run);
        EXPECT_EQ(shortConn, Said(run)) << command << Describe(run);
    }
    const HeadlessRun pressed = Velmoran({QStringLiteral("--command"), QStringLiteral("32806"), QStringLiteral("--press"),
                                          QStringLiteral("Nodal Degree(Voxel)"), QStringLiteral("--choose"), folder});
    EXPECT_EQ(3, pressed.exitCode) << Describe(pressed);
    EXPECT_EQ(shortConn, Said(pressed)) << Describe(pressed);

    // A negative voxel count is refused naming its file; the view's and the dialog's jobs too.
    WriteInts(f / "BA77Pixels.dat", {2, 5, -3});
    // Area 3's file is still short at this point, but the view's job reads area 77 alone and so
    // reports the negative count.
    const HeadlessRun view = Velmoran({QStringLiteral("--command"), QStringLiteral("32846"), QStringLiteral("--choose"), folder});
    EXPECT_EQ(QStringLiteral("Opening Pixels file failed %1 (the voxel count -3 of record 2 is negative)")
                  .arg(QString::fromStdString((f / "BA77Pixels.dat").string())),
              Said(view))
        << Describe(view);
    // The dialog's centrality covers areas 79 to 84, so the damage to areas 3 and 77 does not
    // reach it and the missing file of area 81 is what stops it.
    std::filesystem::remove(f / "BA81PandNZVale.dat");
    const HeadlessRun dialog = Velmoran({QStringLiteral("--command"), QStringLiteral("32806"), QStringLiteral("--press"),
                                         QStringLiteral("Centrality(Voxel)"), QStringLiteral("--choose"), folder});
    EXPECT_EQ(3, dialog.exitCode) << Describe(dialog);
    EXPECT_EQ(QStringLiteral("Opening fMRI file failed %1 (it cannot be read)")
                  .arg(QString::fromStdString((f / "BA81PandNZVale.dat").string())),
              Said(dialog))
        << Describe(dialog);

    // An empty choice acts as a cancelled folder prompt: the run ends normally and says nothing.
    const HeadlessRun cancelled =
        Velmoran({QStringLiteral("--command"), QStringLiteral("32841"), QStringLiteral("--choose"), QString()});
    EXPECT_EQ(0, cancelled.exitCode) << Describe(cancelled);
    EXPECT_TRUE(Said(cancelled).isEmpty()) << Describe(cancelled);

    // One look at the end covers the runs above. Areas 1 and 2 come before the broken area 3, and
    // 79 and 80 before 81, yet no workbook was left for them either.
    for (const auto& entry : std::filesystem::directory_iterator(f))
        EXPECT_NE(".xlsx", entry.path().extension().string()) << entry.path();
}

}  // namespace
