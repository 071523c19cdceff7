/*
 * Carries one workbook from the study listing to the closing sentence. ListSubjects stores the
 * folder and subjects that Begin then turns into a path and row names, so it has to run first.
 * During the run Written counts or explains each subject, and Finish flushes what is left.
 * UseResultWorkbook hangs these calls on a batch, whose lambdas share one run object.
 */
#include "batch/ResultWorkbooks.h"

#include "core/StudyFolders.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace {

// How often a running batch writes its workbook at most.
constexpr std::chrono::seconds kWorkbookWriteInterval(30);

}  // namespace

std::vector<BatchItem> ResultWorkbookRun::ListSubjects(const std::filesystem::path& study) {
    m_study = study;
    m_subjects = SubjectFolderItems(study);
    return m_subjects;
}

void ResultWorkbookRun::Begin(int commandId) {
    m_path = m_study / ResultWorkbookName(commandId);
    // Count and failure text start afresh, or a second Begin on this object would report the
    // former run's result.
    m_written = 0;
    m_finishFailure.clear();
    std::vector<std::string> names;
    for (const BatchItem& subject : m_subjects) names.push_back(subject.name);
    m_excel.SetResultWorkbookWriteInterval(kWorkbookWriteInterval);
    m_excel.BeginResultWorkbook(m_path, std::move(names));
}

bool ResultWorkbookRun::Finish() {
    m_kept.Clear();
    if (m_excel.FinishResultWorkbook() == 1) return true;
    m_finishFailure = m_excel.LastFailure();
    return false;
}

std::string ResultWorkbookRun::Written(int callResult) {
    m_kept.Clear();  // LastFailure() says it; keep no more than the current call's messages
    if (callResult != 1) return m_excel.LastFailure();
    ++m_written;
    return {};
}

std::string ResultWorkbookRun::ClosingNote() const {
    // A failed last write outranks the count, because a counted subject may still have been only
    // in memory.
    if (!m_finishFailure.empty())
        return "The results of " + std::to_string(m_written) + (m_written == 1 ? " subject" : " subjects") +
               " did not all reach the workbook: " + m_finishFailure;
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
    // The result is dropped here because the closing note reports it; a run that reaches its note
    // therefore calls Finish twice.
    work.end = [workbook] { workbook->Finish(); };
    work.closingNote = [workbook] {
        // The note comes before the run's end: what it says must be on file.
        if (!workbook->Finish()) throw std::runtime_error(workbook->ClosingNote());
        return workbook->ClosingNote();
    };
}
