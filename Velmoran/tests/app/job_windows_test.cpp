// The progress window of every batch command and of the document's jobs, as a person sees it in
// the program's window: once the job has ended, the window is closed, or shows the job's closing
// line alone; it never goes on saying the job runs. Each batch runs on an empty folder and on a
// study of one subject folder that holds nothing (the subject is skipped); "Output time series new"
// writes the workbook of a study that testdata/batch/result_workbook_reference.py writes.

#include "app/MainFrame.h"
#include "batch/CleaningBatchCommands.h"
#include "core/MenuCommands.h"
#include "document/VelmoranDoc.h"
#include "headless_run.h"
#include "platform/DialogControls.h"
#include "platform/ProgressWin.h"
#include "platform/VelmoranApp.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What the window says while a job runs: its running line or its countdown.
bool SaysItRuns(const CProgressWin& window) {
    for (const QString& line : {window.StepText(), window.RemainTimeText()})
        if (line.contains(QStringLiteral("running")) || line.startsWith(QStringLiteral("Remaining time")) ||
            line.contains(QStringLiteral("calculating remain time")))
            return true;
    return false;
}

class JobWindowsTest : public ::testing::Test {
protected:
    JobWindowsTest() : m_doc(m_app, m_prompts), m_frame(m_app, m_doc) {
        m_frame.resize(1200, 800);
        m_frame.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_frame));
    }

    CProgressWin& Window() { return *m_doc.m_pProgressWin; }

    // Waits until no job runs and the window thread has handled what they posted.
    void WaitForTheJobsEnd() {
        ASSERT_TRUE(ProcessEventsUntil([this] { return m_doc.Jobs().IsIdle(); }));
        QApplication::processEvents();
    }

    // "(closed)", or the window's two lines while it stands.
    QString Seen() {
        return Window().isVisible() ? Window().StepText() + QStringLiteral(" | ") + Window().RemainTimeText()
                                    : QStringLiteral("(closed)");
    }

    QtTestEnvironment m_environment;
    QTemporaryDir m_dir;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
    CVelmoranDoc m_doc;
    CMainFrame m_frame;
};

}  // namespace

TEST_F(JobWindowsTest, NoBatchLeavesItsWindowSayingItRuns) {
    const QString empty = m_dir.filePath(QStringLiteral("empty"));
    const QString study = m_dir.filePath(QStringLiteral("study"));
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(QDir().mkpath(study + QStringLiteral("/Sub1")));
    // Every command that runs a folder batch in a job of its own (the dialogs' batches start from
    // their buttons: below for the time series).
    const int commands[] = {
        ID_PREPROCESS_DETREND, ID_PREPROCESS_3DTO4D, ID_BATCH_3DTO4D_COPY, ID_BATCH_BANDPASS_W4D,
        ID_BATCH_REGRESS_OUT_MASK_MEANS, ID_BATCH_REGRESS_COVARIATES, ID_BATCH_PCA_REGRESS_COVARIATES,
        ID_BATCH_REGRESS_MOTION, ID_BATCH_NORM_TO_INDIVIDUAL, ID_BATCH_NORM_TO_INDIVIDUAL_ALT, ID_BATCH_MASK_IMAGES,
        ID_BATCH_FLOAT32_TO_INT16, ID_MERGE_FILES, ID_RENUMBER_VOLUMES, ID_CONVERT_NIFTI_DATA_TYPE,
        ID_COREGISTER_BY_EXCEL_MATRIX, ID_GROUP_NIFTI_TRANSFORM, ID_RENAME_TO_FUNTRANSF, ID_NIFTI_TRANSFORM_TO_NEWDATA,
        ID_BATCH_SUBJECT_AAL, ID_BATCH_ATLAS_TRANSFORM, ID_TOOL_WHITE_MATTER_VOLUME, ID_TOOL_GRAY_BAMASK,
        ID_TOOL_GRAY_AALMASK, ID_OUTPUT_TIME_SERIES, ID_OUTPUT_AVERAGE_TIME_SERIES, ID_OUTPUT_MOTION_PAR_SERIES,
        ID_OUTPUT_BA_VOLUMES_EXCEL, ID_OUTPUT_SINGLE_CCOEF_EXCEL, ID_OUTPUT_FC_PROBABILITY, ID_OUTPUT_GLOBAL_CCOEF,
        ID_OBTAIN_COVARIANT_IMAGES, ID_DICOM_TRANSFER,
    };
    int windowsShown = 0;
    for (const int id : commands) {
        for (const QString& folder : {empty, study}) {
            SCOPED_TRACE(testing::Message() << "command " << id << " on " << folder.toStdString());
            m_prompts.folders = {folder, folder};  // a second question (a reference folder) gets the same
            m_prompts.messages.clear();
            Window().hide();
            ASSERT_NE(DispatchResult::NotAvailable, m_frame.OnCommand(id));
            const bool shown = Window().isVisible();
            windowsShown += shown ? 1 : 0;
            WaitForTheJobsEnd();
            EXPECT_FALSE(Window().isVisible() && SaysItRuns(Window()))
                << Seen().toStdString() << "\n" << m_prompts.messages.join(u'\n').toStdString();
        }
    }
    EXPECT_GT(windowsShown, 0) << "no command showed its window";
}

TEST_F(JobWindowsTest, OutputTimeSeriesNewClosesItsWindowBeforeItsClosingMessage) {
    const QString study = m_dir.filePath(QStringLiteral("study"));
    const HeadlessRun made =
        RunProgram(QStringLiteral(VELMORAN_PYTHON),
                   {QStringLiteral(VELMORAN_TEST_DATA "/batch/result_workbook_reference.py"), QStringLiteral("make-series"),
                    study, QStringLiteral("3")},
                   m_dir.path(), m_dir.filePath(QStringLiteral("root")));
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    ASSERT_EQ(DispatchResult::Ran, m_frame.OnCommand(ID_TOOL_OUTPUT_TIME_SERIES));
    QWidget* dialog = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == QStringLiteral("Output time series dialog")) dialog = window;
    ASSERT_NE(nullptr, dialog);
    for (const auto& [label, value] : {std::pair{"X", "3"}, std::pair{"Y", "4"}, std::pair{"Z", "2"},
                                       std::pair{"FPre", "f"}, std::pair{"MPre", "mask"}}) {
        QWidget* box = FindLabelledEditBox(*dialog, QString::fromUtf8(label));
        ASSERT_NE(nullptr, box) << label;
        ASSERT_TRUE(FillEditBox(*box, QString::fromUtf8(value))) << label;
    }
    FindButton(*dialog, QStringLiteral("3D NIm"))->click();

    for (int run = 1; run <= 2; ++run) {  // the second run after the first one's end, as a person repeats it
        SCOPED_TRACE(run);
        QStringList seenWithMessages;
        m_prompts.messages.clear();
        m_prompts.onMessage = [&] { seenWithMessages << Seen(); };
        m_prompts.folders = {study};
        FindButton(*dialog, QStringLiteral("Output Series"))->click();
        EXPECT_TRUE(Window().isVisible()) << "the job shows its window while it runs";
        WaitForTheJobsEnd();
        m_prompts.onMessage = nullptr;
        ASSERT_EQ(1, m_prompts.messages.size()) << m_prompts.messages.join(u'\n').toStdString();
        EXPECT_TRUE(m_prompts.messages[0].startsWith(QStringLiteral("Output series of fMRI  finish")))
            << m_prompts.messages[0].toStdString();
        EXPECT_EQ(QStringList{QStringLiteral("(closed)")}, seenWithMessages);
        EXPECT_FALSE(Window().isVisible()) << Seen().toStdString();
    }
}
