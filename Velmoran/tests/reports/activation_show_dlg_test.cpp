// The activation report dialog: its fields and buttons, a report on the document's images, a field
// that does not parse, a missing image, and the launcher through the command runner.

#include "core/MenuCommands.h"
#include "platform/VelmoranApp.h"
#include "app/ModelessDialogs.h"
#include "document/VelmoranDoc.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "parvane/activation_report.h"
#include "platform/DialogControls.h"
#include "reports/ActivationShowDlg.h"
#include "analysis/grid_sampling.h"
#include "headless_run.h"
#include "test_support.h"
#include "velmoran_common/region_names.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives the report dialog as a user would: a test makes a document on the fixture's application
// and prompts, has MakeModelessDialogs create the dialogs, fills fields by label, presses a button
// by caption, then reads ReportText() and the messages collected in m_prompts. The dialogs must
// exist before m_pActivationShowDlg is used, and a report needs its images in the document before
// the press. The launcher test runs the whole program as a separate process instead.
// TemplateActivation builds its own statistic image on the Brodmann template and compares the
// clusters found with those a Python script computes.
class ActivationShowDlgTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the environment is there before
    // the application and outlives it. Each test's document is a local and goes before all three.
    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    // Collects the messages that would be shown to the user; an empty list means that nothing was
    // reported.
    ScriptedPrompts m_prompts;

    // The fixture's statistic and atlas images, copied into the document's report slots.
    static void LoadReportImages(CVelmoranDoc& doc) {
        // The path is joined from adjacent literals, so VELMORAN_TEST_DATA has to be a string
        // literal macro.
        FullCopyInto(doc.m_pStatImage, doc.m_pNiftiIO->nifti_image_read(VELMORAN_TEST_DATA "/parvane/activation/stat.nii.gz"));
        FullCopyInto(doc.m_pAtlasImage, doc.m_pNiftiIO->nifti_image_read(VELMORAN_TEST_DATA "/parvane/activation/atlas.nii.gz"));
        ASSERT_NE(doc.m_pStatImage, nullptr);
        ASSERT_NE(doc.m_pAtlasImage, nullptr);
    }

    // Goes through FillEditBox, which refuses text that is not a number, so a mistyped test value
    // fails here. The helpers return void because the ASSERT macros need that.
    static void Set(CActivationShowDlg& dialog, const char* label, const char* value) {
        QWidget* edit = FindLabelledEditBox(dialog, QString::fromUtf8(label));
        ASSERT_NE(edit, nullptr) << label;
        ASSERT_TRUE(FillEditBox(*edit, QString::fromUtf8(value)));
    }

    // Typed by a person: the box takes any text (FillEditBox, the runner's --set, refuses what is no number).
    static void Type(CActivationShowDlg& dialog, const char* label, const char* value) {
        // The cast gives access to setText, which puts any text in the box without consulting a
        // validator.
        auto* edit = qobject_cast<QLineEdit*>(FindLabelledEditBox(dialog, QString::fromUtf8(label)));
        ASSERT_NE(edit, nullptr) << label;
        edit->setText(QString::fromUtf8(value));
    }

    // click() emits the signal before it returns, which is why the tests can read the report text
    // straight after a press.
    static void Press(CActivationShowDlg& dialog, const char* caption) {
        QAbstractButton* button = FindButton(dialog, QString::fromUtf8(caption));
        ASSERT_NE(button, nullptr) << caption;
        button->click();
    }
};

