// The image transform and single-image commands end to end: the program started as a process with
// --command and --choose answers, its messages and the files it wrote, read back by nibabel. The
// overlay and the bitmap, which no command reaches, are driven on a document with scripted answers.

#include "platform/VelmoranApp.h"
#include "headless_run.h"
#include "document/VelmoranDoc.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "test_support.h"
#include "velmoran_common/data_root.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// The tests take their inputs from images installed with MRIcron and nibabel. Commands that write
// beside their input therefore get a copy in a temporary folder, never one of these paths.
// Expected shapes such as (181, 217, 181) and (33, 41, 25) below are the grids of these files, so
// another image here changes those numbers too.
const QString kTemplate = QStringLiteral("/usr/share/mricron/templates/ch2bet.nii.gz");
const QString kAtlas = QStringLiteral("/usr/share/mricron/templates/aal.nii.gz");
const QString kAnatomical = QStringLiteral("/usr/lib/python3/dist-packages/nibabel/tests/data/anatomical.nii");
const QString kSeries = QStringLiteral("/usr/lib/python3/dist-packages/nibabel/tests/data/example4d.nii.gz");
const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
// Holds the reference side of several checks as subcommands: tal2mni, split_check and
// convert_check are the ones called here, each run by VELMORAN_PYTHON with file paths as
// arguments.
const std::string kReferenceScript = std::string(VELMORAN_TEST_DATA) + "/parvane/transform_reference.py";

