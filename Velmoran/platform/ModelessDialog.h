#pragma once
// How every launcher shows one of the kept modeless dialogs: the dialog's native window is made the
// first time only (counted in `timesMade`); when it cannot be made, `failure` is shown and nothing
// else happens. Then the dialog is shown, placed by `place` (after showing, so that its frame with the
// window manager's border is known) and raised. False when there is no dialog or its window could not
// be made.

#include "platform/UserPrompts.h"

#include <QDialog>
#include <QString>

#include <functional>

template <class Counter>
bool ShowModelessDialog(QDialog* dialog, Counter& timesMade, UserPrompts& prompts, const QString& failure,
                        const std::function<void(QDialog&)>& place = {}) {
    if (dialog == nullptr) return false;
    if (timesMade == 0) {
        dialog->winId();  // makes the native window
        if (!dialog->testAttribute(Qt::WA_WState_Created)) {
            prompts.ShowMessage(failure);
            return false;
        }
        timesMade += 1;
    }
    dialog->show();
    if (place) place(*dialog);
    dialog->raise();
    return true;
}

// A placement for ShowModelessDialog: the dialog's frame (its top-right corner) onto the top-right
// corner of `widget`'s client area, in screen coordinates.
inline void DockAtTopRight(QDialog& dialog, const QWidget& widget) {
    const QPoint topRight = widget.mapToGlobal(widget.rect().topRight());
    dialog.move(topRight.x() - dialog.frameGeometry().width() + 1, topRight.y());
}
