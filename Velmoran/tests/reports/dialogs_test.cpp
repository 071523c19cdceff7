// The view's launchers, the progress window, the image information dialog and the region index
// dialogs.

#include "app/MainFrame.h"
#include "core/MenuCommands.h"
#include "platform/VelmoranApp.h"
#include "app/ModelessDialogs.h"
#include "document/VelmoranDoc.h"
#include "platform/LibraryMessageSink.h"
#include "platform/ProgressWin.h"
#include "platform/QtUserPrompts.h"
#include "reports/ImageInfoText.h"
#include "reports/IndexesAALDlg.h"
#include "reports/IndexesBADlg.h"
#include "reports/InfoShowDlg.h"
#include "reports/RegionIndexText.h"
#include "test_support.h"
#include "velmoran_common/data_root.h"
#include "viewer/VelmoranView.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QCursor>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <algorithm>

namespace {

const QString kDialogTemplate = QStringLiteral("/usr/share/mricron/templates/ch2bet.nii.gz");

// The fixture's members outlive the documents, frames and views each test builds on them, since
// those are locals of the test body and go first. Messages sent through m_prompts are collected in
// its messages list, so a test can check both that one was given and that none was.
class DialogsTest : public ::testing::Test {
protected:
    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
};

// Lets the window thread run until the pixel listing being built has been shown.
void WaitForListing(CInfoShowDlg& dialog) {
    // Returns at once when no listing is being built, so callers can use it for either kind of
    // image. Otherwise a local event loop runs until ListingShown or the time limit, whichever
    // comes first; the assertion after it tells the two apart.
    if (dialog.IsBuildingListing()) {
        QEventLoop wait;
        QObject::connect(&dialog, &CInfoShowDlg::ListingShown, &wait, &QEventLoop::quit);
        QTimer::singleShot(120000, &wait, &QEventLoop::quit);  // a hung worker fails below, not forever
        wait.exec();
    }
    // ASSERT_ macros need a function returning void, and a failure here ends only this helper
    // while the calling test carries on with the failure recorded.
    ASSERT_FALSE(dialog.IsBuildingListing());
}

// Text that ends with CR LF yields an empty last element, and the line counts expected below
// depend on it: "a\r\nb\r\n" gives three elements.
QStringList SplitCrLf(const std::string& text) {
    return QString::fromStdString(text).split(QStringLiteral("\r\n"));
}

// The header fields of the checked-in expected text.
nifti_image HeaderTestImage() {
    nifti_image image;
    // Both limits have a fraction on purpose: the header text shows them cut toward zero, so 3.9
    // appears as 3 and -0.5 as 0.
    image.cal_max = 3.9f;
    image.cal_min = -0.5f;
    image.datatype = 4;
    image.dx = 2.0f;
    image.dy = 2.5f;
    image.dz = 3.0f;
    image.dt = 2.0f;
    image.nbyper = 2;
    image.nifti_type = 2;
    image.nvox = 120;
    image.dim[0] = 4;
    image.dim[4] = 5;
    image.nx = 4;
    image.ny = 3;
    image.nz = 2;
    image.nt = 5;
    image.nv = image.nu = image.nw = 1;
    image.qfac = -1.0f;
    image.qform_code = 1;
    image.sform_code = 4;
    image.qoffset_x = -90.5f;
    image.qoffset_y = 126.25f;
    image.qoffset_z = -72.0f;
    image.scl_slope = 1.0f;
    image.slice_duration = 1.75f;
    image.slice_end = 1;
    image.time_units = 24;
    image.xyz_units = 2;
    return image;
}

}  // namespace

