// The nodal degree analysis of the Olvessa dialog on the synthetic 29-subject Brodmann model
// (testdata/model/model_analysis_reference.py): the test table is the processing library's test of
// the group's slice as numpy merges it from the raw files; the view gets region R's in- or
// out-connections of it; the workbooks, read back by openpyxl, hold the table and the regression
// list counts numpy reads from the raw regression file; refused choices say why and write nothing;
// "3D views" 5 and 1 render on the real render templates through the dialog (the view is grabbed to
// the temporary folder, to be looked at); and a workbook written through the program run headless.

#include "app/MainFrame.h"
#include "core/ModelFiles.h"
#include "core/ResultWorkbookNames.h"
#include "document/VelmoranDoc.h"
#include "headless_run.h"
#include "lumbrid/KVQ_Excel.h"
#include "model/NodalDegreeAnalysis.h"
#include "model/fMRISmallWorldNetworkDlg.h"
#include "model_analysis_roots.h"
#include "platform/DialogControls.h"
#include "platform/ProgressWin.h"
#include "platform/VelmoranApp.h"
#include "synthetic_model_dialog.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "test_support.h"
#include "velmoran_common/data_root.h"
#include "viewer/VelmoranView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBA = 84;
// A row is longer than the atlas has regions: 84 + 2 = 86 values, so a whole table is 86 * 86 =
// 7396 floats and cell (i, j) lies at i * kSide + j.
constexpr int kSide = kBA + 2;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs the analysis functions directly, without a window, on a temporary data root linked to the
// synthetic model. The tests that need other roots make their own and point the environment
// variable at it, which holds for the rest of that test.
class NodalDegreeOnModel : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(SyntheticModelFolder().empty()) << ModelFolderProblem();
        setenv("VELMORAN_DATA_ROOT", m_root.Path().c_str(), 1);
        // The parts named last are left out: these tests stop at the table and the rendering's
        // data and draw nothing, so they need no templates.
        LinkDataRoot(m_root.Path(), SyntheticModelFolder(), {RootPart::RenderTemplate});
        // The sizes now add up to the model's 29 subjects. Groups take subjects one after another,
        // so group 2 is 13 to 24 and group 3 is 25 to 29.
        m_settings.groupSizes[2] = 5;  // 12, 12, 5, 0
    }

    // The library's test table of the group's slice, merged by numpy from the raw files.
    std::vector<float> ReferenceTable(int group) {
        // The merging is done a second time by the script, in numpy, while the statistics come
        // from the library routine itself. A difference therefore points to how the analysis
        // reads, slices or merges the files or fills in the settings, not to the test formula.
        const fs::path merged = m_root.Path() / "merged.bin";
        int status = 0;
        const std::string output = RunAnalysisReference(
            "merge " + Quoted(m_root.Path()) + " BA 12 12 5 0 " + std::to_string(group) + " " + Quoted(merged), status);
        // EXPECT, since an ASSERT macro returns without a value and this method returns a table.
        // If the script wrote no file, file_size throws next and ends the test.
        EXPECT_EQ(0, status) << output;
        // The count follows from the file's size, so the script must write records with exactly
        // the memory layout of PBCONNPR, padding included.
        std::vector<PBCONNPR> pairs(fs::file_size(merged) / sizeof(PBCONNPR));
        std::ifstream(merged, std::ios::binary).read(reinterpret_cast<char*>(pairs.data()),
                                                     static_cast<std::streamsize>(pairs.size() * sizeof(PBCONNPR)));
        KVQ_fMRIProcessing processing;
        CORRECTPAR correct;
        correct.nGrpCorrectMethod = m_settings.correctionMethod;
        correct.fAlpha = correct.fGrpAlpha = m_settings.correct;
        correct.nConnType = 1;
        for (int g = 0; g < 4; ++g) correct.nGrpSize[g] = m_settings.groupSizes[g];
        correct.nGrpChoice = group;
        int stride = 0;
        const float* table = processing.NodalDegOneSTtest(pairs.data(), kBA, 1, &correct, stride);
        EXPECT_EQ(kSide, stride);
        // A null result becomes an empty table, which cannot equal a full one. Otherwise all 7396
        // values are copied while `processing` still exists, so the caller does not depend on who
        // owns the memory.
        if (table == nullptr) return {};
        return {table, table + kSide * kSide};
    }

    TempFolder m_root;
    NodalDegreeSettings m_settings;
    KVQ_fMRIProcessing m_processing;
    KVQ_Excel m_excel;
};

}  // namespace

