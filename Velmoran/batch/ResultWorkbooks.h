#pragma once
// What the batches that write result workbooks share: the one table of workbook names and the
// spreadsheet object of one run.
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
#include <string>
#include <vector>

// The spreadsheet object of one run, on the run's worker thread. A result that cannot be written
// becomes the subject's reason for being skipped (the closing message names it), not a message of
// its own.
class ResultWorkbookRun {
public:
    ResultWorkbookRun() { m_excel.SetMessageSink(&m_quiet); }
    // Starts the command's workbook in `study` for these subjects.
    void Begin(int commandId, const std::filesystem::path& study, const std::vector<BatchItem>& subjects);
    KVQ_Excel& Excel() { return m_excel; }
    // Counts a subject whose results reached the workbook (call result 1), else gives why it failed.
    std::string Written(int callResult);
    // "N subjects written to <workbook>" (or "No subject written; ..." when none was).
    std::string ClosingNote() const;

private:
    class QuietSink : public MessageSink {
    public:
        void ShowMessage(const std::string&, const std::string&, MessageSeverity) override {}
    };
    QuietSink m_quiet;
    KVQ_Excel m_excel;
    std::filesystem::path m_path;
    int m_written = 0;
};
