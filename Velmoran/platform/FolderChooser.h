#pragma once
// FolderChooser: the folder question ("Find Directory"), Qt's own dialog showing folders only.
//
// What it returns is settled when the person accepts: the folder the name box names, as typed,
// when that is an existing folder (an absolute path, or one relative to the folder shown; "~" is
// the home folder); otherwise what Qt's dialog takes (the folder picked in the list, else the folder
// shown), or its "Directory not found" box. Qt's dialog alone may answer a typed folder with another
// one: keys that reach its name box before the dialog is the active window (typed right after it
// opened) let the list's selection write the selected names over what is being typed, and its
// static chooser reads the answer again after the dialog has closed.

#include <QFileDialog>
#include <QString>

class QItemSelectionModel;
class QLineEdit;

class FolderChooser : public QFileDialog {
public:
    FolderChooser(QWidget* parent, const QString& title);

    // The folder accepted: an absolute path without a trailing separator; empty until accepted.
    QString ChosenFolder() const { return m_chosen; }

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The existing folder `text` names, or empty.
    QString ExistingFolderNamed(const QString& text) const;

    QLineEdit* m_nameBox = nullptr;
    QItemSelectionModel* m_listSelection = nullptr;
    bool m_redeliveringKey = false;
    QString m_chosen;
};

// Asks for a folder with the chooser; empty when cancelled.
QString ChooseFolderByDialog(QWidget* parent, const QString& title);
