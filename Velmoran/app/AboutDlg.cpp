#include "app/AboutDlg.h"

#include "app/Pictures.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Velmoran"));
    auto* icon = new QLabel(this);
    icon->setPixmap(DrawApplicationIcon().pixmap(32, 32));
    auto* version = new QLabel(QStringLiteral("Velmoran, Version 1.0"), this);
    auto* purpose = new QLabel(QStringLiteral("fMRI brain-network workstation"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(version, 0, 1);
    layout->addWidget(purpose, 1, 1);
    layout->addWidget(buttons, 2, 1, Qt::AlignRight);
}
