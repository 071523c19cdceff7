// The "Small world network dialog": its template, data exchange and countdowns on a document, and
// its graph measures pressed through the program as a person scripts them (velmoran --command
// 32806 --set ... --press ...), on small files of their own and on connectivity files made from
// the data root's atlases, checked against networkx (testdata/network/check_network_workbooks.py).
#include "app/MainFrame.h"
#include "core/MenuCommands.h"
#include "platform/VelmoranApp.h"
#include "headless_run.h"
#include "app/ModelessDialogs.h"
#include "document/VelmoranDoc.h"
#include "network/NetworkCommands.h"
#include "network/SmallWorldNetworkDlg.h"
#include "platform/DialogControls.h"
#include "platform/ProgressWin.h"
#include "test_support.h"
#include "xlsx_reader.h"
#include "shell_quoted.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const QString kDtiModeLabel = QStringLiteral("DTI mode choice: 0=BAMask, 1=AALMask,2=LocalBA;3=EurlaDist");

class SmallWorldNetworkDlgTest : public testing::Test {
protected:
    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
};

TEST_F(SmallWorldNetworkDlgTest, TemplateHoldsItsControlsWithTheirDefaults) {
    CVelmoranDoc doc(m_app, m_prompts);
    MakeModelessDialogs(doc);
    CSmallWorldNetworkDlg& dialog = *doc.m_pSmallWorldNetworkDlg;
    EXPECT_EQ(QStringLiteral("Small world network dialog"), dialog.windowTitle());
    EXPECT_EQ(&doc, dialog.pDoc);
    EXPECT_EQ(18, dialog.findChildren<QAbstractButton*>().size());
    EXPECT_EQ(nullptr, FindButton(dialog, QStringLiteral("OK")));
    EXPECT_EQ(nullptr, FindButton(dialog, QStringLiteral("Cancel")));

    struct Field {
        QString label;
        const char* shown;
    };
    for (const Field& field : {Field{QStringLiteral("Sparsity"), "0.1"}, Field{kDtiModeLabel, "0"},
                               Field{QStringLiteral("Row"), "34"}, Field{QStringLiteral("Col"), "3"},
                               Field{QStringLiteral("FSize"), "1"}, Field{QStringLiteral("Sample"), "2"}}) {
        auto* edit = qobject_cast<QLineEdit*>(FindLabelledEditBox(dialog, field.label));
        ASSERT_NE(nullptr, edit) << field.label.toStdString();
        EXPECT_EQ(QString::fromUtf8(field.shown), edit->text()) << field.label.toStdString();
    }

    // Buttons and fields lie inside the dialog and never on one another.
    std::vector<QWidget*> controls;
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) controls.push_back(button);
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) controls.push_back(edit);
    ASSERT_EQ(24u, controls.size());
    for (size_t a = 0; a < controls.size(); ++a) {
        EXPECT_TRUE(dialog.rect().contains(controls[a]->geometry())) << controls[a]->objectName().toStdString();
        for (size_t b = a + 1; b < controls.size(); ++b)
            EXPECT_FALSE(controls[a]->geometry().intersects(controls[b]->geometry()))
                << qPrintable(controls[a]->property("text").toString()) << " / "
                << qPrintable(controls[b]->property("text").toString());
    }
    // Rows of the template: the first measure row left to right, the second row below it.
    const QRect global = dialog.Button(CSmallWorldNetworkDlg::IDC_GLOBAL_EFFICIENCY)->geometry();
    const QRect local = dialog.Button(CSmallWorldNetworkDlg::IDC_LOCAL_EFFICIENCY)->geometry();
    const QRect path = dialog.Button(CSmallWorldNetworkDlg::IDC_SHORTEST_PATH_LENGTH)->geometry();
    EXPECT_EQ(global.top(), local.top());
    EXPECT_LT(global.right(), local.left());
    EXPECT_EQ(global.left(), path.left());
    EXPECT_LT(global.bottom(), path.top());

    // A dialog alone greys the buttons whose handlers other commands give, until one is given.
    CSmallWorldNetworkDlg alone;
    QAbstractButton* builder = alone.Button(CSmallWorldNetworkDlg::IDC_BA_CONNECTION);
    EXPECT_FALSE(builder->isEnabled());
    EXPECT_TRUE(builder->toolTip().isEmpty());
    int presses = 0;
    alone.SetButtonHandler(CSmallWorldNetworkDlg::IDC_BA_CONNECTION, [&presses] { ++presses; });
    EXPECT_TRUE(builder->isEnabled());
    builder->click();
    EXPECT_EQ(1, presses);
    alone.SetButtonHandler(CSmallWorldNetworkDlg::IDC_BA_CONNECTION, {});
    EXPECT_FALSE(builder->isEnabled());
}

