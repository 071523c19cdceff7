#include "batch/ResultWorkbooks.h"

#include "core/StudyFolders.h"

void ResultWorkbookRun::Begin(int commandId, const std::filesystem::path& study, const std::vector<BatchItem>& subjects) {
    m_path = study / ResultWorkbookName(commandId);
    m_written = 0;
    std::vector<std::string> names;
    for (const BatchItem& subject : subjects) names.push_back(subject.name);
    m_excel.BeginResultWorkbook(m_path, std::move(names));
}

std::string ResultWorkbookRun::Written(int callResult) {
    if (callResult != 1) return m_excel.LastFailure();
    ++m_written;
    return {};
}

std::string ResultWorkbookRun::ClosingNote() const {
    if (m_written == 0) return "No subject written.";
    return std::to_string(m_written) + (m_written == 1 ? " subject" : " subjects") + " written to " + m_path.string();
}