// First compares two groups' whole tables with their references, then runs the view output and
// compares its narrowed table. Floats are compared for exact equality, which works because both
// sides put the same numbers through the same library code.
TEST_F(NodalDegreeOnModel, TheTableIsTheLibrarysTestOfTheNumpyMergedSliceAndTheViewGetsRegionRsLinks) {
    std::vector<float> table;
    std::string error;
    ASSERT_TRUE(NodalDegreeGroupTable(m_settings, 2, m_processing, table, error)) << error;
    const std::vector<float> reference = ReferenceTable(2);
    ASSERT_EQ(reference.size(), table.size());
    EXPECT_EQ(reference, table);
    // Two tables of zeros would be equal too, so more than 84 cells must hold a link. Just the 84
    // by 84 region cells are counted; the two extra values at the end of a row are skipped.
    int links = 0;
    for (int i = 0; i < kBA; ++i)
        for (int j = 0; j < kBA; ++j) links += table[i * kSide + j] != 0.0f;
    EXPECT_GT(links, kBA) << "the shared links pass the group test";
    // Group 3 is a slice of its own: another table.
    ASSERT_TRUE(NodalDegreeGroupTable(m_settings, 3, m_processing, table, error)) << error;
    EXPECT_EQ(ReferenceTable(3), table);

    // "5,7" is region 5; the view gets its in-connections (input) or out-connections (output) in
    // the layout the library's narrowing makes.
    struct Case {
        bool outputs, asynchronous;
    };
    // Two runs instead of four combinations: each flag takes both values once, inputs with the
    // synchronous choice and outputs with the asynchronous one.
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        m_settings.regions = "5,7";
        m_settings.groupChoice = "2";
        m_settings.outputs = c.outputs;
        m_settings.asynchronous = c.asynchronous;
        m_settings.views = 5;
        std::vector<std::pair<int, std::string>> reports;
        const NodalDegreeOutcome outcome =
            RunNodalDegreeAnalysis(m_settings, m_processing, m_excel,
                                   [&](int position, const std::string& line) { reports.emplace_back(position, line); });
        ASSERT_TRUE(outcome.rendering.has_value()) << outcome.message;
        EXPECT_EQ("", outcome.message);
        const NodalDegreeRendering& r = *outcome.rendering;
        EXPECT_EQ(5, r.region);
        EXPECT_EQ(c.asynchronous ? 1 : 0, r.sign);
        EXPECT_EQ(kBA, r.regions);
        EXPECT_EQ(!c.outputs, r.inputs);
        EXPECT_EQ(5, r.views);
        // The library narrows a table in place, so each case starts from a newly made reference
        // and compares the same vector after the call.
        std::vector<float> narrowed = ReferenceTable(2);
        KVQ_fMRIProcessing processing;
        if (c.outputs)
            processing.OutputNodalDeg(narrowed.data(), kSide, kBA, 5);
        else
            processing.InputNodalDeg(narrowed.data(), kSide, kBA, 5);
        EXPECT_EQ(narrowed, r.table);
        EXPECT_EQ((std::vector<std::pair<int, std::string>>{
                      {10, "3D visualization is running,it will take about a few minutes"}}),
                  reports);
    }
}

