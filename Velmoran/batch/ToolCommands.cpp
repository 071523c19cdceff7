/*
 * Enters the tissue volume batches, the time-series exports, a command that does nothing and the
 * launcher of a settings dialog in the command table. A batch's work is built by a lambda that
 * looks up the document's processing object when it is called. The dialog's button takes a
 * separate path: its callback checks that no job is running, reads and tests the settings, and
 * starts a job made once in the constructor.
 */
#include "batch/ToolCommands.h"

#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "batch/TimeSeriesExportJob.h"
#include "batch/TissueVolumeJob.h"
#include "document/VelmoranDoc.h"
#include "platform/ModelessDialog.h"
#include "platform/UserPrompts.h"

namespace {

constexpr int kTissueVolumeCommands[] = {ID_TOOL_WHITE_MATTER_VOLUME, ID_TOOL_GRAY_BAMASK, ID_TOOL_GRAY_AALMASK};
constexpr int kExportCommands[] = {ID_OUTPUT_TIME_SERIES, ID_OUTPUT_AVERAGE_TIME_SERIES, ID_OUTPUT_MOTION_PAR_SERIES};

// What a result batch does, for its failure message.
const char* ResultBatchDescription(int id) {
    switch (id) {
    case ID_TOOL_WHITE_MATTER_VOLUME: return "obtain the volume of white matter";
    case ID_TOOL_GRAY_BAMASK: return "obtain the volume of grey matter by Brodmann area";
    case ID_TOOL_GRAY_AALMASK: return "obtain the volume of grey matter by AAL area";
    case ID_OUTPUT_AVERAGE_TIME_SERIES: return "export the average time series";
    case ID_OUTPUT_MOTION_PAR_SERIES: return "export the motion parameter series";
    // Serves ID_OUTPUT_TIME_SERIES, and would also describe an id added to the arrays above
    // without a case here.
    default: return "export the time series";
    }
}

}  // namespace

ToolCommands::ToolCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window)
    : QObject(&window), m_doc(doc), m_jobs(doc, view), m_outputSeriesJob(m_jobs.Make(OutputSeriesCaptions())) {
    // The window is the dialog's Qt parent and deletes it. The Qt::Dialog flag keeps it a window
    // of its own despite that parent.
    m_outputSeriesDlg = new COutputTimeSeriesDlg(&window);
    m_outputSeriesDlg->setWindowFlags(m_outputSeriesDlg->windowFlags() | Qt::Dialog);
    m_outputSeriesDlg->onOutputSeries = [this] { OnOutputSeries(); };
}

void ToolCommands::AddCommands(CommandTable& table) {
    // The id is captured by value, since the loop variable is gone by the time a command is
    // picked.
    for (int id : kTissueVolumeCommands)
        m_jobs.Add(table, id, ResultBatchDescription(id), TissueVolumeCaptions(id),
                   [this, id] { return TissueVolumeWork(*m_doc.m_pfMRIProcessing, id); });
    for (int id : kExportCommands)
        m_jobs.Add(table, id, ResultBatchDescription(id), TimeSeriesExportCaptions(id),
                   [this, id] { return TimeSeriesExportWork(*m_doc.m_pfMRIProcessing, id); });
    table.Add(CommandTarget::Document, ID_TOOL_NO_OPERATION, "do nothing", [] {}, WhileJobRuns::Allowed);
    // Showing the dialog touches no job's data: the launcher also runs while a job does.
    table.Add(CommandTarget::View, ID_TOOL_OUTPUT_TIME_SERIES, "show the time series output",
              [this] { OnOutputTimeSeriesNew(); }, WhileJobRuns::Allowed);
}

void ToolCommands::OnOutputTimeSeriesNew() {
    ShowModelessDialog(m_outputSeriesDlg.data(), m_outputSeriesTimesMade, m_doc.Prompts(),
                       QStringLiteral("Creating output time series dialog failed"));
}

void ToolCommands::OnOutputSeries() {
    // The idle check comes before the settings are read, so a press during another job brings up
    // one message and no complaint about a field.
    if (m_outputSeriesDlg == nullptr) return;
    // A button press while another job runs is refused like a menu pick.
    if (!m_doc.Jobs().IsIdle()) {
        m_doc.Prompts().ShowMessage(kAnotherJobIsRunning);
        return;
    }
    // An empty result means there are no settings to run with, and the press ends here without
    // starting a job.
    const std::optional<OutputSeriesSettings> settings = m_outputSeriesDlg->ReadSettings(m_doc.Prompts());
    if (!settings) return;
    // Settings that could be read may still be unusable together; a non-empty text is the reason,
    // and nothing has been started yet.
    if (const QString problem = OutputSeriesSettingsProblem(*settings); !problem.isEmpty()) {
        m_doc.Prompts().RefuseSetting(problem);
        return;
    }
    m_outputSeriesJob.Start(OutputSeriesWork(*m_doc.m_pfMRIProcessing, *settings));
}