TEST(ImageInfoText, HeaderTextEqualsTheCheckedInText) {
    QFile file(QStringLiteral(VELMORAN_TEST_DATA "/velmoran/info_header_expected.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds plain newlines while the header text uses CR LF, so every newline is widened
    // before comparing. The file is opened without the Text flag, which leaves its bytes untouched
    // until then.
    const std::string expected = file.readAll().replace("\n", "\r\n").toStdString();
    EXPECT_EQ(ImageHeaderText(HeaderTestImage()), expected);
}

TEST(ImageInfoText, SegmentsWithoutDescriptionAreLeftOut) {
    // Starts from the header of the full-text test and changes only the codes under test, so any
    // difference in the lines comes from those codes.
    nifti_image image = HeaderTestImage();
    image.datatype = 768;
    image.nifti_type = 5;
    image.sform_code = 5;
    image.time_units = 0;
    image.xyz_units = 4;
    const QStringList lines = SplitCrLf(ImageHeaderText(image));
    // Seven lines of text plus the empty element after the final CR LF or, here, the empty units
    // line: with time_units 0 and xyz_units 4 neither segment is written and lines[7] is empty.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral(" cal_max: 3  cal_min: 0"));
    // An nifti_type of 5 still gets the description belonging to 3, while the -1 tried further
    // down gets the one for negative values.
    EXPECT_EQ(lines[2], QStringLiteral("  nbyper: 2  nifti_type: 5,3==NIFTI-ASCII (1 file). "));
    // The sform_code segment would follow qform_code on this line; code 5 has no description, so
    // the line stops after qform_code.
    EXPECT_EQ(lines[5], QStringLiteral("  qfac: -1  qform_code: 1"));
    EXPECT_EQ(lines[7], QString());
    image.nifti_type = -1;
    image.time_units = 8;
    image.xyz_units = 0;
    const QStringList other = SplitCrLf(ImageHeaderText(image));
    EXPECT_EQ(other[2], QStringLiteral("  nbyper: 2  nifti_type: -1,< 0==ANALYZE. "));
    // Zero is treated differently by the two unit fields: xyz_units 0 has a description of its own
    // and is written, whereas time_units 0 above was left out.
    EXPECT_EQ(other[7], QStringLiteral("  time_units: 8, NIFTI code for seconds.  xyz_units: 0, NIFTI code for unspecified units."));
}

TEST(ImageInfoText, UInt8ListingNamesEveryValueUpToTheLargest) {
    const unsigned char values[] = {0, 3, 3, 0};
    // The listing has one entry for each value from 0 to the largest present, not one for each
    // voxel. Here the largest is 3, giving four entries; 1 and 2 do not occur and are written as
    // 0, and the repeated 3 appears once.
    EXPECT_EQ(UInt8ValuesText(values, 2, 2, 1), "\r\n0\r\n\r\n0\r\n\r\n0\r\n\r\n3\r\n");
    const unsigned char zeros[] = {0, 0, 0};
    // With nothing above 0 the listing stops after its first entry, so three voxels give a single
    // 0.
    EXPECT_EQ(UInt8ValuesText(zeros, 3, 1, 1), "\r\n0\r\n");
    const unsigned char high[] = {255, 1};
    const QStringList lines = SplitCrLf(UInt8ValuesText(high, 2, 1, 1));
    // Each entry is a CR LF, the number and another CR LF, so splitting N entries gives 2N + 1
    // elements and value k stands at index 1 + 2k. For 256 entries that is 513 elements, with 255
    // at index 511.
    EXPECT_EQ(lines.size(), 2 * 256 + 1);
    EXPECT_EQ(lines[1 + 2 * 255], QStringLiteral("255"));
    EXPECT_EQ(lines[1 + 2 * 1], QStringLiteral("1"));
}

// Labels 0, 2 and 3 of a uint8 image with slope 0.5 and intercept -1 are the values -1, 0 and 0.5; the
// absent label 1 keeps its 0.
TEST(ImageInfoText, UInt8ListingOfAScaledImageShowsTheLabelsValues) {
    const unsigned char values[] = {0, 3, 3, 2};
    // An absent label keeps the bare "0" while a present one is written with five decimals, so
    // label 1 (absent) and label 2 (whose value is 0.5 x 2 - 1 = 0) remain distinguishable.
    EXPECT_EQ(UInt8ValuesText(values, 2, 2, 1, VoxelScaling{0.5, -1.0}),
              "\r\n-1.00000\r\n\r\n0\r\n\r\n0.00000\r\n\r\n0.50000\r\n");
}

TEST(ImageInfoText, Float32ListingAgreesWithPrintf) {
    // The values sit where a hand-written formatter could differ from printf: halves and
    // near-halves at the fifth decimal, a tiny negative that rounds to zero but keeps its sign,
    // and a magnitude close to the largest float.
    const float values[] = {1.5f, -0.000004f, 0.000005f, 123456.789f, -3.4e38f, 1.0000049f, 0.0f, 2.675f};
    std::string expected;
    char buffer[128];
    for (size_t n = 0; n < std::size(values); ++n) {
        // The widening to double matches what printf receives for a float argument, so rounding
        // starts from the exact stored value. The buffer has ample room for the longest case,
        // -3.4e38 with its 39 digits before the point.
        std::snprintf(buffer, sizeof buffer, "  %0.5f   ", static_cast<double>(values[n]));
        // The break goes before a row rather than after it, so the text has no trailing CR LF.
        // Slices get no extra separator: with 2 x 2 x 2 values the eight numbers form four rows.
        if (n > 0 && n % 2 == 0) expected += "\r\n";  // a line per image row of nx = 2 values
        expected += buffer;
    }
    EXPECT_EQ(Float32ValuesText(values, 2, 2, 2), expected);
    // The dimensions alone decide how much is read, so the same array with 1 x 1 x 1 lists just
    // its first value.
    EXPECT_EQ(Float32ValuesText(values, 1, 1, 1), "  1.50000   ");
}

TEST(ImageInfoSort, PartitionMovesSmallerValuesForwardInTheirOrderAndReturnsThePivotIndex) {
    // Worked by hand: pivot 5; 3 stays, 1 and 2 are swapped forward as they are found, the pivot
    // takes index 3 and what was there moves to the end.
    int values[] = {3, 8, 1, 9, 2, 5};
    // Both bounds are inclusive and the last element is the pivot. In steps: 1 swaps with 8 to
    // give 3 1 8 9 2 5, then 2 swaps with 8 to give 3 1 2 9 8 5, and finally the pivot swaps with
    // the 9 at index 3.
    EXPECT_EQ(QuickSortIntPartition(values, 0, 5), 3);
    EXPECT_EQ(std::vector<int>(std::begin(values), std::end(values)), (std::vector<int>{3, 1, 2, 5, 8, 9}));
    // Within a sub-range, the values outside it stay; equal values are not "smaller".
    int ties[] = {99, 4, 4, 7, 4, -1};
    // The pivot is the 4 at index 4. No value in the range is strictly smaller, so it changes
    // places with the equal 4 at index 1 and the array looks the same. The 99 and -1 lie outside
    // and would move if the bounds were overrun.
    EXPECT_EQ(QuickSortIntPartition(ties, 1, 4), 1);
    EXPECT_EQ(std::vector<int>(std::begin(ties), std::end(ties)), (std::vector<int>{99, 4, 4, 7, 4, -1}));
}

TEST(ImageInfoSort, SortsTheInclusiveRangeAscending) {
    std::mt19937 random(11);
    std::vector<int> values(5000);
    for (int& v : values) v = std::uniform_int_distribution<int>(-40, 40)(random);  // many ties
    std::vector<int> expected = values;
    // std::sort takes an end one past the last element, so 4001 here corresponds to the inclusive
    // 4000 passed to QuickSortInt. Comparing the whole vectors also proves that the values before
    // 100 and after 4000 stayed in place.
    std::sort(expected.begin() + 100, expected.begin() + 4001);
    QuickSortInt(values.data(), 100, 4000);
    EXPECT_EQ(values, expected);
    // Already sorted, a long range: a last-element quicksort would recurse once per element.
    std::vector<int> sorted(200000);
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<int>(i);
    // The input runs from 199999 down to 0. With the last element as pivot each partition would
    // split off just one value, so the sort must bound its recursion depth some other way to get
    // through this range.
    std::vector<int> reversed(sorted.rbegin(), sorted.rend());
    QuickSortInt(reversed.data(), 0, static_cast<int>(reversed.size()) - 1);
    EXPECT_EQ(reversed, sorted);
    int one[] = {7, 3};
    QuickSortInt(one, 1, 1);  // a single value, and low > high, change nothing
    QuickSortInt(one, 1, 0);
    EXPECT_EQ(one[0], 7);
    EXPECT_EQ(one[1], 3);
}

TEST(QtFileFilter, ImageFilterInQtFormHasShortLabelsAndListsCompressedImages) {
    // The flag decides whether each pattern is followed by its .gz form, as in *.nii *.nii.gz; the
    // catch-all entry is the same in both cases.
    EXPECT_EQ(QtFileFilter(kNiftiFileFilter, false),
              QStringLiteral("Nifti image (*.nii *.hdr *.img);;All Images (*)"));
    EXPECT_EQ(QtFileFilter(kNiftiFileFilter, true),
              QStringLiteral("Nifti image (*.nii *.nii.gz *.hdr *.hdr.gz *.img *.img.gz);;All Images (*)"));
}

TEST(RegionIndexText, BrodmannListHasItsLinesAndExceptions) {
    const std::string text = BrodmannIndexesText();
    const QStringList lines = SplitCrLf(text);
    // One heading and 84 regions. The text has no final CR LF, so there is no empty last element
    // and lines[i] is simply region i.
    ASSERT_EQ(lines.size(), 85);
    EXPECT_EQ(lines[0], QStringLiteral("Indexes of brain regions and corresponding Brodmann Areas:"));
    EXPECT_EQ(lines[1], QStringLiteral(" 1-->1(L). Primary Somatosensory Cortex;"));
    EXPECT_EQ(lines[3], QStringLiteral(" 3-->10 (L). Anterior Prefrontal Cortex;"));
    EXPECT_EQ(lines[28], QStringLiteral(" 28-->25 (R). Subgenual cortex;"));
    // Regions 67 to 70 end without the semicolon that the others checked here have, and region 1
    // lacks the space before its side. These irregularities are part of the expected text, so
    // tidying the list breaks the test.
    EXPECT_EQ(lines[67], QStringLiteral(" 67-->44 (L). IFC pars opercularis"));
    EXPECT_EQ(lines[68], QStringLiteral(" 68-->44 (R). IFC pars opercularis"));
    EXPECT_EQ(lines[69], QStringLiteral(" 69-->45 (L). IFC pars triangularis"));
    EXPECT_EQ(lines[70], QStringLiteral(" 70-->45 (R). IFC pars triangularis"));
    EXPECT_EQ(lines[71], QStringLiteral(" 71-->46 (L). Dorsolateral Prefrontal Cortex;"));
    EXPECT_EQ(lines[84], QStringLiteral(" 84-->9 (R). Dorsolateral Prefrontal Cortex;"));
    EXPECT_FALSE(text.ends_with("\r\n"));
    // Starts at 2 because region 1 has no space before "(L)". From there odd indexes are the left
    // side and even ones the right.
    for (int i = 2; i <= 84; ++i) {
        EXPECT_TRUE(lines[i].contains(i % 2 == 1 ? QStringLiteral(" (L). ") : QStringLiteral(" (R). "))) << i;
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral(" %1-->").arg(i))) << i;
    }
}

