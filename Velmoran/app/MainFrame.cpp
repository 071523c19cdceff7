/*
 * Builds the main window around one view and routes menu picks, shortcuts and the window's own
 * commands through a single command table. The menu is made first, while its commands have no
 * handlers yet. The command objects are added after that, and a hook enables an item when its id
 * gains a handler. Each action carries its command id as its data, which is how an id is traced
 * back to its action. Printing, previewing and page setup share one printer object, and the
 * recent-file entries are rebuilt from the application's list when it changes.
 */
#include "app/MainFrame.h"

#include "app/AboutDlg.h"
#include "app/ModelessDialogs.h"
#include "core/MenuCommands.h"
#include "app/Pictures.h"
#include "platform/VelmoranApp.h"
#include "batch/BatchCommands.h"
#include "batch/AtlasWarpBatches.h"
#include "batch/FolderMergeBatches.h"
#include "batch/SubjectTransformBatches.h"
#include "batch/ImageBatches.h"
#include "batch/ToolCommands.h"
#include "batch/CleaningBatchCommands.h"
#include "batch/WorkbookCollectorCommands.h"
#include "document/VelmoranDoc.h"
#include "model/ModelCommands.h"
#include "model/ModelDisplayCommands.h"
#include "network/LocalNetworkCommands.h"
#include "network/NetworkCommands.h"
#include "network/NetworkDialogTools.h"
#include "network/StructureFunctionCommands.h"
#include "network/VoxelMeasureCommands.h"
#include "platform/ProgressWin.h"
#include "reports/IndexesAALDlg.h"
#include "reports/IndexesBADlg.h"
#include "reports/InfoShowDlg.h"
#include "viewer/VelmoranView.h"

#include <QCloseEvent>
#include <QDialog>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>

#include <algorithm>

CMainFrame::CMainFrame(CVelmoranApp& app, CVelmoranDoc& doc, QWidget* parent)
    : QMainWindow(parent), m_app(app), m_doc(doc), m_commands(doc.Jobs(), doc.Prompts()) {
    // Must come before the loop at the end of this constructor, which can only attach dialogs that
    // the document already holds.
    MakeModelessDialogs(m_doc);
    setWindowIcon(DrawApplicationIcon());
    m_view = new CVelmoranView(doc, this);
    setCentralWidget(m_view);
    BuildMenu();
    // Set after BuildMenu, so that there are actions to find, and before the AddCommands calls, so
    // that their handlers are noticed. Ids without an action give null and are passed over.
    m_commands.onFirstHandler = [this](int id) {
        if (QAction* action = ActionOf(id)) action->setEnabled(true);
    };
    // Routing order is the table's, not the order of these calls.
    m_view->AddCommands(m_commands);
    m_doc.AddCommands(m_commands);
    (new BatchCommands(m_doc, *m_view, *this))->AddCommands(m_commands);
    (new ImageBatchCommands(m_doc, *m_view, *this))->AddCommands(m_commands);
    (new AtlasWarpCommands(m_doc, *m_view, *this))->AddCommands(m_commands);
    (new FolderMergeCommands(m_doc, *m_view, *this))->AddCommands(m_commands);
    (new SubjectTransformCommands(m_doc, *m_view, *this))->AddCommands(m_commands);
    (new ToolCommands(m_doc, *m_view, *this))->AddCommands(m_commands);
    (new CleaningBatchCommands(m_doc, *m_view, *this))->AddCommands(m_commands);
    (new NetworkCommands(m_doc, this))->AddCommands(m_commands);
    (new ModelCommands(m_doc, *m_view, this))->AddCommands(m_commands);
    (new ModelDisplayCommands(m_doc, *m_view, this))->AddCommands(m_commands);
    (new VoxelMeasureCommands(m_doc, *m_view, *this))->AddCommands(m_commands);
    (new StructureFunctionCommands(m_doc, *m_view, *this))->AddCommands(m_commands);
    (new WorkbookCollectorCommands(m_doc, *m_view, *this))->AddCommands(m_commands);
    new NetworkDialogTools(m_doc, this);
    (new LocalNetworkCommands(m_doc, [this](std::span<const float> matrix, int nodes, int type) {
        // The network commands get this callback instead of the view itself. It captures the
        // window and looks up m_view when called.
        return m_view->ShowLocalRayCasting3D(matrix, nodes, type);
    }, this))->AddCommands(m_commands);
    AddFrameCommands();
    // The title is fixed: opening or saving an image never changes it.
    setWindowTitle(kMainFrameTitle);
    // BuildMenu has already filled the entries once; from here on a change of the list refreshes
    // them.
    m_app.m_recentFiles.onChanged = [this] { RebuildRecentFiles(); };
    // The document's modeless windows stay in front of the main window: they are its children as windows.
    for (QDialog* dialog : m_doc.ModelessWindows()) {
        // The flags are passed on because setParent with a parent alone clears them, and the
        // dialog would then be embedded in the main window instead of staying a window of its own.
        if (dialog != nullptr) dialog->setParent(this, dialog->windowFlags() | Qt::Dialog);
    }
}

