/*
 * Ties the document's fMRI small world network dialog to one view and offers the command that
 * shows it. The dialog belongs to neither: construction lends it the view's address, destruction
 * takes that back, and the command docks it at that same view.
 */
#include "model/ModelCommands.h"

#include "document/VelmoranDoc.h"
#include "model/fMRISmallWorldNetworkDlg.h"
#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "platform/ModelessDialog.h"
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
    // The pointer is cleared only while it still names this object's view. If another view has
    // been set since, the dialog keeps that one.
    if (dialog != nullptr && dialog->pView == &m_view) dialog->pView = nullptr;
}

void ModelCommands::AddCommands(CommandTable& table) {
    // Showing the dialog touches no job's data: it also runs while a job does.
    table.Add(CommandTarget::View, ID_ZQV_CONSTRUCTION_ANALYSIS, "show the Olvessa dialog",
              [this] { OnConstructionAndAnalysis(); }, WhileJobRuns::Allowed);
}

void ModelCommands::OnConstructionAndAnalysis() {
    ShowModelessDialog(m_doc.m_pfMRISmallWorldNetworkDlg, m_doc.m_nfMRISmallWorldNetworkCount, m_doc.Prompts(),
                       QStringLiteral("Creating fMRI small world network dialog is failure"),
                       [this](QDialog& dialog) { DockAtTopRight(dialog, m_view); });
}
