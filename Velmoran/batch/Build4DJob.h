#pragma once
// The 3D-to-4D batches: each subject's numbered volumes (ListFolderVolumes: in number order, a
// .hdr/.img pair once) are joined into one 4D series "W4D0<position>.nii" (W4D01.nii for the first
// subject, W4D012.nii for the twelfth) in the subject's own output folder under a fixed root; the
// series an earlier run wrote there under another position (the subject was third before one was
// left out) goes once the new one is in place, and nothing else of the folder does. A
// series is built from the volumes of one name stem and one numbering (core/NumberedSeries.h); the
// closing message names the stems a subject's folder held besides, and a subject whose stems tie or
// whose count does not match its numbering is skipped with that reason.

#include "batch/BatchJob.h"

class KVQ_fMRIProcessing;

enum class Build4DVariant {
    ViewJob,         // "3DTo4D and Copy" of the Preprocessing menu: <data root>/DetrendCoved4D, folders made
    DocumentCopy,    // the document's handler of the same command: <data root>/3DTO4D, folders made
    DocumentBatch,   // the document's batch: <data root>/FunNetwork, whose subject folders must exist
};

BatchCaptions Build4DCaptions(Build4DVariant variant);
BatchWork Build4DWork(KVQ_fMRIProcessing& processing, Build4DVariant variant);
