#pragma once
// The detrend batch: for every subject, its volumes (".hdr" and ".nii" files, the series' first
// volume included) are stacked into one series, a cubic trend in the volume number is fitted to
// every voxel, and each volume is written again without it, beside itself with "D" before its name.
// int16 volumes stay int16 (rounded); float32 volumes stay float32. Every image of the folder is a
// time point, except Detrend's own outputs: "D" + another listed name, and "D" + a name of the
// series' stem and numbering whether or not its volume is still there ("Dswr_003.nii" beside
// "swr_005.nii" ... once "swr_001.nii" ... "swr_004.nii" were taken out). A study's own volumes may
// begin with "D" ("Dyn_001.nii"): only "D" before a stem of the series marks an output. Once a
// subject's outputs are in place, the earlier run's outputs of volumes no longer there go, by the
// rules of core/EarlierOutputs.h, each named in the closing message. An image that cannot be read
// as a time point (compressed, or its extension in capitals; core/VolumeFileNames.h) skips the
// subject, and so do volumes of two numbered series of different names (core/NumberedSeries.h: the
// volumes renamed beside the outputs of an earlier run under their old names, "Dswr_*" beside
// "swrf_*"), naming both.

#include "batch/BatchJob.h"

class KVQ_fMRIProcessing;

// The images of one subject folder: the volumes (".hdr" and ".nii") in the order their names read
// (velmoran_common/folder_listing.h: ListFolderAsRead; swr_2 before swr_10), earlier outputs
// left out, and the images Detrend cannot read as time points (".nii.gz", ".hdr.gz", ".img.gz", or
// an extension not in lower case, ".NII").
struct DetrendFolder {
    std::vector<std::filesystem::path> volumes;
    std::vector<std::filesystem::path> unreadable;
};
DetrendFolder ListDetrendVolumes(const std::filesystem::path& subjectFolder);

BatchCaptions DetrendCaptions();
BatchWork DetrendWork(KVQ_fMRIProcessing& processing);
