#pragma once
// FolderChooser: the folder question ("Find Directory"), the choosers' dialog (ChooserDialog)
// showing folders only.
//
// What it returns is settled when the person accepts: the folder the name box names, as typed,
// when that is an existing folder (an absolute path, or one relative to the folder shown; "~" is
// the home folder); otherwise what Qt's dialog makes of the name box (its "Directory not found"
// box; ".." goes up a folder), or with the box empty the folder picked in the list, else the folder
// shown.

#include "platform/ChooserDialog.h"

#include <QString>

class FolderChooser : public ChooserDialog {
public:
    FolderChooser(QWidget* parent, const QString& title);

    // The folder accepted: an absolute path without a trailing separator; empty until accepted.
    QString ChosenFolder() const { return ChosenPath(); }

    void accept() override;

private:
    // The existing folder `text` names, or empty.
    QString ExistingFolderNamed(const QString& text) const;
};

// Asks for a folder with the chooser; empty when cancelled.
QString ChooseFolderByDialog(QWidget* parent, const QString& title);
