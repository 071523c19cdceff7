#pragma once
// SubjectTransformBatches: three batches that rewrite the images of every subject folder of a chosen
// study folder, run in the batch frame (BatchJob) on a worker with the progress window. A subject
// that cannot be done is skipped and named in the closing message; it never gets another subject's
// file. Each batch stages a subject's files and puts them in place together once the last is written
// (core/SubjectOutputs.h): a subject that fails (a volume truncated or unreadable, a full disk) leaves
// what an earlier run wrote for it as it was, and a first run no partial set.
//
// 32826 (group transform): in each subject folder S, the series of "a2..." volumes (ScanA2Files,
//   taken as core/SubjectSeries.h says) is resampled with trilinear interpolation onto the grid of the
//   subject's reference, the last "..._01" file (ScanFirstSeriesFiles), and written as S/"Wr" +
//   three-digit place in the series + ".nii"; the "Wr" an earlier run numbered beyond them then goes.
// 32832 (mirror to FunTransf4): every image of every subject folder is written as a .hdr/.img pair
//   at <data root>/FunTransf4/<study>/<subject>/<name>.hdr/.img (the study folder's own name on, as
//   "D:\FunTransf4" followed by the path without its drive). A .hdr/.img pair is rewritten once;
//   files that are not images (.txt, .mat, ...) are skipped and counted in the closing message.
// 32833 (transform to NewData): TransformSubjectToReference of every subject into
//   <data root>/NewData: each volume of the subject's series (ListFolderVolumes, taken as
//   core/SubjectSeries.h says) on the grid of the subject's "WBA..." image by nearest neighbour, as
//   NewData/<subject>/"Wr" + three-digit place in the series + ".nii".
// The group transform and transform to NewData refuse a subject whose folder holds no one series (two
// series, two volumes of one number, a gap), naming why, and name in the closing message the single
// images they left out beside a series (a mean image, a copy).

#include "batch/BatchCommandJobs.h"
#include "core/EarlierOutputs.h"
#include "core/fixedfolders/EarlierRunFolders.h"

#include <QObject>

#include <filesystem>
#include <string>

class CVelmoranDoc;
class CVelmoranView;
class CommandTable;
class QWidget;
class KVQ_NIFTI_IO;
class LeftOutImagesNote;

// Transforms one subject's series onto its "WBA..." image's grid into `outputRoot`/<subject folder's
// name>/Wr001.nii, Wr002.nii, ..., put in place together. Returns why the subject was skipped (no WBA
// image, no volumes, no one series, a volume that could not be read or written, an output folder
// that is a link; none of its volumes is then written), empty when every volume was written; then
// the volumes an earlier run numbered beyond them are removed by the rules of core/EarlierOutputs.h
// ("Wr1.nii" and a read-only "Wr007.nii" stay), `earlier` told what went and what could not, and
// `leftOut` the images left out beside the series. `earlierRuns` says which fixed folders no earlier
// run wrote (the batch item's, batch/BatchItem.h).
std::string TransformSubjectToReference(KVQ_NIFTI_IO& io, const std::filesystem::path& subjectFolder,
                                        const std::filesystem::path& outputRoot, EarlierOutputsNote& earlier,
                                        LeftOutImagesNote& leftOut, const EarlierRunFolders& earlierRuns = {});

// "Wr" + the number with at least three digits + ".nii" (Wr007.nii, Wr1000.nii).
std::string NumberedOutputName(int number);
// The numbering of those names.
OutputNumbering NumberedOutputNumbering();

// Where 32832 writes a file: <data root>/FunTransf4/<study folder's name>/<path below the study
// folder>, its image extension (.nii, .nii.gz, .hdr, ...) replaced by ".hdr".
std::filesystem::path FunTransfHeaderPath(const std::filesystem::path& studyFolder, const std::filesystem::path& file);

BatchCaptions GroupTransformCaptions();
BatchWork GroupTransformWork();
BatchCaptions RenameToFunTransfCaptions();
BatchWork RenameToFunTransfWork();
BatchCaptions TransformToNewDataCaptions();
BatchWork TransformToNewDataWork();

class SubjectTransformCommands : public QObject {
    Q_OBJECT
public:
    SubjectTransformCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window);

    void AddCommands(CommandTable& table);

private:
    BatchCommandJobs m_jobs;
};