TEST(RegionIndexText, AalListHasItsLinesWithVermisWithoutSide) {
    const std::string text = AalIndexesText();
    ASSERT_TRUE(text.ends_with(";\r\n"));
    QStringList lines = SplitCrLf(text);
    // Removing the empty element left by the final CR LF makes the count below one heading plus
    // 116 regions, again with lines[i] being region i.
    ASSERT_EQ(lines.takeLast(), QString());  // every line ends with CR LF
    ASSERT_EQ(lines.size(), 117);
    EXPECT_EQ(lines[0], QStringLiteral("Indexes of AAL and corresponding brain regions:"));
    EXPECT_EQ(lines[1], QStringLiteral("  1-->Precentral (L);"));
    EXPECT_EQ(lines[2], QStringLiteral("  2-->Precentral (R);"));
    EXPECT_EQ(lines[108], QStringLiteral("  108-->Cerebelum 10 (R);"));
    EXPECT_EQ(lines[109], QStringLiteral("  109-->Vermis 1 2;"));
    EXPECT_EQ(lines[116], QStringLiteral("  116-->Vermis 10;"));
    for (int i = 109; i <= 116; ++i) EXPECT_FALSE(lines[i].contains(u'(')) << i;
}

TEST_F(DialogsTest, LauncherTriggeredTwiceCreatesItsDialogOnce) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    // Read before the first trigger and used after it, so the dialog object must exist as soon as
    // the frame does, and triggering must keep the same object. The counts checked below have to
    // stay at 1 for repeated launches.
    IndexesBADlg* dialog = doc.m_pIndexesBADlg;
    frame.ActionOf(ID_HELP_BA_INDEXES)->trigger();
    dialog->Editor()->setPlainText(QStringLiteral("typed by the user"));
    frame.ActionOf(ID_HELP_BA_INDEXES)->trigger();
    EXPECT_EQ(frame.View()->m_nIndexesBACount, 1);
    EXPECT_EQ(doc.m_pIndexesBADlg, dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Indexes of BAs"));
    // The refill replaces what was typed.
    EXPECT_TRUE(dialog->Editor()->toPlainText().startsWith(QStringLiteral("Indexes of brain regions")));
    frame.ActionOf(ID_HELP_AAL_INDEXES)->trigger();
    EXPECT_EQ(frame.View()->m_nIndexesAALCount, 1);
    EXPECT_EQ(doc.m_pIndexesAALDlg->windowTitle(), QStringLiteral("Indexes of AAL Areas"));
    // The editor turns each CR LF into one newline, so the 117 lines of the AAL text, all of them
    // terminated, give 117 newlines.
    EXPECT_EQ(doc.m_pIndexesAALDlg->Editor()->toPlainText().count(u'\n'), 117);
    EXPECT_TRUE(m_prompts.messages.isEmpty());
}

