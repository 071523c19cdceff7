#pragma once
// The common shape of the program's text dialogs: a modeless window whose one plain-text editor
// shows a report. Reports are built with CR LF line ends; the editor shows plain line breaks.

#include "platform/DialogTemplate.h"

#include <QDialog>

#include <memory>
#include <string>

class QFont;
class QPlainTextEdit;
class QTextDocument;
class QThread;

class TextDialog : public QDialog {
    Q_OBJECT
public:
    // The dialog's template: its caption, font, size and the editor's place in dialog units
    // (platform/DialogTemplate.h).
    struct Template {
        QString caption;
        QString face;
        int pointSize;
        int width, height;
        DialogRect editor;
    };
    // parent: the main window; the document's text dialogs are made before it and taken by it later.
    explicit TextDialog(const Template& layout, QWidget* parent = nullptr);
    // Replaces the whole text of the editor.
    void SetReport(const std::string& text);
    // The same in two halves, so that a long report can be converted off the window thread.
    static QString ReportText(const std::string& text);
    void SetReportText(const QString& shown);
    // A long report (tens of megabytes) takes seconds to split into lines and lay out, so a worker
    // builds the editor's whole document (laid out in the editor's font) and hands it to the window
    // thread, which only swaps it in with ShowReportDocument. Safe to call on any thread; the
    // document belongs to shownOn when returned.
    static std::unique_ptr<QTextDocument> MakeReportDocument(const std::string& text, const QFont& font,
                                                             QThread* shownOn);
    void ShowReportDocument(std::unique_ptr<QTextDocument> document);
    QPlainTextEdit* Editor() const { return m_editor; }

private:
    QPlainTextEdit* m_editor = nullptr;
};