// The data root prepare-data-root writes (WBA.nii, BAMask.nii among its files), made once.
QString PreparedDataRoot() {
    // Static, so the folder lives until the process ends and all tests share it. It has to be
    // declared before the flag below, whose initialiser writes into it.
    static QTemporaryDir root;
    // The lambda runs once, on the first call, and later calls reuse its result. The tool learns
    // its target from VELMORAN_DATA_ROOT, set for that one shell command, and counts as successful
    // when the shell returns 0.
    static bool prepared = [] {
        const std::string command = "VELMORAN_DATA_ROOT='" + root.path().toStdString() + "' '" PREPARE_DATA_ROOT_TOOL "' > /dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }();
    // Kept outside the initialiser so that a failed preparation is reported in every test that
    // asks for the root, not just in the first one.
    EXPECT_TRUE(prepared);
    return root.path();
}

// Keeps inputs and results apart: m_dir takes files a test makes for itself, while m_work is the
// program's working folder, whose listing is compared with the expected outputs. An extra file in
// m_work makes those comparisons fail, so helper files belong in m_dir. GoogleTest builds a new
// fixture per test, so both folders start empty.
class ImageCommandsTest : public ::testing::Test {
protected:
    // Starts a new process on each call, so images and choices from one call are gone in the next.
    // The caller's list may begin with an image to open before its first --command.
    HeadlessRun Run(QStringList arguments) {
        arguments.prepend(QStringLiteral("--headless"));
        return RunProgram(kProgram, arguments, m_work.path(), PreparedDataRoot());
    }
    QString WorkFile(const QString& name) const { return m_work.filePath(name); }
    // Sorted by name and limited to plain files, so expected lists must be written in that order,
    // and folders do not show up here.
    QStringList WorkFiles() const { return QDir(m_work.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir m_dir;
    QTemporaryDir m_work;
};

// nibabel's view of a written result: "<shape> <dtype> <affine equals the reference's>".
std::string Describe(const QString& file, const QString& reference) {
    // The affines are compared with a tolerance because NIfTI headers store them as 32-bit floats.
    // print ends its line, which is why the expected strings end in a newline. Voxel values are
    // not looked at, so a test that cares about them needs its own check.
    return RunPython("import nibabel as nib, numpy as np\n"
                     "a = nib.load(\"" + file.toStdString() + "\")\n"
                     "r = nib.load(\"" + reference.toStdString() + "\")\n"
                     "print(a.shape, a.get_data_dtype(), np.allclose(a.affine, r.affine, atol=1e-4))\n");
}

// One row of the table below. id is the command number as passed to --command, output is a name
// inside the work folder, and written lists the files that must be there afterwards, in name
// order: a .hdr output also brings its .img. A null described skips the nibabel check.
struct TwoImageCase {
    const char* id;
    QString first, reference, output;
    QStringList written;
    const char* message;
    const char* described;  // nibabel's view of the output
};

}  // namespace

// Runs the commands that take a source, a reference and an output, in that chooser order, and
// checks exit code, message, files and grid for each row. The third row's voxels are then compared
// with a numpy reference.
TEST_F(ImageCommandsTest, EachTwoImageCommandWritesItsResultAndSaysSo) {
    RunPython("");  // Python is there
    const QString root = PreparedDataRoot();
    const QString wba = root + "/ZQV/NormTemplate/WBA.nii", baMask = root + "/WorkSpace/Template/BAMask.nii";
    const TwoImageCase cases[] = {
        {"32791", kAnatomical, kTemplate, "nearest.nii", {"nearest.nii"}, "Nifti image transformation is completed",
         "(181, 217, 181) int16 True\n"},
        {"32825", kAnatomical, kTemplate, "trilinear.hdr", {"trilinear.hdr", "trilinear.img"},
         "Single Nifti image transformation is completed", "(181, 217, 181) int16 True\n"},
        {"32790", wba, baMask, "bamni.nii", {"bamni.nii"}, "BA MNI Mask building is completed", nullptr},
    };
    for (const TwoImageCase& c : cases) {
        SCOPED_TRACE(c.id);
        // Clears the previous row's results, since the listing must equal this row's files
        // exactly. The last row's output survives the loop, and the Brodmann check after it reads
        // bamni.nii, so that row has to stay last.
        for (const QString& name : WorkFiles()) QFile::remove(WorkFile(name));
        const HeadlessRun run = Run({"--command", c.id, "--choose", c.first, "--choose", c.reference, "--choose", WorkFile(c.output)});
        ASSERT_EQ(0, run.exitCode) << Describe(run);
        EXPECT_EQ(QStringList{QStringLiteral("message: ") + c.message}, run.out) << Describe(run);
        EXPECT_EQ(c.written, WorkFiles());
        // The Brodmann row has no description to compare; the stronger voxel check after the loop
        // covers it.
        if (c.described != nullptr) {
            EXPECT_EQ(c.described, Describe(WorkFile(c.output), c.reference));
        }
    }
    // The Brodmann mask moved from Talairach to MNI equals the numpy reference of the two matrices
    // (voxels at a rounding tie aside).
    const std::string check =
        "import nibabel as nib, numpy as np, subprocess, tempfile\n"
        "with tempfile.TemporaryDirectory() as d:\n"
        "    subprocess.check_call([\"" VELMORAN_PYTHON "\", \"" + kReferenceScript + "\", \"tal2mni\", \"" +
        wba.toStdString() + "\", \"" + baMask.toStdString() + "\", d + \"/w.nii\", d + \"/t.nii\"])\n"
        "    w = np.asarray(nib.load(d + \"/w.nii\").dataobj); t = np.asarray(nib.load(d + \"/t.nii\").dataobj)\n"
        "o = np.asanyarray(nib.load(\"" + WorkFile("bamni.nii").toStdString() + "\").dataobj)\n"
        "print(int(((o != w) & (t == 0)).sum()), int((w > 0).sum()) > 10000, len(np.unique(o)) > 40)\n";
    // The first number counts voxels that differ from the reference outside the rounding ties, and
    // must be 0. The other two keep an empty result from passing: the reference must label more
    // than 10000 voxels, and the program's output must hold more than 40 distinct values.
    EXPECT_EQ("0 True True\n", RunPython(check));
}

TEST_F(ImageCommandsTest, TheRgbTransformWritesAnRgbImageOnTheReferenceGrid) {
    // An RGB image of nibabel's: made in the work folder by the fixture script.
    RunPython("import subprocess\nsubprocess.check_call([\"" VELMORAN_PYTHON "\", \"" VELMORAN_TEST_DATA
              "/parvane/nibabel_fixtures.py\", \"make\", \"" + m_dir.path().toStdString() + "\"])\n");
    // The script fills m_dir, not the work folder, with its fixtures, and this is the one used
    // here.
    const QString rgb = m_dir.filePath(QStringLiteral("rgb24.nii"));
    const HeadlessRun run = Run({"--command", "32792", "--choose", rgb, "--choose", kAnatomical, "--choose", WorkFile("rgb.nii")});
    ASSERT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{"message: Nifti RGB image transformation is completed"}, run.out);
    // The shape and affine are those of the anatomical reference, and the three-field type shows
    // that the result is still RGB, not a single grey channel. Colours are not compared.
    EXPECT_EQ("(33, 41, 25) [('R', 'u1'), ('G', 'u1'), ('B', 'u1')] True\n",
              Describe(WorkFile("rgb.nii"), kAnatomical));
}

// An empty --choose answer stands for Cancel. The rows cancel different choosers and pin down what
// is said, the exit code and that no file appears.
TEST_F(ImageCommandsTest, CancelInAnyChooserWritesNothing) {
    struct Case {
        QStringList arguments;
        QStringList out;
        // The default lets rows that end normally leave the code out; the three failing inputs
        // aside, a cancelled command still exits with 0.
        int exitCode = 0;  // 3 when the run showed a failure
    };
    // Answers are listed in the order the choosers open. Rows that cancel an input often still
    // supply a save path, so an empty work folder shows that nothing was written although a target
    // was there.
    const Case cases[] = {
        // A cancelled save still shows the closing message, as the command always has.
        {{"--command", "32791", "--choose", kAnatomical, "--choose", kTemplate, "--choose", ""},
         {"message: Nifti image transformation is completed"}},
        // Cancelled inputs with nothing from an earlier run: nothing to transform.
        {{"--command", "32825", "--choose", "", "--choose", "", "--choose", WorkFile("x.nii")},
         {"message: Please choose both images first"}, 3},
        {{"--command", "32792", "--choose", kAnatomical, "--choose", "", "--choose", WorkFile("x.nii")},
         {"message: Please choose both images first"}, 3},
        {{"--command", "32790", "--choose", "", "--choose", kTemplate, "--choose", ""},
         {"message: BA MNI Mask building is completed"}},
        {{"--command", "32798", "--choose", kAnatomical, "--choose", ""}, {}},
        {{"--command", "32798", "--choose", "", "--choose", WorkFile("x.nii")}, {}},  // no current image
        {{"--command", "32887", "--choose", ""}, {}},
        {{"--command", "32908", "--choose", ""}, {}},
        // With a current image (opened first), Cancel in the correction still rewrites nothing.
        {{kTemplate, "--command", "32908", "--choose", ""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const HeadlessRun run = Run(c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode) << Describe(run);
        EXPECT_EQ(c.out, run.out) << Describe(run);
        // The folder is not cleared between rows because it must still be empty; a file left by
        // one row would also fail those after it.
        EXPECT_TRUE(WorkFiles().isEmpty()) << WorkFiles().join(u' ').toStdString();
    }
}

// Both commands go into a single program run on purpose: the remembered input lives in that
// process, and two separate runs would find nothing to reuse, as the cancelled rows in the test
// above show.
TEST_F(ImageCommandsTest, ASecondRunReusesTheFirstInputWhoseDialogWasCancelled) {
    // Two commands in one run: the second cancels its first image and gets the first run's.
    const HeadlessRun run = Run({"--command", "32791", "--choose", kAnatomical, "--choose", kTemplate, "--choose", WorkFile("a.nii"),
                                "--command", "32791", "--choose", "", "--choose", kAnatomical, "--choose", WorkFile("b.nii")});
    ASSERT_EQ(0, run.exitCode) << Describe(run);
    // One closing message per command. The reused input is then proved by voxels: b.nii equals the
    // anatomical image only if the second command took that image as its source, as a.nii and the
    // template were also at hand.
    EXPECT_EQ(2, run.out.size());
    // anatomical onto its own grid by nearest neighbour: its own voxels.
    EXPECT_EQ("True\n", RunPython("import nibabel as nib, numpy as np\n"
                                  "a = nib.load(\"" + kAnatomical.toStdString() + "\"); b = nib.load(\"" + WorkFile("b.nii").toStdString() + "\")\n"
                                  "print(np.array_equal(np.asanyarray(a.dataobj), np.asanyarray(b.dataobj)))\n"));
}

TEST_F(ImageCommandsTest, ResamplingWritesTheSmallestSpacingGrid) {
    // The input is a 4D series, and the expected grid comes from nibabel's resample_to_output on
    // its first volume at 2 mm.
    const HeadlessRun run = Run({"--command", "32798", "--choose", kSeries, "--choose", WorkFile("r.nii")});
    ASSERT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{"message: Resampling is completed"}, run.out);
    // get_zooms is cut to three values to leave out the time step. The second word covers both
    // affine and shape, so a grid of the right spacing but shifted or one voxel short prints
    // False. Voxel values are not compared.
    EXPECT_EQ("(2.0, 2.0, 2.0) True\n",
              RunPython("import nibabel as nib, nibabel.processing as p, numpy as np\n"
                        "a = nib.load(\"" + WorkFile("r.nii").toStdString() + "\")\n"
                        "s = nib.load(\"" + kSeries.toStdString() + "\")\n"
                        "w = p.resample_to_output(nib.Nifti1Image(np.asanyarray(s.dataobj)[..., 0].astype(float), s.affine), voxel_sizes=2.0, order=1)\n"
                        "print(a.header.get_zooms()[:3], np.allclose(a.affine, w.affine, atol=1e-4) and a.shape[:3] == w.shape)\n"));
}

TEST_F(ImageCommandsTest, SplitWritesEachVolumeBesideTheSeries) {
    // The split writes beside its input, so it works on a copy and the installed folder stays as
    // it is.
    ASSERT_TRUE(QFile::copy(kSeries, WorkFile("series.nii.gz")));
    const HeadlessRun run = Run({"--command", "32887", "--choose", WorkFile("series.nii.gz")});
    ASSERT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{"message: Writing nifti_image files is complete"}, run.out);
    // Two volumes give numbers from 0001, placed between the stem and the whole .nii.gz ending.
    // The untouched series sorts first because a dot comes before an underscore.
    EXPECT_EQ((QStringList{"series.nii.gz", "series_0001.nii.gz", "series_0002.nii.gz"}), WorkFiles());
    const std::string check = "import subprocess\nsubprocess.call([\"" VELMORAN_PYTHON "\", \"" + kReferenceScript + "\", \"split_check\", \"" +
                              WorkFile("series.nii.gz").toStdString() + "\", \"" + WorkFile("series_0001.nii.gz").toStdString() + "\", \"" +
                              WorkFile("series_0002.nii.gz").toStdString() + "\"])\n";
    // Compares the voxels and not just the names: the script gets the series followed by its two
    // volumes in order.
    EXPECT_EQ("ok 2\n", RunPython(check));
    // A path that is not a series: one message, nothing written.
    const HeadlessRun missing = Run({"--command", "32887", "--choose", WorkFile("none.nii")});
    // Asserted before the message is indexed. The fixed start of the text is all that is compared
    // after that.
    ASSERT_EQ(1, missing.out.size());
    EXPECT_TRUE(missing.out[0].startsWith(QStringLiteral("message: Splitting failed: the series "))) << Describe(missing);
    // The three files of the successful split are still there, and the failed one added none.
    EXPECT_EQ(3, WorkFiles().size());
}

TEST_F(ImageCommandsTest, CorrectionMendsTheChosenFileInPlace) {
    // A float32 image with NaNs, a zero spacing and no qform, written by nibabel.
    const std::string path = WorkFile("broken.nii").toStdString();
    // The damage is one NaN, one infinity, a qform code of 0 and a zero in pixdim[2], which is the
    // y spacing because pixdim[0] is not a spacing. The sform still describes 2 mm voxels.
    RunPython("import nibabel as nib, numpy as np\n"
              "d = np.arange(24, dtype=np.float32).reshape(4, 3, 2); d[1, 1, 1] = np.nan; d[2, 0, 0] = np.inf\n"
              "img = nib.Nifti1Image(d, np.diag([2.0, 2.0, 2.0, 1.0]))\n"
              "img.set_qform(None, 0); img.set_sform(np.diag([2.0, 2.0, 2.0, 1.0]), 1)\n"
              "img.header[\"pixdim\"][2] = 0\n"
              "nib.save(img, \"" + path + "\")\n");
    const HeadlessRun run = Run({"--command", "32908", "--choose", WorkFile("broken.nii")});
    ASSERT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringList{"message: nifti_image correction is completed"}, run.out);
    // The same path is read again, since the command has no output chooser. All values must be
    // finite, the qform code 1, and the y spacing back at 2.0 from 0.
    EXPECT_EQ("True 1 (2.0, 2.0, 2.0)\n",
              RunPython("import nibabel as nib, numpy as np\n"
                        "a = nib.load(\"" + path + "\")\n"
                        "print(bool(np.all(np.isfinite(a.get_fdata()))), int(a.header[\"qform_code\"]), a.header.get_zooms())\n"));
}

