// The atlas warp of one subject (32813) and the atlas checks (32818, 32819): the file rules of the
// checks, the commands run as the program with --choose answers, and the document's state, the
// adjusted rebuild and the save on a document with scripted answers. The subject folder is written
// by testdata/batch/make_subject_atlas_folder.py from the data root's atlases; its Waal.nii and
// WBAMask.nii are nibabel's pulls of the atlases, which the warps must equal.

#include "app/MainFrame.h"
#include "platform/VelmoranApp.h"
#include "headless_run.h"
#include "document/SubjectAtlasFiles.h"
#include "document/VelmoranDoc.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "ostrel/normalisation_adjustment.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "temp_folder.h"
#include "test_support.h"
#include "viewer/VelmoranView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;

const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kFolderScript = QStringLiteral(VELMORAN_TEST_DATA "/batch/make_subject_atlas_folder.py");

// The data root prepare-data-root writes, made once.
QString PreparedDataRoot() {
    static QTemporaryDir root;
    static bool prepared = [] {
        const std::string command =
            "VELMORAN_DATA_ROOT='" + root.path().toStdString() + "' '" PREPARE_DATA_ROOT_TOOL "' > /dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }();
    EXPECT_TRUE(prepared);
    return root.path();
}

// The subject folder the script writes, made once; each test works on its own copy.
fs::path MadeSubjectFolder() {
    static QTemporaryDir made;
    static bool ok = [] {
        const HeadlessRun run = RunProgram(
            QStringLiteral(VELMORAN_PYTHON),
            {kFolderScript, QStringLiteral("make"), made.filePath(QStringLiteral("Sub01")), PreparedDataRoot()},
            made.path(), PreparedDataRoot());
        EXPECT_EQ(0, run.exitCode) << Describe(run);
        return run.exitCode == 0;
    }();
    EXPECT_TRUE(ok);
    return fs::path(made.filePath(QStringLiteral("Sub01")).toStdString());
}

// Name, size and modification time of every file of a folder: what "writes nothing" leaves alone.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> FolderState(const fs::path& folder) {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> state;
    for (const auto& entry : fs::directory_iterator(folder))
        state[entry.path().filename().string()] = {entry.file_size(), entry.last_write_time()};
    return state;
}

QString Q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

QString NameOf(const nifti_image* image) {
    return QString::fromStdU16String(std::u16string(image->fname, static_cast<size_t>(image->fname_len)));
}

bool SameVoxels(const nifti_image* a, const nifti_image* b) {
    return a->nvox == b->nvox && a->nbyper == b->nbyper &&
           std::memcmp(a->data, b->data, static_cast<size_t>(NiftiDataBytes(a))) == 0;
}

// The script's check of a written warp against nibabel's pull of the atlas.
HeadlessRun CheckWarp(const fs::path& warped, const QString& atlasName, const fs::path& folder,
                      const QStringList& adjustment = {}) {
    return RunProgram(QStringLiteral(VELMORAN_PYTHON),
                      QStringList{kFolderScript, QStringLiteral("check"), Q(warped), atlasName, Q(folder)} + adjustment,
                      Q(folder), PreparedDataRoot());
}

class SubjectFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_subject = m_work.Path() / "Sub01";
        fs::copy(MadeSubjectFolder(), m_subject);
    }
    HeadlessRun Velmoran(const QString& command, const QStringList& answers) {
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--command"), command};
        for (const QString& answer : answers) arguments << QStringLiteral("--choose") << answer;
        return RunProgram(kProgram, arguments, Q(m_work.Path()), PreparedDataRoot());
    }
    QString Subject(const char* name) const { return Q(m_subject / name); }

    TempFolder m_work;
    fs::path m_subject;
};

void Touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

}  // namespace

// ---- The file rules of the checks ------------------------------------------------------------

