/*
 * Builds the whole About box in its constructor. ApplyTemplateFrame returns the units that turn
 * each control's place from dialog units into pixels, and the controls are children of the dialog,
 * so Qt deletes them with it.
 */
#include "app/AboutDlg.h"

#include "app/Pictures.h"
#include "app/ProgramVersion.h"

#include "platform/DialogTemplate.h"

#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Velmoran"));
    // Dialog 100: MS Shell Dlg 8, 170 x 62 units.
    const DialogUnits units = ApplyTemplateFrame(*this, QStringLiteral("MS Shell Dlg"), 8, 170, 62);
    auto* icon = new QLabel(this);
    const QRect iconPlace = units.Pixels({14, 14, 21, 20});
    icon->setGeometry(iconPlace);
    // The picture is capped at 32 x 32: a place of 40 x 38 pixels gets 32 x 32, one of 30 x 28 its
    // own size.
    icon->setPixmap(DrawApplicationIcon().pixmap(iconPlace.size().boundedTo(QSize(32, 32))));
    auto* version = new QLabel(kProgramVersion, this);
    version->setGeometry(units.Pixels({42, 14, 114, 8}));
    auto* purpose = new QLabel(QStringLiteral("fMRI brain-network workstation"), this);
    purpose->setGeometry(units.Pixels({42, 26, 114, 8}));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(units.Pixels({113, 41, 50, 14}));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
