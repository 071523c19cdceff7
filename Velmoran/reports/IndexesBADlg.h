#pragma once
// IndexesBADlg: "Indexes of BAs", the 84 Brodmann regions with area, side and name.

#include "reports/TextDialog.h"

class CVelmoranDoc;

class IndexesBADlg : public TextDialog {
    Q_OBJECT
public:
    IndexesBADlg();
    CVelmoranDoc* m_pDoc = nullptr;
    int ShowBAIndexes();
};
