#pragma once
// What the regression batches carry through their three stages (BatchPipeline.h): the run's two
// image readers and one subject's inputs, then its outputs.

#include "batch/FiniteSeriesVoxels.h"
#include "core/SubjectInputs.h"
#include "core/SubjectOutputs.h"
#include "parvane/KVQ_NIFTI_IO.h"

#include <filesystem>
#include <vector>

// Each stage its own image reader.
struct RegressionRun {
    KVQ_NIFTI_IO readerIo;
    KVQ_NIFTI_IO writerIo;
};

// One subject on its way: the series volumes with their files, the mask, the two tissue segments
// the regression takes (the second may stay empty) and one motion row per volume; then the outputs
// (kept: the library keeps each in one buffer of its own, which the next volume's output takes).
// The volumes are read once, for the fit, and kept for the second pass; `finite` takes each in as
// it is read, and checks each output.
struct RegressionSubject {
    std::vector<std::filesystem::path> files;
    SubjectImage mask, segment1, segment2;
    std::vector<MOTIONPAR> motion;
    std::vector<SubjectImage> volumes;
    FiniteSeriesVoxels finite;
    std::vector<KeptOutput> outputs;
};
