// The DICOM thumbnail commands in the document (what the view then paints), and the DICOM halving
// and tensor commands as a person runs them: the program started with --command and --choose.
#include "platform/VelmoranApp.h"
#include "document/VelmoranDoc.h"
#include "harnoch/KVQ_Harnoch.h"
#include "headless_run.h"
#include "temp_folder.h"
#include "test_support.h"
#include "shell_quoted.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

// Sample images that come with the pydicom package. The tests rely on their sizes: MR_small is 64
// x 64 and CT_small 128 x 128.
const std::filesystem::path kPydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files";

// Runs the load commands inside the test process. The prompts object hands the document the queued
// file choices and collects the messages it would show, so no window is needed.
class DicomThumbnails : public ::testing::Test {
protected:
    // Which of the 100 thumbnails show something: each is painted alone into a black picture.
    static std::vector<bool> PaintedThumbnails(const CVelmoranDoc& doc, int cell) {
        // The result is indexed like the thumbnails, which lets a test compare all 100 places at
        // once and catch one that should have been emptied.
        std::vector<bool> painted;
        for (int i = 0; i < 100; ++i) {
            // Room for ten by ten cells, so a thumbnail is seen wherever in the grid its index
            // puts it.
            QImage picture(10 * cell, 10 * cell, QImage::Format_RGB32);
            // A new QImage holds undefined pixels. Without the fill, leftover memory could pass
            // for a painted thumbnail.
            picture.fill(Qt::black);
            QPainter painter(&picture);
            doc.m_SliceBitmaps.DrawThumbnail(painter, 0, 0, i);
            // Painting must be finished before the pixels are read.
            painter.end();
            bool any = false;
            // Both loops stop at the first pixel that is not black. A thumbnail that is black
            // throughout would therefore count as not painted.
            for (int y = 0; y < picture.height() && !any; ++y)
                for (int x = 0; x < picture.width() && !any; ++x) any = picture.pixel(x, y) != qRgb(0, 0, 0);
            painted.push_back(any);
        }
        return painted;
    }

    // Declared first, so it is set up before the other members and torn down after them.
    QtTestEnvironment m_environment;
    TempFolder m_folder;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
};

