#pragma once
// The model's display commands: the Olvessa dialog's buttons "Activation" and "Shortest Path(SP)"
// (ActivationDisplay.h, ShortestPathSpreadsheet.h), given the dialog's settings, its kept template
// and label copies and the view (the spreadsheet branch of "Shortest Path(SP)" runs as a job on its
// own thread, the renderings on the window thread); and command 32912 (menu "ZQV", "Visualization"), which shows the
// document's visualization dialog at the top right of the view's client area, making its window
// on first use.

#include "model/ActivationModel.h"

#include <QObject>

class CVelmoranDoc;
class CVelmoranView;
class CfMRISmallWorldNetworkDlg;
class CommandTable;
class JobLauncher;

class ModelDisplayCommands : public QObject {
    Q_OBJECT
public:
    // Gives the dialog's two buttons their handlers (taken back when this object goes).
    ModelDisplayCommands(CVelmoranDoc& doc, CVelmoranView& view, QObject* parent);
    ~ModelDisplayCommands() override;  // waits for a running spreadsheet job

    void AddCommands(CommandTable& table);

    // What the dialog's fields (read into its members first) and radio buttons give the analyses.
    static ModelAnalysisSettings SettingsOf(CfMRISmallWorldNetworkDlg& dialog);
    // The handlers of buttons 1271 and 1287; while a job runs they say so and do nothing.
    void OnActivation();
    void OnShortestPath();
    // Without the dialog object nothing happens. The first time makes the dialog's window (counted
    // by the document; failure: "Creating ZQV visualization dialog is failure"); then places it and
    // shows it.
    void OnZQVVisualization();

    // The spreadsheet job: running until its end has been shown; Wait blocks until its thread ended.
    bool Running() const;
    void Wait();

private:
    bool RefusedWhileAJobRuns();

    CVelmoranDoc& m_doc;
    CVelmoranView& m_view;
    JobLauncher* m_launcher = nullptr;  // a child of this object
};