namespace {

// Members are built in this order and destroyed in reverse, so the Qt environment exists before
// the application object and outlives it. Each test makes its document as a local variable, which
// goes away before the application and prompts it was given.
class OverlayDocumentTest : public ::testing::Test {
protected:
    QtTestEnvironment m_environment;
    QTemporaryDir m_dir;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
};

}  // namespace

TEST_F(OverlayDocumentTest, TheStatisticOverTheChosenAtlasBecomesTheShownImage) {
    CVelmoranDoc doc(m_app, m_prompts);
    // Without a statistic image the atlas is read and kept, and nothing else happens.
    m_prompts.openFiles = {kTemplate};
    // Shows that the atlas is read before the missing statistic ends the command, so m_pAtlasImage
    // is set while m_pOverlayImage stays null.
    doc.ShowOverlayImage();
    ASSERT_NE(nullptr, doc.m_pAtlasImage);
    EXPECT_EQ(nullptr, doc.m_pOverlayImage);

    // A statistic: the AAL labels (an integer image, shown as labels).
    KVQ_NIFTI_IO io;
    // The statistic is placed in the document directly, as the overlay takes it from there and
    // asks for nothing but the atlas.
    FullCopyInto(doc.m_pStatImage, io.nifti_image_read(kAtlas.toStdString()));
    // Remembered to show afterwards that building the overlay leaves the same statistic object in
    // place.
    nifti_image* const stat = doc.m_pStatImage;
    m_prompts.openFiles = {kTemplate};
    doc.ShowOverlayImage();
    ASSERT_NE(nullptr, doc.m_pOverlayImage);
    // The overlay and the shown image are one object, not two copies, so code that releases or
    // replaces one of them must deal with both pointers.
    EXPECT_EQ(doc.m_pOverlayImage, doc.m_pImage);
    EXPECT_EQ(stat, doc.m_pStatImage);
    EXPECT_EQ(DT_RGB24_CODE, doc.m_pImage->datatype);
    // ch2bet's world origin is voxel (90, 125, 71).
    EXPECT_EQ(90, doc.m_nCursorX);
    EXPECT_EQ(125, doc.m_nCursorY);
    EXPECT_EQ(71, doc.m_nCursorZ);
    EXPECT_TRUE(doc.m_SliceBitmaps.HasPanes());
    EXPECT_TRUE(m_prompts.messages.isEmpty());

    // The axial pane as a bitmap; Cancel writes nothing and says nothing.
    m_prompts.saveFiles = {QString()};
    // The empty name is Cancel, which returns 0. The message list stays empty, so the success text
    // further down can be compared as the whole list.
    EXPECT_EQ(0, doc.OnSaveBmp());
    EXPECT_TRUE(m_prompts.messages.isEmpty());
    m_prompts.saveFiles = {m_dir.filePath(QStringLiteral("axial.bmp"))};
    doc.OnSaveBmp();
    EXPECT_EQ(QStringList{"Writing bmp file is complete"}, m_prompts.messages);
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("axial.bmp"))));
    // Optional, for looking at the picture by eye. QFile::copy does not overwrite, so a picture
    // from an earlier run has to be removed first.
    if (const char* pictures = std::getenv("VELMORAN_TEST_PICTURES"))
        QFile::copy(m_dir.filePath(QStringLiteral("axial.bmp")), QString::fromUtf8(pictures) + "/overlay_document_axial.bmp");
}

