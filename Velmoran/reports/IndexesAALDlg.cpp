/*
 * A text dialog with a fixed layout, whose list is built and set only when ShowAALIndexes is
 * called.
 */
#include "reports/IndexesAALDlg.h"

#include "reports/RegionIndexText.h"

CIndexesAALDlg::CIndexesAALDlg()
    : TextDialog({QStringLiteral("Indexes of AAL Areas"), QStringLiteral("Microsoft Sans Serif"), 12, 216, 194,
                  {16, 16, 183, 159}}) {}

int CIndexesAALDlg::ShowAALIndexes() {
    SetReport(AalIndexesText());
    return 1;
}