// Covers both kinds of workbook: a group's test table, and with group choice 0 the list counts of
// the subjects. The script opens the written file and compares; its exit status is the verdict and
// its output explains a failure.
TEST_F(NodalDegreeOnModel, TheWorkbooksHoldTheTableAndEverySubjectsListCounts) {
    m_settings.output = NodalDegreeOutput::Workbook;
    m_settings.groupChoice = "2";
    NodalDegreeOutcome outcome = RunNodalDegreeAnalysis(m_settings, m_processing, m_excel);
    ASSERT_TRUE(outcome.done) << outcome.message;
    EXPECT_EQ(NetworkMeasureFolder() / "NodalDegreeTest_BA_Grp2.xlsx", outcome.workbook);
    EXPECT_EQ("Outputing nodal degree excel is completed. The workbook is " + outcome.workbook.string() +
                  StudyNotKnownLines({RegressionMatrixPath(ModelAtlas::Brodmann),
                                      CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous),
                                      CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Asynchronous)}),
              outcome.message);
    const fs::path tableFile = m_root.Path() / "table.bin";
    const std::vector<float> reference = ReferenceTable(2);
    // The reference goes to the script as raw 4-byte floats, 7396 * 4 = 29584 bytes. The stream is
    // a temporary, so it is flushed and closed at the end of this statement, before the script
    // reads the file.
    std::ofstream(tableFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(reference.data()), static_cast<std::streamsize>(reference.size() * 4));
    int status = 0;
    std::string output =
        RunAnalysisReference("table " + Quoted(outcome.workbook) + " " + Quoted(tableFile) + " 84", status);
    EXPECT_EQ(0, status) << output;

    // Group choice 0: one row per subject of the four groups (12 + 12 here), of the chosen list.
    struct Case {
        bool outputs, asynchronous;
        const char* name;
        // The script's number for the list to count: 0 for synchronous inputs, 3 for asynchronous
        // outputs.
        int list;
    };
    // Groups of 12, 12, 0 and 0 take 24 of the model's 29 subjects, and 24 is what the script is
    // told below; rows for the last five would be an error.
    m_settings.groupSizes[2] = 0;
    m_settings.groupChoice = "0";
    for (const Case& c : {Case{false, false, "RegressionListCounts_BA_InputSynch.xlsx", 0},
                          Case{true, true, "RegressionListCounts_BA_OutputAsynch.xlsx", 3}}) {
        m_settings.outputs = c.outputs;
        m_settings.asynchronous = c.asynchronous;
        outcome = RunNodalDegreeAnalysis(m_settings, m_processing, m_excel);
        ASSERT_TRUE(outcome.done) << outcome.message;
        EXPECT_EQ(NetworkMeasureFolder() / c.name, outcome.workbook);
        output = RunAnalysisReference("counts " + Quoted(outcome.workbook) + " " + Quoted(m_root.Path()) + " BA 24 " +
                                          std::to_string(c.list),
                                      status);
        EXPECT_EQ(0, status) << c.name << ": " << output;
    }
}