// Counts every choice asked for besides recording the messages.
class CountingPrompts : public ScriptedPrompts {
public:
    QString ChooseFolder(const QString& title) override { return Asked(ScriptedPrompts::ChooseFolder(title)); }
    QString ChooseOpenFile(const QString& filter) override { return Asked(ScriptedPrompts::ChooseOpenFile(filter)); }
    QString ChooseSaveFile(const QString& filter) override { return Asked(ScriptedPrompts::ChooseSaveFile(filter)); }
    int Reactions() const { return asked + static_cast<int>(messages.size()); }
    int asked = 0;

private:
    QString Asked(QString answer) {
        ++asked;
        return answer;
    }
};

TEST_F(SmallWorldNetworkDlgTest, EveryButtonOfTheProgramsDialogHasItsHandler) {
    // A data root of its own: the graph measures find no connectivity file there and say so.
    QTemporaryDir root;
    const QByteArray previousRoot = qgetenv("VELMORAN_DATA_ROOT");
    qputenv("VELMORAN_DATA_ROOT", root.path().toUtf8());
    struct RestoreRoot {
        QByteArray value;
        ~RestoreRoot() { qputenv("VELMORAN_DATA_ROOT", value); }
    } restore{previousRoot};

    CountingPrompts prompts;  // every choice is cancelled
    CVelmoranDoc doc(m_app, prompts);
    CMainFrame frame(m_app, doc);  // the program's commands give the dialog their handlers
    CSmallWorldNetworkDlg& dialog = *doc.m_pSmallWorldNetworkDlg;
    const QList<QAbstractButton*> buttons = dialog.findChildren<QAbstractButton*>();
    ASSERT_EQ(18, buttons.size());
    for (QAbstractButton* button : buttons) {
        const std::string name = button->text().toStdString();
        EXPECT_TRUE(button->isEnabled()) << name;
        EXPECT_TRUE(button->toolTip().isEmpty()) << name;
        // Pressed, a handler asks for its input or says what it found (a measure's job, once it
        // has ended, that the data root holds no connectivity file).
        const int before = prompts.Reactions();
        button->click();
        ProcessEventsUntil([&] { return prompts.Reactions() != before; });
        EXPECT_GT(prompts.Reactions(), before) << name << " did nothing";
    }
    ProcessEventsUntil([&] { return doc.Jobs().IsIdle(); });
}

TEST_F(SmallWorldNetworkDlgTest, DataExchangeStopsAtAFieldThatIsNoNumber) {
    CVelmoranDoc doc(m_app, m_prompts);
    MakeModelessDialogs(doc);
    CSmallWorldNetworkDlg& dialog = *doc.m_pSmallWorldNetworkDlg;
    dialog.EditField(CSmallWorldNetworkDlg::IDC_SPARSITY)->setText(QStringLiteral("0.25"));
    dialog.EditField(CSmallWorldNetworkDlg::IDC_DTI_MODE)->setText(QStringLiteral("1"));
    dialog.EditField(CSmallWorldNetworkDlg::IDC_ROW)->setText(QStringLiteral("many"));
    dialog.EditField(CSmallWorldNetworkDlg::IDC_COL)->setText(QStringLiteral("7"));
    EXPECT_FALSE(dialog.UpdateData(true));
    EXPECT_EQ(QStringList{QStringLiteral("Please enter an integer.")}, m_prompts.messages);
    EXPECT_EQ(0.25f, dialog.fSparsity);
    EXPECT_EQ(1, dialog.nDTIMode);
    EXPECT_EQ(34, dialog.nRow) << "the field that is no number keeps its member";
    EXPECT_EQ(3, dialog.nCol) << "the exchange stopped before this field";

    dialog.fSparsity = 0.123456789f;
    dialog.nRow = 12;
    dialog.UpdateData(false);
    EXPECT_EQ(QStringLiteral("0.123457"), dialog.EditField(CSmallWorldNetworkDlg::IDC_SPARSITY)->text());
    EXPECT_EQ(QStringLiteral("12"), dialog.EditField(CSmallWorldNetworkDlg::IDC_ROW)->text());
}