// Calls the transform directly on a document. The caller gets the image back and decides whether
// to write it; the output path is taken along but no file is made yet.
TEST_F(OverlayDocumentTest, AnImageIsTransformedOntoAReferenceAndReturnedUnwritten) {
    CVelmoranDoc doc(m_app, m_prompts);
    const QString output = m_dir.filePath(QStringLiteral("moved.nii"));
    nifti_image* moved = doc.TransformImageToReference(kAtlas, kAnatomical, output);
    ASSERT_NE(nullptr, moved);
    EXPECT_TRUE(m_prompts.messages.isEmpty());
    EXPECT_FALSE(QFile::exists(output));  // returned, not written
    // The two inputs stay in the document as work images: the first is the 181-wide atlas, the
    // second the reference, whose width the result must share.
    ASSERT_NE(nullptr, doc.m_pWorkImage1);
    ASSERT_NE(nullptr, doc.m_pWorkImage2);
    EXPECT_EQ(181, doc.m_pWorkImage1->nx);
    EXPECT_EQ(doc.m_pWorkImage2->nx, moved->nx);
    // Writing returns 1 on success and uses the path handed to the transform, which is where
    // nibabel looks next. Its second True makes sure the expected image has labels at all, so two
    // blank images cannot agree.
    ASSERT_EQ(1, doc.m_pNiftiIO->nifti_image_write(moved));
    // nibabel's nearest-neighbour resampling of the atlas onto the reference's grid.
    EXPECT_EQ("True True\n",
              RunPython("import nibabel as nib, numpy as np\n"
                        "from nibabel.processing import resample_from_to\n"
                        "ref = nib.load(\"" + kAnatomical.toStdString() + "\")\n"
                        "want = np.asarray(resample_from_to(nib.load(\"" + kAtlas.toStdString() + "\"), ref, order=0).dataobj)\n"
                        "got = np.asarray(nib.load(\"" + output.toStdString() + "\").dataobj)\n"
                        "print(bool(np.array_equal(got, want)), bool((want != 0).any()))\n"));

    // A reference that cannot be read: nothing returned, one message naming it.
    m_prompts.messages.clear();
    // A failed reference must give a null result, so callers have to test for it before using the
    // image.
    EXPECT_EQ(nullptr, doc.TransformImageToReference(kAtlas, m_dir.filePath(QStringLiteral("missing.nii")), output));
    ASSERT_EQ(1, m_prompts.messages.size());
    EXPECT_TRUE(m_prompts.messages[0].contains(QStringLiteral("missing.nii"))) << m_prompts.messages[0].toStdString();
}

