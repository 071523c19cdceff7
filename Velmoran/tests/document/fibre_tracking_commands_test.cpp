// The DTI fibre tracking commands on a synthetic tube on the data root's 2 mm template grid: the
// conversions run as the program with --command and --choose and read back by nibabel; the
// tracking image shown in the panes and the 3D tracks drawn by the view, through the command
// runner inside this process so the window can be grabbed (PNGs in the temporary folder, to be
// looked at). The 3D tracks need OpenGL: that test runs with an X display (xvfb-run) only.
#include "app/CommandLine.h"
#include "app/CommandRunner.h"
#include "app/MainFrame.h"
#include "platform/VelmoranApp.h"
#include "headless_run.h"
#include "document/VelmoranDoc.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "platform/ConsolePrompts.h"
#include "platform/QtDeviceContext.h"
#include "prepared_data_root.h"
#include "test_support.h"
#include "viewer/VelmoranView.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include "missing_test_data.h"

namespace {

// With a display the program's own platform (the OpenGL pictures need it); offscreen otherwise.
const bool kUseDisplay = [] {
    if (std::getenv("DISPLAY") == nullptr) return false;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}();

const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);

// The data root's template grid: 91 x 109 x 91, 2 mm, world (0, 0, 0) at voxel (45, 63, 36).
constexpr int kNx = 91, kNy = 109, kNz = 91;
constexpr int kVoxels = kNx * kNy * kNz;
constexpr int kOriginX = 45, kOriginY = 63, kOriginZ = 36;
constexpr int kTubeFirstX = 10, kTubeLastX = 80;
// Two tubes along x, off the cursor's crosshair lines: one in the axial slice through the origin,
// one in the coronal slice.
constexpr int kAxialTubeY = kOriginY + 12, kCoronalTubeZ = kOriginZ + 9;
int Index(int x, int y, int z) { return x + kNx * (y + kNy * z); }

// FA 0.7 and direction x along the tubes, and a 10-voxel stub along y elsewhere, FA 0.7, which is
// tracking noise; FA 0 and no direction everywhere else.
struct TubeFields {
    std::vector<float> fa = std::vector<float>(kVoxels, 0.0f);
    std::vector<float> directions = std::vector<float>(3 * kVoxels, 0.0f);
    TubeFields() {
        for (int x = kTubeFirstX; x <= kTubeLastX; ++x) {
            for (const int v : {Index(x, kAxialTubeY, kOriginZ), Index(x, kOriginY, kCoronalTubeZ)}) {
                fa[v] = 0.7f;
                directions[v] = 1.0f;
            }
        }
        for (int y = 20; y < 30; ++y) {
            fa[Index(kOriginX, y, kOriginZ)] = 0.7f;
            directions[kVoxels + Index(kOriginX, y, kOriginZ)] = 1.0f;
        }
    }
};

void WriteFloats(const QString& path, const std::vector<float>& values) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

