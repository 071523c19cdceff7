/*
 * A text dialog with a fixed layout, filled with its list only when ShowBAIndexes is called.
 */
#include "reports/IndexesBADlg.h"

#include "reports/RegionIndexText.h"

IndexesBADlg::IndexesBADlg()
    : TextDialog({QStringLiteral("Indexes of BAs"), QStringLiteral("Microsoft Sans Serif"), 12, 244, 201,
                  {15, 17, 215, 166}}) {}

int IndexesBADlg::ShowBAIndexes() {
    SetReport(BrodmannIndexesText());
    return 1;
}
