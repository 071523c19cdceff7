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
//
// Beside its outputs it writes the record of what they were made from (core/DetrendRecord.h), and
// where it skips a subject holding earlier outputs it notes why there, so that no later batch takes
// them as the result of the volumes there now (batch/DetrendedVolumesOrigin.h). The files its record
// names are its outputs whatever their names; where the volumes they were made of are no longer there
// (compressed, renamed, cut short) and the subject is skipped, they are named as such, never as a
// second series. Once it writes the subject again, its outputs of the volumes its record names go by
// the rules of core/EarlierOutputs.h, as those of volumes taken out do.

#include "batch/BatchJob.h"
#include "core/DetrendRecord.h"
#include "core/SubjectSeries.h"

#include <optional>

class KVQ_fMRIProcessing;

// What Detrend finds in one subject folder: the series it takes, its own earlier outputs there (both
// files of a pair), and its record.
struct DetrendFolder {
    SubjectSeries taken;
    std::vector<std::filesystem::path> outputs;
    std::optional<DetrendRecord> record;
    // What Detrend says of its earlier outputs whose volumes are no longer there, where it skips the
    // subject; empty when there are none.
    std::string outputsOfVolumesGone;
};
DetrendFolder TakeDetrendFolder(const std::filesystem::path& subjectFolder);

// The series Detrend takes from one subject folder, as the header says: its volumes (the ".hdr" of a
// pair) in number order and the images left out beside it, or why there is none.
SubjectSeries TakeDetrendSeries(const std::filesystem::path& subjectFolder);

BatchCaptions DetrendCaptions();
BatchWork DetrendWork(KVQ_fMRIProcessing& processing);
