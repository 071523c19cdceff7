// The Olvessa dialog: its template, defaults and data exchange; command 32808 placing it at the
// view's top right; its two jobs launched with scripted answers on the shared three-subject study
// (tests/model/model_study.h), with their closing texts, a refused second launch and a stopped run;
// and the program run as a person scripts it (velmoran --headless --command 32808 --set ...
// --choose STUDY --press ...).

#include "app/MainFrame.h"
#include "core/ModelFiles.h"
#include "document/VelmoranDoc.h"
#include "headless_run.h"
#include "model/fMRISmallWorldNetworkDlg.h"
#include "model_study.h"
#include "platform/CommandTable.h"
#include "platform/DialogControls.h"
#include "core/MenuCommands.h"
#include "platform/ProgressWin.h"
#include "platform/VelmoranApp.h"
#include "test_support.h"
#include "velmoran_common/data_root.h"
#include "viewer/VelmoranView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../temp_folder.h"

namespace {

// The two spaces are part of the label; the same text finds the button in the window and names it
// for --press.
const QString kCausalButton = QStringLiteral("Obtain  Causal Connectivity");

// The model's jobs on the shared study take long in the sanitizer build.
constexpr std::chrono::minutes kModelJobGuard(10);

// Each test gets its own document, dialog and frame, so defaults and message lists start fresh.
// Questions the dialog would put to a person are answered from m_prompts, which also records the
// messages shown.
class ModelDialog : public testing::Test {
protected:
    // A failed assertion here keeps the test body from running, and comparing with the empty text
    // prints why the study couldn't be made.
    void SetUp() override { ASSERT_EQ("", SharedModelStudy().problem); }

    CfMRISmallWorldNetworkDlg& Dialog() { return *m_doc.m_pfMRISmallWorldNetworkDlg; }
    QString Root() const { return QString::fromStdString(DataRoot().string()); }

    // Presses a launch with the folder answered, and waits until the job has ended.
    bool RunJob(int button, const std::filesystem::path& study) {
        // The answer has to be queued before the click, because the click itself asks for the
        // folder.
        m_prompts.folders.push_back(QString::fromStdString(study.string()));
        Dialog().Button(button)->click();
        // Every launch starts the countdown, whatever job ran before it.
        if (Dialog().pThread == nullptr || !Dialog().CountdownRunning()) return false;
        // This condition also holds when nothing was ever launched, which is why the thread and
        // the countdown are checked first. True means the job started and ended, not that it
        // succeeded: a stopped job returns true as well.
        return ProcessEventsUntil([this] { return Dialog().pThread == nullptr && m_doc.Jobs().IsIdle(); },
                                  kModelJobGuard);
    }

    // Members are built in this order and destroyed in reverse. The document takes the application
    // and the prompts by reference, and the frame takes the document, so each must follow what it
    // refers to.
    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
    CVelmoranDoc m_doc{m_app, m_prompts};
    CMainFrame m_frame{m_app, m_doc};
};

}  // namespace

