#pragma once
// AtlasWarpBatches: the batch that brings each subject's region atlas into the space of the
// subject's first volume (32812), run in the batch frame (BatchJob) on a worker with the progress
// window. For every subject folder S of the chosen study folder: the first volume ("...01.nii"),
// the AAL atlas ("aa...al.nii") and the segmentation parameters ("...seg_sn.mat") of S give
// S/"Waal.nii", the atlas warped onto the volume's grid by the DTI layer (ObtainDTIBAMask). A
// subject missing any of the three is skipped and named, never given another subject's file.
// The work (no widgets) is in SubjectAtlasWarpWork; AtlasWarpCommands starts the job.

#include "batch/BatchJob.h"

#include <QObject>

#include <functional>
#include <memory>

class CVelmoranDoc;
class CommandTable;

BatchCaptions SubjectAtlasWarpCaptions();
BatchWork SubjectAtlasWarpWork();

class AtlasWarpCommands : public QObject {
    Q_OBJECT
public:
    // showProgressWindow: how the view shows the progress window.
    AtlasWarpCommands(CVelmoranDoc& doc, std::function<void()> showProgressWindow, QObject* parent);
    ~AtlasWarpCommands() override;

    void AddCommands(CommandTable& table);
    void OnBatchSubjectAAL();  // 32812

private:
    std::unique_ptr<BatchJob> m_subjectAtlasJob;
};