TEST(SubjectAtlasFiles, EachRoleTakesTheLastMatchingNameAndAMatFileIsOnlyEverTheParameters) {
    TempFolder folder;
    for (const char* name : {"Waal.nii", "rcoT1.nii", "rcoZ.nii", "aal.nii", "aal_seg_sn.mat", "rest_01.nii",
                             "WBAMask.nii", "BAMask.nii", "readme.txt", "mat", "_01", "c1_seg_sn.txt"})
        Touch(folder.Path() / name);
    fs::create_directory(folder.Path() / "rco_folder");  // folders take no role
    struct Case {
        SubjectAtlasNames names;
        const char *underlay, *atlas;
    };
    for (const Case& c :
         {Case{AalCheckNames(), "Waal.nii", "aal.nii"}, Case{BrodmannMaskCheckNames(), "WBAMask.nii", "BAMask.nii"}}) {
        SCOPED_TRACE(c.underlay);
        const SubjectAtlasFiles files = FindSubjectAtlasFiles(folder.Path(), c.names);
        EXPECT_EQ(files.parameters, folder.Path() / "aal_seg_sn.mat");
        EXPECT_EQ(files.underlay, folder.Path() / c.underlay);
        EXPECT_EQ(files.overlay, folder.Path() / "rcoZ.nii");  // after rcoT1.nii in the listing
        EXPECT_EQ(files.atlas, folder.Path() / c.atlas);
        EXPECT_EQ(files.reference, folder.Path() / "rest_01.nii");
        EXPECT_TRUE(MissingSubjectAtlasFiles(files, c.names).isEmpty());
    }
    // A name meets the roles in order: "aal_01.nii" is an atlas, not the first volume.
    TempFolder other;
    Touch(other.Path() / "aal_01.nii");
    Touch(other.Path() / "T1_seg_sn.MAT");  // the tests are case-sensitive
    const SubjectAtlasFiles files = FindSubjectAtlasFiles(other.Path(), AalCheckNames());
    EXPECT_EQ(files.atlas, other.Path() / "aal_01.nii");
    EXPECT_TRUE(files.reference.empty());
    EXPECT_EQ(MissingSubjectAtlasFiles(files, AalCheckNames()),
              QStringLiteral("the underlay image (Waa...), the overlay image (rco...), the first volume (..._01.nii), "
                             "the segmentation parameters (...seg_sn.mat)"));
}

// ---- The commands as a person scripts them -----------------------------------------------------

TEST_F(SubjectFolderTest, TheWarpOfOneSubjectWritesTheAtlasOnTheReferenceGrid) {
    const fs::path output = m_work.Path() / "out" / "Waal_new.nii";
    fs::create_directory(output.parent_path());
    const HeadlessRun run = Velmoran(QStringLiteral("32813"),
                                     {Subject("rest_01.nii"), Subject("aal.nii"), Q(output), Subject("T1_seg_sn.mat")});
    ASSERT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_EQ(run.out, QStringList{QStringLiteral("message: Write BA finish")}) << Describe(run);
    const HeadlessRun checked = CheckWarp(output, QStringLiteral("aal.nii"), m_subject);
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

TEST_F(SubjectFolderTest, AWarpThatCannotBeMadeWritesNothingAndSaysSo) {
    std::ofstream(m_subject / "broken_seg_sn.mat") << "not a MAT file";
    const QString output = Q(m_work.Path() / "Waal_new.nii");
    struct Case {
        const char* what;
        QStringList answers;
        QString message;
    };
    const QString noResult = QStringLiteral("message: There is no warped atlas to write: nothing was written");
    const Case cases[] = {
        {"every dialog cancelled", {"", "", "", ""}, noResult},
        {"parameters cancelled, no earlier warp", {Subject("rest_01.nii"), Subject("aal.nii"), output, ""}, noResult},
        {"reference never chosen",
         {"", Subject("aal.nii"), output, Subject("T1_seg_sn.mat")},
         QStringLiteral("message: The atlas cannot be warped: a reference image, an atlas image, a parameter file and "
                        "an output file are needed")},
        {"output cancelled",
         {Subject("rest_01.nii"), Subject("aal.nii"), "", Subject("T1_seg_sn.mat")},
         QStringLiteral("message: The atlas cannot be warped: a reference image, an atlas image, a parameter file and "
                        "an output file are needed")},
        {"parameters unreadable",
         {Subject("rest_01.nii"), Subject("aal.nii"), output, Subject("broken_seg_sn.mat")},
         {}},
    };
    const auto before = FolderState(m_subject);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeadlessRun run = Velmoran(QStringLiteral("32813"), c.answers);
        EXPECT_EQ(3, run.exitCode) << Describe(run);  // the failure was shown
        ASSERT_EQ(1, run.out.size()) << Describe(run);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(run.out[0], c.message);
        }
        // The DTI layer says why it could not read the parameters; "Write BA finish" is not shown.
        EXPECT_NE(run.out[0], QStringLiteral("message: Write BA finish"));
        EXPECT_FALSE(fs::exists(output.toStdString()));
        EXPECT_EQ(before, FolderState(m_subject));
    }
}