TEST_F(DialogsTest, InformationAndPixelValuesShareOneDialog) {
    QTemporaryDir dir;
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    frame.ActionOf(ID_SHOW_IMAGE_INFORMATION)->trigger();  // no image: the text stays empty
    EXPECT_EQ(doc.m_nInfoShowCount, 1);
    EXPECT_TRUE(doc.m_pInfoShowDlg->Editor()->toPlainText().isEmpty());
    const QString path = dir.filePath(QStringLiteral("two_values.nii"));
    // The arguments after the path are the four dimensions, then the NIFTI datatype code and the
    // bytes per voxel: 2 and 1 for uint8, 4 and 2 for the int16 image below, 16 and 4 for float32
    // in later tests.
    WriteTestImage(path.toStdString(), 2, 2, 1, 1, 2, 1, {0, 3, 3, 0});
    // An open information dialog follows File Open.
    ASSERT_TRUE(doc.OpenImageFile(path));
    EXPECT_TRUE(doc.m_pInfoShowDlg->Editor()->toPlainText().startsWith(QStringLiteral(" cal_max: ")));
    frame.ActionOf(ID_SHOW_PIXEL_VALUES)->trigger();
    WaitForListing(*doc.m_pInfoShowDlg);
    EXPECT_EQ(doc.m_nInfoShowCount, 1);
    EXPECT_EQ(doc.m_pInfoShowDlg->Editor()->toPlainText(), QStringLiteral("\n0\n\n0\n\n0\n\n3\n"));
    // A 16-bit image leaves the listing as it was and says which types are listed.
    const QString wide = dir.filePath(QStringLiteral("int16.nii"));
    WriteTestImage(wide.toStdString(), 2, 1, 1, 1, 4, 2, {1, 0, 2, 0});
    ASSERT_TRUE(doc.OpenImageFile(wide));
    // Puts a known listing into the dialog directly, so that the text checked after the trigger
    // can only be this one left alone. A single voxel of value 1 lists 0 and 1.
    doc.m_pInfoShowDlg->ShowUInt8Values(reinterpret_cast<const unsigned char*>("\x01"), 1, 1, 1);
    frame.ActionOf(ID_SHOW_PIXEL_VALUES)->trigger();
    EXPECT_FALSE(doc.m_pInfoShowDlg->IsBuildingListing());
    EXPECT_EQ(doc.m_pInfoShowDlg->Editor()->toPlainText(), QStringLiteral("\n0\n\n1\n"));
    EXPECT_EQ(m_prompts.messages, QStringList{kPixelListingTypes});
    EXPECT_TRUE(kPixelListingTypes.contains(QStringLiteral("uint8")) && kPixelListingTypes.contains(QStringLiteral("float")));
}