TEST_F(ModelDialog, OpensWithItsDefaultsTextsAndATemplateWhoseControlsNeverOverlap) {
    CfMRISmallWorldNetworkDlg& dialog = Dialog();
    EXPECT_EQ(&m_doc, dialog.pDoc);
    EXPECT_EQ(QString(24, u' ') + QStringLiteral("Olvessa"), dialog.windowTitle());

    struct Field {
        const char* label;
        const char* shown;
    };
    // Fields are looked up by label, exactly as --set names them, including the space that ends
    // "Correct ". The assertion inside the loop ends the test at a missing field, since the next
    // line dereferences it.
    for (const Field& field :
         {Field{"Time Points", "230"}, Field{"Correct ", "0.05"}, Field{"Group one", "12"}, Field{"Group two", "12"},
          Field{"Group three", "0"}, Field{"Group four", "0"}, Field{"Choice of brain regions", "1"},
          Field{"Group choice", "1"}, Field{"3D views", "1"}, Field{"Choice of subject", "0"},
          Field{"Brain regions of SP", "1"}}) {
        auto* edit = qobject_cast<QLineEdit*>(FindLabelledEditBox(dialog, QString::fromUtf8(field.label)));
        ASSERT_NE(nullptr, edit) << field.label;
        EXPECT_EQ(QString::fromUtf8(field.shown), edit->text()) << field.label;
    }
    QComboBox* correction = dialog.CorrectionBox();
    ASSERT_EQ(3, correction->count());
    EXPECT_EQ(QStringLiteral("Bonferroni corrected"), correction->itemText(0));
    EXPECT_EQ(QStringLiteral("FDR corrected"), correction->currentText());
    EXPECT_EQ(QStringLiteral("nocorrected"), correction->itemText(2));
    EXPECT_FALSE(correction->isEditable()) << "a typed text would select no method";
    // The box has no label on the screen; the command runner's --set finds it by its name.
    EXPECT_EQ(correction, FindLabelledEditBox(dialog, QStringLiteral("Correction")));
    // A listed text selects its entry, here index 2. An unlisted one is refused and leaves the
    // selection where it was, so the index is still 2 after "Holm corrected".
    EXPECT_TRUE(FillEditBox(*correction, QStringLiteral("nocorrected")));
    EXPECT_EQ(2, dialog.CorrectionIndex());
    EXPECT_FALSE(FillEditBox(*correction, QStringLiteral("Holm corrected")));
    EXPECT_EQ(2, dialog.CorrectionIndex());
    correction->setCurrentIndex(1);

    // The radio buttons form five pairs with one side checked in each: BA against AAL, Synchronous
    // against Asynchronous, Input against Output, Single mode against Multiple modes, 3D against
    // Excel. The next loop checks the other sides.
    for (const char* checked : {"BA", "Synchronous", "Input", "Single mode", "3D"}) {
        QAbstractButton* button = FindButton(dialog, QString::fromUtf8(checked));
        ASSERT_NE(nullptr, button) << checked;
        EXPECT_TRUE(button->isChecked()) << checked;
    }
    for (const char* unchecked : {"AAL", "Asynchronous", "Output", "Multiple modes", "Excel"})
        EXPECT_FALSE(FindButton(dialog, QString::fromUtf8(unchecked))->isChecked()) << unchecked;
    EXPECT_TRUE(FindButton(dialog, kCausalButton)->isEnabled());
    EXPECT_TRUE(FindButton(dialog, QStringLiteral("Obtain Regress Coefficient"))->isEnabled());
    // Every analysis that reads the model back has its handler.
    for (const char* analysis : {"Single subject", "Single group", "Two groups(Post hoc)", "Nodal degree", "Activation",
                                 "Shortest Path(SP)"}) {
        QAbstractButton* button = FindButton(dialog, QString::fromUtf8(analysis));
        ASSERT_NE(nullptr, button) << analysis;
        EXPECT_TRUE(button->isEnabled()) << analysis;
        EXPECT_TRUE(button->toolTip().isEmpty()) << analysis;
    }
    // "Multiple groups(ANOVA)" does nothing.
    FindButton(dialog, QStringLiteral("Multiple groups(ANOVA)"))->click();
    EXPECT_TRUE(m_prompts.messages.isEmpty());
    EXPECT_TRUE(m_doc.Jobs().IsIdle());

    // Every control lies inside its parent and on none of its siblings.
    int controls = 0;
    // The search is recursive and doesn't return the dialog itself, so the dialog is added by
    // hand; its direct children would otherwise go unchecked.
    QList<QWidget*> parents = dialog.findChildren<QWidget*>();
    parents.append(&dialog);
    for (QWidget* parent : parents) {
        // Only the dialog and its group boxes count as parents. The inner widgets of a combo box
        // or another control are its own business and would upset both the overlap check and the
        // total.
        if (parent != &dialog && qobject_cast<QGroupBox*>(parent) == nullptr) continue;
        std::vector<QWidget*> children;
        for (QObject* child : parent->children())
            if (auto* widget = qobject_cast<QWidget*>(child); widget != nullptr && !widget->isWindow())
                children.push_back(widget);
        // Geometry is relative to the parent, so only siblings can be compared with each other.
        // Starting b at a + 1 takes each pair once, and controls that merely touch don't
        // intersect.
        for (size_t a = 0; a < children.size(); ++a) {
            ++controls;
            EXPECT_TRUE(parent->rect().contains(children[a]->geometry()))
                << qPrintable(children[a]->property("text").toString())
                << qPrintable(children[a]->property("title").toString());
            for (size_t b = a + 1; b < children.size(); ++b)
                EXPECT_FALSE(children[a]->geometry().intersects(children[b]->geometry()))
                    << qPrintable(children[a]->property("text").toString()) << " / "
                    << qPrintable(children[b]->property("text").toString())
                    << qPrintable(children[a]->property("title").toString()) << " / "
                    << qPrintable(children[b]->property("title").toString());
        }
    }
    // 16 group boxes, 10 radio buttons, 9 buttons, 11 fields, 8 labels, the combo box.
    EXPECT_EQ(55, controls);
}