TEST_F(SubjectFolderTest, TheChecksShowAndWriteNothingAndCancelEndsThem) {
    const auto before = FolderState(m_subject);
    // Any file of the folder names it: an image, the parameter file, a path relative to the working
    // folder. No message: the folder has all its files.
    const QStringList picks[] = {
        {Subject("rest_01.nii")}, {Subject("T1_seg_sn.mat")}, {QStringLiteral("Sub01/aal.nii")}, {QString()}};
    for (const char* command : {"32818", "32819"})
        for (const QStringList& pick : picks) {
            SCOPED_TRACE(std::string(command) + " " + pick.join(u' ').toStdString());
            const HeadlessRun run = Velmoran(QString::fromLatin1(command), pick);
            EXPECT_EQ(0, run.exitCode) << Describe(run);
            EXPECT_TRUE(run.out.isEmpty()) << Describe(run);
            EXPECT_EQ(before, FolderState(m_subject));
            EXPECT_EQ(QDir(Q(m_work.Path())).entryList(QDir::Files), QStringList());
        }
}

// ---- The document's state -----------------------------------------------------------------------

class SubjectAtlasDocumentTest : public SubjectFolderTest {
protected:
    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
};

TEST_F(SubjectAtlasDocumentTest, EachCheckShowsItsOverlayAndKeepsAFreshWarpEqualToTheEarlierOne) {
    struct Case {
        int command;
        const char *underlay, *atlas, *output;
    };
    for (const Case& c :
         {Case{32818, "Waal.nii", "aal.nii", "Waal.nii"}, Case{32819, "WBAMask.nii", "BAMask.nii", "WBAMask.nii"}}) {
        SCOPED_TRACE(c.command);
        CVelmoranDoc doc(m_app, m_prompts);
        const auto before = FolderState(m_subject);
        m_prompts.openFiles.push_back(Subject("rcoT1.nii"));
        if (c.command == 32818)
            doc.OnCheckSubjectAAL();
        else
            doc.OnCheckSubjectBAMask();
        EXPECT_TRUE(m_prompts.messages.isEmpty()) << m_prompts.messages.join(u'\n').toStdString();
        // The overlay of the underlay over rcoT1.nii is the current image, on rcoT1.nii's grid.
        ASSERT_NE(doc.m_pOverlayImage, nullptr);
        EXPECT_EQ(doc.m_pImage, doc.m_pOverlayImage);
        EXPECT_EQ(doc.m_pImage->datatype, 128);  // RGB24
        EXPECT_EQ((std::vector<int>{doc.m_pImage->nx, doc.m_pImage->ny, doc.m_pImage->nz}),
                  (std::vector<int>{61, 73, 61}));
        EXPECT_EQ(doc.m_bImageShown, 1);
        EXPECT_EQ(doc.Cursor(), (VoxelIndex{doc.m_nOriginX, doc.m_nOriginY, doc.m_nOriginZ}));
        EXPECT_EQ(NameOf(doc.m_pStatImage), Subject(c.underlay));
        EXPECT_EQ(NameOf(doc.m_pAtlasImage), Subject("rcoT1.nii"));
        EXPECT_EQ(NameOf(doc.m_pWorkImage5), Subject("rest_01.nii"));
        EXPECT_EQ(NameOf(doc.m_pWorkImage6), Subject(c.atlas));
        EXPECT_EQ(doc.m_strMatPath, Subject("T1_seg_sn.mat"));
        EXPECT_EQ(doc.m_strOutputPath, Subject(c.output));
        // The fresh warp, named by the output path, equals the underlay that nibabel pulled.
        ASSERT_NE(doc.m_pWarpImage, nullptr);
        EXPECT_EQ(NameOf(doc.m_pWarpImage), Subject(c.output));
        EXPECT_TRUE(SameVoxels(doc.m_pWarpImage, doc.m_pStatImage));
        EXPECT_EQ(before, FolderState(m_subject));
    }
}

