#pragma once
// A regressed volume must be finite wherever the series it came from is: a fit beyond the range of
// its precision gives NaN in every brain voxel, and a batch that wrote that would still report
// success. A voxel's output depends on its whole series (its fit spans the volumes), so the outputs
// are checked over the voxels that are finite in every volume: a NaN in one volume of a float32
// series may carry into that voxel's outputs, but nowhere else.

#include "velmoran_common/nifti_image.h"

#include <cstdint>
#include <string>
#include <vector>

class FiniteSeriesVoxels {
public:
    // Takes the next volume of the series in, as its reader reads it (while its voxels are at hand):
    // the voxels whose stored values, as the regressions read them, are not finite are no longer
    // counted as finite. An integer volume is finite everywhere and is not read. The first volume
    // gives the grid; a volume of another size is the library's to refuse and is passed over.
    void Add(const nifti_image& volume);

    // Empty when every voxel of `output` is finite where the series added is; else the stage's
    // reason, naming the file of `input`, the volume it was regressed from: "regressing
    // Dswr_005.nii gave 511 voxels that are not finite numbers where the series' are".
    std::string ProblemOf(const nifti_image& input, const nifti_image& output) const;

private:
    int64_t m_voxels = -1;          // the first volume's; -1 before it
    std::vector<uint8_t> m_finite;  // 1 per finite voxel; empty: every voxel
};
