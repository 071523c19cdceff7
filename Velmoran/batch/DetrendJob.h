#pragma once
// The detrend batch: for every subject, its series (core/DetrendFolder.h: the volumes of one naming,
// one per number, ".hdr" and ".nii" files, the first volume included, Detrend's own earlier outputs
// no images of the folder) is stacked, a cubic trend in the volume number is fitted to every voxel,
// and each volume of the series is written again without it, beside itself with "D" before its name.
// int16 volumes stay int16 (rounded); float32 volumes stay float32. An image of another name (a
// realignment's mean image "meanswr_001.nii", a copy, a segment) is no time point: it is left out, and
// the closing message names it. Once a subject's outputs are in place, the earlier run's outputs of
// volumes no longer there, or in the other format, go, by the rules of core/EarlierOutputs.h, each
// named in the closing message. The subject is skipped, naming why, when its folder holds no one
// series (two series of different names, two volumes of one number, an ".img" without its header, a
// gap), when a volume of its series cannot be read as a time point (compressed, or its extension in
// capitals; core/VolumeFileNames.h), and when a volume goes or changes while it is read.
//
// Beside its outputs it writes the record of what they were made from (core/DetrendRecord.h): each
// volume with the digest of its bytes, hashed just before it is read, and each output with the digest
// of its bytes as staged; the record is written before the outputs are put in place
// (core/RecordedCommit.h). Where it skips a subject holding earlier outputs it notes why there, so
// that no later batch takes them as the result of the volumes there now
// (batch/DetrendedVolumesOrigin.h). The files its record names are its outputs whatever their names;
// where the volumes they were made of are no longer there (compressed, renamed, cut short) and the
// subject is skipped, they are named as such, never as a second series. Once it writes the subject
// again, its outputs of the volumes its record names go by the rules of core/EarlierOutputs.h, as
// those of volumes taken out do.

#include "batch/BatchJob.h"
#include "core/DetrendFolder.h"

class KVQ_fMRIProcessing;

BatchCaptions DetrendCaptions();
BatchWork DetrendWork(KVQ_fMRIProcessing& processing);
