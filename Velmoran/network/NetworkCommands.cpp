/*
 * Registers one view command whose handler captures this object, which must therefore outlive the
 * table's use of it; the dialog, its window count and the prompts belong to the document, and only
 * a reference to that is kept here.
 */
#include "network/NetworkCommands.h"

#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "platform/ModelessDialog.h"
#include "document/VelmoranDoc.h"
#include "network/SmallWorldNetworkDlg.h"
#include "platform/UserPrompts.h"

void NetworkCommands::AddCommands(CommandTable& table) {
    // Showing the dialog touches no job's data: it also runs while a job does.
    table.Add(CommandTarget::View, ID_SMALL_WORLD_NETWORK, "show the small world network dialog",
              [this] { OnSmallWorldNetwork(); }, WhileJobRuns::Allowed);
}

void NetworkCommands::OnSmallWorldNetwork() {
    ShowModelessDialog(m_doc.m_pSmallWorldNetworkDlg, m_doc.m_nSmallWorldNetworkCount, m_doc.Prompts(),
                       QStringLiteral("Creating small world network dialog is failure"));
}