// Puts four kinds of input before the batch: an int16 image, a compressed 4D series, an image that
// is already float32, and a text file. The first two should gain a copy and the others be passed
// over without failing the run.
TEST_F(ImageCommandsTest, TheConversionBatchWritesFloat32CopiesAndPassesOverOthers) {
    // Subject 1: an int16 image, a text file and a float32 image; subject 2: a 4D int16 series.
    const QString study = m_dir.filePath(QStringLiteral("study"));
    ASSERT_TRUE(QDir().mkpath(study + "/Sub01") && QDir().mkpath(study + "/Sub02"));
    ASSERT_TRUE(QFile::copy(kAnatomical, study + "/Sub01/anat.nii"));
    ASSERT_TRUE(QFile::copy(kSeries, study + "/Sub02/series.nii.gz"));
    QFile notes(study + "/Sub01/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not an image\n");
    // Closed here so that the text is on disk before the program scans the folder.
    notes.close();
    RunPython("import nibabel as nib, numpy as np\n"
              "nib.save(nib.Nifti1Image(np.ones((3, 3, 3), np.float32), np.eye(4)), \"" + (study + "/Sub01/already.nii").toStdString() + "\")\n");

    const HeadlessRun run = Run({"--command", "32857", "--choose", study});
    ASSERT_EQ(0, run.exitCode) << Describe(run);
    // Asserted first because last() needs a non-empty list. The batch may print other lines before
    // its closing message, so those are not fixed.
    ASSERT_FALSE(run.out.isEmpty());
    EXPECT_EQ(QStringLiteral("message: Outputting images with new nifti data type finish"), run.out.last());
    // Copies carry an f before the original name: anat.nii gives fanat.nii. There is no
    // falready.nii and no fnotes.txt, and the originals remain.
    EXPECT_EQ((QStringList{"already.nii", "anat.nii", "fanat.nii", "notes.txt"}), QDir(study + "/Sub01").entryList(QDir::Files, QDir::Name));
    EXPECT_EQ((QStringList{"fseries.nii.gz", "series.nii.gz"}), QDir(study + "/Sub02").entryList(QDir::Files, QDir::Name));
    // Each string holds an original and its copy, divided by a space. The study path is added
    // after the split, so a space in the temporary folder's name does no harm.
    for (const QString& pair : {QStringLiteral("/Sub01/anat.nii /Sub01/fanat.nii"), QStringLiteral("/Sub02/series.nii.gz /Sub02/fseries.nii.gz")}) {
        const QStringList files = pair.split(u' ');
        const std::string check = "import subprocess\nsubprocess.call([\"" VELMORAN_PYTHON "\", \"" + kReferenceScript + "\", \"convert_check\", \"" +
                                  (study + files[0]).toStdString() + "\", \"" + (study + files[1]).toStdString() + "\"])\n";
        EXPECT_EQ("ok\n", RunPython(check)) << pair.toStdString();
    }
    // Cancel in the folder chooser: nothing starts, nothing is said.
    const HeadlessRun cancelled = Run({"--command", "32857", "--choose", ""});
    EXPECT_EQ(0, cancelled.exitCode);
    EXPECT_TRUE(cancelled.out.isEmpty()) << Describe(cancelled);
}

