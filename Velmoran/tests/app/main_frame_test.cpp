// The main window: title, menu 128 with its texts, ids and accelerators, the view's mouse input,
// Save As, the recent-file list and a grab of the window with the template open.

#include "app/MainFrame.h"
#include "platform/DialogControls.h"
#include "core/MenuCommands.h"
#include "app/StartupDlg.h"
#include "platform/VelmoranApp.h"
#include "app/ModelessDialogs.h"
#include "document/VelmoranDoc.h"
#include "platform/ProgressWin.h"
#include "reports/IndexesBADlg.h"
#include "test_support.h"
#include "viewer/VelmoranView.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

const QString kTemplate = QStringLiteral("/usr/share/mricron/templates/ch2bet.nii.gz");

class MainFrameTest : public ::testing::Test {
protected:
    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
};

// "text|id" lines of a menu, sub-menus as "text>" followed by their lines indented.
void ListMenu(const QMenu* menu, const QString& indent, QStringList& lines) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            lines.append(indent + QStringLiteral("-"));
        else if (action->menu() != nullptr) {
            lines.append(indent + action->text() + QStringLiteral(">"));
            ListMenu(action->menu(), indent + QStringLiteral("  "), lines);
        } else
            lines.append(indent + action->text() + QStringLiteral("|") + QString::number(action->data().toInt()) +
                         (action->isEnabled() ? QString() : QStringLiteral(" off")));
    }
}

}  // namespace

TEST_F(MainFrameTest, TitleAndMenuTexts) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Olvessa (ZQV1.1)--Brellmark"));
    QStringList lines;
    for (QAction* top : frame.menuBar()->actions()) {
        lines.append(top->text() + QStringLiteral(">"));
        ListMenu(top->menu(), QStringLiteral("  "), lines);
    }
    const QStringList expected = {
        "&File>",
        "  &New\tCtrl+N|57600",
        "  &Open...\tCtrl+O|57601",
        "  &Save\tCtrl+S|57603",
        "  Save &As...|57604",
        "  -",
        "  &Print...\tCtrl+P|57607",
        "  Print Pre&view|57609",
        "  P&rint Setup...|57606",
        "  -",
        "  Recent File|57616 off",
        "  -",
        "  E&xit|57665",
        "&Edit>",
        "  &Undo\tCtrl+Z|57643 off",
        "  -",
        "  Cu&t\tCtrl+X|57635 off",
        "  &Copy\tCtrl+C|57634 off",
        "  &Paste\tCtrl+V|57637 off",
        "&View>",
        "  &Toolbar|59392 off",
        "  &Status Bar|59393 off",
        "  Show Image Information|32773",
        "  Show  CrossHair |32777",
        "  Show No CrossHair|32778",
        "  Show nifti image pixel values|32814",
        "&Help>",
        "  &About Velmoran...|57664",
        "  Indexes of Brodmann Areas|32909",
        "  Indexes of AAL Areas|32910",
        "ZQV>",
        "  Construction and Analysis|32808",
        "  Visualization|32912",
        "Tool>",
        "  Obtain volume of gray matter >",
        "    BAMask|32906",
        "    AALMask|32907",
        "  Obtain volume of white matter|32835",
        "  Output time series new|32873",
        "Preprocessing>",
        "  Detrend|32859",
        "  RegressOut Cov>",
        "    Cov Out |32875",
        "  3DTo4D and Copy|32911",
        "  BandPass filter|32870",
    };
    EXPECT_EQ(lines.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    EXPECT_TRUE(frame.ActionOf(ID_TOOL_GRAY_BAMASK)->isChecked());
    EXPECT_TRUE(frame.findChildren<QStatusBar*>().isEmpty());
    EXPECT_TRUE(frame.findChildren<QToolBar*>().isEmpty());
}