TEST_F(ActivationShowDlgTest, ShowsItsFieldsWithTheirDefaultsAndSevenButtons) {
    CVelmoranDoc doc(m_app, m_prompts);
    MakeModelessDialogs(doc);
    CActivationShowDlg& dialog = *doc.m_pActivationShowDlg;
    EXPECT_EQ(QStringLiteral("Activation Show Dialog"), dialog.windowTitle());
    const std::pair<const char*, const char*> fields[] = {{"Threshold", "4.84"}, {"Cluster size", "100"}, {"X", "0"},
                                                          {"Y", "0"},           {"Z", "0"},              {"BA", "0"},
                                                          {"Total Voxel Number", "0"}};
    // Compares the text in each box rather than the dialog's members, so the number format counts
    // too: 4.84 and not 4.840000.
    for (const auto& [label, value] : fields) {
        auto* edit = qobject_cast<QLineEdit*>(FindLabelledEditBox(dialog, QString::fromUtf8(label)));
        ASSERT_NE(edit, nullptr) << label;
        EXPECT_EQ(QString::fromUtf8(value), edit->text()) << label;
    }
    for (const char* caption : {"Show Value", "Show Activity", "Show Value New", "Show Activity New", "Show BA",
                                "Show BA New", "Show Total Voxel Number"})
        EXPECT_NE(FindButton(dialog, QString::fromUtf8(caption)), nullptr) << caption;

    dialog.show();
    // The picture is optional: without the variable the path is empty and nothing is saved.
    const QString shot = QString::fromUtf8(std::getenv("VELMORAN_SCREENSHOT_DIR") ? std::getenv("VELMORAN_SCREENSHOT_DIR")
                                                                                   : "");
    if (!shot.isEmpty()) dialog.grab().save(shot + "/activation_show_dialog.png");
}

TEST_F(ActivationShowDlgTest, ShowActivityReportsTheClustersOfTheReportImages) {
    CVelmoranDoc doc(m_app, m_prompts);
    MakeModelessDialogs(doc);
    LoadReportImages(doc);
    CActivationShowDlg& dialog = *doc.m_pActivationShowDlg;
    // 40 lets the 50-voxel blob through, which the default of 100 would drop.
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
    // Pressing again must start the report afresh; text added to the earlier report would differ
    // here.
    EXPECT_EQ(text, dialog.ReportText());
    Set(dialog, "Cluster size", "100");
    Press(dialog, "Show Activity");
    EXPECT_TRUE(dialog.ReportText().startsWith(QStringLiteral(" total number of clusters:  1,")));
}

// The fields are read in order and reading stops at the first one that fails. Threshold comes
// before Cluster size and takes its new 5.5, Cluster size keeps 100, and X keeps 0 although its
// box says 8.
TEST_F(ActivationShowDlgTest, AFieldThatDoesNotParseKeepsItAndTheLaterFields) {
    CVelmoranDoc doc(m_app, m_prompts);
    MakeModelessDialogs(doc);
    LoadReportImages(doc);
    CActivationShowDlg& dialog = *doc.m_pActivationShowDlg;
    Set(dialog, "Threshold", "5.5");
    QWidget* clusterSize = FindLabelledEditBox(dialog, QStringLiteral("Cluster size"));
    ASSERT_NE(clusterSize, nullptr);
    EXPECT_FALSE(FillEditBox(*clusterSize, QStringLiteral("many"))) << "a number box keeps its number";
    // Set would fail on this text, so it is typed straight into the box to reach the dialog's own
    // parsing.
    Type(dialog, "Cluster size", "many");
    Set(dialog, "X", "8");
    Press(dialog, "Show Value");
    EXPECT_EQ(QStringList{QStringLiteral("Please enter an integer.")}, m_prompts.messages);
    EXPECT_FLOAT_EQ(5.5f, dialog.m_fThreshold);  // read before the bad field
    EXPECT_EQ(100, dialog.m_nClusterSize);
    EXPECT_FLOAT_EQ(0.0f, dialog.m_fX);           // after it: not read
    EXPECT_EQ(clusterSize, dialog.focusWidget());  // the field to mend has the focus
    // The report still ran, with the values held.
    EXPECT_TRUE(dialog.ReportText().startsWith(QStringLiteral(" total number of clusters:  ")));
}

