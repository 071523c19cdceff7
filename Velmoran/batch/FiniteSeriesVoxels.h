#pragma once
// A regressed volume must be finite wherever the series it came from is: a fit beyond the range of
// its precision gives NaN in every brain voxel, and a batch that wrote that would still report
// success. A voxel's output depends on its whole series (its fit spans the volumes), so the outputs
// are checked over the voxels that are finite in every volume: a NaN in one volume of a float32
// series may carry into that voxel's outputs, as it always did, but nowhere else.

#include "core/SubjectInputs.h"

#include <cstdint>
#include <string>
#include <vector>

class FiniteSeriesVoxels {
public:
    // The voxels of the series' grid (the first volume's) finite in every volume; an integer
    // volume is finite everywhere, and a series of integer volumes is read no further.
    explicit FiniteSeriesVoxels(const std::vector<SubjectImage>& volumes);

    // Empty when every such voxel of `output` is finite; else the stage's reason, naming the
    // file of `input`, the volume it was regressed from: "regressing Dswr_005.nii gave 511 voxels
    // that are not finite numbers where the series' are".
    std::string ProblemOf(const nifti_image& input, const nifti_image& output) const;

private:
    std::vector<uint8_t> m_finite;  // 1 per finite voxel; empty: every voxel
};
