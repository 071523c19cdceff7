/*
 * Runs one modal chooser for both questions, the accept mode being all that the two public
 * functions pass differently.
 */
#include "platform/FileChoosers.h"

#include "platform/ChooserDialog.h"

namespace {

QString ChooseFileByDialog(QWidget* parent, const QString& filter, QFileDialog::AcceptMode mode) {
    ChooserDialog chooser(parent, QString());  // titled "Open" or "Save As" by Qt
    chooser.setAcceptMode(mode);
    // Saving takes AnyFile so that a name not yet on disk can be accepted.
    chooser.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    chooser.setNameFilter(filter);
    // Any result but Accepted becomes an empty path.
    if (chooser.exec() != QDialog::Accepted) return {};
    return chooser.ChosenPath();
}

}  // namespace

QString ChooseOpenFileByDialog(QWidget* parent, const QString& filter) {
    return ChooseFileByDialog(parent, filter, QFileDialog::AcceptOpen);
}

QString ChooseSaveFileByDialog(QWidget* parent, const QString& filter) {
    return ChooseFileByDialog(parent, filter, QFileDialog::AcceptSave);
}
