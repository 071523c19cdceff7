#pragma once
// The detrend batch: for every subject, its series (core/SubjectSeries.h: the volumes of one naming,
// one per number, ".hdr" and ".nii" files, the first volume included) is stacked, a cubic trend
// in the volume number is fitted to every voxel, and each volume of the series is written again
// without it, beside itself with "D" before its name. int16 volumes stay int16 (rounded); float32
// volumes stay float32. An image of another name (a realignment's mean image "meanswr_001.nii", a
// copy, a segment) is no time point: it is left out, and the closing message names it. Detrend's
// own outputs are no images of the folder, in either format (".nii", or a ".hdr" with its ".img"):
// "D" + another image's name, and "D" + the naming of a series under any padding of its numbers
// whether or not its volume is still there ("Dswr_003.nii" beside "swr_005.nii" ... once
// "swr_001.nii" ... "swr_004.nii" were taken out; "Dswr_003.hdr" once the volumes were made again as
// ".nii"). A study's own volumes may begin with "D" ("Dyn_001.nii"): only "D" before a naming of the
// folder marks an output. Once a subject's outputs are in place, the earlier run's outputs of volumes
// no longer there, or in the other format, go, by the rules of core/EarlierOutputs.h, each named in
// the closing message. The subject is skipped, naming why, when its folder holds no one series (two
// series of different names, two volumes of one number, an ".img" without its header, a gap), and
// when a volume of its series cannot be read as a time point (compressed, or its extension in
// capitals; core/VolumeFileNames.h).

#include "batch/BatchJob.h"
#include "core/SubjectSeries.h"

class KVQ_fMRIProcessing;

// The series Detrend takes from one subject folder, as the header says: its volumes (the ".hdr" of a
// pair) in number order and the images left out beside it, or why there is none.
SubjectSeries TakeDetrendSeries(const std::filesystem::path& subjectFolder);

BatchCaptions DetrendCaptions();
BatchWork DetrendWork(KVQ_fMRIProcessing& processing);