CMainFrame::~CMainFrame() {
    // The document owns these windows; hand them back before Qt deletes this window's children.
    for (QDialog* dialog : m_doc.ModelessWindows()) {
        // This works because a destructor's body runs before the base class destructor, which is
        // where Qt deletes the children. A dialog still attached then would be deleted by Qt and
        // again by its owner.
        if (dialog != nullptr) dialog->setParent(nullptr, dialog->windowFlags());
    }
}

// Makes the action for a command id and ties it to OnCommand. With a null menu the action has only
// its shortcut, and the window owns it.
QAction* CMainFrame::AddCommand(QMenu* menu, const QString& text, int id) {
    QAction* action = menu != nullptr ? menu->addAction(text) : new QAction(text, this);
    // A shortcut works only once its action belongs to a widget, so an action without a menu is
    // added to the window itself.
    if (menu == nullptr) addAction(action);
    action->setData(id);
    // Enabled once the command has a handler in the table.
    action->setEnabled(m_commands.Has(id));
    // A menu click and a shortcut both emit triggered, so both take this route. The dispatch
    // result is dropped here; callers that need it call OnCommand directly.
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    return action;
}

DispatchResult CMainFrame::OnCommand(int id) { return m_commands.Dispatch(id); }

void CMainFrame::AddFrameCommands() {
    // Passed for printing, preview, printer setup and About. New and Exit leave the argument out
    // and so take the default of Add.
    constexpr WhileJobRuns kAllowed = WhileJobRuns::Allowed;
    // File New re-initialises the one document, which keeps everything: nothing to do.
    m_commands.Add(CommandTarget::Application, ID_FILE_NEW, "start a new document", [] {});
    m_commands.Add(CommandTarget::MainFrame, ID_FILE_PRINT, "print the view", [this] { OnFilePrint(); }, kAllowed);
    m_commands.Add(CommandTarget::MainFrame, ID_FILE_PRINT_PREVIEW, "preview the printed view",
                   [this] { OnFilePrintPreview(); }, kAllowed);
    m_commands.Add(CommandTarget::Application, ID_FILE_PRINT_SETUP, "set up the printer",
                   [this] { OnFilePrintSetup(); }, kAllowed);
    // Going through close() leads to closeEvent, so Exit and the window's close button both end in
    // the Closed signal.
    m_commands.Add(CommandTarget::Application, ID_APP_EXIT, "close the program", [this] { close(); });
    m_commands.Add(CommandTarget::Application, ID_APP_ABOUT, "show the About box", [this] { OnAppAbout(); }, kAllowed);
}

// Searches the window's whole object tree, so items in submenus are found too, and returns the
// first match. An action without data reads as 0, as a submenu's title does, so 0 cannot serve as
// a command id here.
QAction* CMainFrame::ActionOf(int id) const {
    const QList<QAction*> actions = findChildren<QAction*>();
    for (QAction* action : actions)
        if (action->data().toInt() == id && !action->isSeparator()) return action;
    return nullptr;
}