TEST_F(DicomThumbnails, ASeriesOfTwelveScannerNamesFillsTheFirstTwelveThumbnails) {
    // Twelve copies of one image under numbered names, IM0001.dcm to IM0012.dcm.
    for (int i = 1; i <= 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IM%04d.dcm", i);
        std::filesystem::copy_file(kPydicomFiles / "MR_small.dcm", m_folder.Path() / name);
    }
    CVelmoranDoc doc(m_app, m_prompts);
    // An earlier, longer series leaves nothing behind: 20 thumbnails first.
    for (int i = 13; i <= 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IM%04d.dcm", i);
        std::filesystem::copy_file(kPydicomFiles / "MR_small.dcm", m_folder.Path() / name);
    }
    // Only the first file is chosen; the command has to find the other nineteen in the folder
    // itself.
    m_prompts.openFiles.push_back(QString::fromStdString((m_folder.Path() / "IM0001.dcm").string()));
    doc.OnLoadDicomSeries();
    std::vector<bool> twenty(100, false);
    std::fill(twenty.begin(), twenty.begin() + 20, true);
    EXPECT_EQ(PaintedThumbnails(doc, 64), twenty);

    // Takes the folder back to twelve files. The second load uses the same document, so thumbnails
    // 12 to 19, counted from 0, are still filled from the first load and must be cleared.
    for (int i = 13; i <= 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IM%04d.dcm", i);
        std::filesystem::remove(m_folder.Path() / name);
    }
    // The choice is queued again because each load asks for a file.
    m_prompts.openFiles.push_back(QString::fromStdString((m_folder.Path() / "IM0001.dcm").string()));
    doc.OnLoadDicomSeries();
    std::vector<bool> expected(100, false);
    std::fill(expected.begin(), expected.begin() + 12, true);
    EXPECT_EQ(PaintedThumbnails(doc, 64), expected);
    EXPECT_EQ(doc.m_nDisplayMode, kDisplayThumbnailMosaic);
    EXPECT_TRUE(m_prompts.messages.isEmpty()) << m_prompts.messages.join(u'\n').toStdString();

    // The mosaic as the view paints it, for a person to look at.
    QImage mosaic(640, 640, QImage::Format_RGB32);
    mosaic.fill(Qt::black);
    QPainter painter(&mosaic);
    for (int i = 0; i < 100; ++i) doc.m_SliceBitmaps.DrawThumbnail(painter, 0, 0, i);
    painter.end();
    // The picture is saved only when the environment variable names a folder; an ordinary run
    // leaves no file behind.
    if (const char* out = std::getenv("VELMORAN_GRAB_FOLDER")) mosaic.save(QString(out) + "/dicom_mosaic.png");
    // Each painted pixel is the file's value through its window (600 / 1600), upright: the file's
    // first row at the top, as pydicom's pixel_array lists it.
    KVQ_Harnoch reader;
    DICOMIMAGEINFHEAD* header = nullptr;
    int* pixels = nullptr;
    // Asserted because the loop below reads through the pointer, which stays null if the read
    // fails.
    ASSERT_EQ(reader.DICOMReadBuffer((kPydicomFiles / "MR_small.dcm").string(), &header, nullptr, nullptr, &pixels), 1);
    int mismatches = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The window of centre 600 and width 1600 runs from -200 to 1400. Values at or beyond
            // the ends become 0 or 255. In between they scale and round down: 600 gives 800 x 255
            // / 1600 = 127.5, so 127.
            const int v = pixels[y * 64 + x], lo = 600 - 800, hi = 600 + 800;
            const int grey = v >= hi ? 255 : v <= lo ? 0 : static_cast<int>(std::floor((v - lo) * (255.0 / 1600)));
            // Mismatches are counted so that a wrong picture gives one failure and not up to 4096.
            // Only the mosaic's top left 64 x 64 pixels are compared, which is where the first
            // thumbnail lies.
            mismatches += qGray(mosaic.pixel(x, y)) != grey;
        }
    EXPECT_EQ(mismatches, 0);
}

// Three loads on one document: a readable file, one that cannot be decoded, and a cancelled
// choice. Each must deal rightly with what the load before it left behind.
TEST_F(DicomThumbnails, OneFileShowsAloneAndAnUnreadableOneSaysWhy) {
    CVelmoranDoc doc(m_app, m_prompts);
    m_prompts.openFiles.push_back(QString::fromStdString((kPydicomFiles / "CT_small.dcm").string()));
    doc.OnLoadDicomFile();
    EXPECT_EQ(doc.m_nDisplayMode, kDisplayFirstThumbnail);
    std::vector<bool> first(100, false);
    first[0] = true;
    EXPECT_EQ(PaintedThumbnails(doc, 128), first);
    EXPECT_TRUE(m_prompts.messages.isEmpty());

    m_prompts.openFiles.push_back(QString::fromStdString((kPydicomFiles / "JPEG2000.dcm").string()));
    doc.OnLoadDicomFile();
    // The CT image from the load before must be gone, so that the old picture is not taken for the
    // file that failed.
    EXPECT_EQ(PaintedThumbnails(doc, 128), std::vector<bool>(100, false));
    // The DICOM layer's message reaches the window thread queued.
    ProcessEventsUntil([this] { return !m_prompts.messages.isEmpty(); });
    // Exactly one message, asserted before the first one is indexed.
    ASSERT_EQ(m_prompts.messages.size(), 1);
    EXPECT_TRUE(m_prompts.messages[0].contains(QStringLiteral("cannot decode"))) << m_prompts.messages[0].toStdString();

    // Cancel changes nothing.
    doc.m_nDisplayMode = kDisplayThreePanes;
    // No further file was queued, so this prompt counts as cancelled. The mode was set to three
    // panes just before, because a load that went ahead would switch it to the single thumbnail
    // and so be noticed.
    doc.OnLoadDicomFile();
    EXPECT_EQ(doc.m_nDisplayMode, kDisplayThreePanes);
}