// Covers the two ways a text gets into a field. Typed keys pass the field's validator one by one,
// while setText bypasses it, so the exchange has to catch a bad text by itself.
TEST_F(ModelDialog, NumericFieldsRefuseLettersAndTheExchangeStopsAtAFieldThatIsNoNumber) {
    CfMRISmallWorldNetworkDlg& dialog = Dialog();
    QLineEdit* timePoints = dialog.EditField(CfMRISmallWorldNetworkDlg::IDC_TIME_POINTS);
    timePoints->clear();
    // The refused key is dropped and the others are kept, so 4, x, 0 leaves 40. In the same way
    // 0.0a1 leaves 0.01 below.
    QTest::keyClicks(timePoints, QStringLiteral("4x0"));
    EXPECT_EQ(QStringLiteral("40"), timePoints->text());
    QLineEdit* correct = dialog.EditField(CfMRISmallWorldNetworkDlg::IDC_CORRECT);
    correct->clear();
    QTest::keyClicks(correct, QStringLiteral("0.0a1"));
    EXPECT_EQ(QStringLiteral("0.01"), correct->text());

    // Text put in without typing: the exchange reads the fields before it and stops there.
    dialog.EditField(CfMRISmallWorldNetworkDlg::IDC_GROUP_ONE)->setText(QStringLiteral("7"));
    dialog.EditField(CfMRISmallWorldNetworkDlg::IDC_GROUP_TWO)->setText(QStringLiteral("many"));
    dialog.EditField(CfMRISmallWorldNetworkDlg::IDC_GROUP_THREE)->setText(QStringLiteral("5"));
    EXPECT_FALSE(dialog.UpdateData(true));
    EXPECT_EQ(QStringList{QStringLiteral("Please enter an integer.")}, m_prompts.messages);
    // Values before the refused field have already reached their members (40, 0.01 and 7). Group
    // two keeps its 12 and Group three its 0, although its field shows 5. A refused exchange
    // therefore leaves the members partly updated, and a caller must not go on with them.
    EXPECT_EQ(40, dialog.nTimePoints);
    EXPECT_FLOAT_EQ(0.01f, dialog.fCorrect);
    EXPECT_EQ(7, dialog.nGroup1);
    EXPECT_EQ(12, dialog.nGroup2);
    EXPECT_EQ(0, dialog.nGroup3);
    // The members go back into the fields.
    dialog.UpdateData(false);
    // Writing the other way replaces the refused "many" with the member's 12.
    EXPECT_EQ(QStringLiteral("12"), dialog.EditField(CfMRISmallWorldNetworkDlg::IDC_GROUP_TWO)->text());
}