TEST_F(SmallWorldNetworkDlgTest, JobProgressMovesTheBarAndRefreshesTheFields) {
    CSmallWorldNetworkDlg alone;
    EXPECT_EQ(1, alone.OnNetworkJobProgress(5)) << "no document";

    CVelmoranDoc doc(m_app, m_prompts);
    MakeModelessDialogs(doc);
    CSmallWorldNetworkDlg& dialog = *doc.m_pSmallWorldNetworkDlg;
    doc.m_pProgressWin->SetProgressRange(0, 100);
    dialog.nDTIMode = 2;
    EXPECT_EQ(0, dialog.OnNetworkJobProgress(40));
    EXPECT_EQ(40, doc.m_pProgressWin->Bar()->value());
    EXPECT_EQ(QStringLiteral("2"), dialog.EditField(CSmallWorldNetworkDlg::IDC_DTI_MODE)->text());
}

TEST_F(SmallWorldNetworkDlgTest, TheTwoCountdownsRunApartAndClosingStopsBoth) {
    CVelmoranDoc doc(m_app, m_prompts);
    MakeModelessDialogs(doc);
    CSmallWorldNetworkDlg& dialog = *doc.m_pSmallWorldNetworkDlg;
    EXPECT_EQ(CSmallWorldNetworkDlg::kNoTimer, dialog.nTimerID);

    dialog.StartCountdown(CSmallWorldNetworkDlg::kFibreTimer, 91.0f);  // minutes
    dialog.StartCountdown(CSmallWorldNetworkDlg::kVoxelTimer, 3662.0f);  // seconds
    dialog.OnTimer(CSmallWorldNetworkDlg::kFibreTimer);
    EXPECT_EQ(QStringLiteral("Remaining time: 1:30:00"), dialog.strRemainTime);
    EXPECT_EQ(QStringLiteral("Remaining time: 1:30:00"), doc.m_pProgressWin->RemainTimeText());
    dialog.OnTimer(CSmallWorldNetworkDlg::kVoxelTimer);
    EXPECT_EQ(QStringLiteral("Remaining time: 1:01:01"), dialog.strRemainTime);
    EXPECT_EQ(90.0f, dialog.fRemainTime) << "a seconds tick leaves the minutes alone";

    // The voxel job ends: the fibre countdown goes on.
    dialog.StopCountdown(CSmallWorldNetworkDlg::kVoxelTimer);
    EXPECT_TRUE(dialog.CountdownRunning(CSmallWorldNetworkDlg::kFibreTimer));
    EXPECT_EQ(CSmallWorldNetworkDlg::kFibreTimer, dialog.nTimerID);

    // Closing stops whichever runs, whichever started last.
    dialog.StartCountdown(CSmallWorldNetworkDlg::kVoxelTimer, 10.0f);
    dialog.show();
    dialog.OnClose();
    EXPECT_FALSE(dialog.CountdownRunning(CSmallWorldNetworkDlg::kFibreTimer));
    EXPECT_FALSE(dialog.CountdownRunning(CSmallWorldNetworkDlg::kVoxelTimer));
    EXPECT_EQ(CSmallWorldNetworkDlg::kNoTimer, dialog.nTimerID);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(doc.m_pSmallWorldNetworkDlg, &dialog) << "closing keeps the dialog";
}