TEST_F(ImageCommandsTest, TheCoregistrationBatchPairsMatricesWithSubjectsAndNamesThoseWithout) {
    // Three subjects, each a series of three volumes ("_01.hdr" the reference header); a workbook of
    // two matrices: the third subject has none and is skipped and named.
    const QString study = m_dir.filePath(QStringLiteral("study"));
    // The subject numbers 1, 3 and 12 have gaps so that pairing by position and pairing by number
    // give different results. The sheet has a heading row, then twelve values per matrix, row by
    // row as 3 x 4: first a shift of (1.5, -2, 0.5), then a turn of about 5 degrees around z.
    // Volumes 1 and 2 are .hdr/.img pairs, volume 3 is a single .nii.
    const std::string make =
        "import nibabel as nib, numpy as np, openpyxl, os\n"
        "study = \"" + study.toStdString() + "\"\n"
        "rng = np.random.default_rng(5)\n"
        "affine = np.array([[2.0, 0, 0, -20], [0, 2, 0, -24], [0, 0, 2, -16], [0, 0, 0, 1]])\n"
        "for s in (1, 3, 12):\n"
        "    folder = os.path.join(study, \"Sub%02d\" % s); os.makedirs(folder)\n"
        "    for v in (1, 2, 3):\n"
        "        data = rng.integers(0, 1000, (20, 24, 16)).astype(np.int16)\n"
        "        img = nib.Nifti1Pair(data, affine) if v < 3 else nib.Nifti1Image(data, affine)\n"
        "        nib.save(img, os.path.join(folder, \"vol_%02d.%s\" % (v, \"hdr\" if v < 3 else \"nii\")))\n"
        "book = openpyxl.Workbook(); sheet = book.active\n"
        "sheet.append([\"a%d\" % c for c in range(12)])\n"
        "sheet.append([1, 0, 0, 1.5, 0, 1, 0, -2, 0, 0, 1, 0.5])\n"
        "sheet.append([0.9962, -0.0872, 0, 0, 0.0872, 0.9962, 0, 0, 0, 0, 1, 0])\n"
        "book.save(\"" + m_dir.filePath(QStringLiteral("coreg.xlsx")).toStdString() + "\")\n";
    RunPython(make);
    const HeadlessRun run = Run({"--command", "32858", "--choose", m_dir.filePath(QStringLiteral("coreg.xlsx")), "--choose", study});
    // The code is 3 although the closing message is still shown: a skipped subject marks the run
    // without stopping the others.
    EXPECT_EQ(3, run.exitCode) << Describe(run);  // a subject was skipped
    // Guards the indexed lines below. The skip summary is expected as the very last line, after
    // the closing message.
    ASSERT_GE(run.out.size(), 3);
    EXPECT_EQ(QStringLiteral("message: please read excel file"), run.out[0]);
    EXPECT_EQ(QStringLiteral("message: please input coregistration images"), run.out[1]);
    EXPECT_TRUE(run.out.contains(QStringLiteral("message: Coregistration of images by transforming  finish"))) << Describe(run);
    EXPECT_EQ(QStringLiteral("1 of 3 subjects skipped: Sub12 (no matrix in the workbook for this subject)"), run.out.last());
    // Volumes 2 and 3 gain an r copy in their own file format. The reference volume vol_01 gets
    // none.
    EXPECT_EQ((QStringList{"rvol_02.hdr", "rvol_02.img", "rvol_03.nii", "vol_01.hdr", "vol_01.img", "vol_02.hdr", "vol_02.img", "vol_03.nii"}),
              QDir(study + "/Sub03").entryList(QDir::Files, QDir::Name));
    // Two pairs and one single file make the five inputs, so the skipped subject gained nothing.
    EXPECT_EQ(5, QDir(study + "/Sub12").entryList(QDir::Files).size());
    // Subject 3 (the second in subject order) got the second matrix: scipy with the same matrix.
    const std::string check =
        "import nibabel as nib, numpy as np, scipy.ndimage as nd\n"
        "img = nib.load(\"" + (study + "/Sub03/vol_03.nii").toStdString() + "\")\n"
        "out = np.asanyarray(nib.load(\"" + (study + "/Sub03/rvol_03.nii").toStdString() + "\").dataobj)\n"
        "t = np.vstack([np.array([0.9962, -0.0872, 0, 0, 0.0872, 0.9962, 0, 0, 0, 0, 1, 0], np.float32).astype(float).reshape(3, 4), [0, 0, 0, 1]])\n"
        "m = np.linalg.inv(img.affine) @ t @ img.affine\n"
        "ref = nd.affine_transform(np.asanyarray(img.dataobj).astype(float), m[:3, :3], m[:3, 3], order=1)\n"
        "inside = np.abs(ref - np.round(ref)) < 0.49\n"
        "print(int(np.abs(out - np.round(ref))[inside].max()), int(inside.sum()) > 5000)\n";
    // The matrix works in world space, so the script turns it into a voxel mapping with
    // inv(affine) * t * affine. Voxels whose reference lies within 0.01 of a half are left out, as
    // either rounding is fair: 12.495 is ignored, 12.3 must give 12. At least 5001 of the 7680
    // voxels must remain. Scipy fills places outside the volume with 0, so the program must do so
    // too.
    EXPECT_EQ("0 True\n", RunPython(check));
    // Cancel in the workbook chooser ends the command: no folder question, nothing written.
    const HeadlessRun cancelled = Run({"--command", "32858", "--choose", ""});
    EXPECT_EQ(0, cancelled.exitCode);
    // The exact list matters: the second prompt, for the images, must not appear once the workbook
    // is cancelled.
    EXPECT_EQ(QStringList{"message: please read excel file"}, cancelled.out) << Describe(cancelled);
}