TEST_F(MainFrameTest, Accelerators) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    const std::pair<int, QStringList> table[] = {
        {ID_FILE_NEW, {"Ctrl+N"}},
        {ID_FILE_OPEN, {"Ctrl+O"}},
        {ID_FILE_SAVE, {"Ctrl+S"}},
        {ID_FILE_PRINT, {"Ctrl+P"}},
        {ID_EDIT_UNDO, {"Ctrl+Z", "Alt+Backspace"}},
        {ID_EDIT_CUT, {"Ctrl+X", "Shift+Del"}},
        {ID_EDIT_COPY, {"Ctrl+C", "Ctrl+Ins"}},
        {ID_EDIT_PASTE, {"Ctrl+V", "Shift+Ins"}},
        {ID_NEXT_PANE, {"F6"}},
        {ID_PREV_PANE, {"Shift+F6"}},
    };
    for (const auto& [id, keys] : table) {
        QAction* action = frame.ActionOf(id);
        ASSERT_NE(action, nullptr) << id;
        QStringList shortcuts;
        for (const QKeySequence& key : action->shortcuts()) shortcuts.append(key.toString());
        EXPECT_EQ(shortcuts, keys) << id;
    }
}

TEST_F(MainFrameTest, ClicksOnTheViewMoveTheCursorAndRepaintsKeepThePicture) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    CVelmoranView* view = frame.View();
    frame.show();
    view->setFixedSize(1000, 800);
    QApplication::processEvents();
    ASSERT_TRUE(doc.OpenImageFile(kTemplate));
    const VoxelIndex start = doc.Cursor();
    // Coronal pane of the 1000 x 800 view: L = 160, B = 291. Pixel (250, 200) shows x 90, z 90.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(250, 200));
    EXPECT_EQ(doc.Cursor(), (VoxelIndex{90, start.y, 90}));
    // Axial pane: L = 160, T = 492, B = 709; pixel (200, 650) shows x 40, y 58.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 650));
    EXPECT_EQ(doc.Cursor(), (VoxelIndex{40, 58, 90}));
    // Sagittal pane: L = 642, R = 859, T = 110, B = 291; pixel (700, 150) shows y 158, z 140.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(700, 150));
    EXPECT_EQ(doc.Cursor(), (VoxelIndex{40, 158, 140}));
    // A repaint shows the composed picture, cross-hair included.
    const QImage shown = view->grab().toImage();
    EXPECT_EQ(shown.pixel(160 + 40, 150), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(5, 790), qRgb(255, 255, 255));  // the picture's white background, not black
    // The cross-hair commands.
    frame.ActionOf(ID_SHOW_NO_CROSSHAIR)->trigger();
    EXPECT_NE(view->grab().toImage().pixel(160 + 40, 150), qRgb(0, 0, 255));
    frame.ActionOf(ID_SHOW_CROSSHAIR)->trigger();
    EXPECT_EQ(view->grab().toImage().pixel(160 + 40, 150), qRgb(0, 0, 255));
}

TEST_F(MainFrameTest, AnImageWithoutAPictureDoesNotLeaveThePreviousPictureShown) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    CVelmoranView* view = frame.View();
    frame.show();
    view->setFixedSize(1000, 800);
    QApplication::processEvents();
    ASSERT_TRUE(doc.OpenImageFile(kTemplate));
    EXPECT_EQ(view->grab().toImage().pixel(5, 790), qRgb(255, 255, 255));
    // Every voxel type the reader accepts has a picture; a record whose voxel size disagrees with its
    // datatype has none.
    std::vector<unsigned char> voxels(4 * 4 * 4 * 3, 100);
    nifti_image odd;
    odd.nx = odd.ny = odd.nz = 4;
    odd.nt = 1;
    odd.nvox = 64;
    odd.datatype = 2304;  // RGBA32, whose voxels are 4 bytes
    odd.nbyper = 3;
    odd.data = voxels.data();
    nifti_image* opened = doc.m_pImage;
    doc.m_pImage = &odd;
    doc.SetCursor(VoxelIndex{1, 1, 1});
    doc.BuildSliceBitmaps(750, 500);
    ASSERT_TRUE(doc.ActiveView());
    doc.ActiveView()->DrawOrthoSlices();
    // The template's picture beside another image would say the wrong thing: the view is left
    // black, and clicks change nothing.
    const QImage shown = view->grab().toImage();
    EXPECT_EQ(shown.pixel(5, 790), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(250, 200), qRgb(0, 0, 0));
    const VoxelIndex cursor = doc.Cursor();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(250, 200));
    EXPECT_EQ(doc.Cursor(), cursor);
    doc.m_pImage = opened;  // the record the NIfTI object owns and frees
}