TEST_F(ModelDialog, TheMenuCommandPlacesTheDialogAtTheViewsTopRightAndMakesItOnce) {
    m_frame.resize(1200, 900);
    m_frame.show();
    QApplication::processEvents();
    EXPECT_EQ(DispatchResult::Ran, m_frame.OnCommand(ID_ZQV_CONSTRUCTION_ANALYSIS));
    QApplication::processEvents();
    CfMRISmallWorldNetworkDlg& dialog = Dialog();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(1, m_doc.m_nfMRISmallWorldNetworkCount);
    const QWidget* view = m_frame.View();
    // Both corners are taken in screen coordinates. The dialog's frame is measured, not its client
    // area, so the title bar counts as part of the placement.
    EXPECT_EQ(view->mapToGlobal(view->rect().topRight()), dialog.frameGeometry().topRight());
    // Hiding and calling the command again tells showing apart from making: the window comes back
    // while the count stays at 1.
    dialog.hide();
    m_frame.OnCommand(ID_ZQV_CONSTRUCTION_ANALYSIS);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(1, m_doc.m_nfMRISmallWorldNetworkCount) << "the window is made once";
    // Showing it is allowed while a job runs.
    m_doc.Jobs().JobStarted();
    EXPECT_EQ(DispatchResult::Ran, m_frame.OnCommand(ID_ZQV_CONSTRUCTION_ANALYSIS));
    // The start above was only announced, with no thread behind it, so the end has to be announced
    // too. The wait then lets the queue become idle before the document is destroyed.
    m_doc.Jobs().JobEnded(JobOutcome::Completed);
    ProcessEventsUntil([this] { return m_doc.Jobs().IsIdle(); }, kModelJobGuard);
}

TEST_F(ModelDialog, ACancelledFolderChooserStartsNothing) {
    CfMRISmallWorldNetworkDlg& dialog = Dialog();
    // No folder is queued in m_prompts, which the chooser returns as a cancel. Both launches must
    // then leave thread, countdown, progress window and queue untouched, and show no message.
    FindButton(dialog, kCausalButton)->click();
    FindButton(dialog, QStringLiteral("Obtain Regress Coefficient"))->click();
    EXPECT_EQ(nullptr, dialog.pThread);
    EXPECT_FALSE(dialog.CountdownRunning());
    EXPECT_EQ(CfMRISmallWorldNetworkDlg::kNoTimer, dialog.nTimer);
    EXPECT_FALSE(m_doc.m_pProgressWin->isVisible());
    EXPECT_TRUE(m_doc.Jobs().IsIdle());
    EXPECT_TRUE(m_prompts.messages.isEmpty());
}