// No images are loaded, so each press yields one message, in the order of the presses. The total
// voxel number asks for the current image, the other two for the statistic and atlas images.
TEST_F(ActivationShowDlgTest, AMissingImageShowsWhatTheReportNeedsAndKeepsTheText) {
    CVelmoranDoc doc(m_app, m_prompts);
    MakeModelessDialogs(doc);
    CActivationShowDlg& dialog = *doc.m_pActivationShowDlg;
    Press(dialog, "Show Activity");
    Press(dialog, "Show BA New");
    Press(dialog, "Show Total Voxel Number");
    // The outer parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ((QStringList{kReportNeedsStatAndAtlas, kReportNeedsStatAndAtlas, kReportNeedsCurrentImage}),
              m_prompts.messages);
    EXPECT_TRUE(dialog.ReportText().isEmpty());
}

// Needs no fixture, as the program runs in its own process with its own application and document.
TEST(ActivationShowDlgRunner, TheLauncherShowsTheDialogAndItsButtonsPress) {
    // The program on a data root and settings of its own, in a folder of its own.
    QTemporaryDir work;
    // The command goes in as the decimal form of its menu id, and the button by its caption. The
    // data root lies inside the temporary folder and is removed along with it.
    const HeadlessRun run = RunProgram(QStringLiteral(VELMORAN_PROGRAM),
                                       {QStringLiteral("--headless"), QStringLiteral("--command"),
                                        QString::number(ID_ACTIVATION_SHOW_DIALOG), QStringLiteral("--press"),
                                        QStringLiteral("Show Activity")},
                                       work.path(), work.filePath(QStringLiteral("root")));
    EXPECT_EQ(3, run.exitCode) << Describe(run);  // the refusal was shown
    // The text is written out here, so a change to the wording has to be made in this test as
    // well.
    EXPECT_EQ(MessagesOf(run), QStringList{QStringLiteral("The report needs a statistic image and an atlas image.")})
        << Describe(run);
}

}  // namespace

namespace {

// A float32 statistic image on the data root's 181 x 217 x 181 Brodmann template: a +6 blob of 125
// voxels in area 17 on the left, a -6 blob of 125 voxels in area 4 on the right and a +6 blob of 50
// voxels, each cube centred on the voxel of its region nearest the region's centre.
class TemplateActivation : public ActivationShowDlgTest {
protected:
    void SetUp() override {
        const std::string root = qgetenv("VELMORAN_DATA_ROOT").toStdString();
        m_templatePath = root + "/ZQV/RenderTemplate/BAMNI2mut181217181Mask.nii";
        // The template is prepared only when it is absent, so later runs skip the tool. Its output
        // is discarded, and only a nonzero exit status stops the test.
        if (!std::filesystem::exists(m_templatePath)) {
            const std::string command = "'" PREPARE_DATA_ROOT_TOOL "' > /dev/null 2>&1";
            ASSERT_EQ(0, std::system(command.c_str()));
        }
    }

    // Averages the coordinates of the region's voxels, then returns the member voxel nearest that
    // average. The average itself will not do, because in a curved region it can fall outside the
    // region. Of voxels equally near, the first in storage order wins. The region must occur in
    // the atlas: without a voxel of it the result is -1, which is no position.
    static int64_t CentreVoxelOf(const nifti_image& atlas, int region) {
        double si = 0, sj = 0, sk = 0;
        int64_t n = 0;
        const int64_t count = int64_t(atlas.nx) * atlas.ny * atlas.nz;
        for (int64_t v = 0; v < count; ++v)
            if (std::lround(parvane::StoredVoxel(atlas.data, atlas.datatype, v)) == region) {
                // Splits the linear index, x running fastest. On a 181 x 217 grid a slice has
                // 39277 voxels, so v = 39459 is i = 1, j = 1, k = 1.
                si += double(v % atlas.nx), sj += double((v / atlas.nx) % atlas.ny), sk += double(v / (atlas.nx * atlas.ny));
                ++n;
            }
        si /= double(n), sj /= double(n), sk /= double(n);
        int64_t best = -1;
        double bestDistance = 1e300;
        for (int64_t v = 0; v < count; ++v)
            if (std::lround(parvane::StoredVoxel(atlas.data, atlas.datatype, v)) == region) {
                const double di = double(v % atlas.nx) - si, dj = double((v / atlas.nx) % atlas.ny) - sj,
                             dk = double(v / (atlas.nx * atlas.ny)) - sk;
                const double d = di * di + dj * dj + dk * dk;
                if (d < bestDistance) bestDistance = d, best = v;
            }
        return best;
    }

