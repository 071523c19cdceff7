#pragma once
// What the batches that write result workbooks share: the one table of workbook names, the
// spreadsheet object of one run, and the listing, begin and closing note that go with it.
//
// Each run writes one workbook into the study folder it was started on, named after its command
// (the names below), with the subjects' folder names in subject order. The workbook is complete
// after every subject (see KVQ_Excel.h), so a run that stops early leaves the subjects written so
// far. A subject whose results could not be made is skipped and named in the closing message; the
// closing message also says how many subjects reached the workbook.

#include "batch/BatchJob.h"
#include "core/ResultWorkbookNames.h"
#include "lumbrid/KVQ_Excel.h"
#include "velmoran_common/message_sink.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class KVQ_fMRIProcessing;

// The spreadsheet object of one run, on the run's worker thread. A result that cannot be written
// becomes the subject's reason for being skipped (the closing message names it), not a message of
// its own.
class ResultWorkbookRun {
public:
    ResultWorkbookRun() { m_excel.SetMessageSink(&m_kept); }
    // The chosen study's subject folders as the run's items, kept for the workbook's rows.
    std::vector<BatchItem> ListSubjects(const std::filesystem::path& study);
    // Starts the command's workbook in the listed study, one row a subject.
    void Begin(int commandId);
    int SubjectCount() const { return static_cast<int>(m_subjects.size()); }
    KVQ_Excel& Excel() { return m_excel; }
    // Counts a subject whose results reached the workbook (call result 1), else gives why it failed.
    std::string Written(int callResult);
    // "N subjects written to <workbook>" (or "No subject written; ..." when none was).
    std::string ClosingNote() const;

private:
    RecordingSink m_kept;  // the workbook's messages: Written() gives its LastFailure() instead
    KVQ_Excel m_excel;
    std::filesystem::path m_study;
    std::vector<BatchItem> m_subjects;
    std::filesystem::path m_path;
    int m_written = 0;
};

// Gives a result-workbook batch its items (the chosen study's subject folders), its begin (the
// processing library held for the run, then the command's workbook started) and its closing note
// (what reached the workbook).
void UseResultWorkbook(BatchWork& work, std::shared_ptr<ResultWorkbookRun> workbook, KVQ_fMRIProcessing& processing,
                       int commandId);