TEST_F(DicomThumbnails, AMonochromeOneImageIsShownWithItsGreysTurnedOver) {
    // The same pixels stored as MONOCHROME1 (bright is low) must look the other way round.
    const std::filesystem::path original = kPydicomFiles / "MR_small.dcm";
    const std::filesystem::path inverted = m_folder.Path() / "MR_small_monochrome1.dcm";
    // Only the photometric tag is rewritten and the stored pixel values stay as they are. Any
    // difference on screen therefore comes from how the tag is treated.
    const std::string command = ShellQuoted(VELMORAN_PYTHON) +
                                " -c \"import pydicom,sys; d=pydicom.dcmread(sys.argv[1]); "
                                "d.PhotometricInterpretation='MONOCHROME1'; d.save_as(sys.argv[2])\" '" +
                                original.string() + "' '" + inverted.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // Loads a file into a new document and returns its first thumbnail, so the second picture
    // cannot show anything of the first. The prompts are shared, which lets one check at the end
    // cover the messages of both loads.
    auto shown = [&](const std::filesystem::path& path) {
        CVelmoranDoc doc(m_app, m_prompts);
        m_prompts.openFiles.push_back(QString::fromStdString(path.string()));
        doc.OnLoadDicomFile();
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        doc.m_SliceBitmaps.DrawThumbnail(painter, 0, 0, 0);
        painter.end();
        return picture;
    };
    const QImage plain = shown(original), turned = shown(inverted);
    int mismatches = 0, dark = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Turned over means 255 minus the grey: 0 becomes 255 and 200 becomes 55.
            mismatches += qGray(turned.pixel(x, y)) != 255 - qGray(plain.pixel(x, y));
            dark += qGray(plain.pixel(x, y)) < 128;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(dark, 0);  // the picture has greys on both sides, so turning it over shows
    EXPECT_TRUE(m_prompts.messages.isEmpty());

    // The values a person reads stay the file's.
    KVQ_Harnoch first, second;
    DICOMIMAGEINFHEAD* header = nullptr;
    int *plainValues = nullptr, *turnedValues = nullptr;
    ASSERT_EQ(first.DICOMReadBuffer(original.string(), &header, nullptr, nullptr, &plainValues), 1);
    ASSERT_EQ(second.DICOMReadBuffer(inverted.string(), &header, nullptr, nullptr, &turnedValues), 1);
    // All 4096 values agree, so the turning over belongs to the display and the reader must not
    // apply it to the numbers.
    EXPECT_TRUE(std::equal(plainValues, plainValues + 64 * 64, turnedValues));
}

// The program as a person's script starts it, headless, in the scratch folder with its own data
// root and settings; `messages` are the texts of its "message: " lines.
struct ProgramRun {
    // Stays at -1 unless a run fills it in, so an empty result does not look like success.
    int exitCode = -1;
    QStringList messages;
    QString all;            // every printed line
    std::string described;  // for a failed expectation
};

// Puts --headless before the arguments and keeps the data root in a subfolder of the scratch
// folder, so a run does not touch the user's own data.
ProgramRun RunVelmoran(const QStringList& arguments, const std::filesystem::path& scratch) {
    const HeadlessRun run =
        RunProgram(QStringLiteral(VELMORAN_PROGRAM), QStringList{QStringLiteral("--headless")} + arguments,
                   QString::fromStdString(scratch.string()), QString::fromStdString((scratch / "root").string()));
    // The values are matched to the fields by position, so this list must keep the order of the
    // struct.
    return ProgramRun{run.exitCode, MessagesOf(run), run.out.join(u'\n'), Describe(run)};
}

