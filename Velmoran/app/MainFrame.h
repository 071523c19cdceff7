#pragma once
// CMainFrame: the main window. Fixed title, menu 128 with its accelerators, no tool bar or status
// bar, the view as its client, printing and print preview of the view. Every menu item and
// accelerator picks its command through the command table; an item is enabled while its command
// has a handler.

#include "platform/CommandTable.h"

#include <QDialog>
#include <QMainWindow>
#include <QPrinter>

#include <vector>

class CVelmoranApp;
class CVelmoranDoc;
class CVelmoranView;
class QAction;
class QCloseEvent;
class QMenu;
class QPainter;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    ~CMainFrame() override;
    CMainFrame(CVelmoranApp& app, CVelmoranDoc& doc, QWidget* parent = nullptr);

    CVelmoranView* View() const { return m_view; }
    // The action of a command id (menu items and accelerators), or null.
    QAction* ActionOf(int id) const;

    // The table the menu dispatches through; later parts of the program (and tests) add to it.
    CommandTable& Commands() { return m_commands; }
    // A pick of the command id, as its menu item, its accelerator and the command runner make it.
    DispatchResult OnCommand(int id);

    void OnFilePrint();
    void OnFilePrintPreview();
    void OnFilePrintSetup();
    void OnAppAbout();

signals:
    // The main window was closed (File Exit or its close button): the program ends, also while
    // modeless dialogs are still shown.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* AddCommand(QMenu* menu, const QString& text, int id);
    void BuildMenu();
    void AddFrameCommands();
    void RebuildRecentFiles();
    void PrintView(QPrinter* printer);

    CVelmoranApp& m_app;
    CVelmoranDoc& m_doc;
    CommandTable m_commands;
    CVelmoranView* m_view = nullptr;
    QMenu* m_fileMenu = nullptr;
    QAction* m_recentAnchor = nullptr;  // the separator that follows the recent-file entries
    QList<QAction*> m_recentActions;
    QPrinter m_printer;
};