// Four blocks: unusable choices and missing files, unusable test levels, view numbers below 1, and
// an asynchronous file missing by itself. They make their own data roots, so one run's output
// folder cannot hide or fake another's.
TEST_F(NodalDegreeOnModel, RefusedChoicesAndMissingFilesSayWhyAndWriteNothing) {
    struct Case {
        NodalDegreeOutput output;
        const char* regions;
        const char* group;
        int32_t sizes[4];
        std::initializer_list<RootPart> without;
        std::string says;
    };
    const NodalDegreeOutput view = NodalDegreeOutput::View3D, book = NodalDegreeOutput::Workbook;
    for (const Case& c : {
             // Group 0 is out of range for the view alone; for a workbook it asks for the list
             // counts, so there the number tried is 5.
             Case{view, "1", "0", {12, 12, 5, 0}, {},
                  "Group choice: group 0 is no group; the connections of group 1, 2, 3 or 4 are shown."},
             Case{book, "1", "5", {12, 12, 5, 0}, {},
                  "Group choice: group 5 is no group; a workbook is written for group 1, 2, 3 or 4, or 0 for every "
                  "subject's list counts."},
             Case{view, "0", "1", {12, 12, 5, 0}, {}, "Choice of brain regions: region 0 is outside 1 to 84."},
             Case{view, "85", "1", {12, 12, 5, 0}, {}, "Choice of brain regions: region 85 is outside 1 to 84."},
             Case{view, "x", "1", {12, 12, 5, 0}, {},
                  "Choice of brain regions: \"x\" may hold only digits, commas, semicolons and blanks."},
             Case{book, "1", "0", {0, 0, 0, 0}, {},
                  "Number of participants: the four groups hold 0 subjects; nothing was written."},
             Case{book, "1", "0", {20, 12, 0, 0}, {},
                  "Number of participants: the four groups hold 32 subjects; nothing was written. The model files "
                  "hold 29 subjects (1 to 29)."},
             Case{view, "1", "2", {20, 12, 0, 0}, {},
                  "Number of participants: Group two (12) takes subjects 21 to 32, past the model's last subject"},
             Case{book, "1", "2", {12, 12, 5, 0}, {RootPart::Regression},
                  "The File of regress parameters could not be opened"},
             Case{view, "1", "2", {12, 12, 5, 0}, {RootPart::Causal},
                  "The File of Synchoronous connectivity could not be opened"},
         }) {
        TempFolder root;
        setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
        LinkDataRoot(root.Path(), SyntheticModelFolder(), c.without);
        m_settings.output = c.output;
        m_settings.regions = c.regions;
        m_settings.groupChoice = c.group;
        for (int g = 0; g < 4; ++g) m_settings.groupSizes[g] = c.sizes[g];
        const NodalDegreeOutcome outcome = RunNodalDegreeAnalysis(m_settings, m_processing, m_excel);
        EXPECT_FALSE(outcome.done) << c.says;
        EXPECT_FALSE(outcome.rendering.has_value()) << c.says;
        // Position 0 means the message begins with the text; what follows, such as a path and the
        // system's reason, is left open.
        EXPECT_EQ(0u, outcome.message.find(c.says)) << outcome.message;
        // `refused` tells a choice that cannot be used from a file that cannot be opened: both end
        // with `done` false, but a missing file leaves `refused` false.
        EXPECT_EQ(c.without.size() == 0, outcome.refused) << c.says;
        EXPECT_FALSE(fs::exists(NetworkMeasureFolder())) << c.says;
    }
    // A level no test can use, for a group's table or view.
    for (const float level : {0.0f, -1.0f, 5.0f}) {
        TempFolder root;
        setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
        LinkDataRoot(root.Path(), SyntheticModelFolder());
        // Back to the defaults, so the level is the one field out of range and the message must
        // begin with its name.
        m_settings = NodalDegreeSettings{};
        m_settings.correct = level;
        const NodalDegreeOutcome outcome = RunNodalDegreeAnalysis(m_settings, m_processing, m_excel);
        EXPECT_TRUE(outcome.refused) << level;
        EXPECT_EQ(0u, outcome.message.find("Correct: ")) << outcome.message;
    }
    // A view number below 1 renders nothing: refused for the 3D output before a file is read, with the
    // views each direction's renderer has; the workbook does not read the field.
    const struct {
        int views;
        bool outputs;
        const char* says;
    } views[] = {{0, true, "\"3D views\" 0 shows nothing: choose 1 to 13 or 16 to 18 for the region's out-connections."},
                 {-4, false, "\"3D views\" -4 shows nothing: choose 1 to 9 for the region's in-connections."}};
    // Each number is run twice on one root. The first run has neither causal nor regression files,
    // so a message about the view proves it was refused before they were needed.
    for (const auto& v : views) {
        TempFolder root;
        setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
        LinkDataRoot(root.Path(), SyntheticModelFolder(), {RootPart::Causal, RootPart::Regression});
        m_settings = NodalDegreeSettings{};
        m_settings.output = NodalDegreeOutput::View3D;
        m_settings.views = v.views;
        m_settings.outputs = v.outputs;
        const NodalDegreeOutcome refused = RunNodalDegreeAnalysis(m_settings, m_processing, m_excel);
        EXPECT_TRUE(refused.refused) << v.views;
        EXPECT_EQ(v.says, refused.message);
        EXPECT_FALSE(refused.rendering.has_value()) << v.views;
        // Links the parts left out above; the root and the view number stay the same for the
        // second run.
        LinkDataRoot(root.Path(), SyntheticModelFolder(), {});
        m_settings.output = NodalDegreeOutput::Workbook;
        const NodalDegreeOutcome written = RunNodalDegreeAnalysis(m_settings, m_processing, m_excel);
        EXPECT_TRUE(written.done) << v.views << ": " << written.message;
        EXPECT_FALSE(written.refused) << v.views;
    }
    // Only the asynchronous file missing.
    TempFolder root;
    setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    // Leaves out both causal files, then links the synchronous one back by hand, so reading gets
    // past it and fails at the asynchronous one.
    LinkDataRoot(root.Path(), SyntheticModelFolder(), {RootPart::Causal});
    fs::create_directories(root.Path() / "ZQV" / "CausalConnectivity");
    fs::create_symlink(SyntheticModelFolder() / "ZQV" / "CausalConnectivity" / "BAMatrixSynchCConn.dat",
                       root.Path() / "ZQV" / "CausalConnectivity" / "BAMatrixSynchCConn.dat");
    m_settings = NodalDegreeSettings{};
    std::vector<float> table;
    std::string error;
    EXPECT_FALSE(NodalDegreeGroupTable(m_settings, 1, m_processing, table, error));
    EXPECT_EQ("The File of Asynchoronous connectivity could not be opened\n" +
                  (root.Path() / "ZQV" / "CausalConnectivity" / "BAMatrixAsynchCConn.dat").string() +
                  ": No such file or directory",
              error);
}

