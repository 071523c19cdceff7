#pragma once
// What Detrend finds in one subject folder, read in one place for Detrend (batch/DetrendJob.h) and
// for whatever else asks which series it takes there: the series, its own earlier outputs, its record.
//
// Detrend's own outputs are no images of the folder, in either format (".nii", or a ".hdr" with its
// ".img"): the files its record says it wrote, "D" + another image's name, and "D" + the naming of a
// series under any padding of its numbers whether or not its volume is still there ("Dswr_003.nii"
// beside "swr_005.nii" ... once "swr_001.nii" ... "swr_004.nii" were taken out; "Dswr_003.hdr" once
// the volumes were made again as ".nii"). A study's own volumes may begin with "D" ("Dyn_001.nii"):
// only "D" before a naming of the folder marks an output. Of the rest, the series is the one
// core/SubjectSeries.h takes; an image of it Detrend cannot read as a time point (compressed, or its
// extension in capitals; core/VolumeFileNames.h) refuses it, and its earlier outputs of volumes no
// longer there are named as such, never as a second series.

#include "core/DetrendRecord.h"
#include "core/SubjectSeries.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct DetrendFolder {
    SubjectSeries taken;                          // the series Detrend takes, or why there is none
    std::vector<std::filesystem::path> outputs;   // its earlier outputs there (both files of a pair)
    std::optional<DetrendRecord> record;
    // What Detrend says of its earlier outputs whose volumes are no longer there, where it skips the
    // subject; empty when there are none.
    std::string outputsOfVolumesGone;
};
DetrendFolder TakeDetrendFolder(const std::filesystem::path& subjectFolder);

// The series Detrend takes from one subject folder: its volumes (the ".hdr" of a pair) in number
// order and the images left out beside it, or why there is none.
SubjectSeries TakeDetrendSeries(const std::filesystem::path& subjectFolder);
