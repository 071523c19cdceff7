#include "reports/IndexesAALDlg.h"

#include "reports/RegionIndexText.h"

CIndexesAALDlg::CIndexesAALDlg() : TextDialog(QStringLiteral("Indexes of AAL Areas"), QSize(430, 390)) {}

int CIndexesAALDlg::ShowAALIndexes() {
    SetReport(AalIndexesText());
    return 1;
}