// A complex-valued image is shown by its magnitude.
TEST_F(MainFrameTest, AComplexImageShowsItsMagnitude) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    CVelmoranView* view = frame.View();
    frame.show();
    view->setFixedSize(1000, 800);
    QApplication::processEvents();
    QTemporaryDir dir;
    const QString complexPath = dir.filePath(QStringLiteral("complex.nii"));
    // Voxel (x, y, z) holds x + i y: magnitude rises away from the corner x = y = 0.
    std::vector<float> parts;
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                parts.push_back(static_cast<float>(x));
                parts.push_back(static_cast<float>(y));
            }
    std::vector<unsigned char> bytes(parts.size() * sizeof(float));
    std::memcpy(bytes.data(), parts.data(), bytes.size());
    WriteTestImage(complexPath.toStdString(), 4, 4, 4, 1, 32, 8, bytes);
    ASSERT_TRUE(doc.OpenImageFile(complexPath));
    EXPECT_TRUE(m_prompts.messages.isEmpty());
    // The panes hold greys that rise with the magnitude: voxel (0, 0) black, (3, 3) white.
    ASSERT_TRUE(doc.m_SliceBitmaps.HasPanes());
    ASSERT_EQ(doc.m_SliceBitmaps.AxialWidth(), 4);
    ASSERT_EQ(doc.m_SliceBitmaps.AxialHeight(), 4);
    const unsigned char* axial = doc.m_SliceBitmaps.AxialBits();
    const int stride = 12;  // 4 pixels of 3 bytes, already a multiple of 4
    EXPECT_EQ(axial[0], 0);
    EXPECT_EQ(axial[3 * stride + 3 * 3], 255);
    EXPECT_GT(axial[1 * stride + 3 * 2], 0);  // magnitude |2 + i| between the two
    EXPECT_LT(axial[1 * stride + 3 * 2], 255);
}

TEST_F(MainFrameTest, ExitReportsTheWindowClosedWhileDialogsAreShown) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    frame.show();
    frame.View()->OnIndexesOfBA();  // a modeless dialog: a window of its own
    int closed = 0;
    QObject::connect(&frame, &CMainFrame::Closed, [&closed] { ++closed; });
    frame.ActionOf(ID_APP_EXIT)->trigger();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(closed, 1);  // the program quits on it, not on its last window
}

TEST_F(MainFrameTest, ModelessWindowsStayInFrontOfTheMainWindowAndOutliveIt) {
    CVelmoranDoc doc(m_app, m_prompts);
    MakeModelessDialogs(doc);
    {
        CMainFrame frame(m_app, doc);
        frame.show();
        frame.View()->OnIndexesOfBA();
        frame.View()->ShowProgressWin();
        for (QDialog* window : doc.ModelessWindows()) {
            EXPECT_EQ(window->parentWidget(), &frame);
            EXPECT_TRUE(window->isWindow());
        }
        // The window system keeps a window above its transient parent: a click in a pane raises the
        // main window but leaves the dialogs shown in front of it.
        QTest::mouseClick(frame.View(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 200));
        for (QDialog* window : {static_cast<QDialog*>(doc.m_pIndexesBADlg),
                                static_cast<QDialog*>(doc.m_pProgressWin.get())}) {
            EXPECT_TRUE(window->isVisible());
            ASSERT_NE(window->windowHandle(), nullptr);
            EXPECT_EQ(window->windowHandle()->transientParent(), frame.windowHandle());
        }
    }
    // The document still owns its windows once the main window has gone.
    for (QDialog* window : doc.ModelessWindows()) EXPECT_EQ(window->parentWidget(), nullptr);
}

