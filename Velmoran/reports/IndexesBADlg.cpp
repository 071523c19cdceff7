#include "reports/IndexesBADlg.h"

#include "reports/RegionIndexText.h"

IndexesBADlg::IndexesBADlg() : TextDialog(QStringLiteral("Indexes of BAs"), QSize(490, 400)) {}

int IndexesBADlg::ShowBAIndexes() {
    SetReport(BrodmannIndexesText());
    return 1;
}
