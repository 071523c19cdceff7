// The activation report dialog: its fields and buttons, a report on the document's images, a field
// that does not parse, a missing image, and the launcher through the command runner.

#include "app/MenuCommands.h"
#include "app/VelmoranApp.h"
#include "document/VelmoranDoc.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "platform/DialogControls.h"
#include "reports/ActivationShowDlg.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QProcess>

#include <gtest/gtest.h>

#include <string>

namespace {

class ActivationShowDlgTest : public ::testing::Test {
protected:
    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;

    // The fixture's statistic and atlas images, copied into the document's report slots.
    static void LoadReportImages(CVelmoranDoc& doc) {
        const std::string folder = std::string(VELMORAN_TEST_DATA) + "/parvane/activation/";
        FullCopyInto(doc.m_pStatImage, doc.m_pNiftiIO->nifti_image_read(folder + "stat.nii.gz"));
        FullCopyInto(doc.m_pAtlasImage, doc.m_pNiftiIO->nifti_image_read(folder + "atlas.nii.gz"));
        ASSERT_NE(doc.m_pStatImage, nullptr);
        ASSERT_NE(doc.m_pAtlasImage, nullptr);
    }

    static void Set(CActivationShowDlg& dialog, const char* label, const char* value) {
        QWidget* edit = FindLabelledEditBox(dialog, QString::fromUtf8(label));
        ASSERT_NE(edit, nullptr) << label;
        ASSERT_TRUE(FillEditBox(*edit, QString::fromUtf8(value)));
    }

    static void Press(CActivationShowDlg& dialog, const char* caption) {
        QAbstractButton* button = FindButton(dialog, QString::fromUtf8(caption));
        ASSERT_NE(button, nullptr) << caption;
        button->click();
    }
};

TEST_F(ActivationShowDlgTest, ShowsItsFieldsWithTheirDefaultsAndSevenButtons) {
    CVelmoranDoc doc(m_app, m_prompts);
    CActivationShowDlg& dialog = *doc.m_pActivationShowDlg;
    EXPECT_EQ(QStringLiteral("Activation Show Dialog"), dialog.windowTitle());
    const std::pair<const char*, const char*> fields[] = {{"Threshold", "4.84"}, {"Cluster size", "100"}, {"X", "0"},
                                                          {"Y", "0"},           {"Z", "0"},              {"BA", "0"},
                                                          {"Total Voxel Number", "0"}};
    for (const auto& [label, value] : fields) {
        auto* edit = qobject_cast<QLineEdit*>(FindLabelledEditBox(dialog, QString::fromUtf8(label)));
        ASSERT_NE(edit, nullptr) << label;
        EXPECT_EQ(QString::fromUtf8(value), edit->text()) << label;
    }
    for (const char* caption : {"Show Value", "Show Activity", "Show Value New", "Show Activity New", "Show BA",
                                "Show BA New", "Show Total Voxel Number"})
        EXPECT_NE(FindButton(dialog, QString::fromUtf8(caption)), nullptr) << caption;

    dialog.show();
    const QString shot = QString::fromUtf8(std::getenv("VELMORAN_SCREENSHOT_DIR") ? std::getenv("VELMORAN_SCREENSHOT_DIR")
                                                                                   : "");
    if (!shot.isEmpty()) dialog.grab().save(shot + "/activation_show_dialog.png");
}

TEST_F(ActivationShowDlgTest, ShowActivityReportsTheClustersOfTheReportImages) {
    CVelmoranDoc doc(m_app, m_prompts);
    LoadReportImages(doc);
    CActivationShowDlg& dialog = *doc.m_pActivationShowDlg;
    Set(dialog, "Cluster size", "40");
    Press(dialog, "Show Activity");
    const QString text = dialog.ReportText();
    // Two positive blobs (125 and 50 voxels) and one negative (125), as scipy labels them.
    EXPECT_TRUE(text.startsWith(QStringLiteral(" total number of clusters:  2, cluster:  1, Total number of voxels:  125,")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(", cluster:  2, Total number of voxels:  50,")));
    EXPECT_TRUE(text.contains(
        QStringLiteral(".      negative total number of clusters:  1, cluster:  1, Total number of voxels:  125,")));
    EXPECT_TRUE(m_prompts.messages.isEmpty());

    // The same press again gives the same text; a higher cluster size leaves only the two big blobs.
    Press(dialog, "Show Activity");
    EXPECT_EQ(text, dialog.ReportText());
    Set(dialog, "Cluster size", "100");
    Press(dialog, "Show Activity");
    EXPECT_TRUE(dialog.ReportText().startsWith(QStringLiteral(" total number of clusters:  1,")));
}

TEST_F(ActivationShowDlgTest, AFieldThatDoesNotParseKeepsItAndTheLaterFields) {
    CVelmoranDoc doc(m_app, m_prompts);
    LoadReportImages(doc);
    CActivationShowDlg& dialog = *doc.m_pActivationShowDlg;
    Set(dialog, "Threshold", "5.5");
    Set(dialog, "Cluster size", "many");
    Set(dialog, "X", "8");
    Press(dialog, "Show Value");
    EXPECT_EQ(QStringList{QStringLiteral("Please enter an integer.")}, m_prompts.messages);
    EXPECT_FLOAT_EQ(5.5f, dialog.m_fThreshold);  // read before the bad field
    EXPECT_EQ(100, dialog.m_nClusterSize);
    EXPECT_FLOAT_EQ(0.0f, dialog.m_fX);           // after it: not read
    // The report still ran, with the values held.
    EXPECT_TRUE(dialog.ReportText().startsWith(QStringLiteral(" total number of clusters:  ")));
}

TEST_F(ActivationShowDlgTest, AMissingImageShowsWhatTheReportNeedsAndKeepsTheText) {
    CVelmoranDoc doc(m_app, m_prompts);
    CActivationShowDlg& dialog = *doc.m_pActivationShowDlg;
    Press(dialog, "Show Activity");
    Press(dialog, "Show BA New");
    Press(dialog, "Show Total Voxel Number");
    EXPECT_EQ((QStringList{kReportNeedsStatAndAtlas, kReportNeedsStatAndAtlas, kReportNeedsCurrentImage}),
              m_prompts.messages);
    EXPECT_TRUE(dialog.ReportText().isEmpty());
}

TEST(ActivationShowDlgRunner, TheLauncherShowsTheDialogAndItsButtonsPress) {
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(VELMORAN_PROGRAM),
                  {QStringLiteral("--headless"), QStringLiteral("--command"), QString::number(ID_ACTIVATION_SHOW_DIALOG),
                   QStringLiteral("--press"), QStringLiteral("Show Activity")});
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_EQ(0, program.exitCode()) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("message: The report needs a statistic image and an atlas image.")))
        << output.toStdString();
}

}  // namespace