TEST_F(DialogsTest, TemplateSizedFloatListingIsBuiltWhileTheWindowKeepsAnswering) {
    QTemporaryDir dir;
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    const int nx = 181, ny = 217, nz = 181;
    std::vector<unsigned char> bytes(static_cast<size_t>(nx) * ny * nz * 4);
    for (size_t n = 0; n < bytes.size() / 4; ++n) {
        // Eighths are exact in binary and need at most three decimals, so the expected text does
        // not depend on rounding.
        const float v = static_cast<float>(n % 1000) / 8.0f;
        std::memcpy(&bytes[4 * n], &v, 4);
    }
    const QString path = dir.filePath(QStringLiteral("float_volume.nii"));
    // The volume has 181 x 217 x 181 = 7,109,137 voxels, enough that the text is still being built
    // when the checks after the trigger run.
    WriteTestImage(path.toStdString(), nx, ny, nz, 1, 16, 4, bytes);
    ASSERT_TRUE(doc.OpenImageFile(path));
    frame.ActionOf(ID_SHOW_PIXEL_VALUES)->trigger();
    CInfoShowDlg& dialog = *doc.m_pInfoShowDlg;
    // The trigger returned at once: the text is still being built, with the busy cursor up.
    ASSERT_TRUE(dialog.IsBuildingListing());
    // Fatal on failure because the next line dereferences the cursor pointer.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // An event posted now is handled before the listing arrives.
    bool handled = false, stillBuildingWhenHandled = false;
    // A queued call runs only when this thread handles events, which first happens inside
    // WaitForListing. The captured locals are still alive then, as the wait ends before the test
    // does.
    QMetaObject::invokeMethod(
        &frame,
        [&] {
            handled = true;
            stillBuildingWhenHandled = dialog.IsBuildingListing();
        },
        Qt::QueuedConnection);
    // A second request while building is ignored (it would otherwise stack a second busy cursor).
    frame.ActionOf(ID_SHOW_PIXEL_VALUES)->trigger();
    // Opening another image meanwhile does not disturb the copy being listed.
    const QString other = dir.filePath(QStringLiteral("small.nii"));
    WriteTestImage(other.toStdString(), 2, 2, 1, 1, 2, 1, {0, 3, 3, 0});
    // If the listing read the document's current image instead of its own copy, replacing that
    // image now would change or free the values under the worker. The row count and first values
    // checked below belong to the large volume.
    ASSERT_TRUE(doc.OpenImageFile(other));
    WaitForListing(dialog);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(stillBuildingWhenHandled);  // handled before the listing was shown
    // A block is one line of the editor, so this is one line per image row: 217 x 181 = 39,277.
    EXPECT_EQ(dialog.Editor()->blockCount(), ny * nz);
    EXPECT_TRUE(dialog.Editor()->document()->firstBlock().text().startsWith(QStringLiteral("  0.00000     0.12500   ")));
    // Having no override cursor left shows that the busy cursor was set once and restored once,
    // despite the second trigger.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(m_prompts.messages.isEmpty());
}