TEST_F(ImageCommandsTest, BrodmannIndexFileListsEachRegionsVoxelsAsNumpyFindsThem) {
    const QString baMask = PreparedDataRoot() + "/WorkSpace/Template/BAMask.nii";
    const HeadlessRun run = Run({"--command", "32793", "--choose", baMask, "--choose", WorkFile("index.dat")});
    ASSERT_EQ(0, run.exitCode) << Describe(run);
    // The file is a run of little-endian 32-bit integers without a header. A region with voxels 5
    // and 9 gives 2, 5, 9, and a region missing from the mask gives a single 0, so readers can
    // step through all 84 regions. array_equal also compares lengths, so trailing data would fail.
    EXPECT_EQ(QStringList{"message: Save BA file finish"}, run.out);
    // Per region 1..84: the count, then the voxel indexes with x fastest (Fortran order).
    EXPECT_EQ("True 78\n",  // the mask holds 78 of the 84 regions
              RunPython("import nibabel as nib, numpy as np\n"
                        "labels = np.asanyarray(nib.load(\"" + baMask.toStdString() + "\").dataobj).ravel(order=\"F\")\n"
                        "data = np.fromfile(\"" + WorkFile("index.dat").toStdString() + "\", dtype=np.dtype(np.int32).newbyteorder(\"L\"))\n"
                        "expected = []\n"
                        "for r in range(1, 85):\n"
                        "    members = np.flatnonzero(labels == r)\n"
                        "    expected += [len(members)] + list(members)\n"
                        "print(np.array_equal(data, np.array(expected)), sum(1 for r in range(1, 85) if (labels == r).any()))\n"));
}