TEST_F(SmallWorldNetworkDlgTest, TheLauncherMakesTheWindowOnceAndShowsIt) {
    CVelmoranDoc doc(m_app, m_prompts);
    MakeModelessDialogs(doc);
    NetworkCommands commands(doc, nullptr);
    commands.OnSmallWorldNetwork();
    doc.m_pSmallWorldNetworkDlg->OnClose();
    commands.OnSmallWorldNetwork();
    EXPECT_EQ(1, doc.m_nSmallWorldNetworkCount);
    EXPECT_TRUE(doc.m_pSmallWorldNetworkDlg->isVisible());
    EXPECT_TRUE(m_prompts.messages.isEmpty());
}

// The program run as a person scripts it, on a data root of its own.
class SmallWorldNetworkRun : public testing::Test {
protected:
    std::filesystem::path Root() const { return m_root.path().toStdString(); }
    std::filesystem::path Template() const { return Root() / "WorkSpace" / "Template"; }
    std::filesystem::path Workbooks() const { return Root() / "WorkSpace" / "NetworkMeasures"; }

    // BAConn.dat of `bytes` bytes: 84 x 84 records, every pair above the diagonal a distinct
    // positive count (so a sparsity keeps exactly its share of the pairs), symmetric.
    std::filesystem::path WriteBAConn(size_t bytes) {
        std::filesystem::create_directories(Template());
        std::vector<int32_t> record(84 * 84, 0);
        int next = 1;
        for (int i = 0; i < 84; ++i)
            for (int j = i + 1; j < 84; ++j) record[i * 84 + j] = record[j * 84 + i] = next++;
        std::string data;
        while (data.size() < bytes) data.append(reinterpret_cast<const char*>(record.data()), record.size() * 4);
        data.resize(bytes);
        const auto path = Template() / "BAConn.dat";
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return path;
    }

    // velmoran --headless --command 32806 [--set LABEL=VALUE]... [--press BUTTON]...
    HeadlessRun Run(const std::vector<std::pair<QString, QString>>& sets, const QStringList& presses) {
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--command"),
                              QString::number(ID_SMALL_WORLD_NETWORK)};
        for (const auto& [label, value] : sets) arguments << QStringLiteral("--set") << label + u'=' + value;
        for (const QString& press : presses) arguments << QStringLiteral("--press") << press;
        return RunProgram(QStringLiteral(VELMORAN_PROGRAM), arguments, m_work.path(), m_root.path());
    }

    static QStringList Messages(const HeadlessRun& run) {
        QStringList messages;
        for (const QString& line : run.out)
            if (line.startsWith(QStringLiteral("message: "))) messages << line.mid(9);
        return messages;
    }

    QTemporaryDir m_root;
    QTemporaryDir m_work;
};

TEST_F(SmallWorldNetworkRun, WholeRecordsGiveOneRowEach) {
    WriteBAConn(84672);
    const HeadlessRun run =
        Run({{QStringLiteral("Sparsity"), QStringLiteral("0.25")}}, {QStringLiteral("Nodal degree")});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{QStringLiteral("Nodal degree output finish")}, Messages(run)) << Describe(run);
    const SheetCells cells = ReadWorkbookSheet(Workbooks() / "NodalDegree_BA_0.25.xlsx", "Regions");
    EXPECT_EQ(WorkbookCell::Text("Record 3"), cells.At(3, 0));
    EXPECT_TRUE(cells.NumberAt(3, 84).has_value());
    EXPECT_EQ(WorkbookCell(), cells.At(4, 0));
}

// Two records and 100 bytes of a third: Global Efficiency refuses the file naming it, its length and
// the record size, writes no workbook and never says it finished.
TEST_F(SmallWorldNetworkRun, ACutOffLastRecordIsRefusedByGlobalEfficiencyNamingTheFile) {
    const auto path = WriteBAConn(28224 * 2 + 100);
    const HeadlessRun run = Run({}, {QStringLiteral("Global Efficiency")});
    EXPECT_NE(0, run.exitCode) << Describe(run);
    const QString said = run.out.join(u'\n');
    EXPECT_TRUE(said.contains(QString::fromStdString(path.string()) +
                              QStringLiteral(" (it holds 56548 bytes, not whole records of 28224 bytes): its last "
                                             "record is cut off")))
        << Describe(run);
    EXPECT_FALSE(said.contains(QStringLiteral("output finish"))) << Describe(run);
    EXPECT_FALSE(std::filesystem::exists(Workbooks())) << Describe(run);
}

