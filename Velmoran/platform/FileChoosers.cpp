#include "platform/FileChoosers.h"

#include "platform/ChooserDialog.h"

namespace {

class FileChooser : public ChooserDialog {
public:
    FileChooser(QWidget* parent, const QString& filter, QFileDialog::AcceptMode mode) : ChooserDialog(parent, QString()) {
        setAcceptMode(mode);
        setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        setNameFilter(filter);
    }
};

QString ChooseFileByDialog(QWidget* parent, const QString& filter, QFileDialog::AcceptMode mode) {
    FileChooser chooser(parent, filter, mode);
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