TEST_F(ModelDialog, BothJobsWriteTheModelAndCloseWithTheirTextsWhileASecondLaunchIsRefused) {
    CfMRISmallWorldNetworkDlg& dialog = Dialog();
    // The field's default of 230 is beyond what the study's series hold, so each launch on this
    // study needs its own number of volumes.
    dialog.EditField(CfMRISmallWorldNetworkDlg::IDC_TIME_POINTS)->setText(QString::number(kStudyVolumes));
    m_prompts.folders.push_back(QString::fromStdString(SharedModelStudy().study.string()));
    dialog.Button(CfMRISmallWorldNetworkDlg::IDC_CAUSAL_CONNECTIVITY)->click();
    // Must stop the test on failure: with no thread the wait further down would succeed at once,
    // and the later checks would describe a job that never ran.
    ASSERT_NE(nullptr, dialog.pThread);
    EXPECT_TRUE(dialog.CountdownRunning());
    EXPECT_EQ(CfMRISmallWorldNetworkDlg::kCountdownTimer, dialog.nTimer);
    EXPECT_TRUE(m_doc.m_pProgressWin->isVisible());
    EXPECT_EQ(QStringLiteral("Procedure is running, please wait ...."), m_doc.m_pProgressWin->StepText());
    EXPECT_FALSE(dialog.Button(CfMRISmallWorldNetworkDlg::IDC_CAUSAL_CONNECTIVITY)->isEnabled());
    EXPECT_FALSE(dialog.Button(CfMRISmallWorldNetworkDlg::IDC_REGRESS_COEFFICIENT)->isEnabled());
    // A second launch while the job runs asks nothing and starts nothing.
    dialog.OnObtainRegressCoefficient();
    // The handler was called directly because its button is disabled while a job runs, and a click
    // on a disabled button does nothing. The refusal is the only message so far.
    EXPECT_EQ(QStringList{kAnotherJobIsRunning}, m_prompts.messages);
    ASSERT_TRUE(ProcessEventsUntil([this] { return Dialog().pThread == nullptr && m_doc.Jobs().IsIdle(); },
                                   kModelJobGuard));

    EXPECT_EQ(QStringList({kAnotherJobIsRunning,
                           QStringLiteral("Outputing file MatrixSynCConn.dat is completed.The file is stored in the "
                                          "directory:") +
                               Root() + QStringLiteral("/ZQV/CausalConnectivity/")}),
              m_prompts.messages);
    EXPECT_EQ(QStringLiteral("Outputing file MatrixSynCConn.dat is completed"), m_doc.m_pProgressWin->StepText());
    EXPECT_EQ(100, m_doc.m_pProgressWin->Bar()->value());
    EXPECT_FALSE(dialog.CountdownRunning());
    EXPECT_EQ(CfMRISmallWorldNetworkDlg::kNoTimer, dialog.nTimer);
    EXPECT_EQ(0, dialog.bEstimate);
    EXPECT_EQ(3, dialog.nSubjects);
    EXPECT_EQ(100, dialog.nPercent);
    EXPECT_TRUE(dialog.Button(CfMRISmallWorldNetworkDlg::IDC_CAUSAL_CONNECTIVITY)->isEnabled());
    // Three subjects of 197568 bytes each make 592704; the stopped-job test below finds 197568 for
    // a single subject. The asynchronous file has the same size.
    EXPECT_EQ(592704u, std::filesystem::file_size(CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous)));

    // The other kind, then the regression: each gets its countdown, and each ending leaves none.
    FindButton(dialog, QStringLiteral("Asynchronous"))->click();
    ASSERT_TRUE(RunJob(CfMRISmallWorldNetworkDlg::IDC_CAUSAL_CONNECTIVITY, SharedModelStudy().study));
    EXPECT_EQ(592704u,
              std::filesystem::file_size(CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Asynchronous)));
    EXPECT_EQ(QStringLiteral("Outputing file MatrixAsynCConn.dat is completed"), m_doc.m_pProgressWin->StepText());
    ASSERT_TRUE(RunJob(CfMRISmallWorldNetworkDlg::IDC_REGRESS_COEFFICIENT, SharedModelStudy().study));
    EXPECT_EQ(CfMRISmallWorldNetworkDlg::kNoTimer, dialog.nTimer);
    // The regression file also grows by subject: 1618848 is three times 539616.
    EXPECT_EQ(1618848u, std::filesystem::file_size(RegressionMatrixPath(ModelAtlas::Brodmann)));
    EXPECT_EQ(QStringLiteral("Writing file RegressMatrix.dat is over.This file is stored in the directory:") + Root() +
                  QStringLiteral("/ZQV/RegressCoefficient/"),
              m_prompts.messages.back());
    // One refusal and three endings: synchronous, asynchronous and regression. A further message
    // from any of the jobs would show here.
    EXPECT_EQ(4, m_prompts.messages.size());
}

// A run that fails halfway must not touch the result of an earlier one. The first run makes a good
// file, the second fails at its second subject, and the file is compared byte for byte.
TEST_F(ModelDialog, AStoppedJobSaysWhyStopsItsCountdownAndLeavesTheFile) {
    CfMRISmallWorldNetworkDlg& dialog = Dialog();
    dialog.EditField(CfMRISmallWorldNetworkDlg::IDC_TIME_POINTS)->setText(QString::number(kStudyVolumes));
    // An earlier file of one subject, then a run whose second subject has no series.
    TempFolder studies;
    LinkSubjects(studies.Path() / "one", 1);
    ASSERT_TRUE(RunJob(CfMRISmallWorldNetworkDlg::IDC_CAUSAL_CONNECTIVITY, studies.Path() / "one"));
    const auto file = CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous);
    const auto earlier = ReadFileBytes(file);
    // Asserted, since a missing or short earlier file would make the comparison at the end prove
    // nothing.
    ASSERT_EQ(197568u, earlier.size());
    LinkSubjects(studies.Path() / "two", 2);
    std::filesystem::remove(studies.Path() / "two" / "Sub2" / "W4D.nii");
    // Drops the first run's closing text, so that the count of one below speaks for the stopped
    // run alone.
    m_prompts.messages.clear();
    ASSERT_TRUE(RunJob(CfMRISmallWorldNetworkDlg::IDC_CAUSAL_CONNECTIVITY, studies.Path() / "two"));

    ASSERT_EQ(1, m_prompts.messages.size());
    EXPECT_EQ(QStringLiteral("The job stopped: subject 2 (Sub2): no \"W4D\" series.\n") +
                  QString::fromStdString(file.string()) + QStringLiteral(" was left as it was."),
              m_prompts.messages[0]);
    EXPECT_EQ(QStringLiteral("Stopped: subject 2 (Sub2): no \"W4D\" series"), m_doc.m_pProgressWin->StepText());
    EXPECT_FALSE(dialog.CountdownRunning());
    EXPECT_EQ(CfMRISmallWorldNetworkDlg::kNoTimer, dialog.nTimer);
    EXPECT_EQ(0, dialog.bEstimate);
    // Subject 1 of the second run still has its series, yet nothing of that run may appear in the
    // file.
    EXPECT_EQ(earlier, ReadFileBytes(file));
    // The count covers both runs of this test, so 1 also says that the first was not taken for a
    // failure.
    EXPECT_EQ(1, m_doc.Jobs().UnsuccessfulJobs());
}

