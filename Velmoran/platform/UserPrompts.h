#pragma once
// Everything a command asks of the person goes through this interface: a folder, a file to open or
// to save, and a message box with an OK button. The program answers with Qt dialogs
// (QtUserPrompts); tests answer with scripted replies and keep a record of the messages.

#include "velmoran_common/data_root.h"
#include "velmoran_common/message_sink.h"

#include <QString>

class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    // A folder; empty when cancelled.
    virtual QString ChooseFolder(const QString& title) = 0;
    // A file to open or to save. The filter is written the Windows way:
    // "(Nifti image)(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|(All Images)(*.*)|*.*||". Empty when cancelled.
    virtual QString ChooseOpenFile(const QString& filter) = 0;
    virtual QString ChooseSaveFile(const QString& filter) = 0;
    // A message box with an OK button and the icon of its severity, captioned with the application's
    // title (or `caption` when given). Most messages report a failure, so that is the default.
    virtual void ShowMessage(const QString& text, MessageSeverity severity = MessageSeverity::Warning,
                             const QString& caption = QString()) = 0;
    // A setting the command cannot run with, refused before any file is read or written: shown as a
    // message box; a command-line run counts it as a refused command.
    virtual void RefuseSetting(const QString& text) { ShowMessage(text, MessageSeverity::Warning); }
};

// For a command that writes under the data root, called once its questions are answered: when the
// data root is not there, refuses the command as a setting it cannot run with (MissingDataRootRefusal)
// and returns true, so the command writes nothing and a mistyped root is never made.
inline bool RefusedForMissingDataRoot(UserPrompts& prompts) {
    const std::string refusal = MissingDataRootRefusal();
    if (refusal.empty()) return false;
    prompts.RefuseSetting(QString::fromStdString(refusal));
    return true;
}

// The file filter of the image commands.
inline const QString kNiftiFileFilter =
    QStringLiteral("(Nifti image)(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|(All Images)(*.*)|*.*||");
