#pragma once
// What the batches that write result workbooks share: the one table of workbook names, the
// spreadsheet object of one run, and the listing, begin and closing note that go with it.
//
// Each run writes one workbook into the study folder it was started on, named after its command
// (the names below), with the subjects' folder names in subject order. The results are kept in
// memory and the workbook is written (atomically, see KVQ_Excel.h) at most every 30 seconds, and
// when the run ends, also after a failure; so the writing costs a run
// about one workbook per interval rather than one per subject, and a run that is killed leaves the
// workbook of its last write. A subject whose results could not be made is skipped and named in the
// closing message; the closing message also says how many subjects reached the workbook, or that
// the last write failed.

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
    // Writes the results not written yet (the run's end). False when the write failed; the closing
    // note then says why.
    bool Finish();
    int SubjectCount() const { return static_cast<int>(m_subjects.size()); }
    KVQ_Excel& Excel() { return m_excel; }
    // Counts a subject whose results reached the workbook (call result 1), else gives why it failed.
    std::string Written(int callResult);
    // "N subjects written to <workbook>" ("No subject written." when none was, or why the last write
    // of the workbook failed).
    std::string ClosingNote() const;

private:
    RecordingSink m_kept;  // the workbook's messages: Written() gives its LastFailure() instead
    KVQ_Excel m_excel;
    std::filesystem::path m_study;
    std::vector<BatchItem> m_subjects;
    std::filesystem::path m_path;
    int m_written = 0;
    std::string m_finishFailure;
};

// Gives a result-workbook batch its items (the chosen study's subject folders), its begin (the
// processing library held for the run, then the command's workbook started), its end (the workbook
// written, also after a failure) and its closing note (the workbook written first, then what
// reached it; a workbook that cannot be written at the end fails the job with that note).
void UseResultWorkbook(BatchWork& work, std::shared_ptr<ResultWorkbookRun> workbook, KVQ_fMRIProcessing& processing,
                       int commandId);
