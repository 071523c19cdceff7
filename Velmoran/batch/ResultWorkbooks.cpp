#include "batch/ResultWorkbooks.h"

#include "app/MenuCommands.h"
#include "batch/StudyFolders.h"

std::string ResultWorkbookName(int commandId) {
    switch (commandId) {
        case ID_TOOL_WHITE_MATTER_VOLUME: return "WhiteMatterVolumeBA.xlsx";
        case ID_TOOL_GRAY_BAMASK: return "GrayMatterVolumeBA.xlsx";
        case ID_TOOL_GRAY_AALMASK: return "GrayMatterVolumeAAL.xlsx";
        case ID_TOOL_OUTPUT_TIME_SERIES: return "SeriesAtCoordinate.xlsx";
        case ID_OUTPUT_TIME_SERIES: return "TimeSeries.xlsx";
        case ID_OUTPUT_AVERAGE_TIME_SERIES: return "AverageTimeSeries.xlsx";
        case ID_OUTPUT_MOTION_PAR_SERIES: return "MotionParSeries.xlsx";
        case ID_BA_FIBRE_CONN_ANALYSIS: return "BAConnDistances.xlsx";
        default: return {};
    }
}

std::vector<BatchItem> SubjectItems(const std::filesystem::path& study) {
    std::vector<BatchItem> items;
    for (const FOLDERINFOPAR& folder : ListSubjectFolders(study))
        items.push_back({folder.folderPath, folder.folderPath.filename().string()});
    return items;
}

void ResultWorkbookRun::Begin(int commandId, const std::filesystem::path& study, const std::vector<BatchItem>& subjects) {
    m_path = study / ResultWorkbookName(commandId);
    m_written = 0;
    std::vector<std::string> names;
    for (const BatchItem& subject : subjects) names.push_back(subject.name);
    m_excel.BeginResultWorkbook(m_path, std::move(names));
}

std::string ResultWorkbookRun::Written(int callResult) {
    m_kept.Clear();  // LastFailure() says it; keep no more than the current call's messages
    if (callResult != 1) return m_excel.LastFailure();
    ++m_written;
    return {};
}

std::string ResultWorkbookRun::ClosingNote() const {
    if (m_written == 0) return "No subject written.";
    return std::to_string(m_written) + (m_written == 1 ? " subject" : " subjects") + " written to " + m_path.string();
}