void CMainFrame::BuildMenu() {
    QMenuBar* bar = menuBar();

    m_fileMenu = bar->addMenu(QStringLiteral("&File"));
    QMenu* file = m_fileMenu;
    // The text after the tab is only what the menu displays; setShortcut is what makes the key
    // work. The two must be changed together.
    AddCommand(file, QStringLiteral("&New\tCtrl+N"), ID_FILE_NEW)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    AddCommand(file, QStringLiteral("&Open...\tCtrl+O"), ID_FILE_OPEN)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    AddCommand(file, QStringLiteral("&Save\tCtrl+S"), ID_FILE_SAVE)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    AddCommand(file, QStringLiteral("Save &As..."), ID_FILE_SAVE_AS);
    file->addSeparator();
    AddCommand(file, QStringLiteral("&Print...\tCtrl+P"), ID_FILE_PRINT)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    AddCommand(file, QStringLiteral("Print Pre&view"), ID_FILE_PRINT_PREVIEW);
    AddCommand(file, QStringLiteral("P&rint Setup..."), ID_FILE_PRINT_SETUP);
    file->addSeparator();
    // Recent files go between the separator above and this one. It must exist before
    // RebuildRecentFiles runs, because the entries are inserted in front of it.
    m_recentAnchor = file->addSeparator();
    AddCommand(file, QStringLiteral("E&xit"), ID_APP_EXIT);
    RebuildRecentFiles();

    // The Edit items have no handler, so they stay disabled.
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    // Both key combinations trigger the same action, though the menu text shows just the first.
    AddCommand(edit, QStringLiteral("&Undo\tCtrl+Z"), ID_EDIT_UNDO)
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)});
    edit->addSeparator();
    AddCommand(edit, QStringLiteral("Cu&t\tCtrl+X"), ID_EDIT_CUT)
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
    AddCommand(edit, QStringLiteral("&Copy\tCtrl+C"), ID_EDIT_COPY)
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    AddCommand(edit, QStringLiteral("&Paste\tCtrl+V"), ID_EDIT_PASTE)
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    AddCommand(view, QStringLiteral("&Toolbar"), ID_VIEW_TOOLBAR);        // there is no tool bar
    AddCommand(view, QStringLiteral("&Status Bar"), ID_VIEW_STATUS_BAR);  // nor a status bar
    AddCommand(view, QStringLiteral("Show Image Information"), ID_SHOW_IMAGE_INFORMATION);
    AddCommand(view, QStringLiteral("Show  CrossHair "), ID_SHOW_CROSSHAIR);
    AddCommand(view, QStringLiteral("Show No CrossHair"), ID_SHOW_NO_CROSSHAIR);
    AddCommand(view, QStringLiteral("Show nifti image pixel values"), ID_SHOW_PIXEL_VALUES);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    AddCommand(help, QStringLiteral("&About Velmoran..."), ID_APP_ABOUT);
    AddCommand(help, QStringLiteral("Indexes of Brodmann Areas"), ID_HELP_BA_INDEXES);
    AddCommand(help, QStringLiteral("Indexes of AAL Areas"), ID_HELP_AAL_INDEXES);

    QMenu* zqv = bar->addMenu(QStringLiteral("ZQV"));
    AddCommand(zqv, QStringLiteral("Construction and Analysis"), ID_ZQV_CONSTRUCTION_ANALYSIS);
    AddCommand(zqv, QStringLiteral("Visualization"), ID_ZQV_VISUALIZATION);

    QMenu* tool = bar->addMenu(QStringLiteral("Tool"));
    QMenu* grey = tool->addMenu(QStringLiteral("Obtain volume of gray matter "));
    QAction* baMask = AddCommand(grey, QStringLiteral("BAMask"), ID_TOOL_GRAY_BAMASK);
    // The check mark belongs to the menu itself; no command sets or clears it.
    baMask->setCheckable(true);
    // setChecked emits toggled but not triggered, so setting the initial mark dispatches no
    // command. Later picks flip the mark by themselves and still dispatch as for other items.
    baMask->setChecked(true);
    AddCommand(grey, QStringLiteral("AALMask"), ID_TOOL_GRAY_AALMASK);
    AddCommand(tool, QStringLiteral("Obtain volume of white matter"), ID_TOOL_WHITE_MATTER_VOLUME);
    AddCommand(tool, QStringLiteral("Output time series new"), ID_TOOL_OUTPUT_TIME_SERIES);

    QMenu* preprocessing = bar->addMenu(QStringLiteral("Preprocessing"));
    AddCommand(preprocessing, QStringLiteral("Detrend"), ID_PREPROCESS_DETREND);
    QMenu* regress = preprocessing->addMenu(QStringLiteral("RegressOut Cov"));
    AddCommand(regress, QStringLiteral("Cov Out "), ID_PREPROCESS_COV_OUT);
    AddCommand(preprocessing, QStringLiteral("3DTo4D and Copy"), ID_PREPROCESS_3DTO4D);
    AddCommand(preprocessing, QStringLiteral("BandPass filter"), ID_PREPROCESS_BANDPASS);

    // Pane switching keys of the accelerator table; the single view has no panes to switch.
    AddCommand(nullptr, QString(), ID_NEXT_PANE)->setShortcut(QKeySequence(Qt::Key_F6));
    AddCommand(nullptr, QString(), ID_PREV_PANE)->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
}

