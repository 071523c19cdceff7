#include "reports/TextDialog.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

TextDialog::TextDialog(const QString& caption, QSize size) : QDialog(nullptr) {
    setWindowTitle(caption);
    setModal(false);
    m_editor = new QPlainTextEdit(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_editor);
    resize(size);
}

QString TextDialog::ReportText(const std::string& text) {
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

void TextDialog::SetReportText(const QString& shown) { m_editor->setPlainText(shown); }

void TextDialog::SetReport(const std::string& text) { SetReportText(ReportText(text)); }
