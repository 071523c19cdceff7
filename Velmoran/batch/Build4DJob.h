#pragma once
// The 3D-to-4D batches: each subject's numbered volumes (ListFolderVolumes: in number order, a
// .hdr/.img pair once) are joined into one 4D series "W4D0<position>.nii" (W4D01.nii for the first
// subject, W4D012.nii for the twelfth) in the subject's own output folder under a fixed root. Once
// it is in place, the series an earlier run wrote there under another position (the subject was
// third before one was left out) is removed: a regular file named "W4D0" + a position + ".nii" that
// the person may write and that the subject's volumes are not (core/EarlierOutputs.h). Every other
// file stays, "W4D1.nii", "W4D002.nii", a read-only or linked "W4D07.nii" among them; the closing
// message names each file removed. A series is the subject's one series as core/SubjectSeries.h takes
// it (one naming, one volume per number; the detrended volumes where they lie beside the volumes they
// were made of); the closing message names the images a subject's folder held besides, and a subject
// whose folder holds no one series (two series of different names, two volumes of one number, a gap,
// an ".img" without its header) is skipped with that reason, also where every subject is.

#include "batch/BatchJob.h"
#include "core/EarlierOutputs.h"

class KVQ_fMRIProcessing;

enum class Build4DVariant {
    ViewJob,         // "3DTo4D and Copy" of the Preprocessing menu: <data root>/DetrendCoved4D, folders made
    DocumentCopy,    // the document's handler of the same command: <data root>/3DTO4D, folders made
    DocumentBatch,   // the document's batch: <data root>/FunNetwork, whose subject folders must exist
};

// The series of the subject at `position` (from 1): "W4D0" + position + ".nii" ("W4D012.nii").
std::string FourDSeriesName(int position);
// The numbering of those names, the band-pass's too (it keeps the name of the series it filters).
OutputNumbering FourDSeriesNumbering();

BatchCaptions Build4DCaptions(Build4DVariant variant);
BatchWork Build4DWork(KVQ_fMRIProcessing& processing, Build4DVariant variant);