TEST_F(SmallWorldNetworkRun, TheTypedSparsityReachesTheAdjacency) {
    WriteBAConn(28224);
    const HeadlessRun run = Run({{QStringLiteral("Sparsity"), QStringLiteral("0.25")}}, {QStringLiteral("Network degree")});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    const SheetCells cells = ReadWorkbookSheet(Workbooks() / "Degree_BA_0.25.xlsx", "Regions");
    // floor(0.25 * 84 * 83 / 2) = 871 pairs kept, each adding to two degrees.
    ASSERT_TRUE(cells.NumberAt(1, 1).has_value()) << Describe(run);
    EXPECT_NEAR(2.0 * 871 / 84, *cells.NumberAt(1, 1), 1e-5);
    EXPECT_FALSE(std::filesystem::exists(Workbooks() / "Degree_BA_0.1.xlsx")) << "not the default sparsity";
}

TEST_F(SmallWorldNetworkRun, AnEmptyFileWritesNoWorkbookAndSaysSo) {
    const auto path = WriteBAConn(0);
    const HeadlessRun run = Run({}, {QStringLiteral("Global Efficiency")});
    EXPECT_EQ(3, run.exitCode) << Describe(run);  // nothing was written, and the run says so
    EXPECT_EQ((QStringList{QString::fromStdString(path.string()) + QStringLiteral(" holds no complete record"),
                           QStringLiteral("Network global efficiency output finish")}),
              Messages(run));
    EXPECT_FALSE(std::filesystem::exists(Workbooks()));
}

TEST_F(SmallWorldNetworkRun, ModeThreeAndASparsityOutsideZeroToOneAreRefusedWithOneMessageAndNothingElse) {
    WriteBAConn(84672);
    const HeadlessRun run = Run({{kDtiModeLabel, QStringLiteral("3")}}, {QStringLiteral("Global Efficiency")});
    EXPECT_EQ(2, run.exitCode) << "a refused setting: " << Describe(run);
    EXPECT_EQ(QStringList{QStringLiteral("Read BA Fibre connnectivity file failed")}, Messages(run));
    EXPECT_FALSE(std::filesystem::exists(Workbooks()));
    for (const char* sparsity : {"0", "-0.5", "1.5"}) {
        const HeadlessRun refused = Run({{QStringLiteral("Sparsity"), QString::fromUtf8(sparsity)}},
                                        {QStringLiteral("Global Efficiency")});
        EXPECT_EQ(2, refused.exitCode) << sparsity << Describe(refused);
        ASSERT_EQ(1, Messages(refused).size()) << sparsity << Describe(refused);
        EXPECT_TRUE(Messages(refused)[0].startsWith(QStringLiteral("Sparsity: %1 is no share").arg(QString::fromUtf8(sparsity))))
            << Messages(refused)[0].toStdString();
        EXPECT_FALSE(std::filesystem::exists(Workbooks())) << sparsity;
    }
}

TEST_F(SmallWorldNetworkRun, SmallWorldFinishesWithTheGlobalEfficiencyText) {
    WriteBAConn(28224);
    const HeadlessRun run = Run({}, {QStringLiteral("Small World")});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{QStringLiteral("Network global efficiency output finish")}, Messages(run));
    EXPECT_TRUE(std::filesystem::exists(Workbooks() / "SmallWorldness_BA_0.1.xlsx"));
}

