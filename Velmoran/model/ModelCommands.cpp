#include "model/ModelCommands.h"

#include "document/VelmoranDoc.h"
#include "model/fMRISmallWorldNetworkDlg.h"
#include "platform/CommandTable.h"
#include "platform/MenuCommands.h"
#include "platform/UserPrompts.h"
#include "viewer/VelmoranView.h"

#include <QWidget>

ModelCommands::ModelCommands(CVelmoranDoc& doc, CVelmoranView& view, QObject* parent)
    : QObject(parent), m_doc(doc), m_view(view) {
    if (CfMRISmallWorldNetworkDlg* dialog = m_doc.m_pfMRISmallWorldNetworkDlg) dialog->pView = &m_view;
}

ModelCommands::~ModelCommands() {
    // The dialog outlives the main window's view.
    CfMRISmallWorldNetworkDlg* dialog = m_doc.m_pfMRISmallWorldNetworkDlg;
    if (dialog != nullptr && dialog->pView == &m_view) dialog->pView = nullptr;
}

void ModelCommands::AddCommands(CommandTable& table) {
    // Showing the dialog touches no job's data: it also runs while a job does.
    table.Add(CommandTarget::View, ID_ZQV_CONSTRUCTION_ANALYSIS, "show the Olvessa dialog",
              [this] { OnConstructionAndAnalysis(); }, WhileJobRuns::Allowed);
}

void ModelCommands::OnConstructionAndAnalysis() {
    CfMRISmallWorldNetworkDlg* dialog = m_doc.m_pfMRISmallWorldNetworkDlg;
    if (dialog == nullptr) return;
    if (m_doc.m_nfMRISmallWorldNetworkCount == 0) {
        dialog->winId();  // makes the native window
        if (!dialog->testAttribute(Qt::WA_WState_Created)) {
            m_doc.Prompts().ShowMessage(QStringLiteral("Creating fMRI small world network dialog is failure"));
            return;
        }
        m_doc.m_nfMRISmallWorldNetworkCount += 1;
    }
    // Shown first, so the frame (and its width with the window manager's border) is known; then the
    // frame's top-right corner goes onto the client area's top-right corner, in screen coordinates.
    dialog->show();
    const QPoint topRight = m_view.mapToGlobal(m_view.rect().topRight());
    dialog->move(topRight.x() - dialog->frameGeometry().width() + 1, topRight.y());
    dialog->raise();
}
