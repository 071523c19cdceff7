#pragma once
// AtlasWarpBatches: the batch that brings each subject's region atlas into the space of the
// subject's first volume (32812), run in the batch frame (BatchJob) on a worker with the progress
// window. For every subject folder S of the chosen study folder: the first volume ("...01.nii"),
// the AAL atlas ("aa...al.nii") and the segmentation parameters ("...seg_sn.mat") of S give
// S/"Waal.nii", the atlas warped onto the volume's grid by the DTI layer (ObtainDTIBAMask). A
// subject missing any of the three is skipped and named, never given another subject's file.
// 32815 resamples each subject's "aal..." atlas onto the grid of its "WBA..." image by nearest
// neighbour and writes it as "Waal.nii" in a folder named like the subject under
// <data root>/fMRIdataPNew; a subject without either image is skipped and named.
// The work (no widgets) is in SubjectAtlasWarpWork and SubjectAtlasTransformWork; AtlasWarpCommands
// starts the jobs.

#include "batch/BatchCommandJobs.h"

#include <QObject>

class CVelmoranDoc;
class CVelmoranView;
class CommandTable;
class QWidget;

BatchCaptions SubjectAtlasWarpCaptions();
BatchWork SubjectAtlasWarpWork();

BatchCaptions SubjectAtlasTransformCaptions();
BatchWork SubjectAtlasTransformWork();

class AtlasWarpCommands : public QObject {
    Q_OBJECT
public:
    AtlasWarpCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window);

    void AddCommands(CommandTable& table);

private:
    BatchCommandJobs m_jobs;
};
