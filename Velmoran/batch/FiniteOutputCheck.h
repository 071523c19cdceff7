#pragma once
// A regressed volume must be finite wherever the volume it came from is: a fit beyond the range of
// its precision gives NaN in every brain voxel, and a batch that wrote that would still report
// success. Each output is checked against its input before it is kept.

#include "velmoran_common/nifti_image.h"

#include <string>

// Empty when every voxel of `output` is finite where the same voxel of `input` (of its grid, any
// type of plain numbers) is; else the stage's reason, naming the input's file: "regressing
// Dswr_005.nii gave 511 voxels that are not finite numbers where the volume's are".
std::string NonFiniteOutputProblem(const nifti_image& input, const nifti_image& output);