// Three-record BAConn.dat and AALConn.dat made from the data root's atlases (the measures take the
// records one after another, so more records add time and nothing else); every measure's workbook
// at sparsity 0.05, 0.25 and 1 against networkx, for the first and the last record (the checker
// script takes every record when run by hand).
TEST_F(SmallWorldNetworkRun, AtlasNetworksEqualNetworkx) {
    const std::string atlasRoot = qgetenv("VELMORAN_DATA_ROOT").toStdString();
    ASSERT_FALSE(atlasRoot.empty()) << "the tests run with VELMORAN_DATA_ROOT set";
    if (!std::filesystem::exists(atlasRoot + "/ZQV/RenderTemplate/AALMNI2multi181217181Mask.nii")) {
        const std::string command = "'" PREPARE_DATA_ROOT_TOOL "' > /dev/null 2>&1";
        ASSERT_EQ(0, std::system(command.c_str()));
    }
    const std::string scripts = std::string(VELMORAN_TEST_DATA) + "/network/";
    const std::string make = ShellQuoted(VELMORAN_PYTHON) + " '" + scripts + "make_atlas_connectivity.py' '" +
                             atlasRoot + "' '" + Template().string() + "' 3";
    ASSERT_EQ(0, std::system(make.c_str())) << make;
    EXPECT_EQ(3u * 84 * 84 * 4, std::filesystem::file_size(Template() / "BAConn.dat"));
    EXPECT_EQ(3u * 116 * 116 * 4, std::filesystem::file_size(Template() / "AALConn.dat"));

    QStringList presses;
    for (const char* button : {"Global Efficiency", "Local Efficiency", "Network degree", "Shortest Path Length",
                               "Small World", "Network cluster", "N Global Efficiency", "Nodal SPL", "Nodal degree",
                               "N Local Efficiency", "Centrality"})
        presses << QString::fromUtf8(button);
    for (const char* mode : {"0", "1"}) {
        for (const char* sparsity : {"0.05", "0.25", "1"}) {
            const HeadlessRun run =
                Run({{kDtiModeLabel, QString::fromUtf8(mode)}, {QStringLiteral("Sparsity"), QString::fromUtf8(sparsity)}},
                    presses);
            EXPECT_EQ(0, run.exitCode) << Describe(run);
            EXPECT_EQ(11, Messages(run).size()) << Describe(run);
        }
    }
    const std::string check = ShellQuoted(VELMORAN_PYTHON) + " '" + scripts + "check_network_workbooks.py' '" +
                              Template().string() + "' '" + Workbooks().string() + "' --records 0,2";
    EXPECT_EQ(0, std::system(check.c_str())) << check;
}

}  // namespace

namespace {

// The graph measures of DTI mode 2 (LocalBA) on a LocalBAConn.dat of one record whose first 64 of the
// 2109 nodes are joined (make_local_connectivity.py, after the benchmark's generator), pressed
// through the program and checked against networkx. Sparsity 0.0006 gives a budget of 1333 of the
// 1943 joined pairs (1336 with the ties at its cut; a mean degree above 1, so small-worldness has a
// value). The atlas test above covers keeping every pair.
TEST_F(SmallWorldNetworkRun, LocalNodeNetworkEqualsNetworkx) {
    const std::string scripts = std::string(VELMORAN_TEST_DATA) + "/network/";
    const std::string make =
        ShellQuoted(VELMORAN_PYTHON) + " '" + scripts + "make_local_connectivity.py' '" + Template().string() + "' 1";
    ASSERT_EQ(0, std::system(make.c_str())) << make;
    ASSERT_EQ(2109u * 2109 * 4, std::filesystem::file_size(Template() / "LocalBAConn.dat"));

    QStringList presses;
    for (const char* button : {"Global Efficiency", "Local Efficiency", "Network degree", "Shortest Path Length",
                               "Small World", "Network cluster", "N Global Efficiency", "Nodal SPL", "Nodal degree",
                               "N Local Efficiency", "Centrality"})
        presses << QString::fromUtf8(button);
    const HeadlessRun run =
        Run({{kDtiModeLabel, QStringLiteral("2")}, {QStringLiteral("Sparsity"), QStringLiteral("0.0006")}}, presses);
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_EQ(11, Messages(run).size()) << Describe(run);
    EXPECT_TRUE(std::filesystem::exists(Workbooks() / "NodalDegree_LocalBA_0.0006.xlsx")) << Describe(run);
    const std::string check = ShellQuoted(VELMORAN_PYTHON) + " '" + scripts + "check_network_workbooks.py' '" +
                              Template().string() + "' '" + Workbooks().string() +
                              "' --networks LocalBA --sparsity 0.0006";
    EXPECT_EQ(0, std::system(check.c_str())) << check;
}

}  // namespace