namespace {

// Makes `root` a data root of the synthetic model whose regression file has beside it the record
// `record`, which cannot be read.
void LinkModelWithRegressionRecord(const fs::path& root, const std::string& record) {
    // The regression folder is made here as a real folder with a link to the one file in it, so
    // the record written beside that link lands in the temporary root and the shared model stays
    // unchanged.
    LinkDataRoot(root, SyntheticModelFolder(), {RootPart::Regression});
    const fs::path regression = root / "ZQV" / "RegressCoefficient" / "BARegressMatrix.dat";
    fs::create_directories(regression.parent_path());
    fs::create_symlink(SyntheticModelFolder() / "ZQV" / "RegressCoefficient" / "BARegressMatrix.dat", regression);
    WriteFileBytes(regression.string() + ".from", std::vector<unsigned char>(record.begin(), record.end()));
}

// The refusal of a regression file whose record cannot be read, as every reader of the model gives it.
std::string UnreadableRegressionRecord(const fs::path& root, const std::string& why) {
    // Gives the complete text, so that callers can test for equality; the paths and `why` are the
    // parts that vary. The button is named together with "BA", so the text fits the Brodmann file
    // and no other atlas.
    const std::string regression = (root / "ZQV" / "RegressCoefficient" / "BARegressMatrix.dat").string();
    return "The record \"" + regression + ".from\" of what \"" + regression + "\" was made from cannot be read (" +
           why + "): press \"Obtain Regress Coefficient\" with \"BA\" checked again, which writes it anew. Nothing "
           "was written.";
}

}  // namespace

// A regression file whose record is there but cannot be read (other bytes, a malformed digest) is
// refused by every output of the analysis before anything is written, naming the record, what cannot
// be read of it and the button to press again: the group's table, its view, and every subject's list
// counts (group choice 0), which read the regression file alone.
TEST_F(NodalDegreeOnModel, ARegressionRecordThatCannotBeReadIsRefusedByEveryOutput) {
    const struct {
        const char* what;
        // The first value is written as two literals because a hex escape takes all the hex digits
        // that follow it; the E after \x7f would become part of the number.
        std::string record;
        std::string why;
    } records[] = {
        {"other bytes", "\x7f" "ELF\x02\x01", "line 1 is not its first line, \"Velmoran model result\""},
        {"a malformed digest", "Velmoran model result\nfile: BARegressMatrix.dat\ndigest: 0123\n",
         "line 3 holds a malformed digest"},
    };
    const struct {
        NodalDegreeOutput output;
        const char* group;
    } outputs[] = {{NodalDegreeOutput::Workbook, "0"}, {NodalDegreeOutput::Workbook, "2"},
                   {NodalDegreeOutput::View3D, "2"}};
    for (const auto& r : records)
        for (const auto& o : outputs) {
            SCOPED_TRACE(std::string(r.what) + ", group choice " + o.group);
            TempFolder root;
            setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
            LinkModelWithRegressionRecord(root.Path(), r.record);
            m_settings = NodalDegreeSettings{};
            m_settings.output = o.output;
            m_settings.groupChoice = o.group;
            const NodalDegreeOutcome outcome = RunNodalDegreeAnalysis(m_settings, m_processing, m_excel);
            EXPECT_FALSE(outcome.done);
            EXPECT_FALSE(outcome.rendering.has_value());
            EXPECT_EQ(UnreadableRegressionRecord(root.Path(), r.why), outcome.message);
            EXPECT_FALSE(fs::exists(NetworkMeasureFolder()));
        }
}

// Calls the workbook writer without the analysis in front. The second argument picks the atlas and
// so the row length it accepts: 0 takes 84 + 2 = 86 values, 1 takes 116 + 2 = 118, and 2 is
// refused with the same 118.
TEST(NodalDegreeWorkbook, ATableOfAnotherStrideOrAtlasIsRefused) {
    TempFolder folder;
    KVQ_Excel excel;
    std::vector<float> table(118 * 118, 1.0f);
    excel.BeginResultWorkbook(folder.Path() / "table.xlsx", {"Nodal degree test"});
    EXPECT_EQ(0, excel.NodalDegOneSTExcel(table.data(), 0, 118));
    EXPECT_EQ("A nodal degree table of 84 regions has rows of 86 values, not 118", excel.LastFailure());
    excel.BeginResultWorkbook(folder.Path() / "table.xlsx", {"Nodal degree test"});
    EXPECT_EQ(0, excel.NodalDegOneSTExcel(table.data(), 2, 118));
    excel.BeginResultWorkbook(folder.Path() / "table.xlsx", {"Nodal degree test"});
    EXPECT_EQ(1, excel.NodalDegOneSTExcel(table.data(), 1, 118));
    EXPECT_TRUE(fs::exists(folder.Path() / "table.xlsx"));
}