class FibreTrackingCommands : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApplication();
        UseTemporaryDataRootAndSettings();
        std::string why;
        m_root = UsePreparedDataRoot(why);
        if (m_root.empty()) SKIP_FOR_MISSING_DATA(why);
        const TubeFields tube;
        WriteFloats(WorkFile("fa.dat"), tube.fa);
        WriteFloats(WorkFile("dirs.dat"), tube.directions);
    }

    // The program run headless in the work folder, on the prepared data root unless `root` is given.
    HeadlessRun Run(QStringList arguments, QString root = QString()) {
        if (root.isEmpty()) root = QString::fromStdString(m_root.string());
        arguments.prepend(QStringLiteral("--headless"));
        return RunProgram(kProgram, arguments, m_work.path(), root);
    }

    // Runs a command line through the command runner on a main window of this process (the
    // program's own pieces, as Startup puts them together); the printed lines are returned.
    QStringList RunInWindow(const QStringList& arguments) {
        const auto parsed = ParseCommandLine(arguments);
        EXPECT_TRUE(std::holds_alternative<CommandLine>(parsed));
        const CommandLine line = std::get<CommandLine>(parsed);
        QStringList printed;
        const auto print = [&printed](const QString& text) { printed.append(text); };
        m_prompts = std::make_unique<ConsolePrompts>(line.answers, nullptr, print);
        m_app = std::make_unique<CVelmoranApp>();
        m_doc = std::make_unique<CVelmoranDoc>(*m_app, *m_prompts);
        m_frame = std::make_unique<CMainFrame>(*m_app, *m_doc);
        m_frame->resize(1200, 800);
        m_frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
        CommandRunner runner(line, *m_frame, *m_doc, print, print);
        runner.Start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return runner.IsFinished(); }, 60000));
        EXPECT_EQ(runner.ExitStatus(), 0);
        QApplication::processEvents();
        return printed;
    }

    QString WorkFile(const QString& name) const { return m_work.filePath(name); }
    QStringList WorkFiles() const { return QDir(m_work.path()).entryList(QDir::Files, QDir::Name); }
    static QString GrabFolder() { return TestPicturesFolder(QStringLiteral("fibre_tracking")); }

    std::filesystem::path m_root;
    QTemporaryDir m_dir;
    QTemporaryDir m_work;
    std::unique_ptr<ConsolePrompts> m_prompts;
    std::unique_ptr<CVelmoranApp> m_app;
    std::unique_ptr<CVelmoranDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(FibreTrackingCommands, ConversionsWriteFaAndDirectionColoursOnTheTemplate) {
    const HeadlessRun fa = Run({"--command", "32786", "--choose", WorkFile("fa.dat"), "--choose", WorkFile("fa_out.nii")});
    ASSERT_EQ(fa.exitCode, 0) << Describe(fa);
    EXPECT_EQ(fa.out, QStringList{"message: Dat file transformation is complete"}) << Describe(fa);
    const HeadlessRun rgb =
        Run({"--command", "32811", "--choose", WorkFile("dirs.dat"), "--choose", WorkFile("rgb_out.hdr")});
    ASSERT_EQ(rgb.exitCode, 0) << Describe(rgb);
    EXPECT_EQ(rgb.out, QStringList{"message: RGB Dat file transformation is complete"}) << Describe(rgb);
    EXPECT_EQ(WorkFiles(), (QStringList{"dirs.dat", "fa.dat", "fa_out.nii", "rgb_out.hdr", "rgb_out.img"}));

    // nibabel reads both on the template's grid and orientation, with the files' values: FA as
    // float32, the directions as RGB bytes |d| * 255.
    const std::string template_ = (m_root / "WorkSpace/Template/DTIFA.hdr").string();
    const std::string checked = RunPython(
        "import nibabel as nib, numpy as np\n"
        "t = nib.load(\"" + template_ + "\")\n"
        "shape = t.shape[:3]\n"
        "fa = np.fromfile(\"" + WorkFile("fa.dat").toStdString() + "\", \"<f4\").reshape(shape, order=\"F\")\n"
        "d = np.fromfile(\"" + WorkFile("dirs.dat").toStdString() + "\", \"<f4\").reshape((3,) + shape[::-1]).transpose(3, 2, 1, 0)\n"
        "a = nib.load(\"" + WorkFile("fa_out.nii").toStdString() + "\")\n"
        "b = nib.load(\"" + WorkFile("rgb_out.hdr").toStdString() + "\")\n"
        "got = np.asanyarray(b.dataobj)\n"
        "rgb = np.stack([got[\"R\"], got[\"G\"], got[\"B\"]], -1)\n"
        "want = np.floor(np.minimum(np.abs(d), 1) * 255 + 0.5).astype(np.uint8)\n"
        "print(a.shape, a.get_data_dtype(), np.allclose(a.affine, t.affine), np.array_equal(np.asanyarray(a.dataobj), fa))\n"
        "print(b.shape, np.allclose(b.affine, t.affine), np.array_equal(rgb, want), int((rgb[..., 0] == 255).sum()))\n");
    EXPECT_EQ(checked, "(91, 109, 91) float32 True True\n(91, 109, 91) True True 142\n");
}

