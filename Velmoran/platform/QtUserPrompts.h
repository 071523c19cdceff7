#pragma once
// UserPrompts answered with Qt's standard dialogs, parented to the main window.

#include "platform/UserPrompts.h"

#include <QPointer>
#include <QWidget>

#include <deque>

class QtUserPrompts : public UserPrompts {
public:
    void SetParent(QWidget* parent) { m_parent = parent; }
    // The folder chooser (FolderChooser.h) and the file choosers (FileChoosers.h): a typed path is
    // the one chosen.
    QString ChooseFolder(const QString& title) override;
    QString ChooseOpenFile(const QString& filter) override;
    QString ChooseSaveFile(const QString& filter) override;
    // One message box at a time, in the order the messages came: a message that arrives while a box
    // is open (its event loop runs queued calls, a job's end among them) waits until that box is
    // closed, so a cause is read before the consequence that follows from it.
    void ShowMessage(const QString& text, MessageSeverity severity = MessageSeverity::Warning,
                     const QString& caption = QString()) override;

private:
    struct Message {
        QString text;
        MessageSeverity severity;
        QString caption;
    };
    void ShowBox(const Message& message);

    QPointer<QWidget> m_parent;
    std::deque<Message> m_waiting;
    bool m_boxOpen = false;
};

// "(Nifti image)(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|(All Images)(*.*)|*.*||" ->
// "(Nifti image)(*.nii;*.hdr;*.img) (*.nii *.hdr *.img);;(All Images)(*.*) (*)"
// withCompressed (the open dialogs) adds the gzip-compressed form after each image pattern:
// "(*.nii *.nii.gz *.hdr *.hdr.gz *.img *.img.gz)".
QString QtFileFilter(const QString& windowsFilter, bool withCompressed);