// A press whose field is refused (emptied, so no number) starts nothing on the value the field held
// before: no folder is asked, no job runs, and the refusal counts as a refused setting.
TEST_F(ModelDialog, APressWhoseFieldIsRefusedStartsNothing) {
    CfMRISmallWorldNetworkDlg& dialog = Dialog();
    dialog.EditField(CfMRISmallWorldNetworkDlg::IDC_TIME_POINTS)->clear();
    // A usable folder is queued on purpose. If the press went on despite the refused field, it
    // would take this answer and start a job; the count of 1 below shows that the answer was left
    // alone.
    m_prompts.folders.push_back(QString::fromStdString(SharedModelStudy().study.string()));
    FindButton(dialog, kCausalButton)->click();
    EXPECT_EQ(QStringList{QStringLiteral("Please enter an integer.")}, m_prompts.messages);
    EXPECT_EQ(1, m_prompts.refusedSettings);
    EXPECT_EQ(1u, m_prompts.folders.size()) << "the folder was asked for";
    EXPECT_EQ(nullptr, dialog.pThread);
    EXPECT_TRUE(m_doc.Jobs().IsIdle());
}

TEST_F(ModelDialog, EachReportWritesTheMembersBackIntoTheFields) {
    CfMRISmallWorldNetworkDlg& dialog = Dialog();
    // An arbitrary position that differs from the reported 40, so a dialog that moved the bar
    // itself would be noticed.
    m_doc.m_pProgressWin->SetProgressPos(7);
    dialog.EditField(CfMRISmallWorldNetworkDlg::IDC_GROUP_ONE)->setText(QStringLiteral("30"));
    // The report copies members to fields without reading the fields first. The 30 that was put in
    // is lost and the member's 12 returns, so text entered during a job doesn't last past the next
    // report.
    EXPECT_EQ(0, dialog.OnModelProgress(40));
    EXPECT_EQ(QStringLiteral("12"), dialog.EditField(CfMRISmallWorldNetworkDlg::IDC_GROUP_ONE)->text());
    // The bar belongs to the job launcher, which has shown the position before the dialog hears it.
    EXPECT_EQ(7, m_doc.m_pProgressWin->Bar()->value());
    // Without a document the report returns 1 instead of 0. The pointer is put back right after,
    // before the fixture is torn down.
    dialog.pDoc = nullptr;
    EXPECT_EQ(1, dialog.OnModelProgress(50));
    dialog.pDoc = &m_doc;
}

namespace {

// Runs the real program as a separate process, so these tests judge only its exit status, its
// printed text and the files under its data root. The root lies inside the working folder, which
// lets a test name it by a relative path.
class ModelDialogProgram : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ("", SharedModelStudy().problem);
        ASSERT_TRUE(QDir().mkpath(Root()));  // the program writes under a data root that is there; it never makes one
    }

    // The order of the arguments matters. Settings in "more" follow Time Points=40, so a second
    // Time Points replaces the first, and the folder answer precedes the press that asks for it.
    HeadlessRun Velmoran(const QString& study, const QStringList& more = {}) {
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32808"),
                              QStringLiteral("--set"), QStringLiteral("Time Points=40")};
        arguments << more << QStringLiteral("--choose") << study << QStringLiteral("--press") << kCausalButton;
        return RunProgram(QStringLiteral(VELMORAN_PROGRAM), arguments, m_dir.path(), Root());
    }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }

    QTemporaryDir m_dir;
};

}  // namespace

