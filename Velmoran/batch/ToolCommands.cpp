#include "batch/ToolCommands.h"

#include "platform/CommandTable.h"
#include "platform/MenuCommands.h"
#include "batch/TimeSeriesExportJob.h"
#include "batch/TissueVolumeJob.h"
#include "document/VelmoranDoc.h"
#include "platform/ProgressWin.h"
#include "platform/UserPrompts.h"
#include "viewer/VelmoranView.h"

namespace {

constexpr int kTissueVolumeCommands[] = {ID_TOOL_WHITE_MATTER_VOLUME, ID_TOOL_GRAY_BAMASK, ID_TOOL_GRAY_AALMASK};
constexpr int kExportCommands[] = {ID_OUTPUT_TIME_SERIES, ID_OUTPUT_AVERAGE_TIME_SERIES, ID_OUTPUT_MOTION_PAR_SERIES};

bool IsTissueVolumeCommand(int id) {
    for (int command : kTissueVolumeCommands)
        if (command == id) return true;
    return false;
}

// What a result batch does, for its failure message.
const char* ResultBatchDescription(int id) {
    switch (id) {
    case ID_TOOL_WHITE_MATTER_VOLUME: return "obtain the volume of white matter";
    case ID_TOOL_GRAY_BAMASK: return "obtain the volume of grey matter by Brodmann area";
    case ID_TOOL_GRAY_AALMASK: return "obtain the volume of grey matter by AAL area";
    case ID_OUTPUT_AVERAGE_TIME_SERIES: return "export the average time series";
    case ID_OUTPUT_MOTION_PAR_SERIES: return "export the motion parameter series";
    default: return "export the time series";
    }
}

}  // namespace

ToolCommands::ToolCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window)
    : QObject(&window), m_doc(doc), m_view(view) {
    m_outputSeriesDlg = new COutputTimeSeriesDlg(&window);
    m_outputSeriesDlg->setWindowFlags(m_outputSeriesDlg->windowFlags() | Qt::Dialog);
    m_outputSeriesDlg->onOutputSeries = [this] { OnOutputSeries(); };
    m_outputSeriesJob = std::make_unique<BatchJob>(Environment(), OutputSeriesCaptions());
    for (int id : kTissueVolumeCommands) m_resultJobs[id] = std::make_unique<BatchJob>(Environment(), TissueVolumeCaptions(id));
    for (int id : kExportCommands) m_resultJobs[id] = std::make_unique<BatchJob>(Environment(), TimeSeriesExportCaptions(id));
}

ToolCommands::~ToolCommands() = default;  // each job waits for its worker

BatchEnvironment ToolCommands::Environment() {
    return BatchEnvironment{m_doc.Prompts(), m_doc.Jobs(), m_doc.m_pProgressWin.get(),
                            [this] { m_view.ShowProgressWin(); }};
}

void ToolCommands::AddCommands(CommandTable& table) {
    for (int id : kTissueVolumeCommands)
        table.Add(CommandTarget::Document, id, ResultBatchDescription(id), [this, id] { RunResultBatch(id); });
    for (int id : kExportCommands)
        table.Add(CommandTarget::Document, id, ResultBatchDescription(id), [this, id] { RunResultBatch(id); });
    table.Add(CommandTarget::Document, ID_TOOL_NO_OPERATION, "do nothing", [] {}, WhileJobRuns::Allowed);
    // Showing the dialog touches no job's data: the launcher also runs while a job does.
    table.Add(CommandTarget::View, ID_TOOL_OUTPUT_TIME_SERIES, "show the time series output",
              [this] { OnOutputTimeSeriesNew(); }, WhileJobRuns::Allowed);
}

void ToolCommands::OnOutputTimeSeriesNew() {
    if (m_outputSeriesDlg == nullptr) return;
    if (!m_outputSeriesShown) {
        m_outputSeriesDlg->winId();  // makes the native window
        if (!m_outputSeriesDlg->testAttribute(Qt::WA_WState_Created)) {
            m_doc.Prompts().ShowMessage(QStringLiteral("Creating output time series dialog failed"));
            return;
        }
        m_outputSeriesShown = true;
    }
    m_outputSeriesDlg->show();
    m_outputSeriesDlg->raise();
}

void ToolCommands::OnOutputSeries() {
    if (m_outputSeriesDlg == nullptr) return;
    // A button press while another job runs is refused like a menu pick.
    if (!m_doc.Jobs().IsIdle()) {
        m_doc.Prompts().ShowMessage(kAnotherJobIsRunning);
        return;
    }
    const std::optional<OutputSeriesSettings> settings = m_outputSeriesDlg->ReadSettings(m_doc.Prompts());
    if (!settings) return;
    if (const QString problem = OutputSeriesSettingsProblem(*settings); !problem.isEmpty()) {
        m_doc.Prompts().ShowMessage(problem);
        return;
    }
    m_outputSeriesJob->Start(OutputSeriesWork(*m_doc.m_pfMRIProcessing, *settings));
}

void ToolCommands::RunResultBatch(int commandId) {
    auto job = m_resultJobs.find(commandId);
    if (job == m_resultJobs.end()) return;
    if (IsTissueVolumeCommand(commandId))
        job->second->Start(TissueVolumeWork(*m_doc.m_pfMRIProcessing, commandId));
    else
        job->second->Start(TimeSeriesExportWork(*m_doc.m_pfMRIProcessing, commandId));
}