// Drops the old entries and builds new ones from the application's list. Deleting a QAction also
// takes it out of its menu, so no separate removal is needed.
void CMainFrame::RebuildRecentFiles() {
    // Entries open their file through a queued call, so no entry is running while it is deleted.
    qDeleteAll(m_recentActions);
    // The pointers dangle after the deletion above, so the list is emptied before anything is
    // appended.
    m_recentActions.clear();
    const QStringList& entries = m_app.m_recentFiles.Entries();
    // With no recent files a single disabled item keeps the place, and the loop below does
    // nothing.
    if (entries.isEmpty()) {
        QAction* placeholder = new QAction(QStringLiteral("Recent File"), this);
        placeholder->setData(ID_FILE_MRU_FILE1);
        placeholder->setEnabled(false);
        m_recentActions.append(placeholder);
    }
    for (qsizetype n = 0; n < entries.size(); ++n) {
        // A copy, since the lambda below outlives this call and the list behind the entries can
        // change before the item is picked.
        const QString path = entries[n];
        // The number counts from 1 and becomes the access key: for n = 0 and the path /data/a.nii
        // the text is "&1 /data/a.nii". The path is filled in last, so a percent sign in it is not
        // taken for a placeholder.
        QAction* action = new QAction(QStringLiteral("&%1 %2").arg(n + 1).arg(path), this);
        // The id lets ActionOf find the entry (n = 2 gives ID_FILE_MRU_FILE1 + 2), but a pick does
        // not go through the command table.
        action->setData(ID_FILE_MRU_FILE1 + static_cast<int>(n));
        // A recent file opens exactly as File Open opens it. Queued: opening renews this menu.
        connect(action, &QAction::triggered, this, [this, path] { m_doc.OpenImageFile(path); }, Qt::QueuedConnection);
        m_recentActions.append(action);
    }
    m_fileMenu->insertActions(m_recentAnchor, m_recentActions);
}

// Draws the view on the printer it is given, which serves both the real print and the preview.
void CMainFrame::PrintView(QPrinter* printer) {
    QPainter painter(printer);
    const QRect page = painter.viewport();
    const QSize client = m_view->size();
    // A view without width or height would make the scale below divide by zero.
    if (client.isEmpty()) return;
    // The view's pixels scaled to fill the page, keeping their shape.
    const double scale = std::min(double(page.width()) / client.width(), double(page.height()) / client.height());
    // The smaller ratio is used so that both sides fit. A 1000 x 800 view on a 4000 x 6000 page
    // gives ratios 4 and 7.5, so it is drawn 4000 x 3200 from the top left corner and the rest of
    // the page stays blank.
    painter.scale(scale, scale);
    m_view->PaintView(painter);
}

void CMainFrame::OnFilePrint() {
    QPrintDialog dialog(&m_printer, this);
    if (dialog.exec() == QDialog::Accepted) PrintView(&m_printer);
}

void CMainFrame::OnFilePrintPreview() {
    QPrintPreviewDialog preview(&m_printer, this);
    // The preview emits this when it first draws and again when its page settings change, so
    // PrintView can run several times and must not depend on earlier calls.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, &CMainFrame::PrintView);
    preview.exec();
}

void CMainFrame::OnFilePrintSetup() {
    QPageSetupDialog dialog(&m_printer, this);
    // The result needs no check: on acceptance the dialog stores the settings in m_printer, where
    // the next print or preview finds them.
    dialog.exec();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The base class goes first because it settles whether the event is accepted; Closed is
    // emitted only for a close that really happens.
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) emit Closed();
}

void CMainFrame::OnAppAbout() {
    CAboutDlg about(this);
    about.exec();
}
