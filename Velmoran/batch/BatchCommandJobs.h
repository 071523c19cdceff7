#pragma once
// BatchCommandJobs: how a group of folder-batch commands holds its jobs and joins the command table.
// Every command gets a BatchJob of its own, kept as long as the group (so a second start while its
// run goes on is refused by that job), reporting through the document's prompts, job tracker and
// progress window, which the view shows.
//
// HOW A GROUP OF COMMANDS USES IT
//     class XCommands : public QObject {
//     public:
//         XCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window);  // every group's shape
//         void AddCommands(CommandTable& table) {
//             m_jobs.Add(table, ID_X, "merge the documents", MergeFilesCaptions(), [] { return MergeFilesWork(); });
//         }
//         BatchCommandJobs m_jobs{doc, view};
//     };
// A command that asks its questions first returns no work when the person gave no answer; a job
// started from a dialog's button rather than from the table is made with Make.

#include "batch/BatchJob.h"
#include "platform/CommandTable.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CVelmoranDoc;
class CVelmoranView;

class BatchCommandJobs {
public:
    BatchCommandJobs(CVelmoranDoc& doc, CVelmoranView& view);
    ~BatchCommandJobs();  // each job waits for its worker
    BatchCommandJobs(const BatchCommandJobs&) = delete;
    BatchCommandJobs& operator=(const BatchCommandJobs&) = delete;

    // A job of its own with these captions.
    BatchJob& Make(BatchCaptions captions);

    // Command `id` of `target` starts, in a job of its own with these captions, the work `makeWork`
    // gives, or nothing when it gives none. `whatItDoes` names the command in its failure message
    // (CommandTable::Add).
    void Add(CommandTable& table, int id, const QString& whatItDoes, BatchCaptions captions,
             std::function<std::optional<BatchWork>()> makeWork, CommandTarget target = CommandTarget::Document);

private:
    CVelmoranDoc& m_doc;
    CVelmoranView& m_view;
    std::vector<std::unique_ptr<BatchJob>> m_jobs;
};
