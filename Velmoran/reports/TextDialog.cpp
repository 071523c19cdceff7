/*
 * Builds a window around one plain-text editor and gives it reports in two ways. Short reports go
 * through SetReport on the window thread; long ones are built by MakeReportDocument on a worker
 * and then swapped in by ShowReportDocument.
 */
#include "reports/TextDialog.h"

#include <QFont>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QThread>

TextDialog::TextDialog(const Template& layout, QWidget* parent) : QDialog(parent) {
    setWindowTitle(layout.caption);
    setModal(false);
    const DialogUnits units = ApplyTemplateFrame(*this, layout.face, layout.pointSize, layout.width, layout.height);
    m_editor = new QPlainTextEdit(this);
    m_editor->setGeometry(units.Pixels(layout.editor));
}

QString TextDialog::ReportText(const std::string& text) {
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

void TextDialog::SetReportText(const QString& shown) { m_editor->setPlainText(shown); }

void TextDialog::SetReport(const std::string& text) { SetReportText(ReportText(text)); }

std::unique_ptr<QTextDocument> TextDialog::MakeReportDocument(const std::string& text, const QFont& font,
                                                              QThread* shownOn) {
    auto document = std::make_unique<QTextDocument>();
    // QPlainTextEdit accepts only documents with this layout class, and setting it before the text
    // avoids laying the text out twice.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    document->setDefaultFont(font);
    document->setPlainText(ReportText(text));
    // Must come last and on the building thread: Qt lets an object be pushed only from the thread
    // it currently lives in.
    document->moveToThread(shownOn);
    return document;
}

void TextDialog::ShowReportDocument(std::unique_ptr<QTextDocument> document) {
    // Parented to the editor, which deletes a previous document of its own when given the next one.
    QTextDocument* shown = document.release();
    shown->setParent(m_editor);
    m_editor->setDocument(shown);
}
