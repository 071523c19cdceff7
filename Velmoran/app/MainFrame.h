#pragma once
// CMainFrame: the main window. Fixed title, menu 128 with its accelerators, no tool bar or status
// bar, the view as its client, printing and print preview of the view.

#include <QMainWindow>
#include <QPrinter>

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
    CMainFrame(CVelmoranApp& app, CVelmoranDoc& doc, QWidget* parent = nullptr);

    CVelmoranView* View() const { return m_view; }
    // The action of a command id (menu items and accelerators), or null.
    QAction* ActionOf(int id) const;

    void OnFilePrint();
    void OnFilePrintPreview();
    void OnFilePrintSetup();
    void OnAppAbout();

signals:
    // The main window was closed (File Exit or its close button): the program ends, also while
    // modeless dialogs (which have no parent window) are still shown.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* AddCommand(QMenu* menu, const QString& text, int id, bool enabled);
    void BuildMenu();
    void RebuildRecentFiles();
    void PrintView(QPrinter* printer);

    CVelmoranApp& m_app;
    CVelmoranDoc& m_doc;
    CVelmoranView* m_view = nullptr;
    QMenu* m_fileMenu = nullptr;
    QAction* m_recentAnchor = nullptr;  // the separator that follows the recent-file entries
    QList<QAction*> m_recentActions;
    QPrinter m_printer;
};
