#pragma once
// UserPrompts answered with Qt's standard dialogs, parented to the main window.

#include "platform/UserPrompts.h"

#include <QPointer>
#include <QWidget>

class QtUserPrompts : public UserPrompts {
public:
    void SetParent(QWidget* parent) { m_parent = parent; }
    QString ChooseFolder(const QString& title) override;
    QString ChooseOpenFile(const QString& filter) override;
    QString ChooseSaveFile(const QString& filter) override;
    void ShowMessage(const QString& text, MessageSeverity severity = MessageSeverity::Warning,
                     const QString& caption = QString()) override;

private:
    QPointer<QWidget> m_parent;
};

// "(Nifti image)(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|(All Images)(*.*)|*.*||" ->
// "(Nifti image)(*.nii;*.hdr;*.img) (*.nii *.hdr *.img);;(All Images)(*.*) (*)"
// withCompressed (the open dialogs) adds the gzip-compressed form after each image pattern:
// "(*.nii *.nii.gz *.hdr *.hdr.gz *.img *.img.gz)".
QString QtFileFilter(const QString& windowsFilter, bool withCompressed);