TEST_F(SubjectAtlasDocumentTest, AFolderWithoutOneOfItsFilesChangesNothingAndSaysWhich) {
    CVelmoranDoc doc(m_app, m_prompts);
    fs::remove(m_subject / "T1_seg_sn.mat");
    m_prompts.openFiles.push_back(Subject("aal.nii"));
    doc.OnCheckSubjectAAL();
    EXPECT_EQ(m_prompts.messages, QStringList{QStringLiteral("The subject folder ") + Q(m_subject) +
                                              QStringLiteral(" lacks the segmentation parameters (...seg_sn.mat)")});
    EXPECT_EQ(doc.m_pImage, nullptr);
    EXPECT_EQ(doc.m_pWarpImage, nullptr);
    EXPECT_EQ(doc.m_bImageShown, 0);
}

TEST_F(SubjectAtlasDocumentTest, WhileAJobHoldsTheDtiLibraryTheCheckShowsTheOverlayAndSaysTheWarpMustWait) {
    CVelmoranDoc doc(m_app, m_prompts);
    std::promise<void> locked, release;
    std::thread job([&] {
        std::scoped_lock hold(*doc.m_pDTIProcessing);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    m_prompts.openFiles.push_back(Subject("rest_01.nii"));
    doc.OnCheckSubjectAAL();  // returns at once: the window thread never waits for the job
    release.set_value();
    job.join();
    EXPECT_EQ(
        m_prompts.messages,
        QStringList{QStringLiteral("The DTI library is busy with a running job; please try again when it has ended")});
    EXPECT_EQ(doc.m_pImage, doc.m_pOverlayImage);
    EXPECT_EQ(doc.m_pWarpImage, nullptr);
}

TEST_F(SubjectAtlasDocumentTest, TheRebuildWithAnAdjustmentAndTheSaveWorkOnTheLastCheck) {
    CVelmoranDoc doc(m_app, m_prompts);
    // Nothing to save or rebuild before a warp.
    doc.SaveSubjectMask();
    NORMADJPAR zero;
    EXPECT_EQ(doc.RebuildSubjectMaskAdjusted(&zero), 0);
    EXPECT_EQ(m_prompts.messages.size(), 2);
    EXPECT_EQ(m_prompts.messages[0], QStringLiteral("There is no subject mask to save"));
    m_prompts.messages.clear();

    m_prompts.openFiles.push_back(Subject("rcoT1.nii"));
    doc.OnCheckSubjectAAL();
    ASSERT_NE(doc.m_pWarpImage, nullptr);
    fs::remove(m_subject / "Waal.nii");
    // All zeros: the same warp, shown over rcoT1.nii.
    const nifti_image* overlay = doc.m_pOverlayImage;
    EXPECT_EQ(doc.RebuildSubjectMaskAdjusted(&zero), 0);
    EXPECT_TRUE(SameVoxels(doc.m_pWarpImage, doc.m_pStatImage));
    EXPECT_NE(doc.m_pOverlayImage, overlay);
    EXPECT_EQ(doc.m_pImage, doc.m_pOverlayImage);
    EXPECT_EQ(doc.m_pImage->datatype, 128);
    // Moved by 3 mm along x and 2 mm along z: the labels of the moved positions, as nibabel pulls them.
    NORMADJPAR moved;
    moved.shiftMm[0] = 3.0f;
    moved.shiftMm[2] = 2.0f;
    EXPECT_EQ(doc.RebuildSubjectMaskAdjusted(&moved), 0);
    EXPECT_FALSE(SameVoxels(doc.m_pWarpImage, doc.m_pStatImage));
    EXPECT_TRUE(m_prompts.messages.isEmpty()) << m_prompts.messages.join(u'\n').toStdString();
    doc.SaveSubjectMask();
    EXPECT_EQ(m_prompts.messages, QStringList{QStringLiteral("Mask save finish")});
    const HeadlessRun checked =
        CheckWarp(m_subject / "Waal.nii", QStringLiteral("aal.nii"), m_subject, {"3", "0", "2"});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

TEST_F(SubjectAtlasDocumentTest, TheWarpCommandKeepsItsPathsAndACancelledParameterDialogRewritesTheEarlierWarp) {
    CVelmoranDoc doc(m_app, m_prompts);
    m_prompts.openFiles = {"", "", ""};
    m_prompts.saveFiles = {""};
    doc.OnSubjectAtlasWarp();
    EXPECT_TRUE(doc.m_strMatPath.isEmpty());
    EXPECT_TRUE(doc.m_strOutputPath.isEmpty());
    EXPECT_EQ(doc.m_bImageShown, 0);

    const fs::path first = m_work.Path() / "first.nii", second = m_work.Path() / "second.nii";
    m_prompts.openFiles = {Subject("rest_01.nii"), Subject("aal.nii"), Subject("T1_seg_sn.mat")};
    m_prompts.saveFiles = {Q(first)};
    doc.OnSubjectAtlasWarp();
    EXPECT_EQ(doc.m_strMatPath, Subject("T1_seg_sn.mat"));
    EXPECT_EQ(doc.m_strOutputPath, Q(first));
    EXPECT_EQ(doc.m_bImageShown, 1);
    ASSERT_TRUE(fs::exists(first));
    fs::remove(first);

    // The parameter dialog cancelled: the path kept is the atlas image's, and the earlier warp is
    // written again to its own file, not to the new output.
    m_prompts.messages.clear();
    m_prompts.openFiles = {Subject("rest_01.nii"), Subject("aal.nii"), ""};
    m_prompts.saveFiles = {Q(second)};
    doc.OnSubjectAtlasWarp();
    EXPECT_EQ(doc.m_strMatPath, Subject("aal.nii"));
    EXPECT_EQ(doc.m_strOutputPath, Q(second));
    EXPECT_EQ(m_prompts.messages, QStringList{QStringLiteral("Write BA finish")});
    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    const HeadlessRun checked = CheckWarp(first, QStringLiteral("aal.nii"), m_subject);
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);
}

// The check as a person sees it: the three panes of the overlay, grabbed to a PNG (into
// $VELMORAN_GRAB_FOLDER when set, else the build folder's test pictures) to be looked at.
TEST_F(SubjectAtlasDocumentTest, TheCheckedOverlayIsWhatThePanesShow) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    CVelmoranView* view = frame.View();
    frame.show();
    view->setFixedSize(1000, 800);
    QApplication::processEvents();
    m_prompts.openFiles.push_back(Subject("rest_01.nii"));
    doc.OnCheckSubjectAAL();
    QApplication::processEvents();
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const char* folder = std::getenv("VELMORAN_GRAB_FOLDER");
    const QString pictures =
        folder != nullptr ? QString::fromLocal8Bit(folder) : TestPicturesFolder(QStringLiteral("subject_atlas"));
    shown.save(pictures + QStringLiteral("/subject_aal_check.png"));
    // The panes show the 61 x 73 x 61 grid a pixel a voxel: about half of each slice's brain in the
    // labels' colours, the rest of the brain grey or white.
    int coloured = 0, grey = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (std::max({r, g, b}) - std::min({r, g, b}) > 40)
                ++coloured;
            else if (r > 30 && r < 230)
                ++grey;
        }
    EXPECT_GT(coloured, 3000);
    EXPECT_GT(grey, 500);
}
