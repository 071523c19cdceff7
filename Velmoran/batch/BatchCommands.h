#pragma once
// BatchCommands: the Preprocessing menu's batches and their dialogs. It keeps the band-pass and
// covariate-regression dialogs (made once, shown by their launchers) and one BatchJob per batch,
// and puts their commands into the command table: the launchers "BandPass filter" and "Cov Out ",
// the view's "Detrend" and "3DTo4D and Copy" jobs, and the document's two 3D-to-4D handlers (the
// view's job comes first for the shared id; the batch to FunNetwork has no menu item).

#include "batch/BandPassFilterDlg.h"
#include "batch/BatchJob.h"
#include "batch/CovariateRegressionDlg.h"

#include <QObject>
#include <QPointer>

#include <memory>

class CVelmoranDoc;
class CVelmoranView;
class CommandTable;
class QWidget;

class BatchCommands : public QObject {
    Q_OBJECT
public:
    // window: the main window, parent of the dialogs (they stay in front of it).
    BatchCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window);
    ~BatchCommands() override;

    void AddCommands(CommandTable& table);

    void OnBandPassFilter();       // shows the band-pass dialog
    void OnCovariateRegression();  // shows the covariate-regression dialog
    void OnStartingFilter();
    void OnStartingRegression();
    void OnDetrend();
    void On3DTo4DAndCopy();
    void OnDocument3DTo4DAndCopy();
    void OnBatch3DTo4DCopy();

    CBandPassFilterDlg* BandPassDialog() const { return m_bandPassDlg; }
    CcovariateRegressionDlg* CovariateRegressionDialog() const { return m_regressionDlg; }

private:
    BatchEnvironment Environment();
    template <class Dialog>
    bool Launch(Dialog* dialog, bool& shown, const QString& failure);

    CVelmoranDoc& m_doc;
    CVelmoranView& m_view;
    QPointer<CBandPassFilterDlg> m_bandPassDlg;
    QPointer<CcovariateRegressionDlg> m_regressionDlg;
    bool m_bandPassShown = false;
    bool m_regressionShown = false;
    std::unique_ptr<BatchJob> m_bandPassJob;
    std::unique_ptr<BatchJob> m_regressionJob;
    std::unique_ptr<BatchJob> m_detrendJob;
    std::unique_ptr<BatchJob> m_build4DJob;
    std::unique_ptr<BatchJob> m_document3DTo4DJob;
    std::unique_ptr<BatchJob> m_batch3DTo4DJob;
};
