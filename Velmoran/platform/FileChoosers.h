#pragma once
// The open and save choosers: the choosers' dialog (ChooserDialog) asking for one existing file to
// open, or for a file to save (Qt's dialog asks before an existing file is replaced). A path typed
// into the name box, full or relative to the folder shown, is the file chosen. `filter` is Qt's
// (QtFileFilter). Empty when cancelled.

#include <QString>

class QWidget;

QString ChooseOpenFileByDialog(QWidget* parent, const QString& filter);
QString ChooseSaveFileByDialog(QWidget* parent, const QString& filter);
