/*
 * Creates the document's modeless dialogs, hands each one to the document to own, and gives each a
 * pointer back to it. The document keeps plain pointers to them for later use.
 */
#include "app/ModelessDialogs.h"

#include "document/VelmoranDoc.h"
#include "model/ZQVVisualizationDlg.h"
#include "model/fMRISmallWorldNetworkDlg.h"
#include "network/FibreConnectivityCommand.h"
#include "network/SmallWorldNetworkDlg.h"
#include "reports/ActivationShowDlg.h"
#include "reports/IndexesAALDlg.h"
#include "reports/IndexesBADlg.h"
#include "reports/InfoShowDlg.h"

#include <memory>

void MakeModelessDialogs(CVelmoranDoc& doc) {
    // The information dialog stands for the whole set: it is made first, so a non-null pointer
    // means that an earlier call has done the work.
    if (doc.m_pInfoShowDlg != nullptr) return;
    doc.m_pInfoShowDlg = doc.KeepModelessDialog(std::make_unique<CInfoShowDlg>());
    doc.m_pInfoShowDlg->m_pDoc = &doc;
    // The lambda copies the pointer, so it must be set after the dialog is stored. It lets the
    // document refresh the dialog through a plain callback.
    doc.m_refreshImageInformation = [dialog = doc.m_pInfoShowDlg] { dialog->ShowImageInfo(); };
    doc.m_pIndexesBADlg = doc.KeepModelessDialog(std::make_unique<IndexesBADlg>());
    doc.m_pIndexesBADlg->m_pDoc = &doc;
    doc.m_pIndexesAALDlg = doc.KeepModelessDialog(std::make_unique<CIndexesAALDlg>());
    doc.m_pIndexesAALDlg->m_pDoc = &doc;
    doc.m_pActivationShowDlg = doc.KeepModelessDialog(std::make_unique<CActivationShowDlg>());
    doc.m_pActivationShowDlg->m_pDoc = &doc;
    doc.m_pSmallWorldNetworkDlg = doc.KeepModelessDialog(std::make_unique<CSmallWorldNetworkDlg>());
    doc.m_pSmallWorldNetworkDlg->pDoc = &doc;
    FibreConnectivityCommand::InstallOn(*doc.m_pSmallWorldNetworkDlg);
    doc.m_pfMRISmallWorldNetworkDlg = doc.KeepModelessDialog(std::make_unique<CfMRISmallWorldNetworkDlg>());
    doc.m_pfMRISmallWorldNetworkDlg->pDoc = &doc;
    doc.m_pZQVVisualizationDlg = doc.KeepModelessDialog(std::make_unique<CZQVVisualizationDlg>());
    doc.m_pZQVVisualizationDlg->pDoc = &doc;
}
