#pragma once
// ImageBatches: two folder batches of the image utilities, run in the batch frame (BatchJob) on a
// worker with the progress window:
//   * 32857 converts every image of every subject folder to float32 with its scaling applied
//     ("f" + name beside the input); float32 images and files that are not images are passed over;
//   * 32858 puts every series volume of each subject on the subject's reference header through the
//     subject's coregistration matrix from a workbook (matrix i for the i-th subject in subject
//     order); a subject without a matrix or without its reference header is skipped and named.
// The work (no widgets) is in ConvertDataTypeWork / CoregisterByMatrixWork; ImageBatchCommands
// asks the questions and starts the jobs.

#include "batch/BatchCommandJobs.h"
#include "velmoran_common/records.h"

#include <QObject>

#include <optional>
#include <vector>

class CVelmoranDoc;
class CVelmoranView;
class CommandTable;
class QWidget;

BatchCaptions ConvertDataTypeCaptions();
BatchWork ConvertDataTypeWork();

BatchCaptions CoregisterByMatrixCaptions();
// matrices: the workbook's, one per subject in subject order (copied: the job owns them).
BatchWork CoregisterByMatrixWork(std::vector<TMATRIXPAR> matrices);

class ImageBatchCommands : public QObject {
    Q_OBJECT
public:
    ImageBatchCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window);

    void AddCommands(CommandTable& table);

private:
    // 32858's questions: the workbook and its matrices; none when the person gave none.
    std::optional<BatchWork> CoregisterByExcelMatrix();

    CVelmoranDoc& m_doc;
    BatchCommandJobs m_jobs;
};
