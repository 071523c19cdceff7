/*
 * Asks for a folder, trying the typed name before Qt's own handling: accept resolves the name box
 * through ExistingFolderNamed, and an empty result passes control to the base class.
 */
#include "platform/FolderChooser.h"

#include <QDir>
#include <QFileInfo>

FolderChooser::FolderChooser(QWidget* parent, const QString& title) : ChooserDialog(parent, title) {
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
}

void FolderChooser::accept() {
    CloseCompletionList();
    const QString typed = ExistingFolderNamed(NameBoxText());
    if (!typed.isEmpty()) {
        AcceptPath(typed);
        return;
    }
    ChooserDialog::accept();  // Qt's answer arrives through filesSelected
}

QString FolderChooser::ExistingFolderNamed(const QString& text) const {
    // ".." keeps Qt's meaning in the name box: go up one folder.
    if (text.isEmpty() || text == QStringLiteral("..")) return {};
    QString path = text;
    // mid(1) drops only the tilde, so "~/data" becomes the home path plus "/data".
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/"))) path = QDir::homePath() + path.mid(1);
    // An absolute path makes QFileInfo ignore the folder shown.
    const QFileInfo info(QDir(directory().absolutePath()), path);
    if (!info.isDir()) return {};
    // cleanPath folds inner ".." parts, so "a/../b/" ends in "b".
    return QDir::cleanPath(info.absoluteFilePath());
}

QString ChooseFolderByDialog(QWidget* parent, const QString& title) {
    FolderChooser chooser(parent, title);
    if (chooser.exec() != QDialog::Accepted) return {};
    return chooser.ChosenFolder();
}
