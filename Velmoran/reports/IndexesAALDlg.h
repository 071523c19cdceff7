#pragma once
// CIndexesAALDlg: "Indexes of AAL Areas", the 116 regions of the AAL atlas.

#include "reports/TextDialog.h"

class CVelmoranDoc;

class CIndexesAALDlg : public TextDialog {
    Q_OBJECT
public:
    CIndexesAALDlg();
    CVelmoranDoc* m_pDoc = nullptr;
    int ShowAALIndexes();
};
