#pragma once
// The one conversion of stored voxels to float: every integer and float type the NIfTI layer reads
// (int8, uint8, int16, uint16, int32, uint32, int64, uint64, float32, float64), with or without the
// image's scaling. Scanners store diffusion and functional series as uint16 as often as int16; a
// reader that converts voxels goes through here, so no reader knows fewer types than another.
//
// Scaling is NIfTI's rule: value = stored x scl_slope + scl_inter, where a slope of 0 (or one that
// is not finite) means the image is unscaled.

#include "velmoran_common/nifti_image.h"

#include <cmath>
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

// ---- writing values back as int16 ---------------------------------------------------------------
// Whether `scaling` leaves stored numbers as they are (slope 1, intercept 0).
bool IsUnscaled(VoxelScaling scaling);

// The lowest and highest finite value a computation produced (empty: none yet).
struct ValueRange {
    double low = 0.0;
    double high = 0.0;
    bool empty = true;
    void Add(double value) {
        if (!(value == value) || value - value != 0.0) return;  // NaN and infinities hold no place
        if (empty || value < low) low = value;
        if (empty || value > high) high = value;
        empty = false;
    }
    void Add(const ValueRange& other) {
        if (other.empty) return;
        Add(other.low);
        Add(other.high);
    }
};

// Whether every value of `range` has a stored int16 number under `scaling`: (v - intercept) / slope,
// rounded, within -32768..32767.
bool Int16HoldsRange(const ValueRange& range, VoxelScaling scaling);
// The scaling an int16 output of values in `range` is stored with: `input`, the scaling of what it
// was computed from, where it holds every value within its step; else one of the output's own, as
// the float32 to int16 conversion chooses it: slope max |v| / 32767, intercept 0 (unscaled when every
// value is 0). So no value is clipped, and an unscaled input whose values fit keeps its bytes.
VoxelScaling Int16OutputScaling(const ValueRange& range, VoxelScaling input);
// `value` as the int16 number stored under `scaling`: (value - intercept) / slope rounded to the
// nearest integer, halves away from zero, saturated to -32768..32767; NaN is stored as 0. Inline and
// without branches, for the voxel loops; an unscaled store is the plain rounding (x - 0) / 1.
inline int16_t StoredInt16(double value, VoxelScaling scaling) {
    const double stored = (value - scaling.intercept) / scaling.slope;
    double rounded = stored + std::copysign(0.5, stored);
    rounded = rounded < -32768.0 ? -32768.0 : rounded;
    rounded = rounded > 32767.0 ? 32767.0 : rounded;
    rounded = rounded == rounded ? rounded : 0.0;
    return static_cast<int16_t>(static_cast<int32_t>(rounded));
}

// Writes `scaling` into the header of `image`: an unscaled one leaves a header that already reads
// as unscaled as it is (its bytes unchanged), else slope and intercept are set.
void SetScaling(nifti_image& image, VoxelScaling scaling);
// A float output holds its values themselves: a header copied from a scaled input is made unscaled.
void MarkUnscaled(nifti_image& image);