    // Fills 5 x 5 voxels in each slice, starting two slices below the centre. A sizeZ of 5 gives
    // 125 voxels in slices ck-2 to ck+2; 2 gives 50 voxels in ck-2 and ck-1. The image must hold
    // float32 data, and the centre must lie at least two voxels inside the grid, since the indexes
    // are not clipped.
    static void PutBlob(nifti_image& stat, int64_t centre, int sizeZ, float value, float step) {
        const int64_t ci = centre % stat.nx, cj = (centre / stat.nx) % stat.ny, ck = centre / (int64_t(stat.nx) * stat.ny);
        float* voxels = static_cast<float*>(stat.data);
        // The counter makes the values cycle through seven steps. With 6.0 and 0.1 they run from
        // 6.0 to 6.6, and 125 voxels sum to 750 + 0.1 * 372 = 787.2. The peak of 6.6 occurs 17
        // times, so the coordinates compared later also depend on which of the equal voxels is
        // reported.
        int n = 0;
        for (int64_t k = ck - 2; k < ck - 2 + sizeZ; ++k)
            for (int64_t j = cj - 2; j <= cj + 2; ++j)
                for (int64_t i = ci - 2; i <= ci + 2; ++i)
                    voxels[i + stat.nx * (j + int64_t(stat.ny) * k)] = value + step * float(n++ % 7);
    }