// Unlike some transforms, which still show a closing message after a cancelled save, this command
// ends silently whichever chooser is cancelled. The last row gives a command number that opens no
// chooser and must also end quietly with 0.
TEST_F(ImageCommandsTest, BrodmannIndexCancelledOrReservedCommandDoesNothing) {
    const QString baMask = PreparedDataRoot() + "/WorkSpace/Template/BAMask.nii";
    const QStringList cases[] = {
        {"--command", "32793", "--choose", "", "--choose", WorkFile("index.dat")},
        {"--command", "32793", "--choose", baMask, "--choose", ""},
        {"--command", "32797"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const HeadlessRun run = Run(arguments);
        EXPECT_EQ(0, run.exitCode) << Describe(run);
        EXPECT_TRUE(run.out.isEmpty()) << Describe(run);
        EXPECT_TRUE(WorkFiles().isEmpty()) << WorkFiles().join(u' ').toStdString();
    }
}

TEST_F(ImageCommandsTest, BrodmannIndexOfAnUnreadableImageSaysSoAndWritesNothing) {
    // A save path is supplied as well, so the empty work folder checked at the end shows that an
    // input that cannot be read leaves no output file behind.
    const HeadlessRun run = Run({"--command", "32793", "--choose", WorkFile("missing.nii"), "--choose", WorkFile("index.dat")});
    // A failure shown to the user ends in 3, which sets this case apart from a cancelled chooser,
    // where the code is 0.
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    ASSERT_EQ(1, run.out.size()) << Describe(run);
    EXPECT_TRUE(run.out[0].contains(QStringLiteral("missing.nii"))) << Describe(run);
    EXPECT_TRUE(WorkFiles().isEmpty()) << WorkFiles().join(u' ').toStdString();
}
