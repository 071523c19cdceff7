#pragma once
// The Olvessa dialog of a document in a main window, on a fresh data root that links the synthetic
// model (model_analysis_roots.h): the set-up the dialog tests of the analyses share.

#include "app/MainFrame.h"
#include "document/VelmoranDoc.h"
#include "model/fMRISmallWorldNetworkDlg.h"
#include "model_analysis_roots.h"
#include "platform/VelmoranApp.h"
#include "test_support.h"
#include "velmoran_common/data_root.h"

#include <gtest/gtest.h>

class SyntheticModelDialog : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(SyntheticModelFolder().empty()) << ModelFolderProblem();
        LinkDataRoot(DataRoot(), SyntheticModelFolder());
    }
    CfMRISmallWorldNetworkDlg& Dialog() { return *m_doc.m_pfMRISmallWorldNetworkDlg; }

    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
    CVelmoranDoc m_doc{m_app, m_prompts};
    CMainFrame m_frame{m_app, m_doc};
};