TEST_F(FibreTrackingCommands, CancelledChoosersAndWrongSizesWriteNothing) {
    WriteFloats(WorkFile("short.dat"), std::vector<float>(1000, 0.5f));
    struct Case {
        QStringList arguments;
        QStringList out;
    };
    const Case cases[] = {
        {{"--command", "32786", "--choose", ""}, {}},
        {{"--command", "32811", "--choose", WorkFile("dirs.dat"), "--choose", ""}, {}},
        {{"--command", "32785", "--choose", WorkFile("fa.dat"), "--choose", ""}, {}},
        {{"--command", "32788", "--choose", WorkFile("fa.dat"), "--choose", WorkFile("dirs.dat"), "--choose", ""}, {}},
        {{"--command", "32786", "--choose", WorkFile("short.dat"), "--choose", WorkFile("never.nii")},
         {"message: The FA file was not converted: \"" + WorkFile("short.dat") +
          "\" is 4000 bytes, not the 3610516 bytes of 1 float32 volume(s) on a grid of 902629 voxels."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const HeadlessRun run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, c.out.isEmpty() ? 0 : 3) << Describe(run);  // 3: a failure was shown
        EXPECT_EQ(run.out, c.out) << Describe(run);
        EXPECT_EQ(WorkFiles(), (QStringList{"dirs.dat", "fa.dat", "short.dat"}));
    }
    // A data root without the header templates.
    const QString emptyRoot = m_dir.filePath(QStringLiteral("empty-root"));
    QDir().mkpath(emptyRoot);
    for (const char* id : {"32785", "32786"}) {
        const HeadlessRun run =
            Run({"--command", id, "--choose", WorkFile("fa.dat"), "--choose", WorkFile(id == std::string("32785") ? "dirs.dat" : "x.nii")},
                emptyRoot);
        EXPECT_EQ(run.out, QStringList{"message: Opening file failed"}) << Describe(run);
    }
    EXPECT_EQ(WorkFiles(), (QStringList{"dirs.dat", "fa.dat", "short.dat"}));
}

TEST_F(FibreTrackingCommands, FaWeightedAndSeededTrackingImagesReplaceTheCurrentImage) {
    // One seed on the axial tube only, on the template grid.
    std::vector<unsigned char> seeds(kVoxels, 0);
    seeds[Index(40, kAxialTubeY, kOriginZ)] = 1;
    WriteTestImage(WorkFile("seeds.nii").toStdString(), kNx, kNy, kNz, 1, DT_UINT8_CODE, 1, seeds, -kOriginX,
                   -kOriginY, -kOriginZ);
    ScriptedPrompts prompts;
    CVelmoranApp app;
    CVelmoranDoc doc(app, prompts);
    const auto count = [&](int value) {
        const uint8_t* rgb = static_cast<const uint8_t*>(doc.m_pImage->data);
        int n = 0;
        for (int v = 0; v < kVoxels; ++v) n += rgb[3 * v] == value && rgb[3 * v + 1] == 0 && rgb[3 * v + 2] == 0;
        return n;
    };
    prompts.openFiles = {WorkFile("fa.dat"), WorkFile("dirs.dat")};
    doc.OnDTIVecFAFactTrack();
    ASSERT_NE(doc.m_pImage, nullptr);
    // 0.7f is 0.69999999, times 255 is 178.49999: 178 on both tubes.
    EXPECT_EQ(count(178), 2 * (kTubeLastX - kTubeFirstX + 1));
    const size_t ownedAfterOne = doc.m_pNiftiIO->OwnedImageCount();
    nifti_image* first = doc.m_pImage;
    prompts.openFiles = {WorkFile("fa.dat"), WorkFile("dirs.dat")};
    doc.OnDTIVecFAFactTrack();
    // The replaced header template and tracking image are released, not kept.
    EXPECT_EQ(doc.m_pNiftiIO->OwnedImageCount(), ownedAfterOne);
    EXPECT_NE(doc.m_pImage, first);
    EXPECT_EQ(doc.m_pDTIProcessing->ReleaseImage(first), 0);

    prompts.openFiles = {WorkFile("fa.dat"), WorkFile("dirs.dat"), WorkFile("seeds.nii")};
    doc.OnDTINewFactTrack();
    EXPECT_EQ(count(255), kTubeLastX - kTubeFirstX + 1);  // the seeded tube only
    EXPECT_EQ(doc.Cursor().x, kOriginX);  // the seed image's origin
    EXPECT_EQ(doc.Cursor().z, kOriginZ);
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u'\n').toStdString();
}

