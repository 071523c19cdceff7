/*
 * Shows the program's choosers and messages as Qt's standard dialogs on top of m_parent. Both file
 * choosers first pass their Windows-style filter through QtFileFilter, and a cancelled chooser
 * returns an empty string.
 */
#include "QtUserPrompts.h"

#include "Velmoran.h"

#include <QFileDialog>
#include <QMessageBox>

QString QtFileFilter(const QString& windowsFilter) {
    const QStringList parts = windowsFilter.split(u'|', Qt::SkipEmptyParts);
    QStringList filters;
    // The parts are taken as description and patterns in pairs; a last description without
    // patterns is dropped. "Images|*.nii;*.img|All|*.*" becomes "Images (*.nii *.img);;All (*)".
    for (qsizetype n = 0; n + 1 < parts.size(); n += 2) {
        QStringList patterns = parts[n + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            if (pattern == u"*.*") pattern = QStringLiteral("*");  // every file, with or without a dot
        filters.append(QStringLiteral("%1 (%2)").arg(parts[n], patterns.join(u' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

QString QtUserPrompts::ChooseFolder(const QString& title) {
    return QFileDialog::getExistingDirectory(m_parent, title);
}

QString QtUserPrompts::ChooseOpenFile(const QString& filter) {
    return QFileDialog::getOpenFileName(m_parent, QString(), QString(), QtFileFilter(filter));
}

QString QtUserPrompts::ChooseSaveFile(const QString& filter) {
    return QFileDialog::getSaveFileName(m_parent, QString(), QString(), QtFileFilter(filter));
}

void QtUserPrompts::ShowMessage(const QString& text) {
    QMessageBox::information(m_parent, kApplicationTitle, text, QMessageBox::Ok);
}