// The series is generated anew for each test because the tests delete and rename its files.
class DtiFolderCommand : public ::testing::Test {
protected:
    void SetUp() override {
        m_series = m_folder.Path() / "dti_series";
        const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                                    ShellQuoted(VELMORAN_TEST_DATA "/dti/make_dwi_series.py") + " " +
                                    ShellQuoted(m_series.string());
        // A fatal failure in SetUp keeps the test body from running on a series that was not made.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    QString Series() const { return QString::fromStdString(m_series.string()); }

    TempFolder m_folder;
    std::filesystem::path m_series;
};

TEST_F(DtiFolderCommand, WritesTensorAndFaThatMatchDipy) {
    const ProgramRun run = RunVelmoran({"--command", "32899", "--choose", Series()}, m_folder.Path());
    ASSERT_EQ(run.exitCode, 0) << run.described;
    EXPECT_EQ(run.messages, QStringList{"Obtaining tensor and FA files finish"}) << run.described;
    // Checked before Python runs, so a missing output is reported as such and not as a script
    // error.
    ASSERT_TRUE(std::filesystem::exists(m_series / "Tensor.nii"));
    ASSERT_TRUE(std::filesystem::exists(m_series / "FA.nii"));
    // nibabel reads both files; FA against dipy's, the tensor's shape and type.
    const std::string script =
        "import nibabel as nib, numpy as np\n"
        "fa = nib.load(\"" + (m_series / "FA.nii").string() + "\")\n"
        "t = nib.load(\"" + (m_series / "Tensor.nii").string() + "\")\n"
        "ref = np.fromfile(\"" + (m_series / "reference/fa.f64").string() + "\").reshape(10, 10, 10, order=\"F\")\n"
        "print(fa.shape, fa.get_data_dtype(), t.shape, t.get_data_dtype(), bool(np.abs(fa.get_fdata() - ref).max() < 1e-5))\n";
    // One printed line covers it all: shape and type of both files, and whether FA stays within
    // 1e-5 of the reference at every voxel. The tensor has six volumes, one for each distinct
    // element of a symmetric 3 x 3 matrix; its values are not compared directly.
    EXPECT_EQ(RunPython(script), "(10, 10, 10) float32 (10, 10, 10, 6) float32 True\n");
}

// Three refusals in turn on one folder, each built on the state the one before left, so the order
// of the steps matters.
TEST_F(DtiFolderCommand, AFolderMissingAVolumeOrWithTooFewBValuesIsRefused) {
    // A volume is a header and an image file, and both go, which leaves a gap at 7 among volumes 1
    // to 65.
    std::filesystem::remove(m_series / "dwi_7.hdr");
    std::filesystem::remove(m_series / "dwi_7.img");
    ProgramRun run = RunVelmoran({"--command", "32899", "--choose", Series()}, m_folder.Path());
    EXPECT_EQ(run.messages, QStringList{"Volume 7 is missing; the folder was not used."}) << run.described;
    EXPECT_FALSE(std::filesystem::exists(m_series / "FA.nii"));

    // Renumbered to 64 volumes, the 65 b-values no longer describe the folder.
    std::filesystem::rename(m_series / "dwi_65.hdr", m_series / "dwi_7.hdr");
    std::filesystem::rename(m_series / "dwi_65.img", m_series / "dwi_7.img");
    run = RunVelmoran({"--command", "32899", "--choose", Series()}, m_folder.Path());
    // Moving volume 65 into the gap gives 1 to 64 without a break, so the check for missing
    // volumes passes and the count of b-values is what stops the run.
    EXPECT_EQ(run.messages,
              QStringList{"The folder holds 64 volumes, but small_64D.bval describes 65; no tensor was fitted"})
        << run.described;

    std::filesystem::remove(m_series / "small_64D.bval");
    run = RunVelmoran({"--command", "32899", "--choose", Series()}, m_folder.Path());
    EXPECT_EQ(run.messages, QStringList{"Opening file *.BVAL failed"}) << run.described;
    // Nothing deletes a tensor file between the runs, so this one check speaks for all three.
    EXPECT_FALSE(std::filesystem::exists(m_series / "Tensor.nii"));
}

// The first run has only DICOM files and must succeed; the second adds a text file and must still
// halve the others while naming the one it could not.
TEST(DicomFolderCommand, HalvesEveryDicomFileAndNamesTheOnesItCouldNot) {
    TempFolder folder;
    const std::filesystem::path series = folder.Path() / "series";
    std::filesystem::create_directories(series);
    std::filesystem::copy_file(kPydicomFiles / "MR_small.dcm", series / "IM0001.dcm");
    std::filesystem::copy_file(kPydicomFiles / "CT_small.dcm", series / "IM0002.dcm");
    const QString seriesPath = QString::fromStdString(series.string());
    ProgramRun run = RunVelmoran({"--command", "32898", "--choose", seriesPath}, folder.Path());
    EXPECT_EQ(run.exitCode, 0) << run.described;
    EXPECT_EQ(run.messages, QStringList{"DICOM files transformation from 256 to 128 finish"}) << run.described;
    EXPECT_TRUE(std::filesystem::exists(series / "128" / "IM0001.dcm"));
    EXPECT_TRUE(std::filesystem::exists(series / "128" / "IM0002.dcm"));
    // The job named each file on the progress window's step line and filled the bar.
    const QStringList lines = run.all.split(u'\n');
    // indexOf gives -1 when the line is absent. Asking for first >= 0 and second > first therefore
    // proves that both lines are there and in order.
    const qsizetype first = lines.indexOf(QStringLiteral("step: IM0001.dcm"));
    const qsizetype second = lines.indexOf(QStringLiteral("step: IM0002.dcm"));
    EXPECT_TRUE(first >= 0 && second > first) << run.all.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("progress: 100 %"))) << run.all.toStdString();
    const std::string script = "import pydicom\n"
                               "for n in (\"IM0001.dcm\", \"IM0002.dcm\"):\n"
                               "    d = pydicom.dcmread(\"" + (series / "128").string() + "/\" + n)\n"
                               "    print(d.Rows, d.Columns, end=\" \")\n";
    // Each image is halved from its own size: 64 becomes 32 and 128 becomes 64. The script ends
    // each print with a space, hence the one at the end.
    EXPECT_EQ(RunPython(script), "32 32 64 64 ");

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // program starts.
    std::ofstream(series / "scan_log.txt") << "not an image\n";
    run = RunVelmoran({"--command", "32898", "--choose", seriesPath}, folder.Path());
    ASSERT_EQ(run.messages.size(), 1) << run.described;
    // The total is 3, so the subfolder "128" left by the first run is not counted as a file.
    EXPECT_TRUE(run.messages[0].startsWith(QStringLiteral("2 of 3 files were halved into the folder \"128\". ")))
        << run.messages[0].toStdString();
    EXPECT_TRUE(run.messages[0].contains(QStringLiteral("scan_log.txt"))) << run.messages[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists(series / "128" / "scan_log.txt"));
}

}  // namespace

