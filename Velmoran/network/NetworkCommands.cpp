#include "network/NetworkCommands.h"

#include "platform/CommandTable.h"
#include "platform/MenuCommands.h"
#include "document/VelmoranDoc.h"
#include "network/SmallWorldNetworkDlg.h"
#include "platform/UserPrompts.h"

void NetworkCommands::AddCommands(CommandTable& table) {
    // Showing the dialog touches no job's data: it also runs while a job does.
    table.Add(CommandTarget::View, ID_SMALL_WORLD_NETWORK, "show the small world network dialog",
              [this] { OnSmallWorldNetwork(); }, WhileJobRuns::Allowed);
}

void NetworkCommands::OnSmallWorldNetwork() {
    CSmallWorldNetworkDlg* dialog = m_doc.m_pSmallWorldNetworkDlg;
    if (dialog == nullptr) return;
    if (m_doc.m_nSmallWorldNetworkCount == 0) {
        dialog->winId();  // makes the native window
        if (!dialog->testAttribute(Qt::WA_WState_Created)) {
            m_doc.Prompts().ShowMessage(QStringLiteral("Creating small world network dialog is failure"));
            return;
        }
        m_doc.m_nSmallWorldNetworkCount += 1;
    }
    dialog->show();
    dialog->raise();
}
