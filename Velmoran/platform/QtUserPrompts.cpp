#include "platform/QtUserPrompts.h"

#include "app/VelmoranApp.h"

#include <QFileDialog>
#include <QMessageBox>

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
        filters.append(QStringLiteral("%1 (%2)").arg(parts[n], patterns.join(u' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

QString QtUserPrompts::ChooseFolder(const QString& title) {
    return QFileDialog::getExistingDirectory(m_parent, title);
}

QString QtUserPrompts::ChooseOpenFile(const QString& filter) {
    return QFileDialog::getOpenFileName(m_parent, QString(), QString(), QtFileFilter(filter, true));
}

QString QtUserPrompts::ChooseSaveFile(const QString& filter) {
    return QFileDialog::getSaveFileName(m_parent, QString(), QString(), QtFileFilter(filter, false));
}

void QtUserPrompts::ShowMessage(const QString& text, MessageSeverity severity, const QString& caption) {
    const QString title = caption.isEmpty() ? kApplicationTitle : caption;
    switch (severity) {
    case MessageSeverity::Information:
        QMessageBox::information(m_parent, title, text, QMessageBox::Ok);
        break;
    case MessageSeverity::Warning:
        QMessageBox::warning(m_parent, title, text, QMessageBox::Ok);
        break;
    case MessageSeverity::Error:
        QMessageBox::critical(m_parent, title, text, QMessageBox::Ok);
        break;
    }
}
