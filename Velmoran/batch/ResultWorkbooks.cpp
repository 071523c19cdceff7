#include "batch/ResultWorkbooks.h"

#include "core/StudyFolders.h"

#include <utility>

std::vector<BatchItem> ResultWorkbookRun::ListSubjects(const std::filesystem::path& study) {
    m_study = study;
    m_subjects = SubjectFolderItems(study);
    return m_subjects;
}

void ResultWorkbookRun::Begin(int commandId) {
    m_path = m_study / ResultWorkbookName(commandId);
    m_written = 0;
    std::vector<std::string> names;
    for (const BatchItem& subject : m_subjects) names.push_back(subject.name);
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

void UseResultWorkbook(BatchWork& work, std::shared_ptr<ResultWorkbookRun> workbook, KVQ_fMRIProcessing& processing,
                       int commandId) {
    work.listItems = [workbook](const std::filesystem::path& chosen) { return workbook->ListSubjects(chosen); };
    work.begin = LeaseOnBegin(processing, [workbook, commandId](JobContext&) {
        workbook->Begin(commandId);
        return true;
    });
    work.closingNote = [workbook] { return workbook->ClosingNote(); };
}
