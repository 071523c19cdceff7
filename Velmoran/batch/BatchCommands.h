#pragma once
// BatchCommands: the Preprocessing menu's batches and their dialogs. It keeps the band-pass and
// covariate-regression dialogs (made once, shown by their launchers) and one BatchJob per batch,
// and puts their commands into the command table: the launchers "BandPass filter" and "Cov Out ",
// the view's "Detrend" and "3DTo4D and Copy" jobs, and the document's two 3D-to-4D handlers (the
// view's job comes first for the shared id; the batch to FunNetwork has no menu item).

#include "batch/BandPassFilterDlg.h"
#include "batch/BatchCommandJobs.h"
#include "batch/CovariateRegressionDlg.h"

#include <QObject>
#include <QPointer>

class CVelmoranDoc;
class CVelmoranView;
class CommandTable;
class QWidget;

class BatchCommands : public QObject {
    Q_OBJECT
public:
    // window: the main window, parent of the dialogs (they stay in front of it).
    BatchCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window);

    void AddCommands(CommandTable& table);

    void OnBandPassFilter();       // shows the band-pass dialog
    void OnCovariateRegression();  // shows the covariate-regression dialog
    void OnStartingFilter();
    void OnStartingRegression();

private:
    CVelmoranDoc& m_doc;
    QPointer<CBandPassFilterDlg> m_bandPassDlg;
    QPointer<CcovariateRegressionDlg> m_regressionDlg;
    int m_bandPassTimesMade = 0;  // native windows made (once)
    int m_regressionTimesMade = 0;
    BatchCommandJobs m_jobs;
    BatchJob& m_bandPassJob;
    BatchJob& m_regressionJob;
};
