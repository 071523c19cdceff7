#include "platform/QtUserPrompts.h"

#include "platform/FileChoosers.h"
#include "platform/FolderChooser.h"
#include "platform/VelmoranApp.h"

#include <QMessageBox>

namespace {

// "(Nifti image)(*.nii;*.hdr;*.img)" -> "Nifti image": the dialog appends the patterns itself, so a
// label that repeats them (and its brackets) only pushes the useful words out of the narrow box.
QString ShortFilterLabel(QString label) {
    const qsizetype open = label.lastIndexOf(u'(');
    if (open > 0 && label.endsWith(u')') && label.indexOf(u'*', open) > open) label.truncate(open);
    label = label.trimmed();
    if (label.startsWith(u'(') && label.endsWith(u')') && label.count(u'(') == 1)
        label = label.mid(1, label.size() - 2).trimmed();
    return label;
}

}  // namespace

QString QtFileFilter(const QString& windowsFilter, bool withCompressed) {
    const QStringList parts = windowsFilter.split(u'|', Qt::SkipEmptyParts);
    QStringList filters;
    for (qsizetype n = 0; n + 1 < parts.size(); n += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[n + 1].split(u';', Qt::SkipEmptyParts)) {
            if (pattern == u"*.*") {
                patterns.append(QStringLiteral("*"));  // every file, with or without a dot
                continue;
            }
            patterns.append(pattern);
            // The NIfTI layer reads gzip-compressed images too (x.nii.gz, as atlases are shipped).
            if (withCompressed && (pattern == u"*.nii" || pattern == u"*.hdr" || pattern == u"*.img"))
                patterns.append(pattern + QStringLiteral(".gz"));
        }
        filters.append(QStringLiteral("%1 (%2)").arg(ShortFilterLabel(parts[n]), patterns.join(u' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

QString QtUserPrompts::ChooseFolder(const QString& title) {
    return ChooseFolderByDialog(m_parent, title);
}

QString QtUserPrompts::ChooseOpenFile(const QString& filter) {
    return ChooseOpenFileByDialog(m_parent, QtFileFilter(filter, true));
}

QString QtUserPrompts::ChooseSaveFile(const QString& filter) {
    return ChooseSaveFileByDialog(m_parent, QtFileFilter(filter, true));  // saves compressed too
}

void QtUserPrompts::ShowMessage(const QString& text, MessageSeverity severity, const QString& caption) {
    m_waiting.push_back({text, severity, caption});
    if (m_boxOpen) return;  // the open box's loop below shows it once that box is closed
    m_boxOpen = true;
    while (!m_waiting.empty()) {
        const Message next = m_waiting.front();
        m_waiting.pop_front();
        ShowBox(next);
    }
    m_boxOpen = false;
}

void QtUserPrompts::ShowBox(const Message& message) {
    const QString title = message.caption.isEmpty() ? kApplicationTitle : message.caption;
    switch (message.severity) {
    case MessageSeverity::Information:
        QMessageBox::information(m_parent, title, message.text, QMessageBox::Ok);
        break;
    case MessageSeverity::Warning:
        QMessageBox::warning(m_parent, title, message.text, QMessageBox::Ok);
        break;
    case MessageSeverity::Error:
        QMessageBox::critical(m_parent, title, message.text, QMessageBox::Ok);
        break;
    }
}