namespace {

// The same two load commands, now started as a separate process for each row. IM0009.dcm is never
// copied and so stands for a missing file, while J2K.dcm exists but cannot be decoded. Both
// messages must give the full path.
TEST(DicomThumbnailCommands, RunThroughTheCommandRunnerAndSayWhatTheyCouldNotShow) {
    TempFolder folder;
    for (int i = 1; i <= 3; ++i)
        std::filesystem::copy_file(kPydicomFiles / "MR_small.dcm", folder.Path() / ("IM000" + std::to_string(i) + ".dcm"));
    std::filesystem::copy_file(kPydicomFiles / "JPEG2000.dcm", folder.Path() / "J2K.dcm");
    const auto path = [&folder](const char* name) { return QString::fromStdString((folder.Path() / name).string()); };
    const struct {
        QStringList arguments;
        QStringList messages;
    } cases[] = {
        {{"--command", "32893", "--choose", path("IM0001.dcm")}, {}},
        {{"--command", "32894", "--choose", path("IM0002.dcm")}, {}},
        {{"--command", "32893", "--choose", path("IM0009.dcm")}, {path("IM0009.dcm") + " could not be opened"}},
        {{"--command", "32894", "--choose", path("J2K.dcm")},
         {path("J2K.dcm") +
          " could not be shown: its pixel data is compressed as JPEG 2000 (Lossless or Lossy), which this program "
          "cannot decode."}},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunVelmoran(c.arguments, folder.Path());
        EXPECT_EQ(run.exitCode, c.messages.isEmpty() ? 0 : 3) << run.described;  // 3: a failure was shown
        // Joining the lists compares the number, order and wording of the messages at once; an
        // expected empty list becomes an empty text.
        EXPECT_EQ(run.messages.join(u'\n').toStdString(), c.messages.join(u'\n').toStdString());
    }
}

}  // namespace