TEST_F(DialogsTest, FloatListingShowsOneImageRowPerLine) {
    QTemporaryDir dir;
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    // Template-sized rows: 181 values a row, 217 rows a slice, 3 slices; voxel n holds n / 4.
    const int nx = 181, ny = 217, nz = 3;
    std::vector<unsigned char> bytes(static_cast<size_t>(nx) * ny * nz * 4);
    for (size_t n = 0; n < bytes.size() / 4; ++n) {
        const float v = static_cast<float>(n) / 4.0f;
        std::memcpy(&bytes[4 * n], &v, 4);
    }
    const QString path = dir.filePath(QStringLiteral("float_rows.nii"));
    WriteTestImage(path.toStdString(), nx, ny, nz, 1, 16, 4, bytes);
    ASSERT_TRUE(doc.OpenImageFile(path));
    frame.ActionOf(ID_SHOW_PIXEL_VALUES)->trigger();
    WaitForListing(*doc.m_pInfoShowDlg);
    const QPlainTextEdit* editor = doc.m_pInfoShowDlg->Editor();
    ASSERT_EQ(editor->blockCount(), ny * nz);
    const QString first = editor->document()->firstBlock().text();
    EXPECT_TRUE(first.startsWith(QStringLiteral("  0.00000     0.25000     0.50000   "))) << first.left(60).toStdString();
    // The first row ends with voxel 180, which holds 180 / 4 = 45, and the next row starts with
    // voxel 181, 45.25. A row break one value early or late fails one of these two checks.
    EXPECT_TRUE(first.endsWith(QStringLiteral("  45.00000   ")));  // voxel 180
    EXPECT_TRUE(editor->document()->findBlockByNumber(1).text().startsWith(QStringLiteral("  45.25000   ")));
    // With wrapping on, a row of 181 numbers would be spread over several screen lines and no
    // longer read as one image row.
    EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::NoWrap);
}

// A float32 file whose header scales it (slope 2, intercept 10, stored in bytes 112 to 119): the
// listing shows the values 2 x stored + 10, worked out by hand.
TEST_F(DialogsTest, FloatListingOfAScaledImageShowsItsValues) {
    QTemporaryDir dir;
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    const float stored[] = {1.5f, -2.0f, 0.0f, 4.25f};
    std::vector<unsigned char> bytes(sizeof stored);
    std::memcpy(bytes.data(), stored, sizeof stored);
    const QString path = dir.filePath(QStringLiteral("scaled_float.nii"));
    WriteTestImage(path.toStdString(), 2, 2, 1, 1, 16, 4, bytes);
    QFile file(path);
    // ReadWrite keeps the existing contents, so only the eight scaling bytes are replaced; opening
    // for writing alone would truncate the image.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const float scale[2] = {2.0f, 10.0f};
    ASSERT_TRUE(file.seek(112));
    ASSERT_EQ(file.write(reinterpret_cast<const char*>(scale), sizeof scale), static_cast<qint64>(sizeof scale));
    file.close();
    ASSERT_TRUE(doc.OpenImageFile(path));
    frame.ActionOf(ID_SHOW_PIXEL_VALUES)->trigger();
    WaitForListing(*doc.m_pInfoShowDlg);
    EXPECT_EQ(doc.m_pInfoShowDlg->Editor()->toPlainText(),
              QStringLiteral("  13.00000     6.00000   \n  10.00000     18.50000   "));
}

TEST_F(DialogsTest, ProgressCallsFromAJobThreadArriveInOrder) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    frame.resize(1000, 700);
    frame.show();
    frame.View()->ShowProgressWin();
    CProgressWin* window = doc.m_pProgressWin.get();
    EXPECT_EQ(doc.m_nProgressWinCount, 1);
    std::vector<int> seen;
    // The lambda has no receiver object and so runs in whichever thread changes the bar. The
    // vector needs no lock because the bar is changed only while this thread handles its events.
    QObject::connect(window->Bar(), &QProgressBar::valueChanged, [&seen](int value) { seen.push_back(value); });

    QThread* job = QThread::create([window] {
        window->SetProgressRange(0, 200000);  // beyond 16 bits
        for (int pos = 1000; pos <= 200000; pos += 1000) window->SetProgressPos(pos);
        window->SetProgressText(QStringLiteral("Detrending subject 3"));
        window->SetRemainTimeText(QStringLiteral("Remaining time: 0:1:5"));
    });
    QEventLoop loop;
    // Connected before the start, since a job that finished earlier would never end the loop.
    QObject::connect(job, &QThread::finished, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    job->wait();
    delete job;
    // Handles whatever the job queued that the loop had not yet delivered when it quit.
    QApplication::processEvents();
    // Setting the range reports position 0, and the loop adds 200 steps of 1000, which makes 201
    // values with seen[n] equal to 1000 n. A dropped, merged or reordered call would break this.
    ASSERT_EQ(seen.size(), 201u);
    for (size_t n = 0; n < seen.size(); ++n) ASSERT_EQ(seen[n], static_cast<int>(n) * 1000);
    EXPECT_EQ(window->Bar()->maximum(), 200000);
    EXPECT_EQ(window->StepText(), QStringLiteral("Detrending subject 3"));
    EXPECT_EQ(window->RemainTimeText(), QStringLiteral("Remaining time: 0:1:5"));

    // A job thread's report returns at once, while this thread waits for the job without handling
    // events; the bar takes the position when this thread's events are handled.
    int result = -1;
    QThread* reporter = QThread::create([&] { result = frame.View()->ReportJobProgress(4242); });
    reporter->start();
    // Blocks without handling events, so a report that waited for the window thread to take it
    // would never return and the test would hang here.
    reporter->wait();
    delete reporter;
    EXPECT_EQ(result, 0);
    EXPECT_NE(window->Bar()->value(), 4242);
    QApplication::processEvents();
    EXPECT_EQ(window->Bar()->value(), 4242);

    // The view's countdown shows on the progress window.
    frame.View()->m_bCountDown = 1;
    frame.View()->m_fRemainSeconds = 3727.0f;
    frame.View()->OnTimer();
    // The timer call first takes one second off: 3727 becomes 3726, which is 1 hour, 2 minutes and
    // 6 seconds. Minutes and seconds are padded to two digits here, unlike the text set by the job
    // above, which is shown as given.
    EXPECT_EQ(window->RemainTimeText(), QStringLiteral("Remaining time: 1:02:06"));
}

