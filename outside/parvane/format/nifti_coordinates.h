#pragma once
// Voxel <-> world coordinates of a record: the sform when sform_code > 0, else the qform when
// qform_code > 0, else the voxel spacings alone (NIfTI-1 "method 1"), as the NIfTI-1 standard orders
// them for a reader that wants one transform.

#include "velmoran_common/nifti_image.h"

#include <array>

namespace parvane {

// The 3 x 4 voxel-to-world matrix (rows x, y, z; columns i, j, k, offset) in double precision.
using Affine = std::array<std::array<double, 4>, 3>;
Affine VoxelToWorld(const nifti_image& image);

// The inverse of an affine; false when it is singular.
bool InvertAffine(const Affine& affine, Affine& inverse);

}  // namespace parvane