    std::string m_templatePath;
};

TEST_F(TemplateActivation, ShowActivityMatchesScipyOnTheBrodmannTemplate) {
    CVelmoranDoc doc(m_app, m_prompts);
    MakeModelessDialogs(doc);
    const nifti_image* atlas = doc.m_pNiftiIO->nifti_image_read(m_templatePath);
    ASSERT_NE(atlas, nullptr);
    FullCopyInto(doc.m_pAtlasImage, atlas);
    // Taking both grid and header from the atlas gives every statistic voxel an atlas label at the
    // same index.
    nifti_image* stat = parvane::NewImageOnGrid(*atlas, *atlas, DT_FLOAT32_CODE);
    ASSERT_NE(stat, nullptr);
    // In NIfTI a slope of 0 means no scaling, so the script reads the very numbers that PutBlob
    // stores.
    stat->scl_slope = 0, stat->scl_inter = 0;
    // Atlas labels pair the two sides of an area: one of order 5 has label 9 on the left and 10 on
    // the right.
    const int area17Left = 2 * BrodmannOrderOfArea(17) - 1, area4Right = 2 * BrodmannOrderOfArea(4);
    PutBlob(*stat, CentreVoxelOf(*atlas, area17Left), 5, 6.0f, 0.1f);
    // The step is negative too, so the values move away from zero, down to -6.6.
    PutBlob(*stat, CentreVoxelOf(*atlas, area4Right), 5, -6.0f, -0.1f);
    // With 50 voxels this blob is above the threshold but under the cluster size of 100, so
    // neither the report nor the script's rows may include it.
    PutBlob(*stat, CentreVoxelOf(*atlas, 2 * BrodmannOrderOfArea(10) - 1), 2, 6.0f, 0.05f);
    // The slot gets the image itself, not a copy; stat and m_pStatImage are the same object from
    // here on.
    doc.m_pStatImage = stat;

    QTemporaryDir folder;
    const std::string statPath = (folder.path() + QStringLiteral("/stat.nii")).toStdString();
    SetNiftiNames(stat, std::u16string(statPath.begin(), statPath.end()), std::u16string(statPath.begin(), statPath.end()));
    // Type 1 is NIfTI-1 in a single file, header and data together, which fits the .nii name.
    stat->nifti_type = 1;
    // The file has to be written before the script below is run on it.
    ASSERT_EQ(1, doc.m_pNiftiIO->nifti_image_write(stat));
    const std::string script = std::string(VELMORAN_TEST_DATA) + "/parvane/activation/template_reference.py";
    // Sets sys.argv before running the script under the name __main__, so it behaves as if started
    // from the command line with the image path as its argument.
    std::istringstream reference(RunPython("import runpy, sys; sys.argv = [\"" + script + "\", \"" + statPath +
                                           "\"]; runpy.run_path(sys.argv[0], run_name=\"__main__\")"));

    CActivationShowDlg& dialog = *doc.m_pActivationShowDlg;
    Press(dialog, "Show Activity");  // defaults: 4.84 and 100
    const QString text = dialog.ReportText();
    EXPECT_TRUE(text.startsWith(QStringLiteral(" total number of clusters:  1, cluster:  1, Total number of voxels:  125,")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(
        QStringLiteral(".      negative total number of clusters:  1, cluster:  1, Total number of voxels:  125,")));

    // Runs the cluster search again with the dialog's defaults, because the report text rounds to
    // two decimals and the comparison needs the full values.
    ACTIVINFOPAR info{};
    std::vector<CLUSTEINFOPAR> positive, negative;
    int positiveCount = 0, negativeCount = 0;
    parvane::ActivationShowingBuf(stat, doc.m_pAtlasImage, 4.84f, 100, info, positive, positiveCount);
    parvane::NegActivationShowingBuf(stat, doc.m_pAtlasImage, 4.84f, 100, info, negative, negativeCount);
    // Positive clusters first, then negative, skipping the unused slot 0. The script's rows are
    // matched by position, so they must come in the same order.
    std::vector<const CLUSTEINFOPAR*> ours;
    for (int c = 1; c <= positiveCount; ++c) ours.push_back(&positive[size_t(c)]);
    for (int c = 1; c <= negativeCount; ++c) ours.push_back(&negative[size_t(c)]);
    size_t row = 0;
    // Ends when no further word can be read. The side is used only to label failures.
    for (std::string side; reference >> side; ++row) {
        int size = 0;
        double sum = 0, peak = 0, x = 0, y = 0, z = 0;
        reference >> size >> sum >> peak >> x >> y >> z;
        // Stops before an extra row would index past the end of ours.
        ASSERT_LT(row, ours.size());
        EXPECT_EQ(size, ours[row]->nVoxels) << side;
        EXPECT_NEAR(sum, ours[row]->fSum, 1e-3) << side;
        EXPECT_NEAR(peak, ours[row]->fPeakValue, 1e-5) << side;
        EXPECT_NEAR(x, ours[row]->fPeakX, 1e-3) << side;
        EXPECT_NEAR(y, ours[row]->fPeakY, 1e-3) << side;
        EXPECT_NEAR(z, ours[row]->fPeakZ, 1e-3) << side;
    }
    // Without this count, empty output from the script would skip the loop and pass unnoticed.
    EXPECT_EQ(2u, row);
    EXPECT_EQ(2u, ours.size());
    // The blobs' regions: area 17 at the positive peak, area 4 at the negative one.
    EXPECT_EQ(17, positive[1].nPeakRegion);
    // The blob was placed by atlas label, while the record holds the area number, so the step from
    // label to area is checked as well.
    EXPECT_EQ(4, negative[1].nPeakRegion);
}

}  // namespace