TEST_F(DialogsTest, ProgressPositionOutsideTheRangeStopsAtItsEnds) {
    CProgressWin window;
    window.SetProgressRange(0, 100);
    EXPECT_EQ(window.Bar()->value(), 0);
    // QProgressBar ignores a value outside its range, so without limiting the position first the
    // bar would stay at 0 here and at 100 for the -5 below. Called from the window's own thread,
    // the change is visible at once.
    window.SetProgressPos(150);  // a job's last step reported past its range fills the bar
    EXPECT_EQ(window.Bar()->value(), 100);
    window.SetProgressPos(-5);
    EXPECT_EQ(window.Bar()->value(), 0);
    window.SetProgressPos(40);
    EXPECT_EQ(window.Bar()->value(), 40);
}

TEST_F(DialogsTest, ProgressWindowIsCentredOnTheView) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    frame.resize(1000, 700);
    frame.show();
    QApplication::processEvents();
    CVelmoranView* view = frame.View();
    view->ShowProgressWin();
    // The second call must reuse the window, which the count of 1 confirms.
    view->ShowProgressWin();
    EXPECT_EQ(doc.m_nProgressWinCount, 1);
    const QPoint viewCentre = view->mapToGlobal(view->rect().center());
    const QRect window = doc.m_pProgressWin->geometry();
    // One pixel of tolerance is allowed because the centre of a rectangle is rounded to whole
    // pixels when its width or height is even.
    EXPECT_LE(std::abs(window.center().x() - viewCentre.x()), 1);
    EXPECT_LE(std::abs(window.center().y() - viewCentre.y()), 1);
}

