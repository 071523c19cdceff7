#pragma once
// The batch of the "Output time series dialog": for every subject of a study, the series of one
// voxel (X, Y, Z as typed, truncated to voxel indexes by the library) and of the mean over the
// subject's mask, one sheet per subject of SeriesAtCoordinate.xlsx in the study folder.
//
// In a subject folder the series files are the .nii/.hdr files whose names begin with the series
// prefix and the mask is the file whose name begins with the mask prefix. Mode 4: the subject has
// one 4D series and the sheet has its time points. Mode 3: each series file is one 3D volume, the
// subject's one series of them as core/SubjectSeries.h takes it (in number order; a subject holding no
// one series is skipped naming why, and a single image beside it is left out and named in the closing
// message), and the sheet has one row per volume. Both prefixes must be typed (an empty one would match
// every file); in mode 4 a subject with more than one matching series is skipped, as one without a
// mask, a series or a usable image is. The coordinate names a voxel by indexes (each truncated
// toward zero): a negative one is refused before the run, and a subject whose series does not
// hold that voxel is skipped with the image's size. Each sheet's first heading records the voxel
// the series was taken at ("Voxel series at (3, 4, 2)").

#include "batch/BatchJob.h"

#include <string>

class KVQ_fMRIProcessing;

struct OutputSeriesSettings {
    float x = 0, y = 0, z = 0;
    unsigned char mode = 4;  // 4: 4D series, 3: one 3D volume per file
    std::string seriesPrefix;
    std::string maskPrefix;
};

// Why the settings cannot run, or empty when they can.
QString OutputSeriesSettingsProblem(const OutputSeriesSettings& settings);
// Why a coordinate (X, Y or Z, named by `axis`) cannot name a voxel, or empty when it can.
QString CoordinateProblem(const QString& axis, float value);
// The first heading of a subject's sheet: "Voxel series at (x, y, z)" with the voxel's indexes.
std::string VoxelSeriesHeading(const OutputSeriesSettings& settings);

BatchCaptions OutputSeriesCaptions();
BatchWork OutputSeriesWork(KVQ_fMRIProcessing& processing, OutputSeriesSettings settings);
