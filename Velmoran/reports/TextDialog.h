#pragma once
// The common shape of the program's text dialogs: a modeless window whose one plain-text editor
// shows a report. Reports are built with CR LF line ends; the editor shows plain line breaks.

#include <QDialog>

#include <string>

class QPlainTextEdit;

class TextDialog : public QDialog {
    Q_OBJECT
public:
    TextDialog(const QString& caption, QSize size);
    // Replaces the whole text of the editor.
    void SetReport(const std::string& text);
    // The same in two halves, so that a long report can be converted off the window thread.
    static QString ReportText(const std::string& text);
    void SetReportText(const QString& shown);
    QPlainTextEdit* Editor() const { return m_editor; }

private:
    QPlainTextEdit* m_editor = nullptr;
};
