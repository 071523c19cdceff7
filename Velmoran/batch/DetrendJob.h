#pragma once
// The detrend batch: for every subject, its volumes (".hdr" and ".nii" files, the series' first
// volume included) are stacked into one series, a cubic trend in the volume number is fitted to
// every voxel, and each volume is written again without it, beside itself with "D" before its name.
// Files named "D" + another listed name are earlier outputs and are not part of the series. int16
// volumes stay int16 (rounded); float32 volumes stay float32.

#include "batch/BatchJob.h"

class KVQ_fMRIProcessing;

// The volumes of one subject folder in name order, earlier outputs left out.
std::vector<std::filesystem::path> ListDetrendVolumes(const std::filesystem::path& subjectFolder);

BatchCaptions DetrendCaptions();
BatchWork DetrendWork(KVQ_fMRIProcessing& processing);