namespace {

// Works through the dialog's boxes and buttons, so the reading of the fields, the messages, the
// progress window and the drawing are tested along with the analysis.
class NodalDegreeDialog : public SyntheticModelDialog {
protected:
    // Presses "Nodal degree"; a picture drawn as a job is presented when its end reaches the window
    // thread.
    void PressNodalDegree() {
        FindButton(Dialog(), QStringLiteral("Nodal degree"))->click();
        // The click can return before the picture is there, so both the view's drawing and the
        // document's jobs must be at rest before results are looked at. Ten minutes is the limit,
        // not the time waited.
        ProcessEventsUntil([this] { return !m_frame.View()->RenderingJobRuns() && m_doc.Jobs().IsIdle(); },
                           std::chrono::minutes(10));
    }
};

}  // namespace

// Four runs follow in one dialog, and a run begins with the fields as the last one left them, so
// their order matters: Brodmann view 5, AAL view 5, Brodmann view 1, then a refused group.
TEST_F(NodalDegreeDialog, ThreeDViewsFiveRendersRegionRsConnectionsOnTheRenderTemplates) {
    m_frame.resize(1000, 800);
    m_frame.show();
    QApplication::processEvents();
    CfMRISmallWorldNetworkDlg& dialog = Dialog();
    ASSERT_EQ(m_frame.View(), dialog.pView);
    ASSERT_TRUE(FillEditBox(*FindLabelledEditBox(dialog, QStringLiteral("3D views")), QStringLiteral("5")));
    ASSERT_TRUE(FillEditBox(*FindLabelledEditBox(dialog, QStringLiteral("Choice of brain regions")), QStringLiteral("17")));
    FindButton(dialog, QStringLiteral("Output"))->click();
    QStringList remainLines;  // the analysis and then the drawing job: the running line stays until the end
    // The connection captures a local list by reference and belongs to this first run; it is cut
    // below so that the later runs add nothing to it.
    const QMetaObject::Connection watch = QObject::connect(
        m_doc.m_pProgressWin.get(), &CProgressWin::RemainTimeTextSet, [&](const QString& line) { remainLines << line; });
    PressNodalDegree();
    QApplication::processEvents();
    QObject::disconnect(watch);
    EXPECT_TRUE(m_prompts.messages.isEmpty()) << m_prompts.messages.join(u'\n').toStdString();
    EXPECT_EQ(kDisplayRegionRender, m_doc.m_nDisplayMode);
    EXPECT_FALSE(remainLines.contains(QString())) << remainLines.join(u'|').toStdString();
    EXPECT_EQ(QStringLiteral("3D visualization has been completed"), m_doc.m_pProgressWin->RemainTimeText());
    EXPECT_EQ(100, m_doc.m_pProgressWin->Bar()->value());
    ASSERT_NE(nullptr, dialog.pTemplateCopy);
    ASSERT_NE(nullptr, dialog.pMaskCopy);
    EXPECT_EQ(181, dialog.pMaskCopy->nx);
    const QImage grab = m_frame.View()->grab().toImage();
    const QString pictures = TestPicturesFolder(QStringLiteral("nodal_degree"));
    const QString png = pictures + QStringLiteral("/view5.png");
    EXPECT_TRUE(grab.save(png));
    // Something besides black was drawn.
    bool drawn = false;
    for (int y = 0; y < grab.height() && !drawn; y += 4)
        for (int x = 0; x < grab.width() && !drawn; x += 4) drawn = grab.pixel(x, y) != qRgb(0, 0, 0);
    EXPECT_TRUE(drawn);

    // A second run replaces the kept copies: the AAL atlas's labels now.
    FindButton(dialog, QStringLiteral("AAL"))->click();
    // "3D views" still holds 5 and "Output" is still chosen; the atlas, the sizes and the region
    // are what changes. Region 116 is past the Brodmann atlas's 84, so it also shows that the new
    // atlas's range is used.
    ASSERT_TRUE(FillEditBox(*FindLabelledEditBox(dialog, QStringLiteral("Group one")), QStringLiteral("3")));
    ASSERT_TRUE(FillEditBox(*FindLabelledEditBox(dialog, QStringLiteral("Group two")), QStringLiteral("0")));
    ASSERT_TRUE(FillEditBox(*FindLabelledEditBox(dialog, QStringLiteral("Choice of brain regions")), QStringLiteral("116")));
    PressNodalDegree();
    EXPECT_TRUE(m_prompts.messages.isEmpty()) << m_prompts.messages.join(u'\n').toStdString();
    EXPECT_EQ(QStringLiteral("3D visualization has been completed"), m_doc.m_pProgressWin->RemainTimeText());
    ASSERT_NE(nullptr, dialog.pMaskCopy);
    // The name is UTF-16 with a length of its own, so the string is built from both; its ending
    // tells that the kept mask is now the AAL one.
    EXPECT_TRUE(QString::fromStdU16String(std::u16string(dialog.pMaskCopy->fname, dialog.pMaskCopy->fname_len))
                    .endsWith(QStringLiteral("AALMNI2multi181217181Mask.nii")));
    EXPECT_TRUE(m_frame.View()->grab().toImage().save(pictures + QStringLiteral("/view5_aal.png")));

    // "3D views" 1: region 17's out-connections of the Brodmann model from above.
    FindButton(dialog, QStringLiteral("BA"))->click();
    ASSERT_TRUE(FillEditBox(*FindLabelledEditBox(dialog, QStringLiteral("Group one")), QStringLiteral("12")));
    ASSERT_TRUE(FillEditBox(*FindLabelledEditBox(dialog, QStringLiteral("Choice of brain regions")), QStringLiteral("17")));
    ASSERT_TRUE(FillEditBox(*FindLabelledEditBox(dialog, QStringLiteral("3D views")), QStringLiteral("1")));
    PressNodalDegree();
    EXPECT_TRUE(m_prompts.messages.isEmpty()) << m_prompts.messages.join(u'\n').toStdString();
    EXPECT_EQ(kDisplayRegionRender, m_doc.m_nDisplayMode);
    EXPECT_TRUE(m_frame.View()->grab().toImage().save(pictures + QStringLiteral("/view1.png")));
    EXPECT_TRUE(m_doc.m_pProgressWin->isVisible());

    // A refused run (a group the four sizes do not hold) closes the progress window at once: no
    // "is running" line stays behind its message.
    ASSERT_TRUE(FillEditBox(*FindLabelledEditBox(dialog, QStringLiteral("Group choice")), QStringLiteral("7")));
    // Starts as true, so the check also fails when no message comes and the callback never runs.
    bool progressShownWithMessage = true;
    // Looks at the window at the moment the message is shown; looking after the run could not tell
    // which of the two came first.
    m_prompts.onMessage = [&] { progressShownWithMessage = m_doc.m_pProgressWin->isVisible(); };
    PressNodalDegree();
    EXPECT_FALSE(progressShownWithMessage) << "the window closes before the refusal is shown";
    ASSERT_EQ(1, m_prompts.messages.size());
    EXPECT_TRUE(m_prompts.messages[0].startsWith(QStringLiteral("Group choice: group 7 is no group")))
        << m_prompts.messages[0].toStdString();
    EXPECT_FALSE(m_doc.m_pProgressWin->isVisible());
}

