#pragma once
// Sampling an image on another image's voxel grid: the shared core of the transforms, the resampling
// and the coregistration. A target voxel (i, j, k) is mapped by one affine to a point of the source's
// voxel space; the source is read there by nearest neighbour or trilinear interpolation, with 0 for a
// point outside [0, n - 1] on any axis. This matches scipy.ndimage.affine_transform with
// mode="constant", cval=0 and order 0 or 1, which nibabel.processing.resample_from_to uses.

#include "format/nifti_coordinates.h"
#include "velmoran_common/nifti_image.h"

#include <cstdint>
#include <string>

namespace parvane {

enum class Interpolation {
    Nearest,    // the voxel at floor(c + 0.5) on each axis (halves rounded up)
    Trilinear,  // weights of the eight neighbours
};

// The map from a target voxel to the source's voxel space through both world transforms:
// inverse(source voxel-to-world) * target voxel-to-world. False when either is singular.
bool TargetToSourceVoxels(const nifti_image& source, const nifti_image& target, Affine& map);

// The product a * b of two 3 x 4 affines (each with an implied last row 0 0 0 1).
Affine ComposeAffines(const Affine& a, const Affine& b);

// True for the datatypes whose voxels hold one real number each (every NIfTI-1 integer and float
// type); RGB24 is sampled per channel (ResampleVolumes with channels = 3 on uint8 data).
bool IsScalarDatatype(int datatype);

// Fills every volume of `out` (its grid and voxel buffer already made, the source's datatype,
// scaling and volume count) from the same volume of `source`. `channels` interleaved values per
// voxel are sampled independently (3 for RGB24, else 1). Results in an integer type are rounded half
// away from zero and saturated, as scipy stores them. Read back with `out`'s scaling, the result holds
// the samples of the source's values, and 0 where the source does not reach: an integer result keeps
// the source's stored numbers and scaling (a value sampled from stored numbers is the stored sample's
// value, as the scaling is linear) with the stored number that reads as 0 outside, unless no number of
// its type does (StoredNumberFor); then, and for a float result of a scaled source, `out`'s scaling is
// changed (float: unscaled, holding values; integer: a scale of its own that holds 0 and the source's
// values, OwnIntegerScaling). Runs on ParallelFor; identical to one thread.
void ResampleVolumes(const nifti_image& source, const Affine& map, Interpolation how, nifti_image& out,
                     int channels = 1);

// A new record (new; released with FreeNiftiImage) with the grid, spacings and transforms of `grid`,
// the volume count, time step and scaling of `source`, the given datatype and a zero-filled voxel
// buffer. Null when the voxel buffer cannot be made or its size exceeds the record's voxel count.
nifti_image* NewImageOnGrid(const nifti_image& grid, const nifti_image& source, int datatype);

// Reads voxel `index` of a scalar datatype as a double (stored value, without scaling).
double StoredVoxel(const void* data, int datatype, int64_t index);

// Stores `stored` (a number the datatype holds) as voxel `index` of a scalar datatype.
void SetStoredVoxel(void* data, int datatype, int64_t index, double stored);

}  // namespace parvane