// The printed share is the distance from 1 over a span of 99, cut down to a whole number. Position
// 36 gives 35/99, or 35.4, and prints 35; position 68 gives 67/99, or 67.7, and prints 67 rather
// than 68.
TEST_F(ModelDialogProgram, TheCausalJobRunsHeadlessPrintsItsProgressAndEndsWithItsMessage) {
    // The extra settings show that --set accepts a list such as 1,5 as well as a plain number. A
    // refused setting would end the run with status 2, not 0.
    const HeadlessRun run = Velmoran(QString::fromStdString(SharedModelStudy().study.string()),
                                     {QStringLiteral("--set"), QStringLiteral("Choice of brain regions=1,5"),
                                      QStringLiteral("--set"), QStringLiteral("3D views=4")});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("step: Procedure is running, please wait ...."))) << Describe(run);
    // Positions 1, 36, 68 and 100 of the bar's range 1..100, printed as shares of that range.
    for (const char* position : {"progress: 0 %", "progress: 35 %", "progress: 67 %", "progress: 100 %"})
        EXPECT_TRUE(run.out.contains(QString::fromUtf8(position))) << position << "\n" << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("remaining: ... is calculating remain time"))) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: Outputing file MatrixSynCConn.dat is completed.The file is stored in the "
                             "directory:") +
                  Root() + QStringLiteral("/ZQV/CausalConnectivity/"),
              MessageOf(run))
        << Describe(run);
    // QFileInfo reports 0 for a file that isn't there, so the size also proves that the file
    // exists.
    EXPECT_EQ(592704, QFileInfo(Root() + QStringLiteral("/ZQV/CausalConnectivity/BAMatrixSynchCConn.dat")).size());
}

// Time Points too few for a correlation never start the job: the refusal states the range that runs
// and the run ends as a refused setting.
TEST_F(ModelDialogProgram, TimePointsBelowTheStatedRangeAreRefusedWithStatusTwo) {
    const HeadlessRun run = Velmoran(QString::fromStdString(SharedModelStudy().study.string()),
                                     {QStringLiteral("--set"), QStringLiteral("Time Points=2")});
    // Status 2 stands for a setting refused before the job starts, status 3 for a job that started
    // and then stopped, as in the next test. The 40 in the message is the length of the study's
    // series.
    EXPECT_EQ(2, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{QStringLiteral("Time Points: 2 volumes are too few for a correlation, which needs at least 3; "
                                         "Time Points may be 3 to 40. Nothing was read or written.")},
              MessagesOf(run))
        << Describe(run);
    EXPECT_FALSE(PrintedText(run).contains(QStringLiteral("progress"))) << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/ZQV/CausalConnectivity/BAMatrixSynchCConn.dat")));
}

TEST_F(ModelDialogProgram, ASubjectWithoutItsSeriesEndsTheRunWithStatusThree) {
    TempFolder studies;
    LinkSubjects(studies.Path() / "study", 2);
    std::filesystem::remove(studies.Path() / "study" / "Sub2" / "W4D.nii");
    const HeadlessRun run = Velmoran(QString::fromStdString((studies.Path() / "study").string()));
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(MessageOf(run).startsWith(QStringLiteral("message: The job stopped: subject 2 (Sub2): no \"W4D\" series.")))
        << Describe(run);
    // Here no earlier file exists, so a stopped job must leave none at all, not even one holding
    // the first subject.
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/ZQV/CausalConnectivity/BAMatrixSynchCConn.dat")));
}