TEST_F(MainFrameTest, SaveAsWritesTheImageAsFileSaveDoes) {
    QTemporaryDir dir;
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    ASSERT_TRUE(doc.OpenImageFile(kTemplate));
    const QString out = dir.filePath(QStringLiteral("copy.nii"));
    m_prompts.saveFiles.push_back(out);
    frame.ActionOf(ID_FILE_SAVE_AS)->trigger();
    EXPECT_GT(QFileInfo(out).size(), 181 * 217 * 181);
    EXPECT_EQ(m_prompts.messages, QStringList{"Saving nifti image is completed"});
}

TEST_F(MainFrameTest, RecentFileEntriesOpenTheirImage) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    ASSERT_TRUE(doc.OpenImageFile(kTemplate));
    QAction* entry = frame.ActionOf(ID_FILE_MRU_FILE1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("&1 ") + kTemplate);
    EXPECT_TRUE(entry->isEnabled());
    // A second program start reads the same list from the settings.
    CVelmoranApp later;
    EXPECT_EQ(later.m_recentFiles.Entries(), QStringList{kTemplate});
    doc.m_SliceBitmaps = CSliceBitmaps();
    doc.m_bImageShown = 0;
    doc.SetCursor(VoxelIndex{0, 0, 0});
    entry->trigger();
    QApplication::processEvents();
    EXPECT_EQ(doc.m_bImageShown, 1);
    EXPECT_EQ(doc.Cursor(), (VoxelIndex{90, 125, 71}));
}

TEST_F(MainFrameTest, ViewCountdownStopsAtZero) {
    CVelmoranDoc doc(m_app, m_prompts);
    MakeModelessDialogs(doc);
    CVelmoranView view(doc);
    view.m_bCountDown = 1;
    view.m_fRemainSeconds = 3727.0f;
    view.OnTimer();
    EXPECT_EQ(view.m_strRemainTime, QStringLiteral("Remaining time: 1:02:06"));
    view.m_fRemainSeconds = 1.5f;
    view.OnTimer();
    EXPECT_EQ(view.m_strRemainTime, QStringLiteral("Remaining time: 0:00:00"));
    view.OnTimer();
    EXPECT_EQ(view.m_strRemainTime, QStringLiteral("Remaining time: 0:00:00"));
    EXPECT_EQ(view.m_fRemainSeconds, 0.0f);
    view.m_bCountDown = 0;
    view.m_fRemainSeconds = 50.0f;
    view.OnTimer();
    EXPECT_EQ(view.m_fRemainSeconds, 50.0f);
}

TEST_F(MainFrameTest, AboutBoxShowsTheVersionAndClosesWithOk) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    QString title, texts;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* about = qobject_cast<QDialog*>(widget); about != nullptr && about->isVisible()) {
                title = about->windowTitle();
                for (QLabel* label : about->findChildren<QLabel*>()) texts += label->text() + u'|';
                QAbstractButton* ok = FindButton(*about, QStringLiteral("OK"));
                ASSERT_NE(ok, nullptr);
                ok->click();
            }
    });
    frame.ActionOf(ID_APP_ABOUT)->trigger();  // modal: returns once OK was clicked
    EXPECT_EQ(title, QStringLiteral("About Velmoran"));
    EXPECT_TRUE(texts.contains(QStringLiteral("|Velmoran, Version 1.0|"))) << texts.toStdString();
}

TEST_F(MainFrameTest, SplashStaysUpWhenClicked) {
    CStartupDlg splash;
    bool shownAfterClick = false;
    QTimer::singleShot(0, &splash, [&] {
        QTest::mouseClick(&splash, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        shownAfterClick = splash.isVisible();
    });
    splash.ShowFor(300);
    EXPECT_TRUE(shownAfterClick);
    EXPECT_FALSE(splash.isVisible());  // closed when the time is over
}