TEST_F(DialogsTest, OutsideProgramsStartOnlyFromTheDataRoot) {
    CVelmoranDoc doc(m_app, m_prompts);
    MakeModelessDialogs(doc);
    CVelmoranView view(doc);
    view.OnLaunchMervask();
    // Fatal on failure because the next line reads the first message.
    ASSERT_EQ(m_prompts.messages.size(), 1);
    EXPECT_TRUE(m_prompts.messages[0].endsWith(QStringLiteral("Gandrel/Mervask.exe could not be started")));
    // A program of that name in the current folder is never run.
    QTemporaryDir current;
    const QString previous = QDir::currentPath();
    QDir(current.path()).mkpath(QStringLiteral("Ferrowin"));
    const QString planted = current.filePath(QStringLiteral("Ferrowin/Ferrowin.exe"));
    const QString marker = current.filePath(QStringLiteral("ran"));
    {
        // The inner block closes the script, so its contents are on disk and it is no longer open
        // for writing when it is copied and run.
        std::ofstream script(planted.toStdString());
        script << "#!/bin/sh\ntouch '" << marker.toStdString() << "'\n";
    }
    QFile::setPermissions(planted, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir::setCurrent(current.path());
    view.OnLaunchFerrowin();
    QDir::setCurrent(previous);
    // The second message shows that the launch was refused although a runnable file with the
    // matching relative path lay in the current folder.
    EXPECT_EQ(m_prompts.messages.size(), 2);
    // The same program under the data root starts.
    const std::filesystem::path installed = DataRootPath("D:\\Ferrowin\\Ferrowin.exe");
    std::filesystem::create_directories(installed.parent_path());
    // The copy carries the permission bits along, so the installed script is executable like the
    // planted one. It writes the same marker path, which is absolute and so independent of the
    // folder it runs in.
    std::filesystem::copy_file(planted.toStdString(), installed, std::filesystem::copy_options::overwrite_existing);
    view.OnLaunchFerrowin();
    EXPECT_EQ(m_prompts.messages.size(), 2);
    // The launch does not wait for the program, so the marker is polled for up to 100 x 50 ms,
    // about five seconds.
    for (int n = 0; n < 100 && !QFileInfo::exists(marker); ++n) QThread::msleep(50);
    EXPECT_TRUE(QFileInfo::exists(marker));
    std::filesystem::remove_all(installed.parent_path());
}

TEST_F(DialogsTest, LibraryMessagesFromAJobThreadAreShownOnTheWindowThread) {
    LibraryMessageSink sink(m_prompts);
    Qt::HANDLE shownOn = nullptr;
    // Records the thread that shows the message before passing it on, as the list of messages
    // alone could not tell which thread it was.
    struct RecordingPrompts : ScriptedPrompts {
        Qt::HANDLE* thread = nullptr;
        void ShowMessage(const QString& text, MessageSeverity severity, const QString& caption) override {
            *thread = QThread::currentThreadId();
            ScriptedPrompts::ShowMessage(text, severity, caption);
        }
    } prompts;
    prompts.thread = &shownOn;
    LibraryMessageSink jobSink(prompts);
    // The job goes on at once: this thread waits for it without handling events.
    QThread* job = QThread::create([&jobSink] {
        jobSink.ShowMessage("Opening file failed", "", MessageSeverity::Error);
    });
    job->start();
    job->wait();
    delete job;
    // Nothing is shown while the job runs, even though its call has returned; the message appears
    // once this thread handles its events.
    EXPECT_TRUE(prompts.messages.isEmpty());
    QApplication::processEvents();
    EXPECT_EQ(prompts.messages, QStringList{"Opening file failed"});
    EXPECT_EQ(prompts.severities, std::vector<MessageSeverity>{MessageSeverity::Error});
    EXPECT_EQ(shownOn, QThread::currentThreadId());
    // A message sent from the window thread itself needs no event handling: it is in the list
    // right after the call.
    sink.ShowMessage("shown at once", "", MessageSeverity::Information);
    EXPECT_EQ(m_prompts.messages, QStringList{"shown at once"});
    EXPECT_EQ(m_prompts.severities, std::vector<MessageSeverity>{MessageSeverity::Information});
}

TEST_F(DialogsTest, MessageBoxesShowTheIconOfTheirSeverity) {
    QtUserPrompts prompts;
    const std::pair<MessageSeverity, QMessageBox::Icon> cases[] = {
        {MessageSeverity::Information, QMessageBox::Information},
        {MessageSeverity::Warning, QMessageBox::Warning},
        {MessageSeverity::Error, QMessageBox::Critical},
    };
    for (const auto& [severity, icon] : cases) {
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        QString title;
        // Answers the box once it is up (the call below runs it modally).
        QTimer answer;
        // ShowMessage blocks in the box's own event loop, and this timer fires inside that loop.
        // It tries every 10 ms until a visible box is found, then notes what it shows and closes
        // it so the call can return.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible()) continue;
                shown = box->icon();
                title = box->windowTitle();
                answer.stop();
                box->accept();
            }
        });
        answer.start(10);
        prompts.ShowMessage(QStringLiteral("Opening file failed"), severity);
        EXPECT_EQ(shown, icon);
        // No caption was passed to ShowMessage, so the title falls back to the application's.
        EXPECT_EQ(title, kApplicationTitle);
    }
}

// A message that comes while a box is open (a job's end, run by the box's own event loop, telling
// the consequence of the cause on screen) is shown once that box is closed, never on top of it.
TEST_F(DialogsTest, AMessageThatComesWhileABoxIsOpenWaitsUntilItIsClosed) {
    QtUserPrompts prompts;
    QStringList onScreen;  // the boxes up at each change, their texts joined by " + "
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QStringList texts;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
                texts.append(box->text());
        // The order of topLevelWidgets is unspecified, so sorting gives two boxes that are up
        // together the same joined text each time.
        texts.sort();
        const QString shown = texts.join(QStringLiteral(" + "));
        // Records changes only, so a box seen on several ticks counts once. Two boxes up at the
        // same time would be recorded as "the cause + the consequence" and fail the comparison at
        // the end.
        if (!shown.isEmpty() && (onScreen.isEmpty() || onScreen.last() != shown)) onScreen.append(shown);
        if (auto* top = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) top->accept();
    });
    look.start(20);
    // Queued before the first box opens and delivered by that box's event loop, so the second
    // message arrives while the first is still up.
    QTimer::singleShot(0, [&] { prompts.ShowMessage(QStringLiteral("the consequence")); });
    // No events are handled after this call returns, so the message that had to wait must also
    // have been shown and closed before it does.
    prompts.ShowMessage(QStringLiteral("the cause"));
    look.stop();
    EXPECT_EQ(onScreen, (QStringList{QStringLiteral("the cause"), QStringLiteral("the consequence")}));
}