// A fixed folder at the top of its disk keeps an earlier study's subjects in ".TakenOut" inside it:
// the model reads the study beside it and writes what it writes without it.
TEST_F(ModelDialogProgram, TheCausalJobReadsAFixedFolderBesideItsTakenOutFolder) {
    const std::filesystem::path fixedFolder = Root().toStdString() + "/ConstructionZQV";
    LinkSubjects(fixedFolder, 2);
    LinkSubjects(fixedFolder / ".TakenOut" / "earlier study", 1);
    const QString written = Root() + QStringLiteral("/ZQV/CausalConnectivity/BAMatrixSynchCConn.dat");
    const HeadlessRun beside = Velmoran(QString::fromStdString(fixedFolder.string()));
    EXPECT_EQ(0, beside.exitCode) << Describe(beside);
    EXPECT_EQ(QStringLiteral("message: Outputing file MatrixSynCConn.dat is completed.The file is stored in the "
                             "directory:") +
                  Root() + QStringLiteral("/ZQV/CausalConnectivity/"),
              MessageOf(beside))
        << Describe(beside);
    // Read now because the second run writes to the same path.
    const std::vector<unsigned char> besideBytes = ReadFileBytes(written.toStdString());

    std::filesystem::remove_all(fixedFolder / ".TakenOut");
    const HeadlessRun alone = Velmoran(QString::fromStdString(fixedFolder.string()));
    ASSERT_EQ(0, alone.exitCode) << Describe(alone);
    // Two subjects make 395136 bytes. Had the one in ".TakenOut" been counted there would be
    // three, or 592704. Equal bytes then rule out that it slipped in without changing the size.
    EXPECT_EQ(2u * 197568u, besideBytes.size());
    EXPECT_TRUE(ReadFileBytes(written.toStdString()) == besideBytes);
}

// The chain's causal steps on <root>/ConstructionZQV, then the regression on the same folder typed
// relative to the working folder, and with the data root set through a link: each run ends 0 with
// the regression's message alone.
TEST_F(ModelDialogProgram, TheRegressionRunsOnTheCausalStepsFolderTypedAnotherWay) {
    const QString folder = Root() + QStringLiteral("/ConstructionZQV");
    LinkSubjects(folder.toStdString(), kStudySubjects);
    const QString timePoints = QStringLiteral("Time Points=40");
    // One run holds two launches. Each launch uses up one --choose, so the folder is given twice,
    // and Asynchronous is pressed between them to switch the kind.
    const HeadlessRun causal = RunProgram(
        QStringLiteral(VELMORAN_PROGRAM),
        {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32808"), QStringLiteral("--set"),
         timePoints, QStringLiteral("--choose"), folder, QStringLiteral("--press"), kCausalButton,
         QStringLiteral("--press"), QStringLiteral("Asynchronous"), QStringLiteral("--choose"), folder,
         QStringLiteral("--press"), kCausalButton},
        m_dir.path(), Root());
    ASSERT_EQ(0, causal.exitCode) << Describe(causal);
    const QString linkedRoot = m_dir.filePath(QStringLiteral("linked root"));
    // The link is created at linkedRoot and points to the real root, so both cases below reach the
    // same files by different paths.
    ASSERT_TRUE(QFile::link(Root(), linkedRoot));
    const struct {
        const char* name;
        QString dataRoot;
        QString chosen;
    } cases[] = {
        {"typed relative to the working folder", Root(), QStringLiteral("root/ConstructionZQV")},
        {"the data root set through a link", linkedRoot, linkedRoot + QStringLiteral("/ConstructionZQV")},
    };
    // The trace names the case in a failure, since both go through the same checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HeadlessRun regression = RunProgram(
            QStringLiteral(VELMORAN_PROGRAM),
            {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32808"), QStringLiteral("--set"),
             timePoints, QStringLiteral("--choose"), c.chosen, QStringLiteral("--press"),
             QStringLiteral("Obtain Regress Coefficient")},
            m_dir.path(), c.dataRoot);
        EXPECT_EQ(0, regression.exitCode) << Describe(regression);
        // The message must show the data root as it was given. In the second case that is the path
        // through the link, not the folder it resolves to.
        EXPECT_EQ(QStringLiteral("message: Writing file RegressMatrix.dat is over.This file is stored in the "
                                 "directory:") +
                      c.dataRoot + QStringLiteral("/ZQV/RegressCoefficient/"),
                  MessageOf(regression))
            << Describe(regression);
    }
}
