#pragma once
// CAboutDlg: the modal About box of Help > "&About Velmoran...".

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