TEST_F(FibreTrackingCommands, TrackingImageOfTheTubeIsShownInThePanes) {
    const QStringList printed =
        RunInWindow({"--command", "32785", "--choose", WorkFile("fa.dat"), "--choose", WorkFile("dirs.dat")});
    EXPECT_TRUE(printed.isEmpty()) << printed.join(u'\n').toStdString();
    ASSERT_NE(m_doc->m_pImage, nullptr);
    EXPECT_EQ(m_doc->m_pImage->datatype, DT_RGB24_CODE);
    EXPECT_EQ(m_doc->m_pImage->nx * m_doc->m_pImage->ny * m_doc->m_pImage->nz, kVoxels);
    // The cursor is the origin voxel, so one tube lies in the axial and one in the coronal slice.
    EXPECT_EQ(m_doc->Cursor().x, kOriginX);
    EXPECT_EQ(m_doc->Cursor().y, kOriginY);
    EXPECT_EQ(m_doc->Cursor().z, kOriginZ);
    const uint8_t* rgb = static_cast<const uint8_t*>(m_doc->m_pImage->data);
    int red = 0, other = 0;
    for (int v = 0; v < kVoxels; ++v) {
        if (rgb[3 * v] == 255 && rgb[3 * v + 1] == 0 && rgb[3 * v + 2] == 0) ++red;
        else if (rgb[3 * v] || rgb[3 * v + 1] || rgb[3 * v + 2]) ++other;
    }
    EXPECT_EQ(red, 2 * (kTubeLastX - kTubeFirstX + 1));
    EXPECT_EQ(other, 0);  // the 10-voxel stub is noise

    const QImage window = m_frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
    window.save(GrabFolder() + QStringLiteral("/tracking_image_32785.png"));
    // Two red lines (axial and coronal) of the tubes' length (the panes show slices at least 1:1;
    // the crosshair hides one pixel of each), and nothing green: count the red pixels by rows.
    const int tubeLength = kTubeLastX - kTubeFirstX + 1;
    int redRows = 0, coloured = 0;
    for (int y = 0; y < window.height(); ++y) {
        int red = 0;
        for (int x = 0; x < window.width(); ++x) {
            const QRgb p = window.pixel(x, y);
            red += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
            coloured += qGreen(p) > 200 && qRed(p) < 60;
        }
        redRows += red >= tubeLength - 1;
    }
    EXPECT_EQ(redRows, 2);
    EXPECT_EQ(coloured, 0);
}

TEST_F(FibreTrackingCommands, TracksOfTheTubeAreDrawnIn3D) {
    if (!kUseDisplay) SKIP_FOR_MISSING_SETUP("no X display (run under xvfb-run)");
    // The picture of the tracks from above is (int) of the grid's diagonal square and is drawn from
    // raster position (200, 140) of that square, so only a grid whose diagonal passes 200 voxels
    // shows: the 1 mm template grid, 181 x 217 x 181 (a 335-pixel square). A tube along x at
    // y = 100, z = 90 from x = 20 to 120 lies in the part of the picture that shows.
    constexpr int nx = 181, ny = 217, nz = 181, side = 335, first = 20, last = 120, row = 100;
    const int64_t voxels = static_cast<int64_t>(nx) * ny * nz;
    {
        std::vector<float> fa(static_cast<size_t>(voxels), 0.0f), directions(3 * static_cast<size_t>(voxels), 0.0f);
        for (int x = first; x <= last; ++x) {
            const int64_t v = x + static_cast<int64_t>(nx) * (row + static_cast<int64_t>(ny) * 90);
            fa[static_cast<size_t>(v)] = 0.7f;
            directions[static_cast<size_t>(v)] = 1.0f;
        }
        WriteFloats(WorkFile("fa1mm.dat"), fa);
        WriteFloats(WorkFile("dirs1mm.dat"), directions);
    }
    // The seed image: every voxel of the grid.
    WriteTestImage(WorkFile("seeds.nii").toStdString(), nx, ny, nz, 1, DT_UINT8_CODE, 1,
                   std::vector<unsigned char>(static_cast<size_t>(voxels), 1));
    const QStringList printed = RunInWindow({"--command", "32822", "--choose", WorkFile("fa1mm.dat"), "--choose",
                                             WorkFile("dirs1mm.dat"), "--choose", WorkFile("seeds.nii")});
    EXPECT_TRUE(printed.isEmpty()) << printed.join(u'\n').toStdString();
    EXPECT_EQ(m_doc->m_pImage, nullptr);  // no document state changes
    GLPresentationSurface* surface = m_frame->View()->GLSurface();
    ASSERT_NE(surface, nullptr);
    const QImage picture = surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
    picture.save(GrabFolder() + QStringLiteral("/tracks_3d_32822.png"));
    // Every lit pixel is red, and together they are the tube: the picture's pixels land at zoom 1
    // from the raster position (200, 140) of the square stretched over the view, so the tube is
    // the pixels 20 .. 120 to the right of it on the row 100 above it.
    int left = picture.width(), right = -1, top = picture.height(), bottom = -1, notRed = 0, lit = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (qRed(p) < 30 && qGreen(p) < 30 && qBlue(p) < 30) continue;
            ++lit;
            if (!(qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60)) ++notRed;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    ASSERT_GT(lit, 0);
    EXPECT_EQ(notRed, 0);
    const int originX = 200 * picture.width() / side, originY = 140 * picture.height() / side;
    const int fromBottom = picture.height() - 1 - bottom;
    EXPECT_NEAR(left, originX + first, 2);
    EXPECT_NEAR(right, originX + last, 2);
    EXPECT_NEAR(fromBottom, originY + row, 2);
    EXPECT_EQ(top, bottom);  // one pixel row
}

}  // namespace
