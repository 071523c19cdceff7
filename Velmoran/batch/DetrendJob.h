#pragma once
// The detrend batch: for every subject, its volumes (".hdr" and ".nii" files, the series' first
// volume included) are stacked into one series, a cubic trend in the volume number is fitted to
// every voxel, and each volume is written again without it, beside itself with "D" before its name.
// Files named "D" + another listed name are earlier outputs and are not part of the series. int16
// volumes stay int16 (rounded); float32 volumes stay float32. Every image of the folder is a time
// point: one that cannot be read as such (compressed, or its extension in capitals) skips the subject.

#include "batch/BatchJob.h"

class KVQ_fMRIProcessing;

// The images of one subject folder: the volumes (".hdr" and ".nii") in name order, earlier outputs
// left out, and the images Detrend cannot read as time points (".nii.gz", ".hdr.gz", ".img.gz", or
// an extension not in lower case, ".NII").
struct DetrendFolder {
    std::vector<std::filesystem::path> volumes;
    std::vector<std::filesystem::path> unreadable;
};
DetrendFolder ListDetrendVolumes(const std::filesystem::path& subjectFolder);

// Empty when there is no such image; else the subject's reason, naming them. Every image of the
// folder is a time point, so the series is not fitted without one.
std::string UnreadableImagesProblem(const std::vector<std::filesystem::path>& unreadable);

BatchCaptions DetrendCaptions();
BatchWork DetrendWork(KVQ_fMRIProcessing& processing);
