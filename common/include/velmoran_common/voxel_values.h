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
#include <optional>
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
// Whether `scaling` leaves stored numbers as they are (slope 1, intercept 0).
inline bool IsUnscaled(VoxelScaling scaling) { return scaling.slope == 1.0 && scaling.intercept == 0.0; }
// Whether the image's header scales its stored numbers to other values (its scaling is not slope 1,
// intercept 0): a reader that takes the stored numbers as the values, or as labels or grey levels as
// they are, asks this.
inline bool IsScaled(const nifti_image& image) { return !IsUnscaled(ScalingOf(image)); }
// NIfTI's test of whether a header's scl_slope and scl_inter are in use at all: scl_slope finite
// and not 0. A header of slope 1 and intercept 0 passes it though it changes no number.
bool HeaderSetsScaling(const nifti_image& image);

// Converts `count` voxels of `data` (of `datatype`), starting at voxel `first`, to float:
// stored x slope + intercept. False, writing nothing, for a type that holds no plain numbers.
bool ConvertVoxelsToFloat(int datatype, const void* data, int64_t first, int64_t count, VoxelScaling scaling,
                          float* out);

// The image's voxels first .. first + count - 1 as float with the image's scaling. False for a type
// that holds no plain numbers, a missing buffer, or a buffer shorter than first + count voxels.
bool VoxelsAsFloat(const nifti_image& image, int64_t first, int64_t count, float* out);

// ---- the stored number of a value --------------------------------------------------------------
// The stored number of `datatype` that reads as exactly `value` under `scaling` (stored x slope +
// intercept == value): (value - intercept) / slope, which an integer type must hold as a whole
// number within its range and a float type as it is. None where no number of the type reads as it
// (0 under slope 2, intercept -101 would be stored 50.5), and for a type that holds no plain numbers.
std::optional<double> StoredNumberFor(double value, int datatype, VoxelScaling scaling);
// Writes the bytes of that stored number as one voxel of `datatype` at `voxel` (PlainNumberBytes of
// them); false, writing nothing, where there is none.
bool StoredBytesFor(double value, int datatype, VoxelScaling scaling, void* voxel);

// ---- the range of values ------------------------------------------------------------------------
// The lowest and highest finite value a computation produced or an image holds (empty: none yet).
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

// ---- writing values back as numbers of an integer type ------------------------------------------
// Whether every value of `range` has a stored number of the integer `datatype` under `scaling`:
// (v - intercept) / slope, rounded, within the type's range. False for a type that is no integer.
bool IntegerTypeHoldsRange(const ValueRange& range, VoxelScaling scaling, int datatype);
// The same for int16: (v - intercept) / slope, rounded, within -32768..32767.
bool Int16HoldsRange(const ValueRange& range, VoxelScaling scaling);
// The scaling of its own an output of the integer `datatype` holding the values of `range` is stored
// with, one that holds 0 and every value within half its step. A signed type: slope max |v| / the
// type's largest number, intercept 0, as the float32 to int16 conversion chooses it, so 0 is stored as
// 0. An unsigned type holds no number below 0: its intercept is the lowest value (0, so 0 is stored as
// 0, when no value is negative) and the slope spreads lowest .. highest, 0 among them, over its
// numbers. The slope and the intercept are as the header's floats hold them, widened by a float step
// where rounding would leave a value outside. Unscaled where every value is 0 or there is none; a
// float or other type gets unscaled too.
VoxelScaling OwnIntegerScaling(const ValueRange& range, int datatype);
// The scaling an int16 output of values in `range` is stored with: `input`, the scaling of what it
// was computed from, where it holds every value within its step; else the output's own
// (OwnIntegerScaling for int16: slope max |v| / 32767, intercept 0). So no value is clipped, and an
// unscaled input whose values fit keeps its bytes.
VoxelScaling Int16OutputScaling(const ValueRange& range, VoxelScaling input);
// `value` as the number stored under `scaling`, rounded to the nearest integer, halves away from zero
// (the sign's half added, then truncated by the conversion to an integer), before any saturation.
// An unscaled store is the plain rounding: (x - 0) / 1 folds away.
inline double RoundedStoredNumber(double value, VoxelScaling scaling) {
    const double stored = (value - scaling.intercept) / scaling.slope;
    return stored + std::copysign(0.5, stored);
}
// A RoundedStoredNumber as int16: saturated to -32768..32767, NaN stored as 0. Without branches, for
// the voxel loops.
inline int16_t SaturatedInt16(double rounded) {
    rounded = rounded < -32768.0 ? -32768.0 : rounded;
    rounded = rounded > 32767.0 ? 32767.0 : rounded;
    rounded = rounded == rounded ? rounded : 0.0;
    return static_cast<int16_t>(static_cast<int32_t>(rounded));
}
// `value` as the int16 number stored under `scaling`: (value - intercept) / slope rounded to the
// nearest integer, halves away from zero, saturated to -32768..32767; NaN is stored as 0.
inline int16_t StoredInt16(double value, VoxelScaling scaling) {
    return SaturatedInt16(RoundedStoredNumber(value, scaling));
}

// Writes `scaling` into the header of `image`: an unscaled one leaves a header that already reads
// as unscaled as it is (its bytes unchanged), else slope and intercept are set.
void SetScaling(nifti_image& image, VoxelScaling scaling);
// A float output holds its values themselves: a header copied from a scaled input is made unscaled.
void MarkUnscaled(nifti_image& image);
