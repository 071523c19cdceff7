#include "batch/BatchCommandJobs.h"

#include "document/VelmoranDoc.h"
#include "platform/ProgressWin.h"
#include "viewer/VelmoranView.h"

BatchCommandJobs::BatchCommandJobs(CVelmoranDoc& doc, CVelmoranView& view) : m_doc(doc), m_view(view) {}

BatchCommandJobs::~BatchCommandJobs() = default;

BatchJob& BatchCommandJobs::Make(BatchCaptions captions) {
    BatchEnvironment environment{m_doc.Prompts(), m_doc.Jobs(), m_doc.m_pProgressWin.get(),
                                 [view = &m_view] { view->ShowProgressWin(); }};
    m_jobs.push_back(std::make_unique<BatchJob>(std::move(environment), std::move(captions)));
    return *m_jobs.back();
}

void BatchCommandJobs::Add(CommandTable& table, int id, const QString& whatItDoes, BatchCaptions captions,
                           std::function<std::optional<BatchWork>()> makeWork, CommandTarget target) {
    BatchJob* job = &Make(std::move(captions));
    table.Add(target, id, whatItDoes, [job, makeWork = std::move(makeWork)] {
        if (std::optional<BatchWork> work = makeWork()) job->Start(std::move(*work));
    });
}