TEST(NodalDegreeProgram, TheWorkbookOfAGroupIsWrittenHeadlessWithItsMessage) {
    ASSERT_FALSE(SyntheticModelFolder().empty()) << ModelFolderProblem();
    QTemporaryDir work;
    const QString root = work.filePath(QStringLiteral("root"));
    LinkDataRoot(root.toStdString(), SyntheticModelFolder(), {RootPart::RenderTemplate});
    // Runs the program as a process of its own. The fields are set first, then "Excel" chooses the
    // output, and "Nodal degree" comes last because it starts the run with what is set by then.
    const HeadlessRun run = RunProgram(
        QStringLiteral(VELMORAN_PROGRAM),
        {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32808"), QStringLiteral("--set"),
         QStringLiteral("Group three=5"), QStringLiteral("--set"), QStringLiteral("Group choice=3"),
         QStringLiteral("--press"), QStringLiteral("Excel"), QStringLiteral("--press"), QStringLiteral("Nodal degree")},
        work.path(), root);
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    // The message says where the workbook was written.
    const std::string model = root.toStdString() + "/ZQV/";
    // The paths are put together from `root` here, since the data root is given to the program and
    // not set in the test's own environment.
    EXPECT_EQ(QStringLiteral("message: Outputing nodal degree excel is completed. The workbook is ") + root +
                  QStringLiteral("/WorkSpace/NetworkMeasures/NodalDegreeTest_BA_Grp3.xlsx") +
                  QString::fromStdString(StudyNotKnownLines({model + "RegressCoefficient/BARegressMatrix.dat",
                                                             model + "CausalConnectivity/BAMatrixSynchCConn.dat",
                                                             model + "CausalConnectivity/BAMatrixAsynchCConn.dat"})),
              MessageOf(run))
        << Describe(run);
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/WorkSpace/NetworkMeasures/NodalDegreeTest_BA_Grp3.xlsx")))
        << Describe(run);
}

