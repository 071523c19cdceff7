#pragma once
// The one conversion of stored voxels to float: every integer and float type the NIfTI layer reads
// (int8, uint8, int16, uint16, int32, uint32, int64, uint64, float32, float64), with or without the
// image's scaling. Scanners store diffusion and functional series as uint16 as often as int16; a
// reader that converts voxels goes through here, so no reader knows fewer types than another.
//
// Scaling is NIfTI's rule: value = stored x scl_slope + scl_inter, where a slope of 0 (or one that
// is not finite) means the image is unscaled.

#include "velmoran_common/nifti_image.h"

#include <cstdint>
#include <string>

// Whether voxels of `datatype` are plain numbers this conversion reads (not RGB, complex or float128).
bool HoldsPlainNumbers(int datatype);
// The bytes of one voxel of a plain number type; 0 for any other type.
int PlainNumberBytes(int datatype);
// The name a message gives a voxel type: "uint8", "int16", "float32", "rgb24", ..., or
// "datatype 1536" for a code without one.
std::string DatatypeName(int datatype);

struct VoxelScaling {
    double slope = 1.0;
    double intercept = 0.0;
};
// The image's scaling by NIfTI's rule (slope 1 and intercept 0 for an unscaled image).
VoxelScaling ScalingOf(const nifti_image& image);

// Converts `count` voxels of `data` (of `datatype`), starting at voxel `first`, to float:
// stored x slope + intercept. False, writing nothing, for a type that holds no plain numbers.
bool ConvertVoxelsToFloat(int datatype, const void* data, int64_t first, int64_t count, VoxelScaling scaling,
                          float* out);

// The image's voxels first .. first + count - 1 as float with the image's scaling. False for a type
// that holds no plain numbers, a missing buffer, or a buffer shorter than first + count voxels.
bool VoxelsAsFloat(const nifti_image& image, int64_t first, int64_t count, float* out);
