#pragma once
// ToolCommands: the batches that write result workbooks. It keeps the "Output time series dialog"
// (made once, shown by its launcher "Output time series new") and one BatchJob per command, and puts
// into the command table the Tool menu's tissue volume commands ("Obtain volume of white matter",
// "BAMask", "AALMask"), the launcher, and the commands without a menu item: the three time-series
// exports and the empty command 32905. Every batch runs on a worker thread with the progress window
// and leaves the current image alone.

#include "batch/BatchJob.h"
#include "batch/OutputTimeSeriesDlg.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

class CVelmoranDoc;
class CVelmoranView;
class CommandTable;
class QWidget;

class ToolCommands : public QObject {
    Q_OBJECT
public:
    // window: the main window, parent of the dialog (it stays in front of it).
    ToolCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window);
    ~ToolCommands() override;

    void AddCommands(CommandTable& table);

    void OnOutputTimeSeriesNew();  // shows the dialog
    void OnOutputSeries();         // the dialog's "Output Series"
    // The tissue volume commands (32835, 32906, 32907) and the exports (32865, 32867, 32868).
    void RunResultBatch(int commandId);

    COutputTimeSeriesDlg* OutputTimeSeriesDialog() const { return m_outputSeriesDlg; }

private:
    BatchEnvironment Environment();

    CVelmoranDoc& m_doc;
    CVelmoranView& m_view;
    QPointer<COutputTimeSeriesDlg> m_outputSeriesDlg;
    bool m_outputSeriesShown = false;
    std::unique_ptr<BatchJob> m_outputSeriesJob;
    std::map<int, std::unique_ptr<BatchJob>> m_resultJobs;  // by command id
};