// The 3D view headless: the analysis and the drawing after it are one piece of work in the progress
// window, so its running line is printed once, and the run ends with the completed line and the bar at
// the top.
TEST(NodalDegreeProgram, TheViewPrintsItsRunningLineOnceAndEndsWithTheCompletedLine) {
    ASSERT_FALSE(SyntheticModelFolder().empty()) << ModelFolderProblem();
    QTemporaryDir work;
    const QString root = work.filePath(QStringLiteral("root"));
    LinkDataRoot(root.toStdString(), SyntheticModelFolder());
    const HeadlessRun run = RunProgram(
        QStringLiteral(VELMORAN_PROGRAM),
        {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32808"), QStringLiteral("--set"),
         QStringLiteral("3D views=5"), QStringLiteral("--set"), QStringLiteral("Choice of brain regions=17"),
         QStringLiteral("--press"), QStringLiteral("Output"), QStringLiteral("--press"), QStringLiteral("Nodal degree")},
        work.path(), root);
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    // The whole printed text is compared, so a repeated running line, an empty one between the two
    // jobs or a step out of order fails. The completed line comes before the 100 %.
    EXPECT_EQ("progress: 0 %\n"
              "progress: 9 %\n"
              "remaining: 3D visualization is running,it will take about a few minutes\n"
              "remaining: 3D visualization has been completed\n"
              "progress: 100 %\n",
              PrintedText(run).toStdString());
}

// Every subject's list counts run headless on a regression file whose record cannot be read: the
// refusal is the one message, the run fails, and no workbook is written.
TEST(NodalDegreeProgram, ListCountsOfARegressionWhoseRecordCannotBeReadAreRefusedHeadless) {
    ASSERT_FALSE(SyntheticModelFolder().empty()) << ModelFolderProblem();
    QTemporaryDir work;
    const QString root = work.filePath(QStringLiteral("root"));
    LinkModelWithRegressionRecord(root.toStdString(),
                                  "Velmoran model result\nfile: BARegressMatrix.dat\ndigest: 0\n");
    const HeadlessRun run = RunProgram(
        QStringLiteral(VELMORAN_PROGRAM),
        {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32808"), QStringLiteral("--set"),
         QStringLiteral("Group choice=0"), QStringLiteral("--press"), QStringLiteral("Excel"),
         QStringLiteral("--press"), QStringLiteral("Nodal degree")},
        work.path(), root);
    EXPECT_NE(0, run.exitCode) << Describe(run);
    EXPECT_EQ(UnreadableRegressionRecord(root.toStdString(), "line 3 holds a malformed digest"),
              MessagesOf(run).join(u'\n').toStdString())
        << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/WorkSpace/NetworkMeasures"))) << Describe(run);
}

TEST(NodalDegreeProgram, AViewNumberThatShowsNothingIsRefusedHeadlessWithTwo) {
    ASSERT_FALSE(SyntheticModelFolder().empty()) << ModelFolderProblem();
    QTemporaryDir work;
    const QString root = work.filePath(QStringLiteral("root"));
    LinkDataRoot(root.toStdString(), SyntheticModelFolder());
    // Neither "Output" nor "Excel" is pressed, so the defaults apply: the 3D view of the
    // in-connections. That is why the text offers 1 to 9 and not the larger choice of the
    // out-connections.
    const HeadlessRun run = RunProgram(QStringLiteral(VELMORAN_PROGRAM),
                                       {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32808"),
                                        QStringLiteral("--set"), QStringLiteral("3D views=0"), QStringLiteral("--press"),
                                        QStringLiteral("Nodal degree")},
                                       work.path(), root);
    EXPECT_EQ(2, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{QStringLiteral("\"3D views\" 0 shows nothing: choose 1 to 9 for the region's in-connections.")},
              MessagesOf(run))
        << Describe(run);
    EXPECT_FALSE(run.out.contains(QStringLiteral("3D visualization has been completed"))) << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/WorkSpace/NetworkMeasures"))) << Describe(run);
}
