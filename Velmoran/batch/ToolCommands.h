#pragma once
// ToolCommands: the batches that write result workbooks. It keeps the "Output time series dialog"
// (made once, shown by its launcher "Output time series new") and one BatchJob per command, and puts
// into the command table the Tool menu's tissue volume commands ("Obtain volume of white matter",
// "BAMask", "AALMask"), the launcher, and the commands without a menu item: the three time-series
// exports and the empty command 32905. Every batch runs on a worker thread with the progress window
// and leaves the current image alone.

#include "batch/BatchCommandJobs.h"
#include "batch/OutputTimeSeriesDlg.h"

#include <QObject>
#include <QPointer>

class CVelmoranDoc;
class CVelmoranView;
class CommandTable;
class QWidget;

class ToolCommands : public QObject {
    Q_OBJECT
public:
    // window: the main window, parent of the dialog (it stays in front of it).
    ToolCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window);

    void AddCommands(CommandTable& table);

    void OnOutputTimeSeriesNew();  // shows the dialog
    void OnOutputSeries();         // the dialog's "Output Series"

private:
    CVelmoranDoc& m_doc;
    QPointer<COutputTimeSeriesDlg> m_outputSeriesDlg;
    int m_outputSeriesTimesMade = 0;  // native windows made (once)
    BatchCommandJobs m_jobs;
    BatchJob& m_outputSeriesJob;
};
